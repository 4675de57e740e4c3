/*
 * Checks the Leitweg-ID in the buyer's electronic address and in the buyer reference, and compares
 * the two. rules_leitweg picks the values and passes them to check_leitweg_id, which splits at
 * hyphens, tests the parts from left to right and verifies the check digits last. It stops at the
 * first fault, so a value yields at most one warning. The remainder is carried digit by digit, so
 * long values cannot overflow it.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib/text.h"
#include "core/validate/leitweg.h"
#include "core/validate/rule_groups.h"

namespace lr {

namespace {

// The longest permitted form: 12 + 30 + 2 characters in the three parts plus two hyphens.
constexpr std::size_t kMaxLeitwegBytes = 46;

bool all_digits(std::string_view s) {
  // Empty text passes, so callers that need at least one digit test the length themselves.
  for (char c : s)
    if (!is_ascii_digit(c)) return false;
  return true;
}

bool all_alnum(std::string_view s) {
  for (char c : s)
    if (!is_ascii_digit(c) && !is_ascii_alpha(c)) return false;
  return true;
}

// Splits at every hyphen, keeping empty parts; stops counting past `cap` parts
// so a hostile value of many hyphens costs nothing extra.
std::vector<std::string_view> split_hyphens(std::string_view v, std::size_t cap) {
  // The parts are views into v and are valid only as long as its text is. "12--34" gives "12", an
  // empty part and "34".
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = v.find('-', start);
    parts.push_back(v.substr(start, pos == std::string_view::npos ? v.size() - start : pos - start));
    // With a cap of 3 the loop ends after the fourth part, which is enough for callers to see that
    // there are too many.
    if (pos == std::string_view::npos || parts.size() > cap) break;
    start = pos + 1;
  }
  return parts;
}

// Feeds the decimal digits of one character value into the running remainder.
int mod97_step(int r, char c) {
  int v = 0;
  if (is_ascii_digit(c)) v = c - '0';
  else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
  // A letter is worth two decimal digits, fed in one after the other. With r = 5 and "A" = 10, the
  // 1 gives 51 and the 0 gives 510 % 97 = 25.
  if (v >= 10) r = (r * 10 + v / 10) % 97;
  return (r * 10 + v % 10) % 97;
}

// Treats a and b as one joined text, so the same base can be tried with the given check digits and
// with "00" without building a new string.
int mod97_of(std::string_view a, std::string_view b) {
  int r = 0;
  for (char c : a) r = mod97_step(r, c);
  for (char c : b) r = mod97_step(r, c);
  return r;
}

void leitweg_format(const LeitwegContext& ctx, Findings& out, std::string_view bt, std::string_view label,
                    std::string_view value, std::string_view reason) {
  std::string msg;
  msg.reserve(label.size() + value.size() + reason.size() + 64);
  msg.append(label).append(" „").append(value).append("“ ist keine gültig aufgebaute Leitweg-ID. ");
  msg.append(reason);
  push_finding(out, Severity::Warning, "LEITWEG-FORMAT", ctx.layer, bt, std::move(msg), ctx.hint);
}

}  // namespace

int leitweg_mod97(std::string_view text) { return mod97_of(text, {}); }

// Looser than check_leitweg_id on purpose of use: "04011000-12345-3" passes here and is then
// reported for its single check digit, while a reference such as "PO-17" is left alone.
bool looks_like_leitweg_id(std::string_view value) {
  const auto parts = split_hyphens(value, 3);
  if (parts.size() < 2 || parts.size() > 3) return false;
  return parts.front().size() >= 2 && all_digits(parts.front()) && all_digits(parts.back());
}

void check_leitweg_id(const LeitwegContext& ctx, Findings& out, std::string_view bt, std::string_view label,
                      std::string_view value) {
  const auto parts = split_hyphens(value, 3);
  if (parts.size() < 2 || parts.size() > 3 || value.size() > kMaxLeitwegBytes)
    return leitweg_format(ctx, out, bt, label, value,
                          "Erwartet wird Grobadressierung-[Feinadressierung-]Prüfziffer, z. B. "
                          "04011000-12345-03.");
  const std::string_view first = parts.front();
  if (first.size() < 2 || first.size() > 12 || !all_digits(first))
    return leitweg_format(ctx, out, bt, label, value,
                          "Die Grobadressierung (erster Teil) muss aus 2 bis 12 Ziffern bestehen.");
  if (parts.size() == 3) {
    const std::string_view mid = parts[1];
    if (mid.empty() || mid.size() > 30 || !all_alnum(mid))
      return leitweg_format(ctx, out, bt, label, value,
                            "Die Feinadressierung (mittlerer Teil) darf nur 1 bis 30 Buchstaben "
                            "und Ziffern enthalten.");
  }
  const std::string_view last = parts.back();
  if (last.size() != 2 || !all_digits(last))
    return leitweg_format(ctx, out, bt, label, value,
                          "Die Prüfziffer (letzter Teil) muss aus genau 2 Ziffern bestehen.");

  // Letters weigh the same in either case, so the base needs no upper-casing.
  std::string base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) base.append(parts[i]);
  if (mod97_of(base, last) == 1) return;
  // With "00" appended the remainder r lies in 0 to 96, and the check digits must raise it to 98,
  // which is 1 mod 97. For 04011000-12345 r is 95, so 98 - 95 = 3 is expected. The result stays
  // within 2 to 98 and fits two digits.
  const int expected = 98 - mod97_of(base, "00");
  // Splitting into tens and units keeps the leading zero, so 3 is shown as "03".
  const char digits[3] = {static_cast<char>('0' + expected / 10), static_cast<char>('0' + expected % 10), '\0'};
  std::string msg = "Die Prüfziffer der Leitweg-ID „";
  msg.append(value).append("“ (").append(label).append(") stimmt nicht – bei diesem Aufbau wäre „");
  msg.append(digits).append(
      "“ zu erwarten. Vermutlich ist die Leitweg-ID falsch abgeschrieben; die Rechnung kann dann "
      "nicht zugestellt oder zugeordnet werden.");
  push_finding(out, Severity::Warning, "LEITWEG-PRÜFZIFFER", ctx.layer, bt, std::move(msg), ctx.hint);
}

void rules_leitweg(RuleRun& run) {
  const Invoice& inv = run.inv;
  const LeitwegContext ctx;
  const std::string* candidate = nullptr;
  const auto& ep = inv.buyer.endpoint;
  // Scheme 0204 declares the address to be a Leitweg-ID, so it is checked under any standard and
  // without the outline test.
  if (ep && ep->scheme && *ep->scheme == "0204") candidate = &ep->value;
  if (candidate) check_leitweg_id(ctx, run.out, "BT-49", "Elektronische Adresse des Käufers (Schema 0204)", *candidate);

  // The reference is considered only if the address is a Leitweg-ID or the invoice is an
  // XRechnung.
  if (!inv.buyerReference || !(candidate || run.xrechnung)) return;
  const std::string& ref = *inv.buyerReference;
  if (!looks_like_leitweg_id(ref)) return;
  // A reference identical to the address has been checked already; a second call would repeat the
  // same warning.
  if (!candidate || ref != *candidate) check_leitweg_id(ctx, run.out, "BT-10", "Käuferreferenz", ref);
  // Case is ignored because letters weigh the same either way, so a mere case difference is no
  // mismatch.
  if (candidate && !ascii_eq_ignore_case(ref, *candidate)) {
    std::string msg = "Käuferreferenz (BT-10) „";
    msg.append(ref).append("“ und elektronische Adresse des Käufers (BT-49) „");
    msg.append(*candidate).append("“ nennen unterschiedliche Leitweg-IDs.");
    push_finding(run.out, Severity::Info, "LEITWEG-ABWEICHUNG", Layer::LeitwegId, "BT-10", std::move(msg),
                 "Bei Rechnungen an öffentliche Auftraggeber sind beide meist identisch.");
  }
}

}  // namespace lr
