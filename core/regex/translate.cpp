// Parser of the XPath regular-expression dialect that writes RE2 syntax.
// Character classes are computed as ICU sets and written out as ranges, which
// gives class subtraction, the XML name escapes and the case-insensitive rules
// of the dialect (variants of characters and ranges, never of \p{..}) exactly.

#include <cstdio>
#include <string>
#include <vector>

#include <unicode/utf8.h>

#include "core/lib/text.h"
#include "core/regex/char_sets.h"
#include "core/regex/xsd_regex.h"

namespace lr {
namespace {

using regex_detail::add_case_variants;
using regex_detail::append_re2_class;

// Groups and class subtractions share this limit because both recurse. The top-level expression
// takes one level itself, which leaves 99 for nested groups.
constexpr int kMaxNesting = 100;
constexpr long kMaxRepeat = 1000;
// Needed besides the limit on the pattern, because a two-byte escape such as \w is written out as
// its whole range list: 16 KiB of pattern hold up to 8192 of them, so 256 bytes apiece already
// reach this size.
constexpr std::size_t kMaxTranslatedBytes = 2 * 1024 * 1024;

// The parser reads s, m and i. q bypasses the grammar, and x is applied to the pattern before a
// Translator exists, unless q is set too.
struct Flags {
  bool s = false, m = false, i = false, x = false, q = false;
};

RegexError invalid(std::string detail) { return {"FORX0002", "Ungültiger regulärer Ausdruck: " + std::move(detail)}; }

// Only printable ASCII is quoted; a space, a control or a non-ASCII character is shown by number,
// a space as U+0020.
std::string show_char(char32_t c) {
  char buf[32];
  if (c >= 0x21 && c < 0x7F) std::snprintf(buf, sizeof buf, "„%c“", static_cast<char>(c));
  else std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// Recursive descent over code points. The methods for branches, pieces and atoms append RE2 text
// to out_; those for classes fill an ICU set that parse_atom or parse_escape_atom writes out when
// complete. False means error_ is set, and it is passed straight up without restoring pos_ or
// depth_, so an instance serves for one run.
class Translator {
 public:
  Translator(std::u32string cps, Flags flags) : p_(std::move(cps)), f_(flags) {}

  RegexResult<std::string> run() {
    if (f_.q) {
      for (char32_t c : p_) append_char(c);
    } else {
      if (!parse_regexp()) return Unexpected<RegexError>{*error_};
      // parse_regexp stops without an error at a ")" that no group is waiting for, so input left
      // over has to be refused here: "a)b" stops on its second character.
      if (pos_ < p_.size()) {
        fail(p_[pos_] == ')' ? "„)“ ohne öffnende Klammer" : "unerwartetes Zeichen " + show_char(p_[pos_]));
        return Unexpected<RegexError>{*error_};
      }
    }
    // parse_piece checks the size after each atom; this covers flag q, which skips it, and a
    // quantifier written after the last atom.
    if (out_.size() > kMaxTranslatedBytes) return Unexpected<RegexError>{invalid("das Muster ist zu umfangreich.")};
    return out_;
  }

 private:
  bool at_end() const { return pos_ >= p_.size(); }
  // Gives 0 past the end, but the pattern may hold U+0000 itself, so 0 does not prove the end;
  // at_end() does.
  char32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : 0; }

  // Keeps the first error and returns false, so that callers can write "return fail(..)". The
  // position is 1-based and counts code points, not bytes.
  bool fail(std::string detail) {
    if (!error_) error_ = invalid(std::move(detail) + " (Position " + std::to_string(pos_ + 1) + ").");
    return false;
  }

  // regExp ::= branch ('|' branch)*
  bool parse_regexp() {
    if (++depth_ > kMaxNesting) return fail("zu tief geschachtelt");
    if (!parse_branch()) return false;
    while (!at_end() && peek() == '|') {
      ++pos_;
      out_ += '|';
      if (!parse_branch()) return false;
    }
    --depth_;
    return true;
  }

  // Stops in front of "|" or ")" and leaves it to the caller. An empty branch is accepted and
  // writes nothing, as in "a||b" or "()".
  bool parse_branch() {
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (!parse_piece()) return false;
    }
    return true;
  }

  bool parse_piece() {
    // The atom is already written when its quantifier is seen, so its start is kept for the
    // grouping below: "^*" first gives "\A" and then "(?:\A)*".
    std::size_t atom_start = out_.size();
    bool assertion = false;
    if (!parse_atom(assertion)) return false;
    if (out_.size() > kMaxTranslatedBytes) return fail("das Muster ist zu umfangreich");
    if (at_end()) return true;
    char32_t c = peek();
    // A piece takes one quantifier at most. In "a**" the second star begins a new piece, where
    // parse_atom refuses it.
    if (c != '?' && c != '*' && c != '+' && c != '{') return true;
    // An anchor is an atom of the dialect and may carry a quantifier; RE2
    // wants it grouped for that.
    if (assertion) out_.insert(atom_start, "(?:"), out_ += ')';
    if (c == '{') {
      if (!parse_count()) return false;
    } else {
      ++pos_;
      out_ += static_cast<char>(c);
    }
    if (!at_end() && peek() == '?') {  // reluctant
      ++pos_;
      out_ += '?';
    }
    return true;
  }

  bool read_number(long& value) {
    std::size_t start = pos_;
    value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      // Digits beyond the limit are consumed but no longer added, so value stays at or below 10009
      // and cannot overflow: "99999" stops at 9999 and is then refused.
      if (value <= kMaxRepeat) value = value * 10 + static_cast<long>(peek() - '0');
      ++pos_;
    }
    if (pos_ == start) return fail("Zahl in der Wiederholungsangabe erwartet");
    if (value > kMaxRepeat) return fail("Wiederholungszahlen über 1000 werden nicht unterstützt");
    return true;
  }

  // '{' n (',' m?)? '}'
  bool parse_count() {
    ++pos_;
    // For "{3,}" hi keeps its -1, which is why the comparison of the bounds is skipped when open
    // is set.
    long lo = 0, hi = -1;
    if (!read_number(lo)) return false;
    bool open = false;
    if (!at_end() && peek() == ',') {
      ++pos_;
      if (!at_end() && peek() == '}') open = true;
      else if (!read_number(hi)) return false;
    } else {
      hi = lo;
    }
    if (at_end() || peek() != '}') return fail("„}“ erwartet");
    ++pos_;
    if (!open && hi < lo) return fail("Wiederholungsangabe mit kleinerer Ober- als Untergrenze");
    // Written from the numbers, not copied: "{03}" and "{3,3}" both become "{3}", while "{2,5}"
    // and "{2,}" keep their form.
    out_ += '{' + std::to_string(lo);
    if (open) out_ += ',';
    else if (hi != lo) out_ += ',' + std::to_string(hi);
    out_ += '}';
    return true;
  }

  bool parse_atom(bool& assertion) {
    char32_t c = peek();
    switch (c) {
      case '(': {
        ++pos_;
        bool capturing = true;
        if (peek() == '?') {
          if (peek(1) != ':') return fail("nach „(?“ ist nur „:“ erlaubt");
          pos_ += 2;
          capturing = false;
        }
        // Numbered before the contents are parsed, so numbers follow the opening parentheses: in
        // "(a(b))" the outer group is 1 and the inner one 2.
        int group = capturing ? ++groups_opened_ : 0;
        out_ += capturing ? "(" : "(?:";
        if (!parse_regexp()) return false;
        if (at_end() || peek() != ')') return fail("„)“ fehlt");
        ++pos_;
        out_ += ')';
        if (capturing) {
          // Inner groups close first. In "(a(b))" group 2 grows the vector to three entries while
          // group 1 still reads false; index 0 is unused.
          if (closed_.size() <= static_cast<std::size_t>(group))
            closed_.resize(static_cast<std::size_t>(group) + 1, false);
          closed_[static_cast<std::size_t>(group)] = true;
        }
        return true;
      }
      case '[': {
        icu::UnicodeSet set;
        if (!parse_class_expr(set)) return false;
        append_re2_class(set, out_);
        return true;
      }
      case '.': {
        ++pos_;
        icu::UnicodeSet set(0, 0x10FFFF);
        // Without flag s the dot leaves out the carriage return as well as the line feed.
        if (!f_.s) set.remove('\n').remove('\r');
        append_re2_class(set, out_);
        return true;
      }
      case '^':
        ++pos_;
        assertion = true;
        // The m option is confined to a group around this one anchor; without it \A holds at the
        // start of the text alone, as \z below does at its end.
        out_ += f_.m ? "(?m:^)" : "\\A";
        return true;
      case '$':
        ++pos_;
        assertion = true;
        out_ += f_.m ? "(?m:$)" : "\\z";
        return true;
      case '\\': return parse_escape_atom();
      case '?':
      case '*':
      case '+':
      case '{': return fail("Wiederholungszeichen " + show_char(c) + " ohne vorangehenden Ausdruck");
      case '}':
      case ']': return fail("unmaskiertes Zeichen " + show_char(c));
      default:
        ++pos_;
        if (c == 0xFFFE || c == 0xFFFF) return fail("das Zeichen " + show_char(c) + " ist in XML nicht erlaubt");
        append_char(c);
        return true;
    }
  }

  // With flag i a character that has variants becomes a class of them; one without falls through.
  // Everything but ASCII letters and digits is written in hex, so "." gives \x{2E} and cannot act
  // as an RE2 operator.
  void append_char(char32_t c) {
    if (f_.i) {
      icu::UnicodeSet set(static_cast<UChar32>(c), static_cast<UChar32>(c));
      add_case_variants(set);
      if (set.size() > 1) {
        append_re2_class(set, out_);
        return;
      }
    }
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out_ += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
      out_ += buf;
    }
  }

  // Used inside and outside classes. On false, out is not set and pos_ has not moved, so the
  // caller can try the same letter as a class escape.
  static bool single_char_escape(char32_t e, char32_t& out) {
    switch (e) {
      case 'n': out = '\n'; return true;
      case 'r': out = '\r'; return true;
      case 't': out = '\t'; return true;
      case '\\':
      case '|':
      case '.':
      case '?':
      case '*':
      case '+':
      case '(':
      case ')':
      case '{':
      case '}':
      case '-':
      case '[':
      case ']':
      case '^':
      case '$': out = e; return true;
      default: return false;
    }
  }

  // After a backslash, outside a class.
  bool parse_escape_atom() {
    ++pos_;
    if (at_end()) return fail("„\\“ am Ende des Musters");
    char32_t e = peek();
    if (e >= '1' && e <= '9') return parse_back_reference();
    char32_t single;
    if (single_char_escape(e, single)) {
      ++pos_;
      append_char(single);
      return true;
    }
    icu::UnicodeSet set;
    if (!parse_class_escape(set)) return false;
    append_re2_class(set, out_);
    return true;
  }

  // Ends in an error on each path; the number is parsed to choose the message. With one group
  // opened, \12 counts as \1 followed by "2", because 12 exceeds groups_opened_.
  bool parse_back_reference() {
    // A second digit belongs to the reference only if that group exists.
    long n = static_cast<long>(peek() - '0');
    ++pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      long longer = n * 10 + static_cast<long>(peek() - '0');
      if (longer > groups_opened_) break;
      n = longer;
      ++pos_;
    }
    // False for a reference inside its own group, as in "(a\1)": that group is opened but not yet
    // closed.
    bool is_closed = static_cast<std::size_t>(n) < closed_.size() && closed_[static_cast<std::size_t>(n)];
    if (!is_closed) return fail("Rückverweis \\" + std::to_string(n) + " auf eine nicht abgeschlossene Gruppe");
    return fail("Rückverweise wie \\" + std::to_string(n) + " werden nicht unterstützt");
  }

  // \p{..} \P{..} \s \S \i \I \c \C \d \D \w \W; pos_ is on the letter.
  bool parse_class_escape(icu::UnicodeSet& set) {
    char32_t e = peek();
    if (e == 'p' || e == 'P') {
      ++pos_;
      if (peek() != '{') return fail("„{“ nach \\" + std::string(1, static_cast<char>(e)) + " erwartet");
      ++pos_;
      std::size_t start = pos_;
      while (!at_end() && peek() != '}') ++pos_;
      if (at_end()) return fail("„}“ fehlt");
      std::u32string_view name(p_.data() + start, pos_ - start);
      if (!regex_detail::property_set(name, set)) {
        // Puts the reported position on the first character of the name instead of the closing
        // brace.
        pos_ = start;
        return fail("unbekannte Zeichenkategorie oder unbekannter Block");
      }
      ++pos_;
      if (e == 'P') set.complement();
      return true;
    }
    // An upper-case letter means the complement of its lower-case set, so \D looks up "d" and is
    // inverted below.
    char32_t lower = (e >= 'A' && e <= 'Z') ? e + 32 : e;
    const icu::UnicodeSet* base = regex_detail::multi_char_escape_set(lower);
    if (!base)
      return fail("unbekannte Maskierung \\" + (e < 0x80 ? std::string(1, static_cast<char>(e)) : show_char(e)));
    ++pos_;
    set.clear();
    set.addAll(*base);  // a plain copy would stay frozen
    if (lower != e) set.complement();
    return true;
  }

  // charClassExpr ::= '[' ('^')? charGroupPart+ ('-' charClassExpr)? ']'
  bool parse_class_expr(icu::UnicodeSet& result) {
    if (++depth_ > kMaxNesting) return fail("zu tief geschachtelt");
    ++pos_;  // '['
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++pos_;
    }
    icu::UnicodeSet chars;  // single characters and ranges: subject to flag i
    icu::UnicodeSet escapes;
    bool any = false;
    bool subtract = false;
    for (;;) {
      if (at_end()) return fail("„]“ fehlt");
      char32_t c = peek();
      if (c == ']') break;
      if (c == '-' && peek(1) == '[') {
        if (!any) return fail("Subtraktion ohne Zeichengruppe");
        ++pos_;
        subtract = true;
        break;
      }
      if (c == '[') return fail("unmaskiertes „[“ in einer Zeichenklasse");
      char32_t first;
      bool is_char;
      if (!parse_class_item(first, is_char, escapes)) return false;
      any = true;
      if (!is_char) continue;
      // A "-" forms a range only if an end can follow. Before "]" it is a plain character, as in
      // "[a-]"; before "[" it is left to the loop, which starts the subtraction.
      if (peek() == '-' && peek(1) != ']' && peek(1) != '[' && pos_ + 1 < p_.size()) {
        ++pos_;
        char32_t last = 0;
        bool last_is_char;
        icu::UnicodeSet ignored;
        if (!parse_class_item(last, last_is_char, ignored)) return false;
        if (!last_is_char) return fail("Bereichsende muss ein einzelnes Zeichen sein");
        if (last < first) return fail("Bereich mit verkehrter Reihenfolge");
        chars.add(static_cast<UChar32>(first), static_cast<UChar32>(last));
      } else {
        chars.add(static_cast<UChar32>(first));
      }
    }
    if (!any) return fail("leere Zeichenklasse");
    // Must come before the escapes are merged, which keep their exact set, and before the
    // negation: "[^k]" with flag i has to exclude "K" too, whereas variants added after the
    // complement would bring it back.
    if (f_.i) add_case_variants(chars);
    result = chars;
    result.addAll(escapes);
    // Negation applies before subtraction: "[^a-[b]]" is everything except "a", and then "b" is
    // taken out.
    if (negated) result.complement();
    if (subtract) {
      icu::UnicodeSet minus;
      // pos_ is on the inner "[". The call consumes up to and including the matching "]", so the
      // next character has to be the outer one.
      if (!parse_class_expr(minus)) return false;
      result.removeAll(minus);
      if (at_end() || peek() != ']') return fail("nach einer Subtraktion muss die Zeichenklasse enden");
    }
    ++pos_;  // ']'
    --depth_;
    return true;
  }

  // One single character (is_char) or a class escape added to `escapes`.
  bool parse_class_item(char32_t& ch, bool& is_char, icu::UnicodeSet& escapes) {
    if (at_end()) return fail("„]“ fehlt");
    char32_t c = peek();
    if (c == '[' || c == ']') return fail("unmaskiertes " + show_char(c) + " in einer Zeichenklasse");
    if (c != '\\') {
      if (c == 0xFFFE || c == 0xFFFF) return fail("das Zeichen " + show_char(c) + " ist in XML nicht erlaubt");
      ++pos_;
      ch = c;
      is_char = true;
      return true;
    }
    ++pos_;
    if (at_end()) return fail("„\\“ am Ende des Musters");
    if (single_char_escape(peek(), ch)) {
      ++pos_;
      is_char = true;
      return true;
    }
    is_char = false;
    icu::UnicodeSet set;
    if (!parse_class_escape(set)) return false;
    escapes.addAll(set);
    return true;
  }

  std::u32string p_;
  Flags f_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int groups_opened_ = 0;
  std::vector<bool> closed_;  // by group number: closed before the current position
  std::string out_;
  std::optional<RegexError> error_;
};

// With flag x, white space outside character classes goes before parsing.
std::u32string strip_free_spacing(const std::u32string& in) {
  std::u32string out;
  // Counts nested brackets, since a subtraction puts one class inside another. Spaces survive
  // while it is above zero: "[a b] c" becomes "[a b]c".
  int class_depth = 0;
  for (std::size_t k = 0; k < in.size(); ++k) {
    char32_t c = in[k];
    if (class_depth == 0 && is_xml_space(c)) continue;
    out += c;
    if (c == '\\') {
      std::size_t n = k + 1;
      if (class_depth == 0)
        while (n < in.size() && is_xml_space(in[n])) ++n;
      if (n < in.size()) out += in[n];
      k = n;
    } else if (c == '[') {
      ++class_depth;
    } else if (c == ']' && class_depth > 0) {
      --class_depth;
    }
  }
  return out;
}

}  // namespace

RegexResult<std::string> translate_xsd_regex(std::string_view pattern, std::string_view flags) {
  Flags f;
  for (char c : flags) {
    switch (c) {
      case 's': f.s = true; break;
      case 'm': f.m = true; break;
      case 'i': f.i = true; break;
      case 'x': f.x = true; break;
      case 'q': f.q = true; break;
      default:
        return Unexpected<RegexError>{RegexError{
            "FORX0001",
            "Ungültige Angabe „" + std::string(flags) + "“ für reguläre Ausdrücke: erlaubt sind s, m, i, x und q."}};
    }
  }
  // Checked before decoding, which also guarantees that the size fits the int32_t offsets used
  // below.
  if (pattern.size() > kMaxRegexPatternBytes) {
    return Unexpected<RegexError>{
        invalid("das Muster ist länger als " + std::to_string(kMaxRegexPatternBytes) + " Bytes.")};
  }
  std::u32string cps;
  cps.reserve(pattern.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(pattern.data());
  int32_t i = 0, n = static_cast<int32_t>(pattern.size());
  while (i < n) {
    UChar32 c;
    // Advances i past the sequence and sets c to a negative value if it is ill-formed.
    U8_NEXT(bytes, i, n, c);
    if (c < 0) return Unexpected<RegexError>{invalid("das Muster ist kein gültiges UTF-8.")};
    cps += static_cast<char32_t>(c);
  }
  // q wins over x: in a literal pattern white space counts.
  if (f.x && !f.q) cps = strip_free_spacing(cps);
  return Translator(std::move(cps), f).run();
}

}  // namespace lr
