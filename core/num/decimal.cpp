/*
 * Does exact decimal arithmetic on a big-integer mantissa and a count of fraction digits. Parsing,
 * addition and multiplication build a raw pair and then call normalize(), and equality, hashing
 * and the integer tests depend on that reduced form. Addition and ordering bring both operands to
 * the larger scale first. Division and rounding compute a truncated quotient and leave the last
 * digit to round_quotient. Powers of ten come from pow10, whose large results share one buffer per
 * thread.
 */
#include "core/num/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace lr {

namespace {

using Int = Decimal::Int;

// n must not be negative, since it is used as an index. For n above 64 the reference points to a
// thread-local value that the next such call on the same thread overwrites, so use or copy the
// result before asking for another large power.
const Int& pow10(std::int64_t n) {
  // Powers up to 10^64 are shared; larger ones are rare and built on demand.
  static const std::vector<Int> table = [] {
    std::vector<Int> t(65);
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
  }();
  if (n < static_cast<std::int64_t>(table.size())) return table[static_cast<std::size_t>(n)];
  thread_local Int big;
  big = boost::multiprecision::pow(Int(10), static_cast<unsigned>(n));
  return big;
}

// Adjusts a truncated quotient q (of num / den, remainder r) by the rounding
// mode. `negative` is the sign of the exact quotient.
void round_quotient(Int& q, const Int& r, const Int& den, bool negative, Rounding mode) {
  // An exact quotient is never changed, whatever the mode.
  if (r.is_zero()) return;
  Int twice = abs(r) * 2;
  Int d = abs(den);
  int half = twice.compare(d);  // <0 below half, 0 exactly half, >0 above
  bool away = false;
  // q is already cut toward zero, so each mode only decides whether to move one step away from it.
  // For 2.5, HalfAwayFromZero gives 3 and HalfEven keeps the even 2; for -2.5, HalfUp keeps -2.
  // Floor moves only negative quotients and Ceiling only positive ones.
  switch (mode) {
    case Rounding::HalfAwayFromZero: away = half >= 0; break;
    case Rounding::HalfEven: away = half > 0 || (half == 0 && bit_test(abs(q), 0)); break;
    case Rounding::HalfUp: away = half > 0 || (half == 0 && !negative); break;
    case Rounding::Floor: away = negative; break;
    case Rounding::Ceiling: away = !negative; break;
    case Rounding::TowardZero: away = false; break;
  }
  // The sign has to come from the caller because q may be 0: -0.5 truncates to 0, which no longer
  // shows that the step must go to -1.
  if (away) q += negative ? -1 : 1;
}

// Int(-v) forces a real number, because negation in Boost yields a lazy expression and both
// branches need the same type.
Int mag(const Int& v) { return v.sign() < 0 ? Int(-v) : v; }

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

Decimal::Decimal(Int mantissa, std::int32_t scale) : mant_(std::move(mantissa)), scale_(scale) {
  if (scale_ < 0) {
    // A negative scale is folded into the mantissa, so scale_ is never negative afterwards: 13
    // with scale -2 becomes 1300 with scale 0. The scale is widened first so that negating the
    // smallest 32-bit value cannot overflow.
    mant_ *= pow10(-static_cast<std::int64_t>(scale_));
    scale_ = 0;
  }
  normalize();
}

// Removes zeros only while fraction digits remain: 1500 with scale 3 becomes 15 with scale 1, but
// the integer 1200 keeps its mantissa. Zero always ends with scale 0.
void Decimal::normalize() {
  if (scale_ == 0) return;
  if (mant_.is_zero()) {
    scale_ = 0;
    return;
  }
  // Fast path for mantissas that fit a machine word.
  if (mag(mant_) < pow10(18)) {
    auto v = mant_.convert_to<std::int64_t>();
    while (scale_ > 0 && v % 10 == 0) {
      v /= 10;
      --scale_;
    }
    mant_ = v;
    return;
  }
  while (scale_ > 0) {
    Int q, r;
    divide_qr(mant_, Int(10), q, r);
    if (!r.is_zero()) break;
    mant_ = std::move(q);
    --scale_;
  }
}

std::optional<Decimal> Decimal::parse(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  auto dot = s.find('.');
  std::string_view ip = s.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (ip.empty() && fp.empty()) return std::nullopt;
  // This also rejects a second point or a second sign, because either would end up among the
  // characters of ip or fp.
  if (!all_digits(ip) || !all_digits(fp)) return std::nullopt;
  while (!fp.empty() && fp.back() == '0') fp.remove_suffix(1);
  while (ip.size() > 1 && ip.front() == '0') ip.remove_prefix(1);
  if (fp.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  Decimal d;
  std::string digits;
  digits.reserve(ip.size() + fp.size());
  digits.append(ip).append(fp);
  // A leading zero would make the big-integer parser read octal.
  std::size_t nz = digits.find_first_not_of('0');
  // Only zeros were given, so the result is plain zero and a minus sign is dropped.
  if (nz == std::string::npos) return d;
  digits.erase(0, nz);
  // Up to 18 digits always fit a 64-bit integer, which avoids the big-integer parser. For "0.05"
  // the digits "005" shrink to "5", and the scale of 2 still comes from fp.
  if (digits.size() <= 18) {
    std::int64_t v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    d.mant_ = v;
  } else {
    d.mant_ = Int(digits);
  }
  if (neg) d.mant_ = -d.mant_;
  d.scale_ = static_cast<std::int32_t>(fp.size());
  d.normalize();
  return d;
}

std::optional<Decimal> Decimal::parse_scientific(std::string_view s) {
  auto e = s.find_first_of("eE");
  if (e == std::string_view::npos) return parse(s);
  auto base = parse(s.substr(0, e));
  if (!base) return std::nullopt;
  std::string_view es = s.substr(e + 1);
  bool neg = false;
  if (!es.empty() && (es[0] == '+' || es[0] == '-')) {
    neg = es[0] == '-';
    es.remove_prefix(1);
  }
  // The limit of six exponent digits, leading zeros included, bounds the size of the power of ten
  // that a short text can demand.
  if (es.empty() || !all_digits(es) || es.size() > 6) return std::nullopt;
  std::int64_t exp = 0;
  for (char c : es) exp = exp * 10 + (c - '0');
  if (neg) exp = -exp;
  // A positive exponent lowers the scale: "1.5E3" has mantissa 15 and scale 1, so the scale
  // becomes -2 and the constructor makes it 1500.
  std::int64_t scale = static_cast<std::int64_t>(base->scale_) - exp;
  if (scale > std::numeric_limits<std::int32_t>::max() || scale < -1000000) return std::nullopt;
  return Decimal(base->mant_, static_cast<std::int32_t>(scale));
}

std::optional<Decimal> Decimal::from_double(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  char buf[64];
  // to_chars ignores the locale and may choose exponent form for large or small values, hence
  // parse_scientific.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return parse_scientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

std::string Decimal::to_string() const {
  std::string digits = mag(mant_).str();
  std::string out;
  if (mant_.sign() < 0) out += '-';
  if (scale_ == 0) return out + digits;
  auto sc = static_cast<std::size_t>(scale_);
  // Guarantees a digit before the point: mantissa 5 with scale 2 is padded to "005" and comes out
  // as "0.05".
  if (digits.size() <= sc) digits.insert(0, sc - digits.size() + 1, '0');
  out.append(digits, 0, digits.size() - sc);
  out += '.';
  out.append(digits, digits.size() - sc, sc);
  return out;
}

std::string Decimal::to_fixed(int places, Rounding mode) const {
  if (places < 0) places = 0;
  Decimal r = round(places, mode);
  std::string digits = mag(r.mant_).str();
  auto sc = static_cast<std::size_t>(r.scale_);
  auto want = static_cast<std::size_t>(places);
  // round() leaves at most `places` fraction digits, so this difference cannot go below zero. 1.5
  // with two places turns "15" into "150" and then "1.50".
  digits.append(want - sc, '0');  // pad to the wanted fraction length
  if (digits.size() <= want) digits.insert(0, want - digits.size() + 1, '0');
  std::string out;
  if (r.mant_.sign() < 0) out += '-';
  out.append(digits, 0, digits.size() - want);
  if (want > 0) {
    out += '.';
    out.append(digits, digits.size() - want, want);
  }
  return out;
}

std::size_t Decimal::digit_count() const {
  if (mant_.is_zero()) return 1;
  return mag(mant_).str().size();
}

std::size_t Decimal::bit_length() const {
  // Boost's msb throws for zero and for negative numbers, hence this test and the use of mag().
  if (mant_.is_zero()) return 0;
  return msb(mag(mant_)) + 1;
}

Decimal Decimal::operator-() const {
  Decimal d = *this;
  d.mant_ = -d.mant_;
  return d;
}

Decimal Decimal::abs() const { return sign() < 0 ? -*this : *this; }

Decimal operator+(const Decimal& a, const Decimal& b) {
  Decimal r;
  if (a.scale_ == b.scale_) {
    r.mant_ = a.mant_ + b.mant_;
    r.scale_ = a.scale_;
  } else if (a.scale_ > b.scale_) {
    r.mant_ = a.mant_ + b.mant_ * pow10(a.scale_ - b.scale_);
    r.scale_ = a.scale_;
  } else {
    r.mant_ = a.mant_ * pow10(b.scale_ - a.scale_) + b.mant_;
    r.scale_ = b.scale_;
  }
  // Sums can gain trailing zeros: 0.5 + 0.5 is 10 with scale 1, which must become 1 with scale 0
  // to compare equal to 1.
  r.normalize();
  return r;
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  Decimal r;
  r.mant_ = a.mant_ * b.mant_;
  std::int64_t s = static_cast<std::int64_t>(a.scale_) + b.scale_;
  if (s > std::numeric_limits<std::int32_t>::max()) s = std::numeric_limits<std::int32_t>::max();
  r.scale_ = static_cast<std::int32_t>(s);
  r.normalize();
  return r;
}

Decimal Decimal::divide(const Decimal& d, int fraction_digits, Rounding mode) const {
  // this / d = (m1 * 10^s2) / (m2 * 10^s1); scaled by 10^F before dividing.
  std::int64_t up = static_cast<std::int64_t>(d.scale_) + fraction_digits;
  std::int64_t down = scale_;
  Int num = mant_;
  Int den = d.mant_;
  if (up >= 0) num *= pow10(up);
  else den *= pow10(-up);
  den *= pow10(down);
  Int q, r;
  divide_qr(num, den, q, r);
  bool negative = (mant_.sign() < 0) != (d.mant_.sign() < 0);
  round_quotient(q, r, den, negative, mode);
  return Decimal(std::move(q), fraction_digits);
}

Decimal Decimal::integer_divide(const Decimal& d) const { return divide(d, 0, Rounding::TowardZero); }

Decimal Decimal::remainder(const Decimal& d) const { return *this - d * integer_divide(d); }

Decimal Decimal::round(int places, Rounding mode) const {
  if (scale_ <= places) return *this;
  std::int64_t drop = static_cast<std::int64_t>(scale_) - places;
  // den may refer to pow10's shared buffer, so nothing before its last use below may request
  // another large power. Rounding 1250 to -2 places divides by 100, giving 12 remainder 50; the
  // half goes away from zero to 13, and scale -2 restores 1300.
  const Int& den = pow10(drop);
  Int q, r;
  divide_qr(mant_, den, q, r);
  round_quotient(q, r, den, mant_.sign() < 0, mode);
  return Decimal(std::move(q), places);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  int sa = a.sign(), sb = b.sign();
  // Different signs settle the order without scaling either mantissa. Otherwise 1.5 against 1.25
  // compares 150 with 125.
  if (sa != sb) return sa <=> sb;
  int c;
  if (a.scale_ == b.scale_) c = a.mant_.compare(b.mant_);
  else if (a.scale_ > b.scale_) c = a.mant_.compare(b.mant_ * pow10(a.scale_ - b.scale_));
  else c = Int(a.mant_ * pow10(b.scale_ - a.scale_)).compare(b.mant_);
  return c <=> 0;
}

double Decimal::to_double() const {
  // Exact when both the mantissa and the power of ten are exact doubles.
  if (scale_ <= 22 && mag(mant_) < (Int(1) << 53)) {
    static const double p10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Both operands are exact here, so the single division rounds once and gives the nearest
    // double.
    return mant_.convert_to<double>() / p10[scale_];
  }
  std::string s = mag(mant_).str();
  // The text has no decimal point, so strtod's locale-dependent point character does not matter.
  s += "e-" + std::to_string(scale_);
  double v = std::strtod(s.c_str(), nullptr);
  return mant_.sign() < 0 ? -v : v;
}

std::optional<std::int64_t> Decimal::to_int64() const {
  // Because values are normalised, a nonzero scale means a real fraction: 5.0 is stored with scale
  // 0 and passes.
  if (scale_ != 0) return std::nullopt;
  if (mant_ > std::numeric_limits<std::int64_t>::max() || mant_ < std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  return mant_.convert_to<std::int64_t>();
}

// Equal values have the same mantissa and scale and so take the same branch. Skipping normalize()
// after an operation would break this as well as operator==.
std::size_t Decimal::hash() const {
  std::size_t h = std::hash<std::int32_t>()(scale_);
  if (mag(mant_) < pow10(18)) return h ^ std::hash<std::int64_t>()(mant_.convert_to<std::int64_t>());
  return h ^ std::hash<std::string>()(mant_.str());
}

}  // namespace lr
