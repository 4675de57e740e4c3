#pragma once
// Building blocks of the comparison: the two search forms of a page text and
// the searches for one value by its kind. Pure functions; none fails. Lengths
// and offsets count bytes of UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/compare.h"

namespace lr {

struct PageText {
  std::string spaced;   // normalize_spaced of the page
  std::string compact;  // normalize_compact of the page
};

struct ValueMatch {
  MatchStatus status = MatchStatus::Missing;
  std::optional<std::uint32_t> page;
  std::optional<std::string> matched;
};

enum class CompareKind : std::uint8_t { Text = 0, Code = 1, Amount = 2, AmountEitherSign = 3, Date = 4, Percent = 5 };

// Lower case (full mapping), white-space runs as one blank, no blank at either end.
std::string normalize_spaced(std::string_view text);
// Lower case without any white space.
std::string normalize_compact(std::string_view text);
PageText make_page_text(std::string_view text);

// With digit_bounded, an occurrence counts only when no digit, and no "." or
// "," joined to a digit, stands directly before or after it.
bool contains_at_boundary(std::string_view haystack, std::string_view needle, bool digit_bounded);
// The occurrence [start, end) passes the boundary rule above.
bool at_digit_boundary(std::string_view haystack, std::size_t start, std::size_t end);
std::vector<std::string> value_words(std::string_view spaced);
// Some occurrence of the first word starts a chain placing every word in
// order, each starting at most `window` bytes after that occurrence.
bool words_in_order_near(std::string_view haystack, const std::vector<std::string>& words, std::size_t window);
std::string remove_blanks(std::string_view text);

ValueMatch match_text_value(const std::vector<PageText>& pages, std::string_view value);
ValueMatch match_code_value(const std::vector<PageText>& pages, std::string_view value);

std::vector<std::string> amount_spellings(std::string_view value);
std::vector<std::string> date_spellings(std::string_view value);
std::vector<std::string> percent_spellings(std::string_view value);
// The sign printed around the occurrence [start, end). A dash with a letter
// directly before it ends a word, no sign, but only where the haystack kept
// its blanks: the compact form joins "Rabatt -10,00" to "rabatt-10,00".
bool printed_negative(std::string_view haystack, std::size_t start, std::size_t end, bool blanks_kept = true);
ValueMatch match_amount_value(const std::vector<PageText>& pages, std::string_view value, bool either_sign);
// Present only when found.
std::optional<ValueMatch> search_spellings(const std::vector<PageText>& pages,
                                           const std::vector<std::string>& spellings);
ValueMatch match_date_value(const std::vector<PageText>& pages, std::string_view value);
ValueMatch match_percent_value(const std::vector<PageText>& pages, std::string_view value);

ValueMatch match_value_in_pages(const std::vector<PageText>& pages, std::string_view value, CompareKind kind);
// Appends one item for a value that is present and not blank once trimmed.
void compare_with_pdf(const std::vector<PageText>& pages, std::vector<CompareItem>& items, std::string_view bt,
                      std::string_view label, const std::optional<std::string>& value, CompareKind kind, bool important,
                      std::string_view group);

// From the finished item list: "mismatch" on an important conflict; else
// "partial" or "mismatch" by the number of important values missing when
// anything is missing or in conflict; else "match" from 90 % found (a
// partial counts half); nothing compared is "not_compared".
CompareVerdict decide_verdict(const std::vector<CompareItem>& items);

}  // namespace lr
