#pragma once
// Small helpers shared by the comparison's sources.

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/lib/text.h"
#include "core/num/decimal.h"

namespace lr::compare_detail {

// The code point starting at byte i (negative for an invalid sequence); next
// is set behind it. Offsets stay size_t, whatever the length of the text.
inline UChar32 char_at(std::string_view s, std::size_t i, std::size_t& next) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data()) + i;
  const auto len = static_cast<std::int32_t>(std::min<std::size_t>(4, s.size() - i));
  std::int32_t k = 0;
  UChar32 c;
  U8_NEXT(p, k, len, c);
  next = i + static_cast<std::size_t>(k);
  return c;
}

// The code point ending at byte i; prev is set to its start.
inline UChar32 char_before(std::string_view s, std::size_t i, std::size_t& prev) {
  const std::size_t from = i >= 4 ? i - 4 : 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data()) + from;
  auto k = static_cast<std::int32_t>(i - from);
  UChar32 c;
  U8_PREV(p, 0, k, c);
  prev = from + static_cast<std::size_t>(k);
  return c;
}

// string_view::find, but a candidate's last byte is tested before the rest is
// compared: pages full of digits give many candidates for a number.
inline std::size_t find_from(std::string_view hay, std::string_view needle, std::size_t from) {
  const std::size_t n = needle.size();
  if (n == 0) return from <= hay.size() ? from : std::string_view::npos;
  if (hay.size() < n || from > hay.size() - n) return std::string_view::npos;
  const char* base = hay.data();
  const char* end = base + (hay.size() - n + 1);  // candidates start before end
  for (const char* p = base + from; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(end - p)));
    if (!p) break;
    if (p[n - 1] == needle[n - 1] && std::memcmp(p + 1, needle.data() + 1, n - 1) == 0)
      return static_cast<std::size_t>(p - base);
  }
  return std::string_view::npos;
}

// Page numbers count from 1.
inline std::uint32_t page_number(std::size_t index) {
  constexpr std::size_t kTop = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(index < kTop ? index + 1 : kTop);
}

// A decimal text, surrounding white space ignored; one leading sign allowed.
inline std::optional<Decimal> read_decimal(std::string_view text) { return Decimal::parse(trim_ws(text)); }

}  // namespace lr::compare_detail
