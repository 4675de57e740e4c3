// Container findings of a hybrid invoice, starting from a clean record and
// changing one thing at a time.
#include <functional>

#include <gtest/gtest.h>

#include "core/pdf/container.h"

namespace lr {
namespace {

// Starts from a PdfInfo record that yields no findings, damages it field by field and compares
// what container_findings reports with the expected rule ids. Most checks join the ids in list
// order through rules(), so an extra, missing or reordered finding fails just as a wrong one does.
// The standard, profile and identifier arguments stand for what was read from the XML, while the
// record holds what the PDF says about itself. The later tests look at severity, layer and hint,
// and at refused_invoice_xml, whose text takes over the HYB-01 message when an invoice XML was
// present but not loaded.
PdfInfo clean() {
  PdfInfo info;
  info.pdfaPart = "3";
  // The XMP fields and the attachment have to agree: the document file name equals the name of
  // attachment 0, or XMP-02 would show up in the clean case.
  info.fxNamespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
  info.fxDocumentFileName = "factur-x.xml";
  info.fxConformanceLevel = "EN 16931";
  EmbeddedFile f;
  f.name = "factur-x.xml";
  f.mime = "text/xml";
  f.afRelationship = "Alternative";
  f.inAf = true;
  f.isInvoiceXml = true;
  info.attachments.push_back(f);
  // An index into attachments, not a copy, so tests that insert or remove files must keep it valid
  // or reset it.
  info.invoiceAttachment = 0;
  info.pdfaChecks.push_back({"struct", "6.1", "Dateistruktur", CheckStatus::Ok, "fine"});
  return info;
}

// Joins the rule ids with single blanks, keeping order and duplicates. An empty list gives an
// empty string, and three findings give for example "PDFA-04 PDFA-STRUCT PDFA-FONTS".
std::string rules(const Findings& list) {
  std::string out;
  for (const auto& f : list) out += (out.empty() ? "" : " ") + f.rule;
  return out;
}

TEST(ContainerFindings, OneChangeAtATime) {
  // The profile label as read from the XML. The XMP levels "EN 16931", "COMFORT" and "en-16931"
  // are all expected to match it, while "EXTENDED" is not.
  const std::optional<std::string> en = "EN 16931 (COMFORT)";
  struct Case {
    const char* what;
    std::function<void(PdfInfo&)> change;
    std::optional<InvoiceStandard> standard;
    // With no profile there is nothing to hold the XMP level against, so the "no profile" case
    // expects EXTENDED to pass without XMP-03.
    std::optional<std::string> profile;
    std::string rules;
    // Compared with the first finding alone; cases with an empty rules string leave it empty and
    // it is not looked at.
    std::string first_message;
  } cases[] = {
      {"clean", [](PdfInfo&) {}, InvoiceStandard::ZugferdFacturX, en, "", ""},
      {"no invoice, encrypted, active",
       [](PdfInfo& i) {
         // Encryption and JavaScript would give PDFA-02 and SEC-01 on their own. Without an
         // invoice, HYB-01 is expected to stand alone, so both are set to show that they are held
         // back.
         i.invoiceAttachment.reset();
         i.encrypted = true;
         i.hasJavascript = true;
       },
       std::nullopt, std::nullopt, "HYB-01",
       "Die PDF enthält keine eingebettete Rechnungs-XML. Es handelt sich nicht um eine ZUGFeRD/Factur-X-Rechnung "
       "(nur Bild-/Text-PDF)."},
      {"no part, failed groups are not reported",
       [](PdfInfo& i) {
         // The failed group would give PDFA-STRUCT if the part were accepted. A document that does
         // not claim PDF/A-3 gets the one finding about the missing mark, not the details as well.
         i.pdfaPart.reset();
         i.pdfaChecks[0].status = CheckStatus::Fail;
       },
       std::nullopt, std::nullopt, "PDFA-01",
       "Keine PDF/A-Kennzeichnung in den XMP-Metadaten gefunden (ZUGFeRD/Factur-X verlangt PDF/A-3)."},
      {"part 2", [](PdfInfo& i) { i.pdfaPart = "2"; }, std::nullopt, std::nullopt, "PDFA-01",
       "Die PDF ist als PDF/A-2 gekennzeichnet – ZUGFeRD/Factur-X verlangt PDF/A-3."},
      {"part 4 with two failed groups",
       [](PdfInfo& i) {
         // Part 4 is reported but does not stop the group checks, unlike a missing part. The
         // passed xmp group sits between the two failed ones to show that it is skipped and that
         // the order of the groups is kept. The rule id comes from the group's id in capitals:
         // "fonts" becomes PDFA-FONTS.
         i.pdfaPart = "4";
         i.pdfaChecks[0] = {"struct", "6.1", "Dateistruktur", CheckStatus::Fail, "A. B."};
         i.pdfaChecks.push_back({"xmp", "6.6", "XMP-Metadaten", CheckStatus::Ok, "x"});
         i.pdfaChecks.push_back(
             {"fonts", "6.2.11", "Schriften eingebettet", CheckStatus::Fail, "Nicht eingebettet: X."});
       },
       std::nullopt, std::nullopt, "PDFA-04 PDFA-STRUCT PDFA-FONTS",
       "PDF/A-4 gekennzeichnet (ab Factur-X 1.07 / ZUGFeRD 2.3 als PDF/A-4f zulässig)."},
      {"encrypted", [](PdfInfo& i) { i.encrypted = true; }, std::nullopt, std::nullopt, "PDFA-02",
       "Die PDF ist verschlüsselt – in PDF/A nicht zulässig."},
      {"active content", [](PdfInfo& i) { i.hasJavascript = true; }, std::nullopt, std::nullopt, "SEC-01",
       "Die PDF enthält aktive Inhalte (JavaScript/Aktionen). Diese werden vom Viewer nicht ausgeführt."},
      {"no extension, other file name",
       [](PdfInfo& i) {
         // The wrong file name would be XMP-02 by itself. With the extension missing, XMP-01 is
         // expected to replace that comparison.
         i.fxNamespace.reset();
         i.fxDocumentFileName = "other.xml";
       },
       std::nullopt, en, "XMP-01", "XMP-Erweiterung für ZUGFeRD/Factur-X (DocumentFileName, ConformanceLevel) fehlt."},
      {"file name in capitals", [](PdfInfo& i) { i.fxDocumentFileName = "FACTUR-X.XML"; }, std::nullopt, std::nullopt,
       "", ""},
      {"trailing blank", [](PdfInfo& i) { i.fxDocumentFileName = "factur-x.xml "; }, std::nullopt, std::nullopt,
       "XMP-02", "XMP nennt die Datei „factur-x.xml “, eingebettet ist „factur-x.xml“."},
      {"XRechnung level in lower case", [](PdfInfo& i) { i.fxConformanceLevel = "xrechnung"; },
       InvoiceStandard::XRechnung, "EN 16931", "", ""},
      {"COMFORT", [](PdfInfo& i) { i.fxConformanceLevel = "COMFORT"; }, InvoiceStandard::ZugferdFacturX, en, "", ""},
      {"en-16931", [](PdfInfo& i) { i.fxConformanceLevel = "en-16931"; }, InvoiceStandard::ZugferdFacturX, en, "", ""},
      {"EXTENDED", [](PdfInfo& i) { i.fxConformanceLevel = "EXTENDED"; }, InvoiceStandard::ZugferdFacturX, en, "XMP-03",
       "Profil laut XMP „EXTENDED“ passt nicht zum Profil der XML „EN 16931 (COMFORT)“."},
      {"no profile", [](PdfInfo& i) { i.fxConformanceLevel = "EXTENDED"; }, std::nullopt, std::nullopt, "", ""},
      {"no relationship", [](PdfInfo& i) { i.attachments[0].afRelationship.reset(); }, std::nullopt, std::nullopt,
       "AF-01", "AFRelationship der Rechnungs-XML fehlt."},
      {"relationship in lower case", [](PdfInfo& i) { i.attachments[0].afRelationship = "alternative"; }, std::nullopt,
       std::nullopt, "AF-01",
       "AFRelationship der Rechnungs-XML ist „alternative“ (erwartet: Alternative, Data oder Source)."},
      {"Source", [](PdfInfo& i) { i.attachments[0].afRelationship = "Source"; }, std::nullopt, std::nullopt, "", ""},
      {"not in /AF", [](PdfInfo& i) { i.attachments[0].inAf = false; }, std::nullopt, std::nullopt, "AF-02",
       "Die Rechnungs-XML ist nicht im /AF-Array des Dokuments verknüpft (PDF/A-3 Associated File)."},
      {"application/xml", [](PdfInfo& i) { i.attachments[0].mime = "application/xml"; }, std::nullopt, std::nullopt, "",
       ""},
      {"text/XML", [](PdfInfo& i) { i.attachments[0].mime = "text/XML"; }, std::nullopt, std::nullopt, "AF-03",
       "MIME-Typ der Rechnungs-XML ist „text/XML“ (erwartet text/xml)."},
      {"no mime", [](PdfInfo& i) { i.attachments[0].mime.reset(); }, std::nullopt, std::nullopt, "", ""},
      {"unusual name",
       [](PdfInfo& i) {
         // The XMP name is removed too, since "factur-x.xml" against "invoice.xml" would add
         // XMP-02. A missing XMP name alone brings no finding as long as the namespace is there.
         i.attachments[0].name = "invoice.xml";
         i.fxDocumentFileName.reset();
       },
       std::nullopt, std::nullopt, "AF-04", "Ungewöhnlicher Dateiname der Rechnungs-XML: „invoice.xml“."},
      {"name in capitals", [](PdfInfo& i) { i.attachments[0].name = "ZUGFeRD-invoice.xml"; }, std::nullopt,
       std::nullopt, "XMP-02", "XMP nennt die Datei „factur-x.xml“, eingebettet ist „ZUGFeRD-invoice.xml“."},
      {"three files",
       [](PdfInfo& i) {
         // Three attachments less the invoice make the 2 in the message. The added records are
         // empty, which shows that the AF checks on relationship, /AF link and type apply to the
         // invoice file and not to its neighbours.
         i.attachments.push_back({});
         i.attachments.push_back({});
       },
       std::nullopt, std::nullopt, "AF-05",
       "Die PDF enthält 2 weitere eingebettete Datei(en). Diese werden nicht automatisch geöffnet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record per case, so that no change leaks into the next one.
    PdfInfo info = clean();
    c.change(info);
    Findings list = container_findings(info, c.standard, c.profile, std::nullopt);
    EXPECT_EQ(rules(list), c.rules);
    // front() on an empty list is undefined, so the message is compared only when there is one. A
    // list that is empty against expectation has already failed on the rules.
    if (!list.empty()) {
      EXPECT_EQ(list.front().message, c.first_message);
    }
  }
}

// Here the standard and profile label are too coarse to tell an XRechnung: older versions and the
// extension arrive as En16931 with "CIUS / Extension". The identifier decides, as the last case
// shows: the same level, standard and profile as the first, but without an identifier, warns.
TEST(ContainerFindings, XRechnungIdentifiersAndTheXmpLevel) {
  const std::string old_id = "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_1.2";
  const std::string xr30 = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
  // An extension, marked "conformant" where the others say "compliant". Level XRECHNUNG suits it,
  // but EN 16931 does not, while the older plain identifier accepts both levels.
  const std::string ext = "urn:cen.eu:en16931:2017#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0";
  struct Case {
    const char* what;
    std::string level;
    InvoiceStandard standard;
    std::string profile;
    std::optional<std::string> identifier;
    bool warns;
  } cases[] = {
      {"older identifier, level XRECHNUNG", "XRECHNUNG", InvoiceStandard::En16931, "CIUS / Extension", old_id, false},
      {"older identifier, level EN 16931", "EN 16931", InvoiceStandard::En16931, "CIUS / Extension", old_id, false},
      {"older identifier 2.1, level xrechnung", "xrechnung", InvoiceStandard::En16931, "CIUS / Extension",
       "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.1", false},
      {"older identifier, level EXTENDED", "EXTENDED", InvoiceStandard::En16931, "CIUS / Extension", old_id, true},
      {"XRechnung 3.0, level EN 16931", "EN 16931", InvoiceStandard::XRechnung, "XRechnung (CIUS)", xr30, false},
      {"XRechnung 3.0, level BASIC", "BASIC", InvoiceStandard::XRechnung, "XRechnung (CIUS)", xr30, true},
      {"extension, level XRECHNUNG", "XRECHNUNG", InvoiceStandard::En16931, "CIUS / Extension", ext, false},
      {"extension is no EN 16931 invoice", "EN 16931", InvoiceStandard::En16931, "CIUS / Extension", ext, true},
      {"another CIUS, level XRECHNUNG", "XRECHNUNG", InvoiceStandard::PeppolBis, "Peppol BIS",
       "urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0", true},
      {"no identifier", "XRECHNUNG", InvoiceStandard::En16931, "CIUS / Extension", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PdfInfo info = clean();
    info.fxConformanceLevel = c.level;
    Findings list = container_findings(info, c.standard, c.profile, c.identifier);
    // The whole list is compared, so a quiet case must be free of other rules too.
    EXPECT_EQ(rules(list), c.warns ? "XMP-03" : "");
  }
}

TEST(ContainerFindings, SeverityLayerAndHint) {
  PdfInfo info = clean();
  info.pdfaChecks[0] = {"struct", "6.1", "Dateistruktur", CheckStatus::Fail, "Die PDF ist verschlüsselt."};
  info.attachments[0].name = "rechnung.xml";
  // Renamed together with the attachment so that XMP-02 stays away and just the unusual name,
  // AF-04, follows the failed group.
  info.fxDocumentFileName = "rechnung.xml";
  Findings list = container_findings(info, std::nullopt, std::nullopt, std::nullopt);
  // ASSERT rather than EXPECT, because the lines below index into the list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(to_text(list[0].severity), "error");
  EXPECT_EQ(to_text(list[0].layer), "PDF/A-3");
  // The group's title, a colon and its detail text form the message.
  EXPECT_EQ(list[0].message, "Dateistruktur: Die PDF ist verschlüsselt.");
  EXPECT_EQ(list[0].hint, "Anforderung nach ISO 19005-3 (PDF/A-3), die ZUGFeRD/Factur-X voraussetzt.");
  EXPECT_FALSE(list[0].bt);
  EXPECT_EQ(to_text(list[1].severity), "info");
  EXPECT_EQ(to_text(list[1].layer), "Hybrid");
  EXPECT_FALSE(list[1].hint);

  // The failed group and the unusual name are still in the record, yet the list shrinks from two
  // findings to one.
  info.invoiceAttachment.reset();
  list = container_findings(info, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(to_text(list[0].severity), "error");
  EXPECT_EQ(list[0].hint,
            "Seit 01.01.2025 müssen inländische B2B-Rechnungen empfangen werden können; reine PDF-Rechnungen gelten "
            "als „sonstige Rechnung“.");
}

TEST(ContainerFindings, InvoiceXmlLeftUnloadedIsNamed) {
  PdfInfo info = clean();
  info.invoiceAttachment.reset();
  info.attachments[0].isInvoiceXml = false;
  info.attachments[0].notExtracted = "Nicht geladen: Die Datei ist größer als 64 MB.";
  EmbeddedFile other;
  other.name = "anlage.xml";
  other.notExtracted = info.attachments[0].notExtracted;
  // Puts the other XML first, so that naming factur-x.xml proves the choice goes by name and not
  // by position. Its note was copied beforehand, while index 0 still meant the invoice.
  info.attachments.insert(info.attachments.begin(), other);
  // The note's opening "Nicht geladen:" is worked into the sentence and its reason is kept after
  // the colon.
  const std::string why =
      "Die eingebettete Rechnungs-XML „factur-x.xml“ wurde nicht geladen: Die Datei ist größer als 64 MB.";
  EXPECT_EQ(refused_invoice_xml(info), why);
  Findings list = container_findings(info, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].rule, "HYB-01");
  EXPECT_EQ(list[0].message, why);
  // The ordinary HYB-01 carries a hint about plain PDF invoices, which would mislead here because
  // the PDF does embed an XML.
  EXPECT_FALSE(list[0].hint);

  // Without an invoice name, another XML left unloaded is named; other files are not.
  info.attachments.pop_back();
  // The insertion above made factur-x.xml the last entry, so pop_back removed it and anlage.xml
  // remains.
  EXPECT_EQ(refused_invoice_xml(info),
            "Die eingebettete Rechnungs-XML „anlage.xml“ wurde nicht geladen: Die Datei ist größer als 64 MB.");
  info.attachments[0].name = "bild.png";
  EXPECT_FALSE(refused_invoice_xml(info));
  // rfind with position 0 tests for a prefix: it gives 0 on a match and npos otherwise. at(0)
  // throws on an empty list instead of reading past its end.
  EXPECT_EQ(container_findings(info, std::nullopt, std::nullopt, std::nullopt)
                .at(0)
                .message.rfind("Die PDF enthält keine eingebettete Rechnungs-XML.", 0),
            0u);
}

}  // namespace
}  // namespace lr
