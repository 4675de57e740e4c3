/*
 * Passes one RuleRun through the rule groups in turn, each appending to the same findings list,
 * which is then returned. The order matters near the end: the ZUGFeRD 1.0 adjustment changes only
 * findings appended before it, and the closing step must come last because it adds OK when the
 * list is still empty.
 */
#include "core/validate/own_rules.h"

#include <ctime>

#include "core/validate/own_groups.h"
#include "core/validate/rule_util.h"

namespace lr {

std::chrono::year_month_day local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    // No local time to be had: the UTC date is at most a day off.
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  }
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become March 2024.
  return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

Findings check_plausibility(const Invoice& inv, std::chrono::year_month_day today) {
  Findings out;
  RuleRun run{inv, out, is_reduced_profile(inv.format), inv.format.standard == InvoiceStandard::XRechnung, today};
  rules_reader_warnings(run);
  rules_profile(run);
  rules_mandatory(run);
  rules_dates(run);
  rules_currencies(run);
  rules_countries(run);
  rules_type_codes(run);
  rules_endpoints(run);
  rules_lines(run);
  rules_document_charges(run);
  rules_totals(run);
  rules_vat(run);
  rules_payment(run);
  rules_national(run);
  rules_future_date(run);
  adjust_zugferd1(run);
  rules_leitweg(run);
  rules_closing(run);
  return out;
}

}  // namespace lr
