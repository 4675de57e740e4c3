#include "app/pdfexport/file_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/lib/text.h"

namespace lr {
namespace {

bool unsafe_char(UChar32 c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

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

std::string safe_file_name(std::string_view name) {
  // Code points of the replaced text, so that trimming sees characters.
  std::u32string chars;
  for (int32_t i = 0, n = static_cast<int32_t>(name.size()); i < n;) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(name.data()), i, n, c);
    if (c < 0) c = 0xFFFD;
    chars.push_back(unsafe_char(c) ? U'_' : static_cast<char32_t>(c));
  }
  std::size_t b = 0, e = chars.size();
  while (b < e && u_isUWhiteSpace(static_cast<UChar32>(chars[b]))) ++b;
  while (e > b && u_isUWhiteSpace(static_cast<UChar32>(chars[e - 1]))) --e;
  while (b < e && chars[b] == U'.') ++b;
  while (e > b && chars[e - 1] == U'.') --e;
  if (b == e) return "datei";
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    char buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, static_cast<UChar32>(chars[i]), error);
    if (error) continue;
    out.append(buf, static_cast<std::size_t>(len));
  }
  return out;
}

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
