// The plain-text check report, line by line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api/report.h"
#include "app/api/result.h"

namespace lr {
namespace {

using json = nlohmann::json;

const std::string kHead = "LORVA | Z-Adazezav Ezizoz 1.0.4 – Prüfbericht";
const std::string kScope(kResultScope);

TEST(Report, EveryLineOfAFullResult) {
  const json result = json::parse(R"({
    "files": [{"name": "r.pdf", "source": "file"}, {"name": "x.xml", "source": "embedded"}],
    "pairNote": "Notiz",
    "email": {"subject": null},
    "invoice": {"number": "R-1", "issueDate": null, "seller": {"name": "Lieferant", "vatId": "DE1"},
                "buyer": {"name": "Käufer", "vatId": "DE2"}, "totals": {"payable": null}, "currency": null,
                "format": "CII"},
    "result": {"title": "Titel", "text": "Erklärung"},
    "checks": [{"status": "ok", "label": "A", "detail": "a"}, {"status": "warn", "label": "B", "detail": "b"},
               {"status": "fail", "label": "C", "detail": "c"}, {"status": "skip", "label": "D"}, 5],
    "findings": [{"severity": "error", "rule": "BR-16", "bt": "BG-25", "message": "M1", "hint": "H"},
                 {"severity": "info", "rule": "OK", "message": "nichts"},
                 {"severity": "info", "rule": "I-1", "message": "M2"},
                 {"severity": "warning", "rule": "W", "bt": null, "message": "M3"},
                 "x"],
    "ruleSets": ["EN", 3, "XR"]
  })");
  const std::string want = kHead + "\n\n" +
                           "Datei:      r.pdf + x.xml (eingebettet)\n"
                           "Hinweis:    Notiz\n"
                           "E-Mail:     (ohne Betreff) – von ?\n"
                           "Rechnung:   R-1 vom –\n"
                           "Steller:    Lieferant, USt-IdNr. DE1\n"
                           "Empfänger:  Käufer\n"
                           "Zahlbetrag: – \n"
                           "Format:     CII\n"
                           "\n"
                           "ERGEBNIS:   Titel\n"
                           "Erklärung\n"
                           "\n"
                           "Prüfpunkte:\n"
                           "  [OK]     A – a\n"
                           "  [HINWEIS] B – b\n"
                           "  [FEHLER] C – c\n"
                           "  [--]     D – \n"
                           "  [--]      – \n"
                           "\n"
                           "Befunde (4):\n"
                           "  - [Fehler] BR-16 (BG-25): M1\n"
                           "  - [Info] I-1: M2\n"
                           "  - [Hinweis] W: M3\n"
                           "  - [Info] : \n"
                           "\n"
                           "Regelstand: EN; XR\n"
                           "\n" +
                           kScope;
  EXPECT_EQ(build_report(result), want);
}

TEST(Report, PlaceholdersAndLeftOutLines) {
  struct Case {
    const char* what;
    json result;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing at all", json::object(),
       kHead + "\n\nDatei:      \n\nERGEBNIS:   \n\n\nPrüfpunkte:\n\n" + kScope},
      {"only the OK note, empty rule sets, null pair note",
       json::parse(R"({"files": [{"name": "a.xml", "source": "file"}], "pairNote": null,
                       "findings": [{"severity": "info", "rule": "OK", "message": "m"}], "ruleSets": [],
                       "checks": [{"status": "ok", "label": "L", "detail": "d"}], "invoice": null,
                       "email": null})"),
       kHead + "\n\nDatei:      a.xml\n\nERGEBNIS:   \n\n\nPrüfpunkte:\n  [OK]     L – d\n\n" + kScope},
      {"rule sets without a text", json::parse(R"({"ruleSets": [1]})"),
       kHead + "\n\nDatei:      \n\nERGEBNIS:   \n\n\nPrüfpunkte:\n\nRegelstand: \n\n" + kScope},
      {"empty invoice summary and empty texts count as texts",
       json::parse(R"({"invoice": {}, "email": {"subject": "", "from": "a@b"}})"),
       kHead +
           "\n\nDatei:      \nE-Mail:      – von a@b\nRechnung:   – vom –\nSteller:    –\nEmpfänger:  –\n"
           "Zahlbetrag: – \nFormat:     –\n\nERGEBNIS:   \n\n\nPrüfpunkte:\n\n" +
           kScope},
  };
  for (const Case& c : cases) {
    const std::string got = build_report(c.result);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_NE(got.back(), '\n') << c.what;
  }
}

TEST(Report, JoinedReportsAndFailures) {
  std::string rule;
  for (int i = 0; i < 40; ++i) rule += "─";
  const json results = json::parse(R"([{"report": "A"}, {"x": 1}, 7, {"report": ""}, {"report": "B"}])");
  EXPECT_EQ(results_to_text(results), "A\n\n" + rule + "\n\n\n\n" + rule + "\n\nB");
  EXPECT_EQ(("\n\n" + rule + "\n\n").size(), 124u);
  EXPECT_EQ(results_to_text(json::array({{{"report", "A"}}})), "A");
  EXPECT_EQ(results_to_text(json::array()), "");
  EXPECT_EQ(results_to_text(nullptr), "");

  const json errors = json::parse(R"([{"path": "p1", "message": "m1"}, {"path": "p2", "message": "m2"}, 1])");
  EXPECT_EQ(errors_to_text(errors), "\nFehler: p1 – m1\nFehler: p2 – m2\nFehler:  – ");
  EXPECT_EQ(errors_to_text(json::array()), "");

  const json response = {{"results", json::array({{{"report", "A"}}})}, {"errors", json::array({{{"path", "p"}, {"message", "m"}}})}};
  EXPECT_EQ(response_to_text(response), "A\nFehler: p – m");
  EXPECT_EQ(response_to_text(json::object()), "");
}

}  // namespace
}  // namespace lr
