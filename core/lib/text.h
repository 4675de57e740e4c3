#pragma once
#include <string>
#include <string_view>

namespace lr {
// Trims Unicode White_Space at both ends.
std::string_view trim_ws(std::string_view s);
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
}  // namespace lr
