// The compared values of an invoice, their items and the verdict.
#include "core/compare/compare.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>

#include "core/codes/codes.h"
#include "core/model/lines.h"
#include "core/compare/internal.h"
#include "core/compare/match.h"
#include "core/lib/enum_text.h"
#include "core/lib/text.h"

namespace lr {

using namespace compare_detail;

namespace {

// Counts lines after nesting has been flattened, so sub-lines use up the limit as well.
constexpr std::size_t kMaxComparedLines = 500;
// Measured in code points, not bytes.
constexpr std::size_t kItemNameChars = 60;

constexpr std::string_view kHead = "Kopfdaten";
constexpr std::string_view kParties = "Parteien";
constexpr std::string_view kAmounts = "Beträge";
constexpr std::string_view kPayment = "Zahlung";
constexpr std::string_view kLines = "Positionen";

// These texts appear as "status" in the JSON output.
constexpr EnumTexts<MatchStatus> kMatchStatuses{{
    {MatchStatus::Found, "found"},
    {MatchStatus::Partial, "partial"},
    {MatchStatus::Missing, "missing"},
    {MatchStatus::Conflict, "conflict"},
}};

constexpr EnumTexts<CompareVerdict> kVerdicts{{
    {CompareVerdict::Match, "match"},
    {CompareVerdict::Partial, "partial"},
    {CompareVerdict::Mismatch, "mismatch"},
    {CompareVerdict::NotCompared, "not_compared"},
}};

// UNTDID 1001 codes of credit notes.
constexpr std::array<std::string_view, 11> kCreditNoteCodes{"81",  "83",  "261", "262", "296", "308",
                                                            "381", "396", "420", "458", "532"};

// VAT categories whose rate is not compared (exempt, export, reverse charge...).
constexpr std::array<std::string_view, 5> kNoRateCategories{"E", "G", "K", "O", "AE"};

// The first n code points of s.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a cut never splits a
    // character. For "Gerät" and n = 4 the loop stops at "t", and the result "Gerä" is five bytes
    // long.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n) break;
  }
  return std::string(s.substr(0, i));
}

// Credit notes hold positive amounts, which their PDFs print with either sign.
bool is_credit_note(const Invoice& inv) {
  // The document kind settles the matter before the type code is looked at.
  if (inv.format.document == "CreditNote") return true;
  return inv.typeCode &&
         std::find(kCreditNoteCodes.begin(), kCreditNoteCodes.end(), *inv.typeCode) != kCreditNoteCodes.end();
}

std::string text_or_empty(const Text& t) { return t ? *t : std::string(); }

// A missing or unreadable value is not zero. The caller may still pass it on, as compare_with_pdf
// drops missing values itself.
bool reads_as_zero(const Text& t) {
  auto d = t ? read_decimal(*t) : std::nullopt;
  return d && d->is_zero();
}

// Prepares the page texts once and gathers the items of one comparison. Items keep the order of
// the add calls. take moves them out, so it belongs after the last add.
class Collector {
 public:
  Collector(const std::vector<std::string>& texts, CompareKind amount) : amount(amount) {
    pages_.reserve(texts.size());
    for (const auto& t : texts) pages_.push_back(make_page_text(t));
  }
  void add(std::string_view bt, std::string_view label, std::string_view group, CompareKind kind, bool important,
           const Text& value) {
    compare_with_pdf(pages_, items_, bt, label, value, kind, important, group);
  }
  std::vector<CompareItem> take() { return std::move(items_); }

  // Kind of the amounts whose sign the PDF repeats; either sign for a credit note.
  const CompareKind amount;

 private:
  std::vector<PageText> pages_;
  std::vector<CompareItem> items_;
};

// Adds up to three rows per VAT breakdown: the rate, unless the category is listed in
// kNoRateCategories, then tax and taxable amount.
void add_vat_rows(Collector& c, const std::vector<VatBreakdown>& vat) {
  for (const auto& v : vat) {
    const std::string category = text_or_empty(v.category);
    const bool rate_compared =
        v.rate && std::find(kNoRateCategories.begin(), kNoRateCategories.end(), category) == kNoRateCategories.end();
    if (rate_compared) c.add("BT-119", "USt-Satz " + category, kAmounts, CompareKind::Percent, true, v.rate);
    bool amounts = true;
    if (vat.size() == 1) {
      // A single breakdown with no tax is compared by its rate only.
      const auto tax = v.tax ? read_decimal(*v.tax) : std::optional<Decimal>(Decimal());
      // A tax that cannot be read as a number also leaves the amounts out.
      amounts = tax && !tax->is_zero();
    }
    if (!amounts) continue;
    const std::string suffix = category + " " + text_or_empty(v.rate) + "%";
    // With several breakdowns each tax amount is important. With one, the important check is left
    // to the tax total BT-110.
    c.add("BT-117", "USt-Betrag " + suffix, kAmounts, c.amount, vat.size() > 1, v.tax);
    c.add("BT-116", "Bemessungsgrundlage " + suffix, kAmounts, c.amount, false, v.taxable);
  }
}

// The flattened list holds pointers into lines, so lines must stay unchanged while it is used.
void add_line_rows(Collector& c, const std::vector<InvoiceLine>& lines) {
  const std::vector<const InvoiceLine*> flat = flatten_lines(lines);
  const std::size_t n = std::min(flat.size(), kMaxComparedLines);
  for (std::size_t i = 0; i < n; ++i) {
    const InvoiceLine& line = *flat[i];
    // Without an identifier the position in the flattened list is used, counted from 1.
    const std::string pos = "Pos. " + (line.id ? *line.id : std::to_string(i + 1)) + " – ";
    if (line.name)
      c.add("BT-153", pos + "Bezeichnung", kLines, CompareKind::Text, false, first_chars(*line.name, kItemNameChars));
    c.add("BT-129", pos + "Menge", kLines, c.amount, false, line.quantity);
    c.add("BT-146", pos + "Einzelpreis", kLines, c.amount, false, line.netPrice);
    c.add("BT-131", pos + "Betrag", kLines, c.amount, true, line.netAmount);
  }
}

}  // namespace

// Rates the items from worst to best, so the order of the tests matters: important conflicts
// first, then other conflicts and important values that are missing, and only then the share of
// matches.
CompareVerdict decide_verdict(const std::vector<CompareItem>& items) {
  std::size_t found = 0, partial = 0, conflicts = 0, important_missing = 0, important_conflicts = 0;
  for (const auto& it : items) {
    found += it.status == MatchStatus::Found;
    partial += it.status == MatchStatus::Partial;
    conflicts += it.status == MatchStatus::Conflict;
    important_missing += it.important && it.status == MatchStatus::Missing;
    important_conflicts += it.important && it.status == MatchStatus::Conflict;
  }
  // Nothing compared says nothing about the PDF: no agreement either.
  if (items.empty()) return CompareVerdict::NotCompared;
  // A single important conflict is enough, however many other values were found.
  if (important_conflicts > 0) return CompareVerdict::Mismatch;
  // Two missing important values still give Partial, three give Mismatch. An unimportant conflict
  // alone gives Partial.
  if (conflicts > 0 || important_missing > 0)
    return important_missing < 3 ? CompareVerdict::Partial : CompareVerdict::Mismatch;
  // Whole-number form of "at least 90 percent", with a partial match counting half. Of 10 items, 8
  // found and 2 partial give 160 + 20 = 180, which reaches 18 * 10. With 8 found, 1 partial and 1
  // missing it is 170, so Partial.
  if (20 * found + 10 * partial >= 18 * items.size()) return CompareVerdict::Match;
  return CompareVerdict::Partial;
}

std::string_view to_text(MatchStatus s) { return enum_to_text(kMatchStatuses, s); }

std::string_view to_text(CompareVerdict v) { return enum_to_text(kVerdicts, v); }

// Picks the matcher for the kind. Both amount kinds share one matcher and differ only in the flag
// that admits either sign.
ValueMatch match_value_in_pages(const std::vector<PageText>& pages, std::string_view value, CompareKind kind) {
  switch (kind) {
    case CompareKind::Text: return match_text_value(pages, value);
    case CompareKind::Code: return match_code_value(pages, value);
    case CompareKind::Amount: return match_amount_value(pages, value, false);
    case CompareKind::AmountEitherSign: return match_amount_value(pages, value, true);
    case CompareKind::Date: return match_date_value(pages, value);
    case CompareKind::Percent: return match_percent_value(pages, value);
  }
  // Reached only for a value outside the enumerators, as the switch has no default.
  return {};
}

// Appends at most one item. Missing or blank values add nothing, so they count neither for nor
// against the verdict.
void compare_with_pdf(const std::vector<PageText>& pages, std::vector<CompareItem>& items, std::string_view bt,
                      std::string_view label, const std::optional<std::string>& value, CompareKind kind, bool important,
                      std::string_view group) {
  if (!value) return;
  const std::string_view trimmed = trim_ws(*value);
  if (trimmed.empty()) return;
  ValueMatch m = match_value_in_pages(pages, trimmed, kind);
  // The item stores the trimmed value, not the original text.
  items.push_back(CompareItem{std::string(bt), std::string(label), std::string(trimmed), m.status, m.page,
                              std::move(m.matched), important, std::string(group)});
}

// Adds the rows group by group, which fixes the order of the result, then counts them and derives
// the verdict.
CompareResult compare_invoice_with_pdf(const Invoice& inv, const std::vector<std::string>& pages) {
  using K = CompareKind;
  Collector c(pages, is_credit_note(inv) ? K::AmountEitherSign : K::Amount);
  c.add("BT-1", "Rechnungsnummer", kHead, K::Code, true, inv.number);
  c.add("BT-2", "Rechnungsdatum", kHead, K::Date, true, inv.issueDate);
  c.add("BT-72", "Liefer-/Leistungsdatum", kHead, K::Date, false, inv.delivery.date);
  c.add("BT-73", "Abrechnungszeitraum von", kHead, K::Date, false, inv.invoicingPeriod.start);
  c.add("BT-74", "Abrechnungszeitraum bis", kHead, K::Date, false, inv.invoicingPeriod.end);
  c.add("BT-10", "Käuferreferenz / Leitweg-ID", kHead, K::Code, false, inv.buyerReference);
  c.add("BT-13", "Bestellnummer", kHead, K::Code, false, inv.orderRef);
  c.add("BT-12", "Vertragsnummer", kHead, K::Code, false, inv.contractRef);

  c.add("BT-27", "Verkäufer", kParties, K::Text, true, inv.seller.name);
  c.add("BT-35", "Verkäufer – Straße", kParties, K::Text, false, inv.seller.address.line1);
  c.add("BT-38", "Verkäufer – PLZ", kParties, K::Code, false, inv.seller.address.postcode);
  c.add("BT-37", "Verkäufer – Ort", kParties, K::Text, false, inv.seller.address.city);
  c.add("BT-31", "Verkäufer – USt-IdNr.", kParties, K::Code, true, inv.seller.vatId);
  c.add("BT-32", "Verkäufer – Steuernummer", kParties, K::Code, true, inv.seller.taxRegId);
  c.add("BT-44", "Käufer", kParties, K::Text, true, inv.buyer.name);
  c.add("BT-50", "Käufer – Straße", kParties, K::Text, false, inv.buyer.address.line1);
  c.add("BT-53", "Käufer – PLZ", kParties, K::Code, false, inv.buyer.address.postcode);
  c.add("BT-52", "Käufer – Ort", kParties, K::Text, false, inv.buyer.address.city);
  c.add("BT-48", "Käufer – USt-IdNr.", kParties, K::Code, false, inv.buyer.vatId);

  const Totals& t = inv.totals;
  c.add("BT-106", "Summe Positionen netto", kAmounts, c.amount, false, t.lineTotal);
  c.add("BT-109", "Gesamtbetrag netto", kAmounts, c.amount, true, t.taxExclusive);
  c.add("BT-110", "Umsatzsteuer gesamt", kAmounts, c.amount, true, t.taxTotal);
  c.add("BT-112", "Gesamtbetrag brutto", kAmounts, c.amount, true, t.taxInclusive);
  // The payable amount is skipped only if it repeats the gross total. The comparison is textual,
  // so "119.0" and "119.00" count as different and both are checked.
  if (!t.taxInclusive || t.taxInclusive != t.payable)
    c.add("BT-115", "Zahlbetrag", kAmounts, c.amount, true, t.payable);
  if (!reads_as_zero(t.prepaid)) c.add("BT-113", "Vorauszahlung", kAmounts, K::AmountEitherSign, false, t.prepaid);
  add_vat_rows(c, inv.vat);
  for (const auto& ac : inv.allowancesCharges) {
    // Trimming removes the blank left behind when there is no reason. The string is copied from
    // the trimmed view while the temporary text still exists.
    const std::string label(trim_ws((ac.isCharge ? "Zuschlag " : "Abschlag ") + text_or_empty(ac.reason)));
    c.add(ac.isCharge ? "BT-99" : "BT-92", label, kAmounts, ac.isCharge ? c.amount : K::AmountEitherSign, false,
          ac.amount);
  }

  c.add("BT-9", "Fälligkeitsdatum", kPayment, K::Date, false, inv.payment.dueDate);
  for (const auto& means : inv.payment.means) {
    for (const auto& tr : means.transfers) {
      c.add("BT-84", "IBAN", kPayment, K::Code, false, tr.iban);
      c.add("BT-86", "BIC", kPayment, K::Code, false, tr.bic);
    }
    c.add("BT-89", "Mandatsreferenz", kPayment, K::Code, false, means.mandateId);
  }
  c.add("BT-90", "Gläubiger-ID", kPayment, K::Code, false, inv.payment.creditorId);

  add_line_rows(c, inv.lines);

  CompareResult r;
  // All rows must have been added by now, because the total, the counters and the verdict are
  // taken from this list.
  r.items = c.take();
  r.total = static_cast<std::uint32_t>(r.items.size());
  for (const auto& it : r.items) {
    // A comparison adds 1 when true and 0 when false.
    r.found += it.status == MatchStatus::Found;
    r.importantMissing += it.important && it.status == MatchStatus::Missing;
  }
  r.verdict = decide_verdict(r.items);
  return r;
}

// Absent optional values are written as null, so every item has the same keys.
nlohmann::json to_json(const CompareItem& item) {
  nlohmann::json j = nlohmann::json::object();
  j["bt"] = item.bt;
  j["group"] = item.group;
  j["important"] = item.important;
  j["label"] = item.label;
  j["matched"] = item.matched ? nlohmann::json(*item.matched) : nlohmann::json(nullptr);
  j["page"] = item.page ? nlohmann::json(*item.page) : nlohmann::json(nullptr);
  j["status"] = to_text(item.status);
  j["xmlValue"] = item.xmlValue;
  return j;
}

// The items keep their order in the array, and the counters are copied from the result, not
// computed again.
nlohmann::json to_json(const CompareResult& result) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& it : result.items) items.push_back(to_json(it));
  nlohmann::json j = nlohmann::json::object();
  j["found"] = result.found;
  j["importantMissing"] = result.importantMissing;
  j["items"] = std::move(items);
  j["total"] = result.total;
  j["verdict"] = to_text(result.verdict);
  return j;
}

}  // namespace lr
