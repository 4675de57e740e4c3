/*
 * Recomputes the document totals and reports stated figures that differ from their parts after
 * rounding. The checks run from the line sum over allowances, charges, net and VAT to gross and
 * payable amount. Each formula takes the stated totals as input, not the expected figure of the
 * step before, so a wrong total can show up against its own parts and again in the next formula. A
 * comparison whose figures cannot be read or leave the amount range is skipped.
 * counted_top_level_lines also serves the VAT rules, so both work on the same lines.
 */
#include <optional>
#include <string>
#include <vector>

#include "core/model/lines.h"
#include "core/validate/amount.h"
#include "core/validate/rule_groups.h"
#include "core/validate/rule_util.h"

namespace lr {

namespace {

constexpr Layer kLayer = Layer::Calculation;

// Both sides are rounded first, so a difference that disappears in rounding is not reported.
bool rounded_equal(const Amount& a, const Amount& b) { return round_amount(a) == round_amount(b); }

// An absent or unreadable total counts as 0 in an expected value.
Amount or_zero(const Text& text) { return read_amount(text).value_or(Amount{}); }

// Compares a stated total with the sum of its members. With allowances of 10 and 5, an absent
// BT-107 gets the missing text, and a stated 12 gets the mismatch text with 12 and 15.
void member_total(RuleRun& run, std::string_view rule, std::string_view bt, const Text& total,
                  const std::optional<Amount>& sum, std::string_view missing, std::string_view mismatch) {
  // A sum beyond the amount range has no figure to compare or show.
  if (!sum) return;
  const auto stated = read_amount(total);
  if (!stated) {
    // A total may be left out while its members add up to zero, so an invoice without allowances
    // needs no BT-107.
    if (!sum->is_zero()) push_finding_text(run.out, Severity::Error, rule, kLayer, bt, missing);
  } else if (!rounded_equal(*stated, *sum)) {
    push_finding(run.out, Severity::Error, rule, kLayer, bt, fill_message(mismatch, {stated->text(), sum->text()}));
  }
}

}  // namespace

// The pointers refer into inv.lines: the invoice must outlive the result, and its lines must not
// be added or removed meanwhile. Sub-lines are not visited, and a line without a status reason
// counts.
std::vector<const InvoiceLine*> counted_top_level_lines(const Invoice& inv) {
  std::vector<const InvoiceLine*> out;
  out.reserve(inv.lines.size());
  for (const InvoiceLine& l : inv.lines)
    if (l.statusReason != "INFORMATION") out.push_back(&l);
  return out;
}

void rules_totals(RuleRun& run) {
  const Invoice& inv = run.inv;
  const Totals& t = inv.totals;
  const auto counted = counted_top_level_lines(inv);

  if (!run.reduced) {
    AmountSum top;
    for (const InvoiceLine* l : counted) top.add(read_amount(l->netAmount));
    // Leaves are lines without sub-lines. If a top-level line states 0 above sub-lines of 40 and
    // 60, the top sum is 0 and the leaf sum 100, so a line total of 100 is accepted. GROUP lines
    // are left out here, although counted_top_level_lines keeps them.
    AmountSum leaves;
    for (const InvoiceLine* l : flatten_lines(inv.lines))
      if (l->subLines.empty() && l->statusReason != "INFORMATION" && l->statusReason != "GROUP")
        leaves.add(read_amount(l->netAmount));
    const auto line_total = read_amount(t.lineTotal);
    // Either sum may match: amounts sit on the top-level lines or only on the sub-lines.
    if (line_total && top.total && !rounded_equal(*line_total, *top.total) &&
        !(leaves.total && rounded_equal(*line_total, *leaves.total)))
      push_finding(run.out, Severity::Error, "BR-CO-10", kLayer, "BT-106",
                   fill_message("Summe der Positionen netto (BT-106) = {} – die Positionen ergeben jedoch {}.",
                                {line_total->text(), top.total->text()}),
                   "Die Summe muss exakt der Summe aller Positionsnettobeträge (BT-131) entsprechen.");
  }

  // Amounts are added as stated; the sign comes in later, where BT-107 is subtracted and BT-108
  // added.
  AmountSum allowances, charges;
  for (const AllowanceCharge& ac : inv.allowancesCharges)
    (ac.isCharge ? charges : allowances).add(read_amount(ac.amount));
  member_total(run, "BR-CO-11", "BT-107", t.allowanceTotal, allowances.total,
               "Abschläge vorhanden, aber Summe der Abschläge (BT-107) fehlt.",
               "Summe der Abschläge (BT-107) = {} – die einzelnen Abschläge ergeben {}.");
  member_total(run, "BR-CO-12", "BT-108", t.chargeTotal, charges.total,
               "Zuschläge vorhanden, aber Summe der Zuschläge (BT-108) fehlt.",
               "Summe der Zuschläge (BT-108) = {} – die einzelnen Zuschläge ergeben {}.");

  // Each of these is empty when the field is absent or unreadable, and the checks that need it
  // then do not run.
  const auto line_total = read_amount(t.lineTotal);
  const auto tax_exclusive = read_amount(t.taxExclusive);
  const auto tax_inclusive = read_amount(t.taxInclusive);
  const auto payable = read_amount(t.payable);

  if (line_total && tax_exclusive) {
    // With 1000 in lines, 50 allowances and 20 charges, 970 is expected. Either step can leave the
    // amount range and yield nothing, hence the test before the next use.
    auto expected = subtract_amounts(*line_total, or_zero(t.allowanceTotal));
    if (expected) expected = add_amounts(*expected, or_zero(t.chargeTotal));
    if (expected && !rounded_equal(*tax_exclusive, *expected))
      push_finding(run.out, Severity::Error, "BR-CO-13", kLayer, "BT-109",
                   fill_message("Gesamtbetrag netto (BT-109) = {} – erwartet BT-106 − BT-107 + BT-108 = {}.",
                                {tax_exclusive->text(), round_amount(*expected).text()}));
  }

  if (!inv.vat.empty()) {
    AmountSum tax;
    for (const VatBreakdown& v : inv.vat) tax.add(read_amount(v.tax));
    const auto tax_total = read_amount(t.taxTotal);
    // The VAT total is compared if it is stated; its absence is no finding here but counts as 0 in
    // the gross check below.
    if (tax_total && tax.total && !rounded_equal(*tax_total, *tax.total))
      push_finding(run.out, Severity::Error, "BR-CO-14", kLayer, "BT-110",
                   fill_message("Umsatzsteuer gesamt (BT-110) = {} – die USt-Aufschlüsselung ergibt {}.",
                                {tax_total->text(), tax.total->text()}));
  }

  if (tax_exclusive && tax_inclusive) {
    // Net 100 and gross 119 without a VAT total give an expected 100 and thus a BR-CO-15 finding.
    const auto expected = add_amounts(*tax_exclusive, or_zero(t.taxTotal));
    if (expected && !rounded_equal(*tax_inclusive, *expected))
      push_finding(run.out, Severity::Error, "BR-CO-15", kLayer, "BT-112",
                   fill_message("Gesamtbetrag brutto (BT-112) = {} – erwartet BT-109 + BT-110 = {}.",
                                {tax_inclusive->text(), round_amount(*expected).text()}));
  }

  if (tax_inclusive && payable) {
    // Gross 119 with 19 prepaid and no rounding amount expects a payable 100.
    auto expected = subtract_amounts(*tax_inclusive, or_zero(t.prepaid));
    if (expected) expected = add_amounts(*expected, or_zero(t.rounding));
    // MINIMUM has no place for the prepaid amount (BT-113): a payable amount
    // below the expected one may be what was prepaid, one above it or below
    // zero cannot be.
    const auto unexplained = [&] {
      if (holds_prepaid_amount(inv.format)) return true;
      const Amount paid = round_amount(*payable);
      return paid > round_amount(*expected) || paid.sign() < 0;
    };
    if (expected && !rounded_equal(*payable, *expected) && unexplained())
      push_finding(run.out, Severity::Error, "BR-CO-16", kLayer, "BT-115",
                   fill_message("Zahlbetrag (BT-115) = {} – erwartet BT-112 − BT-113 + BT-114 = {}.",
                                {payable->text(), round_amount(*expected).text()}));
    // A due date or one terms entry is enough; a payable amount of zero or less needs neither.
    if (payable->sign() > 0 && !inv.payment.dueDate && inv.payment.terms.empty() && !run.reduced)
      push_finding_text(run.out, Severity::Error, "BR-CO-25", Layer::Mandatory, "BT-9",
                        "Positiver Zahlbetrag, aber weder Fälligkeitsdatum (BT-9) noch "
                        "Zahlungsbedingungen (BT-20) angegeben.");
  }
}

}  // namespace lr
