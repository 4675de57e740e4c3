/*
 * Checks the VAT breakdown against the invoice lines, allowances and charges, and then the
 * identifiers that certain categories call for. category_totals groups the amounts by category and
 * rate, check_entry compares each breakdown entry with its group, and rules_vat finally looks the
 * other way for groups without an entry. key_of builds the keys on both sides, which is what makes
 * the lookups meet. A reduced run builds no groups: both comparisons drop out, while the tax
 * arithmetic and most identifier checks remain.
 */
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/lib/text.h"
#include "core/validate/amount.h"
#include "core/validate/rule_groups.h"
#include "core/validate/rule_util.h"

namespace lr {

namespace {

constexpr Layer kLayer = Layer::Vat;

// (category, rate text): "19.00" and "19" share a key, an absent or unreadable rate is "0".
using VatKey = std::pair<std::string, std::string>;
// An unset total left the amount range and is no longer compared.
using CategoryTotals = std::map<VatKey, std::optional<Amount>>;

// Because a missing rate and a stated 0 fall together, an exempt line without a rate still meets a
// breakdown entry that gives 0.
std::string rate_text(const Text& rate) {
  const auto r = read_amount(rate);
  return r ? r->value.to_string() : std::string("0");
}

VatKey key_of(const Text& category, const Text& rate) { return {category.value_or(std::string()), rate_text(rate)}; }

// try_emplace starts a new group at zero and leaves an existing one alone, so a group fed by a
// lone allowance goes negative. Once a total is unset it stays unset; resuming the sum would
// compare a figure with amounts missing from it.
void add_to(CategoryTotals& totals, VatKey key, const Amount& amount, bool subtract) {
  auto [it, fresh] = totals.try_emplace(std::move(key), Amount{});
  if (!it->second) return;
  it->second = subtract ? subtract_amounts(*it->second, amount) : add_amounts(*it->second, amount);
}

// A line of 1000, an allowance of 50 and a charge of 20, each S at 19, end as 970 under (S, 19).
// Amounts that cannot be read are left out and open no group.
CategoryTotals category_totals(const Invoice& inv, const std::vector<const InvoiceLine*>& counted) {
  CategoryTotals totals;
  for (const InvoiceLine* l : counted)
    if (const auto net = read_amount(l->netAmount)) add_to(totals, key_of(l->vatCategory, l->vatRate), *net, false);
  for (const AllowanceCharge& ac : inv.allowancesCharges)
    if (const auto amount = read_amount(ac.amount))
      add_to(totals, key_of(ac.vatCategory, ac.vatRate), *amount, !ac.isCharge);
  return totals;
}

bool has_category(const Invoice& inv, std::string_view cat) {
  for (const VatBreakdown& v : inv.vat)
    if (v.category == cat) return true;
  return false;
}

void push(RuleRun& run, std::string_view rule, std::string_view bt, std::string msg) {
  push_finding(run.out, Severity::Error, rule, kLayer, bt, std::move(msg));
}

// Checks one breakdown entry. totals is null in a reduced run and has_lines is false when no line
// counts; in both cases the comparison with the groups is skipped.
void check_entry(RuleRun& run, const VatBreakdown& v, const CategoryTotals* totals, bool has_lines) {
  const std::string cat = v.category.value_or(std::string());
  const std::string rate = rate_text(v.rate);
  if (!v.taxable)
    push(run, "BR-45", "BT-116", fill_message("USt-Aufschlüsselung {}: Bemessungsgrundlage fehlt.", {cat}));
  if (!v.tax) push(run, "BR-46", "BT-117", fill_message("USt-Aufschlüsselung {}: Steuerbetrag fehlt.", {cat}));
  if (!v.category) push(run, "BR-47", "BT-118", "USt-Aufschlüsselung ohne Kategorie.");
  // Category O is the one that may come without a rate.
  if (!v.rate && cat != "O")
    push(run, run.xrechnung ? "BR-DE-14" : "BR-48", "BT-119",
         fill_message("USt-Aufschlüsselung {}: Steuersatz fehlt.", {cat}));

  const auto taxable = read_amount(v.taxable);
  const auto tax = read_amount(v.tax);
  // The figures can be compared only when both are readable; the absence of either was reported
  // above.
  if (taxable && tax) {
    // A missing rate counts as 0 here, so the expected tax is then 0.
    const Amount rate_value = read_amount(v.rate).value_or(Amount{});
    std::optional<Amount> expected = multiply_amounts(*taxable, rate_value);
    // The rate is a percentage: 200 at 19 gives 3800, divided by 100 is 38.
    if (expected) expected = divide_amounts(*expected, Amount{Decimal(100), 0});
    if (expected) {
      const Amount e = round_amount(*expected);
      const auto diff = subtract_amounts(e, round_amount(*tax));
      // One hundredth of leeway around the rounded figure: with 38.00 expected, a stated 38.01
      // passes and 38.02 is reported.
      const Amount tolerance{Decimal(Decimal::Int(1), 2), 2};
      if (diff && abs_amount(*diff) > tolerance)
        push(run, "BR-CO-17", "BT-117",
             fill_message("USt-Kategorie {} {}%: Steuerbetrag {} ≠ Bemessungsgrundlage × Satz = {}.",
                          {cat, rate, tax->text(), e.text()}));
    }

    if (totals && has_lines) {
      // A missing group is a warning, a differing sum an error, and a group whose total left the
      // range gets no finding. Unlike the tax amount above, the sum must match exactly after
      // rounding.
      const auto it = totals->find(key_of(v.category, v.rate));
      if (it == totals->end()) {
        push_finding(run.out, Severity::Warning, "BR-CO-VAT", kLayer, "BT-118",
                     fill_message("USt-Aufschlüsselung {} {}% hat keine passenden Positionen.", {cat, rate}));
      } else if (it->second && round_amount(*it->second) != round_amount(*taxable)) {
        push(run, "BR-" + (cat.empty() ? std::string("?") : cat) + "-08", "BT-116",
             fill_message("USt-Kategorie {} {}%: Bemessungsgrundlage {} ≠ Summe der "
                          "Positionen/Zu-/Abschläge dieser Kategorie = {}.",
                          {cat, rate, taxable->text(), it->second->text()}));
      }
    }

    // Sits inside the block that needs both amounts, so an entry without a readable taxable amount
    // does not get this finding.
    if (one_of(cat, {"E", "G", "K", "O", "Z", "AE"}) && !tax->is_zero())
      push(run, "BR-" + cat + "-09", "BT-117",
           fill_message("Für USt-Kategorie {} muss der Steuerbetrag 0 sein (ist {}).", {cat, tax->text()}));
  }

  // Z must have zero tax above but needs no reason here. A text or a code is enough.
  if (one_of(cat, {"E", "G", "K", "O", "AE"}) && !v.exemptionReason && !v.exemptionCode)
    push_finding(run.out, Severity::Error, "BR-" + cat + "-10", kLayer, "BT-120",
                 fill_message("USt-Kategorie {}: Befreiungsgrund (BT-120 oder BT-121) fehlt.", {cat}),
                 "z. B. „Steuerschuldnerschaft des Leistungsempfängers“ oder Code VATEX-EU-AE");
}

// Tests the form of the prefix, not whether the country exists: "DE123" passes, "de123" and "123"
// are reported. An unset id is no finding here.
void check_vat_id_prefix(RuleRun& run, const Text& id, std::string_view bt) {
  if (!id) return;
  auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
  // Byte tests suffice: a first byte of a multi-byte character is never A-Z.
  if (id->size() < 2 || !capital((*id)[0]) || !capital((*id)[1]))
    push(run, "BR-CO-9", bt, fill_message("USt-IdNr. „{}“ beginnt nicht mit einem Länderpräfix (z. B. DE).", {*id}));
}

}  // namespace

// Any one of the three will do. rules_national uses the same test for BR-DE-16, so both rule
// groups agree on what counts as a seller tax id.
bool has_seller_tax_id(const Invoice& inv) {
  return inv.seller.vatId || inv.seller.taxRegId || (inv.taxRepresentative && inv.taxRepresentative->vatId);
}

void rules_vat(RuleRun& run) {
  const Invoice& inv = run.inv;

  if (inv.vat.empty() && !run.reduced)
    push_finding_text(run.out, Severity::Error, "BR-CO-18", kLayer, "BG-23",
                      "Die Rechnung enthält keine Umsatzsteueraufschlüsselung.");

  // Stays unset in a reduced run, which check_entry sees as a null pointer and which also turns
  // off the reverse search below.
  std::optional<CategoryTotals> totals;
  bool has_lines = false;
  if (!run.reduced) {
    const auto counted = counted_top_level_lines(inv);
    has_lines = !counted.empty();
    totals = category_totals(inv, counted);
  }

  for (const VatBreakdown& v : inv.vat) check_entry(run, v, totals ? &*totals : nullptr, has_lines);

  if (totals) {
    // The reverse search: lines at S 7 with a breakdown for S 19 alone leave the key (S, 7)
    // uncovered and are reported.
    std::set<VatKey> covered;
    for (const VatBreakdown& v : inv.vat) covered.insert(key_of(v.category, v.rate));
    for (const auto& [key, sum] : *totals) {
      // Amounts without a category share an empty key, and there is no category to name in a
      // finding.
      if (key.first.empty()) continue;
      if (!covered.contains(key))
        push(run, "BR-CO-VAT", "BG-23",
             fill_message("Für USt-Kategorie {} {}% gibt es Positionen, aber keine USt-Aufschlüsselung.",
                          {key.first, key.second}));
    }
  }

  if (has_category(inv, "S") && !has_seller_tax_id(inv))
    push(run, "BR-S-02", "BT-31",
         "Bei Normalsatz (S) ist die USt-IdNr. oder Steuernummer des Verkäufers erforderlich.");
  if (has_category(inv, "AE")) {
    if (!inv.seller.vatId && !inv.taxRepresentative)
      push(run, "BR-AE-02", "BT-31", "Reverse Charge (AE): USt-IdNr. des Verkäufers fehlt.");
    // For reverse charge the buyer's legal id can stand in for the VAT id; category K below
    // accepts the VAT id alone.
    if (!inv.buyer.vatId && !inv.buyer.legalId)
      push(run, "BR-AE-02", "BT-48", "Reverse Charge (AE): USt-IdNr. des Käufers fehlt.");
  }
  if (has_category(inv, "K")) {
    if (!inv.seller.vatId && !inv.taxRepresentative)
      push(run, "BR-IC-02", "BT-31", "Innergemeinschaftliche Lieferung (K): USt-IdNr. des Verkäufers fehlt.");
    if (!inv.buyer.vatId)
      push(run, "BR-IC-02", "BT-48", "Innergemeinschaftliche Lieferung (K): USt-IdNr. des Käufers fehlt.");
    // Either the delivery date or the start of the invoicing period satisfies this.
    if (!inv.delivery.date && !inv.invoicingPeriod.start)
      push(run, "BR-IC-11", "BT-72",
           "Innergemeinschaftliche Lieferung (K): Lieferdatum oder Abrechnungszeitraum fehlt.");
  }

  if (!run.reduced && inv.seller.ids.empty() && !inv.seller.legalId && !inv.seller.vatId)
    push_finding_text(run.out, Severity::Error, "BR-CO-26", Layer::Mandatory, "BT-29",
                      "Weder Verkäuferkennung (BT-29), Registernummer (BT-30) noch USt-IdNr. (BT-31) angegeben.",
                      "Mindestens eine Kennung des Verkäufers angeben.");

  check_vat_id_prefix(run, inv.seller.vatId, "BT-31");
  check_vat_id_prefix(run, inv.buyer.vatId, "BT-48");
}

}  // namespace lr
