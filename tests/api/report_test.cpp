// The plain-text check report, line by line.
#include <gtest/gtest.h>

#include "app/api/report.h"
#include "app/api/result.h"

namespace lr {
namespace {

// Every expected text below is built on this literal, so a changed title line breaks the exact
// comparisons.
const std::string kHead = "LORVA | Z-Adazezav Ezizoz 1.0.4 – Prüfbericht";
// Taken from the library's own constant, so a reworded scope note needs no change here, unlike the
// spelled-out head line.
const std::string kScope(kResultScope);

// The layer is fixed to Format because no expected report line shows it.
Finding finding(Severity severity, std::string rule, std::optional<std::string> bt, std::string message,
                std::optional<std::string> hint = std::nullopt) {
  return {severity, std::move(rule), Layer::Format, std::move(bt), std::move(message), std::move(hint)};
}

// The whole text is compared at once, so blanks at line ends, blank lines and the order of the
// sections are all held fixed.
TEST(Report, EveryLineOfAFullResult) {
  Result result;
  // Two parts share one line joined by " + ", and only the embedded part gets a suffix.
  result.files = {{"r.pdf", std::nullopt, "", 0, PartSource::File},
                  {"x.xml", std::nullopt, "", 0, PartSource::Embedded}};
  result.pairNote = "Notiz";
  // Without subject and sender the mail line still appears, with "(ohne Betreff)" and "?" in their
  // places.
  result.email = MailInfo{};
  InvoiceSummary inv;
  // No date and no amount are set, which yields "vom –" and a "Zahlbetrag" line that ends in a
  // blank. The seller's DE1 is printed, while the buyer's DE2 must not be.
  inv.number = "R-1";
  inv.seller = {std::nullopt, std::nullopt, "Lieferant", "DE1"};
  inv.buyer = {std::nullopt, std::nullopt, "Käufer", "DE2"};
  inv.format = "CII";
  result.invoice = inv;
  result.conformance.title = "Titel";
  result.conformance.text = "Erklärung";
  // One check per status. Marks are padded to nine columns: "[OK]" takes five blanks, "[FEHLER]"
  // takes one. "[HINWEIS]" is nine long by itself and still gets its blank, so its text starts one
  // column later.
  result.conformance.checks = {{"a", "A", CheckStatus::Ok, "a"},
                               {"b", "B", CheckStatus::Warn, "b"},
                               {"c", "C", CheckStatus::Fail, "c"},
                               {"d", "D", CheckStatus::Skip, ""}};
  // Four findings give "Befunde (3)": the one with rule "OK" is neither listed nor counted.
  // Severity is not the reason, as I-1 is also Info and stays. The order is kept as given, not
  // sorted by severity, and the hint "H" is not printed.
  result.findings = {
      finding(Severity::Error, "BR-16", "BG-25", "M1", "H"), finding(Severity::Info, "OK", std::nullopt, "nichts"),
      finding(Severity::Info, "I-1", std::nullopt, "M2"), finding(Severity::Warning, "W", std::nullopt, "M3")};
  result.ruleSets = std::vector<std::string>{"EN", "XR"};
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
                           "\n"
                           "Befunde (3):\n"
                           "  - [Fehler] BR-16 (BG-25): M1\n"
                           "  - [Info] I-1: M2\n"
                           "  - [Hinweis] W: M3\n"
                           "\n"
                           "Regelstand: EN; XR\n"
                           "\n" +
                           kScope;
  EXPECT_EQ(build_report(result), want);
}

TEST(Report, PlaceholdersAndLeftOutLines) {
  struct Case {
    const char* what;
    Result result;
    std::string want;
  };
  // With the OK note as the only finding the whole "Befunde" section is gone, not shown with a
  // count of 0. An empty list of rule sets likewise drops the "Regelstand" line.
  Result ok_only;
  ok_only.files = {{"a.xml", std::nullopt, "", 0, PartSource::File}};
  ok_only.findings = {finding(Severity::Info, "OK", std::nullopt, "m")};
  ok_only.ruleSets = std::vector<std::string>{};
  ok_only.conformance.checks = {{"l", "L", CheckStatus::Ok, "d"}};
  // An empty subject is printed as it is, leaving two blanks before the dash, whereas a missing
  // one would give "(ohne Betreff)".
  Result empty_texts;
  empty_texts.invoice = InvoiceSummary{};
  empty_texts.email = MailInfo{};
  empty_texts.email->subject = "";
  empty_texts.email->from = "a@b";
  const std::vector<Case> cases = {
      {"nothing at all", Result{}, kHead + "\n\nDatei:      \n\nERGEBNIS:   \n\n\nPrüfpunkte:\n\n" + kScope},
      {"only the OK note, empty rule sets, no pair note", ok_only,
       kHead + "\n\nDatei:      a.xml\n\nERGEBNIS:   \n\n\nPrüfpunkte:\n  [OK]     L – d\n\n" + kScope},
      {"empty invoice summary and empty texts count as texts", empty_texts,
       kHead +
           "\n\nDatei:      \nE-Mail:      – von a@b\nRechnung:   – vom –\nSteller:    –\nEmpfänger:  –\n"
           "Zahlbetrag: – \nFormat:     \n\nERGEBNIS:   \n\n\nPrüfpunkte:\n\n" +
           kScope},
  };
  for (const Case& c : cases) {
    const std::string got = build_report(c.result);
    EXPECT_EQ(got, c.want) << c.what;
    // A report must not end in a line break, because the joining functions below put their own
    // breaks in front of whatever follows.
    EXPECT_NE(got.back(), '\n') << c.what;
  }
}

// Only the stored text is set. Joining uses this text and does not build the report anew, or the
// empty one below would come out with a head line.
Result with_report(std::string report) {
  Result r;
  r.report = std::move(report);
  return r;
}

TEST(Report, JoinedReportsAndFailures) {
  // The separator is 40 box-drawing characters of three UTF-8 bytes each: 120 bytes, and 124 with
  // the two line breaks on either side.
  std::string rule;
  for (int i = 0; i < 40; ++i) rule += "─";
  // The empty report in the middle still gets both separators, so positions in the joined text
  // match the list of results.
  EXPECT_EQ(results_to_text({with_report("A"), with_report(""), with_report("B")}),
            "A\n\n" + rule + "\n\n\n\n" + rule + "\n\nB");
  EXPECT_EQ(("\n\n" + rule + "\n\n").size(), 124u);
  EXPECT_EQ(results_to_text({with_report("A")}), "A");
  EXPECT_EQ(results_to_text({}), "");

  // Each error line brings its own leading line break, so the block can be appended directly to a
  // report, and no errors add nothing.
  EXPECT_EQ(errors_to_text({{"p1", "m1"}, {"p2", "m2"}}), "\nFehler: p1 – m1\nFehler: p2 – m2");
  EXPECT_EQ(errors_to_text({}), "");

  CheckResponse response;
  response.results = {with_report("A")};
  response.errors = {{"p", "m"}};
  EXPECT_EQ(response_to_text(response), "A\nFehler: p – m");
  EXPECT_EQ(response_to_text(CheckResponse{}), "");
}

// File names and messages can carry terminal control sequences. They must reach the report as
// visible text.
TEST(Report, ControlCharactersFromFilesAreShownEscaped) {
  Result result;
  result.files.push_back({"x\x01\x1b[31m .xml", std::nullopt, "", 0, PartSource::File});
  result.findings.push_back({});
  result.findings.back().rule = "XMP-02";
  result.findings.back().message = "Name „a\u009b2J\x7f“";
  const std::string got = build_report(result);
  EXPECT_EQ(got.find('\x1b'), std::string::npos);
  EXPECT_NE(got.find("Datei:      x\\x01\\x1b[31m .xml\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Name „a\\u009b2J\\x7f“"), std::string::npos) << got;
  EXPECT_NE(got.find("Prüfpunkte:\n"), std::string::npos);  // the report's own line breaks stay
  // Error texts follow the same rule: the line break in the path becomes a blank and the escape
  // character is spelled out.
  EXPECT_EQ(errors_to_text({{"a\nb\x1b", "m"}}), "\nFehler: a b\\x1b – m");
}

// A name wrapped over lines in the XML stays on its report line: each line
// break or tab is one blank.
TEST(Report, LineBreaksAndTabsInAValueAreOneBlank) {
  // CR LF counts as one break. "A\n\n  B" gives two blanks for the breaks plus its own two, four
  // in all, so runs are not collapsed. A vertical tab is no line break here and is escaped.
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"A\nB", "A B"}, {"A\r\nB", "A B"}, {"A\rB", "A B"}, {"A\tB", "A B"}, {"A\n\n  B", "A    B"}, {"A\vB", "A\\x0bB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Result result;
    InvoiceSummary inv;
    inv.seller.name = c.name;
    result.invoice = inv;
    const std::string got = build_report(result);
    // The line breaks around the searched text pin the complete line. Without a VAT number set,
    // nothing follows the name.
    EXPECT_NE(got.find(std::string("\nSteller:    ") + c.shown + "\n"), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace lr
