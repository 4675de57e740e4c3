// Own rules on every invoice line and sub-line, with the line amount check.

#include <functional>
#include <string>

#include "core/model/lines.h"
#include "core/validate/amount.h"
#include "core/validate/own_groups.h"
#include "core/validate/rule_util.h"

namespace lr {

namespace {

constexpr Severity kError = Severity::Error;

// Tests the form only, one to three ASCII letters or digits, without looking the code up in a
// list.
bool is_unit_code(std::string_view unit) {
  if (unit.empty() || unit.size() > 3) return false;
  for (char c : unit) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

// quantity × net price (per base quantity) ± line allowances and charges,
// rounded; nullopt when a value is missing, unreadable or out of range.
std::optional<Amount> expected_net(const InvoiceLine& line, const Amount& quantity, const Amount& price) {
  // The divisor stays 1 when the base quantity is missing, unreadable or zero, which also rules
  // out a division by zero. A price of 12.00 per 100 pieces and a quantity of 250 give 0.12 × 250
  // = 30.00.
  Amount divisor{Decimal(1), 0};
  if (auto base = read_amount(line.baseQuantity); base && !base->is_zero()) divisor = *base;
  auto unit_price = divide_amounts(price, divisor);
  if (!unit_price) return std::nullopt;
  auto base_amount = multiply_amounts(*unit_price, quantity);
  if (!base_amount) return std::nullopt;
  // The product is rounded before allowances and charges are applied, and the sum is rounded once
  // more at the end.
  std::optional<Amount> total = round_amount(*base_amount);
  for (const auto& ac : line.allowancesCharges) {
    auto a = read_amount(ac.amount);
    // An entry without a readable amount is left out of the sum; a missing amount is reported by
    // check_line as BR-41 or BR-43.
    if (!a) continue;
    total = ac.isCharge ? add_amounts(*total, *a) : subtract_amounts(*total, *a);
    if (!total) return std::nullopt;
  }
  return round_amount(*total);
}

void check_line_amount(RuleRun& run, const InvoiceLine& line, const std::string& prefix) {
  auto quantity = read_amount(line.quantity);
  auto price = read_amount(line.netPrice);
  auto net = read_amount(line.netAmount);
  // Without all three values there is nothing to compare. A line with sub-lines is not
  // recalculated from its own quantity and price.
  if (!quantity || !price || !net || !line.subLines.empty()) return;
  auto expected = expected_net(line, *quantity, *price);
  if (!expected) return;  // beyond the decimal range: no judgement
  auto diff = subtract_amounts(*net, *expected);
  // Parsed once, on the first call that gets this far, and reused for later lines.
  static const Amount tolerance = *read_amount("0.01");
  // A difference of exactly 0.01 is accepted: against an expected 100.00, a net amount of 100.01
  // passes and 100.02 is reported.
  if (!diff || abs_amount(*diff) <= tolerance) return;
  push_finding(run.out, Severity::Warning, "LINE-CALC", Layer::Calculation, "BT-131",
               fill_message("{}Nettobetrag {} weicht von Menge × Preis ± Zu-/Abschläge = {} ab.",
                            {prefix, net->text(), expected->text()}),
               "Menge (BT-129), Nettopreis (BT-146), Preisbasismenge (BT-149) und Positionsbetrag prüfen.");
}

// position is the one-based place in the flattened list, sub-lines included. It names the line in
// messages when the line has no number of its own, as in "Position #3: ".
void check_line(RuleRun& run, const InvoiceLine& line, std::size_t position) {
  const std::string number = std::to_string(position);
  const std::string label = line.id ? *line.id : "#" + number;
  const std::string prefix = "Position " + label + ": ";
  // A line counts as a group by having sub-lines or by its status. Groups need no quantity, unit
  // or net price, but still a net amount and a name.
  const bool group = !line.subLines.empty() || (line.statusReason && *line.statusReason == "GROUP");
  // Such lines are excused from the VAT category alone; a category they do carry must still be
  // valid.
  const bool information = line.statusReason && *line.statusReason == "INFORMATION";
  // Every fault raised through this helper starts as an error; rules_lines lowers it afterwards if
  // the line is a sub-line.
  auto fail = [&](std::string_view rule, Layer layer, std::optional<std::string_view> bt, std::string message) {
    push_finding(run.out, kError, rule, layer, bt, std::move(message));
  };

  if (!line.id) fail("BR-21", Layer::Mandatory, "BT-126", fill_message("Position {} ohne Positionsnummer.", {number}));
  if (!line.quantity && !group) fail("BR-22", Layer::Mandatory, "BT-129", prefix + "Menge fehlt.");
  if (!line.unit && !group) fail("BR-23", Layer::Mandatory, "BT-130", prefix + "Mengeneinheit fehlt.");
  if (!line.netAmount) fail("BR-24", Layer::Mandatory, "BT-131", prefix + "Nettobetrag fehlt.");
  if (!line.name) fail("BR-25", Layer::Mandatory, "BT-153", prefix + "Artikelname fehlt.");
  if (!line.netPrice && !group) fail("BR-26", Layer::Mandatory, "BT-146", prefix + "Nettopreis fehlt.");
  // A price of zero is accepted, and a missing or unreadable one is passed over here.
  if (auto p = read_amount(line.netPrice); p && p->sign() < 0)
    fail("BR-27", Layer::Mandatory, "BT-146",
         fill_message("{}Nettopreis darf nicht negativ sein ({}).", {prefix, p->text()}));
  if (auto g = read_amount(line.grossPrice); g && g->sign() < 0)
    fail("BR-28", Layer::Mandatory, "BT-148", prefix + "Bruttopreis darf nicht negativ sein.");
  if (!line.vatCategory && !information) fail("BR-CO-4", Layer::Vat, "BT-151", prefix + "USt-Kategorie fehlt.");
  if (line.vatCategory && !is_vat_category(*line.vatCategory))
    fail("BR-CL-18", Layer::CodeLists, "BT-151",
         fill_message("{}ungültige USt-Kategorie „{}“.", {prefix, *line.vatCategory}));
  if (line.unit && !is_unit_code(*line.unit))
    fail("BR-CL-23", Layer::CodeLists, "BT-130",
         fill_message("{}ungültiger Einheiten-Code „{}“ (UN/ECE Rec. 20/21).", {prefix, *line.unit}));
  if (line.standardId && !line.standardId->scheme)
    fail("BR-64", Layer::Mandatory, "BT-157", prefix + "Standardkennung ohne Schema-Kennung.");
  for (const auto& ac : line.allowancesCharges) {
    const std::string_view word = ac.isCharge ? "Zuschlags" : "Abschlags";
    if (!ac.amount)
      fail(ac.isCharge ? "BR-43" : "BR-41", Layer::Mandatory, ac.isCharge ? "BT-141" : "BT-136",
           fill_message("{}Betrag des Positions-{} fehlt.", {prefix, word}));
    if (!ac.reason && !ac.reasonCode)
      fail(ac.isCharge ? "BR-44" : "BR-42", Layer::Mandatory, std::nullopt,
           fill_message("{}Grund des Positions-{} fehlt.", {prefix, word}));
  }
  const Period& p = line.period;
  // Ten characters is the length of a date with leading zeros, such as 2024-03-01, where text
  // order equals date order. Shorter forms such as "2014-12" are not compared. Equal dates pass as
  // a one-day period.
  if (p.start && p.end && p.start->size() == 10 && p.end->size() == 10 && *p.end < *p.start)
    fail("BR-30", Layer::Mandatory, "BT-135", prefix + "Ende des Leistungszeitraums liegt vor dessen Beginn.");
  check_line_amount(run, line, prefix);
}

}  // namespace

void rules_lines(RuleRun& run) {
  // Reduced profiles carry no complete invoice data, so their lines are not judged, just as BR-16
  // does not demand any.
  if (run.reduced) return;
  const auto& top = run.inv.lines;
  // flatten_lines walks with its own stack, so deep nesting cannot exhaust ours.
  const auto all = flatten_lines(top);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const InvoiceLine* line = all[i];
    // Remembers where this line's findings begin, so that the loop below leaves those of earlier
    // lines untouched.
    const std::size_t mark = run.out.size();
    check_line(run, *line, i + 1);
    // std::less orders pointers into different arrays consistently, which the built-in < does not
    // guarantee.
    const std::less<const InvoiceLine*> before;
    // Top-level lines lie inside the storage of top, and sub-lines in vectors of their own. An
    // address outside that range therefore marks a sub-line, which requires flatten_lines to
    // return pointers into the invoice rather than to copies.
    const bool sub_line = before(line, top.data()) || !before(line, top.data() + top.size());
    if (!sub_line) continue;
    // Faults of a sub-line do not make the invoice wrong on their own.
    for (std::size_t k = mark; k < run.out.size(); ++k) {
      Finding& f = run.out[k];
      // Findings that are already warnings, such as LINE-CALC, keep their state and are not
      // marked. The lowered ones are no longer errors when adjust_zugferd1 runs, so it adds no
      // suffix to them.
      if (f.severity != kError) continue;
      f.severity = Severity::Warning;
      f.subLine = true;
    }
  }
}

}  // namespace lr
