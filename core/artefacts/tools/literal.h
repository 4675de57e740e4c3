#pragma once
// Writes bytes as a C++ string literal for the generated sources of the
// build-time tools.
#include <cstddef>
#include <ostream>
#include <string>

inline void write_literal(std::ostream& out, const std::string& bytes) {
  static const char* digits = "01234567";
  std::size_t col = 0;
  out << "\"";
  for (unsigned char c : bytes) {
    if (col >= 100) {
      out << "\"\n\"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      ++col;
    } else {
      // Always three octal digits, so a following digit never extends the escape.
      out << '\\' << digits[(c >> 6) & 7] << digits[(c >> 3) & 7] << digits[c & 7];
      col += 4;
    }
  }
  out << "\"";
}
