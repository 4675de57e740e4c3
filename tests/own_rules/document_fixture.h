/*
 * Supplies an invoice whose amounts, codes and dates agree with each other, and turns findings
 * into plain strings that tests compare literally. A test takes a fresh copy from clean_invoice,
 * changes a few fields and hands it to run_group for a single rule group, or to check_plausibility
 * for the whole run. The expected texts elsewhere rest on the values set here, so a changed value
 * can shift results in many tests.
 */
#pragma once
// A small, fully consistent invoice and helpers to show findings compactly.

#include <chrono>
#include <string>
#include <vector>

#include "core/model/invoice.h"
#include "core/finding/finding.h"
#include "core/validate/own_groups.h"
#include "core/validate/rule_util.h"

namespace lr::test {

// The net amount is passed in and not calculated, so the caller has to keep it equal to quantity
// times price.
inline InvoiceLine plain_line(std::string id, std::string quantity, std::string price, std::string net) {
  InvoiceLine l;
  l.id = std::move(id);
  l.quantity = std::move(quantity);
  l.unit = "C62";
  l.netPrice = std::move(price);
  l.netAmount = std::move(net);
  l.vatCategory = "S";
  l.vatRate = "19";
  l.name = "Ware";
  return l;
}

inline Invoice clean_invoice() {
  Invoice inv;
  inv.format.syntax = InvoiceSyntax::Cii;
  inv.format.document = "Invoice";
  inv.format.standard = InvoiceStandard::Zugferd1;
  inv.format.version = "2.3";
  inv.format.profile = "EN 16931";
  inv.format.customizationId = "urn:cen.eu:en16931:2017";
  inv.number = "R-2025-1";
  inv.issueDate = "2025-03-01";
  inv.typeCode = "380";
  inv.currency = "EUR";
  inv.seller.name = "Verkäufer GmbH";
  inv.seller.vatId = "DE123456789";
  inv.seller.address.line1 = "Hauptstraße 1";
  inv.seller.address.city = "Berlin";
  inv.seller.address.postcode = "10115";
  inv.seller.address.country = "DE";
  // Scheme EM makes the rules check the value as an e-mail address, so it has to look like one.
  inv.seller.endpoint = Identifier{"rechnung@verkaeufer.de", "EM"};
  inv.buyer.name = "Käufer AG";
  inv.buyer.address.line1 = "Marktplatz 2";
  inv.buyer.address.city = "Köln";
  inv.buyer.address.postcode = "50667";
  inv.buyer.address.country = "DE";
  inv.buyer.endpoint = Identifier{"einkauf@kaeufer.de", "EM"};
  PaymentMeans means;
  means.code = "58";
  means.transfers.push_back(CreditTransfer{"DE02120300000000202051", "Verkäufer GmbH", std::nullopt});
  inv.payment.means.push_back(means);
  inv.payment.dueDate = "2025-03-31";
  // The figures build on each other: 2 * 50.00 = 100.00 net, 19 % of that is 19.00 tax, and
  // together they give 119.00 to pay. The totals and the VAT breakdown repeat these values, so
  // change them together.
  inv.lines.push_back(plain_line("1", "2", "50.00", "100.00"));
  inv.totals.lineTotal = "100.00";
  inv.totals.taxExclusive = "100.00";
  inv.totals.taxTotal = "19.00";
  inv.totals.taxInclusive = "119.00";
  inv.totals.payable = "119.00";
  inv.vat.push_back(VatBreakdown{"100.00", "19.00", "S", "19", std::nullopt, std::nullopt});
  return inv;
}

// A fixed day keeps the future-date rule independent of the machine's clock. It lies after the
// clean invoice's issue date.
inline std::chrono::year_month_day test_today() {
  using namespace std::chrono;
  return year{2025} / March / 10;
}

// "severity rule layer [bt] message {hint}" per finding.
inline std::string show(const Finding& f) {
  // Business term and hint are optional and leave no empty brackets when absent.
  std::string s = std::string(to_text(f.severity)) + " " + f.rule + " " + layer_text(f);
  if (f.bt) s += " [" + *f.bt + "]";
  s += " " + f.message;
  if (f.hint) s += " {" + *f.hint + "}";
  return s;
}

inline std::vector<std::string> show(const Findings& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(show(f));
  return out;
}

// Runs one group over `inv` and shows what it appended.
template <typename Group>
std::vector<std::string> run_group(Group group, const Invoice& inv) {
  Findings out;
  // Both flags are derived from the invoice's format, so a test switches them by changing the
  // profile or the standard. Only the given group runs: neither the ZUGFeRD 1.0 adjustment nor the
  // closing finding is added unless that group does it.
  RuleRun run{inv, out, is_reduced_profile(inv.format), inv.format.standard == InvoiceStandard::XRechnung,
              test_today()};
  group(run);
  return show(out);
}

// Rule ids of the findings, in order.
inline std::vector<std::string> rules_of(const Findings& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f.rule);
  return out;
}

}  // namespace lr::test
