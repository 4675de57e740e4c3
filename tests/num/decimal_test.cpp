/*
 * Checks the decimal type through its text form: a value is parsed, worked on and compared as a
 * string, so a wrong digit cannot hide behind a floating-point comparison. Conversions to double
 * and 64-bit integers and the hash are compared directly. Most inputs pass through one helper that
 * parses them and reports text that is refused.
 */
#include "core/num/decimal.h"

#include <gtest/gtest.h>

namespace lr {
namespace {

// Text that does not parse is reported and replaced by a default Decimal, so the remaining checks
// of the test still run.
Decimal D(std::string_view s) {
  auto d = Decimal::parse(s);
  EXPECT_TRUE(d.has_value()) << s;
  return d.value_or(Decimal());
}

// One value has one text: no plus sign, no minus on zero, no needless zeros. A digit on one side
// of the point is enough, but a lone point or sign is refused, and so are blanks, commas and
// exponents.
TEST(Decimal, ParseAndCanonicalText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"+1", "1"},
      {"1.50", "1.5"},
      {"-0.50", "-0.5"},
      {".5", "0.5"},
      {"5.", "5"},
      {"007.000", "7"},
      {"0.000001", "0.000001"},
      {"0.830993497117024305", "0.830993497117024305"},
      {"0000000000000000000000.10000000000000000000009", "0.10000000000000000000009"},
      {"123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789"},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.in).to_string(), c.out) << c.in;
  for (const char* bad : {"", ".", "+", "1e3", " 1", "1 ", "1.2.3", "--1", "0x10", "1,5"})
    EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
}

TEST(Decimal, ExactArithmetic) {
  EXPECT_EQ((D("0.1") + D("0.2")).to_string(), "0.3");
  EXPECT_EQ((D("1.10") - D("1.1")).to_string(), "0");
  EXPECT_EQ((D("-2.5") * D("0.4")).to_string(), "-1");
  EXPECT_EQ((D("99999999999999999999") + D("1")).to_string(), "100000000000000000000");
  EXPECT_EQ((D("123456789.123456789") * D("1000000000")).to_string(), "123456789123456789");
  // An IBAN-sized integer far beyond 64 bits, reduced mod 97.
  Decimal iban = D("3214282912345698765432161182");
  // A valid IBAN, rearranged into digits, leaves 1 when divided by 97.
  EXPECT_EQ(iban.remainder(Decimal(97)).to_string(), "1");
  // The quotient is cut toward zero and the remainder takes the sign of the dividend: -7 = -3 * 2
  // + -1.
  EXPECT_EQ(D("-7").integer_divide(Decimal(2)).to_string(), "-3");
  EXPECT_EQ(D("-7").remainder(Decimal(2)).to_string(), "-1");
  EXPECT_EQ(D("7.5").remainder(D("2")).to_string(), "1.5");
  // The second argument limits the decimal places, and the last one is rounded: 2/3 becomes 0.67.
  // An exact quotient gets no zeros added.
  EXPECT_EQ(Decimal(1).divide(Decimal(3), 18).to_string(), "0.333333333333333333");
  EXPECT_EQ(Decimal(2).divide(Decimal(3), 2).to_string(), "0.67");
  EXPECT_EQ(D("1.5").divide(D("0.5"), 18).to_string(), "3");
}

// HalfUp sends ties toward positive infinity, so -2.5 becomes -2 where HalfAwayFromZero would give
// -3. Negative places round left of the point: 1250 at -2 lies between 1200 and 1300, and HalfEven
// takes 1200.
TEST(Decimal, Rounding) {
  struct Case {
    const char* in;
    int places;
    Rounding mode;
    const char* out;
  } cases[] = {
      {"2.345", 2, Rounding::HalfAwayFromZero, "2.35"},
      {"-2.345", 2, Rounding::HalfAwayFromZero, "-2.35"},
      {"2.345", 2, Rounding::HalfEven, "2.34"},
      {"2.355", 2, Rounding::HalfEven, "2.36"},
      {"-2.5", 0, Rounding::HalfUp, "-2"},
      {"2.5", 0, Rounding::HalfUp, "3"},
      {"-2.1", 0, Rounding::Floor, "-3"},
      {"-2.9", 0, Rounding::Ceiling, "-2"},
      {"-2.9", 0, Rounding::TowardZero, "-2"},
      {"1250", -2, Rounding::HalfEven, "1200"},
      {"1350", -2, Rounding::HalfAwayFromZero, "1400"},
      {"0.004", 2, Rounding::HalfAwayFromZero, "0"},
      {"1.2", 5, Rounding::HalfEven, "1.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.in).round(c.places, c.mode).to_string(), c.out) << c.in;
  // Unlike round, to_fixed keeps trailing zeros. A tie such as 0.5 goes to 1, where HalfEven would
  // give 0, and a value rounded to zero loses its minus.
  EXPECT_EQ(D("2.005").to_fixed(2), "2.01");
  EXPECT_EQ(D("-0.001").to_fixed(2), "0.00");
  EXPECT_EQ(D("7").to_fixed(2), "7.00");
  EXPECT_EQ(D("0.5").to_fixed(0), "1");
}

TEST(Decimal, CompareHashAndConversions) {
  EXPECT_TRUE(D("1.0") == D("1"));
  // Equal values must hash alike, or a hash table would hold 1.0 and 1 as two keys.
  EXPECT_EQ(D("1.0").hash(), D("1").hash());
  EXPECT_LT(D("-1.5"), D("-1.4"));
  EXPECT_GT(D("10"), D("9.999999999999999999999"));
  EXPECT_EQ(D("0.1").to_double(), 0.1);
  EXPECT_EQ(D("123456789012345678901234567890").to_double(), 123456789012345678901234567890.0);
  // The result is the short text that reads back as the same double, not the exact binary value,
  // which for 0.1 has 55 decimal places.
  EXPECT_EQ(Decimal::from_double(0.1)->to_string(), "0.1");
  EXPECT_EQ(Decimal::from_double(1e20)->to_string(), "100000000000000000000");
  EXPECT_EQ(Decimal::from_double(-2.5e-7)->to_string(), "-0.00000025");
  EXPECT_FALSE(Decimal::from_double(1.0 / 0.0).has_value());
  EXPECT_EQ(Decimal::parse_scientific("1.5E3")->to_string(), "1500");
  EXPECT_EQ(D("9223372036854775807").to_int64(), INT64_MAX);
  // One above the largest 64-bit value gives no result instead of wrapping, and a fraction is
  // refused instead of cut off.
  EXPECT_FALSE(D("9223372036854775808").to_int64().has_value());
  EXPECT_FALSE(D("1.5").to_int64().has_value());
}

}  // namespace
}  // namespace lr
