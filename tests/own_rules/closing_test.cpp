// Closing steps of the own rules: future invoice date, ZUGFeRD 1.0 adjustment,
// closing finding.

#include <ctime>

#include <gtest/gtest.h>

#include "core/validate/own_rules.h"
#include "tests/own_rules/document_fixture.h"

namespace lr {
namespace {

using Strings = std::vector<std::string>;

// One day of tolerance is granted: on 2025-03-10 the 11th passes and the 12th is reported. An
// impossible date such as 2025-02-30 gives no finding here, and 2025-3-12 is read as a date but
// quoted in the message as it was written.
TEST(ClosingRules, InvoiceDateInTheFuture) {
  // Checked on 2025-03-10.
  const std::pair<const char*, bool> cases[] = {
      {"2025-03-10", false}, {"2025-03-11", false}, {"2025-03-12", true},
      {"2026-01-01", true},  {"2025-02-30", false}, {"2025-3-12", true},
  };
  for (auto [date, future] : cases) {
    Invoice inv = test::clean_invoice();
    inv.issueDate = date;
    Strings expected;
    if (future)
      expected.push_back(std::string("info DATE-FUTURE Format [BT-2] Rechnungsdatum ") + date +
                         " liegt in der Zukunft.");
    EXPECT_EQ(test::run_group(rules_future_date, inv), expected) << date;
  }
  // Month and year ends are crossed by calendar arithmetic, not by text.
  Invoice inv = test::clean_invoice();
  inv.issueDate = "2025-01-01";
  Findings out;
  // Built by hand because run_group fixes the day of the check. The two flags are, in run_group's
  // order, the reduced profile and the XRechnung standard. The day after 2024-12-31 is 2025-01-01,
  // still within the tolerance.
  RuleRun run{inv, out, false, false, std::chrono::year{2024} / 12 / 31};
  rules_future_date(run);
  EXPECT_TRUE(out.empty());
}

// The missing payable amount is normally an error. For ZUGFeRD 1.0 it becomes a warning with the
// version appended to its message, while the information entries keep both severity and text.
TEST(ClosingRules, ZugferdOneTurnsErrorsIntoWarnings) {
  Invoice inv = test::clean_invoice();
  inv.format.version = "1.0";
  inv.format.syntax = InvoiceSyntax::Zugferd1;
  inv.totals.payable.reset();
  inv.issueDate = "2025-04-01";
  // Only four rules are picked out, so findings of other rules on this invoice cannot disturb the
  // comparison.
  Strings found;
  for (const auto& f : check_plausibility(inv, test::test_today()))
    if (f.rule == "PROFIL" || f.rule == "ZF1" || f.rule == "BR-15" || f.rule == "DATE-FUTURE")
      found.push_back(std::string(to_text(f.severity)) + " " + f.rule + " " + layer_text(f) + " " + f.message);
  EXPECT_EQ(
      found,
      (Strings{
          "warning PROFIL Profil ZUGFeRD 1.0: Dieses Format beruht nicht auf der EN 16931. Für dieses Profil wird "
          "keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes Prüfurteil wird nicht erteilt.",
          "info ZF1 Profil ZUGFeRD 1.0 ist ein Vorgängerformat (2014) und nicht EN-16931-konform. Die Anzeige erfolgt "
          "bestmöglich.",
          "warning BR-15 Pflichtangaben Zahlbetrag (BT-115) fehlt. (ZUGFeRD 1.0)",
          "info DATE-FUTURE Format Rechnungsdatum 2025-04-01 liegt in der Zukunft."}));
  // A later version keeps its errors.
  inv.format.version = "2.1";
  // Version and syntax change together, and the rest of the invoice keeps its defects. BR-15 then
  // stands in front as an error, with its plain message.
  inv.format.syntax = InvoiceSyntax::Cii;
  const Findings later = check_plausibility(inv, test::test_today());
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(test::show(later.front()), "error BR-15 Pflichtangaben [BT-115] Zahlbetrag (BT-115) fehlt.");
}

// Calls the closing group directly on an empty list first, then goes through check_plausibility,
// where the future date has already filled the list by the time the closing group would add its
// OK.
TEST(ClosingRules, ClosingFindingOnlyForAnEmptyList) {
  Findings out;
  Invoice inv = test::clean_invoice();
  RuleRun run{inv, out, false, false, test::test_today()};
  rules_closing(run);
  EXPECT_EQ(test::show(out), Strings{"info OK Format Alle geprüften Regeln sind erfüllt."});
  // A single information is a finding: no OK behind it.
  inv.issueDate = "2025-12-24";
  const Findings found = check_plausibility(inv, test::test_today());
  EXPECT_EQ(test::rules_of(found), Strings{"DATE-FUTURE"});
}

// std::tm counts years from 1900 and months from 0, hence the two corrections. The dates are
// converted to sys_days so that their distance is a number of days even across a month's end.
TEST(ClosingRules, LocalTodayIsTheMachineDate) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const auto today = local_today();
  // Around midnight the two readings may straddle a day.
  const auto expected = std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  const auto gap = std::chrono::sys_days(today) - std::chrono::sys_days(expected);
  EXPECT_LE(std::abs(gap.count()), 1);
}

}  // namespace
}  // namespace lr
