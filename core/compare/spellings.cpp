// Printed forms of amounts, dates and percentages, and their search in the
// page texts, with the sign printed next to an amount.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "core/codes/codes.h"
#include "core/compare/internal.h"
#include "core/compare/match.h"
#include "core/lib/text.h"

namespace lr {

using namespace compare_detail;

namespace {

// At most this many occurrences passing the boundary rule are read per
// spelling and page, so a page full of one number stays cheap.
constexpr int kMaxKeptOccurrences = 51;

// One way to print a number. An empty thousands separator means the digits are not grouped.
struct SeparatorStyle {
  std::string_view thousands;
  char decimal;
};
constexpr std::array<SeparatorStyle, 6> kStyles{{
    {".", ','},
    {"", ','},
    {",", '.'},
    {"", '.'},
    {"'", '.'},
    {" ", ','},
}};
// Numbers of decimal places to try. Zero is a special case in amount_spellings, which uses it for
// whole amounts only.
constexpr std::array<int, 4> kAmountPlaces{2, 0, 3, 4};

// Lower case, because the page texts are lowered before the search. The index is the month minus
// one.
constexpr std::array<std::string_view, 12> kMonthsDe{"januar",    "februar", "märz",     "april",
                                                     "mai",       "juni",    "juli",     "august",
                                                     "september", "oktober", "november", "dezember"};
constexpr std::array<std::string_view, 12> kMonthsEn{"january",   "february", "march",    "april",
                                                     "may",       "june",     "july",     "august",
                                                     "september", "october",  "november", "december"};

// Besides dropping duplicates, the sorting fixes the order of the search, and with it which
// spelling is reported when a page holds several.
void sort_unique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::size_t digit_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), is_ascii_digit));
}

// The longest run of digits in s (the first of equal ones; s itself when it
// holds none). A page without it cannot hold s, and the spellings of one
// amount share few such runs, so one search rules a page out for many.
std::string_view longest_digit_run(std::string_view s) {
  std::size_t best = 0, best_len = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (!is_ascii_digit(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && is_ascii_digit(s[j])) ++j;
    // Strictly longer, so the first of equal runs stays: "12,50" gives "12", and "1.234,50" gives
    // "234".
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  return best_len ? s.substr(best, best_len) : s;
}

std::string group_digits(std::string_view digits, std::string_view sep) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A separator goes where a multiple of three digits remains: "1234567" gets one before the 2
    // and one before the 5. The test for i >= 1 keeps "123456" from starting with a separator.
    if (i >= 1 && (n - i) % 3 == 0) out.append(sep);
    out += digits[i];
  }
  return out;
}

// One to `max` ASCII digits, read as a number.
std::optional<int> read_digits(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    // The callers allow at most four digits, so the value cannot overflow an int.
    v = v * 10 + (c - '0');
  }
  return v;
}

// "YYYY-MM-DD" (month and day may have one digit), a real calendar date.
std::optional<std::chrono::year_month_day> read_date(std::string_view s) {
  const std::size_t a = s.find('-');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = s.find('-', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  auto y = read_digits(s.substr(0, a), 4, 4);
  auto m = read_digits(s.substr(a + 1, b - a - 1), 1, 2);
  auto d = read_digits(s.substr(b + 1), 1, 2);
  if (!y || !m || !d) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                   std::chrono::day(static_cast<unsigned>(*d))};
  // Refuses dates such as 2024-02-30, and guarantees a month from 1 to 12 for the month tables.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string two_digits(unsigned v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(0, 1, '0');
  return s;
}

// Characters that may stand between an amount and its sign: the euro sign, a blank and the dollar
// sign.
bool is_money_filler(UChar32 c) { return c == 0x20AC || c == ' ' || c == '$'; }

bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool is_letter(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

// Behind a currency code of the code list standing at j ("eur"), else j. Other
// letters are words: "Zu- und Abschläge" after an amount gives it no sign.
std::size_t skip_currency_code(std::string_view h, std::size_t j) {
  if (h.size() - j < 3 || !std::all_of(h.begin() + j, h.begin() + j + 3, is_ascii_alpha)) return j;
  std::size_t next = j + 3;
  // A fourth letter makes it a longer word, so "euro" is not skipped as "eur".
  if (j + 3 < h.size() && is_letter(char_at(h, j + 3, next))) return j;
  std::string code(h.substr(j, 3));
  for (char& c : code) c = static_cast<char>(c & ~0x20);  // ASCII upper case
  return is_currency_code(code) ? j + 3 : j;
}

}  // namespace

// The sign is dropped here, because match_amount_value checks it separately next to each
// occurrence. For 1234.5 the two-place forms are "1.234,50", "1234,50", "1,234.50", "1234.50",
// "1'234.50" and "1 234,50"; three and four places follow in the same way. A value that is no
// number is searched as its lowered text.
std::vector<std::string> amount_spellings(std::string_view value) {
  std::vector<std::string> out;
  const auto number = Decimal::parse(value);
  if (!number) {
    out.push_back(unicode_lower(value));
    return out;
  }
  const Decimal a = number->abs();
  for (int places : kAmountPlaces) {
    const Decimal rounded = a.round(places, Rounding::HalfAwayFromZero);
    // Without decimals only a whole amount may be printed: 1234.5 rounds to 1235, which differs,
    // so no such spelling is made. With two or more places a rounded form is accepted, so 12.345
    // also gives "12.35".
    if (places == 0 && rounded != a) continue;
    const std::string print = rounded.to_fixed(places);
    const std::size_t dot = print.find('.');
    const std::string_view digits = std::string_view(print).substr(0, dot);
    const std::string_view decimals =
        dot == std::string::npos ? std::string_view() : std::string_view(print).substr(dot + 1);
    for (const auto& style : kStyles) {
      std::string s = group_digits(digits, style.thousands);
      if (!decimals.empty()) {
        s += style.decimal;
        s.append(decimals);
      }
      // Styles often coincide, for example below 1000, where grouping changes nothing; sort_unique
      // removes the repeats.
      out.push_back(std::move(s));
    }
  }
  sort_unique(out);
  return out;
}

std::vector<std::string> date_spellings(std::string_view value) {
  std::vector<std::string> out;
  const auto date = read_date(value);
  if (!date) {
    // Blanks are removed as in the month-name spellings below, so this text too can match the
    // compact page form.
    out.push_back(remove_blanks(unicode_lower(value)));
    return out;
  }
  const unsigned day = static_cast<unsigned>(date->day());
  const unsigned month = static_cast<unsigned>(date->month());
  const int year = static_cast<int>(date->year());
  const std::string D = std::to_string(day), D2 = two_digits(day);
  const std::string M = std::to_string(month), M2 = two_digits(month);
  // The padding matters for years such as 2005, where the remainder 5 must become "05".
  const std::string Y = std::to_string(year), YY2 = two_digits(static_cast<unsigned>(year % 100));
  const std::string monat(kMonthsDe[month - 1]), name(kMonthsEn[month - 1]);
  // For 2024-03-05 this gives, among others, "05.03.2024", "5.3.24", "20240305", "5.märz2024" and
  // "march5,2024". The forms with a month name hold no blank, so a printed "5. März 2024" is found
  // in the compact page form. With slashes both day first and month first are accepted.
  out = {
      D2 + "." + M2 + "." + Y,
      D + "." + M + "." + Y,
      D2 + "." + M2 + "." + YY2,
      D + "." + M + "." + YY2,
      Y + "-" + M2 + "-" + D2,
      D2 + "/" + M2 + "/" + Y,
      M2 + "/" + D2 + "/" + Y,
      D2 + "-" + M2 + "-" + Y,
      Y + M2 + D2,
      D + "." + monat + Y,
      D2 + "." + monat + Y,
      D + monat + Y,
      name + D + "," + Y,
      D + name + Y,
  };
  sort_unique(out);
  return out;
}

std::vector<std::string> percent_spellings(std::string_view value) {
  std::vector<std::string> out;
  const auto number = Decimal::parse(value);
  if (!number) {
    out.push_back(unicode_lower(value));
    return out;
  }
  // Surplus places are cut off, not rounded, and zeros are added where places are missing, so 19
  // also gives "19.0" and "19.00".
  const std::array<std::string, 3> prints{number->to_string(), number->to_fixed(1, Rounding::TowardZero),
                                          number->to_fixed(2, Rounding::TowardZero)};
  for (const auto& p : prints) {
    std::string comma = p;
    std::replace(comma.begin(), comma.end(), '.', ',');
    // Each print is tried with point and comma, with and without a blank before the percent sign.
    // The form without the blank also serves match_percent_value as the source of the bare number.
    for (const std::string& t : {p, comma}) {
      out.push_back(t + "%");
      out.push_back(t + " %");
    }
  }
  sort_unique(out);
  return out;
}

bool printed_negative(std::string_view h, std::size_t start, std::size_t end, bool blanks_kept) {
  std::size_t i = std::min(start, h.size());
  // At most three characters before the amount are read, and only money fillers are stepped over.
  // In "-€ 10,00" these are the blank, the euro sign and then the dash, which makes the amount
  // negative.
  for (int n = 0; n < 3 && i > 0; ++n) {
    const UChar32 c = char_before(h, i, i);
    if (is_money_filler(c)) continue;
    if (c == '(') return true;
    // A dash with a letter directly before it ends a word ("Kfz-"), it is no sign.
    std::size_t prev = i;
    // Besides the hyphen, the en dash and the minus sign count. At the start of the text nothing
    // can precede the dash, so it is a sign.
    if ((c == '-' || c == 0x2013 || c == 0x2212) && (!blanks_kept || i == 0 || !is_letter(char_before(h, i, prev))))
      return true;
    break;
  }
  std::size_t j = std::min(end, h.size()), next = j;
  while (j < h.size() && is_money_filler(char_at(h, j, next))) j = next;
  // Steps over the code in "10,00 EUR-", so that a sign printed behind the currency is still seen.
  j = skip_currency_code(h, j);
  while (j < h.size() && is_white_space(char_at(h, j, next))) j = next;
  if (j >= h.size()) return false;
  if (h[j] == '-') {
    ++j;
    while (j < h.size() && is_white_space(char_at(h, j, next))) j = next;
    // A dash followed by a digit belongs to what comes next: in "10,00 -5,00" the first amount is
    // not negative, while "10,00-" is.
    return j >= h.size() || !is_ascii_digit(h[j]);
  }
  const UChar32 c = char_at(h, j, next);
  return c == 0x2212 || c == ')';
}

// Pass 1 searches the spaced page texts, pass 2 the compact ones with blanks removed from the
// spellings. An occurrence with the expected sign returns at once; one with only the other sign is
// remembered and reported as a conflict if both passes end without a hit. With either_sign the
// printed sign is not read, so no conflict can arise.
ValueMatch match_amount_value(const std::vector<PageText>& pages, std::string_view value, bool either_sign) {
  const auto number = Decimal::parse(value);
  const bool expect_negative = number && number->sign() < 0;
  const std::vector<std::string> spellings = amount_spellings(value);
  std::optional<ValueMatch> conflict;
  for (int pass = 1; pass <= 2; ++pass) {
    // Needles of this pass (empty: skipped) and the digit runs that rule out a page.
    std::vector<std::string> needles;
    std::vector<std::size_t> key_of;
    std::vector<std::string_view> keys;
    for (const auto& spelling : spellings) {
      std::string n = pass == 1 ? spelling : remove_blanks(spelling);
      // Without white space, neighbouring text runs together and a short number would turn up by
      // chance, so needles with fewer than three digits are left out. The cleared entry stays in
      // place to keep needles and spellings on the same index.
      if (pass == 2 && digit_count(n) < 3) n.clear();
      needles.push_back(std::move(n));
    }
    // The keys are views into the needles, so this loop must run after the needles are complete: a
    // growing vector could move its strings and leave the views dangling.
    for (const auto& n : needles) {
      const std::string_view key = longest_digit_run(n);
      const auto known = std::find(keys.begin(), keys.end(), key);
      key_of.push_back(static_cast<std::size_t>(known - keys.begin()));
      if (known == keys.end()) keys.push_back(key);
    }
    for (std::size_t pi = 0; pi < pages.size(); ++pi) {
      const std::string& hay = pass == 1 ? pages[pi].spaced : pages[pi].compact;
      // One entry per key for this page: -1 not searched yet, 0 absent, 1 present. Spellings that
      // share a digit run share the answer.
      std::vector<signed char> key_found(keys.size(), -1);
      for (std::size_t si = 0; si < spellings.size(); ++si) {
        const std::string& needle = needles[si];
        if (needle.empty()) continue;
        signed char& has_key = key_found[key_of[si]];
        if (has_key < 0) has_key = find_from(hay, keys[key_of[si]], 0) != std::string::npos;
        if (!has_key) continue;
        int kept = 0;
        bool right_sign = false;
        for (std::size_t at = find_from(hay, needle, 0); at != std::string::npos && kept < kMaxKeptOccurrences;
             at = find_from(hay, needle, at + 1)) {
          if (!at_digit_boundary(hay, at, at + needle.size())) continue;
          ++kept;
          if (either_sign || printed_negative(hay, at, at + needle.size(), pass == 1) == expect_negative) {
            right_sign = true;
            break;
          }
        }
        if (right_sign) return ValueMatch{MatchStatus::Found, page_number(pi), spellings[si]};
        // The first conflict is kept and the search goes on, because a later spelling, page or
        // pass may still show the right sign.
        if (kept > 0 && !conflict) conflict = ValueMatch{MatchStatus::Conflict, page_number(pi), spellings[si]};
      }
    }
  }
  if (conflict) return *conflict;
  return {};
}

std::optional<ValueMatch> search_spellings(const std::vector<PageText>& pages,
                                           const std::vector<std::string>& spellings) {
  for (std::size_t pi = 0; pi < pages.size(); ++pi)
    for (const auto& s : spellings)
      if (contains_at_boundary(pages[pi].spaced, s, true)) return ValueMatch{MatchStatus::Found, page_number(pi), s};
  for (std::size_t pi = 0; pi < pages.size(); ++pi) {
    for (const auto& s : spellings) {
      const std::string t = remove_blanks(s);
      // The compact form asks for three digits, as in match_amount_value: "19 %" is not searched
      // here, "19,00 %" is. The spelling is reported as listed, with its blank.
      if (digit_count(t) >= 3 && contains_at_boundary(pages[pi].compact, t, true))
        return ValueMatch{MatchStatus::Found, page_number(pi), s};
    }
  }
  return std::nullopt;
}

ValueMatch match_date_value(const std::vector<PageText>& pages, std::string_view value) {
  if (auto m = search_spellings(pages, date_spellings(value))) return *m;
  return {};
}

// A number printed with its percent sign is a full match. Only when no page has one is the bare
// number searched, and that gives no more than a partial match, since it may stand for something
// else.
ValueMatch match_percent_value(const std::vector<PageText>& pages, std::string_view value) {
  const std::vector<std::string> spellings = percent_spellings(value);
  if (auto m = search_spellings(pages, spellings)) return *m;
  for (std::size_t pi = 0; pi < pages.size(); ++pi) {
    for (const auto& s : spellings) {
      // The spelling with a blank differs only in that blank, so it would lead to the same bare
      // number again.
      if (s.find(' ') != std::string::npos) continue;
      std::string_view x = s;
      while (!x.empty() && x.back() == '%') x.remove_suffix(1);
      // The blanks on both sides demand a word of its own, so "19" is not taken from "a19" or
      // "19x".
      const std::string needle = " " + std::string(x) + " ";
      if (contains_at_boundary(pages[pi].spaced, needle, true))
        return ValueMatch{MatchStatus::Partial, page_number(pi), std::string(x)};
    }
  }
  return {};
}

}  // namespace lr
