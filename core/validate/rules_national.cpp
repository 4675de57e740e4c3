/*
 * Checks an invoice against the German national rules and appends what it finds to run.out;
 * without run.xrechnung it does nothing. rules_national runs a fixed row of checks, and a finding
 * from one does not stop the next, so a single invoice can collect many. Required fields go
 * through missing, payment terms through check_discount_terms, and the remaining conditions are
 * tested in place.
 */
#include <set>
#include <string>

#include "core/lib/text.h"
#include "core/validate/rule_groups.h"
#include "core/validate/rule_util.h"

namespace lr {

namespace {

constexpr Layer kLayer = Layer::XRechnung;

void error(RuleRun& run, std::string_view rule, std::string_view bt, std::string_view msg) {
  push_finding_text(run.out, Severity::Error, rule, kLayer, bt, msg);
}

// The label and bt fill the two placeholders, so "Ort des Käufers" with "BT-52" gives "Ort des
// Käufers (BT-52) fehlt."; bt is also the reference of the finding, which keeps text and reference
// in step.
void missing(RuleRun& run, std::string_view rule, const Text& field, std::string_view label, std::string_view bt) {
  if (is_blank(field))
    push_finding(run.out, Severity::Error, rule, kLayer, bt, fill_message("{} ({}) fehlt.", {label, bt}));
}

// One set field is enough, even one holding an empty string, since the content is not looked at. A
// lone country therefore makes rules_national ask for the city and postcode as well.
bool address_present(const Address& a) { return a.line1 || a.line2 || a.line3 || a.city || a.postcode || a.country; }

// Each line of a terms text that starts with "#" must read #SKONTO#...# or #VERZUG#...#.
void check_discount_terms(RuleRun& run, std::string_view text) {
  // The first non-blank character decides for the whole text: prose such as "30 Tage netto" ends
  // here, whereas after a leading # the non-empty lines below are held to the format. The empty
  // test must come first, because front() on an empty view is undefined.
  if (trim_ascii(text).empty() || trim_ascii(text).front() != '#') return;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    line = trim_ascii(line);
    // Tests the frame, meaning the prefix and the closing #, and does not parse the values
    // between. "#SKONTO#TAGE=14#PROZENT=2.00" is reported for its missing last #.
    if (!line.empty() &&
        (line.size() < 8 || !(line.starts_with("#SKONTO#") || line.starts_with("#VERZUG#")) || line.back() != '#'))
      push_finding(
          run.out, Severity::Error, "BR-DE-18", kLayer, "BT-20",
          fill_message("Skonto-Angabe „{}“ entspricht nicht dem Format #SKONTO#TAGE=n#PROZENT=x.xx#.", {line}));
    // The last line has no line feed and is checked before the loop ends here. A text that ends in
    // a line feed yields one more, empty line, which passes.
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

}  // namespace

void rules_national(RuleRun& run) {
  if (!run.xrechnung) return;
  const Invoice& inv = run.inv;
  const Party& seller = inv.seller;

  if (inv.payment.means.empty()) error(run, "BR-DE-1", "BG-16", "Zahlungsanweisungen (BG-16) fehlen.");
  // Fires when none of the three fields is set. It does not skip the single checks for name, phone
  // and email below, so those still run.
  if (!seller.contact.name && !seller.contact.phone && !seller.contact.email)
    error(run, "BR-DE-2", "BG-6", "Kontaktdaten des Verkäufers (BG-6) fehlen.");

  missing(run, "BR-DE-3", seller.address.city, "Ort des Verkäufers", "BT-37");
  missing(run, "BR-DE-4", seller.address.postcode, "PLZ des Verkäufers", "BT-38");
  missing(run, "BR-DE-5", seller.contact.name, "Kontaktperson des Verkäufers", "BT-41");
  missing(run, "BR-DE-6", seller.contact.phone, "Telefonnummer des Verkäufers", "BT-42");
  missing(run, "BR-DE-7", seller.contact.email, "E-Mail-Adresse des Verkäufers", "BT-43");
  missing(run, "BR-DE-8", inv.buyer.address.city, "Ort des Käufers", "BT-52");
  missing(run, "BR-DE-9", inv.buyer.address.postcode, "PLZ des Käufers", "BT-53");
  // The delivery address is optional; its city and postcode are required once some part of it is
  // given.
  if (address_present(inv.delivery.address)) {
    missing(run, "BR-DE-10", inv.delivery.address.city, "Ort der Lieferanschrift", "BT-77");
    missing(run, "BR-DE-11", inv.delivery.address.postcode, "PLZ der Lieferanschrift", "BT-78");
  }
  missing(run, "BR-DE-15", inv.buyerReference, "Käuferreferenz / Leitweg-ID", "BT-10");

  // The finding does not depend on the entry, so the first listed category settles it and the
  // break prevents repeats: entries S and AE without a seller tax id give one BR-DE-16.
  for (const VatBreakdown& v : inv.vat) {
    if (!v.category || !one_of(*v.category, {"S", "Z", "E", "AE", "K", "G", "L", "M"})) continue;
    if (!has_seller_tax_id(inv))
      error(run, "BR-DE-16", "BT-31", "USt-IdNr. oder Steuernummer des Verkäufers (bzw. Steuervertreter) fehlt.");
    break;
  }

  if (inv.typeCode && !one_of(*inv.typeCode, {"326", "380", "384", "389", "381", "875", "876", "877"}))
    push_finding(run.out, Severity::Error, "BR-DE-17", kLayer, "BT-3",
                 fill_message("Rechnungsart „{}“ ist in XRechnung nicht zulässig.", {*inv.typeCode}),
                 "Zulässig: 326, 380, 384, 389, 381, 875, 876, 877");

  for (const std::string& terms : inv.payment.terms) check_discount_terms(run, terms);

  // Holds lower-cased names, so "Plan.pdf" and "plan.PDF" collide. insert reports the clash at the
  // second and any later copy, which is quoted as written; attachments without a name are passed
  // over.
  std::set<std::string> names;
  for (const InvoiceAttachment& a : inv.attachments)
    if (a.filename && !names.insert(unicode_lower(*a.filename)).second)
      push_finding(run.out, Severity::Error, "BR-DE-22", kLayer, "BT-125",
                   fill_message("Dateiname „{}“ der Anlagen ist nicht eindeutig.", {*a.filename}));

  for (const PaymentMeans& pm : inv.payment.means) {
    // Without a code there is nothing to match; rules_payment reports an unset one as BR-49.
    if (!pm.code || pm.code->empty()) continue;
    const std::string& code = *pm.code;
    if ((code == "30" || code == "58") && pm.transfers.empty())
      error(run, "BR-DE-23-a", "BG-17", "Zahlungsart Überweisung, aber keine Überweisungsdaten (BG-17).");
    if (one_of(code, {"48", "54", "55"}) && !pm.cardNumber)
      error(run, "BR-DE-24-a", "BG-18", "Zahlungsart Karte, aber keine Kartendaten (BG-18).");
    // These three tests are independent: with neither mandate nor account, both BR-DE-25-a and
    // BR-DE-31 appear. The creditor id belongs to the payment as a whole, so its absence is
    // reported again for a second means with code 59.
    if (code == "59") {
      if (!pm.mandateId && !pm.debitedAccount)
        error(run, "BR-DE-25-a", "BG-19", "Zahlungsart SEPA-Lastschrift, aber keine Lastschriftdaten (BG-19).");
      if (!inv.payment.creditorId) error(run, "BR-DE-30", "BT-90", "SEPA-Lastschrift: Gläubiger-ID (BT-90) fehlt.");
      if (!pm.debitedAccount) error(run, "BR-DE-31", "BT-91", "SEPA-Lastschrift: belastetes Konto (BT-91) fehlt.");
    }
  }

  if (inv.typeCode == "384" && inv.preceding.empty())
    push_finding_text(run.out, Severity::Warning, "BR-DE-26", kLayer, "BG-3",
                      "Korrekturrechnung (384) ohne Verweis auf die vorausgegangene Rechnung (BG-3).");

  if (const Text& phone = seller.contact.phone) {
    // Counts ASCII digits and stops at the third, since just the threshold matters: "110" passes,
    // "+4 9" has two and gets the warning.
    int digits = 0;
    for (char c : *phone)
      if (c >= '0' && c <= '9' && ++digits == 3) break;
    if (digits < 3)
      push_finding(run.out, Severity::Warning, "BR-DE-27", kLayer, "BT-42",
                   fill_message("Telefonnummer „{}“ enthält weniger als drei Ziffern.", {*phone}));
  }
  if (const Text& email = seller.contact.email; email && !is_plausible_email(*email))
    push_finding(run.out, Severity::Warning, "BR-DE-28", kLayer, "BT-43",
                 fill_message("E-Mail-Adresse „{}“ ist ungültig.", {*email}));

  if (!seller.endpoint)
    error(run, "BR-DE-XR-34", "BT-34", "Elektronische Adresse des Verkäufers (BT-34) ist in XRechnung 3.0 Pflicht.");
  if (!inv.buyer.endpoint)
    error(run, "BR-DE-XR-49", "BT-49", "Elektronische Adresse des Käufers (BT-49) ist in XRechnung 3.0 Pflicht.");
}

}  // namespace lr
