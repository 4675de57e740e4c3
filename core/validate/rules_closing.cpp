// Closing steps of the own rules: invoice date in the future, the ZUGFeRD 1.0
// adjustment and the closing finding.

#include <chrono>

#include "core/validate/own_groups.h"
#include "core/validate/rule_util.h"

namespace lr {

void rules_future_date(RuleRun& run) {
  auto issued = read_date(run.inv.issueDate);
  if (!issued) return;
  // Tomorrow is still accepted: the sender's day may already have begun.
  const auto tomorrow = std::chrono::sys_days(run.today) + std::chrono::days(1);
  if (std::chrono::sys_days(*issued) > tomorrow)
    push_finding(run.out, Severity::Info, "DATE-FUTURE", Layer::Format, "BT-2",
                 fill_message("Rechnungsdatum {} liegt in der Zukunft.", {*run.inv.issueDate}));
}

void adjust_zugferd1(RuleRun& run) {
  if (run.inv.format.syntax != InvoiceSyntax::Zugferd1) return;
  // The predecessor format is not held to EN 16931, so its faults only warn.
  for (Finding& f : run.out) {
    if (f.severity != Severity::Error) continue;
    f.severity = Severity::Warning;
    f.message += " (ZUGFeRD 1.0)";
  }
}

void rules_closing(RuleRun& run) {
  if (run.out.empty())
    push_finding_text(run.out, Severity::Info, "OK", Layer::Format, std::nullopt,
                      "Alle geprüften Regeln sind erfüllt.");
}

}  // namespace lr
