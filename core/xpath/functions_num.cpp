// Numeric, math, calendar functions and the xs: constructor functions.

#include <chrono>
#include <cmath>

#include "core/xpath/exprs.h"
#include "core/xpath/functions.h"

namespace lr::xpath::detail {

namespace {

// Implements the numeric, math, date/time and duration functions and the xs: constructors, and
// enters them in the table of built-ins. An implementation pulls its arguments from Args through a
// helper that atomizes, casts untyped values and rejects wrong types, then computes and appends
// its result to the output sequence. For the functions that take an optional argument this way, an
// empty argument means returning without appending, so empty input gives empty output. Rounding,
// timezone adjustment and construction sit in shared routines that the table entries call with a
// fixed mode or type. The current date and time functions share one instant cached in the
// evaluation context.
constexpr std::string_view kFn = kFnNamespace;
constexpr std::string_view kMath = "http://www.w3.org/2005/xpath-functions/math";

// Numeric argument after the conversion rules (untypedAtomic to double).
bool numeric_arg(Args& a, std::size_t i, Item& v) {
  // False means the argument was the empty sequence. Callers then return without output, and v
  // must not be used.
  if (!a.atom_opt(i, v)) return false;
  if (v.type() == Type::UntypedAtomic) v = cast_to(v, Type::Double);
  if (!is_numeric(v.type())) raise("XPTY0004", "Erwartet wird eine Zahl, nicht " + v.type_name() + ".");
  // Types derived from xs:integer are relabelled as plain xs:integer, because a result may leave
  // the range of the derived type: abs of the xs:byte -128 is 128, which is no xs:byte.
  if (is_integer_type(v.type())) v = v.with_type(Type::Integer);
  return true;
}

// Rounds v to the given number of decimal places and keeps the numeric kind of the input. A
// negative precision rounds to the left of the decimal point: 1250 with -2 becomes 1300 under
// HalfUp and 1200 under HalfEven.
Item round_numeric(const Item& v, std::int64_t precision, Rounding mode) {
  Type t = v.type();
  if (t == Type::Double || t == Type::Float) {
    double d = v.double_value();
    // NaN, the infinities and both zeros are returned unchanged. This must come first, since the
    // decimal path below dereferences the converted value without checking it and a decimal could
    // not keep the sign of a zero.
    if (std::isnan(d) || std::isinf(d) || d == 0) return v;
    double r;
    if (precision == 0 && mode == Rounding::HalfUp) {
      // Adding one half and taking the floor sends ties towards positive infinity: 2.5 gives 3 and
      // -2.5 gives -2. std::round would give -3 for the latter.
      r = std::floor(d + 0.5);
      // Values from -0.5 up to but not including zero round to negative zero, which floor alone
      // does not deliver: -0.5 + 0.5 is +0.
      if (d < 0 && d >= -0.5) r = -0.0;
    } else {
      // Rounding at a decimal place is done in decimal arithmetic, so that no scaling by powers of
      // ten in binary adds its own error.
      auto dec = Decimal::from_double(t == Type::Float ? static_cast<double>(static_cast<float>(d)) : d);
      // The precision is clamped while still 64 bits wide, so a huge argument cannot wrap to a
      // different place when narrowed to int.
      int p = static_cast<int>(std::clamp<std::int64_t>(precision, -400, 400));
      Decimal rd = dec->round(p, mode);
      r = rd.to_double();
      // Decimal zero has no sign, so it is restored here: -0.04 rounded to one place gives -0.0.
      if (r == 0 && d < 0) r = -0.0;
    }
    return t == Type::Float ? Item::flt(static_cast<float>(r)) : Item::dbl(r);
  }
  // Integers and decimals can have far more digits than a double, hence the wider clamp than
  // above.
  int p = static_cast<int>(std::clamp<std::int64_t>(precision, -12000, 12000));
  if (is_integer_type(t)) {
    // An integer has no fractional digits, so a precision of zero or more changes nothing.
    if (p >= 0) return v;
    return make_integer(v.integer_value().round(p, mode));
  }
  return Item::decimal(v.decimal_value().round(p, mode));
}

// The cast is unchecked. Callers must first establish that v holds a calendar value, as
// calendar_arg does, and the reference is usable only while the underlying object lives.
const DateTimeObj& cal(const Item& v) { return *static_cast<const DateTimeObj*>(v.object()); }
// Same contract as cal, for durations: the type has to be checked before the call, for instance by
// duration_arg.
const DurationObj& dur(const Item& v) { return *static_cast<const DurationObj*>(v.object()); }

// Fetches argument i as a calendar value of type t, with false for an empty sequence. After it
// returns true, cal(v) may be used.
bool calendar_arg(Args& a, std::size_t i, Type t, Item& v) {
  if (!a.atom_opt(i, v)) return false;
  if (v.type() == Type::UntypedAtomic) v = cast_to(v, t);
  // Comparing primitive types admits types derived from t, such as xs:dateTimeStamp where
  // xs:dateTime is expected. The item keeps its own type, which is why adjust_tz builds its result
  // from v.type().
  if (primitive_type(v.type()) != primitive_type(t))
    raise("XPTY0004", "Erwartet wird xs:" + std::string(type_local_name(t)) + ", nicht " + v.type_name() + ".");
  return true;
}

// Accepts each of the duration types, unlike calendar_arg, which is tied to one type. After it
// returns true, dur(v) may be used.
bool duration_arg(Args& a, std::size_t i, Item& v) {
  if (!a.atom_opt(i, v)) return false;
  if (v.type() == Type::UntypedAtomic) v = cast_to(v, Type::Duration);
  if (!is_duration(v.type())) raise("XPTY0004", "Erwartet wird eine Dauer, nicht " + v.type_name() + ".");
  return true;
}

// Offsets are held in minutes but durations in seconds, so -300 becomes -18000 seconds, that is
// -PT5H.
Item tz_duration(const DateTimeObj& o) { return make_duration(Type::DayTimeDuration, 0, Decimal(o.tz_minutes * 60)); }

// The clock is read only on the first call for a context. The result is stored in c.now and
// returned from then on, so repeated calls, and the date and time derived from it, agree with one
// another within an evaluation.
Item current_datetime(Ctx& c) {
  if (!c.now) {
    auto now = std::chrono::system_clock::now();
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::int64_t secs = us / 1000000;
    std::int64_t days = secs / 86400;
    std::int64_t rest = secs % 86400;
    DateTimeObj o;
    civil_from_days(days, o.year, o.month, o.day);
    o.hour = static_cast<int>(rest / 3600);
    o.minute = static_cast<int>((rest % 3600) / 60);
    // The microseconds are attached as a decimal with six places, so 250000 contributes exactly
    // 0.25 and no binary fraction comes in.
    o.second = Decimal(rest % 60) + Decimal(Decimal::Int(us % 1000000), 6);
    o.has_tz = true;
    o.tz_minutes = c.implicit_tz;
    c.now = make_calendar(Type::DateTime, o);
  }
  return *c.now;
}

// adjust-*-to-timezone: tz absent = implicit timezone, empty = remove.
void adjust_tz(Args& a, Seq& out, Type t) {
  Item v;
  if (!calendar_arg(a, 0, t, v)) return;
  // A copy is taken because the fields are changed below while the argument itself must stay as it
  // is.
  DateTimeObj o = cal(v);
  bool remove = false;
  int target = a.ctx().implicit_tz;
  if (a.size() > 1) {
    Item d;
    if (!a.atom_opt(1, d)) {
      remove = true;
    } else {
      // The offset is matched strictly: an untyped value is not cast here, and another duration
      // type is an error.
      if (d.type() != Type::DayTimeDuration) raise("XPTY0004", "Erwartet wird xs:dayTimeDuration.");
      const Decimal& s = dur(d).seconds;
      // An offset must be a whole number of minutes within 14 hours either way. PT5H30M is 19800
      // seconds and passes as 330 minutes; PT30S fails the remainder test. The check also bounds
      // the value before the conversion to int below.
      if (!s.is_integer() || s.remainder(Decimal(60)).sign() != 0 || s.abs() > Decimal(14 * 3600))
        raise("FODT0003", "Ungültige Zeitzone " + canonical_string(d) + ".");
      target = static_cast<int>(*s.to_int64() / 60);
    }
  }
  if (remove) {
    o.has_tz = false;
    o.tz_minutes = 0;
    out.push_back(make_calendar(v.type(), o));
    return;
  }
  // A value without a timezone is only labelled with the target; its local fields are not shifted.
  // 12:00:00 adjusted to -PT5H becomes 12:00:00-05:00.
  if (!o.has_tz) {
    o.has_tz = true;
    o.tz_minutes = target;
    out.push_back(make_calendar(v.type(), o));
    return;
  }
  // Shift the local time by the difference of the offsets.
  int diff = target - o.tz_minutes;
  // A time is shifted as a dateTime so that the addition can carry across midnight. For
  // 12:00:00-05:00 and a target of +60 minutes, the difference is 360 minutes and the result
  // 18:00:00+01:00. The instant stays the same while local time and offset change together.
  Item shifted = make_calendar(t == Type::Time ? Type::DateTime : v.type(), o);
  Item dd = make_duration(Type::DayTimeDuration, 0, Decimal(diff * 60));
  Item r = arithmetic(Arith::Add, shifted, dd, 0);
  DateTimeObj ro = cal(r);
  // The timezone is set after the addition, because the shift above was computed with the old
  // offset still attached.
  ro.has_tz = true;
  ro.tz_minutes = target;
  // A date carries no time of day, so whatever the shift left there is cleared. 2002-03-07-05:00
  // moved to -10:00 starts five hours earlier in local time and thus becomes 2002-03-06-10:00.
  if (t == Type::Date) {
    ro.hour = ro.minute = 0;
    ro.second = Decimal();
  }
  if (t == Type::Time) {
    // A shift past midnight changes the day, which has no meaning for a time. Putting back one
    // fixed reference date keeps results from differing in fields that are not part of the value.
    ro.year = 1972;
    ro.month = 12;
    ro.day = 31;
  }
  out.push_back(make_calendar(v.type(), ro));
}

// Shared body of the atomic constructors: an empty argument gives an empty result, and otherwise
// cast_to does the conversion and raises the errors for unsuitable values.
void constructor(Args& a, Seq& out, Type t) {
  Item v;
  if (!a.atom_opt(0, v)) return;
  // Casting to xs:QName needs the namespace bindings to resolve a prefix. The pointer is borrowed
  // from the program and stays null when the context has none.
  const NsResolver* ns = a.ctx().prog ? a.ctx().prog->ns_resolver.get() : nullptr;
  if (t == Type::QName && !(is_string_family(v.type()) || v.type() == Type::UntypedAtomic || v.type() == Type::QName))
    raise("XPTY0004", "xs:QName verlangt eine Zeichenkette.");
  out.push_back(cast_to(v, t, ns));
}

// Taking the type as a template argument gives each constructor its own plain function with the
// signature the table expects.
template <Type T>
void construct(Args& a, Seq& out) {
  constructor(a, out, T);
}

// Builds a sequence of T from one string. T is the item type, so xs:NMTOKENS is registered with
// NMTOKEN. Each entry is cast separately, and a single invalid one fails the whole call.
template <Type T>
void list_ctor(Args& a, Seq& out) {
  Item v;
  if (!a.atom_opt(0, v)) return;
  if (!is_stringish(v.type())) raise("XPTY0004", "Listentypen werden aus Zeichenketten gebildet.");
  // Collapsing whitespace first leaves single blanks between entries and none at the ends, so the
  // loop below meets no empty entry.
  std::string norm = collapse_ws(v.str());
  if (norm.empty()) raise("FORG0001", "Eine Liste braucht mindestens einen Eintrag.");
  for (std::size_t i = 0; i <= norm.size();) {
    // find returns npos for the last entry, and min turns that into the end of the string. For "a
    // b" the loop takes positions 0 to 1, then 2 to 3, and stops with i at 4, past the size.
    std::size_t j = std::min(norm.find(' ', i), norm.size());
    out.push_back(cast_to(Item::string(norm.substr(i, j - i)), T));
    i = j + 1;
  }
}

using MathFn = double (*)(double);

// Adapter for functions of one double. The result is xs:double even for integer, decimal or float
// input. Arguments outside the domain raise no error: math:sqrt(-1) gives NaN and math:log(0)
// gives -INF.
template <MathFn F>
void math1(Args& a, Seq& out) {
  Item v;
  if (!a.atom_opt(0, v)) return;
  if (v.type() == Type::UntypedAtomic) v = cast_to(v, Type::Double);
  if (!is_numeric(v.type())) raise("XPTY0004", "Erwartet wird eine Zahl.");
  out.push_back(Item::dbl(F(to_double(v))));
}

// The standard math functions are overloaded by argument type. These wrappers each name one
// function from double to double, which can serve as the template argument of math1.
double exp10(double x) { return std::pow(10.0, x); }
double sqrt_(double x) { return std::sqrt(x); }
double exp_(double x) { return std::exp(x); }
double log_(double x) { return std::log(x); }
double log10_(double x) { return std::log10(x); }
double sin_(double x) { return std::sin(x); }
double cos_(double x) { return std::cos(x); }
double tan_(double x) { return std::tan(x); }
double asin_(double x) { return std::asin(x); }
double acos_(double x) { return std::acos(x); }
double atan_(double x) { return std::atan(x); }

}  // namespace

// Appends to t without clearing it. The two numbers after each name are the least and the greatest
// number of arguments; where they differ, the implementation looks at a.size() to tell the forms
// apart.
void register_numeric_functions(std::vector<Builtin>& t) {
  t.push_back({kFn, "abs", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!numeric_arg(a, 0, v)) return;
                 Type ty = v.type();
                 // Each numeric kind has its own branch so that the result type follows the input.
                 // fabs also turns negative zero into positive zero.
                 if (ty == Type::Double) out.push_back(Item::dbl(std::fabs(v.double_value())));
                 else if (ty == Type::Float) out.push_back(Item::flt(std::fabs(static_cast<float>(v.double_value()))));
                 else if (ty == Type::Decimal) out.push_back(Item::decimal(v.decimal_value().abs()));
                 else if (!v.is_big_integer() && v.int_value() >= 0) out.push_back(v);
                 else out.push_back(make_integer(v.integer_value().abs()));
               },
               Hint::Numeric, false, true});
  // Integers pass through unchanged. For doubles and floats, NaN, the infinities and negative zero
  // follow std::ceil, so -0.5 gives -0.0.
  t.push_back({kFn, "ceiling", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!numeric_arg(a, 0, v)) return;
                 Type ty = v.type();
                 if (ty == Type::Double) out.push_back(Item::dbl(std::ceil(v.double_value())));
                 else if (ty == Type::Float) out.push_back(Item::flt(std::ceil(static_cast<float>(v.double_value()))));
                 else if (ty == Type::Decimal)
                   out.push_back(Item::decimal(v.decimal_value().round(0, Rounding::Ceiling)));
                 else out.push_back(v);
               },
               Hint::Numeric, false, true});
  t.push_back({kFn, "floor", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!numeric_arg(a, 0, v)) return;
                 Type ty = v.type();
                 if (ty == Type::Double) out.push_back(Item::dbl(std::floor(v.double_value())));
                 else if (ty == Type::Float) out.push_back(Item::flt(std::floor(static_cast<float>(v.double_value()))));
                 else if (ty == Type::Decimal)
                   out.push_back(Item::decimal(v.decimal_value().round(0, Rounding::Floor)));
                 else out.push_back(v);
               },
               Hint::Numeric, false, true});
  t.push_back({kFn, "round", 1, 2,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!numeric_arg(a, 0, v)) return;
                 std::int64_t p = a.size() > 1 ? a.integer(1) : 0;
                 out.push_back(round_numeric(v, p, Rounding::HalfUp));
               },
               Hint::Numeric, false, true});
  // Differs from round only in ties, which go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  t.push_back({kFn, "round-half-to-even", 1, 2,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!numeric_arg(a, 0, v)) return;
                 std::int64_t p = a.size() > 1 ? a.integer(1) : 0;
                 out.push_back(round_numeric(v, p, Rounding::HalfEven));
               },
               Hint::Numeric, false, true});
  // Unlike the other numeric functions, this one answers an empty argument or a failed conversion
  // with NaN instead of an empty sequence or an error.
  t.push_back({kFn, "number", 0, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (a.size() == 0) {
                   // Stands outside the try block, so a missing context item is still reported as
                   // an error and does not turn into NaN.
                   v = atomize_one(context_item_of(a));
                 } else if (!a.atom_opt(0, v)) {
                   out.push_back(Item::dbl(NAN));
                   return;
                 }
                 if (v.type() == Type::Double) {
                   out.push_back(v);
                   return;
                 }
                 try {
                   out.push_back(cast_to(v, Type::Double));
                 } catch (const XError&) {
                   out.push_back(Item::dbl(NAN));
                 }
               },
               Hint::Numeric, true, true});

  // math
  t.push_back({kMath, "pi", 0, 0, [](Args&, Seq& out) { out.push_back(Item::dbl(M_PI)); }, Hint::Numeric, false, true});
  t.push_back({kMath, "exp", 1, 1, math1<exp_>, Hint::Numeric, false, true});
  t.push_back({kMath, "exp10", 1, 1, math1<exp10>, Hint::Numeric, false, true});
  t.push_back({kMath, "log", 1, 1, math1<log_>, Hint::Numeric, false, true});
  t.push_back({kMath, "log10", 1, 1, math1<log10_>, Hint::Numeric, false, true});
  t.push_back({kMath, "sqrt", 1, 1, math1<sqrt_>, Hint::Numeric, false, true});
  t.push_back({kMath, "sin", 1, 1, math1<sin_>, Hint::Numeric, false, true});
  t.push_back({kMath, "cos", 1, 1, math1<cos_>, Hint::Numeric, false, true});
  t.push_back({kMath, "tan", 1, 1, math1<tan_>, Hint::Numeric, false, true});
  t.push_back({kMath, "asin", 1, 1, math1<asin_>, Hint::Numeric, false, true});
  t.push_back({kMath, "acos", 1, 1, math1<acos_>, Hint::Numeric, false, true});
  t.push_back({kMath, "atan", 1, 1, math1<atan_>, Hint::Numeric, false, true});
  // The first argument is y and the second x, as in std::atan2, so the signs of both select the
  // quadrant.
  t.push_back({kMath, "atan2", 2, 2,
               [](Args& a, Seq& out) { out.push_back(Item::dbl(std::atan2(a.dbl(0), a.dbl(1)))); }, Hint::Numeric,
               false, true});
  t.push_back({kMath, "pow", 2, 2,
               [](Args& a, Seq& out) {
                 Item x;
                 // An empty base ends the call before the exponent is read.
                 if (!a.atom_opt(0, x)) return;
                 if (x.type() == Type::UntypedAtomic) x = cast_to(x, Type::Double);
                 if (!is_numeric(x.type())) raise("XPTY0004", "Erwartet wird eine Zahl.");
                 double b = to_double(x);
                 double e = a.dbl(1);
                 // A base of -1 with an infinite exponent is settled as 1 here, without going
                 // through std::pow.
                 if (b == -1 && std::isinf(e)) {
                   out.push_back(Item::dbl(1));
                   return;
                 }
                 out.push_back(Item::dbl(std::pow(b, e)));
               },
               Hint::Numeric, false, true});

  // calendar components
  struct Comp {
    const char* name;
    Type type;
    int field;  // 0 year 1 month 2 day 3 hour 4 minute 5 second 6 timezone
  };
  // Only components that a type has are listed: no hours for a date, no year for a time. Each type
  // and field pair here needs a matching LR_COMP line below, or its entry is registered with a
  // null implementation.
  static const Comp comps[] = {{"year-from-dateTime", Type::DateTime, 0},
                               {"month-from-dateTime", Type::DateTime, 1},
                               {"day-from-dateTime", Type::DateTime, 2},
                               {"hours-from-dateTime", Type::DateTime, 3},
                               {"minutes-from-dateTime", Type::DateTime, 4},
                               {"seconds-from-dateTime", Type::DateTime, 5},
                               {"timezone-from-dateTime", Type::DateTime, 6},
                               {"year-from-date", Type::Date, 0},
                               {"month-from-date", Type::Date, 1},
                               {"day-from-date", Type::Date, 2},
                               {"timezone-from-date", Type::Date, 6},
                               {"hours-from-time", Type::Time, 3},
                               {"minutes-from-time", Type::Time, 4},
                               {"seconds-from-time", Type::Time, 5},
                               {"timezone-from-time", Type::Time, 6}};
  for (const Comp& c : comps) {
    BuiltinImpl impl = nullptr;
    // One instantiation per (type, field) pair keeps the table free of captures.
#define LR_COMP(T, F)                                          \
  if (c.type == (T) && c.field == (F))                         \
    impl = [](Args& a, Seq& out) {                             \
      Item v;                                                  \
      if (!calendar_arg(a, 0, T, v)) return;                   \
      const DateTimeObj& o = cal(v);                           \
      switch (F) {                                             \
        case 0: out.push_back(Item::integer(o.year)); break;   \
        case 1: out.push_back(Item::integer(o.month)); break;  \
        case 2: out.push_back(Item::integer(o.day)); break;    \
        case 3: out.push_back(Item::integer(o.hour)); break;   \
        case 4: out.push_back(Item::integer(o.minute)); break; \
        case 5: out.push_back(Item::decimal(o.second)); break; \
        case 6:                                                \
          if (o.has_tz) out.push_back(tz_duration(o));         \
          break;                                               \
      }                                                        \
    };
    // Each line tests the current row and assigns impl on a match. Seconds come back as a decimal
    // because they may have a fraction, the other numeric fields as integers, and a value without
    // a timezone yields an empty sequence for field 6.
    LR_COMP(Type::DateTime, 0)
    LR_COMP(Type::DateTime, 1)
    LR_COMP(Type::DateTime, 2)
    LR_COMP(Type::DateTime, 3)
    LR_COMP(Type::DateTime, 4)
    LR_COMP(Type::DateTime, 5)
    LR_COMP(Type::DateTime, 6)
    LR_COMP(Type::Date, 0)
    LR_COMP(Type::Date, 1)
    LR_COMP(Type::Date, 2)
    LR_COMP(Type::Date, 6)
    LR_COMP(Type::Time, 3)
    LR_COMP(Type::Time, 4)
    LR_COMP(Type::Time, 5)
    LR_COMP(Type::Time, 6)
#undef LR_COMP
    t.push_back({kFn, c.name, 1, 1, impl, Hint::Atomic, false, true});
  }
  // Years and months are both derived from one total of months: 20 months give 1 year here and 8
  // from months-from-duration. Integer division truncates towards zero, so -15 months give -1 and
  // -3, with the sign on both parts.
  t.push_back({kFn, "years-from-duration", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!duration_arg(a, 0, v)) return;
                 out.push_back(Item::integer(dur(v).months / 12));
               },
               Hint::Integer, false, true});
  t.push_back({kFn, "months-from-duration", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!duration_arg(a, 0, v)) return;
                 out.push_back(Item::integer(dur(v).months % 12));
               },
               Hint::Integer, false, true});
  // Days, hours, minutes and seconds are cut from one total of seconds. For P1DT2H3M4S that is
  // 93784: dividing by 86400 gives 1 day, the remainder 7384 gives 2 hours, the remainder by 3600
  // is 184 and gives 3 minutes, and the remainder by 60 is 4 seconds.
  t.push_back({kFn, "days-from-duration", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!duration_arg(a, 0, v)) return;
                 out.push_back(make_integer(dur(v).seconds.integer_divide(Decimal(86400))));
               },
               Hint::Integer, false, true});
  t.push_back({kFn, "hours-from-duration", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!duration_arg(a, 0, v)) return;
                 out.push_back(make_integer(dur(v).seconds.remainder(Decimal(86400)).integer_divide(Decimal(3600))));
               },
               Hint::Integer, false, true});
  t.push_back({kFn, "minutes-from-duration", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!duration_arg(a, 0, v)) return;
                 out.push_back(make_integer(dur(v).seconds.remainder(Decimal(3600)).integer_divide(Decimal(60))));
               },
               Hint::Integer, false, true});
  // The remainder stays a decimal, so fractions of a second survive: PT1M1.5S gives 1.5.
  t.push_back({kFn, "seconds-from-duration", 1, 1,
               [](Args& a, Seq& out) {
                 Item v;
                 if (!duration_arg(a, 0, v)) return;
                 out.push_back(Item::decimal(dur(v).seconds.remainder(Decimal(60))));
               },
               Hint::Numeric, false, true});
  t.push_back({kFn, "dateTime", 2, 2,
               [](Args& a, Seq& out) {
                 Item d, tm;
                 // Both arguments are fetched before either result is tested, so a wrongly typed
                 // time raises its error even when the date is empty.
                 bool hd = calendar_arg(a, 0, Type::Date, d);
                 bool ht = calendar_arg(a, 1, Type::Time, tm);
                 if (!hd || !ht) return;
                 DateTimeObj o = cal(d);
                 const DateTimeObj& to = cal(tm);
                 o.hour = to.hour;
                 o.minute = to.minute;
                 o.second = to.second;
                 // Two timezones must have the same offset. If only one argument has a timezone
                 // the result takes it, and if neither has one the result has none.
                 if (o.has_tz && to.has_tz && o.tz_minutes != to.tz_minutes)
                   raise("FORG0008", "Datum und Uhrzeit haben verschiedene Zeitzonen.");
                 if (!o.has_tz && to.has_tz) {
                   o.has_tz = true;
                   o.tz_minutes = to.tz_minutes;
                 }
                 out.push_back(make_calendar(Type::DateTime, o));
               },
               Hint::Atomic, false, true});
  t.push_back({kFn, "current-dateTime", 0, 0, [](Args& a, Seq& out) { out.push_back(current_datetime(a.ctx())); },
               Hint::Atomic, false, true});
  // Derived by a cast from the cached instant, so it cannot fall on another day than
  // current-dateTime in the same context. The same holds for current-time.
  t.push_back({kFn, "current-date", 0, 0,
               [](Args& a, Seq& out) { out.push_back(cast_calendar(current_datetime(a.ctx()), Type::Date)); },
               Hint::Atomic, false, true});
  t.push_back({kFn, "current-time", 0, 0,
               [](Args& a, Seq& out) { out.push_back(cast_calendar(current_datetime(a.ctx()), Type::Time)); },
               Hint::Atomic, false, true});
  t.push_back({kFn, "implicit-timezone", 0, 0,
               [](Args& a, Seq& out) {
                 out.push_back(make_duration(Type::DayTimeDuration, 0, Decimal(a.ctx().implicit_tz * 60)));
               },
               Hint::Atomic, false, true});
  t.push_back({kFn, "adjust-dateTime-to-timezone", 1, 2, [](Args& a, Seq& out) { adjust_tz(a, out, Type::DateTime); },
               Hint::Atomic, false, true});
  t.push_back({kFn, "adjust-date-to-timezone", 1, 2, [](Args& a, Seq& out) { adjust_tz(a, out, Type::Date); },
               Hint::Atomic, false, true});
  t.push_back({kFn, "adjust-time-to-timezone", 1, 2, [](Args& a, Seq& out) { adjust_tz(a, out, Type::Time); },
               Hint::Atomic, false, true});

  // xs: list types: a blank-separated list becomes a sequence
  t.push_back({kXsNamespace, "NMTOKENS", 1, 1, list_ctor<Type::NMTOKEN>});
  t.push_back({kXsNamespace, "IDREFS", 1, 1, list_ctor<Type::IDREF>});
  t.push_back({kXsNamespace, "ENTITIES", 1, 1, list_ctor<Type::ENTITY>});

  // xs: constructor functions
#define LR_CTOR(T) t.push_back({kXsNamespace, type_local_name(T), 1, 1, construct<T>, Hint::Atomic, false, true});
  // The macro takes the registered name from the type itself, so the function name and the target
  // of the cast cannot drift apart.
  LR_CTOR(Type::UntypedAtomic)
  LR_CTOR(Type::String)
  LR_CTOR(Type::NormalizedString)
  LR_CTOR(Type::Token)
  LR_CTOR(Type::Language)
  LR_CTOR(Type::NMTOKEN)
  LR_CTOR(Type::Name)
  LR_CTOR(Type::NCName)
  LR_CTOR(Type::ID)
  LR_CTOR(Type::IDREF)
  LR_CTOR(Type::ENTITY)
  LR_CTOR(Type::AnyURI)
  LR_CTOR(Type::QName)
  LR_CTOR(Type::Boolean)
  LR_CTOR(Type::Decimal)
  LR_CTOR(Type::Integer)
  LR_CTOR(Type::NonPositiveInteger)
  LR_CTOR(Type::NegativeInteger)
  LR_CTOR(Type::Long)
  LR_CTOR(Type::Int)
  LR_CTOR(Type::Short)
  LR_CTOR(Type::Byte)
  LR_CTOR(Type::NonNegativeInteger)
  LR_CTOR(Type::UnsignedLong)
  LR_CTOR(Type::UnsignedInt)
  LR_CTOR(Type::UnsignedShort)
  LR_CTOR(Type::UnsignedByte)
  LR_CTOR(Type::PositiveInteger)
  LR_CTOR(Type::Double)
  LR_CTOR(Type::Float)
  LR_CTOR(Type::Duration)
  LR_CTOR(Type::YearMonthDuration)
  LR_CTOR(Type::DayTimeDuration)
  LR_CTOR(Type::DateTime)
  LR_CTOR(Type::DateTimeStamp)
  LR_CTOR(Type::Date)
  LR_CTOR(Type::Time)
  LR_CTOR(Type::GYearMonth)
  LR_CTOR(Type::GYear)
  LR_CTOR(Type::GMonthDay)
  LR_CTOR(Type::GDay)
  LR_CTOR(Type::GMonth)
  LR_CTOR(Type::HexBinary)
  LR_CTOR(Type::Base64Binary)
  LR_CTOR(Type::Numeric)
#undef LR_CTOR
}

}  // namespace lr::xpath::detail
