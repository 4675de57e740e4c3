/*
 * Feeds raw bytes to decode_xml_bytes and compares the UTF-8 text or the German error it answers.
 * The table follows the order of decisions: a byte-order mark settles the encoding, even against a
 * declaration; without one, valid UTF-8 is kept as it is; only then does an encoding name near the
 * start allow a single-byte reading. Input that fits none of these must be refused.
 */
#include <gtest/gtest.h>

#include "core/xml/decode.h"

using lr::xml::decode_xml_bytes;

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  bool ok;
  std::string expected;  // decoded text or error text
};

// Builds the string byte by byte, so zero bytes survive; a literal converted to std::string would
// end at the first one.
std::string B(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(DecodeXmlBytes, Table) {
  // The declarations are plain ASCII, so the bytes appended to them decide whether the text is
  // valid UTF-8 or falls back to the declared encoding.
  const std::string latin_decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>";
  const std::string cp_decl = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>";
  // Pushes the encoding name beyond the stretch at the start that is searched for it.
  std::string padding(210, ' ');
  // In the surrogate pair case the units are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600, in UTF-8 F0 9F 98 80.
  const DecodeCase cases[] = {
      {"empty", "", true, ""},
      {"one byte", "a", true, "a"},
      {"utf8 bom", B({0xEF, 0xBB, 0xBF}) + "<a/>", true, "<a/>"},
      {"utf8 bom, bad byte, latin declaration", B({0xEF, 0xBB, 0xBF}) + latin_decl + B({0xE4}), false,
       "Ungültiges UTF-8"},
      {"utf16le mark only", B({0xFF, 0xFE}), true, ""},
      {"utf16le odd byte", B({0xFF, 0xFE, 0x41}), true, ""},
      {"utf16le", B({0xFF, 0xFE, '<', 0, 'a', 0, 0xAC, 0x20, '/', 0, '>', 0}), true, "<a€/>"},
      {"utf16be", B({0xFE, 0xFF, 0, '<', 0, 'a', 0, '/', 0, '>'}), true, "<a/>"},
      {"utf16 surrogate pair", B({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), true, "\xF0\x9F\x98\x80"},
      {"utf16 unpaired surrogate", B({0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}), false, "Ungültiges UTF-16"},
      {"utf16 lone trail", B({0xFF, 0xFE, 0x00, 0xDE}), false, "Ungültiges UTF-16"},
      {"valid utf8 declaring latin1", latin_decl + "ä", true, latin_decl + "ä"},
      {"latin1 e4", latin_decl + B({0xE4}), true, latin_decl + "ä"},
      {"latin1 0x80 stays C1", latin_decl + B({0x80}), true, latin_decl + "\xC2\x80"},
      {"cp1252 euro", cp_decl + B({0x80, 0x84, 0x81}), true, cp_decl + "€„\xC2\x81"},
      {"latin1 in comment", "<!-- LATIN1 --><a>" + B({0xFC}), true, "<!-- LATIN1 --><a>ü"},
      {"latin1 after byte 200", padding + "<!-- latin1 -->" + B({0xFC}), false, "Die Datei ist kein gültiges UTF-8."},
      {"no name", "<a>" + B({0xFC}), false, "Die Datei ist kein gültiges UTF-8."},
      // A longer encoding name is not the Latin-1 one: no silent mis-decoding.
      {"iso-8859-15 is not iso-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>" + B({0xA4}), false,
       "Die Datei ist kein gültiges UTF-8."},
      {"iso-8859-13", "<?xml version='1.0' encoding='iso-8859-13'?>" + B({0xE4}), false,
       "Die Datei ist kein gültiges UTF-8."},
      {"overlong utf8", B({0xC0, 0xAF}), false, "Die Datei ist kein gültiges UTF-8."},
      {"utf8 surrogate", B({0xED, 0xA0, 0x80}), false, "Die Datei ist kein gültiges UTF-8."},
      // Past the ASCII fast path: the faults after 32 and 8 plain bytes are still seen.
      {"late bad byte", std::string(40, 'a') + B({0xFF}) + "bbbbbbbbbb", false, "Die Datei ist kein gültiges UTF-8."},
      {"late truncated sequence", std::string(71, 'a') + B({0xC3}), false, "Die Datei ist kein gültiges UTF-8."},
      {"late valid sequence", std::string(33, 'a') + "ä" + std::string(40, 'b'), true,
       std::string(33, 'a') + "ä" + std::string(40, 'b')},
  };
  for (const auto& c : cases) {
    auto r = decode_xml_bytes(c.bytes);
    // Stops the table on a wrong outcome, since the next line reads the text or the error
    // according to c.ok.
    ASSERT_EQ(r.has_value(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *r : r.error(), c.expected) << c.name;
  }
}

}  // namespace
