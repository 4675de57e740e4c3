#include "core/lib/file_name.h"

#include <cstdint>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/lib/text.h"

namespace lr {
namespace {

struct CodePoint {
  UChar32 c;
  std::size_t begin, end;
};

std::vector<CodePoint> code_points(std::string_view s) {
  std::vector<CodePoint> out;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    out.push_back({c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
  }
  return out;
}

bool is_device_name(std::string_view base) {
  const std::string b = ascii_lower(base);
  if (b == "con" || b == "prn" || b == "aux" || b == "nul") return true;
  return b.size() == 4 && (b.starts_with("com") || b.starts_with("lpt")) && b[3] >= '1' && b[3] <= '9';
}

std::string no_device(std::string_view name) {
  // "CON", "con.txt" and "Com1 .pdf" all name a device on Windows.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return is_device_name(base) ? "_" + std::string(name) : std::string(name);
}

std::string bound_length(std::string name) {
  const auto cps = code_points(name);
  if (cps.size() <= kSafeNameMax) return name;
  // Keep a short extension whole and shorten the part before it.
  std::size_t ext_start = name.size();
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16) ext_start = dot;
  const std::string ext = name.substr(ext_start);
  const std::size_t ext_cps = code_points(ext).size();
  const std::size_t keep = kSafeNameMax - ext_cps;
  std::string stem = name.substr(0, cps[keep].begin);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  if (stem.empty()) stem = "datei";
  return stem + ext;
}

}  // namespace

std::string safe_file_name(std::string_view name) {
  std::string replaced;
  for (const auto& cp : code_points(name)) {
    const UChar32 c = cp.c;
    const bool bad = c < 0 || c <= 0x1F || (c >= 0x7F && c <= 0x9F) ||
                     (c < 0x80 && std::string_view("\"<>:/\\|?*").find(static_cast<char>(c)) != std::string_view::npos);
    if (bad) replaced += '_';
    else replaced.append(name.substr(cp.begin, cp.end - cp.begin));
  }
  // White space from both ends, then full stops from both ends.
  auto cps = code_points(replaced);
  std::size_t b = 0, e = cps.size();
  while (b < e && u_isUWhiteSpace(cps[b].c)) ++b;
  while (e > b && u_isUWhiteSpace(cps[e - 1].c)) --e;
  std::string trimmed = b < e ? replaced.substr(cps[b].begin, cps[e - 1].end - cps[b].begin) : std::string();
  const auto first = trimmed.find_first_not_of('.');
  if (first == std::string::npos) return "datei";
  trimmed = trimmed.substr(first, trimmed.find_last_not_of('.') - first + 1);
  return no_device(bound_length(std::move(trimmed)));
}

}  // namespace lr
