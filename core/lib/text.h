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
}  // namespace lr
