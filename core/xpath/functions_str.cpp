// String functions and regular expressions.

#include <cmath>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "core/lib/text.h"
#include "core/regex/xsd_regex.h"
#include "core/xpath/functions.h"

namespace lr::xpath::detail {

namespace {

// Supplies the XPath string, regular expression and URI functions as entries that
// register_string_functions appends to a table. An entry's lambda reads its arguments through
// Args, usually as string views that may lean on a local Item, and appends its result to the
// output sequence. Text is held as UTF-8 bytes, so the helpers above the table decode or count
// code points wherever a position or length is visible to the caller. Work on malformed arguments
// or oversized text ends in raise with an error code, while regular expressions are handed to the
// lr::regex functions and their errors come back through regex_fail.
constexpr std::string_view kFn = kFnNamespace;
// Counted in bytes, not characters: 67,108,864. concat and string-join test it after appending a
// piece, so a buffer can pass the limit by one piece before the error is raised.
constexpr std::size_t kMaxStringBytes = 64 * 1024 * 1024;

// When this holds, a byte index is also a character index, which case_map and substring use for
// their short paths. An empty string counts as ASCII.
bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Decodes UTF-8 leniently: a malformed byte stands for itself.
std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte alone decides the sequence length; a stray continuation byte (0x80 to 0xBF)
    // falls through to length 1.
    std::size_t n = b < 0x80 ? 1 : (b >= 0xF0) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC0) ? 2 : 1;
    // A sequence cut off by the end of the text is taken as a single byte, which keeps the loop
    // below from reading past s.
    if (i + n > s.size()) n = 1;
    // The mask strips the length bits from the lead byte: 0x1F, 0x0F or 0x07 for two, three or
    // four bytes. For E2 82 AC the value goes 0x2, then 0x82, then 0x20AC, the euro sign.
    char32_t cp = n == 1 ? b : static_cast<char32_t>(b & (0x3F >> (n - 1)));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Counts the bytes that are not of the form 10xxxxxx, so each character is counted at its lead
// byte without decoding: a, é and € take 1 + 2 + 3 = 6 bytes and give 3.
std::size_t cp_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates
// D800 to DFFF, and FFFE and FFFF.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// String value of the argument (xs:string? after the conversion rules),
// or of the context item for the argument-less forms.
std::string_view string_arg(Args& a, std::size_t i, Item& holder) {
  // The returned view may point into holder, so the caller has to keep that Item alive for as long
  // as it uses the text.
  if (a.size() > i) return a.str(i, holder);
  holder = context_item_of(a);
  if (holder.is_node()) {
    holder = atomize_one(holder);
    return holder.str();
  }
  // Must come before canonical_string, because a function item has no string value to convert.
  if (holder.is_function()) raise("FOTY0014", "Eine Funktion hat keinen Zeichenkettenwert.");
  holder = Item::string(canonical_string(holder));
  return holder.str();
}

std::string normalize_space(std::string_view s) { return collapse_ws(s); }

// ASCII text is mapped byte by byte at its old length; anything else goes through ICU, where the
// length can change, as ß becomes SS in upper case.
std::string case_map(std::string_view s, bool upper) {
  if (is_ascii(s)) {
    std::string r(s);
    for (char& c : r)
      c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                  : std::tolower(static_cast<unsigned char>(c)));
    return r;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  // The root locale keeps the result independent of the machine's language settings; under Turkish
  // rules, for example, i would not map to I.
  if (upper) u.toUpper(icu::Locale::getRoot());
  else u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Since this never returns, callers can read the regex result straight after their error test.
[[noreturn]] void regex_fail(const RegexError& e) { raise(e.code, e.message); }

// An omitted flags argument gives an empty string. The text is copied because h, which may hold
// it, ends with this function.
std::string flags_arg(Args& a, std::size_t i) {
  if (a.size() <= i) return {};
  Item h;
  return std::string(a.req_str(i, h));
}

void check_size(std::size_t n) {
  if (n > kMaxStringBytes) raise("XPDY0130", "Die Zeichenkette ist zu lang.");
}

// Splitting yields an item per piece; longer texts than any invoice field
// are refused before they turn into millions of items.
void check_split_input(std::string_view s) {
  if (s.size() > kMaxSplitInputBytes)
    raise("XPDY0130", "Der Text ist zum Zerlegen zu lang (" + std::to_string(s.size()) + " Bytes).");
}

// Positions kept by fn:substring (1-based, XPath rounding, doubles).
bool substring_keeps(double pos, double start, double end) { return pos >= start && pos < end; }

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3. NaN and the infinities pass through unchanged.
double xpath_round(double v) {
  if (std::isnan(v) || std::isinf(v)) return v;
  return std::floor(v + 0.5);
}

// Escaping works on UTF-8 bytes, so é (C3 A9) becomes %C3%A9. The modes differ in what they keep:
// "/a b" turns into %2Fa%20b in mode 0, /a%20b in mode 1 and stays as it is in mode 2.
std::string uri_escape(std::string_view s, int mode) {
  // mode 0: encode-for-uri, 1: iri-to-uri, 2: escape-html-uri
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    bool keep;
    if (mode == 0) {
      keep = std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
    } else if (mode == 1) {
      // The percent sign is kept here, so text that already contains escapes such as %20 is not
      // escaped twice. In mode 0 it would become %2520.
      keep = c > 0x20 && c < 0x7F && c != '<' && c != '>' && c != '"' && c != '{' && c != '}' && c != '|' &&
             c != '\\' && c != '^' && c != '`';
    } else {
      keep = c >= 0x20 && c < 0x7F;
    }
    if (keep) {
      out += ch;
    } else {
      out += '%';
      // The upper four bits give the first digit and the lower four the second: 0x20 yields "20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// An entry gives namespace, name, least and greatest argument count, the lambda and a result hint.
// The first trailing flag is true just for the three functions that can fall back on the context
// item; string-to-codepoints and tokenize, which can return several items, leave both flags at
// their defaults.
void register_string_functions(std::vector<Builtin>& t) {
  t.push_back({kFn, "string", 0, 1,
               [](Args& a, Seq& out) {
                 Item it;
                 if (a.size() == 0) {
                   it = context_item_of(a);
                 } else if (!a.one(0, it)) {
                   // An empty sequence as argument yields a zero-length string, not an empty
                   // result.
                   out.push_back(Item::string(""));
                   return;
                 }
                 if (it.is_function()) raise("FOTY0014", "Eine Funktion hat keinen Zeichenkettenwert.");
                 // A node gives its string value directly here, whereas string_arg atomizes it
                 // first.
                 out.push_back(Item::string(it.is_node() ? it.string_value() : canonical_string(it)));
               },
               Hint::String, true, true});
  t.push_back({kFn, "string-length", 0, 1,
               [](Args& a, Seq& out) {
                 Item h;
                 out.push_back(Item::integer(static_cast<std::int64_t>(cp_count(string_arg(a, 0, h)))));
               },
               Hint::Integer, true, true});
  t.push_back({kFn, "normalize-space", 0, 1,
               [](Args& a, Seq& out) {
                 Item h;
                 out.push_back(Item::string(normalize_space(string_arg(a, 0, h))));
               },
               Hint::String, true, true});
  t.push_back({kFn, "normalize-unicode", 1, 2,
               [](Args& a, Seq& out) {
                 Item h;
                 std::string_view s = a.str(0, h);
                 // Used when the second argument is absent; an explicit empty form means something
                 // else, see below.
                 std::string form = "NFC";
                 if (a.size() > 1) {
                   Item fh;
                   form = collapse_ws(a.req_str(1, fh));
                   // Together with the whitespace collapsing this makes " nfc " equal to "NFC" in
                   // the comparisons below.
                   for (char& c : form) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 }
                 // An empty or blank form asks for no normalization, so the text is returned
                 // unchanged.
                 if (form.empty()) {
                   out.push_back(Item::string(std::string(s)));
                   return;
                 }
                 UErrorCode err = U_ZERO_ERROR;
                 const icu::Normalizer2* n = nullptr;
                 if (form == "NFC") n = icu::Normalizer2::getNFCInstance(err);
                 else if (form == "NFD") n = icu::Normalizer2::getNFDInstance(err);
                 else if (form == "NFKC") n = icu::Normalizer2::getNFKCInstance(err);
                 else if (form == "NFKD") n = icu::Normalizer2::getNFKDInstance(err);
                 else raise("FOCH0003", "Die Normalisierungsform „" + form + "“ wird nicht unterstützt.");
                 // ICU normalizes UTF-16 text, hence the conversion here and the way back to UTF-8
                 // afterwards.
                 icu::UnicodeString u =
                     icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
                 icu::UnicodeString r = n->normalize(u, err);
                 std::string res;
                 r.toUTF8String(res);
                 out.push_back(Item::string(std::move(res)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "upper-case", 1, 1,
               [](Args& a, Seq& out) {
                 Item h;
                 out.push_back(Item::string(case_map(a.str(0, h), true)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "lower-case", 1, 1,
               [](Args& a, Seq& out) {
                 Item h;
                 out.push_back(Item::string(case_map(a.str(0, h), false)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "translate", 3, 3,
               [](Args& a, Seq& out) {
                 Item h1, h2, h3;
                 std::string_view s = a.str(0, h1);
                 // Both maps are decoded so that an index means a character; with raw bytes, a
                 // multi-byte character would shift the pairing with trans.
                 std::u32string map = to_u32(a.req_str(1, h2));
                 std::u32string trans = to_u32(a.req_str(2, h3));
                 std::string r;
                 r.reserve(s.size());
                 for (char32_t c : to_u32(s)) {
                   // find returns the first hit, so the first of duplicate characters in map
                   // decides.
                   auto pos = map.find(c);
                   // A character absent from map is kept, one with a partner is replaced, and one
                   // beyond the end of trans is dropped: "abcx" with "abc" and "AB" gives "ABx".
                   if (pos == std::u32string::npos) append_utf8(r, c);
                   else if (pos < trans.size()) append_utf8(r, trans[pos]);
                 }
                 out.push_back(Item::string(std::move(r)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "contains", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Item h1, h2;
                 std::string_view s = a.str(0, h1), p = a.str(1, h2);
                 // An empty p is found at position 0, so the result is true even for an empty s.
                 out.push_back(Item::boolean(s.find(p) != std::string_view::npos));
               },
               Hint::Boolean, false, true});
  t.push_back({kFn, "starts-with", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Item h1, h2;
                 std::string_view s = a.str(0, h1), p = a.str(1, h2);
                 // substr shortens its count to what is left, so an s shorter than p simply
                 // compares unequal.
                 out.push_back(Item::boolean(s.substr(0, p.size()) == p));
               },
               Hint::Boolean, false, true});
  t.push_back({kFn, "ends-with", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Item h1, h2;
                 std::string_view s = a.str(0, h1), p = a.str(1, h2);
                 // The size test has to come first: without it the unsigned subtraction would wrap
                 // for a longer p and substr would throw.
                 out.push_back(Item::boolean(s.size() >= p.size() && s.substr(s.size() - p.size()) == p));
               },
               Hint::Boolean, false, true});
  t.push_back({kFn, "substring-before", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Item h1, h2;
                 std::string_view s = a.str(0, h1), p = a.str(1, h2);
                 auto pos = s.find(p);
                 // No match and a match at position 0 both give an empty string.
                 out.push_back(
                     Item::string(pos == std::string_view::npos ? std::string() : std::string(s.substr(0, pos))));
               },
               Hint::String, false, true});
  t.push_back({kFn, "substring-after", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Item h1, h2;
                 std::string_view s = a.str(0, h1), p = a.str(1, h2);
                 auto pos = s.find(p);
                 // An empty p matches at 0 with length 0, so the whole of s is returned.
                 out.push_back(Item::string(pos == std::string_view::npos ? std::string()
                                                                          : std::string(s.substr(pos + p.size()))));
               },
               Hint::String, false, true});
  t.push_back({kFn, "substring", 2, 3,
               [](Args& a, Seq& out) {
                 Item h;
                 std::string_view s = a.str(0, h);
                 double start = xpath_round(a.dbl(1));
                 // Start and length are rounded separately before adding: 1.5 and 2.6 become 2 and
                 // 3, so end is 5 and "12345" gives "234". Without a length, end is infinite and
                 // the rest of the string is kept.
                 double end = a.size() > 2 ? start + xpath_round(a.dbl(2)) : INFINITY;
                 // Besides NaN arguments this catches a start of minus infinity with an infinite
                 // length, whose sum is NaN.
                 if (std::isnan(start) || std::isnan(end)) {
                   out.push_back(Item::string(""));
                   return;
                 }
                 std::string r;
                 if (is_ascii(s)) {
                   for (std::size_t i = 0; i < s.size(); ++i)
                     if (substring_keeps(static_cast<double>(i + 1), start, end)) r += s[i];
                 } else {
                   std::size_t pos = 0, i = 0;
                   while (i < s.size()) {
                     // j moves to the next lead byte, so s[i, j) is one whole character and pos
                     // counts characters while i counts bytes.
                     std::size_t j = i + 1;
                     while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
                     ++pos;
                     if (substring_keeps(static_cast<double>(pos), start, end)) r.append(s.substr(i, j - i));
                     i = j;
                   }
                 }
                 out.push_back(Item::string(std::move(r)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "concat", 2, -1,
               [](Args& a, Seq& out) {
                 std::string r;
                 for (std::size_t i = 0; i < a.size(); ++i) {
                   Item v;
                   // An argument that is an empty sequence adds nothing to the result.
                   if (!a.atom_opt(i, v)) continue;
                   if (is_stringish(v.type())) r.append(v.str());
                   else r += canonical_string(v);
                   // Checked inside the loop, so an oversized result is stopped as it grows rather
                   // than after all arguments are joined.
                   check_size(r.size());
                 }
                 out.push_back(Item::string(std::move(r)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "string-join", 1, 2,
               [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.atomized(0, *s);
                 Item h;
                 std::string_view sep = a.size() > 1 ? a.req_str(1, h) : std::string_view();
                 std::string r;
                 for (std::size_t i = 0; i < s->size(); ++i) {
                   // The separator goes before every item but the first. Empty strings still take
                   // part: "a", "", "b" with "-" gives "a--b", and an empty sequence gives "".
                   if (i) r.append(sep);
                   const Item& v = (*s)[i];
                   if (is_stringish(v.type())) r.append(v.str());
                   else r += canonical_string(v);
                   check_size(r.size());
                 }
                 out.push_back(Item::string(std::move(r)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "codepoints-to-string", 1, 1,
               [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.atomized(0, *s);
                 std::string r;
                 // Taken by value because an untyped item is replaced by its integer cast in the
                 // loop.
                 for (Item v : *s) {
                   if (v.type() == Type::UntypedAtomic) v = cast_to(v, Type::Integer);
                   if (!is_integer_type(v.type())) raise("XPTY0004", "Erwartet werden ganze Zahlen.");
                   // The order matters: big integers are ruled out before int_value is read, and
                   // the range is tested before the cast to char32_t could narrow the value.
                   if (v.is_big_integer() || v.int_value() < 0 || v.int_value() > 0x10FFFF ||
                       !is_xml_char(static_cast<char32_t>(v.int_value())))
                     raise("FOCH0001", "Der Codepunkt " + canonical_string(v) + " ist kein gültiges XML-Zeichen.");
                   append_utf8(r, static_cast<char32_t>(v.int_value()));
                 }
                 out.push_back(Item::string(std::move(r)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "string-to-codepoints", 1, 1,
               [](Args& a, Seq& out) {
                 Item h;
                 auto s = a.opt_str(0, h);
                 // An empty sequence gives an empty result, as does a zero-length string, which
                 // has no code points.
                 if (!s) return;
                 check_split_input(*s);
                 for (char32_t c : to_u32(*s)) out.push_back(Item::integer(static_cast<std::int64_t>(c)));
               },
               Hint::Integer});
  t.push_back({kFn, "compare", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Item h1, h2;
                 auto x = a.opt_str(0, h1);
                 auto y = a.opt_str(1, h2);
                 // If either side is an empty sequence, the result is empty rather than a number.
                 if (!x || !y) return;
                 // Bytes compare as unsigned values, and for UTF-8 that order equals code point
                 // order.
                 int c = x->compare(*y);
                 // Only the sign of compare is defined, so it is reduced to -1, 0 or 1.
                 out.push_back(Item::integer(c < 0 ? -1 : (c > 0 ? 1 : 0)));
               },
               Hint::Integer, false, true});
  t.push_back({kFn, "codepoint-equal", 2, 2,
               [](Args& a, Seq& out) {
                 Item h1, h2;
                 auto x = a.opt_str(0, h1);
                 auto y = a.opt_str(1, h2);
                 // An absent operand gives an empty result, not false.
                 if (!x || !y) return;
                 out.push_back(Item::boolean(*x == *y));
               },
               Hint::Boolean, false, true});
  t.push_back({kFn, "contains-token", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Scratch s(a.ctx());
                 a.atomized(0, *s);
                 Item h;
                 // Surrounding whitespace in the token is ignored; if nothing remains, no item can
                 // match.
                 std::string token = collapse_ws(a.req_str(1, h));
                 bool found = false;
                 for (const Item& v : *s) {
                   // The outer loop goes on after a match, so an item of the wrong type raises an
                   // error even when the token was found earlier.
                   if (!is_stringish(v.type())) raise("XPTY0004", "Erwartet werden Zeichenketten.");
                   std::string norm = collapse_ws(v.str());
                   std::size_t i = 0;
                   // Collapsing left single spaces as the separators. For "a bc" the steps compare
                   // [0, 1) "a" and then [2, 4) "bc", so a token matches only as a whole word.
                   while (!found && i <= norm.size()) {
                     std::size_t j = norm.find(' ', i);
                     if (j == std::string::npos) j = norm.size();
                     if (!token.empty() && norm.compare(i, j - i, token) == 0 && j - i == token.size()) found = true;
                     i = j + 1;
                   }
                 }
                 out.push_back(Item::boolean(found));
               },
               Hint::Boolean, false, true});

  // regular expressions
  t.push_back({kFn, "matches", 2, 3,
               [](Args& a, Seq& out) {
                 Item h1, h2;
                 std::string_view s = a.str(0, h1);
                 std::string_view p = a.req_str(1, h2);
                 std::string flags = flags_arg(a, 2);
                 auto r = lr::regex_matches(s, p, flags);
                 // An error in the pattern or flags is turned into an XPath error here, before *r
                 // is read.
                 if (!r) regex_fail(r.error());
                 out.push_back(Item::boolean(*r));
               },
               Hint::Boolean, false, true});
  t.push_back({kFn, "replace", 3, 4,
               [](Args& a, Seq& out) {
                 Item h1, h2, h3;
                 std::string_view s = a.str(0, h1);
                 std::string_view p = a.req_str(1, h2);
                 std::string_view rep = a.req_str(2, h3);
                 std::string flags = flags_arg(a, 3);
                 auto r = lr::regex_replace(s, p, rep, flags);
                 if (!r) regex_fail(r.error());
                 out.push_back(Item::string(std::move(*r)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "tokenize", 1, 3,
               [](Args& a, Seq& out) {
                 Item h1, h2;
                 std::string_view s = a.str(0, h1);
                 // Done ahead of both forms, so the limit holds for whitespace splitting as well
                 // as for patterns.
                 check_split_input(s);
                 if (a.size() == 1) {
                   // Collapsing first means no empty tokens arise: " a  b " becomes "a b" and
                   // gives "a" and "b", while blank text gives no items.
                   std::string norm = collapse_ws(s);
                   std::size_t i = 0;
                   while (i < norm.size()) {
                     std::size_t j = norm.find(' ', i);
                     if (j == std::string::npos) j = norm.size();
                     out.push_back(Item::string(norm.substr(i, j - i)));
                     i = j + 1;
                   }
                   return;
                 }
                 std::string_view p = a.req_str(1, h2);
                 std::string flags = flags_arg(a, 2);
                 auto r = lr::regex_tokenize(s, p, flags);
                 if (!r) regex_fail(r.error());
                 // The pieces are moved out of the result, which is not used again.
                 for (std::string& part : *r) out.push_back(Item::string(std::move(part)));
               },
               Hint::String});

  // URIs
  t.push_back({kFn, "encode-for-uri", 1, 1,
               [](Args& a, Seq& out) {
                 Item h;
                 // Mode 0 also escapes delimiters such as / and ?, which suits a single path
                 // segment or query value, not a whole URI.
                 out.push_back(Item::string(uri_escape(a.str(0, h), 0)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "iri-to-uri", 1, 1,
               [](Args& a, Seq& out) {
                 Item h;
                 out.push_back(Item::string(uri_escape(a.str(0, h), 1)));
               },
               Hint::String, false, true});
  t.push_back({kFn, "escape-html-uri", 1, 1,
               [](Args& a, Seq& out) {
                 Item h;
                 out.push_back(Item::string(uri_escape(a.str(0, h), 2)));
               },
               Hint::String, false, true});
}

}  // namespace lr::xpath::detail
