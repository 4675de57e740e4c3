/*
 * Byte and text helpers on string views: some look at single ASCII bytes, the others decode UTF-8
 * or UTF-16 through ICU. The trimming functions return views into the caller's buffer, so their
 * result lives only as long as that buffer, while the converting ones build a new string.
 * Malformed text is no error: the lossy readers put U+FFFD in its place, and percent_decode ends
 * in the same UTF-8 reader.
 */
#include "core/lib/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace lr {

void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t len = 0;
  U8_APPEND_UNSAFE(buf, len, static_cast<UChar32>(c));
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex_text(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (char c : bytes) {
    // As unsigned, 0xE4 splits into 14 and 4, giving "e4"; a signed char would be negative and
    // index outside digits.
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> set) {
  for (std::string_view t : set)
    if (t == s) return true;
  return false;
}

std::string_view trim_ws(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t begin = 0, end = static_cast<int32_t>(s.size());
  // i runs ahead and begin follows only once the code point is known to be white space, so a
  // multi-byte space is dropped whole. An ill-formed sequence gives a negative c and ends the
  // trim.
  while (begin < end) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

namespace {

// Sets 0x20 in every byte that holds an ASCII capital; bytes >= 0x80 untouched.
std::uint64_t fold_ascii8(std::uint64_t x) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // With the top bit cleared, a byte is at most 0x7F and the sums below at most 0xBE, so no carry
  // leaks into the next byte.
  const std::uint64_t low7 = x & ~kHigh;
  const std::uint64_t ge_a = low7 + kOnes * (0x80 - 'A');
  const std::uint64_t gt_z = low7 + kOnes * (0x80 - 'Z' - 1);
  // The top bit of ge_a is set from 'A' on, that of gt_z from '[' on, so they differ just for
  // capitals; ~x drops bytes from 0x80 on. 'A' (0x41) gives 0x80 and 0x66, the mask keeps 0x80,
  // and shifted by two it is the 0x20 that makes 0x61.
  const std::uint64_t upper = (ge_a ^ gt_z) & ~x & kHigh;
  return x | (upper >> 2);
}

bool block16_eq(const char* a, const char* b) {
  std::uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  return fold_ascii8(a0) == fold_ascii8(b0) && fold_ascii8(a1) == fold_ascii8(b1);
}

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool ascii_eq_ignore_case(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  // The overlapping last block further down needs 16 bytes to lie on, so shorter texts go byte by
  // byte. With n = 20 the blocks start at 0 and then at 4.
  if (n < 16) {
    for (std::size_t i = 0; i < n; ++i)
      if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return true;
  }
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (!block16_eq(a.data() + i, b.data() + i)) return false;
  // A last block overlapping the previous one covers the remainder.
  return i == n || block16_eq(a.data() + n - 16, b.data() + n - 16);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold_ascii(c);
  return out;
}

std::string unicode_lower(std::string_view s) {
  std::string out;
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out.reserve(s.size());
    for (char c : s) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    return out;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string normalize_conformance_level(std::string_view level) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(level.data(), static_cast<int32_t>(level.size())));
  u.toUpper(icu::Locale::getRoot());
  icu::UnicodeString mapped;
  for (int32_t i = 0; i < u.length(); ++i) {
    const char16_t c = u.charAt(i);
    mapped.append(c == u'-' || c == u'_' ? char16_t(u' ') : c);
  }
  int32_t b = 0, e = mapped.length();
  while (b < e && u_isUWhiteSpace(mapped.char32At(b))) b = mapped.moveIndex32(b, 1);
  while (e > b) {
    const int32_t prev = mapped.moveIndex32(e, -1);
    if (!u_isUWhiteSpace(mapped.char32At(prev))) break;
    e = prev;
  }
  std::string out;
  mapped.tempSubStringBetween(b, e).toUTF8String(out);
  // Spellings without a blank are joined to the spaced ones here: "basicwl" arrives as "BASICWL".
  // "en-16931" is already "EN 16931" by now and needs no case.
  if (out == "EN16931" || out == "COMFORT") return "EN 16931";
  if (out == "BASICWL") return "BASIC WL";
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%4" at the end stays as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]);
      const int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Checked only after all bytes are joined, since one character may span several escapes:
  // "%C3%A4" is a single ä.
  return utf8_lossy_text(bytes);
}

std::string utf8_lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::int32_t n = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < n) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) out.append("\xEF\xBF\xBD");
    else out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
  }
  return out;
}

std::string utf16_lossy_text(std::string_view bytes, bool little_endian) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> char16_t {
    const auto b0 = static_cast<std::uint8_t>(bytes[2 * i]), b1 = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    return static_cast<char16_t>(little_endian ? b0 | (b1 << 8) : (b0 << 8) | b1);
  };
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    // A pair is joined only when its second half is there: D83D DE00 becomes U+1F600, and the
    // extra ++i skips the trail. Other surrogates fall to the next branch, which keeps append_utf8
    // to valid scalar values.
    if (U16_IS_LEAD(c) && i + 1 < units && U16_IS_TRAIL(unit(i + 1))) {
      c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(c, unit(i + 1)));
      ++i;
    } else if (U16_IS_SURROGATE(c)) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace lr
