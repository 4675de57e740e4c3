// Atomic types: derivation, lexical forms, casting, comparison, arithmetic.

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/lib/enum_text.h"
#include "core/lib/text.h"
#include "core/xpath/internal.h"

namespace lr::xpath {

namespace detail {

namespace {

// One row of the type table. A root type names itself as its parent, and that self-reference is
// what ends the climb in derives_from. Node and Function have an empty name, which keeps them out
// of the lookup by name.
struct TypeInfo {
  Type type;
  Type parent;
  std::string_view name;
};

// The parent column forms the derivation chains, for example Byte, Short, Int, Long, Integer,
// Decimal, AnyAtomic. Numeric has a row only so that it has a name and a parent; derives_from
// answers questions about it before it reads this table.
constexpr EnumTable<Type, TypeInfo, &TypeInfo::type> kTypes{{
    {Type::Node, Type::Node, ""},
    {Type::Function, Type::Function, ""},
    {Type::AnyAtomic, Type::AnyAtomic, "anyAtomicType"},
    {Type::UntypedAtomic, Type::AnyAtomic, "untypedAtomic"},
    {Type::String, Type::AnyAtomic, "string"},
    {Type::NormalizedString, Type::String, "normalizedString"},
    {Type::Token, Type::NormalizedString, "token"},
    {Type::Language, Type::Token, "language"},
    {Type::NMTOKEN, Type::Token, "NMTOKEN"},
    {Type::Name, Type::Token, "Name"},
    {Type::NCName, Type::Name, "NCName"},
    {Type::ID, Type::NCName, "ID"},
    {Type::IDREF, Type::NCName, "IDREF"},
    {Type::ENTITY, Type::NCName, "ENTITY"},
    {Type::AnyURI, Type::AnyAtomic, "anyURI"},
    {Type::QName, Type::AnyAtomic, "QName"},
    {Type::NOTATION, Type::AnyAtomic, "NOTATION"},
    {Type::Boolean, Type::AnyAtomic, "boolean"},
    {Type::Decimal, Type::AnyAtomic, "decimal"},
    {Type::Integer, Type::Decimal, "integer"},
    {Type::NonPositiveInteger, Type::Integer, "nonPositiveInteger"},
    {Type::NegativeInteger, Type::NonPositiveInteger, "negativeInteger"},
    {Type::Long, Type::Integer, "long"},
    {Type::Int, Type::Long, "int"},
    {Type::Short, Type::Int, "short"},
    {Type::Byte, Type::Short, "byte"},
    {Type::NonNegativeInteger, Type::Integer, "nonNegativeInteger"},
    {Type::UnsignedLong, Type::NonNegativeInteger, "unsignedLong"},
    {Type::UnsignedInt, Type::UnsignedLong, "unsignedInt"},
    {Type::UnsignedShort, Type::UnsignedInt, "unsignedShort"},
    {Type::UnsignedByte, Type::UnsignedShort, "unsignedByte"},
    {Type::PositiveInteger, Type::NonNegativeInteger, "positiveInteger"},
    {Type::Double, Type::AnyAtomic, "double"},
    {Type::Float, Type::AnyAtomic, "float"},
    {Type::Duration, Type::AnyAtomic, "duration"},
    {Type::YearMonthDuration, Type::Duration, "yearMonthDuration"},
    {Type::DayTimeDuration, Type::Duration, "dayTimeDuration"},
    {Type::DateTime, Type::AnyAtomic, "dateTime"},
    {Type::DateTimeStamp, Type::DateTime, "dateTimeStamp"},
    {Type::Date, Type::AnyAtomic, "date"},
    {Type::Time, Type::AnyAtomic, "time"},
    {Type::GYearMonth, Type::AnyAtomic, "gYearMonth"},
    {Type::GYear, Type::AnyAtomic, "gYear"},
    {Type::GMonthDay, Type::AnyAtomic, "gMonthDay"},
    {Type::GDay, Type::AnyAtomic, "gDay"},
    {Type::GMonth, Type::AnyAtomic, "gMonth"},
    {Type::HexBinary, Type::AnyAtomic, "hexBinary"},
    {Type::Base64Binary, Type::AnyAtomic, "base64Binary"},
    {Type::Numeric, Type::AnyAtomic, "numeric"},
}};

const TypeInfo& info(Type t) { return kTypes[t]; }

// Value ranges of the bounded integer types.
struct Range {
  // A bound counts only if its flag is set; otherwise its text is empty and must not be parsed.
  // The bounds are decimal text because the maximum of unsignedLong does not fit into
  // std::int64_t.
  bool has_min, has_max;
  const char* min;
  const char* max;
};

// Types without limits, xs:integer among them, reach the default with both flags false, which
// check_integer_range takes as nothing to check.
Range integer_range(Type t) {
  switch (t) {
    case Type::NonPositiveInteger: return {false, true, "", "0"};
    case Type::NegativeInteger: return {false, true, "", "-1"};
    case Type::Long: return {true, true, "-9223372036854775808", "9223372036854775807"};
    case Type::Int: return {true, true, "-2147483648", "2147483647"};
    case Type::Short: return {true, true, "-32768", "32767"};
    case Type::Byte: return {true, true, "-128", "127"};
    case Type::NonNegativeInteger: return {true, false, "0", ""};
    case Type::UnsignedLong: return {true, true, "0", "18446744073709551615"};
    case Type::UnsignedInt: return {true, true, "0", "4294967295"};
    case Type::UnsignedShort: return {true, true, "0", "65535"};
    case Type::UnsignedByte: return {true, true, "0", "255"};
    case Type::PositiveInteger: return {true, false, "1", ""};
    default: return {false, false, "", ""};
  }
}

// A guard against numbers that would take seconds to print or multiply.
constexpr std::size_t kMaxNumberBits = 40000;

// The scale is tested as well as the bits, since a tiny fraction can have few significant bits and
// yet thousands of places after the point. 40000 bits are about 12041 decimal digits, so the
// 12000-character limit on number text in this file stays just below it.
void check_size(const Decimal& d) {
  if (d.bit_length() > kMaxNumberBits || d.scale() > 12000)
    raise("FOAR0002", "Die Zahl ist zu groß für die Verarbeitung.");
}

// Decodes one UTF-8 code point; returns the length or 0 when malformed.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  // The lead byte alone gives the length. A byte from 0x80 to 0xBF cannot start a sequence and
  // yields 0, as does a sequence that would run past the end of the text. The caller must pass an
  // index inside the text.
  std::size_t n = (b >= 0xF0) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC0) ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For the bytes C3 A9 this gives 3, and the loop then forms (3 << 6) | 0x29 = 0xE9.
  cp = b & (0x3F >> (n - 1));
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

// The ranges are those of the XML name start characters without the colon. valid_name decides
// about the colon itself, so one table serves both Name and NCName.
bool name_start_char(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Characters allowed after the first one: the start characters plus hyphen, point, digits and
// combining marks. NMTOKEN accepts them in first place too.
bool name_char(char32_t c) {
  return name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// XML Name (with_colon) or NCName, or NMTOKEN when any_start.
bool valid_name(std::string_view s, bool with_colon, bool any_start) {
  if (s.empty()) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < s.size()) {
    char32_t cp;
    std::size_t n = utf8_decode(s, i, cp);
    if (n == 0) return false;
    // The colon is settled before the character tables, which do not contain it. With any_start
    // false, "1a" fails because a digit is no start character; as an NMTOKEN it passes. With
    // with_colon true a colon is accepted at any position, even the first.
    bool ok = cp == ':' ? with_colon : (first && !any_start ? name_start_char(cp) : name_char(cp));
    if (!ok) return false;
    first = false;
    i += n;
  }
  return true;
}

// Checks hyphen-separated parts of 1 to 8 characters; the first part takes letters, later ones
// digits as well. "de-1996" passes, "1996" fails in part 0, and "de-" fails because its last part
// has length 0. An empty text fails for the same reason.
bool valid_language(std::string_view s) {
  std::size_t i = 0, part = 0;
  while (true) {
    std::size_t start = i;
    while (i < s.size() && std::isalnum(static_cast<unsigned char>(s[i]))) {
      if (part == 0 && !std::isalpha(static_cast<unsigned char>(s[i]))) return false;
      ++i;
    }
    std::size_t len = i - start;
    if (len < 1 || len > 8) return false;
    if (i == s.size()) return true;
    if (s[i] != '-') return false;
    ++i;
    ++part;
  }
}

// Replaces one for one, so the length stays the same and runs of blanks survive, unlike in
// collapse_ws. This is the whole treatment that xs:normalizedString gets.
std::string replace_ws(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return r;
}

// Returns -1 for everything outside the alphabet, including '=', which b64_decode therefore has to
// handle before it calls this.
int b64_val(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes canonical or lexical base64 (blanks allowed); nullopt when invalid.
std::optional<std::string> b64_decode(std::string_view s) {
  std::string clean;
  for (char c : s)
    if (c != ' ') clean += c;
  // An empty text passes this test and decodes to zero bytes, which is a valid value.
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) {
      char c = clean[i + k];
      if (c == '=') {
        // Padding may stand only in the last group and there only in the third or fourth place,
        // because a byte needs at least two digits.
        if (i + 4 != clean.size() || k < 2) return std::nullopt;
        v[k] = -2;
      } else {
        // Once padding has been seen, a further digit makes the text invalid.
        if (pad) return std::nullopt;
        v[k] = b64_val(c);
        if (v[k] < 0) return std::nullopt;
      }
      if (v[k] == -2) ++pad;
    }
    if (v[2] == -2 && v[3] != -2) return std::nullopt;
    // "TQ==" has the values 19 and 16, so this byte is (19 << 2) | (16 >> 4) = 77, the letter M.
    // The bits left over beside padding must be zero: "TR==" ends in 17, whose low four bits are
    // 1, and is refused.
    out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
    if (v[2] != -2) {
      out += static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
      if (v[3] != -2) out += static_cast<char>(((v[2] & 3) << 6) | v[3]);
      else if ((v[2] & 3) != 0) return std::nullopt;
    } else if ((v[1] & 15) != 0) {
      return std::nullopt;
    }
  }
  return out;
}

std::string b64_encode(std::string_view bytes) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The bound is written as a sum because the size is unsigned, and subtracting 2 from a size of 0
  // or 1 would wrap around to a huge number.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  // One byte left over gives two digits and two padding signs, two bytes give three digits and
  // one. The missing bits are filled with zeros, which is the form b64_decode insists on.
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Binary values are held as text, so casts between the two binary types and comparisons go through
// the raw bytes obtained here. The argument must be of type HexBinary or Base64Binary. The hex
// text "4D" gives 4 * 16 + 13 = 77.
std::string bytes_of(const Item& v) {
  if (v.type() == Type::HexBinary) {
    std::string_view s = v.str();
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
      out += static_cast<char>(hex_digit_value(s[i]) * 16 + hex_digit_value(s[i + 1]));
    return out;
  }
  return b64_decode(v.str()).value_or(std::string());
}

// Reports text that does not fit the target type, as opposed to cannot_cast, which reports a pair
// of types that rules out a cast whatever the value is. The quoted text is cut to 60 bytes because
// values can be very long.
[[noreturn]] void invalid_value(std::string_view text, Type target) {
  std::string shown(text.substr(0, 60));
  raise("FORG0001",
        "Der Wert „" + shown + "“ ist kein gültiger Wert des Typs xs:" + std::string(type_local_name(target)) + ".");
}

// Gives an integer the target type once its value lies within the bounds of that type. The text in
// shown serves the error message only. For 300 and unsignedByte the minimum 0 holds but the
// maximum 255 does not, so FORG0001 is raised.
Item check_integer_range(const Item& v, Type target, std::string_view shown) {
  Range r = integer_range(target);
  if (!r.has_min && !r.has_max) return v.with_type(target);
  if (!v.is_big_integer()) {
    std::int64_t x = v.int_value();
    bool ok = true;
    // The comparison runs in Decimal even for a small value, since a bound such as
    // 18446744073709551615 has no std::int64_t form. The parsed bound is used without a test
    // because integer_range supplies plain digits wherever a flag is set.
    if (r.has_min) ok = ok && Decimal(x) >= *Decimal::parse(r.min);
    if (r.has_max) ok = ok && Decimal(x) <= *Decimal::parse(r.max);
    if (!ok) invalid_value(shown, target);
    return v.with_type(target);
  }
  Decimal x = v.integer_value();
  if ((r.has_min && x < *Decimal::parse(r.min)) || (r.has_max && x > *Decimal::parse(r.max)))
    invalid_value(shown, target);
  return v.with_type(target);
}

// Malformed text yields nullopt, so that the caller can name the type it wanted; an oversized
// number raises at once. A sign with no digits after it is malformed.
std::optional<Item> parse_integer_lexical(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  for (std::size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  // Eighteen digits stay below 10^18 and cannot overflow std::int64_t. Longer texts go through
  // Decimal, and make_integer still stores the result inline when it fits, for instance for 19
  // digits with leading zeros.
  if (s.size() - i <= 18) {
    std::int64_t v = 0;
    for (std::size_t k = i; k < s.size(); ++k) v = v * 10 + (s[k] - '0');
    return Item::integer(s[0] == '-' ? -v : v);
  }
  // The length is limited before parsing, so a huge text costs nothing more than the digit scan
  // above.
  if (s.size() > 12000) raise("FOAR0002", "Die Zahl ist zu groß für die Verarbeitung.");
  auto d = Decimal::parse(s);
  if (!d) return std::nullopt;
  return make_integer(*d);
}

// Reads text as a value of the target type. The order matters at the start: the first three types
// keep their blanks and must return before the text is collapsed. For the others " 42 " and "42"
// are the same. Errors quote the raw text, not the collapsed one.
Item from_string(std::string_view raw, Type target, const NsResolver* ns) {
  if (target == Type::String) return Item::string(std::string(raw));
  if (target == Type::UntypedAtomic) return Item::untyped(std::string(raw));
  if (target == Type::NormalizedString) return Item::string(replace_ws(raw), target);
  std::string collapsed = collapse_ws(raw);
  std::string_view s = collapsed;
  switch (target) {
    case Type::Token: return Item::string(collapsed, target);
    case Type::Language:
      if (!valid_language(s)) invalid_value(raw, target);
      return Item::string(collapsed, target);
    case Type::NMTOKEN:
      if (!valid_name(s, true, true)) invalid_value(raw, target);
      return Item::string(collapsed, target);
    case Type::Name:
      if (!valid_name(s, true, false)) invalid_value(raw, target);
      return Item::string(collapsed, target);
    case Type::NCName:
    case Type::ID:
    case Type::IDREF:
    case Type::ENTITY:
      if (!valid_name(s, false, false)) invalid_value(raw, target);
      return Item::string(collapsed, target);
    case Type::AnyURI: return Item::string(collapsed, target);
    case Type::Boolean:
      if (s == "true" || s == "1") return Item::boolean(true);
      if (s == "false" || s == "0") return Item::boolean(false);
      // This call does not return, so control cannot run on into the next case.
      invalid_value(raw, target);
    case Type::Decimal: {
      if (s.size() > 12000) raise("FOCA0006", "Die Dezimalzahl hat zu viele Stellen.");
      auto d = Decimal::parse(s);
      if (!d) invalid_value(raw, target);
      return Item::decimal(std::move(*d));
    }
    case Type::Double: {
      auto d = parse_double_lexical(s);
      if (!d) invalid_value(raw, target);
      return Item::dbl(*d);
    }
    case Type::Float: {
      auto d = parse_double_lexical(s);
      if (!d) invalid_value(raw, target);
      // Read the digits as a float directly to avoid rounding twice.
      std::string_view t = s;
      // std::from_chars does not accept a leading plus sign, although the lexical form allows one.
      if (!t.empty() && t[0] == '+') t.remove_prefix(1);
      float f = static_cast<float>(*d);
      // Only finite values are read again as a float. A text such as "1e39" is finite as a double
      // but out of range as a float; then the value comes from the cast instead of the second
      // reading.
      if (std::isfinite(*d)) {
        auto r = std::from_chars(t.data(), t.data() + t.size(), f);
        if (r.ec == std::errc::result_out_of_range) f = static_cast<float>(*d);
      }
      return Item::flt(f);
    }
    case Type::QName: {
      // The split is at the first colon and both halves must be names without one, so "a:b:c"
      // fails on its local part "b:c". An empty prefix before a colon fails too.
      auto colon = s.find(':');
      std::string prefix, local;
      if (colon == std::string_view::npos) {
        local = collapsed;
      } else {
        prefix = std::string(s.substr(0, colon));
        local = std::string(s.substr(colon + 1));
      }
      if (!valid_name(local, false, false) || (colon != std::string_view::npos && !valid_name(prefix, false, false)))
        invalid_value(raw, target);
      std::string uri;
      // With a resolver an unprefixed name is looked up under the empty prefix, and finding
      // nothing leaves it in no namespace. An unknown prefix is an error, and without a resolver
      // so is every prefix.
      if (ns) {
        auto u = ns->resolve(prefix);
        if (!u) {
          if (!prefix.empty()) raise("FONS0004", "Das Präfix „" + prefix + "“ ist nicht deklariert.");
        } else {
          uri = *u;
        }
      } else if (!prefix.empty()) {
        raise("FONS0004", "Das Präfix „" + prefix + "“ ist nicht deklariert.");
      }
      return Item::object(Type::QName, new QNameObj(prefix, uri, local));
    }
    case Type::HexBinary: {
      // Each byte needs two digits. The digits are stored in upper case, so "4d" becomes "4D" and
      // canonical_string can return the stored text unchanged.
      if (s.size() % 2 != 0) invalid_value(raw, target);
      std::string up;
      for (char c : s) {
        if (hex_digit_value(c) < 0) invalid_value(raw, target);
        up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      return Item::string(up, target);
    }
    case Type::Base64Binary: {
      std::string clean;
      for (char c : s)
        if (c != ' ') clean += c;
      // Decoding and encoding again checks the text and stores it in its canonical form without
      // blanks.
      auto bytes = b64_decode(clean);
      if (!bytes) invalid_value(raw, target);
      return Item::string(b64_encode(*bytes), target);
    }
    case Type::NOTATION: raise("XPST0080", "Auf xs:NOTATION kann nicht umgewandelt werden.");
    default: break;
  }
  // Whole families are handled here after the switch, since each shares one parser. A target that
  // belongs to none of them has no text form and ends in XPTY0004.
  if (is_integer_type(target)) {
    auto v = parse_integer_lexical(s);
    if (!v) invalid_value(raw, target);
    return check_integer_range(*v, target, raw);
  }
  if (is_calendar(target)) {
    auto v = parse_calendar(target, s);
    if (!v) invalid_value(raw, target);
    return *v;
  }
  if (is_duration(target)) {
    auto v = parse_duration(target, s);
    if (!v) invalid_value(raw, target);
    return *v;
  }
  raise("XPTY0004", "Keine Umwandlung nach xs:" + std::string(type_local_name(target)) + " möglich.");
}

[[noreturn]] void cannot_cast(const Item& v, Type target) {
  raise("XPTY0004", "Ein Wert des Typs " + v.type_name() +
                        " kann nicht nach xs:" + std::string(type_local_name(target)) + " umgewandelt werden.");
}

// Expects a number or a boolean as source and a numeric type as target; cast_to checks both before
// it calls. Targets other than double, float and decimal are taken as members of the integer
// family.
Item numeric_to(const Item& v, Type target) {
  Type s = v.type();
  bool s_int = is_integer_type(s);
  bool s_float = s == Type::Double || s == Type::Float;
  if (target == Type::Double) {
    if (s == Type::Boolean) return Item::dbl(v.bool_value() ? 1 : 0);
    return Item::dbl(to_double(v));
  }
  if (target == Type::Float) {
    if (s == Type::Boolean) return Item::flt(v.bool_value() ? 1 : 0);
    return Item::flt(static_cast<float>(to_double(v)));
  }
  if (target == Type::Decimal) {
    if (s == Type::Boolean) return Item::decimal(Decimal(v.bool_value() ? 1 : 0));
    if (s_float) {
      double d = v.double_value();
      if (!std::isfinite(d)) raise("FOCA0002", "NaN oder INF kann nicht nach xs:decimal umgewandelt werden.");
      if (s == Type::Float) {
        char buf[64];
        // A float is printed with its shortest digits and parsed again, so that xs:float 0.1
        // becomes the decimal 0.1. Taking its double value directly would bring in the binary
        // error, about 0.10000000149.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
        return Item::decimal(*Decimal::parse_scientific(std::string_view(buf, r.ptr - buf)));
      }
      auto dec = Decimal::from_double(d);
      // The result is used without a test, so the check for NaN and infinity above has to come
      // first.
      return Item::decimal(std::move(*dec));
    }
    return Item::decimal(to_decimal(v));
  }
  // integer family
  Item r;
  if (s == Type::Boolean) {
    r = Item::integer(v.bool_value() ? 1 : 0);
  } else if (s_int) {
    r = v;
  } else if (s_float) {
    double d = v.double_value();
    if (!std::isfinite(d)) raise("FOCA0002", "NaN oder INF kann nicht nach xs:integer umgewandelt werden.");
    d = std::trunc(d);
    // The limit lies below 2^63, about 9.22e18, because converting a double outside that range to
    // std::int64_t is undefined. Larger values go through Decimal. Both ways cut toward zero: -2.9
    // becomes -2.
    if (std::fabs(d) < 9e18) {
      r = Item::integer(static_cast<std::int64_t>(d));
    } else {
      r = make_integer(Decimal::from_double(d)->round(0, Rounding::TowardZero));
    }
  } else {
    r = make_integer(v.decimal_value().round(0, Rounding::TowardZero));
  }
  // The range is checked after the fraction has been dropped, but an error shows the original
  // value. Casting the double 300.7 to xs:byte compares 300 with 127 and reports "300.7".
  return check_integer_range(r.with_type(Type::Integer), target, canonical_string(v));
}

}  // namespace

// ---------------------------------------------------------------- type table

Type type_parent(Type t) { return info(t).parent; }

// Folds derived types onto the type whose comparison rules they share, so that xs:dateTimeStamp
// and xs:dateTime count as equal in kind. Types not named here, such as double or anyURI, stand
// for themselves.
Type primitive_type(Type t) {
  if (is_integer_type(t)) return Type::Decimal;
  if (is_string_family(t)) return Type::String;
  if (t == Type::YearMonthDuration || t == Type::DayTimeDuration) return Type::Duration;
  if (t == Type::DateTimeStamp) return Type::DateTime;
  return t;
}

bool derives_from(Type t, Type base) {
  // This relies on the order of the enumeration: Node and Function must stay ahead of the atomic
  // types. Numeric is left out because it is a union and no value's own type derives from it.
  if (base == Type::AnyAtomic) return t > Type::Function && t != Type::Numeric;
  if (base == Type::Numeric) return is_numeric(t);
  // Climbs the parent column and counts a type as derived from itself. Byte against Integer passes
  // Short, Int and Long before it matches; Double against Integer reaches AnyAtomic, its own
  // parent, and gives false.
  while (true) {
    if (t == base) return true;
    Type p = info(t).parent;
    if (p == t) return false;
    t = p;
  }
}

std::string_view type_local_name(Type t) { return info(t).name; }

// Expects the name without its prefix and compares it exactly, including case. Abstract names such
// as "anyAtomicType" are found as well; cast_to is what refuses them as targets.
std::optional<Type> atomic_type_by_name(std::string_view local) {
  for (const TypeInfo& i : kTypes)
    if (!i.name.empty() && i.name == local) return i.type;
  return std::nullopt;
}

// ---------------------------------------------------------------- numbers

Decimal to_decimal(const Item& v) {
  if (is_integer_type(v.type())) return v.integer_value();
  if (v.type() == Type::Decimal) return v.decimal_value();
  // Whatever is neither an integer nor a decimal is read as a double here, so callers must pass a
  // number. NaN and infinity have no decimal value and raise.
  auto d = Decimal::from_double(v.double_value());
  if (!d) raise("FOCA0002", "NaN oder INF ist keine Dezimalzahl.");
  return *d;
}

double to_double(const Item& v) {
  Type t = v.type();
  if (t == Type::Double || t == Type::Float) return v.double_value();
  if (is_integer_type(t))
    return v.is_big_integer() ? v.integer_value().to_double() : static_cast<double>(v.int_value());
  if (t == Type::Decimal) return v.decimal_value().to_double();
  raise("XPTY0004", "Ein Wert des Typs " + v.type_name() + " ist keine Zahl.");
}

// Applies the size limit before the value is stored. Item::integer then chooses between the inline
// form and a Decimal object.
Item make_integer(const Decimal& v) {
  check_size(v);
  return Item::integer(v);
}

namespace {
// Shortest round-trip digits in XPath's canonical exponent form "1.5E7".
std::string exponent_form(const char* buf, std::size_t n) {
  std::string s(buf, n);
  auto e = s.find('e');
  std::string mant = s.substr(0, e);
  // The number behind the 'e' may carry a sign and a leading zero, as in "1.5e+07", and std::atoi
  // reads both.
  int exp = e == std::string::npos ? 0 : std::atoi(s.c_str() + e + 1);
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  // Normalise to one digit before the point.
  auto dot = mant.find('.');
  std::string digits = mant;
  if (dot != std::string::npos) digits.erase(dot, 1);
  int point = dot == std::string::npos ? static_cast<int>(mant.size()) : static_cast<int>(dot);
  std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return neg ? "-0.0E0" : "0.0E0";
  // Moves the point to just behind the first non-zero digit. "0.05" has the digits "005", point 1
  // and lead 2, so the exponent becomes 0 + 1 - 1 - 2 = -2 and the result is "5.0E-2".
  exp += point - 1 - static_cast<int>(lead);
  digits = digits.substr(lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  out += digits[0];
  out += '.';
  // At least one digit must follow the point, hence "1.0E7" and not "1E7".
  out += digits.size() > 1 ? digits.substr(1) : "0";
  out += 'E';
  out += std::to_string(exp);
  return out;
}
}  // namespace

namespace {
// xs:double and xs:float share their canonical form; only the precision of
// the shortest round-trip digits differs.
template <class F>
std::string format_floating(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Negative zero also compares equal to 0, so its sign has to be asked for separately. Zero must
  // leave here, because it lies below the range for plain notation and would come out in exponent
  // form.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  F a = std::fabs(v);
  // From 1e-6 up to but not including 1e6 the value is written without an exponent: 999999 stays
  // "999999", while 1000000 becomes "1.0E6". The digits come in scientific form and Decimal turns
  // them into plain notation.
  if (a >= F(1e-6) && a < F(1e6)) return Decimal::parse_scientific(std::string_view(buf, r.ptr - buf))->to_string();
  return exponent_form(buf, static_cast<std::size_t>(r.ptr - buf));
}
}  // namespace

std::string format_double(double v) { return format_floating(v); }
std::string format_float(float v) { return format_floating(v); }

std::optional<double> parse_double_lexical(std::string_view s) {
  if (s == "INF" || s == "+INF") return std::numeric_limits<double>::infinity();
  if (s == "-INF") return -std::numeric_limits<double>::infinity();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." are valid and a lone
  // "." is not. This scan has to precede std::from_chars, which also accepts spellings such as
  // "inf" and would stop quietly before trailing characters.
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string_view t = s[0] == '+' ? s.substr(1) : s;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, with the sign of the text;
    // which one it is follows from the position of the first digit.
    bool neg = t[0] == '-';
    auto e = t.find_first_of("eE");
    std::string_view mant =
        t.substr(neg ? 1 : 0, e == std::string_view::npos ? std::string_view::npos : e - (neg ? 1 : 0));
    long long exp = 0;
    if (e != std::string_view::npos) {
      std::string_view es = t.substr(e + 1);
      bool eneg = !es.empty() && es[0] == '-';
      if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
      for (char ch : es) exp = std::min(exp * 10 + (ch - '0'), 1000000000LL);  // saturates
      if (eneg) exp = -exp;
    }
    auto dot = mant.find('.');
    long long int_len = static_cast<long long>(dot == std::string_view::npos ? mant.size() : dot);
    auto first = mant.find_first_of("123456789");
    // The magnitude is the power of ten for which the value reads 0.d... times 10^magnitude.
    // "123.4" gives 3. "0.001" has its first non-zero digit at index 4 and one integer digit, so
    // it gives 1 - 4 + 1 = -2, the added 1 making up for the point.
    long long magnitude = first == std::string_view::npos
                              ? -100000
                              : (static_cast<long long>(first) < int_len ? int_len - static_cast<long long>(first)
                                                                         : int_len - static_cast<long long>(first) + 1);
    // "1e400" gives 1 + 400 and becomes infinity; "1e-400" gives 1 - 400 and becomes zero. The
    // result is already known to be out of range, so the sign of the sum is enough to tell the two
    // apart.
    bool big = magnitude + exp > 0;
    if (big) return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return neg ? -0.0 : 0.0;
  }
  return v;
}

// ---------------------------------------------------------------- atomization

std::string_view node_string_view(const xml::Document* doc, xml::NodeId n, std::string& buf) {
  // The returned view points either into the document or into buf, so it is valid only as long as
  // both live and buf is left alone. Nodes other than elements and documents hand out their own
  // value.
  xml::NodeKind k = doc->kind(n);
  if (k != xml::NodeKind::Element && k != xml::NodeKind::Document) return doc->value(n);
  // One text child (the common leaf element) needs no copy.
  xml::NodeId end = doc->subtree_end(n);
  xml::NodeId found = xml::kNoNode;
  // Walks the nodes of the subtree and remembers the first text. A second one means that the
  // pieces must be joined, so buf is filled and the walk stops; with no text at all the result is
  // an empty view.
  for (xml::NodeId i = n + 1; i < end; ++i) {
    if (doc->kind(i) == xml::NodeKind::Text) {
      if (found != xml::kNoNode) {
        buf.clear();
        doc->append_string_value(n, buf);
        return buf;
      }
      found = i;
    }
  }
  return found == xml::kNoNode ? std::string_view() : doc->value(found);
}

// Appends one item for each atomic value or node and raises for a function. Items already in the
// sequence are kept.
void atomize_into(const Item& it, Seq& out) {
  if (it.is_atomic()) {
    out.push_back(it);
    return;
  }
  if (it.is_node()) {
    out.push_back(atomize_one(it));
    return;
  }
  raise("FOTY0013", "Eine Funktion kann nicht atomisiert werden.");
}

Item atomize_one(const Item& it) {
  if (it.is_atomic()) return it;
  if (it.is_node()) {
    const xml::Document* d = it.doc();
    xml::NodeKind k = d->kind(it.node_id());
    // Comments and processing instructions become xs:string, other nodes xs:untypedAtomic. The
    // difference shows in general comparisons, where untyped text is cast to suit a number but a
    // string raises a type error.
    if (k == xml::NodeKind::Comment || k == xml::NodeKind::ProcessingInstruction)
      return Item::string(std::string(d->value(it.node_id())));
    std::string buf;
    std::string_view v = node_string_view(d, it.node_id(), buf);
    // The copy is needed because the view may point into buf, which ends with this block.
    return Item::untyped(std::string(v));
  }
  raise("FOTY0013", "Eine Funktion kann nicht atomisiert werden.");
}

// ---------------------------------------------------------------- casting

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string collapse_ws(std::string_view s) {
  // Copies whole runs between blanks: fields such as embedded attachments
  // are megabytes long.
  s = trim_ws(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && !is_xml_space(s[j])) ++j;
    out.append(s.data() + i, j - i);
    // The text was trimmed first, so it ends in a run and the loop leaves here. A blank is
    // therefore written only between two runs: " a \n b " becomes "a b".
    if (j == s.size()) break;
    while (j < s.size() && is_xml_space(s[j])) ++j;
    out += ' ';
    i = j;
  }
  return out;
}

// Binary values were brought into canonical form when they were created and are returned as
// stored, like strings. Nodes give their string value, and functions raise.
std::string canonical_string(const Item& v) {
  Type t = v.type();
  if (is_stringish(t) || t == Type::HexBinary || t == Type::Base64Binary) return std::string(v.str());
  if (t == Type::Boolean) return v.bool_value() ? "true" : "false";
  if (is_integer_type(t)) return v.is_big_integer() ? v.integer_value().to_string() : std::to_string(v.int_value());
  if (t == Type::Decimal) return v.decimal_value().to_string();
  if (t == Type::Double) return format_double(v.double_value());
  // The value is narrowed to float again so that the shortest digits are those of a float: "0.1"
  // and not the longer digits of the double that holds it.
  if (t == Type::Float) return format_float(static_cast<float>(v.double_value()));
  if (is_calendar(t)) return format_calendar(v);
  if (is_duration(t)) return format_duration(v);
  if (t == Type::QName || t == Type::NOTATION) {
    auto* q = static_cast<const QNameObj*>(v.object());
    return q->prefix.empty() ? q->local : q->prefix + ":" + q->local;
  }
  if (t == Type::Node) {
    std::string s;
    v.doc()->append_string_value(v.node_id(), s);
    return s;
  }
  raise("FOTY0014", "Eine Funktion hat keinen Zeichenkettenwert.");
}

// The order of the tests carries the rules. Abstract targets fail before the value is looked at,
// nodes are atomized next, and text sources are parsed. After that, each source and target pair is
// matched by family, and what matches nothing cannot be cast.
Item cast_to(const Item& v, Type target, const NsResolver* ns) {
  if (target == Type::AnyAtomic || target == Type::NOTATION)
    raise("XPST0080", "Auf einen abstrakten Typ kann nicht umgewandelt werden.");
  if (!v.is_atomic()) return cast_to(atomize_one(v), target, ns);
  if (target == Type::Numeric) {
    // The union xs:numeric keeps numbers and tries xs:double first otherwise.
    if (is_numeric(v.type())) return v;
    return cast_to(v, Type::Double, ns);
  }
  Type s = v.type();
  if (s == target) return v;
  if (is_stringish(s)) {
    // xs:anyURI casts only to the string types and untypedAtomic.
    if (s == Type::AnyURI && !is_string_family(target) && target != Type::UntypedAtomic) cannot_cast(v, target);
    return from_string(v.str(), target, ns);
  }
  // Goes through text so that the derived string types still check their form: the boolean true is
  // a valid xs:NCName, while the integer 42 fails there with FORG0001.
  if (is_string_family(target) || target == Type::UntypedAtomic) {
    std::string str = canonical_string(v);
    return from_string(str, target, ns);
  }
  if (target == Type::AnyURI) cannot_cast(v, target);
  bool s_num = is_numeric(s);
  bool t_num = is_numeric(target);
  if (t_num && (s_num || s == Type::Boolean)) return numeric_to(v, target);
  if (target == Type::Boolean) {
    if (s_num) {
      if (s == Type::Double || s == Type::Float) {
        double d = v.double_value();
        // NaN counts as false, like zero of either sign.
        return Item::boolean(!(d == 0 || std::isnan(d)));
      }
      return Item::boolean(to_decimal(v).sign() != 0);
    }
    cannot_cast(v, target);
  }
  if (is_calendar(target) && is_calendar(s)) return cast_calendar(v, target);
  if (is_duration(target) && is_duration(s)) {
    auto* d = static_cast<const DurationObj*>(v.object());
    // The narrower duration types keep one component and drop the other without an error. One
    // year, two months and three days become 14 months as a yearMonthDuration.
    if (target == Type::YearMonthDuration) return make_duration(target, d->months, Decimal());
    if (target == Type::DayTimeDuration) return make_duration(target, 0, d->seconds);
    return make_duration(target, d->months, d->seconds);
  }
  if ((target == Type::HexBinary || target == Type::Base64Binary) &&
      (s == Type::HexBinary || s == Type::Base64Binary)) {
    // The stored texts use different alphabets, so the bytes are the common ground: hex "4D"
    // becomes base64 "TQ==".
    std::string bytes = bytes_of(v);
    return Item::string(target == Type::HexBinary ? hex_text(bytes, true) : b64_encode(bytes), target);
  }
  cannot_cast(v, target);
}

// Performs the full cast and throws the value away, so it costs as much as the cast itself.
bool castable_to(const Item& v, Type target, const NsResolver* ns) {
  try {
    cast_to(v, target, ns);
    return true;
  } catch (const XError& e) {
    // An abstract target is an error in the expression and not a property of the value, so it is
    // passed on instead of becoming false.
    if (e.code == "XPST0080") throw;
    return false;
  }
}

// ---------------------------------------------------------------- comparison

namespace {

// -1, 0, 1, or 2 when unordered (NaN).
int numeric_cmp(const Item& a, const Item& b) {
  Type ta = a.type(), tb = b.type();
  bool fa = ta == Type::Double || ta == Type::Float;
  bool fb = tb == Type::Double || tb == Type::Float;
  if (fa || fb) {
    double x = to_double(a), y = to_double(b);
    // Without a double involved the comparison happens in xs:float.
    if (ta != Type::Double && tb != Type::Double) {
      // Narrowing both sides makes xs:float 0.1 equal to the decimal 0.1. As doubles they would
      // differ, since the float carries its rounding error along.
      x = static_cast<float>(x);
      y = static_cast<float>(y);
    }
    if (std::isnan(x) || std::isnan(y)) return 2;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (is_integer_type(ta) && is_integer_type(tb) && !a.is_big_integer() && !b.is_big_integer()) {
    std::int64_t x = a.int_value(), y = b.int_value();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Decimals and big integers are compared exactly, without going through a double.
  auto c = to_decimal(a) <=> to_decimal(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

[[noreturn]] void incomparable(const Item& a, const Item& b) {
  raise("XPTY0004", "Werte der Typen " + a.type_name() + " und " + b.type_name() + " sind nicht vergleichbar.");
}

// Compares bytes as unsigned values, which for UTF-8 text is the same as code point order.
int string_cmp(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares two atomic values; `ordering` asks for lt/gt, which some types lack.
int compare_atomic(const Item& a, const Item& b, bool ordering, std::int32_t tz) {
  Type ta = a.type(), tb = b.type();
  if (is_numeric(ta) && is_numeric(tb)) return numeric_cmp(a, b);
  if (is_stringish(ta) && is_stringish(tb)) return string_cmp(a.str(), b.str());
  if (ta == Type::Boolean && tb == Type::Boolean)
    return static_cast<int>(a.bool_value()) - static_cast<int>(b.bool_value());
  Type pa = primitive_type(ta), pb = primitive_type(tb);
  if (is_calendar(ta) && is_calendar(tb) && pa == pb) {
    // Dates and times have an order, but the partial forms such as xs:gYear can only be tested for
    // equality.
    if (ordering && pa != Type::DateTime && pa != Type::Date && pa != Type::Time) incomparable(a, b);
    return compare_calendar(a, b, tz);
  }
  if (is_duration(ta) && is_duration(tb)) {
    // Here 1 means different, not greater, which is enough because value_compare asks without
    // ordering only for Eq and Ne. An order exists only between two durations of the same subtype.
    if (!ordering) return duration_equal(a, b) ? 0 : 1;
    if (ta == tb && ta != Type::Duration) return compare_duration(a, b);
    incomparable(a, b);
  }
  if ((ta == Type::QName && tb == Type::QName) || (ta == Type::NOTATION && tb == Type::NOTATION)) {
    if (ordering) incomparable(a, b);
    auto* x = static_cast<const QNameObj*>(a.object());
    auto* y = static_cast<const QNameObj*>(b.object());
    return (x->uri == y->uri && x->local == y->local) ? 0 : 1;
  }
  if ((ta == Type::HexBinary && tb == Type::HexBinary) || (ta == Type::Base64Binary && tb == Type::Base64Binary))
    return string_cmp(bytes_of(a), bytes_of(b));
  incomparable(a, b);
}

}  // namespace

bool apply_cmp(int c, Cmp op) {
  // This must precede the switch, or the marker 2 would pass as greater and make NaN > 1 true.
  if (c == 2) return op == Cmp::Ne;
  switch (op) {
    case Cmp::Eq: return c == 0;
    case Cmp::Ne: return c != 0;
    case Cmp::Lt: return c < 0;
    case Cmp::Le: return c <= 0;
    case Cmp::Gt: return c > 0;
    case Cmp::Ge: return c >= 0;
  }
  return false;
}

// Untyped values are not converted here: beside a string they compare as text, beside a number
// they raise XPTY0004. The conversion for general comparisons is done in general_compare_pair.
bool value_compare(const Item& a, const Item& b, Cmp op, std::int32_t tz) {
  bool ordering = op != Cmp::Eq && op != Cmp::Ne;
  return apply_cmp(compare_atomic(a, b, ordering, tz), op);
}

// Untyped text takes its meaning from the other side. "10" < 9 compares 10.0 with 9 and is false,
// while two untyped values compare as text, so "10" < "9" is true. Text that cannot be cast raises
// FORG0001.
bool general_compare_pair(const Item& a, const Item& b, Cmp op, std::int32_t tz) {
  Type ta = a.type(), tb = b.type();
  if (ta == Type::UntypedAtomic || tb == Type::UntypedAtomic) {
    if (ta == Type::UntypedAtomic && tb == Type::UntypedAtomic) return value_compare(a, b, op, tz);
    if (ta == Type::UntypedAtomic) {
      if (is_numeric(tb)) return value_compare(cast_to(a, Type::Double), b, op, tz);
      if (is_stringish(tb)) return value_compare(a, b, op, tz);
      return value_compare(cast_to(a, primitive_type(tb)), b, op, tz);
    }
    if (is_numeric(ta)) return value_compare(a, cast_to(b, Type::Double), op, tz);
    if (is_stringish(ta)) return value_compare(a, b, op, tz);
    return value_compare(a, cast_to(b, primitive_type(ta)), op, tz);
  }
  return value_compare(a, b, op, tz);
}

// Differs from the eq comparison in two ways: NaN equals NaN, and values of types that cannot be
// compared are unequal instead of an error.
bool atomic_equal_for_distinct(const Item& a, const Item& b, std::int32_t tz) {
  Type ta = a.type(), tb = b.type();
  if (is_numeric(ta) && is_numeric(tb)) {
    int c = numeric_cmp(a, b);
    if (c == 2) {
      double x = to_double(a), y = to_double(b);
      return std::isnan(x) && std::isnan(y);
    }
    return c == 0;
  }
  try {
    return compare_atomic(a, b, false, tz) == 0;
  } catch (const XError&) {
    return false;
  }
}

// Values that atomic_equal_for_distinct calls equal must hash alike across types, so strings,
// untyped values and URIs hash their bare text. A change to one of the two functions has to be
// matched in the other.
std::size_t atomic_hash_for_distinct(const Item& a, std::int32_t tz) {
  Type t = a.type();
  if (is_numeric(t)) {
    // Equal numbers of any two numeric types are equal as xs:float too.
    float f = static_cast<float>(to_double(a));
    if (std::isnan(f)) return 7;
    // Positive and negative zero are equal and must share a hash.
    if (f == 0) return 0;
    return std::hash<float>()(f);
  }
  if (is_stringish(t)) return std::hash<std::string_view>()(a.str());
  if (t == Type::Boolean) return a.bool_value() ? 3 : 5;
  if (is_calendar(t)) {
    auto* o = static_cast<const DateTimeObj*>(a.object());
    // The timezone has to be the one used for the comparison, because it enters into the seconds
    // that are hashed.
    return calendar_seconds(*o, tz).hash();
  }
  // Durations, names and binary values share one hash per primitive type. Equality still tells
  // them apart, but a large set of them is searched slowly.
  return static_cast<std::size_t>(primitive_type(t));
}

// Untyped values are ordered as strings. The result can also be 2 when NaN takes part, so a caller
// must not read it as a plain sign. Types without an order raise.
int atomic_order(const Item& a, const Item& b, std::int32_t tz) {
  Type ta = a.type(), tb = b.type();
  Item x = ta == Type::UntypedAtomic ? a.with_type(Type::String) : a;
  Item y = tb == Type::UntypedAtomic ? b.with_type(Type::String) : b;
  int c = compare_atomic(x, y, true, tz);
  return c;
}

// ---------------------------------------------------------------- arithmetic

namespace {

[[noreturn]] void bad_operands(const Item& a, const Item& b) {
  raise("XPTY0004", "Die Rechenoperation ist für " + a.type_name() + " und " + b.type_name() + " nicht definiert.");
}

Item integer_result(std::int64_t v) { return Item::integer(v); }

// Computes exactly, apart from division. The flag says that both operands are integers and decides
// the result type of Add, Sub, Mul and Mod; Div gives a decimal and IDiv an integer in either
// case.
Item decimal_arith(Arith op, const Decimal& x, const Decimal& y, bool integers) {
  switch (op) {
    case Arith::Add: {
      Decimal r = x + y;
      check_size(r);
      return integers ? make_integer(r) : Item::decimal(std::move(r));
    }
    case Arith::Sub: {
      Decimal r = x - y;
      check_size(r);
      return integers ? make_integer(r) : Item::decimal(std::move(r));
    }
    case Arith::Mul: {
      // The product has about as many bits as both factors together, so the limit is tested before
      // the costly multiplication. The allowance of 64 leaves borderline cases to check_size,
      // which sees the real result.
      if (x.bit_length() + y.bit_length() > kMaxNumberBits + 64)
        raise("FOAR0002", "Die Zahl ist zu groß für die Verarbeitung.");
      Decimal r = x * y;
      check_size(r);
      return integers ? make_integer(r) : Item::decimal(std::move(r));
    }
    case Arith::Div: {
      if (y.is_zero()) raise("FOAR0001", "Division durch null.");
      // A quotient may have no end, so its digits are limited to 20 or to the larger scale of the
      // operands: 1 div 3 is rounded, and operands with a scale of 30 ask for 30 digits.
      int digits = std::max({20, static_cast<int>(x.scale()), static_cast<int>(y.scale())});
      Decimal r = x.divide(y, digits, Rounding::HalfEven);
      check_size(r);
      return Item::decimal(std::move(r));
    }
    case Arith::IDiv:
      if (y.is_zero()) raise("FOAR0001", "Ganzzahlige Division durch null.");
      return make_integer(x.integer_divide(y));
    case Arith::Mod: {
      if (y.is_zero()) raise("FOAR0001", "Modulo durch null.");
      Decimal r = x.remainder(y);
      return integers ? make_integer(r) : Item::decimal(std::move(r));
    }
  }
  return Item();
}

Item numeric_arith(Arith op, const Item& a, const Item& b) {
  Type ta = a.type(), tb = b.type();
  bool fa = ta == Type::Double || ta == Type::Float;
  bool fb = tb == Type::Double || tb == Type::Float;
  if (fa || fb) {
    // The result is a float only if no double takes part; a float with an integer stays a float.
    // The calculation runs in double and is narrowed at the end.
    bool as_float = (ta == Type::Float || !fa) && (tb == Type::Float || !fb);
    double x = to_double(a), y = to_double(b);
    if (as_float) {
      x = static_cast<float>(x);
      y = static_cast<float>(y);
    }
    double r = 0;
    switch (op) {
      case Arith::Add: r = x + y; break;
      case Arith::Sub: r = x - y; break;
      case Arith::Mul: r = x * y; break;
      case Arith::Div: r = x / y; break;
      case Arith::Mod: r = std::fmod(x, y); break;
      case Arith::IDiv: {
        // Zero is tested first, so NaN idiv 0 reports a division by zero. An infinite divisor is
        // allowed and gives 0. The plain Div above raises nothing and gives infinity or NaN.
        if (y == 0) raise("FOAR0001", "Ganzzahlige Division durch null.");
        if (std::isnan(x) || std::isnan(y) || std::isinf(x))
          raise("FOAR0002", "Ganzzahlige Division mit NaN oder INF.");
        double q = std::trunc(x / y);
        if (std::fabs(q) < 9e18) return Item::integer(static_cast<std::int64_t>(q));
        return make_integer(Decimal::from_double(q)->round(0, Rounding::TowardZero));
      }
    }
    if (as_float) return Item::flt(static_cast<float>(r));
    return Item::dbl(r);
  }
  bool ia = is_integer_type(ta), ib = is_integer_type(tb);
  if (ia && ib && !a.is_big_integer() && !b.is_big_integer()) {
    std::int64_t x = a.int_value(), y = b.int_value(), r;
    switch (op) {
      case Arith::Add:
        // On overflow the break leads to the exact decimal path at the end, so 9223372036854775807
        // + 1 becomes a big integer instead of wrapping.
        if (!__builtin_add_overflow(x, y, &r)) return integer_result(r);
        break;
      case Arith::Sub:
        if (!__builtin_sub_overflow(x, y, &r)) return integer_result(r);
        break;
      case Arith::Mul:
        if (!__builtin_mul_overflow(x, y, &r)) return integer_result(r);
        break;
      case Arith::IDiv:
        if (y == 0) raise("FOAR0001", "Ganzzahlige Division durch null.");
        // The smallest std::int64_t divided by -1 is 2^63, which does not fit, so this one pair is
        // left to the decimal path.
        if (!(x == std::numeric_limits<std::int64_t>::min() && y == -1)) return integer_result(x / y);
        break;
      case Arith::Mod:
        if (y == 0) raise("FOAR0001", "Modulo durch null.");
        // The remainder by -1 is 0 for every integer. It is returned without computing because the
        // smallest value % -1 is undefined in C++.
        if (y == -1) return integer_result(0);
        return integer_result(x % y);
      case Arith::Div:
        if (y == 0) raise("FOAR0001", "Division durch null.");
        if (x % y == 0 && !(x == std::numeric_limits<std::int64_t>::min() && y == -1))
          return Item::decimal(Decimal(x / y));
        break;
    }
  }
  return decimal_arith(op, to_decimal(a), to_decimal(b), ia && ib);
}

}  // namespace

Item arithmetic(Arith op, const Item& a0, const Item& b0, std::int32_t tz) {
  // Untyped operands count as doubles, so "5" + 1 gives the double 6. The reference keeps the
  // temporary value alive until the function returns.
  const Item& a = a0.type() == Type::UntypedAtomic ? cast_to(a0, Type::Double) : a0;
  Item bc;
  // The pointer avoids copying the second operand in the usual case; bc is filled only when a
  // conversion is needed and must outlive b.
  const Item* bp = &b0;
  if (b0.type() == Type::UntypedAtomic) {
    bc = cast_to(b0, Type::Double);
    bp = &bc;
  }
  const Item& b = *bp;
  if (is_numeric(a.type()) && is_numeric(b.type())) return numeric_arith(op, a, b);
  // One date, time or duration among the operands is enough to go this way, because such a value
  // may also be combined with a number.
  if (is_calendar(a.type()) || is_calendar(b.type()) || is_duration(a.type()) || is_duration(b.type()))
    return calendar_arith(op, a, b, tz);
  bad_operands(a, b);
}

Item negate(const Item& a0) {
  Item a = a0.type() == Type::UntypedAtomic ? cast_to(a0, Type::Double) : a0;
  Type t = a.type();
  if (t == Type::Double) return Item::dbl(-a.double_value());
  if (t == Type::Float) return Item::flt(-static_cast<float>(a.double_value()));
  if (is_integer_type(t)) {
    // The smallest std::int64_t has no positive counterpart, so it is negated as a Decimal and
    // becomes the big integer 9223372036854775808.
    if (!a.is_big_integer() && a.int_value() != std::numeric_limits<std::int64_t>::min())
      return Item::integer(-a.int_value());
    return make_integer(-a.integer_value());
  }
  if (t == Type::Decimal) return Item::decimal(-a.decimal_value());
  raise("XPTY0004", "Das Vorzeichen ist für " + a.type_name() + " nicht definiert.");
}

}  // namespace detail

// ---------------------------------------------------------------- Item

Item Item::integer(const Decimal& v, Type t) {
  // A value that fits is stored inline, so the Decimal object is made only for numbers outside the
  // std::int64_t range. Code that takes the fast path for small integers relies on this.
  if (auto i = v.to_int64()) return integer(*i, t);
  Item it(t);
  it.obj_ = ObjRef(new DecimalObj(v));
  return it;
}

Decimal Item::integer_value() const {
  // A set object means the big form; otherwise the number is in the inline field. This may be
  // called for integers of either form.
  if (obj_) return static_cast<const DecimalObj*>(obj_.get())->d;
  return Decimal(i_);
}

std::string Item::string_value() const {
  // canonical_string raises for a function, so the empty text is returned before it is called.
  if (type_ == Type::Function) return {};
  return detail::canonical_string(*this);
}

// Gives the name used in error messages: nodes are described by their kind, atomic values by their
// xs: name.
std::string Item::type_name() const {
  if (type_ == Type::Node) {
    switch (doc_->kind(node_)) {
      case xml::NodeKind::Document: return "document-node()";
      case xml::NodeKind::Element: return "element()";
      case xml::NodeKind::Attribute: return "attribute()";
      case xml::NodeKind::Text: return "text()";
      case xml::NodeKind::Comment: return "comment()";
      case xml::NodeKind::ProcessingInstruction: return "processing-instruction()";
    }
  }
  if (type_ == Type::Function) return "function(*)";
  return "xs:" + std::string(detail::type_local_name(type_));
}

}  // namespace lr::xpath
