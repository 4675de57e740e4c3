#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace lr {
// ASCII classes as the C locale has them; no byte from 0x80 on counts.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// ' ', '\t', '\n', '\v', '\f' and '\r'.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// XML's white space: space, tab, line feed and carriage return.
constexpr bool is_xml_space(char32_t c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }
// The value of a hexadecimal digit of either case; -1 for any other byte.
int hex_digit_value(char c);

// Two hexadecimal digits per byte, lower case unless upper.
std::string hex_text(std::string_view bytes, bool upper = false);

// Trims Unicode White_Space at both ends.
std::string_view trim_ws(std::string_view s);
// Trims is_ascii_space at both ends; other white space stays.
std::string_view trim_ascii(std::string_view s);
// Whether s is one of the texts of set.
bool one_of(std::string_view s, std::initializer_list<std::string_view> set);
// Equal once ASCII A-Z are folded to a-z; no other case mapping.
bool ascii_eq_ignore_case(std::string_view a, std::string_view b);
// Only ASCII A-Z lowered; every other byte kept.
std::string ascii_lower(std::string_view s);
// Full Unicode lower case (root locale); plain ASCII takes a short cut.
std::string unicode_lower(std::string_view s);
// A profile or conformance-level text compared across spellings: upper case,
// '-' and '_' as blanks, trimmed; "comfort", "en-16931", "EN_16931" -> "EN 16931";
// "basic-wl" -> "BASIC WL".
std::string normalize_conformance_level(std::string_view level);
// Each "%" with two hexadecimal digits becomes that byte; everything else,
// a "%" without two digits included, stays. Invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view text);
// Appends one code point as UTF-8; the caller keeps it a valid scalar value.
void append_utf8(std::string& out, char32_t c);
// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy_text(std::string_view bytes);
// UTF-16 bytes as UTF-8 text, every unpaired surrogate replaced by U+FFFD; an
// odd last byte is ignored.
std::string utf16_lossy_text(std::string_view bytes, bool little_endian);
}  // namespace lr
