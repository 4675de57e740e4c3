#pragma once
// Mail fixtures made at run time (tests and benchmarks): Outlook messages built with `gsf createole`
// from a folder of property streams, and helpers for MIME texts.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lr::test {

inline const std::string kUblInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>\n";
inline const std::string kPdfBytes = "%PDF-1.4\n% kein echtes PDF\n%%EOF\n";

// UTF-16LE of an ASCII or Latin-1 text given as UTF-8 (enough for fixtures).
inline std::string utf16le(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xC0 && i + 1 < utf8.size()) c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// A property stream with a 32-byte header and the given 16-byte entries.
inline std::string property_stream(const std::map<std::string, unsigned long long>& time_entries = {}) {
  std::string s(32, '\0');
  for (const auto& [tag4, value] : time_entries) {
    std::string e(16, '\0');
    e.replace(0, 4, tag4);
    for (int i = 0; i < 8; ++i) e[8 + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    s += e;
  }
  return s;
}

inline std::string base64(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(in.size() / 3 * 4 + in.size() / 57 * 2 + 8);
  std::size_t i = 0, line = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += {abc[v >> 18], abc[v >> 12 & 63], abc[v >> 6 & 63], abc[v & 63]};
    if (++line == 19) {
      out += "\r\n";
      line = 0;
    }
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {abc[v >> 18], abc[v >> 12 & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
    out += {abc[v >> 18], abc[v >> 12 & 63], abc[v >> 6 & 63], '='};
  }
  return out + "\r\n";
}

// Builds a compound file from entries "a/b/stream" → bytes (storages are the
// folders on the way) with `gsf createole`, in a scratch folder of its own.
inline std::string make_compound(const std::map<std::string, std::string>& entries) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "msg-fixture-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  const std::filesystem::path dir = std::filesystem::path(tmpl) / "tree";
  std::filesystem::create_directories(dir);
  std::string tops;
  for (const auto& [path, bytes] : entries) {
    const std::filesystem::path p = dir / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (const auto& e : std::filesystem::directory_iterator(dir)) tops += " '" + e.path().filename().string() + "'";
  const std::filesystem::path out = std::filesystem::path(tmpl) / "out.cfb";
  const std::string cmd =
      "cd '" + dir.string() + "' && gsf createole '" + out.string() + "'" + tops + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ostringstream read;
  read << std::ifstream(out, std::ios::binary).rdbuf();
  std::string bytes = read.str();
  std::filesystem::remove_all(tmpl);
  if (rc != 0 || bytes.empty()) throw std::runtime_error("gsf createole failed");
  return bytes;
}

// A simple Outlook message: subject, one attachment per (name, bytes).
inline std::string make_msg(const std::string& subject,
                            const std::vector<std::pair<std::string, std::string>>& attachments,
                            const std::string& prefix = "") {
  std::map<std::string, std::string> e;
  e[prefix + "__properties_version1.0"] = property_stream();
  e[prefix + "__substg1.0_0037001F"] = utf16le(subject);
  char num[32];
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    std::snprintf(num, sizeof num, "%08zX", i);
    const std::string a = prefix + "__attach_version1.0_#" + num + "/";
    e[a + "__substg1.0_3707001F"] = utf16le(attachments[i].first);
    e[a + "__substg1.0_37010102"] = attachments[i].second;
  }
  return make_compound(e);
}

}  // namespace lr::test
