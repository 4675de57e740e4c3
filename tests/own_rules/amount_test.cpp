/*
 * Pins down how decimal amounts are read, calculated and rounded, and how the rule helpers read
 * dates, judge e-mail addresses and fill messages. Amount results are compared as text and not as
 * numbers, because the text also shows how many decimals were kept. Literals pass through
 * read_amount into an Amount, the arithmetic returns an optional Amount, and an empty optional
 * stands for unreadable input, a zero divisor or a result out of range. The tests share no state,
 * so their order does not matter.
 */
#include "core/validate/amount.h"

#include <gtest/gtest.h>

#include "core/validate/rule_util.h"

namespace lr {
namespace {

// Written decimals survive reading: "100.00" keeps two and "5" has none. An exponent moves the
// point, so "1.5e-2" has 1 + 2 = 3 decimals and reads as 0.015, while "1.5E2" runs out of decimals
// and is filled up with a zero to 150. One plus may stand before a minus, but neither a doubled
// plus nor the reverse order is read, and a negative zero loses its sign.
TEST(AmountRead, TextsReadWithTheirDecimals) {
  struct Case {
    const char* in;
    const char* text;  // nullptr: no amount
  };
  // The rows at the end probe the limits. "1e28" has 29 digits and lies below 2^96, "1e29" does
  // not. With 29 decimals the last one is rounded away: a final 5 in the 29th place becomes a 1 in
  // the 28th, and ...6789 becomes ...679. A huge negative exponent gives a zero with 28 decimals,
  // not a failure.
  const Case cases[] = {
      {"100.00", "100.00"},
      {"5", "5"},
      {"-5.5", "-5.5"},
      {"+3", "3"},
      {".5", "0.5"},
      {"5.", "5"},
      {"1.5E2", "150"},
      {"1.5e-2", "0.015"},
      {"  42.10\n", "42.10"},
      {"+-5", "-5"},
      {"-0.00", "0.00"},
      {"0007.50", "7.50"},
      {"2E+1", "20"},
      {"0e999999999", "0"},
      {"1,50", nullptr},
      {"1.000,00", nullptr},
      {"1 000", nullptr},
      {"€5", nullptr},
      {"5 EUR", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"++5", nullptr},
      {"-+5", nullptr},
      {".", nullptr},
      {"-", nullptr},
      {"1.2.3", nullptr},
      {"e5", nullptr},
      {"1e", nullptr},
      {"1e+", nullptr},
      {"1e5.5", nullptr},
      {"abc", nullptr},
      {"0x10", nullptr},
      // Range: 2^96 - 1 is the largest mantissa, scale at most 28.
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"79228162514264337593543950336", nullptr},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.5"},
      {"1e28", "10000000000000000000000000000"},
      {"1e29", nullptr},
      {"1e999999999", nullptr},
      {"1e99999999999999999999999", nullptr},
      {"-1e999999999", nullptr},
      {"1e-999999999", "0.0000000000000000000000000000"},
      {"0.00000000000000000000000000005", "0.0000000000000000000000000001"},
      {"0.12345678901234567890123456789", "0.1234567890123456789012345679"},
  };
  for (const auto& c : cases) {
    auto a = read_amount(std::string_view(c.in));
    if (!c.text) {
      // The streamed text is evaluated only when the expectation fails, which is when there is an
      // amount to dereference.
      EXPECT_FALSE(a) << c.in << " read as " << a->text();
    } else {
      // An ASSERT, because the next line dereferences the optional; it also ends the remaining
      // rows.
      ASSERT_TRUE(a) << c.in;
      EXPECT_EQ(a->text(), c.text) << c.in;
    }
  }
}

// No time limit is set here; a reader whose cost grew with the square of the length would show up
// as a test that does not finish.
TEST(AmountRead, HostileTextsStayLinear) {
  // A million digits, with or without a point, neither hangs nor fits.
  std::string digits(1'000'000, '9');
  EXPECT_FALSE(read_amount(std::string_view(digits)));
  // Surplus decimals are cut to the 28 the scale allows, while leading zeros before the point, as
  // in the next check, do not use up digits.
  EXPECT_EQ(read_amount("0." + std::string(1'000'000, '0'))->text(), "0.0000000000000000000000000000");
  EXPECT_EQ(read_amount(std::string(1'000'000, '0') + "1.5")->text(), "1.5");
  EXPECT_FALSE(read_amount(Text{}));
}

// Gives a missing amount a text of its own, so that results and failures can be compared in the
// same way.
std::string show(const std::optional<Amount>& a) { return a ? a->text() : "none"; }
// Dereferences without a check, so it may only be given literals that read_amount accepts.
Amount amt(const char* s) { return *read_amount(std::string_view(s)); }

// A sum or difference takes the larger number of decimals: 100.00 + 50 gives 150.00. A product
// adds them up: 1.10 * 2.0 has 2 + 1 = 3 and shows 2.200. A quotient starts from the dividend's
// decimals less the divisor's and gets more only as needed, so 1 / 4 becomes 0.25.
TEST(AmountArithmetic, ScalesFollowTheOperands) {
  EXPECT_EQ(show(add_amounts(amt("100.00"), amt("50"))), "150.00");
  EXPECT_EQ(show(subtract_amounts(amt("0.00"), amt("0.00"))), "0.00");
  EXPECT_EQ(show(subtract_amounts(amt("10"), amt("10.5"))), "-0.5");
  EXPECT_EQ(show(multiply_amounts(amt("3"), amt("9.99"))), "29.97");
  EXPECT_EQ(show(multiply_amounts(amt("1.10"), amt("2.0"))), "2.200");
  EXPECT_EQ(show(divide_amounts(amt("9.99"), amt("1"))), "9.99");
  EXPECT_EQ(show(divide_amounts(amt("10.00"), amt("4"))), "2.50");
  EXPECT_EQ(show(divide_amounts(amt("1"), amt("4"))), "0.25");
  EXPECT_EQ(show(divide_amounts(amt("10"), amt("3"))), "3.3333333333333333333333333333");
  // One decimal fewer than 10 / 3, because with two digits before the point a 28th decimal would
  // need a 30-digit mantissa.
  EXPECT_EQ(show(divide_amounts(amt("100"), amt("3"))), "33.333333333333333333333333333");
  EXPECT_EQ(show(divide_amounts(amt("1"), amt("0.00"))), "none");
  // Comparison goes by value and ignores the number of decimals, although the two texts differ.
  EXPECT_EQ(amt("100") <=> amt("100.00"), std::strong_ordering::equal);
  EXPECT_LT(amt("-0.01"), amt("0"));
}

TEST(AmountArithmetic, LeavingTheRangeGivesNoAmount) {
  const Amount max = amt("79228162514264337593543950335");
  EXPECT_EQ(show(add_amounts(max, amt("1"))), "none");
  EXPECT_EQ(show(subtract_amounts(negate_amount(max), amt("1"))), "none");
  EXPECT_EQ(show(multiply_amounts(max, amt("2"))), "none");
  EXPECT_EQ(show(divide_amounts(max, amt("0.5"))), "none");
  // Products with too many decimals give up decimals, not the value.
  EXPECT_EQ(show(multiply_amounts(amt("0.00000000000000000001"), amt("0.00000000000000000003"))),
            "0.0000000000000000000000000000");
  // The exact product has two decimals and a mantissa of 30 digits, so one decimal is dropped and
  // the value stays the same.
  EXPECT_EQ(show(multiply_amounts(amt("7922816251426433759354395033.5"), amt("1.0"))),
            "7922816251426433759354395033.5");
  // The exact product is 11884224377139650639031592550.25. Even one decimal would exceed 2^96 - 1,
  // so both go and the result is rounded to a whole number.
  EXPECT_EQ(show(multiply_amounts(amt("7922816251426433759354395033.5"), amt("1.5"))), "11884224377139650639031592550");
  AmountSum sum;
  sum.add(max);
  sum.add(std::nullopt);  // unreadable members are left out
  EXPECT_EQ(show(sum.total), "79228162514264337593543950335");
  sum.add(amt("1"));
  // max + 1 - 5 would fit again, but a total that has been lost must not come back with a later
  // member.
  sum.add(amt("-5"));
  EXPECT_EQ(show(sum.total), "none");  // once out of range, stays out
}

// Halves are rounded by magnitude, so -2.345 mirrors 2.345. Rounding only removes decimals: 5.1 is
// not padded to 5.10, while 150.004 keeps the two places it is cut to.
TEST(AmountRound, TwoPlacesHalvesAwayFromZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"2.345", "2.35"},
      {"-2.345", "-2.35"},
      {"2.344", "2.34"},
      {"5.1", "5.1"},
      {"5", "5"},
      {"150.004", "150.00"},
      {"150.005", "150.01"},
      {"0.001", "0.00"},
      {"-0.005", "-0.01"},
      {"6.6666666666666666666666666666", "6.67"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(round_amount(amt(in)).text(), out) << in;
}

// The year needs four digits and may not be 0000; month and day may have a single digit, but "001"
// is one too many. Blanks or trailing characters are not skipped, and the day must exist in that
// month: 29 February passes for 2024 and fails for 2023.
TEST(RuleUtil, Dates) {
  using namespace std::chrono;
  const std::pair<const char*, bool> cases[] = {
      {"2024-02-29", true},
      {"2024-3-1", true},
      {"2023-02-29", false},
      {"2024-02-30", false},
      {"2024-13-01", false},
      {"2024-00-10", false},
      {"24-01-01", false},
      {"20240101", false},
      {"2024-01-01x", false},
      {" 2024-01-01", false},
      {"2024-01-001", false},
      {"0000-01-01", false},
      {"", false},
  };
  for (auto [in, ok] : cases) EXPECT_EQ(read_date(std::string_view(in)).has_value(), ok) << in;
  EXPECT_EQ(*read_date(std::string_view("2025-03-12")), year{2025} / March / 12);
}

// Blanks around the address are ignored, blanks inside are not. There must be exactly one @ with
// something before it, and the domain needs a dot that is neither its first nor its last
// character.
TEST(RuleUtil, EmailPlausibility) {
  const std::pair<const char*, bool> cases[] = {
      {"a@b.de", true},        {"  rechnung@firma.example.de  ", true},
      {"ohne-at.de", false},   {"@firma.de", false},
      {"a@.firma.de", false},  {"a@firma.de.", false},
      {"a b@firma.de", false}, {"a@b@firma.de", false},
      {"a@firma", false},      {"", false},
  };
  for (auto [in, ok] : cases) EXPECT_EQ(is_plausible_email(in), ok) << in;
}

// Placeholders take the values from left to right. If inserted text were scanned again, "BT-2" in
// the second check would land between the quotation marks.
TEST(RuleUtil, FillMessage) {
  EXPECT_EQ(fill_message("{}Nettobetrag {} weicht ab.", {"Position 1: ", "5.00"}),
            "Position 1: Nettobetrag 5.00 weicht ab.");
  // A value holding "{}" is inserted as it is.
  EXPECT_EQ(fill_message("„{}“ ({}).", {"{}", "BT-2"}), "„{}“ (BT-2).");
}

}  // namespace
}  // namespace lr
