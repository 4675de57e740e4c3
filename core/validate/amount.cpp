#include "core/validate/amount.h"

#include <cstdint>
#include <algorithm>
#include <limits>

#include "core/lib/text.h"

namespace lr {

namespace {

using Int = Decimal::Int;

const Int& amount_limit() {
  static const Int limit = Int(1) << 96;
  return limit;
}

Int pow10_int(int n) {
  Int r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// True when |value| written with `scale` decimals has a mantissa below 2^96.
bool fits(const Decimal& value, int scale) {
  if (scale < value.scale() || scale > kAmountMaxScale) return false;
  Int m = value.mantissa();
  if (m.sign() < 0) m = -m;
  if (m >= amount_limit()) return false;
  return m * pow10_int(scale - value.scale()) < amount_limit();
}

struct Digits {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after the point
};

// Optional "-", digits with at most one point, at least one digit.
std::optional<Digits> split_plain(std::string_view s) {
  Digits d;
  if (!s.empty() && s[0] == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  auto dot = s.find('.');
  d.whole = s.substr(0, dot);
  if (dot != std::string_view::npos) d.fraction = s.substr(dot + 1);
  if (d.whole.empty() && d.fraction.empty()) return std::nullopt;
  for (char c : d.whole)
    if (!is_ascii_digit(c)) return std::nullopt;
  for (char c : d.fraction)
    if (!is_ascii_digit(c)) return std::nullopt;
  return d;
}

// digits × 10^-scale as an amount. `scale` may be far out of range (from an
// exponent); everything here is linear in the text length, so no hostile
// exponent or digit run can make it slow.
std::optional<Amount> build(bool negative, std::string digits, std::int64_t scale) {
  std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    // Zero keeps its decimals as far as the range allows.
    Amount zero;
    zero.scale = static_cast<int>(std::clamp<std::int64_t>(scale, 0, kAmountMaxScale));
    return zero;
  }
  digits.erase(0, lead);
  // 2^96 has 29 digits: more integer digits can never fit.
  const auto len = static_cast<std::int64_t>(digits.size());
  if (len - scale > 29) return std::nullopt;
  bool round_up = false;
  if (scale > kAmountMaxScale) {
    const std::int64_t drop = scale - kAmountMaxScale;
    if (drop > len) {
      digits.clear();
    } else {
      const auto keep = static_cast<std::size_t>(len - drop);
      round_up = digits[keep] >= '5';
      digits.resize(keep);
    }
    scale = kAmountMaxScale;
  }
  Int mant = digits.empty() ? Int(0) : Int(digits);
  if (round_up) mant += 1;
  if (scale < 0) {
    mant *= pow10_int(static_cast<int>(-scale));
    scale = 0;
  }
  if (negative) mant = -mant;
  const int sc = static_cast<int>(scale);
  Decimal value(std::move(mant), sc);
  if (!fits(value, sc)) return std::nullopt;
  return Amount{std::move(value), sc};
}

std::optional<Amount> read_plain(std::string_view s) {
  auto d = split_plain(s);
  if (!d) return std::nullopt;
  std::string digits;
  digits.reserve(d->whole.size() + d->fraction.size());
  digits.append(d->whole).append(d->fraction);
  return build(d->negative, std::move(digits), static_cast<std::int64_t>(d->fraction.size()));
}

std::optional<Amount> read_scientific(std::string_view s) {
  auto e = s.find_first_of("eE");
  if (e == std::string_view::npos) return std::nullopt;
  auto d = split_plain(s.substr(0, e));
  if (!d) return std::nullopt;
  std::string_view es = s.substr(e + 1);
  bool neg_exp = false;
  if (!es.empty() && (es[0] == '+' || es[0] == '-')) {
    neg_exp = es[0] == '-';
    es.remove_prefix(1);
  }
  if (es.empty()) return std::nullopt;
  for (char c : es)
    if (!is_ascii_digit(c)) return std::nullopt;
  // Exponents are capped far beyond any amount; the cap only keeps the
  // arithmetic below from overflowing, build() then rejects or rounds.
  constexpr std::int64_t kCap = 1'000'000'000;
  std::int64_t exp = 0;
  for (char c : es) {
    exp = exp * 10 + (c - '0');
    if (exp > kCap) {
      exp = kCap;
      break;
    }
  }
  if (neg_exp) exp = -exp;
  std::string digits;
  digits.reserve(d->whole.size() + d->fraction.size());
  digits.append(d->whole).append(d->fraction);
  return build(d->negative, std::move(digits), static_cast<std::int64_t>(d->fraction.size()) - exp);
}

// Exact value shown with `scale` decimals, or rounded down to fewer decimals
// until it fits (half to even, as a fixed-precision decimal unit would).
std::optional<Amount> fit_exact(const Decimal& exact, int scale) {
  if (scale > kAmountMaxScale) scale = kAmountMaxScale;
  for (int s = scale; s >= 0; --s) {
    Decimal v = exact.scale() > s ? exact.round(s, Rounding::HalfEven) : exact;
    if (fits(v, s)) return Amount{std::move(v), s};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Amount> make_amount(const Decimal& value, int scale) {
  if (scale < value.scale()) scale = value.scale();
  if (scale > kAmountMaxScale) {
    Decimal r = value.round(kAmountMaxScale, Rounding::HalfAwayFromZero);
    if (!fits(r, kAmountMaxScale)) return std::nullopt;
    return Amount{std::move(r), kAmountMaxScale};
  }
  if (!fits(value, scale)) return std::nullopt;
  return Amount{value, scale};
}

std::optional<Amount> read_amount(std::string_view text) {
  text = trim_ascii(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  if (auto a = read_plain(text)) return a;
  return read_scientific(text);
}

std::optional<Amount> add_amounts(const Amount& a, const Amount& b) {
  return make_amount(a.value + b.value, std::max(a.scale, b.scale));
}

std::optional<Amount> subtract_amounts(const Amount& a, const Amount& b) {
  return make_amount(a.value - b.value, std::max(a.scale, b.scale));
}

std::optional<Amount> multiply_amounts(const Amount& a, const Amount& b) {
  return fit_exact(a.value * b.value, a.scale + b.scale);
}

std::optional<Amount> divide_amounts(const Amount& a, const Amount& b) {
  if (b.is_zero()) return std::nullopt;
  const int preferred = std::max(0, a.scale - b.scale);
  // Exact quotients keep the dividend's decimals (10.00 / 4 = 2.50).
  Decimal q = a.value.divide(b.value, kAmountMaxScale, Rounding::HalfEven);
  if (q * b.value == a.value) {
    if (auto r = make_amount(q, std::max(preferred, static_cast<int>(q.scale())))) return r;
  }
  // Otherwise as many decimals as the range holds (10 / 3 = 3.333...3, 28 decimals).
  for (int s = kAmountMaxScale; s >= 0; --s) {
    Decimal v = s == kAmountMaxScale ? q : a.value.divide(b.value, s, Rounding::HalfEven);
    if (fits(v, s)) return Amount{std::move(v), s};
  }
  return std::nullopt;
}

Amount negate_amount(const Amount& a) { return Amount{-a.value, a.scale}; }

Amount abs_amount(const Amount& a) { return Amount{a.value.abs(), a.scale}; }

Amount round_amount(const Amount& a) {
  if (a.scale <= 2) return a;
  return Amount{a.value.round(2, Rounding::HalfAwayFromZero), 2};
}

}  // namespace lr
