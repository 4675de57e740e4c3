#pragma once
// Amounts of the own rules: exact decimals that remember how many decimals
// they were written with, in the range of a 96-bit mantissa and scale 0..28.
// Arithmetic that leaves this range gives no amount, so the rule that needed
// it is skipped instead of reporting a wrong figure.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/invoice.h"
#include "core/num/decimal.h"

namespace lr {

inline constexpr int kAmountMaxScale = 28;

struct Amount {
  Decimal value;  // normalised value
  int scale = 0;  // decimals of the text form; never below value.scale()

  // Plain text with exactly `scale` decimals: "100.00", "5", "-0.5".
  std::string text() const { return value.to_fixed(scale); }
  int sign() const { return value.sign(); }
  bool is_zero() const { return value.is_zero(); }

  // Amounts compare by value: 100 equals 100.00.
  friend bool operator==(const Amount& a, const Amount& b) { return a.value == b.value; }
  friend std::strong_ordering operator<=>(const Amount& a, const Amount& b) { return a.value <=> b.value; }
};

// `value` shown with `scale` decimals, when that fits the amount range; a
// scale above 28 is rounded to 28 first (half away from zero).
std::optional<Amount> make_amount(const Decimal& value, int scale);

// Reads an amount text: trimmed, one leading "+" dropped, then a plain
// decimal ("-5.5", ".5", "5.") or a mantissa with exponent ("1.5E2").
// Comma decimals, grouping, signs of currency and out-of-range values are no
// amount.
std::optional<Amount> read_amount(std::string_view text);
inline std::optional<Amount> read_amount(const std::string& text) { return read_amount(std::string_view(text)); }
inline std::optional<Amount> read_amount(const char* text) { return read_amount(std::string_view(text)); }
inline std::optional<Amount> read_amount(const Text& text) {
  return text ? read_amount(std::string_view(*text)) : std::nullopt;
}

// Exact arithmetic; the result scale follows the operands (sum: the larger
// scale, product: the sum of scales). Division keeps the dividend's decimals
// when exact, otherwise as many as the range holds. nullopt when out of range
// or dividing by zero.
std::optional<Amount> add_amounts(const Amount& a, const Amount& b);
std::optional<Amount> subtract_amounts(const Amount& a, const Amount& b);
std::optional<Amount> multiply_amounts(const Amount& a, const Amount& b);
std::optional<Amount> divide_amounts(const Amount& a, const Amount& b);
Amount negate_amount(const Amount& a);
Amount abs_amount(const Amount& a);

// Two decimals, a midpoint away from zero; fewer decimals stay as they are
// (5.1 stays 5.1).
Amount round_amount(const Amount& a);

// Running sum that starts at 0 and stays unset once the range is left.
struct AmountSum {
  std::optional<Amount> total = Amount{};
  void add(const std::optional<Amount>& a) {
    if (total && a) total = add_amounts(*total, *a);
  }
  void subtract(const std::optional<Amount>& a) {
    if (total && a) total = subtract_amounts(*total, *a);
  }
};

}  // namespace lr
