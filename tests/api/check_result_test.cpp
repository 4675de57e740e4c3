// Result codes, the overall code, and the Result made from a document view.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "app/api/result.h"
#include "core/model/invoice_json.h"

namespace lr {
namespace {

using json = nlohmann::json;

// Pins how result codes rank and combine, and how result_from_view turns a DocView into the Result
// that to_json writes. result_with builds a Result where just the code is set, for the overall
// code; hybrid_view builds a filled view that the later tests use as it is or change in a few
// fields. Most expectations compare JSON, so a renamed key, or a null turned into an empty string,
// fails here.
Result result_with(ResultCode code) {
  Result r;
  r.conformance.code = code;
  return r;
}

TEST(ResultCodes, OverallIsTheWorstAndTheLaterOnEqualRank) {
  using C = ResultCode;
  struct Case {
    std::vector<C> codes;
    std::optional<C> overall;
  };
  // The worst code stands first in some rows and last in another, so position alone cannot give
  // the answer: ranks 3, 2, 1 yield Incomplete and ranks 0, 1 yield PassedPdfDefect. An empty list
  // has no overall code, which differs from Passed.
  const std::vector<Case> cases = {
      {{C::Passed, C::PassedPdfDefect}, C::PassedPdfDefect},
      {{C::Incomplete, C::PassedContainerDefect, C::PassedPdfDefect}, C::Incomplete},
      {{C::ProfileNotChecked, C::Incomplete}, C::ProfileNotChecked},
      {{C::NoEinvoice, C::XmlUnreadable, C::Failed}, C::NoEinvoice},
      {{C::Failed, C::Passed}, C::Failed},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Result> results;
    for (C code : c.codes) results.push_back(result_with(code));
    EXPECT_EQ(overall_code(results), c.overall) << c.codes.size();
  }
}

TEST(ResultCodes, TextsRanksAndSentences) {
  const std::vector<std::pair<std::string, std::uint32_t>> ranks = {
      {"passed", 0},         {"passed_pdf_defect", 1},   {"passed_container_defect", 2},
      {"incomplete", 3},     {"profile_not_checked", 4}, {"failed", 5},
      {"xml_unreadable", 6}, {"no_einvoice", 7}};
  // Each text goes to its code, then to its rank and back to the same text, so the two conversions
  // must stay inverse. The ASSERT stops the test before an empty optional is dereferenced.
  for (const auto& [text, rank] : ranks) {
    const auto code = result_code_from_text(text);
    ASSERT_TRUE(code) << text;
    EXPECT_EQ(result_code_rank(*code), rank) << text;
    EXPECT_EQ(to_text(*code), text);
  }
  // Matching is exact: neither an empty text nor another letter case is accepted.
  EXPECT_FALSE(result_code_from_text(""));
  EXPECT_FALSE(result_code_from_text("PASSED"));
  const json texts = result_code_texts();
  ASSERT_EQ(texts.size(), 8u);
  // The JSON object sorts its keys by bytes, not by rank, so "failed" (rank 5) comes before
  // "passed" (rank 0).
  EXPECT_EQ(texts.begin().key(), "failed");
  EXPECT_EQ(texts["passed_pdf_defect"],
            "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3).");
}

// A hybrid document's view, trimmed to what a Result reads.
DocView hybrid_view() {
  DocView v;
  v.conformance.checks = {{"xml", "L", CheckStatus::Ok, "d"}};
  v.conformance.code = ResultCode::PassedContainerDefect;
  v.conformance.status = ConformanceStatus::Limited;
  v.conformance.text = "T";
  v.conformance.title = "Ti";
  v.conformance.xmlAuthoritative = true;
  v.findings = {{Severity::Warning, "EMB-01", Layer::Hybrid, std::nullopt, "m", std::nullopt}};
  v.id = 7;
  Invoice inv;
  inv.number = "R-1";
  inv.issueDate = "2024-01-31";
  inv.typeCode = "380";
  inv.currency = "EUR";
  // Set but empty: the Result must show it as null, just like a field that was never set.
  inv.buyerReference = "";
  inv.format.label = "ZUGFeRD · EN 16931";
  inv.format.profile = "EN 16931";
  inv.payment.dueDate = "2024-02-29";
  inv.seller.name = "Lieferant GmbH";
  inv.seller.vatId = "DE123456789";
  inv.seller.contact.email = "rechnung@example.org";
  inv.seller.address.country = "DE";
  inv.totals.taxExclusive = "100.00";
  inv.totals.taxTotal = "19.00";
  inv.totals.taxInclusive = "119.00";
  inv.totals.payable = "119.00";
  // Three default lines are enough, since the summary takes only their count.
  inv.lines.resize(3);
  v.invoice = inv;
  v.kind = DocKind::Zugferd;
  // The optional must hold a run before the next two lines reach into it.
  v.official = OfficialRun{};
  v.official->applied = true;
  v.official->ruleSets = {"EN 16931 Validation Artefacts"};
  v.pdf = PdfView{{"r.pdf", "/in/r.pdf", 10, "aa"}, PdfInfo{}, std::nullopt};
  // Computed from the findings, so it has to come after they are set.
  v.summary = summarize_findings(v.findings, "S");
  v.title = "R-1";
  v.xml = XmlView{{"factur-x.xml", std::nullopt, 5, "bb"}, PartSource::Embedded, "<x/>"};
  return v;
}

TEST(Result, HybridViewGivesFilesSummaryAndVerdict) {
  const DocView view = hybrid_view();
  const json r = to_json(result_from_view(view, false, false));
  // The PDF comes first, then the XML embedded in it, whose path is null because it has no place
  // of its own on disk.
  EXPECT_EQ(r["files"], json::parse(R"([
    {"name": "r.pdf", "path": "/in/r.pdf", "sha256": "aa", "size": 10, "source": "file"},
    {"name": "factur-x.xml", "path": null, "sha256": "bb", "size": 5, "source": "embedded"}])"));
  // The totals change names on the way: taxExclusive becomes net, taxTotal tax and taxInclusive
  // gross. The buyer was never filled, yet its object is there with four nulls.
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
  EXPECT_EQ(r["checks"], json::parse(R"([{"detail": "d", "id": "xml", "label": "L", "status": "ok"}])"));
  // The finding's two unset fields leave no key at all, unlike the invoice's, which are written as
  // null.
  EXPECT_EQ(r["findings"],
            json::parse(R"([{"layer": "Hybrid", "message": "m", "rule": "EMB-01", "severity": "warning"}])"));
  EXPECT_EQ(r["summary"], to_json(view.summary));
  EXPECT_EQ(r["result"]["code"], "passed_container_defect");
  EXPECT_EQ(r["result"]["status"], "limited");
  EXPECT_EQ(r["result"]["title"], "Ti");
  EXPECT_EQ(r["result"]["text"], "T");
  EXPECT_EQ(r["result"]["scope"], std::string(kResultScope));
  // Counts bytes, not characters, so any rewording that changes the length fails here.
  EXPECT_EQ(std::string(kResultScope).size(), 269u);
  EXPECT_FALSE(r.contains("invoiceData"));
  EXPECT_FALSE(r.contains("xmlText"));
  EXPECT_TRUE(r["report"].is_string());

  // Written as text the members come in byte order of their keys.
  const std::string text = r.dump();
  // find returns the first hit. "email" also occurs inside buyer and seller, but only the
  // top-level key can lie between "checks" and "files".
  std::vector<std::size_t> at;
  for (const char* key : {"\"checks\"", "\"email\"", "\"files\"", "\"findings\"", "\"invoice\"", "\"kind\"",
                          "\"pairNote\"", "\"report\"", "\"result\"", "\"ruleSets\"", "\"summary\""})
    at.push_back(text.find(key));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text.substr(0, 300);

  // Both flags set add the full invoice and the XML text, whose keys were absent above.
  const json with = to_json(result_from_view(view, true, true));
  EXPECT_EQ(with["invoiceData"], to_json(*view.invoice));
  EXPECT_EQ(with["xmlText"], "<x/>");
}

TEST(Result, BooleansFollowTheCode) {
  using C = ResultCode;
  struct Case {
    C code;
    bool xml, file, en;
  };
  // Three rules in one table: the XML check passes for the three passed codes, the file check for
  // Passed alone, and EN 16931 data is denied only to the last three. Failed therefore still
  // reports en16931Data as true.
  const std::vector<Case> cases = {
      {C::Passed, true, true, true},
      {C::PassedPdfDefect, true, false, true},
      {C::PassedContainerDefect, true, false, true},
      {C::Incomplete, false, false, true},
      {C::Failed, false, false, true},
      {C::ProfileNotChecked, false, false, false},
      {C::XmlUnreadable, false, false, false},
      {C::NoEinvoice, false, false, false},
  };
  for (const Case& c : cases) {
    // A fresh view each round with nothing but the code changed. The NoEinvoice round still
    // carries an invoice and a Limited status, so the booleans must come from the code and not
    // from the other fields.
    DocView view = hybrid_view();
    view.conformance.code = c.code;
    const json v = to_json(result_from_view(view, false, false))["result"];
    EXPECT_EQ(v["code"], to_text(c.code));
    EXPECT_EQ(v["xmlCheckPassed"], c.xml) << to_text(c.code);
    EXPECT_EQ(v["fileCheckPassed"], c.file) << to_text(c.code);
    EXPECT_EQ(v["en16931Data"], c.en) << to_text(c.code);
  }
}

TEST(Result, MissingSourcesBecomeNull) {
  // A PDF without invoice data, from a mail, without an official run.
  DocView view;
  view.email = MailInfo{{}, "/in/m.eml", "S", "a <a@b>", std::nullopt, std::nullopt, {}};
  view.email->fileName = "m.eml";
  view.kind = DocKind::Pdf;
  view.pdf = PdfView{{"p.pdf", std::nullopt, 1, "cc"}, std::nullopt, "kaputt"};
  const json r = to_json(result_from_view(view, true, true));
  EXPECT_EQ(r["files"].size(), 1u);
  EXPECT_EQ(r["invoice"], nullptr);
  // Requested but unavailable data is a key with null, not a missing key. The ASSERT also protects
  // the next line, because operator[] on a const json must not be given an absent key.
  ASSERT_TRUE(r.contains("invoiceData"));
  EXPECT_EQ(r["invoiceData"], nullptr);
  ASSERT_TRUE(r.contains("xmlText"));
  EXPECT_EQ(r["xmlText"], nullptr);
  // Without an official run this is null, not an empty list.
  EXPECT_EQ(r["ruleSets"], nullptr);
  EXPECT_EQ(r["email"], json::parse(R"({"attachments": [], "date": null, "fileName": "m.eml",
                                        "from": "a <a@b>", "subject": "S", "to": null})"));
  // A seller without contact and address; an empty number is no number.
  DocView inv = hybrid_view();
  inv.invoice->number = "";
  // Resets the VAT ID, contact and address together, so the name set next is all the seller has.
  inv.invoice->seller = Party{};
  inv.invoice->seller.name = "N";
  inv.invoice->lines.clear();
  // Copied out, because the Result is a temporary that is gone after this statement.
  const InvoiceSummary s = *result_from_view(inv, false, false).invoice;
  EXPECT_FALSE(s.number);
  // An invoice without lines counts 0, whereas its missing texts are empty optionals.
  EXPECT_EQ(s.lineCount, 0u);
  EXPECT_EQ(s.seller.name, "N");
  EXPECT_FALSE(s.seller.country);
  EXPECT_FALSE(s.seller.email);
  EXPECT_FALSE(s.seller.vatId);
  EXPECT_FALSE(s.buyer.name);
}

}  // namespace
}  // namespace lr
