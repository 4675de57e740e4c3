/*
 * Checks XSD validation of UBL and CII invoices, from finding the embedded schema texts up to the
 * German findings a user reads. Corpus files are read, altered by text replacement and passed to
 * run_xsd_check; dump turns the result into one string, so that a single comparison covers schema
 * name, error count, order and wording of the findings. The schema sets are shared by the whole
 * process, which is why the test of their first use has to stay ahead of the others. The last
 * tests feed SchemaErrorTally and translate_schema_error directly with plain messages, without a
 * document.
 */
#include <gtest/gtest.h>
#include <libxml/xmlschemas.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/artefacts/embedded.h"
#include "core/xsd/loader.h"
#include "core/xsd/xsd.h"
#include "tests/support/support.h"

namespace {

using lr::test::slurp;

namespace fs = std::filesystem;

// LR_CORPUS_DIR has to be defined by the build as something a path can be made from. kStandard is
// built from kCorpus, and constants of one source file are initialised from top to bottom, so this
// order must stay.
const fs::path kCorpus = LR_CORPUS_DIR;
const fs::path kStandard = kCorpus / "xrechnung-testsuite/business-cases/standard";

// Replaces the first occurrence only: "a b b" with "b" to "x" gives "a x b". If the search text is
// absent, the test is marked as failed and the text comes back unchanged, so a changed corpus file
// cannot quietly turn a mutation into a check of the plain document.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives a header line and then one line per finding. Absent values stay visible, a missing schema
// name as "null" and a missing hint as "-", so an absent value does not look like an empty one.
std::string dump(const lr::XsdCheck& r) {
  std::string out = "xsd=" + r.xsd.value_or("null") + " errors=" + std::to_string(r.xsdErrors) + "\n";
  for (const auto& f : r.findings)
    out += std::string(to_text(f.severity)) + " | " + f.rule + " | " + layer_text(f) + " | " + f.message + " | " +
           f.hint.value_or("-") + "\n";
  return out;
}

// Runs first in this file: several threads meet the CreditNote set before it
// exists; all wait for the one build and get the same answer.
TEST(SchemaSets, ConcurrentFirstUseBuildsOnce) {
  const std::string credit_note = slurp(kCorpus / "en16931/ubl/examples/ubl-tc434-creditnote1.xml");
  // Both vectors have their full size before the first thread starts. Each thread writes only its
  // own index, so no lock is needed; growing a vector here while threads run would move the
  // elements under them.
  std::vector<lr::XsdCheck> results(6);
  std::vector<lr::SchemaSetSlot*> slots(6);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while threads are running. The rest
  // is captured by reference and outlives the threads, which are joined below.
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      slots[i] = &lr::schema_set(lr::SchemaKind::UblCreditNote);
      results[i] = lr::run_xsd_check(credit_note);
    });
  // The results may be read only after the joins, which also order the threads' writes before the
  // reads that follow.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Equal addresses show that the six threads were given one shared slot and not a copy or a
    // second build.
    EXPECT_EQ(slots[i], slots[0]);
    EXPECT_EQ(dump(results[i]), "xsd=UBL 2.1 CreditNote errors=0\n");
  }
}

TEST(SchemaSets, AllKindsLoadFromTheCarriedTexts) {
  for (auto kind : {lr::SchemaKind::UblInvoice, lr::SchemaKind::UblCreditNote, lr::SchemaKind::Cii}) {
    auto& slot = lr::schema_set(kind);
    // The streamed text is evaluated only when the check fails, that is when error holds a value,
    // so the dereference does not touch an empty optional.
    EXPECT_FALSE(slot.error) << *slot.error;
    EXPECT_NE(slot.schema, nullptr);
    EXPECT_EQ(&lr::schema_set(kind), &slot);
  }
  EXPECT_EQ(lr::schema_kind_name(lr::SchemaKind::Cii), "UN/CEFACT CII D16B");
  EXPECT_EQ(lr::schema_entry_path(lr::SchemaKind::UblCreditNote), "ubl/maindoc/UBL-CreditNote-2.1.xsd");
}

TEST(SchemaSets, ResolverUsesTheLastSegmentOnly) {
  const auto cbc = *lr::embedded_file("xsd/ubl/common/UBL-CommonBasicComponents-2.1.xsd");
  // The same file name behind a relative path, a scheme, backslashes or an absolute path has to
  // give the same carried text. Even "/etc/..." is answered with the embedded file.
  for (const char* loc :
       {"UBL-CommonBasicComponents-2.1.xsd", "../common/UBL-CommonBasicComponents-2.1.xsd",
        "tivr-xsd://ubl/maindoc/UBL-CommonBasicComponents-2.1.xsd",
        "C:\\schemas\\ubl\\UBL-CommonBasicComponents-2.1.xsd", "/etc/UBL-CommonBasicComponents-2.1.xsd"}) {
    const auto text = lr::resolve_embedded_schema(loc);
    ASSERT_TRUE(text) << loc;
    // Compared with == inside EXPECT_TRUE, so that a mismatch prints the location and not two
    // complete schema texts.
    EXPECT_TRUE(*text == cbc) << loc;
  }
  EXPECT_TRUE(lr::resolve_embedded_schema("tivr-xsd://x/UBL-CoreComponentParameters-2.1.xsd"));
  EXPECT_TRUE(lr::resolve_embedded_schema("CrossIndustryInvoice_100pD16B.xsd"));
  // The match is exact. Lower case is refused, a trailing slash leaves no file name, and "?x=1"
  // counts as part of the name.
  for (const char* loc : {"ubl-commonbasiccomponents-2.1.xsd", "tivr-xsd://ubl/common/",
                          "UBL-CommonBasicComponents-2.1.xsd?x=1", "", "README.md", "EN16931-UBL-validation.sch"}) {
    const auto text = lr::resolve_embedded_schema(loc);
    ASSERT_FALSE(text) << loc;
    // The error repeats the location as it was asked for, not just its last segment.
    EXPECT_EQ(text.error(), "Schema nicht eingebettet: " + std::string(loc));
  }
  // A trimmed set hands out its own texts and only those.
  for (const char* set : {"invoice", "creditnote"}) {
    const auto trimmed = lr::resolve_embedded_schema("../common/UBL-CommonBasicComponents-2.1.xsd", set);
    ASSERT_TRUE(trimmed) << set;
    // The size bound shows that the set name selects a different, shorter text: an answer from the
    // whole set would have the full size of cbc and fail here.
    EXPECT_LT(trimmed->size(), cbc.size() / 2) << set;
    EXPECT_EQ(trimmed->find("<!--"), std::string_view::npos) << set;
    const auto signature = lr::resolve_embedded_schema("UBL-xmldsig-core-schema-2.1.xsd", set);
    ASSERT_FALSE(signature) << set;
    EXPECT_EQ(signature.error(), "Schema nicht eingebettet: UBL-xmldsig-core-schema-2.1.xsd");
  }
  // Without a set name this file was found above; with "invoice" it must be refused, so a trimmed
  // set does not fall back to the full collection.
  EXPECT_FALSE(lr::resolve_embedded_schema("CrossIndustryInvoice_100pD16B.xsd", "invoice"));
}

// Every UBL document of the corpus that the trimmed sets may judge, as it is
// and with faults the trimmed sets might see differently, gets the whole
// set's answer from them.
TEST(SchemaSets, TrimmedSetsJudgeLikeTheWholeSets) {
  // Pairs of search text and replacement. They put in elements at places where they do not belong,
  // a word as the value of an indicator, a child inside a date, and an extra attribute.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"<cbc:IssueDate>", "<cac:Consignment><cbc:ID>1</cbc:ID></cac:Consignment><cbc:IssueDate>"},
      {"<cbc:IssueDate>", "<cbc:AcceptedIndicator>ja</cbc:AcceptedIndicator><cbc:IssueDate>"},
      {"<cbc:IssueDate>", "<cbc:IssueDate><cbc:Note>x</cbc:Note>"},
      {"<cac:AccountingSupplierParty>", "<cac:AccountingSupplierParty><cac:Shipment/>"},
      {"currencyID=\"EUR\"", "currencyID=\"EUR\" unitCode=\"C62\""},
  };
  std::size_t compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    if (e.path().extension() != ".xml") continue;
    const std::string xml = slurp(e.path());
    // Texts that need the whole set are left out because the trimmed set may rightly differ on
    // them; the extension test below has one with 1 error in the whole set and 0 in the trimmed
    // one.
    if (xml.find("urn:oasis:names:specification:ubl:schema:xsd:") == std::string::npos ||
        lr::needs_whole_schema_set(xml))
      continue;
    // The unchanged text is the first variant. Each fault whose search text occurs adds one more,
    // made from a fresh copy, so faults do not pile up and a document gives at most six variants.
    std::vector<std::string> variants{xml};
    for (const auto& [from, to] : faults)
      if (const auto at = xml.find(from); at != std::string::npos)
        variants.push_back(std::string(xml).replace(at, from.size(), to));
    for (const auto& v : variants) {
      const auto whole = lr::run_xsd_check(v, lr::SchemaSetChoice::Whole);
      if (!whole.xsd) continue;  // not an Invoice or CreditNote root
      ++compared;
      EXPECT_EQ(dump(lr::run_xsd_check(v, lr::SchemaSetChoice::Trimmed)), dump(whole)) << e.path();
    }
  }
  // Without this bound a moved or empty corpus, or a filter that skips too much, would pass with
  // nothing compared.
  EXPECT_GT(compared, 1000u);
}

// Extension content is checked against every declaration of the whole set,
// reached from the invoice or not.
TEST(SchemaSets, ExtensionsAndXsiTakeTheWholeSet) {
  const std::string ubl = slurp(kStandard / "01.01a-INVOICE_ubl.xml");
  const std::string extension =
      replaced(ubl, "<cbc:CustomizationID>",
               "<ext:UBLExtensions "
               "xmlns:ext=\"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2\">"
               "<ext:UBLExtension><ext:ExtensionContent><cbc:AcceptedIndicator>vielleicht</cbc:AcceptedIndicator>"
               "</ext:ExtensionContent></ext:UBLExtension></ext:UBLExtensions><cbc:CustomizationID>");
  // "vielleicht" is not a valid indicator value. The default choice must report it just as the
  // whole set does, while the trimmed set, asked for directly, reports 0 errors. Choosing the
  // wrong set would therefore lose a real error without any sign.
  const auto checked = lr::run_xsd_check(extension);
  EXPECT_EQ(checked.xsdErrors, 1u) << dump(checked);
  EXPECT_EQ(dump(checked), dump(lr::run_xsd_check(extension, lr::SchemaSetChoice::Whole)));
  EXPECT_EQ(lr::run_xsd_check(extension, lr::SchemaSetChoice::Trimmed).xsdErrors, 0u);

  struct Case {
    const char* what;
    std::string xml;
    bool whole;
  };
  // "&#45;" is a hyphen, so the parser sees the xsi namespace although a search for its plain
  // spelling finds nothing. The last case is the counterpart: the same reference in the text of a
  // note must not cost the whole set.
  const std::vector<Case> cases = {
      {"plain invoice", ubl, false},
      {"extension content", extension, true},
      {"xsi:type",
       replaced(ubl, "<cbc:IssueDate>",
                "<cbc:IssueDate xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xsi:type=\"cbc:AcceptedIndicatorType\">"),
       true},
      {"xsi namespace spelled with a character reference",
       replaced(ubl, "<cbc:IssueDate>",
                "<cbc:IssueDate xmlns:i='http://www.w3.org/2001/XMLSchema&#45;instance' i:nil='true'>"),
       true},
      {"character reference in text only", replaced(ubl, "<cbc:Note>", "<cbc:Note>&#45;"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(lr::needs_whole_schema_set(c.xml), c.whole) << c.what;
}

TEST(SchemaSets, LoadFailuresCarryTheReason) {
  auto missing = lr::compile_embedded_schema("tivr-xsd://ubl/maindoc/Missing.xsd");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Schema nicht eingebettet: tivr-xsd://ubl/maindoc/Missing.xsd");
  // A web address never reaches the resolver, even with a carried file name.
  auto web = lr::compile_embedded_schema("https://example.org/UBL-Invoice-2.1.xsd");
  ASSERT_FALSE(web);
  EXPECT_EQ(web.error(), "Netzwerkzugriff abgelehnt: https://example.org/UBL-Invoice-2.1.xsd");
  // The file no set uses still compiles through the same path.
  auto spare = lr::compile_embedded_schema("tivr-xsd://ubl/common/UBL-CoreComponentParameters-2.1.xsd");
  ASSERT_TRUE(spare) << spare.error();
  // The caller owns a schema compiled this way and has to free it. It comes as an untyped pointer,
  // hence the cast to libxml2's type.
  xmlSchemaFree(static_cast<xmlSchemaPtr>(*spare));
}

TEST(XsdCheck, EveryTestSuiteInvoiceIsSchemaValid) {
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(kStandard)) {
    if (e.path().extension() != ".xml") continue;
    ++files;
    const auto r = lr::run_xsd_check(slurp(e.path()));
    // A missing schema name would mean that the root was not recognised or the check was broken
    // off. Zero errors alone would not show this, since such results also count 0.
    EXPECT_TRUE(r.xsd) << e.path().filename();
    EXPECT_EQ(r.xsdErrors, 0u) << e.path().filename() << "\n" << dump(r);
    EXPECT_TRUE(r.findings.empty()) << e.path().filename();
  }
  // The exact number makes an incomplete test suite fail. It has to be changed together with the
  // files in the folder.
  EXPECT_EQ(files, 40u);
}

// Starts with the closing quotation mark, because the tests append it directly to an element name:
// "Element „cbc:X" plus this text gives the full message.
const std::string kNotAllowed =
    "“ ist an dieser Stelle nicht erlaubt – falsche Reihenfolge, falscher Namensraum oder ein im "
    "Schema unbekanntes Element.";

TEST(XsdCheck, MutatedInvoicesGiveCodesAndPaths) {
  const std::string ubl = slurp(kStandard / "01.01a-INVOICE_ubl.xml");
  const std::string cii = slurp(kStandard / "01.01a-INVOICE_uncefact.xml");
  const std::string line_end = "</ram:IncludedSupplyChainTradeLineItem>";
  // First of two steps. It opens a second line item after the first one and leaves it unclosed, so
  // this text is not well-formed yet. The CII case below replaces the LineIDX element with one
  // that is followed by a LineID and the missing end tags.
  const std::string second_line_bad = replaced(
      cii, line_end + "\n",
      line_end +
          "\n<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineIDX>2</ram:LineIDX>");
  struct Case {
    const char* what;
    std::string xml;
    // Compared in full with the output of dump. An empty string marks the one case that is checked
    // only by its beginning and end.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unexpected element with children: one error, children not reported",
       replaced(ubl, "<cbc:IssueDate>", "<cbc:NoteX><cbc:A>1</cbc:A><cbc:B/></cbc:NoteX><cbc:IssueDate>"),
       "xsd=UBL 2.1 Invoice errors=1\nerror | cvc-complex-type.2.4 | XML-Schema (XSD) | Element „cbc:NoteX" +
           kNotAllowed + " | Fundstelle: /Invoice/cbc:NoteX\n"},
      {"missing mandatory child", replaced(ubl, "<cbc:PayableAmount currencyID=\"EUR\">336.9</cbc:PayableAmount>", ""),
       ""},  // checked below by prefix: the wording lists libxml2's expectations
      {"bad date", replaced(ubl, "<cbc:IssueDate>2016-04-04", "<cbc:IssueDate>2016-13-45"),
       "xsd=UBL 2.1 Invoice errors=1\nerror | cvc-datatype-valid.1.2.1 | XML-Schema (XSD) | Ungültiger "
       "Wert für den Datentyp: Element 'cbc:IssueDate': '2016-13-45' is not a valid value of the "
       "atomic type 'xs:date'. | Fundstelle: /Invoice/cbc:IssueDate\n"},
      {"attributes not allowed, in and outside the prefix table",
       replaced(ubl, "<cbc:IssueDate>", "<cbc:IssueDate xmlns:x=\"urn:x\" x:a=\"1\" cbc:b=\"2\">"),
       "xsd=UBL 2.1 Invoice errors=2\n"
       "error | cvc-complex-type.3.2.2 | XML-Schema (XSD) | Attribut „{urn:x}a“ ist hier nicht erlaubt. "
       "| Fundstelle: /Invoice/cbc:IssueDate/@a\n"
       "error | cvc-complex-type.3.2.2 | XML-Schema (XSD) | Attribut „cbc:b“ ist hier nicht erlaubt. "
       "| Fundstelle: /Invoice/cbc:IssueDate/@cbc:b\n"},
      {"required attribute missing", replaced(ubl, "<cbc:PayableAmount currencyID=\"EUR\">", "<cbc:PayableAmount>"),
       "xsd=UBL 2.1 Invoice errors=1\nerror | cvc-complex-type.4 | XML-Schema (XSD) | Pflichtattribut "
       "fehlt: Element 'cbc:PayableAmount': The attribute 'currencyID' is required but missing. | "
       "Fundstelle: /Invoice/cac:LegalMonetaryTotal/cbc:PayableAmount\n"},
      {"element of a namespace with slashes stands with its local name",
       replaced(ubl, "<cbc:IssueDate>", "<ds:Sig xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/><cbc:IssueDate>"),
       "xsd=UBL 2.1 Invoice errors=1\nerror | cvc-complex-type.2.4 | XML-Schema (XSD) | Element "
       "„{http://www.w3.org/2000/09/xmldsig#}Sig" +
           kNotAllowed + " | Fundstelle: /Invoice/Sig\n"},
      {"second CII line item is numbered",
       replaced(second_line_bad, "<ram:LineIDX>2</ram:LineIDX>",
                "<ram:LineIDX>2</ram:LineIDX><ram:LineID>2</ram:LineID></ram:AssociatedDocumentLineDocument></"
                "ram:IncludedSupplyChainTradeLineItem>"),
       "xsd=UN/CEFACT CII D16B errors=2\n"
       "error | cvc-complex-type.2.4 | XML-Schema (XSD) | Element „ram:LineIDX" +
           kNotAllowed +
           " | Fundstelle: /rsm:CrossIndustryInvoice/rsm:SupplyChainTradeTransaction/"
           "ram:IncludedSupplyChainTradeLineItem[2]/ram:AssociatedDocumentLineDocument/ram:LineIDX\n"
           "error | cvc-complex-type.2.4 | XML-Schema (XSD) | Ein Pflichtelement fehlt oder der "
           "Inhalt ist unvollständig: Element 'ram:IncludedSupplyChainTradeLineItem': Missing child "
           "element(s). Expected is one of ( ram:SpecifiedTradeProduct, "
           "ram:SpecifiedLineTradeAgreement, ram:SpecifiedLineTradeDelivery, "
           "ram:SpecifiedLineTradeSettlement ). | Fundstelle: /rsm:CrossIndustryInvoice/"
           "rsm:SupplyChainTradeTransaction/ram:IncludedSupplyChainTradeLineItem[2]\n"},
      {"not well-formed after the root: one error without location",
       ubl.substr(0, ubl.find("<cac:AccountingCustomerParty>")),
       "xsd=UBL 2.1 Invoice errors=1\nerror | XSD | XML-Schema (XSD) | Die XML ist nicht wohlgeformt: "
       "Premature end of data in tag Invoice line 2 (Zeile 45) | -\n"},
      {"nesting beyond 256 levels stops the check",
       replaced(
           ubl, "<cbc:IssueDate>",
           "<cbc:Note>" +
               [] {
                 // 300 nested elements, added to the Invoice and Note around them, pass the limit
                 // of 256 levels. The check then gives up its result: no schema name, 0 errors and
                 // a single finding with the reason.
                 std::string s;
                 for (int i = 0; i < 300; ++i) s += "<a>";
                 for (int i = 0; i < 300; ++i) s += "</a>";
                 return s;
               }() +
               "</cbc:Note><cbc:IssueDate>"),
       "xsd=null errors=0\nerror | XSD | XML-Schema (XSD) | Schemaprüfung nicht möglich: "
       "Schemaprüfung abgebrochen: Das Dokument ist tiefer als 256 Ebenen verschachtelt. | -\n"},
  };
  for (const auto& c : cases) {
    const auto got = dump(lr::run_xsd_check(c.xml));
    if (c.expected.empty()) {
      EXPECT_TRUE(
          got.starts_with("xsd=UBL 2.1 Invoice errors=1\nerror | cvc-complex-type.2.4 | "
                          "XML-Schema (XSD) | Ein Pflichtelement fehlt oder der Inhalt ist "
                          "unvollständig: Element 'cac:LegalMonetaryTotal': Missing child"))
          << c.what << "\n"
          << got;
      // A missing child has no element of its own to point at, so the location must be that of its
      // parent.
      EXPECT_TRUE(got.ends_with("| Fundstelle: /Invoice/cac:LegalMonetaryTotal\n")) << got;
      // Skips the full comparison, which would otherwise hold the output against the empty string.
      continue;
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(XsdCheck, ErrorCapOnARealDocument) {
  const std::string ubl = slurp(kStandard / "01.01a-INVOICE_ubl.xml");
  std::string notes;
  // Each note carries one undeclared attribute and so gives exactly one error. The notes go in
  // front of the first existing one and therefore have the positions 1 to 120.
  for (int i = 0; i < 120; ++i) notes += "<cbc:Note foo=\"1\">x</cbc:Note>";
  const auto r = lr::run_xsd_check(replaced(ubl, "<cbc:Note>", notes + "<cbc:Note>"));
  EXPECT_EQ(r.xsdErrors, 120u);
  // 50 errors are listed singly and one closing entry stands for the other 120 - 50 = 70, while
  // xsdErrors still counts all 120. The finding at index i belongs to note i + 1, so index 49 is
  // the last listed one.
  ASSERT_EQ(r.findings.size(), 51u);
  EXPECT_EQ(r.findings[1].hint, "Fundstelle: /Invoice/cbc:Note[2]/@foo");
  EXPECT_EQ(r.findings[49].hint, "Fundstelle: /Invoice/cbc:Note[50]/@foo");
  EXPECT_EQ(r.findings[50].rule, "XSD");
  EXPECT_EQ(r.findings[50].message, "Weitere 70 Schemaverstöße nicht einzeln aufgeführt.");
  EXPECT_FALSE(r.findings[50].hint);
}

TEST(XsdCheck, TextsWithoutASchemaSetAreNotChecked) {
  const std::string ubl = slurp(kStandard / "01.01a-INVOICE_ubl.xml");
  // A schema set is chosen by root name and namespace together, so a known name in a foreign
  // namespace finds none. A text with a DOCTYPE, text that is no XML and empty input are left
  // unchecked as well.
  const std::vector<std::string> texts = {
      // Invoice root in the CreditNote namespace
      replaced(ubl, "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2",
               "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2"),
      "<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\"/>",
      "<CrossIndustryInvoice xmlns=\"urn:other\"/>",
      "<!DOCTYPE Invoice [<!ENTITY x \"y\">]><Invoice "
      "xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>",
      "not xml at all",
      "",
  };
  // No finding may appear either. This sets an unchecked text apart from a check that was broken
  // off, which also has no schema name but gives one finding with the reason.
  for (const auto& t : texts) EXPECT_EQ(dump(lr::run_xsd_check(t)), "xsd=null errors=0\n") << t;
}

TEST(XsdCheck, DeclaredEncodingDoesNotReinterpretTheDecodedText) {
  std::string ubl = slurp(kStandard / "01.01a-INVOICE_ubl.xml");
  ubl = replaced(ubl, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
  // "€" as UTF-8 inside an xs:date would read as three Latin-1 letters; the
  // value must be judged as written.
  const auto r = lr::run_xsd_check(replaced(ubl, "<cbc:IssueDate>2016-04-04", "<cbc:IssueDate>2016-04-04€"));
  // Has to be an ASSERT, because the next line reads the first finding and would go past the end
  // of an empty list.
  ASSERT_EQ(r.findings.size(), 1u) << dump(r);
  EXPECT_NE(r.findings[0].message.find("'2016-04-04€'"), std::string::npos) << r.findings[0].message;
}

TEST(XsdCheck, NodeLimitStopsTheCheck) {
  std::string big =
      "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\">";
  // Room for 2,000,001 elements of 4 bytes each, plus 64 bytes for the end tag, so the loop
  // appends without reallocating.
  big.reserve(big.size() + 2'000'001 * 4 + 64);
  for (int i = 0; i < 2'000'001; ++i) big += "<a/>";
  big += "</rsm:CrossIndustryInvoice>";
  // The small elements alone are one more than the limit of 2,000,000. They are not reported as
  // schema errors: the stopped check keeps only the reason.
  EXPECT_EQ(dump(lr::run_xsd_check(big)),
            "xsd=null errors=0\nerror | XSD | XML-Schema (XSD) | Schemaprüfung nicht möglich: "
            "Schemaprüfung abgebrochen: Das Dokument hat mehr als 2000000 Knoten. | -\n");
}

TEST(XsdCheck, LongNonAsciiTextIsNoParseFault) {
  // 10 MB of non-ASCII text in one note: the validator's parse allows text
  // nodes as large as the tree parse does.
  const std::string ubl = slurp(kStandard / "01.01a-INVOICE_ubl.xml");
  std::string note = "<cbc:Note>";
  // "ä" takes two bytes in UTF-8, so 5,000,000 of them make 10,000,000 bytes, and the note's own
  // text follows. libxml2 refuses text nodes beyond that size unless it is told to accept huge
  // documents.
  for (int i = 0; i < 5'000'000; ++i) note += "ä";
  const auto r = lr::run_xsd_check(replaced(ubl, "<cbc:Note>", note));
  EXPECT_EQ(dump(r), "xsd=UBL 2.1 Invoice errors=0\n");
}

TEST(XsdCheck, LocationsOfManySiblingsAndOfErrorsAfterAnEndTag) {
  const std::string ubl = slurp(kStandard / "01.01a-INVOICE_ubl.xml");
  std::string notes;
  // 3000 empty notes push the faulty one to position 3001, so a wrong sibling count would show in
  // the index.
  for (int i = 0; i < 3000; ++i) notes += "<cbc:Note/>";
  // The content errors of an element are known only at its end tag.
  const auto r = lr::run_xsd_check(replaced(ubl, "<cbc:Note>", notes + "<cbc:Note><cbc:A/>text</cbc:Note><cbc:Note>"));
  ASSERT_GE(r.findings.size(), 1u) << dump(r);
  // The location is the note itself and not the cbc:A inside it. Only the first finding is pinned
  // down; further ones are allowed.
  EXPECT_EQ(r.findings[0].hint, "Fundstelle: /Invoice/cbc:Note[3001]") << dump(r);
}

// Suppression, counting and the listing limit on plain entries.
TEST(SchemaErrorTally, FollowUpSuppressionAndCap) {
  struct Entry {
    const char* message;
    std::optional<const char*> location;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::string> listed;  // rule@location of listed findings
  };
  // In the first case cbc:Y is dropped because its location begins with the earlier
  // "/Invoice/cbc:X", the second cbc:X because it is equal to it, and cbc:Z stays. The second case
  // drops "/Invoice/cbc:NoteX" after "/Invoice/cbc:Note", although they are siblings, because the
  // comparison goes by characters. An entry without location acts like an empty prefix, which
  // every location begins with.
  const std::vector<Case> cases = {
      {"cvc-elt.1 at and below an earlier location is dropped",
       {{"[cvc-complex-type.2.4] Element 'cbc:X': is not allowed", "/Invoice/cbc:X"},
        {"[cvc-elt.1] Element 'cbc:Y'", "/Invoice/cbc:X/cbc:Y"},
        {"[cvc-elt.1] Element 'cbc:X'", "/Invoice/cbc:X"},
        {"[cvc-elt.1] Element 'cbc:Z'", "/Invoice/cbc:Z"}},
       {"cvc-complex-type.2.4@/Invoice/cbc:X", "cvc-elt.1@/Invoice/cbc:Z"}},
      {"plain text prefix, not step boundaries",
       {{"[cvc-datatype-valid.1.2.1] bad", "/Invoice/cbc:Note"},
        {"[cvc-elt.1] Element 'cbc:NoteX'", "/Invoice/cbc:NoteX"}},
       {"cvc-datatype-valid.1.2.1@/Invoice/cbc:Note"}},
      {"only cvc-elt.1 is ever dropped",
       {{"[cvc-complex-type.2.4] Element 'cbc:X': is not allowed", "/Invoice/cbc:X"},
        {"[cvc-complex-type.2.4] Element 'cbc:Y': is not allowed", "/Invoice/cbc:X/cbc:Y"}},
       {"cvc-complex-type.2.4@/Invoice/cbc:X", "cvc-complex-type.2.4@/Invoice/cbc:X/cbc:Y"}},
      {"an entry without location covers every later cvc-elt.1",
       {{"something odd", std::nullopt}, {"[cvc-elt.1] Element 'a'", "/a"}, {"[cvc-pattern-valid] x", "/b"}},
       {"XSD@-", "cvc-pattern-valid@/b"}},
  };
  for (const auto& c : cases) {
    lr::SchemaErrorTally t;
    for (const auto& e : c.entries)
      t.add(e.message, e.location ? std::optional<std::string_view>(*e.location) : std::nullopt);
    // Called after the last add and before the findings are read: the number of unlisted errors is
    // final only then.
    t.close();
    std::vector<std::string> got;
    for (const auto& f : t.findings())
      got.push_back(f.rule + "@" + (f.hint ? f.hint->substr(std::string("Fundstelle: ").size()) : "-"));
    EXPECT_EQ(got, c.listed) << c.what;
    // A dropped entry is missing from the count too, unlike one beyond the listing limit, which is
    // still counted.
    EXPECT_EQ(t.counted(), c.listed.size()) << c.what;
  }

  // Both sides of the limit: 50 errors give 50 findings and no closing entry, 51 give 50 plus an
  // entry for the remaining 1, and 120 give 50 plus an entry for the remaining 70.
  for (auto [n, findings, last] : {std::tuple{50u, 50u, "[cvc-pattern-valid] x"},
                                   std::tuple{51u, 51u, "Weitere 1 Schemaverstöße nicht einzeln aufgeführt."},
                                   std::tuple{120u, 51u, "Weitere 70 Schemaverstöße nicht einzeln aufgeführt."}}) {
    lr::SchemaErrorTally t;
    // "/p10" begins with "/p1", yet nothing is dropped, because the rule here is not cvc-elt.1.
    for (unsigned i = 0; i < n; ++i) t.add("[cvc-pattern-valid] x", "/p" + std::to_string(i));
    t.close();
    EXPECT_EQ(t.counted(), n);
    ASSERT_EQ(t.findings().size(), findings);
    if (n > 50) {
      EXPECT_EQ(t.findings().back().message, last);
    }
    // The closing entry runs through the same checks, so it must carry the same severity and layer
    // as a listed error.
    for (const auto& f : t.findings()) {
      EXPECT_EQ(to_text(f.severity), "error");
      EXPECT_EQ(to_text(f.layer), "XML-Schema (XSD)");
      EXPECT_FALSE(f.bt);
    }
  }
}

TEST(SchemaErrorTally, GermanWording) {
  // Each case gives the raw message, the expected rule and the expected text. The code in leading
  // brackets becomes the rule; with no code, or an unclosed bracket, the rule is "XSD" and the
  // text stays. A path in parentheses at the end is cut off. Names are taken from between the
  // quotes: a missing closing quote takes the rest, so 'foo gives "foo is not allowed", and no
  // quotes give an empty name. A code without wording of its own, such as cvc-maxLength-valid,
  // keeps its message with the blanks trimmed.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"[cvc-elt.1] Cannot find the declaration of element 'Foo'.", "cvc-elt.1",
       "Element „Foo“ ist im Schema nicht deklariert."},
      {"[cvc-complex-type.4] Attribute 'currencyID' must appear.", "cvc-complex-type.4",
       "Pflichtattribut fehlt: Attribute 'currencyID' must appear."},
      {"[cvc-complex-type.2.4] Element 'cbc:X' is not allowed here. (/Q{u}Invoice[1])", "cvc-complex-type.2.4",
       "Element „cbc:X" + kNotAllowed},
      {"[cvc-complex-type.2.4] Missing child 'cbc:ID' (/Q{u}Invoice[1])", "cvc-complex-type.2.4",
       "Ein Pflichtelement fehlt oder der Inhalt ist unvollständig: Missing child 'cbc:ID'"},
      {"[cvc-complex-type.3.2.2] Attribute 'foo is not allowed", "cvc-complex-type.3.2.2",
       "Attribut „foo is not allowed“ ist hier nicht erlaubt."},
      {"[cvc-datatype-valid.1.2.1] '1x' bad", "cvc-datatype-valid.1.2.1", "Ungültiger Wert für den Datentyp: '1x' bad"},
      {"[cvc-type.3.1.3] v", "cvc-type.3.1.3", "Ungültiger Wert für den Datentyp: v"},
      {"[cvc-simple-type] v", "cvc-simple-type", "Ungültiger Wert für den Datentyp: v"},
      {"[cvc-enumeration-valid] v", "cvc-enumeration-valid", "Wert ist nicht in der zulässigen Werteliste: v"},
      {"[cvc-pattern-valid] v", "cvc-pattern-valid", "Wert entspricht nicht dem vorgeschriebenen Format: v"},
      {"[cvc-maxLength-valid]   too long  ", "cvc-maxLength-valid", "too long"},
      {"No code here (/Q{u}a[1])", "XSD", "No code here"},
      {"[unclosed code", "XSD", "[unclosed code"},
      {"[cvc-elt.1] no quotes", "cvc-elt.1", "Element „“ ist im Schema nicht deklariert."},
  };
  for (const auto& [message, rule, text] : cases) {
    const auto [r, t] = lr::translate_schema_error(message);
    EXPECT_EQ(r, rule) << message;
    EXPECT_EQ(t, text) << message;
  }
}

}  // namespace
