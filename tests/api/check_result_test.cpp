// Result codes, the overall code, and the Result made from a document view.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "app/api/result.h"

namespace lr {
namespace {

using json = nlohmann::json;

json result_with_code(json code) { return {{"result", {{"code", std::move(code)}}}}; }

TEST(ResultCodes, OverallIsTheWorstAndTheLaterOnEqualRank) {
  struct Case {
    std::vector<json> results;
    json overall;
  };
  const json no_code = {{"result", {{"status", "valid"}}}};
  const std::vector<Case> cases = {
      {{result_with_code("passed"), result_with_code("passed_pdf_defect")}, "passed_pdf_defect"},
      {{result_with_code("incomplete"), result_with_code("passed_container_defect"),
        result_with_code("passed_pdf_defect")},
       "incomplete"},
      {{result_with_code("profile_not_checked"), result_with_code("incomplete")}, "profile_not_checked"},
      {{result_with_code("no_einvoice"), result_with_code("xml_unreadable"), result_with_code("failed")},
       "no_einvoice"},
      // Texts outside the enumeration rank like no_einvoice; the later one wins.
      {{result_with_code("no_einvoice"), result_with_code("unbekannt")}, "unbekannt"},
      {{result_with_code("unbekannt"), result_with_code("no_einvoice")}, "no_einvoice"},
      {{result_with_code("no_einvoice"), result_with_code("")}, ""},
      // Results without a code text stay out of the comparison.
      {{no_code, result_with_code("passed"), result_with_code(3), json("x")}, "passed"},
      {{no_code, result_with_code(nullptr)}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(overall_code(json(c.results)), c.overall) << json(c.results).dump();
}

TEST(ResultCodes, RankTableAndTexts) {
  const std::vector<std::pair<std::string, std::uint32_t>> ranks = {
      {"passed", 0},     {"passed_pdf_defect", 1}, {"passed_container_defect", 2}, {"incomplete", 3},
      {"profile_not_checked", 4}, {"failed", 5},   {"xml_unreadable", 6},          {"no_einvoice", 7},
      {"", 7},           {"PASSED", 7}};
  for (const auto& [code, rank] : ranks) {
    const auto got = result_code_rank(code);
    EXPECT_EQ(got.first, rank) << code;
    EXPECT_EQ(got.second, code);
  }
  const json texts = result_code_texts();
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts.begin().key(), "failed");
  EXPECT_EQ(texts["passed_pdf_defect"],
            "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3).");
}

// A view as the document layer writes it, trimmed to what a Result reads.
json hybrid_view() {
  return json::parse(R"({
    "conformance": {"checks": [{"detail": "d", "id": "xml", "label": "L", "status": "ok"}],
                    "code": "passed_container_defect", "status": "limited", "text": "T", "title": "Ti",
                    "xmlAuthoritative": true},
    "email": null,
    "findings": [{"layer": "Hybrid", "message": "m", "rule": "EMB-01", "severity": "warning"}],
    "id": 7,
    "invoice": {"number": "R-1", "issueDate": "2024-01-31", "typeCode": "380", "currency": "EUR",
                "buyerReference": "", "orderRef": null,
                "format": {"label": "ZUGFeRD · EN 16931", "profile": "EN 16931"},
                "payment": {"dueDate": "2024-02-29"},
                "seller": {"name": "Lieferant GmbH", "vatId": "DE123456789",
                           "contact": {"email": "rechnung@example.org"}, "address": {"country": "DE"}},
                "buyer": null,
                "totals": {"taxExclusive": "100.00", "taxTotal": "19.00", "taxInclusive": "119.00",
                           "payable": "119.00"},
                "lines": [{}, {}, {}]},
    "kind": "zugferd",
    "official": {"applied": true, "ruleSets": ["EN 16931 Validation Artefacts"]},
    "pairNote": null,
    "pdf": {"error": null, "info": {}, "name": "r.pdf", "path": "/in/r.pdf", "sha256": "aa", "size": 10,
            "xmp": null},
    "summary": {"errors": 0, "infos": 0, "ruleSet": "S", "status": "warning", "warnings": 1},
    "title": "R-1",
    "xml": {"name": "factur-x.xml", "path": null, "sha256": "bb", "size": 5, "source": "embedded",
            "text": "<x/>"},
    "xmlError": null
  })");
}

TEST(Result, HybridViewGivesFilesSummaryAndVerdict) {
  const json r = result_from_view(hybrid_view(), false, false);
  EXPECT_EQ(r["files"], json::parse(R"([
    {"name": "r.pdf", "path": "/in/r.pdf", "sha256": "aa", "size": 10, "source": "file"},
    {"name": "factur-x.xml", "path": null, "sha256": "bb", "size": 5, "source": "embedded"}])"));
  EXPECT_EQ(r["invoice"], json::parse(R"({
    "buyer": {"country": null, "email": null, "name": null, "vatId": null},
    "buyerReference": null, "currency": "EUR", "dueDate": "2024-02-29", "format": "ZUGFeRD · EN 16931",
    "issueDate": "2024-01-31", "lineCount": 3, "number": "R-1", "orderReference": null,
    "profile": "EN 16931",
    "seller": {"country": "DE", "email": "rechnung@example.org", "name": "Lieferant GmbH",
               "vatId": "DE123456789"},
    "totals": {"gross": "119.00", "net": "100.00", "payable": "119.00", "tax": "19.00"},
    "typeCode": "380"})"));
  EXPECT_EQ(r["kind"], "zugferd");
  EXPECT_EQ(r["title"], "R-1");
  EXPECT_EQ(r["ruleSets"], json::parse(R"(["EN 16931 Validation Artefacts"])"));
  EXPECT_EQ(r["checks"], hybrid_view()["conformance"]["checks"]);
  EXPECT_EQ(r["findings"], hybrid_view()["findings"]);
  EXPECT_EQ(r["summary"], hybrid_view()["summary"]);
  EXPECT_EQ(r["result"]["code"], "passed_container_defect");
  EXPECT_EQ(r["result"]["scope"], std::string(kResultScope));
  EXPECT_EQ(std::string(kResultScope).size(), 269u);
  EXPECT_FALSE(r.contains("invoiceData"));
  EXPECT_FALSE(r.contains("xmlText"));
  EXPECT_TRUE(r["report"].is_string());

  // Written as text the members come in byte order of their keys.
  const std::string text = r.dump();
  std::vector<std::size_t> at;
  for (const char* key : {"\"checks\"", "\"email\"", "\"files\"", "\"findings\"", "\"invoice\"", "\"kind\"",
                          "\"pairNote\"", "\"report\"", "\"result\"", "\"ruleSets\"", "\"summary\""})
    at.push_back(text.find(key));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text.substr(0, 300);

  const json with = result_from_view(hybrid_view(), true, true);
  EXPECT_EQ(with["invoiceData"], hybrid_view()["invoice"]);
  EXPECT_EQ(with["xmlText"], "<x/>");
}

TEST(Result, BooleansFollowTheCode) {
  struct Case {
    json code;
    bool xml, file, en;
  };
  const std::vector<Case> cases = {
      {"passed", true, true, true},
      {"passed_pdf_defect", true, false, true},
      {"passed_container_defect", true, false, true},
      {"incomplete", false, false, true},
      {"failed", false, false, true},
      {"profile_not_checked", false, false, false},
      {"xml_unreadable", false, false, false},
      {"no_einvoice", false, false, false},
      {"Passed", false, false, false},
      {nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    json view = hybrid_view();
    view["conformance"]["code"] = c.code;
    const json v = result_from_view(view, false, false)["result"];
    EXPECT_EQ(v["code"], c.code.is_string() ? c.code : json("")) << c.code;
    EXPECT_EQ(v["xmlCheckPassed"], c.xml) << c.code;
    EXPECT_EQ(v["fileCheckPassed"], c.file) << c.code;
    EXPECT_EQ(v["en16931Data"], c.en) << c.code;
  }
}

TEST(Result, MissingSourcesBecomeNull) {
  // A PDF without invoice data, no conformance object, a mail, no official run.
  const json view = json::parse(R"({
    "email": {"attachments": [], "date": null, "fileName": "m.eml", "from": "a <a@b>", "path": "/in/m.eml",
              "subject": "S", "to": null},
    "invoice": null, "kind": "pdf", "official": null,
    "pdf": {"name": "p.pdf", "path": null, "sha256": "cc", "size": 1},
    "xml": null})");
  const json r = result_from_view(view, true, true);
  EXPECT_EQ(r["files"].size(), 1u);
  EXPECT_EQ(r["invoice"], nullptr);
  ASSERT_TRUE(r.contains("invoiceData"));
  EXPECT_EQ(r["invoiceData"], nullptr);
  ASSERT_TRUE(r.contains("xmlText"));
  EXPECT_EQ(r["xmlText"], nullptr);
  EXPECT_EQ(r["ruleSets"], nullptr);
  EXPECT_EQ(r["checks"], nullptr);
  EXPECT_EQ(r["result"]["code"], "");
  EXPECT_EQ(r["result"]["status"], nullptr);
  EXPECT_EQ(r["result"]["title"], nullptr);
  EXPECT_EQ(r["email"], json::parse(R"({"attachments": [], "date": null, "fileName": "m.eml",
                                        "from": "a <a@b>", "subject": "S", "to": null})"));
  // A seller without contact and address; an empty number is no number.
  json inv = hybrid_view();
  inv["invoice"]["number"] = "";
  inv["invoice"]["seller"] = {{"name", "N"}, {"vatId", nullptr}, {"contact", "x"}};
  inv["invoice"].erase("lines");
  const json s = result_from_view(inv, false, false)["invoice"];
  EXPECT_EQ(s["number"], nullptr);
  EXPECT_EQ(s["lineCount"], 0);
  EXPECT_EQ(s["seller"], json::parse(R"({"country": null, "email": null, "name": "N", "vatId": null})"));
}

}  // namespace
}  // namespace lr
