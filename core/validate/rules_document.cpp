// Document-level own rules: reader warnings, profile, mandatory data, dates,
// codes, electronic addresses and document allowances and charges.

#include <string>

#include "core/codes/codes.h"
#include "core/validate/own_groups.h"
#include "core/validate/rule_util.h"

namespace lr {

namespace {

constexpr Severity kError = Severity::Error;
constexpr Severity kWarning = Severity::Warning;
constexpr Severity kInfo = Severity::Info;

// Tests presence, not content: a country made of blanks keeps the address from being empty, so
// BR-08 or BR-10 stays silent while BR-09 or BR-11 still reports the country.
bool address_empty(const Address& a) {
  // The subdivision alone does not make a postal address.
  return !a.line1 && !a.line2 && !a.line3 && !a.city && !a.postcode && !a.country;
}

// The BT number goes both into the finding and into its text, as in "Rechnungsnummer (BT-1)
// fehlt."
void missing(RuleRun& run, std::string_view rule, std::string_view label, std::string_view bt) {
  push_finding(run.out, kError, rule, Layer::Mandatory, bt, fill_message("{} ({}) fehlt.", {label, bt}));
}

// A field of white space counts as missing. Content is not judged, so an amount that cannot be
// read as a number still passes here.
void require(RuleRun& run, const Text& field, std::string_view rule, std::string_view label, std::string_view bt) {
  if (is_blank(field)) missing(run, rule, label, bt);
}

bool four_digits(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The length is tested before the characters are read, so short or empty text is simply rejected.
// For "38" the value is 3 * 10 + 8 = 38, which passes for 1 to 53 but not for 1 to 12.
bool two_digits_in(std::string_view s, int low, int high) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.size() != 2 || !digit(s[0]) || !digit(s[1])) return false;
  const int v = (s[0] - '0') * 10 + (s[1] - '0');
  return v >= low && v <= high;
}

// The CII reader writes a year-month (format 610) as "2014-12" and a year and
// week (format 616) as "2013-W38"; both are dates, only less precise.
bool is_cii_month_or_week(std::string_view s) {
  // The size test protects the access to s[4]. "2014-12" has 7 characters and its "12" must be a
  // month; "2013-W38" has 8, with the W at index 5 and "38" as the week. Week 53 is accepted for
  // every year.
  if (s.size() < 7 || !four_digits(s.substr(0, 4)) || s[4] != '-') return false;
  if (s.size() == 7) return two_digits_in(s.substr(5), 1, 12);
  return s.size() == 8 && s[5] == 'W' && two_digits_in(s.substr(6), 1, 53);
}

}  // namespace

// Each reader warning becomes a finding of its own, and a single one is enough to keep
// rules_closing from adding OK.
void rules_reader_warnings(RuleRun& run) {
  for (const auto& w : run.inv.parseWarnings)
    push_finding_text(run.out, kWarning, "PARSE", Layer::Format, std::nullopt, w);
}

void rules_profile(RuleRun& run) {
  const InvoiceFormat& f = run.inv.format;
  // run.reduced comes from is_reduced_profile, which is true only when a profile is present, so
  // *f.profile can be read here.
  if (run.reduced) {
    push_finding(run.out, kWarning, "PROFIL", Layer::Profile, "BT-24",
                 fill_message("ZUGFeRD-Profil {}: Dieses Profil enthält keine vollständigen Rechnungsdaten und "
                              "erfüllt nicht die Anforderungen an eine R-Udizodod im B2B-Bereich (§ 14 UStG).",
                              {*f.profile}),
                 "Für den Rechnungsaustausch mindestens das Profil BASIC, EN 16931 oder EXTENDED bzw. "
                 "XRechnung verwenden.");
  }
  // This looks at standard and version, while ZF1 below looks at the syntax alone, so one invoice
  // can receive both findings.
  if (f.standard == InvoiceStandard::Zugferd1 && f.version && *f.version == "1.0") {
    push_finding_text(run.out, kWarning, "PROFIL", Layer::Profile, "BT-24",
                      "ZUGFeRD 1.0: Dieses Format beruht nicht auf der EN 16931. Für dieses Profil wird keine "
                      "vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes Prüfurteil wird nicht "
                      "erteilt.",
                      "Hybride Rechnungen müssen mindestens ZUGFeRD 2.0.1 mit Profil BASIC, EN 16931 oder "
                      "EXTENDED verwenden.");
  }
  // Only the first character of the version counts: "2.3" is reported, "3.0" is not. An XRechnung
  // without a version gets no finding here.
  if (run.xrechnung && f.version && !f.version->starts_with("3")) {
    push_finding(run.out, kWarning, "BR-DE-21", Layer::XRechnung, "BT-24",
                 fill_message("Veraltete XRechnung-Version {}. Seit 01.02.2024 ist ausschließlich XRechnung "
                              "3.0.x gültig.",
                              {*f.version}),
                 "Rechnung mit XRechnung 3.0 (urn:…:xrechnung_3.0) neu erzeugen lassen.");
  }
  if (f.syntax == InvoiceSyntax::Zugferd1) {
    push_finding_text(run.out, kInfo, "ZF1", Layer::Profile, "BT-24",
                      "ZUGFeRD 1.0 ist ein Vorgängerformat (2014) und nicht EN-16931-konform. Die Anzeige "
                      "erfolgt bestmöglich.");
  }
}

void rules_mandatory(RuleRun& run) {
  const Invoice& inv = run.inv;
  require(run, inv.format.customizationId, "BR-01", "Spezifikationskennung", "BT-24");
  require(run, inv.number, "BR-02", "Rechnungsnummer", "BT-1");
  require(run, inv.issueDate, "BR-03", "Rechnungsdatum", "BT-2");
  require(run, inv.typeCode, "BR-04", "Rechnungsart", "BT-3");
  require(run, inv.currency, "BR-05", "Rechnungswährung", "BT-5");
  require(run, inv.seller.name, "BR-06", "Name des Verkäufers", "BT-27");
  require(run, inv.buyer.name, "BR-07", "Name des Käufers", "BT-44");
  // Reduced profiles are excused from addresses, the line total and the lines, but the net, gross
  // and payable totals below are still required of them.
  if (!run.reduced) {
    const bool no_seller_address = address_empty(inv.seller.address);
    if (no_seller_address)
      push_finding_text(run.out, kError, "BR-08", Layer::Mandatory, "BG-5", "Postanschrift des Verkäufers fehlt.");
    // A wholly missing address is reported twice, once as the address and once as its country
    // code. With an address present, only a missing or blank country is reported.
    if (no_seller_address || is_blank(inv.seller.address.country))
      missing(run, "BR-09", "Ländercode des Verkäufers", "BT-40");
    const bool no_buyer_address = address_empty(inv.buyer.address);
    if (no_buyer_address)
      push_finding_text(run.out, kError, "BR-10", Layer::Mandatory, "BG-8", "Postanschrift des Käufers fehlt.");
    if (no_buyer_address || is_blank(inv.buyer.address.country))
      missing(run, "BR-11", "Ländercode des Käufers", "BT-55");
    require(run, inv.totals.lineTotal, "BR-12", "Summe der Positionen", "BT-106");
  }
  require(run, inv.totals.taxExclusive, "BR-13", "Gesamtbetrag netto", "BT-109");
  require(run, inv.totals.taxInclusive, "BR-14", "Gesamtbetrag brutto", "BT-112");
  require(run, inv.totals.payable, "BR-15", "Zahlbetrag", "BT-115");
  if (!run.reduced && inv.lines.empty())
    push_finding_text(run.out, kError, "BR-16", Layer::Mandatory, "BG-25",
                      "Die Rechnung enthält keine Rechnungsposition.");
}

void rules_dates(RuleRun& run) {
  const Invoice& inv = run.inv;
  // Pointers to the optional texts let one loop handle all six dates without copying them; each is
  // paired with the BT number for its finding.
  const std::pair<const Text*, std::string_view> fields[] = {
      {&inv.issueDate, "BT-2"},      {&inv.payment.dueDate, "BT-9"},        {&inv.taxPointDate, "BT-7"},
      {&inv.delivery.date, "BT-72"}, {&inv.invoicingPeriod.start, "BT-73"}, {&inv.invoicingPeriod.end, "BT-74"},
  };
  // Everything that is not UBL counts as CII here, ZUGFeRD 1.0 included.
  const bool cii = run.inv.format.syntax != InvoiceSyntax::Ubl;
  for (const auto& [field, bt] : fields) {
    // An absent date is no format fault; for the invoice date that is left to BR-03. A present but
    // empty text does fail, because read_date needs digits. "2014-12" passes in a CII invoice and
    // is reported in a UBL one.
    if (*field && !read_date(**field) && !(cii && is_cii_month_or_week(**field))) {
      push_finding(run.out, kError, "FORMAT-DATE", Layer::Format, bt,
                   fill_message("Ungültiges Datum „{}“ ({}).", {**field, bt}),
                   "Datumsangaben müssen gültige Kalenderdaten sein (UBL: JJJJ-MM-TT, CII: JJJJMMTT mit "
                   "format=\"102\").");
    }
  }
  const Period& p = inv.invoicingPeriod;
  if (read_date(p.start) && read_date(p.end) && *p.end < *p.start)
    push_finding_text(run.out, kError, "BR-29", Layer::Mandatory, "BT-74",
                      "Ende des Abrechnungszeitraums liegt vor dessen Beginn.");
  if (inv.taxPointDate && inv.taxPointCode)
    push_finding_text(run.out, kError, "BR-CO-3", Layer::Mandatory, "BT-7",
                      "Steuerdatum (BT-7) und Code für das Steuerdatum (BT-8) schließen sich gegenseitig aus.");
}

void rules_currencies(RuleRun& run) {
  const Invoice& inv = run.inv;
  // An absent currency is skipped here, as BR-05 already reports it.
  if (inv.currency && !is_currency_code(*inv.currency))
    push_finding(run.out, kError, "BR-CL-04", Layer::CodeLists, "BT-5",
                 fill_message("Unbekannter Währungscode „{}“ (ISO 4217 erwartet).", {*inv.currency}));
  if (inv.taxCurrency && !is_currency_code(*inv.taxCurrency))
    push_finding(run.out, kError, "BR-CL-05", Layer::CodeLists, "BT-6",
                 fill_message("Unbekannter Währungscode „{}“ für die Steuerwährung.", {*inv.taxCurrency}));
  // The mere presence of a tax currency demands the amount, so an unknown code without an amount
  // yields both BR-CL-05 and BR-53.
  if (inv.taxCurrency && !inv.totals.taxTotalTaxCurrency)
    push_finding_text(run.out, kError, "BR-53", Layer::Mandatory, "BT-111",
                      "Steuerwährung (BT-6) angegeben, aber Umsatzsteuerbetrag in Steuerwährung (BT-111) fehlt.");
}

void rules_countries(RuleRun& run) {
  const Invoice& inv = run.inv;
  const std::pair<const Text*, std::string_view> fields[] = {
      {&inv.seller.address.country, "BT-40"},
      {&inv.buyer.address.country, "BT-55"},
      {&inv.delivery.address.country, "BT-80"},
  };
  for (const auto& [field, bt] : fields) {
    // Absent countries are skipped: BR-09 and BR-11 cover seller and buyer, and a missing delivery
    // country is not reported here. The length test rejects a three-letter code such as "DEU"
    // whatever the list lookup would answer.
    if (*field && ((*field)->size() != 2 || !is_country_code(**field)))
      push_finding(run.out, kError, "BR-CL-14", Layer::CodeLists, bt,
                   fill_message("Unbekannter Ländercode „{}“ (ISO 3166-1 alpha-2 erwartet).", {**field}));
  }
}

void rules_type_codes(RuleRun& run) {
  const Invoice& inv = run.inv;
  // The name table holds a selection of the codes in common use, as the message says, so a code
  // outside it is only a warning.
  if (inv.typeCode && !type_code_name(*inv.typeCode))
    push_finding(
        run.out, kWarning, "BR-CL-01", Layer::CodeLists, "BT-3",
        fill_message("Rechnungsart-Code „{}“ ist nicht in der gebräuchlichen UNTDID-1001-Auswahl.", {*inv.typeCode}));
  // Each breakdown entry is judged by itself, so the same invalid category in two entries gives
  // two findings. An entry without a category is passed over here.
  for (const auto& v : inv.vat) {
    if (v.category && !is_vat_category(*v.category))
      push_finding(run.out, kError, "BR-CL-17", Layer::CodeLists, "BT-118",
                   fill_message("Ungültige USt-Kategorie „{}“.", {*v.category}),
                   "Zulässig: S, Z, E, AE, K, G, O, L, M");
  }
}

void rules_endpoints(RuleRun& run) {
  const std::pair<const Party*, std::string_view> parties[] = {{&run.inv.seller, "BT-34"}, {&run.inv.buyer, "BT-49"}};
  for (const auto& [party, bt] : parties) {
    // A party without an electronic address is not a fault in this group. Each party gets at most
    // one finding, since a missing or unknown scheme ends its checks before the value is looked
    // at.
    if (!party->endpoint) continue;
    const Identifier& ep = *party->endpoint;
    if (!ep.scheme) {
      push_finding(run.out, kError, "BR-62/63", Layer::Mandatory, bt,
                   fill_message("Elektronische Adresse „{}“ ohne Schema-Kennung (schemeID).", {ep.value}),
                   "z. B. EM für E-Mail oder 0204 für Leitweg-ID");
      continue;
    }
    // A four-digit scheme the list does not name yet is taken as known.
    if (!eas_scheme_name(*ep.scheme) && !four_digits(*ep.scheme)) {
      push_finding(run.out, kWarning, "BR-CL-25", Layer::CodeLists, bt,
                   fill_message("Unbekanntes EAS-Schema „{}“ der elektronischen Adresse.", {*ep.scheme}));
      continue;
    }
    // The address form is tested only for the exact scheme "EM"; values under other schemes are
    // not examined here.
    if (*ep.scheme == "EM" && !is_plausible_email(ep.value))
      push_finding(run.out, kWarning, "EAS-EM", Layer::Format, bt,
                   fill_message("„{}“ ist keine gültige E-Mail-Adresse.", {ep.value}));
  }
}

void rules_document_charges(RuleRun& run) {
  // The three checks are independent, so one entry can yield up to three findings. isCharge
  // selects the rule and BT numbers as well as the German word in the message.
  for (const auto& ac : run.inv.allowancesCharges) {
    const std::string_view word = ac.isCharge ? "Zuschlag" : "Abschlag";
    if (!ac.amount)
      push_finding(run.out, kError, ac.isCharge ? "BR-36" : "BR-31", Layer::Mandatory, ac.isCharge ? "BT-99" : "BT-92",
                   fill_message("Betrag für {} auf Belegebene fehlt.", {word}));
    // Either a reason text or a reason code is enough. As two fields could fill the gap, the
    // finding names no single BT number.
    if (!ac.reason && !ac.reasonCode)
      push_finding(run.out, kError, ac.isCharge ? "BR-38" : "BR-33", Layer::Mandatory, std::nullopt,
                   fill_message("Grund für {} auf Belegebene fehlt.", {word}));
    // Reduced profiles are not asked for the VAT category, though amount and reason are still
    // required of them.
    if (!ac.vatCategory && !run.reduced)
      push_finding(run.out, kError, ac.isCharge ? "BR-37" : "BR-32", Layer::Vat, ac.isCharge ? "BT-102" : "BT-95",
                   fill_message("USt-Kategorie für {} auf Belegebene fehlt.", {word}));
  }
}

}  // namespace lr
