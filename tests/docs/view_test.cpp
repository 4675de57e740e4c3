// document_view: members, kinds, titles, the final finding list and its summary.
#include <nlohmann/json.hpp>

#include "app/docs/docs.h"
#include "core/lib/digest.h"
#include "tests/support/support.h"
#include "tests/support/temp_folder.h"
#include "tests/pdf/pdf_builder.h"

namespace lr {
namespace {

using nlohmann::json;
using test::TempFolder;

// HybridPdfAndPair loads this PDF alone and then beside a copy of its own embedded XML.
// ContainerFindingsOfCorpusPdfs lists the same file with no container findings, which keeps the
// pair case simple.
const std::filesystem::path kHybrid =
    test::corpus("zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Einfach.pdf");
const std::filesystem::path kXrechnungUbl =
    test::corpus("xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");

// The returned validator ignores the XML it is handed and refuses it with a fixed text, so a test
// can compare xmlError word for word without depending on the parser. The text is captured by copy
// and stays valid after this call returns.
XmlValidator failing(std::string text) {
  return [text](std::string_view) -> Expected<ValidationResult> { return fail(text); };
}

// A nlohmann::json object iterates in sorted key order, so the expected lists are written in byte
// order. Comparing the complete list also catches a member that was added, not just one that went
// missing.
std::vector<std::string> keys(const json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// Keeps the order of the findings, so callers check sequence as well as content. at() throws when
// a finding has no "rule", which fails the test at once.
std::vector<std::string> rules(const json& findings) {
  std::vector<std::string> out;
  for (const json& f : findings) out.push_back(f.at("rule").get<std::string>());
  return out;
}

// The checks are EXPECTs because a gtest ASSERT needs a function returning void. After a failed
// load this returns a default Document, so a caller must still ASSERT the parts it dereferences.
// Taking the outcome by value allows the document to be moved out.
Document only(LoadOutcome out) {
  EXPECT_TRUE(out.errors.empty()) << (out.errors.empty() ? "" : out.errors[0].message);
  EXPECT_EQ(out.documents.size(), 1u);
  return out.documents.empty() ? Document{} : std::move(out.documents[0]);
}

TEST(DocumentView, PartSourceTextsReadBothWays) {
  const std::pair<PartSource, std::string_view> sources[] = {{PartSource::File, "file"},
                                                             {PartSource::Embedded, "embedded"}};
  for (const auto& [source, text] : sources) {
    EXPECT_EQ(to_text(source), text);
    EXPECT_EQ(part_source_from_text(text), source) << text;
  }
  // Reading is exact: a capital letter or an empty text gives no value instead of falling back to
  // one of the sources.
  EXPECT_FALSE(part_source_from_text("Embedded"));
  EXPECT_FALSE(part_source_from_text(""));
}

TEST(DocumentView, EmptyDocument) {
  Document d;
  d.id = 7;
  const json v = to_json(document_view(d));
  // The top-level keys are present even when the document has no parts. A missing part is written
  // as null, unlike the optional members of a finding, which are left out.
  EXPECT_EQ(keys(v), (std::vector<std::string>{"conformance", "email", "findings", "id", "invoice", "kind", "official",
                                               "pairNote", "pdf", "summary", "title", "xml", "xmlError"}));
  EXPECT_EQ(v["id"], 7);
  EXPECT_EQ(v["kind"], "empty");
  EXPECT_EQ(v["title"], "Dokument");
  // No findings means an empty array, not null, so a reader can loop over it without a check.
  EXPECT_EQ(v["findings"], json::array());
  for (const char* k : {"email", "invoice", "official", "pairNote", "pdf", "xml", "xmlError"})
    EXPECT_TRUE(v[k].is_null()) << k;
  EXPECT_EQ(v["summary"]["errors"], 0);
  EXPECT_EQ(v["summary"]["warnings"], 0);
  EXPECT_EQ(v["summary"]["infos"], 0);
  EXPECT_EQ(keys(v["conformance"]),
            (std::vector<std::string>{"checks", "code", "status", "text", "title", "xmlAuthoritative"}));
}

TEST(DocumentView, ValidXmlFileAlone) {
  IdCounter counter;
  // No validator is passed, so the default one runs on the corpus file and the results below are
  // real ones.
  const Document d = only(load_documents(counter, {kXrechnungUbl}));
  // The lines below dereference the validation, so the test has to stop here if it is absent; the
  // message then shows why the XML was refused.
  ASSERT_TRUE(d.validation) << d.xmlError.value_or("");
  const json v = to_json(document_view(d));
  EXPECT_EQ(v["kind"], "xml");
  EXPECT_TRUE(v["pdf"].is_null());
  EXPECT_EQ(keys(v["xml"]), (std::vector<std::string>{"name", "path", "sha256", "size", "source", "text"}));
  EXPECT_EQ(v["xml"]["source"], "file");
  EXPECT_EQ(v["xml"]["path"], kXrechnungUbl.string());
  EXPECT_EQ(v["xml"]["name"], "01.01a-INVOICE_ubl.xml");
  // The hash is checked against the bytes on disk, while the text on the next line is checked
  // against what the validation stored.
  EXPECT_EQ(v["xml"]["sha256"], sha256_hex(test::slurp(kXrechnungUbl)));
  EXPECT_EQ(v["xml"]["text"], d.validation->xmlText);
  ASSERT_TRUE(d.validation->invoice.number);
  EXPECT_EQ(v["title"], *d.validation->invoice.number);
  EXPECT_EQ(v["invoice"]["number"], *d.validation->invoice.number);
  EXPECT_EQ(keys(v["official"]), (std::vector<std::string>{"applied", "evaluated", "fatal", "note", "ruleSets",
                                                           "timedOut", "unevaluable", "warnings", "xsd", "xsdErrors"}));
  // The validation findings in their order, the "OK" finding dropped once others exist.
  json want = json::array();
  // The expectation is derived from the validation itself: [OK] stays [OK], while [OK, X] becomes
  // [X]. This way the test holds whichever findings the corpus file produces.
  for (const Finding& f : d.validation->findings)
    if (f.rule != "OK" || d.validation->findings.size() == 1) want.push_back(to_json(f));
  EXPECT_EQ(v["findings"], want);

  // Without a number the title is the file name.
  Document n = d;
  // Clearing the number on a copy leaves d intact. The title falls back in steps: invoice number,
  // then file name, then "Dokument" when there is no part at all, as in EmptyDocument.
  n.validation->invoice.number.reset();
  EXPECT_EQ(to_json(document_view(n))["title"], "01.01a-INVOICE_ubl.xml");
}

TEST(DocumentView, HybridPdfAndPair) {
  IdCounter counter;
  const Document h = only(load_documents(counter, {kHybrid}));
  ASSERT_TRUE(h.validation && h.pdf && h.pdf->info);
  const json v = to_json(document_view(h));
  EXPECT_EQ(v["kind"], "zugferd");
  EXPECT_EQ(v["xml"]["source"], "embedded");
  // An embedded XML has no place of its own on disk, so its path is null; the PDF part carries the
  // path instead.
  EXPECT_TRUE(v["xml"]["path"].is_null());
  EXPECT_EQ(keys(v["pdf"]), (std::vector<std::string>{"error", "info", "name", "path", "sha256", "size", "xmp"}));
  // The XMP text sits beside info and not inside it, so the view holds it once.
  EXPECT_FALSE(v["pdf"]["info"].contains("xmp"));
  EXPECT_TRUE(v["pdf"]["info"].contains("attachments"));
  ASSERT_TRUE(h.pdf->info->xmp);
  EXPECT_EQ(v["pdf"]["xmp"], *h.pdf->info->xmp);
  EXPECT_TRUE(v["pdf"]["error"].is_null());
  EXPECT_EQ(v["pdf"]["path"], kHybrid.string());
  EXPECT_EQ(v["title"], *h.validation->invoice.number);

  // The same PDF with a separate copy of its XML: a pair without container findings.
  const EmbeddedFile& a = h.pdf->info->attachments[*h.pdf->info->invoiceAttachment];
  TempFolder t;
  const auto xml = t.write("rechnung.xml", a.content);
  // Two paths in one call must come back as one joined document, which only() checks through the
  // size.
  const Document p = only(load_documents(counter, {kHybrid, xml}));
  const json pv = to_json(document_view(p));
  EXPECT_EQ(pv["kind"], "pair");
  EXPECT_EQ(pv["pairNote"], std::string(kPairNoteTogether));
  EXPECT_EQ(pv["xml"]["source"], "file");
  // The separate file holds the same XML content as the attachment, so both documents take the
  // same invoice number as title.
  EXPECT_EQ(pv["title"], v["title"]);
}

TEST(DocumentView, ContainerFindingsOfCorpusPdfs) {
  // The XML is refused here, so its finding comes first and the container
  // findings follow in their own order.
  struct {
    // Path relative to the zugferd corpus folder.
    const char* pdf;
    // The full list in the expected order, so an extra container finding fails the case just as a
    // missing one does.
    std::vector<std::string> rules;
  } cases[] = {
      // Its XMP names another file only in a community schema, not in the invoice's.
      {"ZUGFeRDv1/correct/4s4u/additional-data-sample-1.pdf", {"XML", "AF-05"}},
      {"ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20140519_499.pdf", {"XML"}},
      {"ZUGFeRDv2/fail/python-factur-x/python-factur-x.pdf",
       {"XML", "PDFA-STRUCT", "PDFA-INFO", "PDFA-COLOR", "AF-02", "AF-05"}},
      {"ZUGFeRDv2/correct/intarsys/BASIC/zugferd_2p0_BASIC_Taxifahrt.pdf", {"XML"}},
      {"ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Einfach.pdf", {"XML"}},
  };
  for (const auto& c : cases) {
    IdCounter counter;
    const auto path = test::corpus("zugferd") / c.pdf;
    // Because the validator refuses whatever XML it gets, the first finding is the same in each
    // case and the remaining ones can come only from the container checks.
    const Document d = only(load_documents(counter, {path}, failing("nicht lesbar")));
    const json v = to_json(document_view(d));
    // The kind depends on an invoice XML being embedded, not on it being valid: it stays "zugferd"
    // although validation failed.
    EXPECT_EQ(v["kind"], "zugferd") << c.pdf;
    EXPECT_EQ(rules(v["findings"]), c.rules) << c.pdf;
    EXPECT_EQ(v["findings"][0],
              json({{"layer", "Format"}, {"message", "nicht lesbar"}, {"rule", "XML"}, {"severity", "error"}}));
    EXPECT_EQ(v["xmlError"], "nicht lesbar");
    // A refused XML leaves no validation result, so there is no invoice and no official result,
    // and the title falls back to the name of the PDF.
    EXPECT_TRUE(v["invoice"].is_null() && v["official"].is_null());
    EXPECT_EQ(v["title"], path.filename().string());
  }

  // With the XML checked, the conformance rows see the container findings.
  IdCounter counter;
  // This is the first PDF of the table again, now with the default validator, so validation and
  // container findings meet in one list.
  const Document d =
      only(load_documents(counter, {test::corpus("zugferd/ZUGFeRDv1/correct/4s4u/additional-data-sample-1.pdf")}));
  ASSERT_TRUE(d.validation) << d.xmlError.value_or("");
  const json v = to_json(document_view(d));
  const auto all = rules(v["findings"]);
  // back() on an empty vector is undefined, hence the ASSERT. Container findings are appended
  // after those of the validation, which puts AF-05 last.
  ASSERT_GE(all.size(), 1u);
  EXPECT_EQ(all.back(), "AF-05");
  std::string xmp_row;
  // The row is found by its id, so the test does not depend on row order. If there is no such row,
  // the string stays empty and the comparison below fails.
  for (const json& row : v["conformance"]["checks"]) {
    if (row["id"] == "xmp") xmp_row = row["status"];
  }
  // AF-05 is among the findings, yet the xmp row must stay "ok".
  EXPECT_EQ(xmp_row, "ok");
}

TEST(DocumentView, PdfThatCannotBeReadIsNotSummarisedAsOk) {
  TempFolder t;
  // The header makes this count as a PDF, but no PDF structure follows. The failure ends up in the
  // error of the PDF part, not in the errors of the load, so only() still accepts the outcome.
  const auto pdf = t.write("kaputt.pdf", "%PDF-1.7\nkein PDF");
  IdCounter counter;
  const Document d = only(load_documents(counter, {pdf}));
  ASSERT_TRUE(d.pdf && d.pdf->error);
  const json v = to_json(document_view(d));
  EXPECT_EQ(v["kind"], "pdf");
  EXPECT_EQ(v["title"], "kaputt.pdf");
  EXPECT_TRUE(v["pdf"]["info"].is_null());
  EXPECT_TRUE(v["pdf"]["xmp"].is_null());
  EXPECT_EQ(v["pdf"]["error"], *d.pdf->error);
  EXPECT_TRUE(v["xml"].is_null());
  // The read error has to become a finding of its own. The summary is counted from findings, and
  // an empty list would give the status "ok".
  EXPECT_EQ(v["findings"],
            json::array({{{"layer", "Format"}, {"message", *d.pdf->error}, {"rule", "PDF"}, {"severity", "error"}}}));
  EXPECT_EQ(v["summary"]["status"], "error");
  EXPECT_EQ(v["summary"]["errors"], 1);
  EXPECT_NE(v["conformance"]["code"], "passed");
}

TEST(DocumentView, PdfWithoutInvoiceXml) {
  const std::string bytes = test::PdfBuilder::minimal().build();
  Document d;
  // The part is built from bytes in memory, so the path is plain data and need not exist on disk.
  ASSERT_FALSE(set_pdf_part(d, make_file_info("/ablage/bild.pdf", bytes), bytes));
  ASSERT_TRUE(d.pdf->info) << d.pdf->error.value_or("");
  const json v = to_json(document_view(d));
  EXPECT_EQ(v["kind"], "pdf");
  EXPECT_TRUE(v["xml"].is_null());
  EXPECT_TRUE(v["invoice"].is_null());
  // Here the absent invoice XML yields exactly one finding, and it is an error, as the summary
  // status below shows.
  EXPECT_EQ(rules(v["findings"]), std::vector<std::string>{"HYB-01"});
  EXPECT_EQ(v["title"], "bild.pdf");
  EXPECT_EQ(v["pdf"]["path"], "/ablage/bild.pdf");
  EXPECT_EQ(v["summary"]["status"], "error");
}

// A PdfInfo whose container findings are exactly one AF-04 info.
PdfInfo af04_only() {
  PdfInfo info;
  // The test relies on the container checks giving AF-04 and nothing else for these values.
  // Changing one of them can add a finding and break the exact list expected below.
  info.pdfaPart = "3";
  info.fxNamespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
  // Equal to the attachment name set below; the two belong together.
  info.fxDocumentFileName = "invoice.xml";
  EmbeddedFile a;
  a.name = "invoice.xml";
  a.mime = "text/xml";
  a.afRelationship = "Alternative";
  a.inAf = true;
  info.attachments.push_back(a);
  // Index of the entry just pushed; it must stay within attachments.
  info.invoiceAttachment = 0;
  return info;
}

TEST(DocumentView, OkFindingGivesWayToAnyOther) {
  Document d;
  // These aggregates are filled by position, so reordering the members of the structs would change
  // what the values mean here.
  d.pdf = PdfPart{make_file_info("h.pdf", ""), "", af04_only(), std::nullopt};
  d.xml = XmlPart{FileInfo{"invoice.xml", std::nullopt, 3, "x"}, "<a/>", PartSource::Embedded};
  d.validation.emplace();
  d.validation->findings.push_back(
      {Severity::Info, "OK", Layer::Format, std::nullopt, "Alle geprüften Regeln sind erfüllt.", std::nullopt});
  json v = to_json(document_view(d));
  // Even a mere info displaces "OK". The infos count is therefore 1 and not 2: the summary counts
  // the final list, not the one held by the validation.
  EXPECT_EQ(rules(v["findings"]), std::vector<std::string>{"AF-04"});
  EXPECT_EQ(v["summary"]["infos"], 1);
  EXPECT_FALSE(v["findings"][0].contains("bt"));
  EXPECT_FALSE(v["findings"][0].contains("hint"));

  // A separate XML: no container findings, so the "OK" finding stays.
  d.xml->source = PartSource::File;
  v = to_json(document_view(d));
  EXPECT_EQ(v["kind"], "pair");
  EXPECT_EQ(rules(v["findings"]), std::vector<std::string>{"OK"});
  EXPECT_EQ(v["summary"]["infos"], 1);
  EXPECT_EQ(v["summary"]["status"], "ok");
}

TEST(DocumentView, XmlThatFailsValidationShowsABoundedLossyText) {
  // 4 MiB minus one byte, then a two-byte character cut by the limit.
  std::string bytes(4194303, 'a');
  bytes += "\xC3\xA4 und mehr";
  Document d;
  set_xml_part(d, make_file_info("/x/gross.xml", bytes), bytes, failing("XML ist nicht wohlgeformt: x"));
  const json v = to_json(document_view(d));
  EXPECT_EQ(v["kind"], "xml");
  EXPECT_EQ(v["xmlError"], "XML ist nicht wohlgeformt: x");
  EXPECT_EQ(rules(v["findings"]), std::vector<std::string>{"XML"});
  const std::string text = v["xml"]["text"];
  // The lone lead byte is replaced by U+FFFD, three bytes in UTF-8, so the text ends up 4194306
  // bytes long. Without the replacement the JSON would hold invalid UTF-8, on which dump() throws
  // by default.
  const std::string want = std::string(4194303, 'a') + "\xEF\xBF\xBD";
  // EXPECT_EQ would print both strings of 4 MiB on a failure; this form shows just the size and
  // the last few bytes.
  EXPECT_TRUE(text == want) << text.size() << " " << ::testing::PrintToString(text.substr(4194300));
  // The size describes the full input, not the shortened text: 4194303 + 2 + 9 = 4194314 bytes.
  EXPECT_EQ(v["xml"]["size"], bytes.size());
  EXPECT_EQ(v["title"], "gross.xml");
}

TEST(DocumentView, MailFacts) {
  Document d;
  d.email = MailInfo{"post.eml",
                     "/m/post.eml",
                     "Rechnung",
                     std::nullopt,
                     "a@b.example",
                     "2024-01-02T03:04:05+01:00",
                     {{"r.pdf", "application/pdf", 10, true}, {"bild.png", "", 3, false}}};
  const json v = to_json(document_view(d));
  // The missing sender becomes null, while an empty mime type stays an empty string. Comparing
  // parsed JSON ignores the order of keys, so the order is checked separately below.
  EXPECT_EQ(v["email"], json::parse(R"({"attachments":[{"mime":"application/pdf","name":"r.pdf","size":10,"used":true},
      {"mime":"","name":"bild.png","size":3,"used":false}],"date":"2024-01-02T03:04:05+01:00","fileName":"post.eml",
      "from":null,"path":"/m/post.eml","subject":"Rechnung","to":"a@b.example"})"));
  // Keys come out in byte order when written.
  const std::string text = v.dump();
  // The search includes the quotation marks, so a key is not confused with part of a longer word.
  EXPECT_LT(text.find("\"conformance\""), text.find("\"email\""));
  EXPECT_LT(text.find("\"pairNote\""), text.find("\"pdf\""));
}

}  // namespace
}  // namespace lr
