#pragma once
#include <string_view>

namespace lr {
// Trims Unicode White_Space at both ends.
std::string_view trim_ws(std::string_view s);
}  // namespace lr
