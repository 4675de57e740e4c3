#include "core/invoice/parse_invoice.h"

#include "core/cii/cii_reader.h"
#include "core/lib/text.h"
#include "core/model/access.h"
#include "core/ubl/ubl_reader.h"
#include "core/xml/tree.h"

namespace lr {

namespace {

constexpr std::string_view kUblInvoiceNs = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr std::string_view kUblCreditNoteNs = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
constexpr std::string_view kCiiNs = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";
constexpr std::string_view kMiddleDot = " \u00B7 ";

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::optional<std::string> xrechnung_version(std::string_view t) {
  constexpr std::string_view kMark = "xrechnung_";
  size_t first = t.find(kMark);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view piece = t.substr(first + kMark.size());
  piece = piece.substr(0, piece.find(kMark));
  size_t n = 0;
  while (n < piece.size() && ((piece[n] >= '0' && piece[n] <= '9') || piece[n] == '.')) ++n;
  if (n == 0) return std::nullopt;
  return std::string(piece.substr(0, n));
}

enum class Reader { Ubl, Cii };

}  // namespace

void recognize_format(InvoiceFormat& f) {
  const std::string t = unicode_lower(f.customizationId.value_or(""));
  f.extension = contains(t, "#conformant#") && contains(t, "kosit:extension");
  f.version.reset();
  f.profile.reset();
  auto set = [&](InvoiceStandard standard, std::optional<std::string> version, std::optional<std::string> profile,
                 bool capable) {
    f.standard = standard;
    f.version = std::move(version);
    f.profile = std::move(profile);
    f.einvoiceCapable = capable;
  };
  auto either = [&](std::string_view a, std::string_view b) { return contains(t, a) || contains(t, b); };
  constexpr InvoiceStandard kFx = InvoiceStandard::ZugferdFacturX;

  if (contains(t, "kosit:xrechnung")) {
    set(InvoiceStandard::XRechnung, xrechnung_version(t), f.extension ? "XRechnung Extension" : "XRechnung (CIUS)",
        true);
  } else if (either("factur-x.eu:1p0:minimum", "zugferd.de:2p0:minimum")) {
    set(kFx, std::nullopt, "MINIMUM", false);
  } else if (either("factur-x.eu:1p0:basicwl", "zugferd.de:2p0:basicwl")) {
    set(kFx, std::nullopt, "BASIC WL", false);
  } else if (either("factur-x.eu:1p0:basic", "zugferd.de:2p0:basic")) {
    set(kFx, std::nullopt, "BASIC", true);
  } else if (either("factur-x.eu:1p0:extended", "zugferd.de:2p0:extended")) {
    set(kFx, std::nullopt, "EXTENDED", true);
  } else if (f.syntax == InvoiceSyntax::Zugferd1 && either("urn:ferd:", "ferd:crossindustrydocument")) {
    // Only the 1.0 root makes a 1.0 document: a D16B CrossIndustryInvoice
    // with a 1.0 identifier is judged by the D16B rules, and the 1.0 root
    // also carries the identifiers of the release candidate (urn:ferd:invoice:rc:...).
    std::string profile = "unbekannt";
    if (t.ends_with(":basic")) profile = "BASIC";
    else if (t.ends_with(":comfort")) profile = "COMFORT";
    else if (t.ends_with(":extended")) profile = "EXTENDED";
    set(InvoiceStandard::Zugferd1, "1.0", profile, false);
  } else if (contains(t, "peppol.eu:2017:poacc:billing")) {
    set(InvoiceStandard::PeppolBis, "3.0", "Peppol BIS", true);
  } else if (trim_ws(t) == "urn:cen.eu:en16931:2017") {
    set(f.syntax == InvoiceSyntax::Cii ? kFx : InvoiceStandard::En16931, std::nullopt, "EN 16931 (COMFORT)", true);
  } else if (t.starts_with("urn:cen.eu:en16931:2017")) {
    set(InvoiceStandard::En16931, std::nullopt, "CIUS / Extension", true);
  } else if (f.customizationId && !f.customizationId->empty()) {
    set(InvoiceStandard::En16931UnknownId, std::nullopt, std::nullopt, true);
  } else {
    set(InvoiceStandard::Unknown, std::nullopt, std::nullopt, false);
  }

  std::string label(to_text(f.standard));
  if (f.version) label += " " + *f.version;
  // The profile is worth naming for the ZUGFeRD and EN 16931 standards only.
  const bool named_profile = f.standard == InvoiceStandard::ZugferdFacturX || f.standard == InvoiceStandard::Zugferd1 ||
                             f.standard == InvoiceStandard::En16931 || f.standard == InvoiceStandard::En16931UnknownId;
  if (f.profile && named_profile) label += std::string(kMiddleDot) + *f.profile;
  if (f.extension) label += std::string(kMiddleDot) + "Extension";
  label += std::string(kMiddleDot) +
           std::string(f.syntax == InvoiceSyntax::Zugferd1 ? std::string_view("CII 1.0") : to_text(f.syntax));
  if (f.document == "CreditNote") label += " (CreditNote)";
  f.label = std::move(label);
}

Expected<Invoice> parse_invoice(std::string_view text) {
  auto parsed = xml::parse_xml_no_dtd(text);
  if (!parsed) return fail(parsed.error());
  const xml::Document& doc = *parsed;
  const NodeId root = doc.document_element();
  const std::string local(doc.local_name(root));
  const std::string ns(doc.namespace_uri(root));

  Invoice inv;
  inv.format.rootNamespace = ns;
  inv.format.einvoiceCapable = true;
  Reader reader;
  if (local == "Order" || local == "SCRDMCCBDACIOMessageStructure") {
    return fail("Die Datei ist eine Bestellung (Order-X / UBL Order), keine Rechnung.");
  } else if (local == "Invoice" && ns == kUblInvoiceNs) {
    inv.format.syntax = InvoiceSyntax::Ubl;
    inv.format.document = "Invoice";
    reader = Reader::Ubl;
  } else if (local == "CreditNote" && ns == kUblCreditNoteNs) {
    inv.format.syntax = InvoiceSyntax::Ubl;
    inv.format.document = "CreditNote";
    reader = Reader::Ubl;
  } else if (local == "CrossIndustryInvoice") {
    inv.format.syntax = InvoiceSyntax::Cii;
    inv.format.document = "Invoice";
    if (ns != kCiiNs) inv.parseWarnings.push_back("Unerwarteter CII-Namensraum: " + ns);
    reader = Reader::Cii;
  } else if (local == "CrossIndustryDocument") {
    inv.format.syntax = InvoiceSyntax::Zugferd1;
    inv.format.document = "Invoice";
    reader = Reader::Cii;
  } else {
    return fail("Unbekanntes XML-Format: Wurzelelement <" + local + "> im Namensraum „" + ns +
                "“. Unterstützt werden UBL 2.1 Invoice/CreditNote und UN/CEFACT CII.");
  }

  FieldRecorder rec;
  if (reader == Reader::Ubl) read_ubl(doc, root, inv, rec);
  else read_cii(doc, root, inv, rec);
  inv.fields = std::move(rec.fields);
  recognize_format(inv.format);
  return inv;
}

}  // namespace lr
