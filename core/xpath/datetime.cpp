// Calendar and duration values: lexical forms, timeline, arithmetic.

#include <cmath>
#include <cstdio>

#include "core/xpath/internal.h"

namespace lr::xpath::detail {

namespace {

// The date that fills fields a type does not carry. 1972 is a leap year and December has 31 days,
// so --02-29 and ---31 pass the day check, and two Time values lie on the same day when compared
// or subtracted.
constexpr std::int64_t kRefYear = 1972;
constexpr int kRefMonth = 12;
constexpr int kRefDay = 31;
constexpr std::int64_t kMaxYear = 999999999;

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Forward-only reader over the lexical form. peek() yields a NUL at the end, so eat() of an
// ordinary character simply fails there. A failed read may leave i advanced; callers give up
// instead of backtracking.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  char peek() const { return i < s.size() ? s[i] : '\0'; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  // Exactly n digits (n > 0) or, with at_least, n or more.
  bool digits(int n, std::int64_t& v, bool at_least = false) {
    std::size_t start = i;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // A 13th digit fails the read, which keeps v below 10^12 and far from overflow.
      if (i - start >= 12) return false;
      v = v * 10 + (s[i] - '0');
      ++i;
    }
    std::size_t n_read = i - start;
    // The loop takes the whole run of digits before counting, so "123" with n = 2 fails instead of
    // yielding 12 and leaving the 3 behind.
    return at_least ? n_read >= static_cast<std::size_t>(n) : n_read == static_cast<std::size_t>(n);
  }
};

// Reads an optional minus and at least four digits. Returns false for a malformed year but raises
// for one that is well formed and too large.
bool parse_year(Cursor& c, std::int64_t& y) {
  bool neg = c.eat('-');
  std::size_t start = c.i;
  std::size_t n = 0;
  while (start + n < c.s.size() && c.s[start + n] >= '0' && c.s[start + n] <= '9') ++n;
  // Must run before digits(), which would report a run of 13 or more digits as a syntax error
  // instead of a range error.
  if (n > 9 && c.s[start] != '0') raise("FODT0001", "Das Jahr liegt außerhalb des unterstützten Bereichs.");
  if (!c.digits(4, y, true)) return false;
  // Leading zeros may only pad to four digits: 0012 is accepted, 00012 is not.
  if (c.i - start > 4 && c.s[start] == '0') return false;
  if (y > kMaxYear) raise("FODT0001", "Das Jahr liegt außerhalb des unterstützten Bereichs.");
  if (neg) y = -y;
  return true;
}

// Reads the optional time zone that ends a calendar form. It succeeds only when the cursor reaches
// the end, so it is also the check for trailing characters that parse_calendar relies on.
bool parse_tz(Cursor& c, DateTimeObj& o) {
  if (c.done()) return true;
  if (c.eat('Z')) {
    o.has_tz = true;
    o.tz_minutes = 0;
    return c.done();
  }
  char sign = c.peek();
  if (sign != '+' && sign != '-') return false;
  ++c.i;
  std::int64_t h, m;
  if (!c.digits(2, h) || !c.eat(':') || !c.digits(2, m)) return false;
  // Offsets run from -14:00 to +14:00, that is -840 to 840 minutes.
  if (h > 14 || m > 59 || (h == 14 && m != 0)) return false;
  o.has_tz = true;
  // The sign applies to hours and minutes together: -05:30 becomes -(5 * 60 + 30) = -330.
  o.tz_minutes = static_cast<int>((h * 60 + m) * (sign == '-' ? -1 : 1));
  return c.done();
}

// Reads hh:mm:ss with an optional fraction. The seconds go through Decimal as text, so the
// fraction is not squeezed through a binary double.
bool parse_time_part(Cursor& c, DateTimeObj& o, bool& end_of_day) {
  std::int64_t h, m, s;
  if (!c.digits(2, h) || !c.eat(':') || !c.digits(2, m) || !c.eat(':') || !c.digits(2, s)) return false;
  std::string secs = std::to_string(s);
  if (c.eat('.')) {
    std::size_t start = c.i;
    while (!c.done() && c.peek() >= '0' && c.peek() <= '9') ++c.i;
    if (c.i == start) return false;
    secs += "." + std::string(c.s.substr(start, c.i - start));
  }
  o.hour = static_cast<int>(h);
  o.minute = static_cast<int>(m);
  o.second = *Decimal::parse(secs);
  end_of_day = false;
  // Hour 24 is allowed only as 24:00:00, with a zero fraction at most. It is stored as hour 0 with
  // end_of_day set, and the caller must then move the date on where there is one.
  if (h == 24) {
    if (m != 0 || !o.second.is_zero()) return false;
    end_of_day = true;
    o.hour = 0;
  }
  return h <= 24 && m <= 59 && o.second < Decimal(60);
}

std::string two(std::int64_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", static_cast<int>(v));
  return b;
}

// Pads the digits without the sign, so year -5 becomes -0005.
std::string year_text(std::int64_t y) {
  std::string d = std::to_string(y < 0 ? -y : y);
  if (d.size() < 4) d.insert(0, 4 - d.size(), '0');
  return (y < 0 ? "-" : "") + d;
}

std::string tz_text(const DateTimeObj& o) {
  if (!o.has_tz) return {};
  if (o.tz_minutes == 0) return "Z";
  // Splitting the absolute value keeps both parts positive: -330 gives 330 / 60 = 5 and 330 % 60 =
  // 30, hence -05:30.
  int m = o.tz_minutes < 0 ? -o.tz_minutes : o.tz_minutes;
  return (o.tz_minutes < 0 ? "-" : "+") + two(m / 60) + ":" + two(m % 60);
}

std::string seconds_text(const Decimal& s) {
  std::string t = s.to_string();
  auto dot = t.find('.');
  // Only the integer part is padded to two digits: 5.25 has ip = 1 and becomes 05.25.
  std::size_t ip = dot == std::string::npos ? t.size() : dot;
  if (ip < 2) t.insert(0, 2 - ip, '0');
  return t;
}

// Unchecked casts: the caller must already know from the item's type that it holds a calendar
// value (dt) or a duration (du).
const DateTimeObj& dt(const Item& v) { return *static_cast<const DateTimeObj*>(v.object()); }
const DurationObj& du(const Item& v) { return *static_cast<const DurationObj*>(v.object()); }

// Adds seconds to the local fields, normalising days, months and years.
void add_seconds(DateTimeObj& o, const Decimal& secs) {
  // Puts the local fields on one line of seconds counted from 1970-01-01T00:00:00. The time zone
  // plays no part and stays as it was.
  Decimal total = Decimal(days_from_civil(o.year, o.month, o.day)) * Decimal(86400) +
                  Decimal(o.hour * 3600 + o.minute * 60) + o.second + secs;
  // Floor keeps rest within 0 to just under 86400 for negative totals too. One second before
  // 1970-01-01T00:00:00 is total -1, so days = -1 and rest = 86399, which is 23:59:59 on
  // 1969-12-31.
  Decimal days = total.divide(Decimal(86400), 0, Rounding::Floor);
  Decimal rest = total - days * Decimal(86400);
  auto d = days.to_int64();
  if (!d) raise("FODT0001", "Das Datum liegt außerhalb des unterstützten Bereichs.");
  civil_from_days(*d, o.year, o.month, o.day);
  Decimal whole = rest.round(0, Rounding::Floor);
  std::int64_t w = *whole.to_int64();
  o.hour = static_cast<int>(w / 3600);
  o.minute = static_cast<int>((w % 3600) / 60);
  // Only whole minutes are taken off, so the fraction of a second survives in rest.
  o.second = rest - Decimal(w - w % 60);
  if (o.year > kMaxYear || o.year < -kMaxYear)
    raise("FODT0001", "Das Datum liegt außerhalb des unterstützten Bereichs.");
}

// Counts months from January of year 0, shifts the count and splits it again. The time fields are
// untouched.
void add_months(DateTimeObj& o, std::int64_t months) {
  std::int64_t total = o.year * 12 + (o.month - 1) + months;
  // Division rounded down, since plain integer division rounds towards zero. January of year 0
  // minus one month is total -1, so y = -((1 + 11) / 12) = -1 and m = -1 + 12 + 1 = 12.
  std::int64_t y = total >= 0 ? total / 12 : -((-total + 11) / 12);
  int m = static_cast<int>(total - y * 12) + 1;
  o.year = y;
  o.month = m;
  int dim = days_in_month(y, m);
  // A day the target month lacks becomes its last day: 31 January plus one month is 28 or 29
  // February.
  if (o.day > dim) o.day = dim;
  if (o.year > kMaxYear || o.year < -kMaxYear)
    raise("FODT0001", "Das Datum liegt außerhalb des unterstützten Bereichs.");
}

}  // namespace

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, negative before it. The date
// must be valid, as nothing is checked here.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end of a year and the month lengths
  // before it follow one formula. January and February belong to the year before.
  y -= m <= 2;
  // A 400-year era always has 146097 days. Subtracting 399 first rounds negative years down, so
  // yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself, era = 4,
  // yoe = 369, doy = 306 and doe = 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil: finds the era, the year in it, then the day and month of a year that
// starts in March. For z = -1 it gets era 4, yoe 369, doy 305 and mp 9, which is 1969-12-31.
void civil_from_days(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The correction terms take the leap days out before dividing by 365. On the last day of an era,
  // doe = 146096 gives (146096 - 100 + 4 - 1) / 365 = 399, where an uncorrected division would
  // give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Expects m of at least 1; parse_calendar therefore tests the month before it calls this.
int days_in_month(std::int64_t y, int m) {
  static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && is_leap(y)) return 29;
  return dim[(m - 1) % 12];
}

// Copies field by field into a new object for the item. A field added to DateTimeObj has to be
// added here as well, or results carry its default. The ranges are the caller's duty.
Item make_calendar(Type t, const DateTimeObj& f) {
  auto* o = new DateTimeObj();
  o->year = f.year;
  o->month = f.month;
  o->day = f.day;
  o->hour = f.hour;
  o->minute = f.minute;
  o->second = f.second;
  o->has_tz = f.has_tz;
  o->tz_minutes = f.tz_minutes;
  return Item::object(t, o);
}

// Callers keep the part that a subtype lacks at zero: seconds for YearMonthDuration, months for
// DayTimeDuration. Formatting and comparison depend on that.
Item make_duration(Type t, std::int64_t months, Decimal seconds) {
  auto* o = new DurationObj();
  o->months = months;
  o->seconds = std::move(seconds);
  return Item::object(t, o);
}

// Starts from the reference date and overwrites the fields the type has, so that unused fields are
// equal in all values of a type. Returns nullopt for a malformed form; a year out of range raises
// instead.
std::optional<Item> parse_calendar(Type t, std::string_view s) {
  Cursor c{s};
  DateTimeObj o;
  o.year = kRefYear;
  o.month = kRefMonth;
  o.day = kRefDay;
  std::int64_t v;
  bool eod = false;
  switch (t) {
    case Type::DateTime:
    case Type::DateTimeStamp:
    case Type::Date: {
      if (!parse_year(c, o.year) || !c.eat('-') || !c.digits(2, v)) return std::nullopt;
      o.month = static_cast<int>(v);
      if (!c.eat('-') || !c.digits(2, v)) return std::nullopt;
      o.day = static_cast<int>(v);
      if (t != Type::Date) {
        if (!c.eat('T') || !parse_time_part(c, o, eod)) return std::nullopt;
      } else {
        o.hour = o.minute = 0;
      }
      break;
    }
    case Type::Time:
      if (!parse_time_part(c, o, eod)) return std::nullopt;
      break;
    case Type::GYearMonth:
      if (!parse_year(c, o.year) || !c.eat('-') || !c.digits(2, v)) return std::nullopt;
      o.month = static_cast<int>(v);
      o.day = 1;
      break;
    case Type::GYear:
      if (!parse_year(c, o.year)) return std::nullopt;
      o.month = 1;
      o.day = 1;
      break;
    case Type::GMonthDay:
      if (!c.eat('-') || !c.eat('-') || !c.digits(2, v)) return std::nullopt;
      o.month = static_cast<int>(v);
      if (!c.eat('-') || !c.digits(2, v)) return std::nullopt;
      o.day = static_cast<int>(v);
      break;
    // The month stays December, so all days from 1 to 31 are accepted.
    case Type::GDay:
      if (!c.eat('-') || !c.eat('-') || !c.eat('-') || !c.digits(2, v)) return std::nullopt;
      o.day = static_cast<int>(v);
      break;
    case Type::GMonth:
      if (!c.eat('-') || !c.eat('-') || !c.digits(2, v)) return std::nullopt;
      o.month = static_cast<int>(v);
      o.day = 1;
      break;
    default: return std::nullopt;
  }
  if (t != Type::Date && t != Type::DateTime && t != Type::DateTimeStamp && t != Type::Time && t != Type::GYearMonth &&
      t != Type::GYear) {
    if (t == Type::GMonthDay || t == Type::GDay || t == Type::GMonth) o.year = kRefYear;
  }
  if (!parse_tz(c, o)) return std::nullopt;
  // The month test has to come first, because days_in_month indexes a table with it. The day is
  // checked against the actual year, so 2023-02-29 is refused.
  if (o.month < 1 || o.month > 12 || o.day < 1 || o.day > days_in_month(o.year, o.month)) return std::nullopt;
  if (t == Type::DateTimeStamp && !o.has_tz) return std::nullopt;
  // Runs after the day check, since add_seconds would quietly turn an impossible date into a
  // possible one. 2023-12-31T24:00:00 becomes 2024-01-01T00:00:00, while a Time of 24:00:00 is
  // just 00:00:00.
  if (eod) {
    if (t == Type::Time) {
      o.hour = 0;
    } else {
      add_seconds(o, Decimal(86400));
    }
  }
  return make_calendar(t, o);
}

std::string format_calendar(const Item& v) {
  // Prints the stored local fields with their own offset; nothing is converted to UTC.
  const DateTimeObj& o = dt(v);
  std::string time = two(o.hour) + ":" + two(o.minute) + ":" + seconds_text(o.second);
  switch (v.type()) {
    case Type::DateTime:
    case Type::DateTimeStamp:
      return year_text(o.year) + "-" + two(o.month) + "-" + two(o.day) + "T" + time + tz_text(o);
    case Type::Date: return year_text(o.year) + "-" + two(o.month) + "-" + two(o.day) + tz_text(o);
    case Type::Time: return time + tz_text(o);
    case Type::GYearMonth: return year_text(o.year) + "-" + two(o.month) + tz_text(o);
    case Type::GYear: return year_text(o.year) + tz_text(o);
    case Type::GMonthDay: return "--" + two(o.month) + "-" + two(o.day) + tz_text(o);
    case Type::GDay: return "---" + two(o.day) + tz_text(o);
    case Type::GMonth: return "--" + two(o.month) + tz_text(o);
    default: return {};
  }
}

// Reads number and unit pairs, then reduces them to a count of months and a count of seconds.
// Returns nullopt for malformed text and raises when a number has too many digits.
std::optional<Item> parse_duration(Type t, std::string_view s) {
  Cursor c{s};
  bool neg = c.eat('-');
  if (!c.eat('P')) return std::nullopt;
  std::int64_t years = 0, months = 0, days = 0, hours = 0, minutes = 0;
  Decimal secs;
  bool any = false, in_time = false;
  // Units still allowed are those in order from pos on, so each occurs at most once and in
  // sequence: P1M1Y fails because Y lies before pos. T switches to the time units, which is how M
  // changes from months to minutes.
  const char* order = "YMD";
  int pos = 0;
  while (!c.done()) {
    if (c.peek() == 'T') {
      if (in_time) return std::nullopt;
      in_time = true;
      order = "HMS";
      pos = 0;
      ++c.i;
      // A T with nothing after it is refused, as in P1DT.
      if (c.done()) return std::nullopt;
      continue;
    }
    std::size_t start = c.i;
    while (!c.done() && c.peek() >= '0' && c.peek() <= '9') ++c.i;
    std::size_t int_end = c.i;
    bool frac = false;
    if (c.peek() == '.') {
      frac = true;
      ++c.i;
      std::size_t fs = c.i;
      while (!c.done() && c.peek() >= '0' && c.peek() <= '9') ++c.i;
      if (c.i == fs) return std::nullopt;
    }
    if (int_end == start) return std::nullopt;
    if (c.done()) return std::nullopt;
    char unit = c.peek();
    ++c.i;
    int idx = -1;
    for (int k = pos; k < 3; ++k)
      if (order[k] == unit) idx = k;
    if (idx < 0) return std::nullopt;
    pos = idx + 1;
    std::string_view num = s.substr(start, c.i - 1 - start);
    // Only seconds may have a fraction.
    if (frac && !(in_time && unit == 'S')) return std::nullopt;
    // At most 15 digits reach the integer loop below, which fits an int64. For seconds the limit
    // of 18 characters includes the point.
    if (num.size() > 18 || (!(in_time && unit == 'S') && num.size() > 15)) raise("FODT0002", "Die Dauer ist zu groß.");
    if (in_time && unit == 'S') {
      secs = *Decimal::parse(num);
    } else {
      std::int64_t v = 0;
      for (char ch : num) v = v * 10 + (ch - '0');
      if (!in_time) (unit == 'Y' ? years : unit == 'M' ? months : days) = v;
      else (unit == 'H' ? hours : minutes) = v;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  // The units must be absent, not just zero: P1Y0D is no YearMonthDuration.
  if (t == Type::YearMonthDuration && (in_time || days != 0 || s.find('D') != std::string_view::npos))
    return std::nullopt;
  // An M before the T means months. Without a T, find gives npos, so the M of P1M counts as being
  // before it and is refused, while in PT1M it comes after the T and means minutes.
  if (t == Type::DayTimeDuration &&
      (s.find('Y') != std::string_view::npos || (s.find('M') != std::string_view::npos && s.find('M') < s.find('T'))))
    return std::nullopt;
  if (years > 100000000000LL || months > 100000000000LL) return std::nullopt;
  std::int64_t total_months = years * 12 + months;
  // Summed as Decimal because 15 digits of days times 86400 can exceed an int64.
  Decimal total_secs =
      Decimal(days) * Decimal(86400) + Decimal(hours) * Decimal(3600) + Decimal(minutes) * Decimal(60) + secs;
  if (neg) {
    total_months = -total_months;
    total_secs = -total_secs;
  }
  return make_duration(t, total_months, total_secs);
}

// Writes the canonical form, with months and seconds broken into their largest units, so PT36H
// comes out as P1DT12H. One leading minus covers both parts, which therefore must not have
// opposite signs.
std::string format_duration(const Item& v) {
  const DurationObj& d = du(v);
  bool neg = d.months < 0 || d.seconds.sign() < 0;
  std::int64_t m = d.months < 0 ? -d.months : d.months;
  Decimal s = d.seconds.abs();
  std::string out = neg ? "-P" : "P";
  bool ym = v.type() == Type::YearMonthDuration;
  bool dtd = v.type() == Type::DayTimeDuration;
  // Zero needs a unit of its own, since the code below skips all zero parts and would leave a bare
  // P.
  if (m == 0 && s.is_zero()) return ym ? "P0M" : "PT0S";
  if (!dtd) {
    // 14 months give 14 / 12 = 1 and 14 % 12 = 2, hence P1Y2M.
    if (m / 12) out += std::to_string(m / 12) + "Y";
    if (m % 12) out += std::to_string(m % 12) + "M";
  }
  if (!ym && !s.is_zero()) {
    // For 93784.5 seconds: one day leaves 7384.5, two hours leave 184.5, three minutes leave 4.5,
    // hence P1DT2H3M4.5S.
    Decimal days = s.integer_divide(Decimal(86400));
    Decimal rest = s - days * Decimal(86400);
    if (!days.is_zero()) out += days.to_string() + "D";
    if (!rest.is_zero()) {
      out += "T";
      Decimal h = rest.integer_divide(Decimal(3600));
      rest = rest - h * Decimal(3600);
      Decimal mi = rest.integer_divide(Decimal(60));
      rest = rest - mi * Decimal(60);
      if (!h.is_zero()) out += h.to_string() + "H";
      if (!mi.is_zero()) out += mi.to_string() + "M";
      if (!rest.is_zero()) out += rest.to_string() + "S";
    }
  }
  return out;
}

// Works on a copy of the fields and resets those the target type lacks to the values
// parse_calendar would give them. Without that, a cast value and a parsed one would compare as
// different. The time zone is kept.
Item cast_calendar(const Item& v, Type target) {
  Type s = primitive_type(v.type());
  const DateTimeObj& o = dt(v);
  DateTimeObj r = o;
  // Declared to return Item so that a refused case can be written as a return statement.
  auto bad = [&]() -> Item {
    raise("XPTY0004", "Ein Wert des Typs " + v.type_name() +
                          " kann nicht nach xs:" + std::string(type_local_name(target)) + " umgewandelt werden.");
  };
  bool from_dt = s == Type::DateTime;
  bool from_date = s == Type::Date;
  switch (target) {
    case Type::DateTime:
    case Type::DateTimeStamp:
      if (from_date) {
        r.hour = r.minute = 0;
        r.second = Decimal();
      } else if (!from_dt) {
        return bad();
      }
      if (target == Type::DateTimeStamp && !r.has_tz) raise("FORG0001", "xs:dateTimeStamp verlangt eine Zeitzone.");
      return make_calendar(target, r);
    case Type::Date:
      if (!from_dt) return bad();
      r.hour = r.minute = 0;
      r.second = Decimal();
      return make_calendar(target, r);
    case Type::Time:
      if (!from_dt) return bad();
      r.year = kRefYear;
      r.month = kRefMonth;
      r.day = kRefDay;
      return make_calendar(target, r);
    case Type::GYearMonth:
    case Type::GYear:
    case Type::GMonthDay:
    case Type::GDay:
    case Type::GMonth:
      if (!from_dt && !from_date) return bad();
      // 2024-05-17T10:00:00 cast to GYear ends as 2024-01-01 at midnight, the same fields as the
      // parsed form 2024.
      r.hour = r.minute = 0;
      r.second = Decimal();
      if (target == Type::GYearMonth) r.day = 1;
      if (target == Type::GYear) r.month = r.day = 1;
      if (target == Type::GMonthDay || target == Type::GDay || target == Type::GMonth) r.year = kRefYear;
      if (target == Type::GDay) r.month = kRefMonth;
      if (target == Type::GMonth) r.day = 1;
      return make_calendar(target, r);
    default: return bad();
  }
}

// Position on the UTC timeline, in seconds from 1970. tz is the offset in minutes used for values
// without one of their own. 12:00 at +02:00 subtracts 120 * 60 seconds and so lies at 10:00 UTC.
Decimal calendar_seconds(const DateTimeObj& o, std::int32_t tz) {
  std::int64_t days = days_from_civil(o.year, o.month, o.day);
  int offset = o.has_tz ? o.tz_minutes : tz;
  return Decimal(days * 86400 + o.hour * 3600 + o.minute * 60 - offset * 60) + o.second;
}

// Orders by instant, so values with different offsets are equal when they denote the same moment.
// Both items should be of the same kind, as the filled-in reference fields count too.
int compare_calendar(const Item& a, const Item& b, std::int32_t tz) {
  Decimal x = calendar_seconds(dt(a), tz), y = calendar_seconds(dt(b), tz);
  auto c = x <=> y;
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool calendar_equal(const Item& a, const Item& b, std::int32_t tz) { return compare_calendar(a, b, tz) == 0; }

// Meant for two durations of the same ordered subtype: it looks at months or at seconds, never at
// both.
int compare_duration(const Item& a, const Item& b) {
  const DurationObj& x = du(a);
  const DurationObj& y = du(b);
  if (a.type() == Type::YearMonthDuration) return x.months < y.months ? -1 : (x.months > y.months ? 1 : 0);
  auto c = x.seconds <=> y.seconds;
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares both parts, so it works across duration types: P1Y equals P12M, and P0M equals PT0S,
// but P1M never equals P30D.
bool duration_equal(const Item& a, const Item& b) {
  return du(a).months == du(b).months && du(a).seconds == du(b).seconds;
}

// Picks the rule by the operand types and raises XPTY0004 when none fits. Where the operands may
// come in either order, it calls itself once with them swapped.
Item calendar_arith(Arith op, const Item& a, const Item& b, std::int32_t tz) {
  Type ta = a.type(), tb = b.type();
  auto bad = [&]() -> Item {
    raise("XPTY0004", "Die Rechenoperation ist für " + a.type_name() + " und " + b.type_name() + " nicht definiert.");
  };
  // duration op duration
  if (is_duration(ta) && is_duration(tb)) {
    if (ta != tb || ta == Type::Duration) return bad();
    const DurationObj& x = du(a);
    const DurationObj& y = du(b);
    switch (op) {
      case Arith::Add:
      case Arith::Sub: {
        std::int64_t m;
        // Months are a plain int64, so overflow has to be caught here.
        bool ovf = op == Arith::Add ? __builtin_add_overflow(x.months, y.months, &m)
                                    : __builtin_sub_overflow(x.months, y.months, &m);
        if (ovf) raise("FODT0002", "Die Dauer ist zu groß.");
        return make_duration(ta, m, op == Arith::Add ? x.seconds + y.seconds : x.seconds - y.seconds);
      }
      case Arith::Div: {
        if (ta == Type::YearMonthDuration) {
          if (y.months == 0) raise("FOAR0001", "Division durch eine Dauer von null.");
          // The ratio of two durations is a number: P1Y divided by P5M is 12 / 5 = 2.4.
          return Item::decimal(Decimal(x.months).divide(Decimal(y.months), 20));
        }
        if (y.seconds.is_zero()) raise("FOAR0001", "Division durch eine Dauer von null.");
        return Item::decimal(x.seconds.divide(y.seconds, 20));
      }
      default: return bad();
    }
  }
  // duration * or div number
  if (is_duration(ta) && is_numeric(tb) && (op == Arith::Mul || op == Arith::Div)) {
    if (ta == Type::Duration) return bad();
    double f = to_double(b);
    if (std::isnan(f)) raise("FOCA0005", "NaN als Faktor einer Dauer.");
    if (op == Arith::Div && f == 0) raise("FODT0002", "Division einer Dauer durch null.");
    if (std::isinf(f) && op == Arith::Mul) raise("FODT0002", "Die Dauer ist zu groß.");
    const DurationObj& x = du(a);
    // Integer and decimal factors are calculated in Decimal, as a double cannot hold every int64
    // month count exactly. The double r then goes unused.
    bool exact = !(tb == Type::Double || tb == Type::Float);
    if (ta == Type::YearMonthDuration) {
      if (std::isinf(f)) return make_duration(ta, 0, Decimal());
      double r = op == Arith::Mul ? static_cast<double>(x.months) * f : static_cast<double>(x.months) / f;
      if (exact) {
        Decimal dv = to_decimal(b);
        Decimal rm = op == Arith::Mul ? Decimal(x.months) * dv : Decimal(x.months).divide(dv, 20);
        rm = rm.round(0, Rounding::HalfUp);
        auto i = rm.to_int64();
        if (!i) raise("FODT0002", "Die Dauer ist zu groß.");
        return make_duration(ta, *i, Decimal());
      }
      // The bound lies just below the int64 limit, which keeps the cast that follows defined.
      if (std::fabs(r) > 9e18) raise("FODT0002", "Die Dauer ist zu groß.");
      // Halves round towards positive infinity: 2.5 months become 3 and -2.5 become -2.
      return make_duration(ta, static_cast<std::int64_t>(std::floor(r + 0.5)), Decimal());
    }
    if (std::isinf(f)) return make_duration(ta, 0, Decimal());  // division by infinity
    // NaN and infinity have been dealt with above, so f is finite here.
    Decimal factor = exact ? to_decimal(b) : *Decimal::from_double(f);
    Decimal secs = op == Arith::Mul ? x.seconds * factor : x.seconds.divide(factor, 20);
    secs = secs.round(6, Rounding::HalfEven);
    return make_duration(ta, 0, secs);
  }
  if (is_numeric(ta) && is_duration(tb) && op == Arith::Mul) return calendar_arith(op, b, a, tz);
  // calendar minus calendar
  if (is_calendar(ta) && is_calendar(tb) && op == Arith::Sub) {
    Type pa = primitive_type(ta), pb = primitive_type(tb);
    if (pa != pb || (pa != Type::DateTime && pa != Type::Date && pa != Type::Time)) return bad();
    // Each side is placed on the timeline first, so differing offsets are accounted for. Times
    // share the reference date: 10:00:00 minus 12:00:00 gives -PT2H.
    return make_duration(Type::DayTimeDuration, 0, calendar_seconds(dt(a), tz) - calendar_seconds(dt(b), tz));
  }
  // calendar plus or minus duration
  if (is_calendar(ta) && is_duration(tb) && (op == Arith::Add || op == Arith::Sub)) {
    Type pa = primitive_type(ta);
    if (pa != Type::DateTime && pa != Type::Date && pa != Type::Time) return bad();
    if (tb == Type::Duration) return bad();
    DateTimeObj r = dt(a);
    const DurationObj& d = du(b);
    if (tb == Type::YearMonthDuration) {
      if (pa == Type::Time) return bad();
      add_months(r, op == Arith::Add ? d.months : -d.months);
    } else {
      Decimal secs = op == Arith::Add ? d.seconds : -d.seconds;
      if (pa == Type::Time) {
        // Whole days do not change a time of day, and dropping them keeps a huge duration from
        // pushing the date out of range.
        Decimal day = secs.remainder(Decimal(86400));
        add_seconds(r, day);
        // The sum may have crossed midnight: 23:30:00 plus PT1H lands on 1973-01-01. The date must
        // go back to the reference day or later comparisons would be off by a day.
        r.year = kRefYear;
        r.month = kRefMonth;
        r.day = kRefDay;
        return make_calendar(ta, r);
      }
      add_seconds(r, secs);
      // A Date counts from its midnight and the time left over is cut off: 2024-03-01 minus PT1H
      // reaches 2024-02-29T23:00:00 and gives 2024-02-29.
      if (pa == Type::Date) {
        r.hour = r.minute = 0;
        r.second = Decimal();
      }
    }
    return make_calendar(ta, r);
  }
  if (is_duration(ta) && is_calendar(tb) && op == Arith::Add) return calendar_arith(op, b, a, tz);
  return bad();
}

}  // namespace lr::xpath::detail
