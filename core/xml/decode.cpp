/*
 * Turns the raw bytes of an XML file into UTF-8 text or a failure message. decode_xml_bytes tries
 * a byte order mark first, then plain UTF-8, and last a single-byte encoding named near the start
 * of the file. The order matters: single-byte decoding accepts any bytes, so it has to wait until
 * UTF-8 is ruled out. A byte order mark is binding, and a marked file that does not decode fails
 * instead of falling through.
 */
#include "core/xml/decode.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/lib/text.h"

namespace lr::xml {
namespace {

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    // Markup is mostly ASCII: skip plain bytes 32, then 8 at a time.
    if (i + 32 <= n) {
      uint64_t w[4];
      std::memcpy(w, p + i, 32);
      // A set top bit marks a non-ASCII byte, so one test on the combined words covers 32 bytes.
      // memcpy reads them without needing alignment. A block with such a byte falls through to the
      // smaller steps, and the loop returns to the large ones afterwards.
      if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) == 0) {
        i += 32;
        continue;
      }
    }
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    // Moves i past the sequence and sets c negative when it is ill-formed, which includes overlong
    // forms, surrogates and a sequence cut off at n.
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  // One 16-bit unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units,
  // so this room suffices.
  out.reserve(bytes.size() * 3 / 2);
  const size_t units = bytes.size() / 2;  // an odd last byte is ignored
  auto unit = [&](size_t k) -> uint16_t {
    auto b0 = static_cast<uint8_t>(bytes[2 * k]), b1 = static_cast<uint8_t>(bytes[2 * k + 1]);
    return little_endian ? static_cast<uint16_t>(b0 | (b1 << 8)) : static_cast<uint16_t>((b0 << 8) | b1);
  };
  for (size_t k = 0; k < units; ++k) {
    uint16_t u = unit(k);
    // A lead unit must be followed by a trail unit: D83D DE00 becomes U+1F600, and the extra ++k
    // skips the trail. A surrogate without its partner fails the whole text.
    if (U16_IS_LEAD(u)) {
      if (k + 1 >= units || !U16_IS_TRAIL(unit(k + 1))) return std::nullopt;
      append_utf8(out, U16_GET_SUPPLEMENTARY(u, unit(k + 1)));
      ++k;
    } else if (U16_IS_TRAIL(u)) {
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Code page 1252 for 0x80..0x9F; the five unassigned bytes map to themselves.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_single_byte(std::string_view bytes, bool cp1252) {
  std::string out;
  // The extra eighth is an estimate for characters that grow to two or three bytes; the string
  // grows if it falls short.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (cp1252 && b < 0xA0) {
      append_utf8(out, kCp1252High[b - 0x80]);
    } else {
      // Here the byte value is the code point, as in ISO 8859-1: 0xE4 becomes U+00E4. The table
      // above differs for 0x80, which becomes U+20AC.
      append_utf8(out, b);
    }
  }
  return out;
}

// Capitals are missing because the text searched has been lower-cased beforehand.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

// The encoding name must stand as a whole name: "iso-8859-15" is not "iso-8859-1".
bool contains_name(std::string_view hay, std::string_view name) {
  // A hit inside a longer name does not end the search; it resumes one character on, so a later
  // whole name is still found.
  for (size_t pos = hay.find(name); pos != std::string_view::npos; pos = hay.find(name, pos + 1)) {
    bool left_ok = pos == 0 || !is_name_char(hay[pos - 1]);
    size_t after = pos + name.size();
    bool right_ok = after >= hay.size() || !is_name_char(hay[after]);
    if (left_ok && right_ok) return true;
  }
  return false;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) { return utf8_lossy_text(bytes); }

Expected<std::string> decode_xml_bytes(std::string_view bytes) {
  auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    std::string_view rest = bytes.substr(3);
    if (!valid_utf8(rest)) return fail("Ungültiges UTF-8");
    return std::string(rest);
  }
  if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
    // FF FE means the low byte comes first, FE FF the high byte. The mark itself is cut off and
    // does not reach the text.
    auto text = decode_utf16(bytes.substr(2), at(0) == 0xFF);
    if (!text) return fail("Ungültiges UTF-16");
    return std::move(*text);
  }
  if (valid_utf8(bytes)) return std::string(bytes);

  // Only the head of the file is consulted, lower-cased, for a legacy encoding name.
  std::string head = ascii_lower(utf8_lossy(bytes.substr(0, std::min<size_t>(200, bytes.size()))));
  // Reached only by bytes that are not valid UTF-8, so a file that names iso-8859-1 but holds
  // plain ASCII has already been returned as it is. The encoding name in the XML declaration is
  // not rewritten, although the returned text is UTF-8.
  if (contains_name(head, "iso-8859-1") || contains_name(head, "latin1")) return decode_single_byte(bytes, false);
  if (contains_name(head, "windows-1252")) return decode_single_byte(bytes, true);
  return fail("Die Datei ist kein gültiges UTF-8.");
}

}  // namespace lr::xml
