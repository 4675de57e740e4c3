#pragma once
// The program's one exact decimal number: an arbitrary-precision integer
// mantissa and a count of fraction digits. Amounts, XPath xs:decimal and
// xs:integer all use it, so no value is ever rounded by binary floating point.
// Values are kept normalised (no trailing fraction zeros), so equal numbers
// have equal representations and hashes.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

namespace lr {

enum class Rounding {
  HalfAwayFromZero,  // commercial rounding of amounts
  HalfEven,          // banker's rounding
  HalfUp,            // halves toward positive infinity
  Floor,
  Ceiling,
  TowardZero,
};

class Decimal {
 public:
  using Int = boost::multiprecision::cpp_int;

  Decimal() = default;
  explicit Decimal(std::int64_t v) : mant_(v) {}
  // mantissa / 10^scale; a negative scale multiplies.
  Decimal(Int mantissa, std::int32_t scale);

  // Plain decimal notation: optional sign, digits with at most one point,
  // at least one digit ("1", "-0.50", ".5", "5."). No exponent, no blanks.
  static std::optional<Decimal> parse(std::string_view text);
  // Also accepts an exponent ("1.5E3"); used for numbers written as doubles.
  static std::optional<Decimal> parse_scientific(std::string_view text);
  // Shortest decimal that reads back as the same double; nullopt for NaN/inf.
  static std::optional<Decimal> from_double(double v);

  // Canonical text: no exponent, no trailing fraction zeros, "-" only when
  // negative, integers without a point ("12", "-0.5", "0").
  std::string to_string() const;
  // Exactly `places` fraction digits (rounded with `mode` first when needed).
  std::string to_fixed(int places, Rounding mode = Rounding::HalfAwayFromZero) const;

  int sign() const { return mant_.sign(); }
  bool is_zero() const { return mant_.is_zero(); }
  bool is_integer() const { return scale_ == 0; }
  std::int32_t scale() const { return scale_; }
  const Int& mantissa() const { return mant_; }
  // Number of decimal digits of the mantissa (1 for zero); a size guard.
  std::size_t digit_count() const;
  // Bits of the mantissa magnitude; cheap size guard before arithmetic.
  std::size_t bit_length() const;

  Decimal operator-() const;
  Decimal abs() const;
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Quotient with `fraction_digits` digits after the point, rounded by mode.
  // The divisor must not be zero.
  Decimal divide(const Decimal& divisor, int fraction_digits, Rounding mode = Rounding::HalfEven) const;
  // Truncated integer quotient and the matching remainder (sign of the
  // dividend). The divisor must not be zero.
  Decimal integer_divide(const Decimal& divisor) const;
  Decimal remainder(const Decimal& divisor) const;
  // Round to `places` fraction digits; negative places round to tens, hundreds...
  Decimal round(int places, Rounding mode = Rounding::HalfAwayFromZero) const;

  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return a.scale_ == b.scale_ && a.mant_ == b.mant_; }

  double to_double() const;
  std::optional<std::int64_t> to_int64() const;  // integers that fit only
  std::size_t hash() const;

 private:
  void normalize();
  Int mant_;
  std::int32_t scale_ = 0;
};

}  // namespace lr
