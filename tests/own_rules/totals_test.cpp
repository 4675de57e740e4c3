/*
 * Checks the arithmetic that ties an invoice's totals together. A table case starts from the
 * consistent invoice of base(), applies its change, and run_totals passes the result to
 * rules_totals and returns the findings as strings in the order they were added. Since base()
 * yields no findings, what appears is caused by the change alone, so a case that alters one total
 * also adjusts the totals derived from it unless their mismatch is the point. Separate tests cover
 * the MINIMUM profile, layers and hints, and amounts at the edge of the decimal range.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/validate/rule_groups.h"

namespace lr {
namespace {

// An absent status makes an ordinary line that counts towards the sum; sub-lines are attached
// afterwards by the cases that need them.
InvoiceLine line(Text net, Text status = std::nullopt) {
  InvoiceLine l;
  l.netAmount = std::move(net);
  l.statusReason = std::move(status);
  return l;
}

// The flag decides which total the amount belongs to: false for allowances (BT-107, subtracted
// from the net), true for charges (BT-108, added to it).
AllowanceCharge ac(bool charge, Text amount) {
  AllowanceCharge a;
  a.isCharge = charge;
  a.amount = std::move(amount);
  return a;
}

// A consistent invoice: two lines, no allowances, 19 % tax, due date given.
Invoice base() {
  // The figures depend on one another: 100.00 + 50.00 = 150.00, 19 % of that is 28.50, and 150.00
  // + 28.50 = 178.50 is payable because nothing is prepaid. Changing one here breaks the
  // expectations of many cases.
  Invoice inv;
  inv.lines = {line("100.00"), line("50.00")};
  inv.totals.lineTotal = "150.00";
  inv.totals.taxExclusive = "150.00";
  inv.totals.taxTotal = "28.50";
  inv.totals.taxInclusive = "178.50";
  inv.totals.payable = "178.50";
  VatBreakdown v;
  v.tax = "28.50";
  inv.vat = {v};
  // Keeps BR-CO-25 silent, which would otherwise report the positive payable amount; cases about
  // that rule reset the date.
  inv.payment.dueDate = "2025-01-31";
  return inv;
}

// The reduced flag switches off the line sum check and BR-CO-25, while the payable check BR-CO-16
// still runs.
struct Case {
  const char* name;
  std::function<void(Invoice&)> change;
  bool reduced;
  std::vector<std::string> expected;  // "rule|message"
};

// Severity is left out of the strings, so the table does not notice a change of it.
std::vector<std::string> run_totals(const Invoice& inv, bool reduced) {
  Findings out;
  RuleRun run{inv, out, reduced, false, {}};
  rules_totals(run);
  std::vector<std::string> got;
  for (const auto& f : out) got.push_back(f.rule + "|" + f.message);
  return got;
}

TEST(TotalsRules, Table) {
  const std::string co10 = "BR-CO-10|Summe der Positionen netto (BT-106) = ";
  // Both sides are rounded to cents before they are compared: 150.004 becomes 150.00 and matches
  // the lines, 150.005 becomes 150.01 and does not. Messages quote the stated total as it was
  // written, here 150.005.
  const std::vector<Case> cases = {
      {"consistent", [](Invoice&) {}, false, {}},
      {"150 equals 150.00", [](Invoice& i) { i.totals.lineTotal = "150"; }, false, {}},
      {"150.004 rounds to the line sum", [](Invoice& i) { i.totals.lineTotal = "150.004"; }, false, {}},
      {"150.005 rounds away",
       [](Invoice& i) { i.totals.lineTotal = "150.005"; },
       false,
       {co10 + "150.005 – die Positionen ergeben jedoch 150.00.",
        "BR-CO-13|Gesamtbetrag netto (BT-109) = 150.00 – erwartet BT-106 − BT-107 + BT-108 = 150.01."}},
      {"group line with sub-lines matches the leaf sum",
       [](Invoice& i) {
         // The line total may equal either the top-level sum, here 0.00, or the leaf sum, here
         // 40.00 + 60.00 = 100.00.
         i.lines = {line("0.00")};
         i.lines[0].subLines = {line("40.00"), line("60.00")};
         i.totals.lineTotal = "100.00";
         i.totals.taxExclusive = "100.00";
         i.totals.taxTotal = "19.00";
         i.vat[0].tax = "19.00";
         i.totals.taxInclusive = i.totals.payable = "119.00";
       },
       false,
       {}},
      {"group line: the message names the top-level sum",
       [](Invoice& i) {
         // 90.00 matches neither the leaf sum of 100.00 nor the top-level 0.00. The tax of 17.10
         // and the gross of 107.10 follow from 90.00, so the line sum is the sole finding.
         i.lines = {line("0.00")};
         i.lines[0].subLines = {line("40.00"), line("60.00")};
         i.totals.lineTotal = "90.00";
         i.totals.taxExclusive = "90.00";
         i.totals.taxTotal = "17.10";
         i.vat[0].tax = "17.10";
         i.totals.taxInclusive = i.totals.payable = "107.10";
       },
       false,
       {co10 + "90.00 – die Positionen ergeben jedoch 0.00."}},
      {"leaf sum leaves out INFORMATION and GROUP sub-lines",
       [](Invoice& i) {
         i.lines = {line("0.00")};
         // Counting the two marked sub-lines would make the leaf sum 166.00 instead of the stated
         // 150.00.
         i.lines[0].subLines = {line("150.00"), line("7.00", "INFORMATION"), line("9.00", "GROUP")};
       },
       false,
       {}},
      {"INFORMATION line left out, lower case counted",
       [](Invoice& i) {
         // The status is compared case-sensitively: the sum is 100.00 + 50.00 + 1.00 = 151.00,
         // without the 10.00.
         i.lines.push_back(line("10.00", "INFORMATION"));
         i.lines.push_back(line("1.00", "information"));
       },
       false,
       {co10 + "150.00 – die Positionen ergeben jedoch 151.00."}},
      {"unreadable line amount left out of the sum", [](Invoice& i) { i.lines.push_back(line("1,00")); }, false, {}},
      {"reduced profile: no line sum check",
       [](Invoice& i) {
         // The lines still add up to 150.00, but 999.00 + 28.50 = 1027.50 holds, so the later
         // rules have nothing to report.
         i.totals.lineTotal = "999.00";
         i.totals.taxExclusive = "999.00";
         i.totals.taxInclusive = i.totals.payable = "1027.50";
       },
       true,
       {}},
      {"allowance without total",
       [](Invoice& i) {
         // 145.00 would be right if the allowance were deducted. BR-CO-13 works with the stated
         // totals, though, and an absent BT-107 counts as zero, so 150.00 is expected and a second
         // finding follows.
         i.allowancesCharges = {ac(false, "5.00")};
         i.totals.taxExclusive = "145.00";
         i.totals.taxInclusive = i.totals.payable = "173.50";
       },
       false,
       {"BR-CO-11|Abschläge vorhanden, aber Summe der Abschläge (BT-107) fehlt.",
        "BR-CO-13|Gesamtbetrag netto (BT-109) = 145.00 – erwartet BT-106 − BT-107 + BT-108 = 150.00."}},
      {"unreadable allowance total with an allowance",
       [](Invoice& i) {
         // A total that cannot be parsed gets the same message as a missing one.
         i.allowancesCharges = {ac(false, "5.00")};
         i.totals.allowanceTotal = "abc";
       },
       false,
       {"BR-CO-11|Abschläge vorhanden, aber Summe der Abschläge (BT-107) fehlt."}},
      {"allowances of zero, absent or unreadable amount need no total",
       [](Invoice& i) {
         // The readable amounts add up to zero, and a total is demanded when that sum is not zero.
         i.allowancesCharges = {ac(false, "0.00"), ac(false, std::nullopt), ac(false, "x")};
       },
       false,
       {}},
      {"no allowances and a total of 0.00", [](Invoice& i) { i.totals.allowanceTotal = "0.00"; }, false, {}},
      {"allowance and charge totals differ from their members",
       [](Invoice& i) {
         // Allowances give 5.00 + 1.25 = 6.25, charges 2.5 + 0.5 = 3.0. The net follows the stated
         // totals instead, 150.00 - 6.00 + 3.10 = 147.10, which keeps BR-CO-13 silent.
         i.allowancesCharges = {ac(false, "5.00"), ac(true, "2.5"), ac(false, "1.25"), ac(true, "0.5")};
         i.totals.allowanceTotal = "6.00";
         i.totals.chargeTotal = "3.10";
         i.totals.taxExclusive = "147.10";
         i.totals.taxInclusive = i.totals.payable = "175.60";
       },
       false,
       {"BR-CO-11|Summe der Abschläge (BT-107) = 6.00 – die einzelnen Abschläge ergeben 6.25.",
        "BR-CO-12|Summe der Zuschläge (BT-108) = 3.10 – die einzelnen Zuschläge ergeben 3.0."}},
      {"3.0 equals 3.00 after rounding",
       [](Invoice& i) {
         i.allowancesCharges = {ac(true, "2.5"), ac(true, "0.5")};
         i.totals.chargeTotal = "3.00";
         i.totals.taxExclusive = "153.00";
         i.totals.taxInclusive = i.totals.payable = "181.50";
       },
       false,
       {}},
      {"charge without total",
       [](Invoice& i) { i.allowancesCharges = {ac(true, "1")}; },
       false,
       {"BR-CO-12|Zuschläge vorhanden, aber Summe der Zuschläge (BT-108) fehlt."}},
      {"tax exclusive keeps its written form, expected is rounded",
       [](Invoice& i) {
         i.lines = {line("100")};
         // Clearing the totals leaves gross and payable absent, so BR-CO-15 and BR-CO-16 have
         // nothing to compare. The expected 100 + 10 is printed as 110, because rounding does not
         // pad with decimals.
         i.totals = {};
         i.totals.lineTotal = "100";
         i.totals.chargeTotal = "10";
         i.totals.taxExclusive = "100";
         i.allowancesCharges = {ac(true, "10")};
         i.vat.clear();
       },
       false,
       {"BR-CO-13|Gesamtbetrag netto (BT-109) = 100 – erwartet BT-106 − BT-107 + BT-108 = 110."}},
      {"expected net rounded half away from zero",
       [](Invoice& i) {
         // 150.00 - 0.015 = 149.985, a tie that becomes 149.99; rounding half to even would give
         // 149.98.
         i.totals.allowanceTotal = "0.015";
         i.allowancesCharges = {ac(false, "0.015")};
       },
       false,
       {"BR-CO-13|Gesamtbetrag netto (BT-109) = 150.00 – erwartet BT-106 − BT-107 + BT-108 = 149.99."}},
      {"empty breakdown: no tax total check",
       [](Invoice& i) {
         i.vat.clear();
         i.totals.taxTotal = "1.00";
         i.totals.taxInclusive = i.totals.payable = "151.00";
       },
       false,
       {}},
      {"tax total against breakdown sum",
       [](Invoice& i) {
         // 28.50 + 1.000 = 29.500: the sum keeps the longest scale of its terms, and the message
         // prints it unrounded.
         VatBreakdown v;
         v.tax = "1.000";
         i.vat.push_back(v);
       },
       false,
       {"BR-CO-14|Umsatzsteuer gesamt (BT-110) = 28.50 – die USt-Aufschlüsselung ergibt 29.500."}},
      {"gross total",
       [](Invoice& i) {
         // One cent is already too much here, there is no tolerance. Payable moves along so that
         // BR-CO-16 stays silent.
         i.totals.taxInclusive = "178.51";
         i.totals.payable = "178.51";
       },
       false,
       {"BR-CO-15|Gesamtbetrag brutto (BT-112) = 178.51 – erwartet BT-109 + BT-110 = 178.50."}},
      {"prepaid amount",
       [](Invoice& i) {
         i.totals.taxInclusive = "119.00";
         i.totals.taxExclusive = "100.00";
         i.totals.taxTotal = "19.00";
         i.vat[0].tax = "19.00";
         i.lines = {line("100.00")};
         i.totals.lineTotal = "100.00";
         i.totals.prepaid = "19.00";
         i.totals.payable = "100.00";
       },
       false,
       {}},
      {"payable differs",
       [](Invoice& i) {
         // 178.50 - 78.50 + 0.01 = 100.01, so ignoring the rounding amount would hide the finding.
         i.totals.prepaid = "78.50";
         i.totals.rounding = "0.01";
         i.totals.payable = "100.00";
       },
       false,
       {"BR-CO-16|Zahlbetrag (BT-115) = 100.00 – erwartet BT-112 − BT-113 + BT-114 = 100.01."}},
      {"positive payable without due date and terms, after BR-CO-16",
       [](Invoice& i) {
         i.payment.dueDate.reset();
         i.totals.payable = "5.00";
       },
       false,
       {"BR-CO-16|Zahlbetrag (BT-115) = 5.00 – erwartet BT-112 − BT-113 + BT-114 = 178.50.",
        "BR-CO-25|Positiver Zahlbetrag, aber weder Fälligkeitsdatum (BT-9) noch Zahlungsbedingungen "
        "(BT-20) angegeben."}},
      {"terms instead of due date",
       [](Invoice& i) {
         i.payment.dueDate.reset();
         i.payment.terms = {"30 Tage"};
       },
       false,
       {}},
      {"zero payable without due date",
       [](Invoice& i) {
         // Zero is not positive, so neither due date nor terms are needed.
         i.payment.dueDate.reset();
         i.totals.prepaid = "178.50";
         i.totals.payable = "0.00";
       },
       false,
       {}},
      {"negative payable without due date",
       [](Invoice& i) {
         i.payment.dueDate.reset();
         i.totals.prepaid = "183.50";
         i.totals.payable = "-5.00";
       },
       false,
       {}},
      {"unreadable payable: neither BR-CO-16 nor BR-CO-25",
       [](Invoice& i) {
         // The decimal comma makes the amount unreadable, so it is neither compared nor taken as
         // positive, although the due date is gone.
         i.payment.dueDate.reset();
         i.totals.payable = "5,00";
       },
       false,
       {}},
      {"reduced profile: no BR-CO-25", [](Invoice& i) { i.payment.dueDate.reset(); }, true, {}},
      {"BASIC WL holds the prepaid amount: BR-CO-16",
       [](Invoice& i) {
         // Differs from the MINIMUM test below by the profile: the same 100.00 without a prepaid
         // amount is a finding here and accepted there.
         i.format.profile = "BASIC WL";
         i.totals.payable = "100.00";
       },
       true,
       {"BR-CO-16|Zahlbetrag (BT-115) = 100.00 – erwartet BT-112 − BT-113 + BT-114 = 178.50."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Invoice inv = base();
    c.change(inv);
    EXPECT_EQ(run_totals(inv, c.reduced), c.expected);
  }
}

// MINIMUM cannot state a prepaid amount: a payable amount between zero and
// the gross total may be explained by one, any other gap is still wrong.
TEST(TotalsRules, MinimumPayableWithoutPrepaidAmount) {
  // Both bounds are inclusive and apply after rounding to cents: 178.504 becomes 178.50, equal to
  // the gross total, while 178.505 becomes 178.51 and exceeds it.
  const struct {
    const char* payable;
    bool finding;
  } cases[] = {
      {"100.00", false}, {"0.00", false}, {"178.504", false}, {"178.505", true}, {"200.00", true}, {"-0.01", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payable);
    Invoice inv = base();
    inv.format.profile = "MINIMUM";
    inv.totals.payable = c.payable;
    std::vector<std::string> expected;
    if (c.finding)
      expected.push_back(std::string("BR-CO-16|Zahlbetrag (BT-115) = ") + c.payable +
                         " – erwartet BT-112 − BT-113 + BT-114 = 178.50.");
    EXPECT_EQ(run_totals(inv, true), expected);
  }
}

TEST(TotalsRules, LayersAndTerms) {
  Invoice inv = base();
  // A line total of 1 breaks BR-CO-10 and, with the net still at 150.00, BR-CO-13 as well. That
  // places a finding without hint between the first and the last one.
  inv.totals.lineTotal = "1";
  inv.payment.dueDate.reset();
  Findings out;
  RuleRun run{inv, out, false, false, {}};
  rules_totals(run);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(to_text(out.front().layer), "Rechenregeln");
  EXPECT_EQ(out.front().bt, "BT-106");
  EXPECT_EQ(out.front().hint, "Die Summe muss exakt der Summe aller Positionsnettobeträge (BT-131) entsprechen.");
  EXPECT_EQ(out.back().rule, "BR-CO-25");
  EXPECT_EQ(to_text(out.back().layer), "Pflichtangaben");
  EXPECT_EQ(out.back().bt, "BT-9");
  // Writing i + 1 < size rather than i < size - 1 avoids unsigned wraparound. The last finding's
  // hint is not examined.
  for (std::size_t i = 1; i + 1 < out.size(); ++i) EXPECT_FALSE(out[i].hint.has_value());
}

TEST(TotalsRules, AmountsBeyondRangeNeverStopTheRun) {
  Invoice inv = base();
  const std::string huge = "79228162514264337593543950335";  // 2^96 - 1
  // Two such amounts already overflow, so the line sum has no value and BR-CO-10 is skipped. The
  // extreme exponents must not stop the run either.
  inv.lines = {line(huge), line(huge), line("1e999999999"), line("-1e-999999999")};
  inv.allowancesCharges = {ac(false, huge), ac(false, huge), ac(true, huge), ac(true, huge)};
  inv.totals.lineTotal = huge;
  inv.totals.allowanceTotal = huge;
  inv.totals.chargeTotal = huge;
  // The expected net, huge - huge + huge, is computable and differs from this value, hence
  // BR-CO-13. For BR-CO-15, -huge + huge gives 0 against a gross of huge. BR-CO-16 would need huge
  // + huge and is skipped.
  inv.totals.taxExclusive = "-" + huge;
  inv.totals.taxTotal = huge;
  inv.totals.taxInclusive = huge;
  inv.totals.prepaid = "-" + huge;
  inv.totals.payable = huge;
  VatBreakdown v;
  v.tax = huge;
  inv.vat = {v, v};
  // Sums past the range are skipped; computable expectations are still compared.
  std::vector<std::string> rules;
  for (const auto& g : run_totals(inv, false)) rules.push_back(g.substr(0, g.find('|')));
  EXPECT_EQ(rules, (std::vector<std::string>{"BR-CO-13", "BR-CO-15"}));
}

}  // namespace
}  // namespace lr
