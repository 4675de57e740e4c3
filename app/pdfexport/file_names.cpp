#include "app/pdfexport/file_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/lib/text.h"

namespace lr {
namespace {

// Where the file name starts: after the last separator.
std::size_t name_start(std::string_view path) {
  auto sep = path.find_last_of('/');
  return sep == std::string_view::npos ? 0 : sep + 1;
}

// Position of the extension's dot inside path, or npos when the file name has
// no extension (no dot, only a leading dot, or "..").
std::size_t extension_dot(std::string_view path) {
  auto start = name_start(path);
  std::string_view name = path.substr(start);
  if (name == "..") return std::string_view::npos;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return start + dot;
}

}  // namespace

bool has_pdf_extension(std::string_view path) {
  auto dot = extension_dot(path);
  return dot != std::string_view::npos && ascii_eq_ignore_case(path.substr(dot + 1), "pdf");
}

std::string with_pdf_extension(std::string_view path) {
  if (has_pdf_extension(path)) return std::string(path);
  auto dot = extension_dot(path);
  std::string out(dot == std::string_view::npos ? path : path.substr(0, dot));
  out += ".pdf";
  return out;
}

}  // namespace lr
