// Frame and document-level own rules: messages, business terms, hints and order.

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "core/validate/own_rules.h"
#include "tests/own_rules/document_fixture.h"

namespace lr {
namespace {

using test::clean_invoice;
using test::run_group;
using Strings = std::vector<std::string>;

// One altered invoice and the complete list of findings it must cause, in order. An empty list
// demands that the group stays silent.
struct Case {
  const char* name;
  std::function<void(Invoice&)> change;
  Strings expected;
};

// Each case starts from a new clean invoice, so changes never add up from one case to the next.
// The group is called alone, which is why no expected list here contains the closing OK. A failed
// comparison is reported with the case's name and the loop goes on.
void run_cases(void (*group)(RuleRun&), const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Invoice inv = clean_invoice();
    c.change(inv);
    EXPECT_EQ(run_group(group, inv), c.expected) << c.name;
  }
}

// The basis for the other tests here: as long as the untouched invoice raises nothing but the
// closing entry, a finding in a changed invoice can be put down to the change.
TEST(DocumentRules, CleanInvoiceGivesOnlyTheClosingFinding) {
  EXPECT_EQ(test::show(check_plausibility(clean_invoice(), test::test_today())),
            Strings{"info OK Format Alle geprüften Regeln sind erfüllt."});
}

// Profile names are matched exactly: "BASIC WL" draws the warning and lower-case "minimum" does
// not. ZUGFeRD 1.0 gives two entries, the warning first and the information after it.
TEST(DocumentRules, ProfileAndVersionRemarks) {
  run_cases(
      rules_profile,
      {
          {"complete profile", [](Invoice&) {}, {}},
          {"BASIC WL",
           [](Invoice& i) { i.format.profile = "BASIC WL"; },
           {"warning PROFIL Profil [BT-24] ZUGFeRD-Profil BASIC WL: Dieses Profil enthält keine vollständigen "
            "Rechnungsdaten und erfüllt nicht die Anforderungen an eine R-Udizodod im B2B-Bereich (§ 14 UStG). "
            "{Für den Rechnungsaustausch mindestens das Profil BASIC, EN 16931 oder EXTENDED bzw. XRechnung "
            "verwenden.}"}},
          {"lower-case profile is not reduced", [](Invoice& i) { i.format.profile = "minimum"; }, {}},
          {"ZUGFeRD 1.0",
           [](Invoice& i) {
             // Version and syntax are set together so that the invoice is consistently marked as
             // ZUGFeRD 1.0.
             i.format.version = "1.0";
             i.format.syntax = InvoiceSyntax::Zugferd1;
           },
           {"warning PROFIL Profil [BT-24] ZUGFeRD 1.0: Dieses Format beruht nicht auf der EN 16931. Für dieses "
            "Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes Prüfurteil wird nicht "
            "erteilt. {Hybride Rechnungen müssen mindestens ZUGFeRD 2.0.1 mit Profil BASIC, EN 16931 oder EXTENDED "
            "verwenden.}",
            "info ZF1 Profil [BT-24] ZUGFeRD 1.0 ist ein Vorgängerformat (2014) und nicht EN-16931-konform. Die "
            "Anzeige erfolgt bestmöglich."}},
          {"XRechnung 2.3",
           [](Invoice& i) {
             // The clean invoice already carries version 2.3, and the first case shows that this
             // alone is accepted. The outdated-version warning needs the XRechnung standard as
             // well.
             i.format.standard = InvoiceStandard::XRechnung;
             i.format.version = "2.3";
           },
           {"warning BR-DE-21 XRechnung [BT-24] Veraltete XRechnung-Version 2.3. Seit 01.02.2024 ist ausschließlich "
            "XRechnung 3.0.x gültig. {Rechnung mit XRechnung 3.0 (urn:…:xrechnung_3.0) neu erzeugen lassen.}"}},
          {"XRechnung 3.0",
           [](Invoice& i) {
             i.format.standard = InvoiceStandard::XRechnung;
             i.format.version = "3.0";
           },
           {}},
          {"XRechnung without version",
           [](Invoice& i) {
             i.format.standard = InvoiceStandard::XRechnung;
             // A missing version is not taken for an old one, so no warning follows.
             i.format.version.reset();
           },
           {}},
      });
}

// A field counts as missing when it is absent or holds nothing but blanks, as the number made of a
// space and a tab shows. Findings come in the order of the rule numbers, whatever else is missing.
TEST(DocumentRules, MandatoryData) {
  run_cases(rules_mandatory, {
                                 {"no BT-24",
                                  [](Invoice& i) { i.format.customizationId.reset(); },
                                  {"error BR-01 Pflichtangaben [BT-24] Spezifikationskennung (BT-24) fehlt."}},
                                 {"blank number counts as missing",
                                  [](Invoice& i) { i.number = " \t"; },
                                  {"error BR-02 Pflichtangaben [BT-1] Rechnungsnummer (BT-1) fehlt."}},
                                 {"header fields",
                                  [](Invoice& i) {
                                    // Five fields go at once to show that one missing field does
                                    // not stop the checks after it.
                                    i.issueDate.reset();
                                    i.typeCode.reset();
                                    i.currency.reset();
                                    i.seller.name.reset();
                                    i.buyer.name.reset();
                                  },
                                  {"error BR-03 Pflichtangaben [BT-2] Rechnungsdatum (BT-2) fehlt.",
                                   "error BR-04 Pflichtangaben [BT-3] Rechnungsart (BT-3) fehlt.",
                                   "error BR-05 Pflichtangaben [BT-5] Rechnungswährung (BT-5) fehlt.",
                                   "error BR-06 Pflichtangaben [BT-27] Name des Verkäufers (BT-27) fehlt.",
                                   "error BR-07 Pflichtangaben [BT-44] Name des Käufers (BT-44) fehlt."}},
                                 {"seller address with subdivision only",
                                  [](Invoice& i) {
                                    // A subdivision by itself does not make a postal address, so
                                    // BR-08 is reported although the address is not completely
                                    // empty. BR-09 follows independently, because the country is
                                    // missing too. The buyer case below shows the contrast: with
                                    // street, city and postcode left, losing the country raises
                                    // BR-11 alone.
                                    i.seller.address = Address{};
                                    i.seller.address.subdivision = "BE";
                                  },
                                  {"error BR-08 Pflichtangaben [BG-5] Postanschrift des Verkäufers fehlt.",
                                   "error BR-09 Pflichtangaben [BT-40] Ländercode des Verkäufers (BT-40) fehlt."}},
                                 {"buyer address without country",
                                  [](Invoice& i) { i.buyer.address.country.reset(); },
                                  {"error BR-11 Pflichtangaben [BT-55] Ländercode des Käufers (BT-55) fehlt."}},
                                 {"no buyer address",
                                  [](Invoice& i) { i.buyer.address = Address{}; },
                                  {"error BR-10 Pflichtangaben [BG-8] Postanschrift des Käufers fehlt.",
                                   "error BR-11 Pflichtangaben [BT-55] Ländercode des Käufers (BT-55) fehlt."}},
                                 {"totals and lines",
                                  [](Invoice& i) {
                                    // Resetting all totals also removes the tax total, but this
                                    // group asks for four amounts only: BT-106, BT-109, BT-112 and
                                    // BT-115.
                                    i.totals = Totals{};
                                    i.lines.clear();
                                  },
                                  {"error BR-12 Pflichtangaben [BT-106] Summe der Positionen (BT-106) fehlt.",
                                   "error BR-13 Pflichtangaben [BT-109] Gesamtbetrag netto (BT-109) fehlt.",
                                   "error BR-14 Pflichtangaben [BT-112] Gesamtbetrag brutto (BT-112) fehlt.",
                                   "error BR-15 Pflichtangaben [BT-115] Zahlbetrag (BT-115) fehlt.",
                                   "error BR-16 Pflichtangaben [BG-25] Die Rechnung enthält keine Rechnungsposition."}},
                                 {"reduced profile keeps BR-13 to BR-15 only",
                                  [](Invoice& i) {
                                    // The same gaps as in the cases above, now under a reduced
                                    // profile. Both addresses, their countries, the line total and
                                    // the lines are no longer demanded, so BR-08 to BR-12 and
                                    // BR-16 stay silent and three amounts remain mandatory.
                                    i.format.profile = "BASIC WL";
                                    i.seller.address = Address{};
                                    i.buyer.address = Address{};
                                    i.totals = Totals{};
                                    i.lines.clear();
                                  },
                                  {"error BR-13 Pflichtangaben [BT-109] Gesamtbetrag netto (BT-109) fehlt.",
                                   "error BR-14 Pflichtangaben [BT-112] Gesamtbetrag brutto (BT-112) fehlt.",
                                   "error BR-15 Pflichtangaben [BT-115] Zahlbetrag (BT-115) fehlt."}},
                             });
}

// Checks each date field on its own first and relates two fields to each other only when both can
// be compared. The field decides the business term, while rule and hint are the same for all.
TEST(DocumentRules, Dates) {
  // The leading blank and the braces are part of how show() prints a hint, so this text can be
  // appended directly to the expected message.
  const char* hint =
      " {Datumsangaben müssen gültige Kalenderdaten sein (UBL: JJJJ-MM-TT, CII: JJJJMMTT mit format=\"102\").}";
  run_cases(
      rules_dates,
      {
          {"impossible issue date",
           [](Invoice& i) { i.issueDate = "2024-02-30"; },
           {std::string("error FORMAT-DATE Format [BT-2] Ungültiges Datum „2024-02-30“ (BT-2).") + hint}},
          {"all six fields in their order",
           [](Invoice& i) {
             // The digits number the fields in the order in which they must be reported, x1 for
             // BT-2 up to x6 for BT-74. The assignments run the other way round only to make that
             // order stand out.
             i.invoicingPeriod.end = "x6";
             i.invoicingPeriod.start = "x5";
             i.delivery.date = "x4";
             i.taxPointDate = "x3";
             i.payment.dueDate = "x2";
             i.issueDate = "x1";
           },
           {std::string("error FORMAT-DATE Format [BT-2] Ungültiges Datum „x1“ (BT-2).") + hint,
            std::string("error FORMAT-DATE Format [BT-9] Ungültiges Datum „x2“ (BT-9).") + hint,
            std::string("error FORMAT-DATE Format [BT-7] Ungültiges Datum „x3“ (BT-7).") + hint,
            std::string("error FORMAT-DATE Format [BT-72] Ungültiges Datum „x4“ (BT-72).") + hint,
            std::string("error FORMAT-DATE Format [BT-73] Ungültiges Datum „x5“ (BT-73).") + hint,
            std::string("error FORMAT-DATE Format [BT-74] Ungültiges Datum „x6“ (BT-74).") + hint}},
          {"period ends before it starts",
           [](Invoice& i) {
             // Both dates are valid, so the comparison takes place. The finding is attached to the
             // end of the period, BT-74.
             i.invoicingPeriod = {"2024-03-01", "2024-02-01"};
           },
           {"error BR-29 Pflichtangaben [BT-74] Ende des Abrechnungszeitraums liegt vor dessen Beginn."}},
          {"period of one day",
           [](Invoice& i) {
             // Start and end may coincide: only an end before the start is an error.
             i.invoicingPeriod = {"2024-03-01", "2024-03-01"};
           },
           {}},
          {"invalid end is not compared",
           [](Invoice& i) {
             // The impossible end would sort before the start as text. Because 31 February is not
             // a date, it is reported once for its form and BR-29 is not raised on top.
             i.invoicingPeriod = {"2024-03-01", "2024-02-31"};
           },
           {std::string("error FORMAT-DATE Format [BT-74] Ungültiges Datum „2024-02-31“ (BT-74).") + hint}},
          // The CII reader writes format 610 as year-month and 616 as year and week.
          {"CII year-month and week",
           [](Invoice& i) {
             // The clean invoice is CII, where these shorter forms are allowed. Weeks are accepted
             // up to 53, and a period given in weeks causes no BR-29 here.
             i.delivery.date = "2014-12";
             i.invoicingPeriod = {"2013-W01", "2013-W53"};
           },
           {}},
          {"CII month and week out of range",
           [](Invoice& i) {
             // Each value lies one step outside its range: months end at 12, and weeks run from 01
             // to 53.
             i.delivery.date = "2014-13";
             i.invoicingPeriod = {"2013-W00", "2013-W54"};
           },
           {std::string("error FORMAT-DATE Format [BT-72] Ungültiges Datum „2014-13“ (BT-72).") + hint,
            std::string("error FORMAT-DATE Format [BT-73] Ungültiges Datum „2013-W00“ (BT-73).") + hint,
            std::string("error FORMAT-DATE Format [BT-74] Ungültiges Datum „2013-W54“ (BT-74).") + hint}},
          {"UBL has no year-month dates",
           [](Invoice& i) {
             // Same text as in the accepted CII case, so the syntax alone decides that it is now
             // invalid.
             i.format.syntax = InvoiceSyntax::Ubl;
             i.delivery.date = "2014-12";
           },
           {std::string("error FORMAT-DATE Format [BT-72] Ungültiges Datum „2014-12“ (BT-72).") + hint}},
          {"tax point date and code",
           [](Invoice& i) {
             // The date is valid by itself. The error comes from its standing next to a code,
             // since only one of the two may fix the tax point.
             i.taxPointDate = "2025-03-01";
             i.taxPointCode = "3";
           },
           {"error BR-CO-3 Pflichtangaben [BT-7] Steuerdatum (BT-7) und Code für das Steuerdatum (BT-8) schließen sich "
            "gegenseitig aus."}},
      });
}

// Three groups compare codes with their lists exactly as written. Lower case is not converted, so
// "eur", "de" and "s" are all rejected.
TEST(DocumentRules, CodeLists) {
  run_cases(rules_currencies,
            {
                {"lower-case currency",
                 [](Invoice& i) { i.currency = "eur"; },
                 {"error BR-CL-04 Codelisten [BT-5] Unbekannter Währungscode „eur“ (ISO 4217 erwartet)."}},
                {"tax currency without BT-111",
                 [](Invoice& i) { i.taxCurrency = "USD"; },
                 {"error BR-53 Pflichtangaben [BT-111] Steuerwährung (BT-6) angegeben, aber Umsatzsteuerbetrag in "
                  "Steuerwährung (BT-111) fehlt."}},
                {"unknown tax currency",
                 [](Invoice& i) {
                   // The amount in tax currency is supplied so that BR-53 stays quiet and the
                   // unknown code is the only thing left to report. In the case before it is the
                   // other way round: USD is known and the amount is missing.
                   i.taxCurrency = "XYZ1";
                   i.totals.taxTotalTaxCurrency = "1.00";
                 },
                 {"error BR-CL-05 Codelisten [BT-6] Unbekannter Währungscode „XYZ1“ für die Steuerwährung."}},
            });
  run_cases(rules_countries,
            {
                {"three letters and lower case, in field order",
                 [](Invoice& i) {
                   // Delivery is set first but reported last, because findings follow the order of
                   // the business terms, BT-40 before BT-80.
                   i.delivery.address.country = "de";
                   i.seller.address.country = "DEU";
                 },
                 {"error BR-CL-14 Codelisten [BT-40] Unbekannter Ländercode „DEU“ (ISO 3166-1 alpha-2 erwartet).",
                  "error BR-CL-14 Codelisten [BT-80] Unbekannter Ländercode „de“ (ISO 3166-1 alpha-2 erwartet)."}},
                {"XI and 1A are accepted",
                 [](Invoice& i) {
                   // Neither code is an officially assigned ISO 3166-1 alpha-2 code, so a list
                   // made from that standard alone would break this case.
                   i.seller.address.country = "XI";
                   i.buyer.address.country = "1A";
                 },
                 {}},
            });
  run_cases(
      rules_type_codes,
      {
          {"unnamed type code and invalid breakdown category",
           [](Invoice& i) {
             // An unusual type code is just a warning, whereas an invalid VAT category is an
             // error.
             i.typeCode = "999";
             // A breakdown without any category raises nothing in this group. Only a category that
             // is present and not on the list is reported, as the entry added next shows.
             i.vat.push_back(VatBreakdown{});
             i.vat.push_back(VatBreakdown{"0", "0", "s", "0", std::nullopt, std::nullopt});
           },
           {"warning BR-CL-01 Codelisten [BT-3] Rechnungsart-Code „999“ ist nicht in der gebräuchlichen "
            "UNTDID-1001-Auswahl.",
            "error BR-CL-17 Codelisten [BT-118] Ungültige USt-Kategorie „s“. {Zulässig: S, Z, E, AE, K, G, O, L, M}"}},
      });
}

// The checks for one party build on each other: without an endpoint there is nothing to check,
// without a scheme an error is raised, an unknown scheme gives a warning, and only scheme EM leads
// on to the e-mail check. Seller and buyer go through this separately, with BT-34 and BT-49 as
// their terms.
TEST(DocumentRules, ElectronicAddresses) {
  run_cases(
      rules_endpoints,
      {
          {"seller e-mail without @",
           [](Invoice& i) { i.seller.endpoint->value = "rechnung.verkaeufer.de"; },
           {"warning EAS-EM Format [BT-34] „rechnung.verkaeufer.de“ ist keine gültige E-Mail-Adresse."}},
          {"buyer address without scheme",
           [](Invoice& i) { i.buyer.endpoint->scheme.reset(); },
           {"error BR-62/63 Pflichtangaben [BT-49] Elektronische Adresse „einkauf@kaeufer.de“ ohne Schema-Kennung "
            "(schemeID). {z. B. EM für E-Mail oder 0204 für Leitweg-ID}"}},
          {"unnamed four-digit scheme is known",
           [](Invoice& i) {
             // The value "x" is no e-mail address, yet nothing is reported: the four-digit scheme
             // is accepted, and the address form matters for EM only.
             i.buyer.endpoint = Identifier{"x", "9999"};
           },
           {}},
          {"unknown scheme stops the party's checks",
           [](Invoice& i) {
             // Both parties get the same unusable value. Under XX the unknown scheme is reported
             // and the value is not looked at, under EM the value itself is reported. The seller's
             // early stop does not affect the buyer.
             i.seller.endpoint = Identifier{"no mail", "XX"};
             i.buyer.endpoint = Identifier{"no mail", "EM"};
           },
           {"warning BR-CL-25 Codelisten [BT-34] Unbekanntes EAS-Schema „XX“ der elektronischen Adresse.",
            "warning EAS-EM Format [BT-49] „no mail“ ist keine gültige E-Mail-Adresse."}},
          {"no endpoints",
           [](Invoice& i) {
             // Absence of both addresses is no finding in this group.
             i.seller.endpoint.reset();
             i.buyer.endpoint.reset();
           },
           {}},
      });
}

// isCharge decides between two sets of rules and terms: a charge without an amount is BR-36 on
// BT-99, an allowance without one is BR-31 on BT-92. Amount, reason and VAT category are checked
// in that order. A reason code alone is enough as a reason, so code "95" leaves just the amount
// and the category to complain about.
TEST(DocumentRules, DocumentAllowancesAndCharges) {
  run_cases(rules_document_charges,
            {
                {"bare charge",
                 [](Invoice& i) { i.allowancesCharges.push_back(AllowanceCharge{.isCharge = true}); },
                 {"error BR-36 Pflichtangaben [BT-99] Betrag für Zuschlag auf Belegebene fehlt.",
                  "error BR-38 Pflichtangaben Grund für Zuschlag auf Belegebene fehlt.",
                  "error BR-37 Umsatzsteuer [BT-102] USt-Kategorie für Zuschlag auf Belegebene fehlt."}},
                {"allowance with a reason code only",
                 [](Invoice& i) { i.allowancesCharges.push_back(AllowanceCharge{.reasonCode = "95"}); },
                 {"error BR-31 Pflichtangaben [BT-92] Betrag für Abschlag auf Belegebene fehlt.",
                  "error BR-32 Umsatzsteuer [BT-95] USt-Kategorie für Abschlag auf Belegebene fehlt."}},
                {"reduced profile skips the category",
                 [](Invoice& i) {
                   // Amount and reason are given, so the missing category is the only possible
                   // finding, and the reduced profile waives it.
                   i.format.profile = "MINIMUM";
                   i.allowancesCharges.push_back(AllowanceCharge{.amount = "5", .reason = "Rabatt"});
                 },
                 {}},
            });
}

// Puts a defect into each of several groups at once and checks the order of the combined result.
// The defects are set in a different order from the one expected, so the sequence can only come
// from the rules. It also shows that the adjustment for ZUGFeRD 1.0 changes severities in place
// and does not move findings.
TEST(DocumentRules, GroupsRunInOrder) {
  Invoice inv = clean_invoice();
  // Messages from reading the file come first, under the rule PARSE and in their original order.
  inv.parseWarnings = {"erste Warnung", "zweite Warnung"};
  inv.allowancesCharges.push_back(
      AllowanceCharge{.isCharge = true, .amount = "1", .vatCategory = "S", .reason = "Fracht"});
  // Category and reason stay in place, so that the charge is reported for its missing amount,
  // BR-36.
  inv.allowancesCharges.back().amount.reset();
  // A line without a name leads to BR-25, which stands after the checks of the document's header
  // and before those of its charges.
  inv.lines[0].name.reset();
  inv.seller.endpoint->value = "x";
  inv.typeCode = "999";
  inv.buyer.address.country = "de";
  inv.currency = "eur";
  // An impossible date, so it is reported for its form and not as lying in the future.
  inv.issueDate = "2025-02-30";
  inv.number.reset();
  // Adds PROFIL and ZF1 and lowers the errors, which is why BR-02 and the other mandatory rules
  // are expected as warnings below.
  inv.format.version = "1.0";
  inv.format.syntax = InvoiceSyntax::Zugferd1;
  const Findings found = check_plausibility(inv, test::test_today());
  // An invoice this damaged may break further rules. Filtering by this set keeps the comparison to
  // the groups whose order is being tested.
  const std::set<std::string> mine = {"PARSE",    "PROFIL",   "ZF1",    "BR-02", "FORMAT-DATE", "BR-CL-04",
                                      "BR-CL-14", "BR-CL-01", "EAS-EM", "BR-25", "BR-36"};
  Strings order;
  for (const auto& f : found)
    if (mine.count(f.rule)) order.push_back(f.rule + " " + std::string(to_text(f.severity)));
  EXPECT_EQ(order, (Strings{"PARSE warning", "PARSE warning", "PROFIL warning", "ZF1 info", "BR-02 warning",
                            "FORMAT-DATE warning", "BR-CL-04 warning", "BR-CL-14 warning", "BR-CL-01 warning",
                            "EAS-EM warning", "BR-25 warning", "BR-36 warning"}));
  // Read from the unfiltered list, so the two reader messages really have to be the very first
  // findings.
  EXPECT_EQ(found[0].message, "erste Warnung");
  EXPECT_EQ(found[1].message, "zweite Warnung");
}

}  // namespace
}  // namespace lr
