#pragma once
// The one way to make a name safe for the file system and for save dialogs.

#include <cstddef>
#include <string>
#include <string_view>

namespace lr {

// Characters a file name cannot hold become "_"; white space and then full
// stops are trimmed from both ends; no device name (CON, NUL, COM1 …); at most
// kSafeNameMax characters with a short extension kept; never empty ("datei").
inline constexpr std::size_t kSafeNameMax = 200;
std::string safe_file_name(std::string_view name);

}  // namespace lr
