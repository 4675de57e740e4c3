/*
 * Checks the ASCII text helpers and the lossy UTF-16 decoder against literal inputs and their
 * expected results. The tests share no state, and byte strings that hold a NUL are built with an
 * explicit length so that the NUL and what follows it stay in.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/lib/text.h"

namespace lr {
namespace {

TEST(Text, AsciiClassesAndTrim) {
  for (char c : std::string(" \t\n\v\f\r")) EXPECT_TRUE(is_ascii_space(c)) << int(c);
  // 0x08 and 0x0E lie just outside the range 0x09 to 0x0D. The length 5 keeps the final NUL as a
  // fifth tested character.
  for (char c : std::string("\x08\x0E\xA0x\0", 5)) EXPECT_FALSE(is_ascii_space(c)) << int(c);
  EXPECT_EQ(trim_ascii("\v\f 12,50 \r\n"), "12,50");
  // Unicode white space is no ASCII space: a no-break space stays.
  EXPECT_EQ(trim_ascii("\u00a012\u00a0"), "\u00a012\u00a0");
  EXPECT_EQ(trim_ascii(" \t "), "");
  EXPECT_TRUE(is_ascii_digit('0') && is_ascii_digit('9') && !is_ascii_digit('a') && !is_ascii_digit('\xB2'));
  EXPECT_TRUE(is_ascii_alpha('A') && is_ascii_alpha('z') && !is_ascii_alpha('@') && !is_ascii_alpha('\xE4'));
  EXPECT_TRUE(one_of("AE", {"S", "AE"}));
  EXPECT_FALSE(one_of("ae", {"S", "AE"}));
  EXPECT_FALSE(one_of("", {}));
}

TEST(Text, HexDigitValues) {
  const std::string digits = "0123456789abcdefABCDEF";
  // Capitals start at index 16, so 16 - 6 = 10 for 'A' and 21 - 6 = 15 for 'F'.
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(hex_digit_value(digits[i]), i < 16 ? int(i) : int(i) - 6) << digits[i];
  for (char c : std::string("gG/:@`\xC3", 7)) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
}

TEST(Text, HexTextOfBytes) {
  EXPECT_EQ(hex_text(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(hex_text(std::string("\x00\x0f\xa5\xff", 4), true), "000FA5FF");
  EXPECT_EQ(hex_text(""), "");
}

TEST(Text, Utf16LossyEitherByteOrder) {
  struct Case {
    std::string big_endian;
    std::string text;
  } cases[] = {
      {std::string("\x00\x41\x00\xE4", 4), "A\u00e4"},
      {std::string("\xD8\x3D\xDE\x00", 4), "\U0001F600"},    // a pair
      {std::string("\xD8\x3D\x00\x41", 4), "\uFFFDA"},       // lead without trail
      {std::string("\xDE\x00\xD8\x3D", 4), "\uFFFD\uFFFD"},  // trail first, lead last
      {std::string("\x00\x41\x00", 3), "A"},                 // odd last byte
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_lossy_text(c.big_endian, false), c.text);
    std::string little = c.big_endian;
    // Swaps whole pairs and leaves an odd last byte in place: 00 41 00 becomes 41 00 00.
    for (std::size_t i = 0; i + 1 < little.size(); i += 2) std::swap(little[i], little[i + 1]);
    EXPECT_EQ(utf16_lossy_text(little, true), c.text);
  }
}

}  // namespace
}  // namespace lr
