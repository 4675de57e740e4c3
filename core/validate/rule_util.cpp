/*
 * Stateless helpers for the rule groups: they fill message patterns, read dates and test
 * addresses, profiles and codes. None of them reports a finding; the calling rule decides what a
 * result means.
 */
#include "core/validate/rule_util.h"

#include <array>

#include "core/lib/text.h"

namespace lr {

namespace {

// Reads 1..max_digits digits at `pos`.
std::optional<int> read_number(std::string_view s, std::size_t& pos, std::size_t min_digits, std::size_t max_digits) {
  std::size_t n = 0;
  int v = 0;
  while (pos < s.size() && n < max_digits && is_ascii_digit(s[pos])) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  // On failure pos may already have moved past some digits, so the caller has to give up rather
  // than retry from there.
  if (n < min_digits) return std::nullopt;
  return v;
}

}  // namespace

std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto it = values.begin();
  std::size_t pos = 0;
  while (true) {
    auto at = pattern.find("{}", pos);
    // Surplus values are dropped and surplus placeholders stay in the text. The search resumes
    // behind the placeholder in the pattern, so a "{}" inside an inserted invoice value stays
    // literal.
    if (at == std::string_view::npos || it == values.end()) break;
    out.append(pattern, pos, at - pos);
    out.append(*it++);
    pos = at + 2;
  }
  out.append(pattern, pos);
  return out;
}

std::optional<std::chrono::year_month_day> read_date(std::string_view s) {
  std::size_t pos = 0;
  auto y = read_number(s, pos, 4, 4);
  // The bounds test must precede s[pos++], which reads the separator and steps over it.
  if (!y || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  auto m = read_number(s, pos, 1, 2);
  if (!m || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  auto d = read_number(s, pos, 1, 2);
  if (!d || pos != s.size() || *y < 1) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                  std::chrono::day{static_cast<unsigned>(*d)}};
  // The digits may still name no real day, such as 2023-02-29.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

bool is_plausible_email(std::string_view text) {
  const std::string_view s = trim_ascii(text);
  const auto at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = s.substr(at + 1);
  // An empty domain fails the find, so front() has a character to read.
  if (domain.find('.') == std::string_view::npos || domain.front() == '.') return false;
  if (s.back() == '.') return false;
  if (s.find(' ') != std::string_view::npos) return false;
  return domain.find('@') == std::string_view::npos;
}

bool is_reduced_profile(const InvoiceFormat& format) {
  return format.profile && (*format.profile == "MINIMUM" || *format.profile == "BASIC WL");
}

// An absent profile counts as having a place for the amount.
bool holds_prepaid_amount(const InvoiceFormat& format) { return !(format.profile && *format.profile == "MINIMUM"); }

bool is_blank(const Text& text) { return !text || trim_ascii(*text).empty(); }

bool is_vat_category(std::string_view code) {
  static constexpr std::array<std::string_view, 9> kCodes = {"S", "Z", "E", "AE", "K", "G", "O", "L", "M"};
  for (auto c : kCodes)
    if (c == code) return true;
  return false;
}

}  // namespace lr
