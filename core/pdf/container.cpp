/*
 * Judges the container of one read PDF from its finished PdfInfo record; no PDF bytes are opened
 * or unpacked here. Everything hangs on invoiceAttachment, so the choice of the invoice XML must
 * have been made before. Without a usable choice the result is a single HYB-01, which
 * refused_invoice_xml words more precisely when an XML file was found but not loaded. With one,
 * independent checks append their findings in a fixed order: PDF/A marking, active content, XMP
 * against the XML, then how the file is attached.
 */
#include "core/pdf/container.h"

#include "core/lib/text.h"

#include "core/pdf/embedded.h"

namespace lr {

namespace {

constexpr Layer kPdfa = Layer::Pdfa;
constexpr Layer kHybrid = Layer::Hybrid;

// Only the bytes a to z change, so multi-byte UTF-8 characters stay intact and the locale has no
// influence.
std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Every identifier that names XRechnung (older ones such as
// urn:xoev-de:kosit:standard:xrechnung_1.2 are not recognised as the standard
// XRechnung) matches the level XRECHNUNG. One that claims compliance with
// EN 16931 also matches the level EN 16931: an XRechnung is a CIUS of it, and
// hybrids made before the level XRECHNUNG existed name that one.
bool xrechnung_level_matches(std::string_view xmp_level, const std::optional<std::string>& identifier) {
  if (!identifier) return false;
  const std::string id = unicode_lower(trim_ws(*identifier));
  if (id.find("xrechnung") == std::string::npos) return false;
  if (xmp_level == "XRECHNUNG") return true;
  // "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0" passes for the level
  // EN 16931. With a "#conformant#" part appended it marks an extension, which may go beyond EN
  // 16931, and then matches XRECHNUNG only.
  return xmp_level == "EN 16931" && id.starts_with("urn:cen.eu:en16931:2017#compliant#") &&
         id.find("#conformant#") == std::string::npos;
}

}  // namespace

// Looks in two ranks through the files that carry a notExtracted note: the first with an invoice
// name wins, else the first ending in .xml.
std::optional<std::string> refused_invoice_xml(const PdfInfo& info) {
  if (info.invoiceAttachment) return std::nullopt;
  const EmbeddedFile* refused = nullptr;
  for (const EmbeddedFile& f : info.attachments) {
    if (!f.notExtracted) continue;
    bool invoice_name = false;
    for (const char* name : kInvoiceXmlNames) invoice_name = invoice_name || ascii_eq_ignore_case(f.name, name);
    if (invoice_name) {
      // Replaces an .xml file remembered earlier: with "a.xml" and then "factur-x.xml" both
      // refused, the second is reported.
      refused = &f;
      break;
    }
    if (!refused && ascii_lower(f.name).ends_with(".xml")) refused = &f;
  }
  if (!refused) return std::nullopt;
  std::string_view why = *refused->notExtracted;
  // The prefix is 15 bytes long; left in, the sentence would say twice that the file was not
  // loaded.
  if (why.starts_with("Nicht geladen: ")) why.remove_prefix(15);
  return "Die eingebettete Rechnungs-XML „" + refused->name + "“ wurde nicht geladen: " + std::string(why);
}

Findings container_findings(const PdfInfo& info, const std::optional<InvoiceStandard>& standard,
                            const std::optional<std::string>& profile, const std::optional<std::string>& identifier) {
  Findings out;
  // An index past the end counts as no invoice, which keeps the access to attachments below in
  // bounds.
  if (!info.invoiceAttachment || *info.invoiceAttachment >= info.attachments.size()) {
    // A refused XML file must be reported as such, since the general text below would claim that
    // the PDF contains none.
    if (auto refused = refused_invoice_xml(info)) {
      push_container_finding(out, Severity::Error, "HYB-01", kHybrid, *refused, std::nullopt);
      return out;
    }
    push_container_finding(out, Severity::Error, "HYB-01", kHybrid,
                           "Die PDF enthält keine eingebettete Rechnungs-XML. Es handelt sich nicht um eine "
                           "ZUGFeRD/Factur-X-Rechnung (nur Bild-/Text-PDF).",
                           "Seit 01.01.2025 müssen inländische B2B-Rechnungen empfangen werden können; reine "
                           "PDF-Rechnungen gelten als „sonstige Rechnung“.");
    return out;
  }
  const EmbeddedFile& a = info.attachments[*info.invoiceAttachment];

  // Part "3" passes silently and "4" is only a note; a missing marking and any other part share
  // the code PDFA-01.
  if (!info.pdfaPart) {
    push_container_finding(
        out, Severity::Warning, "PDFA-01", kPdfa,
        "Keine PDF/A-Kennzeichnung in den XMP-Metadaten gefunden (ZUGFeRD/Factur-X verlangt PDF/A-3).");
  } else if (*info.pdfaPart == "4") {
    push_container_finding(out, Severity::Info, "PDFA-04", kPdfa,
                           "PDF/A-4 gekennzeichnet (ab Factur-X 1.07 / ZUGFeRD 2.3 als PDF/A-4f zulässig).");
  } else if (*info.pdfaPart != "3") {
    push_container_finding(
        out, Severity::Warning, "PDFA-01", kPdfa,
        "Die PDF ist als PDF/A-" + *info.pdfaPart + " gekennzeichnet – ZUGFeRD/Factur-X verlangt PDF/A-3.");
  }
  if (info.encrypted) {
    push_container_finding(out, Severity::Warning, "PDFA-02", kPdfa,
                           "Die PDF ist verschlüsselt – in PDF/A nicht zulässig.");
  }
  // Single PDF/A failures count only against a file that claims a PDF/A part; without a claim,
  // PDFA-01 above already says it.
  if (info.pdfaPart) {
    for (const PdfaCheck& c : info.pdfaChecks) {
      if (c.status != CheckStatus::Fail) continue;
      push_container_finding(out, Severity::Error, "PDFA-" + upper_ascii(c.id), kPdfa, c.label + ": " + c.detail,
                             "Anforderung nach ISO 19005-3 (PDF/A-3), die ZUGFeRD/Factur-X voraussetzt.");
    }
  }
  if (info.hasJavascript) {
    push_container_finding(
        out, Severity::Warning, "SEC-01", kPdfa,
        "Die PDF enthält aktive Inhalte (JavaScript/Aktionen). Diese werden vom Viewer nicht ausgeführt.");
  }
  if (!info.fxNamespace) {
    push_container_finding(out, Severity::Warning, "XMP-01", kHybrid,
                           "XMP-Erweiterung für ZUGFeRD/Factur-X (DocumentFileName, ConformanceLevel) fehlt.");
  } else {
    // From here on the XMP entries are compared with the file actually chosen, a, and an absent
    // entry raises nothing.
    if (info.fxDocumentFileName && !ascii_eq_ignore_case(*info.fxDocumentFileName, a.name)) {
      push_container_finding(
          out, Severity::Warning, "XMP-02", kHybrid,
          "XMP nennt die Datei „" + *info.fxDocumentFileName + "“, eingebettet ist „" + a.name + "“.");
    }
    // profile is absent when the invoice was not validated, and then there is nothing to compare.
    if (profile && info.fxConformanceLevel) {
      std::string xmp_level = normalize_conformance_level(*info.fxConformanceLevel);
      std::string xml_level;
      if (standard == InvoiceStandard::XRechnung) {
        xml_level = "XRECHNUNG";
      } else {
        // "EN 16931 (COMFORT)" is cut to "EN 16931"; without " (" find gives npos and substr keeps
        // the whole text.
        auto cut = profile->find(" (");
        xml_level = normalize_conformance_level(std::string_view(*profile).substr(0, cut));
      }
      // The second test lets an XRechnung through whose XMP names EN 16931, although xml_level is
      // XRECHNUNG there.
      if (xmp_level != xml_level && !xrechnung_level_matches(xmp_level, identifier)) {
        push_container_finding(
            out, Severity::Warning, "XMP-03", kHybrid,
            "Profil laut XMP „" + *info.fxConformanceLevel + "“ passt nicht zum Profil der XML „" + *profile + "“.");
      }
    }
  }
  if (!a.afRelationship) {
    // The comparison is exact because PDF names are case-sensitive.
    push_container_finding(out, Severity::Warning, "AF-01", kPdfa, "AFRelationship der Rechnungs-XML fehlt.");
  } else if (*a.afRelationship != "Alternative" && *a.afRelationship != "Data" && *a.afRelationship != "Source") {
    push_container_finding(
        out, Severity::Warning, "AF-01", kPdfa,
        "AFRelationship der Rechnungs-XML ist „" + *a.afRelationship + "“ (erwartet: Alternative, Data oder Source).");
  }
  if (!a.inAf) {
    push_container_finding(
        out, Severity::Warning, "AF-02", kPdfa,
        "Die Rechnungs-XML ist nicht im /AF-Array des Dokuments verknüpft (PDF/A-3 Associated File).");
  }
  // A missing type raises nothing, and any type containing "xml", such as application/xml, passes.
  if (a.mime && a.mime->find("xml") == std::string::npos) {
    push_container_finding(out, Severity::Warning, "AF-03", kPdfa,
                           "MIME-Typ der Rechnungs-XML ist „" + *a.mime + "“ (erwartet text/xml).");
  }
  std::string lower = unicode_lower(a.name);
  // Narrower than kInvoiceXmlNames: an order-x.xml can be chosen as the invoice XML and still gets
  // this note.
  if (lower != "factur-x.xml" && lower != "xrechnung.xml" && lower != "zugferd-invoice.xml" &&
      lower != "zugferd_invoice.xml") {
    push_container_finding(out, Severity::Info, "AF-04", kHybrid,
                           "Ungewöhnlicher Dateiname der Rechnungs-XML: „" + a.name + "“.");
  }
  // The invoice itself is subtracted, so three attachments are reported as two more.
  if (info.attachments.size() >= 2) {
    push_container_finding(out, Severity::Info, "AF-05", kHybrid,
                           "Die PDF enthält " + std::to_string(info.attachments.size() - 1) +
                               " weitere eingebettete Datei(en). Diese werden nicht automatisch geöffnet.");
  }
  return out;
}

}  // namespace lr
