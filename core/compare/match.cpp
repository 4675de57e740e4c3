// Search forms of page texts and the searches for text and code values.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

#include "core/compare/match.h"
#include "core/compare/internal.h"
#include "core/lib/text.h"

namespace lr {

using namespace compare_detail;

namespace {

// Decides which characters value_words keeps at the ends of a word. A negative code point, which
// char_at gives for an invalid sequence, counts as neither letter nor digit, so such bytes are
// trimmed like punctuation.
bool is_letter_or_digit(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// An empty text does not count as a number, so it gets no digit boundary in match_code_value.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_ascii_digit(c)) return false;
  return true;
}

// Walks the lowered text once; on_char gets each piece of text that is no
// white space, on_space each white-space character.
template <class Char, class Space>
void walk_white_space(std::string_view s, Char on_char, Space on_space) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      if (b == ' ' || (b >= '\t' && b <= '\r')) on_space();
      else on_char(s.substr(start, 1));
      continue;
    }
    // The last argument is a reference, so this call also moves the walk behind the code point,
    // while start still marks where it began. An invalid sequence is handed on with its bytes
    // unchanged.
    const UChar32 c = char_at(s, i, i);
    if (c >= 0 && u_isUWhiteSpace(c)) on_space();
    else on_char(s.substr(start, i - start));
  }
}

std::string spaced_from_lower(std::string_view lower) {
  std::string out;
  out.reserve(lower.size());
  bool gap = false;
  walk_white_space(
      lower,
      [&](std::string_view piece) {
        // A gap turns into a blank only once more text follows. That shrinks each run to one blank
        // and leaves none at either end: " a \n b " gives "a b".
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out.append(piece);
      },
      [&] { gap = true; });
  return out;
}

std::string compact_from_lower(std::string_view lower) {
  std::string out;
  out.reserve(lower.size());
  walk_white_space(
      lower, [&](std::string_view piece) { out.append(piece); }, [] {});
  return out;
}

// Number of code points in s.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "für" has 4
  // bytes but counts 3.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// First occurrence at or after a query position. Queries must not go back:
// then every stretch of the text is scanned at most once.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view hay, std::string_view word) : hay_(hay), word_(word) {}
  std::size_t next(std::size_t p) {
    // Once a search has failed, it would fail from every later position too, so the text is not
    // scanned again.
    if (exhausted_) return std::string_view::npos;
    // The remembered hit is still the first one at or after p, because queries do not go back
    // behind the position it was searched from.
    if (have_ && at_ >= p) return at_;
    at_ = find_from(hay_, word_, p);
    have_ = true;
    exhausted_ = at_ == std::string_view::npos;
    return at_;
  }

 private:
  std::string_view hay_, word_;
  std::size_t at_ = 0;
  bool have_ = false;
  bool exhausted_ = false;
};

}  // namespace

std::string normalize_spaced(std::string_view text) { return spaced_from_lower(unicode_lower(text)); }

std::string normalize_compact(std::string_view text) { return compact_from_lower(unicode_lower(text)); }

PageText make_page_text(std::string_view text) {
  // Both forms are built from one lowered copy, so the page goes through the Unicode mapping only
  // once.
  const std::string lower = unicode_lower(text);
  return PageText{spaced_from_lower(lower), compact_from_lower(lower)};
}

bool at_digit_boundary(std::string_view h, std::size_t start, std::size_t end) {
  auto digit_at = [&](std::size_t i) { return i < h.size() && is_ascii_digit(h[i]); };
  if (start > 0) {
    const char b = h[start - 1];
    if (is_ascii_digit(b)) return false;
    // A separator joined to a digit makes the occurrence a piece of a longer number: "50" is
    // refused in "1,50". The same test below refuses "12" in "12.5" but accepts it in "am 12.",
    // where no digit follows the full stop.
    if ((b == '.' || b == ',') && start >= 2 && digit_at(start - 2)) return false;
  }
  if (end < h.size()) {
    const char a = h[end];
    if (is_ascii_digit(a)) return false;
    if ((a == '.' || a == ',') && digit_at(end + 1)) return false;
  }
  return true;
}

bool contains_at_boundary(std::string_view haystack, std::string_view needle, bool digit_bounded) {
  if (needle.empty()) return false;
  if (!digit_bounded) return find_from(haystack, needle, 0) != std::string_view::npos;
  // A refused occurrence does not end the search: "12" in "112 12" is refused at byte 1 and
  // accepted at byte 4.
  for (std::size_t at = find_from(haystack, needle, 0); at != std::string_view::npos;
       at = find_from(haystack, needle, at + 1)) {
    if (at_digit_boundary(haystack, at, at + needle.size())) return true;
  }
  return false;
}

std::vector<std::string> value_words(std::string_view spaced) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos <= spaced.size()) {
    std::size_t blank = spaced.find(' ', pos);
    if (blank == std::string_view::npos) blank = spaced.size();
    std::string_view piece = spaced.substr(pos, blank - pos);
    pos = blank + 1;
    // The length is taken in characters and before trimming, so "ag" is dropped while "(ag" stays
    // and becomes "ag". A piece made only of punctuation is trimmed to nothing below and dropped
    // there.
    if (char_count(piece) < 3) continue;
    std::size_t begin = 0, end = piece.size(), at = 0;
    while (begin < end && !is_letter_or_digit(char_at(piece, begin, at))) begin = at;
    while (end > begin && !is_letter_or_digit(char_before(piece, end, at))) end = at;
    if (end > begin) words.emplace_back(piece.substr(begin, end - begin));
  }
  return words;
}

// The chain of one occurrence of the first word is the greedy placement of
// every word at its first occurrence after the previous one. Its positions
// grow with the occurrence it starts from, so each word's search only moves
// forward over the whole call: time linear in the page, whatever the number
// of occurrences of the first word.
bool words_in_order_near(std::string_view haystack, const std::vector<std::string>& words, std::size_t window) {
  if (words.empty()) return false;
  std::vector<ForwardFinder> finders;
  finders.reserve(words.size());
  for (const auto& w : words) finders.emplace_back(haystack, w);
  const std::string_view first = words.front();
  std::size_t from = 0;
  while (from <= haystack.size()) {
    const std::size_t s = find_from(haystack, first, from);
    if (s == std::string_view::npos) return false;
    from = s + std::max<std::size_t>(first.size(), 1);
    std::size_t p = s;
    bool placed = true;
    // The first finder is asked from s and returns s itself. Each later word is searched from
    // behind the previous one, so two words cannot share the same bytes.
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::size_t at = finders[i].next(p);
      // A later occurrence of the first word searches from further on still.
      if (at == std::string_view::npos) return false;
      // Too far from this start, but a later one may fit. With a window of 20, "muster" at 0 and
      // 100 and "gmbh" at 107, the first start fails with 107 and the second passes with 7.
      if (at - s > window) {
        placed = false;
        break;
      }
      p = at + words[i].size();
    }
    if (placed) return true;
  }
  return false;
}

std::string remove_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// The whole value is tried on all pages before any single words, so an exact hit on a late page
// beats scattered words on an early one. The compact form also finds a value that the page breaks
// over lines or prints with other spacing.
ValueMatch match_text_value(const std::vector<PageText>& pages, std::string_view value) {
  const std::string spaced = normalize_spaced(value);
  const std::string compact = normalize_compact(value);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (find_from(pages[i].spaced, spaced, 0) != std::string::npos ||
        find_from(pages[i].compact, compact, 0) != std::string::npos)
      return ValueMatch{MatchStatus::Found, page_number(i), std::string(value)};
  }
  const std::vector<std::string> words = value_words(spaced);
  if (words.empty()) return {};
  const std::size_t n = words.size();
  // The window grows with the value and leaves room for text printed between its words: "muster
  // gmbh" has 11 bytes and gets 3 * 11 + 20 = 53.
  const std::size_t window = 3 * spaced.size() + 20;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::size_t k = 0;
    for (const auto& w : words) k += find_from(pages[i].spaced, w, 0) != std::string::npos;
    if (k == n) {
      if (words_in_order_near(pages[i].spaced, words, window))
        return ValueMatch{MatchStatus::Found, page_number(i), std::string(value)};
      return ValueMatch{MatchStatus::Partial, page_number(i), std::nullopt};
    }
    // At least half of the words make a partial match, and the first page to reach that ends the
    // search. With three words, two suffice (4 >= 3), while one (2 < 3) moves on to the next page.
    if (2 * k >= n) return ValueMatch{MatchStatus::Partial, page_number(i), std::nullopt};
  }
  return {};
}

// A value of digits alone must stand as a number of its own, so "4711" is not found in "14711"; a
// value with other characters is a plain substring search. The digit test is made for each form
// separately, because "12 34" holds a blank but its compact form "1234" is all digits. The compact
// form comes second, on all pages again, since joined text can bring unrelated neighbours
// together.
ValueMatch match_code_value(const std::vector<PageText>& pages, std::string_view value) {
  const std::string spaced = normalize_spaced(value);
  const bool spaced_digits = all_digits(spaced);
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (contains_at_boundary(pages[i].spaced, spaced, spaced_digits))
      return ValueMatch{MatchStatus::Found, page_number(i), std::string(value)};
  const std::string compact = normalize_compact(value);
  const bool compact_digits = all_digits(compact);
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (contains_at_boundary(pages[i].compact, compact, compact_digits))
      return ValueMatch{MatchStatus::Found, page_number(i), std::string(value)};
  return {};
}

}  // namespace lr
