#pragma once
// The rule groups that check_plausibility runs in order, sharing one run state.

#include <chrono>
#include <vector>

#include "core/model/invoice.h"
#include "core/finding/finding.h"

namespace lr {

struct RuleRun {
  const Invoice& inv;
  Findings& out;
  bool reduced = false;    // profile MINIMUM or BASIC WL
  bool xrechnung = false;  // standard "XRechnung"
  std::chrono::year_month_day today;
};

// Top-level lines that count for the totals and the VAT breakdown: all but
// "INFORMATION" lines, in document order.
std::vector<const InvoiceLine*> counted_top_level_lines(const Invoice& inv);
// Seller VAT identifier, tax registration, or a tax representative's VAT identifier.
bool has_seller_tax_id(const Invoice& inv);

// Document totals (BR-CO-10 ... BR-CO-25).
void rules_totals(RuleRun& run);
// VAT breakdown, VAT category rules, seller and buyer tax identifiers.
void rules_vat(RuleRun& run);
// Payment instructions, IBAN check and attachment references.
void rules_payment(RuleRun& run);
// National XRechnung rules (BR-DE).
void rules_national(RuleRun& run);
// Leitweg-ID of buyer reference and buyer endpoint.
void rules_leitweg(RuleRun& run);

}  // namespace lr
