#pragma once
// What the build-time tools share in writing their generated sources: string
// literals, the table of carried files and the rewrite only on change.
#include <cstddef>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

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

// The table `name` of (path, bytes) rows and its count `count_name`; row i
// points at the array `<data_prefix>i` written before.
inline void write_table(std::ostream& out, const char* name, const char* count_name, const char* data_prefix,
                        const std::vector<std::string>& paths) {
  out << "extern const EmbeddedArtefact " << name << "[] = {\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    out << "  {";
    write_literal(out, paths[i]);
    out << ", {" << data_prefix << i << ", sizeof(" << data_prefix << i << ") - 1}},\n";
  }
  if (paths.empty()) out << "  {{}, {}},\n";
  out << "};\nextern const std::size_t " << count_name << " = " << paths.size() << ";\n\n"
      << "}  // namespace lr::artefacts_detail\n";
}

// Rewrites `path` only when `text` differs, so that an unchanged set does not
// recompile; the exit code of the tool.
inline int write_if_changed(const std::string& path, const std::string& text) {
  {
    std::ifstream old(path, std::ios::binary);
    if (old) {
      std::string prev((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
      if (prev == text) return 0;
    }
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return f ? 0 : 1;
}
