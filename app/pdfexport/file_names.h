#pragma once
// File names around the PDF export: the extension every export target carries.

#include <string>
#include <string_view>

namespace lr {

// Whether the path's file name has the extension "pdf" in any ASCII case.
bool has_pdf_extension(std::string_view path);

// The path with the file name's extension made "pdf": kept as chosen when it
// already is, replaced when another one (also an empty one behind a final
// ".") stands there, appended when there is none. The folder stays.
std::string with_pdf_extension(std::string_view path);

}  // namespace lr
