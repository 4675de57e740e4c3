/*
 * Checks how an invoice is identified, first from a prepared format record and then from real XML.
 * recognize_format derives label, standard, version, profile and two flags from the syntax, the
 * document kind and the BT-24 identifier. parse_invoice looks at the root element first, rejects
 * what is not a supported invoice with a precise message, and fills the format along with the
 * invoice fields.
 */
#include <gtest/gtest.h>

#include "core/invoice/parse_invoice.h"

using namespace lr;

namespace {

const std::string kXr30 = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
// Built from kXr30, which must stay above it: strings at namespace scope in one file are
// initialised from top to bottom.
const std::string kXr30Ext = kXr30 + "#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0";

// The identifier alone does not settle the result. The plain EN 16931 identifier is labelled
// ZUGFeRD / Factur-X in CII but EN 16931 in UBL, and a ZUGFeRD 1.0 identifier counts as 1.0 only
// together with the 1.0 syntax. Upper and lower case are treated alike.
TEST(Recognition, LabelTable) {
  struct Case {
    std::optional<std::string> bt24;
    std::string syntax, document;
    std::string label, standard;
    // An absent version is left out of the label: an identifier ending in "xrechnung_" gives
    // "XRechnung · UBL". An unknown profile on the 1.0 root is the text "unbekannt", whereas an
    // unknown identifier elsewhere has no profile.
    std::optional<std::string> version, profile;
    // capable is false for MINIMUM, BASIC WL, ZUGFeRD 1.0 and a missing identifier. An unknown
    // identifier such as "urn:example:custom" still counts as capable.
    bool capable, extension;
  } cases[] = {
      {kXr30, "UBL", "Invoice", "XRechnung 3.0 · UBL", "XRechnung", "3.0", "XRechnung (CIUS)", true, false},
      {kXr30Ext, "CII", "Invoice", "XRechnung 3.0 · Extension · CII", "XRechnung", "3.0", "XRechnung Extension", true,
       true},
      {"URN:CEN.EU:EN16931:2017#COMPLIANT#URN:XEINKAUF.DE:KOSIT:XRECHNUNG_3.0", "UBL", "Invoice", "XRechnung 3.0 · UBL",
       "XRechnung", "3.0", "XRechnung (CIUS)", true, false},
      {"urn:cen.eu:en16931:2017", "CII", "Invoice", "ZUGFeRD / Factur-X · EN 16931 (COMFORT) · CII",
       "ZUGFeRD / Factur-X", std::nullopt, "EN 16931 (COMFORT)", true, false},
      {"urn:cen.eu:en16931:2017", "UBL", "CreditNote", "EN 16931 · EN 16931 (COMFORT) · UBL (CreditNote)", "EN 16931",
       std::nullopt, "EN 16931 (COMFORT)", true, false},
      {"urn:factur-x.eu:1p0:basicwl", "CII", "Invoice", "ZUGFeRD / Factur-X · BASIC WL · CII", "ZUGFeRD / Factur-X",
       std::nullopt, "BASIC WL", false, false},
      {"urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", "CII", "Invoice",
       "ZUGFeRD / Factur-X · BASIC · CII", "ZUGFeRD / Factur-X", std::nullopt, "BASIC", true, false},
      {"urn:factur-x.eu:1p0:minimum", "CII", "Invoice", "ZUGFeRD / Factur-X · MINIMUM · CII", "ZUGFeRD / Factur-X",
       std::nullopt, "MINIMUM", false, false},
      {"urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended", "UBL", "Invoice",
       "ZUGFeRD / Factur-X · EXTENDED · UBL", "ZUGFeRD / Factur-X", std::nullopt, "EXTENDED", true, false},
      {"urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", "ZUGFeRD 1.0 (CII-Vorgänger)", "Invoice",
       "ZUGFeRD 1.0 · COMFORT · CII 1.0", "ZUGFeRD", "1.0", "COMFORT", false, false},
      {"urn:ferd:CrossIndustryDocument:invoice:1p0:basic", "ZUGFeRD 1.0 (CII-Vorgänger)", "Invoice",
       "ZUGFeRD 1.0 · BASIC · CII 1.0", "ZUGFeRD", "1.0", "BASIC", false, false},
      {"urn:ferd:CrossIndustryDocument:invoice:1p0:x", "ZUGFeRD 1.0 (CII-Vorgänger)", "Invoice",
       "ZUGFeRD 1.0 · unbekannt · CII 1.0", "ZUGFeRD", "1.0", "unbekannt", false, false},
      // The release candidate's identifier on the 1.0 root is ZUGFeRD 1.0 as well.
      {"urn:ferd:invoice:rc:comfort", "ZUGFeRD 1.0 (CII-Vorgänger)", "Invoice", "ZUGFeRD 1.0 · COMFORT · CII 1.0",
       "ZUGFeRD", "1.0", "COMFORT", false, false},
      // A D16B document with a 1.0 identifier is no 1.0 document: it gets the EN 16931 rules.
      {"urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", "CII", "Invoice", "EN 16931 (unbekannte Kennung) · CII",
       "EN 16931 (unbekannte Kennung)", std::nullopt, std::nullopt, true, false},
      {"urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0", "UBL", "Invoice",
       "Peppol BIS Billing 3.0 · UBL", "Peppol BIS Billing", "3.0", "Peppol BIS", true, false},
      {"urn:example:custom", "UBL", "Invoice", "EN 16931 (unbekannte Kennung) · UBL", "EN 16931 (unbekannte Kennung)",
       std::nullopt, std::nullopt, true, false},
      {std::nullopt, "CII", "Invoice", "unbekannt · CII", "unbekannt", std::nullopt, std::nullopt, false, false},
      // Extension without kosit:xrechnung falls through to the generic CIUS test.
      {"urn:cen.eu:en16931:2017#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0", "UBL", "Invoice",
       "EN 16931 · CIUS / Extension · Extension · UBL", "EN 16931", std::nullopt, "CIUS / Extension", true, true},
      {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_", "UBL", "Invoice", "XRechnung · UBL",
       "XRechnung", std::nullopt, "XRechnung (CIUS)", true, false},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so no result carries over from the one before. Only the
    // trimmed identifier is set, which shows that recognition works without the raw one.
    InvoiceFormat f;
    f.syntax = invoice_syntax_from_text(c.syntax).value();
    f.document = c.document;
    f.customizationId = c.bt24;
    recognize_format(f);
    // Names the row in failure output, as the loop itself does not show which case failed.
    const std::string what = c.bt24.value_or("(none)");
    EXPECT_EQ(f.label, c.label) << what;
    EXPECT_EQ(to_text(f.standard), c.standard) << what;
    EXPECT_EQ(f.version, c.version) << what;
    EXPECT_EQ(f.profile, c.profile) << what;
    EXPECT_EQ(f.einvoiceCapable, c.capable) << what;
    EXPECT_EQ(f.extension, c.extension) << what;
  }
}

TEST(Recognition, RootElements) {
  const std::string order = "Die Datei ist eine Bestellung (Order-X / UBL Order), keine Rechnung.";
  struct Case {
    // An empty error means that the parser reports the problem, so just the beginning of the
    // message is checked.
    std::string xml, error;
  } cases[] = {
      {"<Order xmlns='urn:oasis:names:specification:ubl:schema:xsd:Order-2'/>", order},
      {"<rsm:SCRDMCCBDACIOMessageStructure xmlns:rsm='urn:x'/>", order},
      {"<Invoice xmlns='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'/>",
       "Unbekanntes XML-Format: Wurzelelement <Invoice> im Namensraum "
       "„urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100“. Unterstützt werden UBL 2.1 "
       "Invoice/CreditNote und UN/CEFACT CII."},
      {"<Invoice/>",
       "Unbekanntes XML-Format: Wurzelelement <Invoice> im Namensraum „“. Unterstützt werden UBL 2.1 "
       "Invoice/CreditNote und UN/CEFACT CII."},
      {"<a", ""},  // parser error, passed through
  };
  // The root named Invoice is refused with the CII namespace and also with none: its local name is
  // not enough. The namespace is quoted in the message even when it is empty.
  for (const auto& c : cases) {
    auto r = parse_invoice(c.xml);
    ASSERT_FALSE(r) << c.xml;
    // rfind with position 0 tests for a prefix. What follows it comes from the parser and is left
    // open.
    if (c.error.empty()) EXPECT_EQ(r.error().rfind("XML ist nicht wohlgeformt: ", 0), 0u);
    else EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Recognition, ReadsAndRecognises) {
  // An unexpected namespace on a CII root leads to a warning and not to a refusal, in contrast to
  // the Invoice root above.
  auto cii = parse_invoice(
      "<rsm:CrossIndustryInvoice xmlns:rsm='urn:other' xmlns:ram='urn:ram'>"
      "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
      "<ram:ID>  urn:cen.eu:en16931:2017 </ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>"
      "</rsm:ExchangedDocumentContext></rsm:CrossIndustryInvoice>");
  ASSERT_TRUE(cii) << cii.error();
  EXPECT_EQ(to_text(cii->format.syntax), "CII");
  EXPECT_EQ(cii->format.rootNamespace, "urn:other");
  // Guards the access to the first warning below.
  ASSERT_FALSE(cii->parseWarnings.empty());
  EXPECT_EQ(cii->parseWarnings[0], "Unerwarteter CII-Namensraum: urn:other");
  EXPECT_EQ(cii->format.customizationId, "urn:cen.eu:en16931:2017");
  // The raw value keeps the two leading spaces and the trailing one, while customizationId is
  // trimmed. Both are needed: the label comes from the trimmed value, and kosit_severity matches
  // the raw one when it is present.
  EXPECT_EQ(cii->format.customizationIdRaw, "  urn:cen.eu:en16931:2017 ");
  EXPECT_EQ(cii->format.label, "ZUGFeRD / Factur-X · EN 16931 (COMFORT) · CII");
  EXPECT_FALSE(cii->fields.empty());

  // The namespace is the proper UBL one for credit notes, and the ID directly below the root is
  // read as the invoice number.
  auto ubl = parse_invoice(
      "<CreditNote xmlns='urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2' "
      "xmlns:cbc='urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'>"
      "<cbc:CustomizationID>" +
      kXr30 + "</cbc:CustomizationID><cbc:ID>G-1</cbc:ID></CreditNote>");
  ASSERT_TRUE(ubl) << ubl.error();
  EXPECT_EQ(ubl->format.document, "CreditNote");
  // The same identifier gives "XRechnung 3.0 · UBL" for an Invoice; the document kind is added for
  // the credit note.
  EXPECT_EQ(ubl->format.label, "XRechnung 3.0 · UBL (CreditNote)");
  EXPECT_EQ(ubl->number, "G-1");
}

}  // namespace
