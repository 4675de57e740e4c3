#pragma once
// File names around the PDF export: the name a save dialog proposes and the
// extension every export target carries.

#include <string>
#include <string_view>

namespace lr {

// Characters a file name cannot hold become "_", white space and then dots
// are trimmed from both ends; never empty ("datei").
std::string safe_file_name(std::string_view name);

// Whether the path's file name has the extension "pdf" in any ASCII case.
bool has_pdf_extension(std::string_view path);

// The path with the file name's extension made "pdf": kept as chosen when it
// already is, replaced when another one (also an empty one behind a final
// ".") stands there, appended when there is none. The folder stays.
std::string with_pdf_extension(std::string_view path);

}  // namespace lr
