/*
 * Checks the German XRechnung rules by damaging a complete invoice one case at a time. Each table
 * entry changes a fresh copy from base(), run_national applies rules_national and flattens the
 * findings into text, and the whole list is compared. Order and number of findings therefore count
 * as much as their wording. The last test shows that the flag in the RuleRun switches the rules
 * on, not the standard stored in the invoice.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/validate/rule_groups.h"

namespace lr {
namespace {

// An XRechnung that satisfies every national rule.
Invoice base() {
  Invoice inv;
  // Does not enable the rules by itself; run_national passes the deciding flag separately.
  inv.format.standard = InvoiceStandard::XRechnung;
  inv.typeCode = "380";
  inv.buyerReference = "04011000-12345-03";
  inv.seller.vatId = "DE123456789";
  inv.seller.address.city = "Berlin";
  inv.seller.address.postcode = "10115";
  // The order is name, phone, e-mail, reported as BT-41, BT-42 and BT-43 when missing.
  inv.seller.contact = {"Erika Muster", "+49 30 123456", "rechnung@example.de"};
  inv.seller.endpoint = Identifier{"rechnung@example.de", "EM"};
  inv.buyer.address.city = "Bonn";
  inv.buyer.address.postcode = "53111";
  inv.buyer.endpoint = Identifier{"04011000-12345-03", "0204"};
  // Code 58 is a credit transfer and needs transfer data. With the code alone, BR-DE-23-a would
  // appear in each case that keeps this payment.
  PaymentMeans pm;
  pm.code = "58";
  pm.transfers = {CreditTransfer{"DE89370400440532013000", std::nullopt, std::nullopt}};
  inv.payment.means = {pm};
  return inv;
}

// Sets nothing but the code, so the details belonging to that code are missing until a case adds
// them.
PaymentMeans means(std::string code) {
  PaymentMeans pm;
  pm.code = std::move(code);
  return pm;
}

InvoiceAttachment attachment(Text filename) {
  InvoiceAttachment a;
  // The ID is the same for all attachments; the uniqueness rule looks at file names, so this
  // causes no finding.
  a.id = "A";
  a.filename = std::move(filename);
  return a;
}

// The expected texts use bars between their parts, and a finding without a bt leaves its place
// empty.
struct Case {
  const char* name;
  std::function<void(Invoice&)> change;
  std::vector<std::string> expected;  // "rule|severity|bt|message"
};

std::vector<std::string> run_national(const Invoice& inv, bool xrechnung = true) {
  Findings out;
  RuleRun run{inv, out, false, xrechnung, {}};
  rules_national(run);
  std::vector<std::string> got;
  for (const auto& f : out) {
    EXPECT_EQ(to_text(f.layer), "XRechnung");
    // Tests both directions: BR-DE-17 must carry a hint and the other rules must not.
    EXPECT_EQ(f.hint.has_value(), f.rule == "BR-DE-17") << f.rule;
    got.push_back(f.rule + "|" + std::string(to_text(f.severity)) + "|" + f.bt.value_or("") + "|" + f.message);
  }
  return got;
}

TEST(NationalRules, Table) {
  const std::vector<Case> cases = {
      {"complete", [](Invoice&) {}, {}},
      {"seller city absent",
       [](Invoice& i) { i.seller.address.city.reset(); },
       {"BR-DE-3|error|BT-37|Ort des Verkäufers (BT-37) fehlt."}},
      {"blank postcode counts as missing",
       [](Invoice& i) {
         // A value of nothing but blanks, tabs or line breaks is treated like an absent one.
         i.seller.address.postcode = " \t";
         i.buyer.address.postcode = "\n";
       },
       {"BR-DE-4|error|BT-38|PLZ des Verkäufers (BT-38) fehlt.", "BR-DE-9|error|BT-53|PLZ des Käufers (BT-53) fehlt."}},
      {"seller without contact data, no payment means, no endpoints",
       [](Invoice& i) {
         // An empty contact brings BR-DE-2 and also one finding for each of its three fields. The
         // format checks for phone and e-mail stay quiet, since there is nothing to look at.
         i.seller.contact = {};
         i.payment.means.clear();
         i.seller.endpoint.reset();
         i.buyer.endpoint.reset();
       },
       {"BR-DE-1|error|BG-16|Zahlungsanweisungen (BG-16) fehlen.",
        "BR-DE-2|error|BG-6|Kontaktdaten des Verkäufers (BG-6) fehlen.",
        "BR-DE-5|error|BT-41|Kontaktperson des Verkäufers (BT-41) fehlt.",
        "BR-DE-6|error|BT-42|Telefonnummer des Verkäufers (BT-42) fehlt.",
        "BR-DE-7|error|BT-43|E-Mail-Adresse des Verkäufers (BT-43) fehlt.",
        "BR-DE-XR-34|error|BT-34|Elektronische Adresse des Verkäufers (BT-34) ist in XRechnung 3.0 Pflicht.",
        "BR-DE-XR-49|error|BT-49|Elektronische Adresse des Käufers (BT-49) ist in XRechnung 3.0 Pflicht."}},
      {"buyer place and reference missing",
       [](Invoice& i) {
         i.buyer.address = {};
         i.buyerReference.reset();
       },
       {"BR-DE-8|error|BT-52|Ort des Käufers (BT-52) fehlt.", "BR-DE-9|error|BT-53|PLZ des Käufers (BT-53) fehlt.",
        "BR-DE-15|error|BT-10|Käuferreferenz / Leitweg-ID (BT-10) fehlt."}},
      {"delivery address with only a subdivision is absent",
       [](Invoice& i) { i.delivery.address.subdivision = "BY"; },
       {}},
      {"delivery address with only a country",
       [](Invoice& i) { i.delivery.address.country = "DE"; },
       {"BR-DE-10|error|BT-77|Ort der Lieferanschrift (BT-77) fehlt.",
        "BR-DE-11|error|BT-78|PLZ der Lieferanschrift (BT-78) fehlt."}},
      {"first taxed category needs a seller tax identifier; O is skipped",
       [](Invoice& i) {
         // O does not call for a tax identifier, so the first S triggers the rule. The second S
         // adds nothing: the finding appears once per invoice.
         i.seller.vatId.reset();
         VatBreakdown o, s;
         o.category = "O";
         s.category = "S";
         i.vat = {o, s, s};
       },
       {"BR-DE-16|error|BT-31|USt-IdNr. oder Steuernummer des Verkäufers (bzw. Steuervertreter) fehlt."}},
      {"only O: no BR-DE-16",
       [](Invoice& i) {
         i.seller.vatId.reset();
         VatBreakdown o;
         o.category = "O";
         i.vat = {o};
       },
       {}},
      {"tax representative's identifier counts",
       [](Invoice& i) {
         // The seller has no identifier here, and the one of the representative is enough to
         // satisfy the rule.
         i.seller.vatId.reset();
         i.taxRepresentative = Party{};
         i.taxRepresentative->vatId = "DE1";
         VatBreakdown s;
         s.category = "S";
         i.vat = {s};
       },
       {}},
      {"type codes",
       [](Invoice& i) { i.typeCode = "394"; },
       {"BR-DE-17|error|BT-3|Rechnungsart „394“ ist in XRechnung nicht zulässig."}},
      {"type code with a leading zero",
       [](Invoice& i) { i.typeCode = "0380"; },
       {"BR-DE-17|error|BT-3|Rechnungsart „0380“ ist in XRechnung nicht zulässig."}},
      {"discount lines in the agreed form",
       [](Invoice& i) {
         // Blanks around a line, CRLF endings and empty lines are tolerated, and VERZUG is
         // accepted beside SKONTO. The last entry is ordinary text and does not start with #, so
         // it is left alone.
         i.payment.terms = {"#SKONTO#TAGE=14#PROZENT=2.00#\n#SKONTO#TAGE=30#PROZENT=0.00#",
                            "  #VERZUG#TAGE=10#PROZENT=5.00#\r\n\r\n", "Zahlbar in 30 Tagen"};
       },
       {}},
      {"discount lines out of form",
       [](Invoice& i) {
         // The start of an entry decides. The first begins with #, so each of its lines must have
         // the form: line one lacks the closing #, line two passes once trimmed, and the plain
         // sentence in line three is reported too. The last entry begins with ordinary text, so
         // its incomplete #SKONTO# line is not looked at.
         i.payment.terms = {"#SKONTO#TAGE=14#PROZENT=2.00\r\n  #SKONTO#TAGE=30#PROZENT=0.00#  \nZahlbar sofort",
                            "\t#SKO#", "Zahlbar in 30 Tagen\n#SKONTO#"};
       },
       {"BR-DE-18|error|BT-20|Skonto-Angabe „#SKONTO#TAGE=14#PROZENT=2.00“ entspricht nicht dem Format "
        "#SKONTO#TAGE=n#PROZENT=x.xx#.",
        "BR-DE-18|error|BT-20|Skonto-Angabe „Zahlbar sofort“ entspricht nicht dem Format "
        "#SKONTO#TAGE=n#PROZENT=x.xx#.",
        "BR-DE-18|error|BT-20|Skonto-Angabe „#SKO#“ entspricht nicht dem Format #SKONTO#TAGE=n#PROZENT=x.xx#."}},
      {"attachment names unique ignoring case",
       [](Invoice& i) {
         // The first use of a name passes and each later one is reported in its own spelling. An
         // attachment without a file name is skipped. Folding goes beyond ASCII here, as Ü and ü
         // count as equal.
         i.attachments = {attachment("Plan.pdf"), attachment("plan.PDF"),      attachment(std::nullopt),
                          attachment("Plan.pdf"), attachment("Übersicht.pdf"), attachment("übersicht.pdf")};
       },
       {"BR-DE-22|error|BT-125|Dateiname „plan.PDF“ der Anlagen ist nicht eindeutig.",
        "BR-DE-22|error|BT-125|Dateiname „Plan.pdf“ der Anlagen ist nicht eindeutig.",
        "BR-DE-22|error|BT-125|Dateiname „übersicht.pdf“ der Anlagen ist nicht eindeutig."}},
      {"payment means details",
       [](Invoice& i) {
         // The findings follow the order of the payment means. Code 58 lacks transfer data, the
         // empty code yields nothing, and 59 lacks all its debit data. Card code 54 has no card
         // data while 48 has a number. The second 59 has a mandate, which removes BR-DE-25-a but
         // not the missing creditor ID and account. Code 30 is treated as a transfer like 58.
         PaymentMeans card = means("54");
         PaymentMeans card_ok = means("48");
         card_ok.cardNumber = "1234";
         PaymentMeans debit_mandate_only = means("59");
         debit_mandate_only.mandateId = "M1";
         i.payment.means = {means("58"), means(""), means("59"), card, card_ok, debit_mandate_only, means("30")};
       },
       {"BR-DE-23-a|error|BG-17|Zahlungsart Überweisung, aber keine Überweisungsdaten (BG-17).",
        "BR-DE-25-a|error|BG-19|Zahlungsart SEPA-Lastschrift, aber keine Lastschriftdaten (BG-19).",
        "BR-DE-30|error|BT-90|SEPA-Lastschrift: Gläubiger-ID (BT-90) fehlt.",
        "BR-DE-31|error|BT-91|SEPA-Lastschrift: belastetes Konto (BT-91) fehlt.",
        "BR-DE-24-a|error|BG-18|Zahlungsart Karte, aber keine Kartendaten (BG-18).",
        "BR-DE-30|error|BT-90|SEPA-Lastschrift: Gläubiger-ID (BT-90) fehlt.",
        "BR-DE-31|error|BT-91|SEPA-Lastschrift: belastetes Konto (BT-91) fehlt.",
        "BR-DE-23-a|error|BG-17|Zahlungsart Überweisung, aber keine Überweisungsdaten (BG-17)."}},
      {"direct debit complete",
       [](Invoice& i) {
         PaymentMeans d = means("59");
         // The account belongs to the single payment means, but the creditor ID sits on the
         // payment as a whole. With both set, a missing mandate ID brings no finding.
         d.debitedAccount = "DE89370400440532013000";
         i.payment.creditorId = "DE98ZZZ09999999999";
         i.payment.means = {d};
       },
       {}},
      {"corrected invoice without preceding invoice",
       [](Invoice& i) { i.typeCode = "384"; },
       {"BR-DE-26|warning|BG-3|Korrekturrechnung (384) ohne Verweis auf die vorausgegangene Rechnung (BG-3)."}},
      {"corrected invoice with preceding invoice",
       [](Invoice& i) {
         // Code 384 alone gives a warning, as the case before shows; a reference with just a
         // number and no date is enough to clear it.
         i.typeCode = "384";
         i.preceding = {PrecedingInvoice{"R-1", std::nullopt}};
       },
       {}},
      {"phone with two digits",
       [](Invoice& i) { i.seller.contact.phone = "Tel. 12"; },
       {"BR-DE-27|warning|BT-42|Telefonnummer „Tel. 12“ enthält weniger als drei Ziffern."}},
      {"phone 110", [](Invoice& i) { i.seller.contact.phone = "110"; }, {}},
      {"phone without digits",
       [](Invoice& i) { i.seller.contact.phone = "keine"; },
       {"BR-DE-27|warning|BT-42|Telefonnummer „keine“ enthält weniger als drei Ziffern."}},
      {"e-mail without domain",
       [](Invoice& i) { i.seller.contact.email = "rechnung@"; },
       {"BR-DE-28|warning|BT-43|E-Mail-Adresse „rechnung@“ ist ungültig."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for each case, so changes do not add up.
    Invoice inv = base();
    c.change(inv);
    EXPECT_EQ(run_national(inv), c.expected);
  }
}

TEST(NationalRules, OnlyForXRechnung) {
  Invoice inv;  // as incomplete as it gets
  inv.typeCode = "394";
  inv.format.standard = InvoiceStandard::Zugferd1;
  EXPECT_TRUE(run_national(inv, false).empty());
  inv.format.standard = InvoiceStandard::PeppolBis;
  EXPECT_TRUE(run_national(inv, false).empty());
  // The 13 are BR-DE-1 to BR-DE-9, BR-DE-15, BR-DE-17 and the two endpoint rules. BR-DE-16 is not
  // among them because there is no VAT breakdown, nor are BR-DE-10 and BR-DE-11, because an empty
  // delivery address counts as absent.
  EXPECT_EQ(run_national(inv, true).size(), 13u);
}

}  // namespace
}  // namespace lr
