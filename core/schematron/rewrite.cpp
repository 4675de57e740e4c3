/*
 * Translates XSLT function bodies into single XPath expressions and rewrites expression texts so
 * that translated functions are called through variables. Translation is recursive:
 * translate_xslt_body hands nested content to translate_choose and variable_value, which call it
 * back for the elements inside. The rewriting half works on a loaded set, in place, through
 * apply_rewrites: context calls first, then function calls, which need the complete function list,
 * then self calls, which look for the variable names the step before put in. String literals
 * matter throughout, since text inside quotes has to come out of the context and function call
 * passes unchanged.
 */
#include "core/schematron/rewrite.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace lr {

// Nullopt means the attribute is missing; one that is present but empty gives an empty view, and
// callers rely on the difference.
std::optional<std::string_view> attribute(const xml::Document& doc, xml::NodeId e, std::string_view local) {
  for (xml::NodeId a : doc.attributes(e))
    if (doc.local_name(a) == local) return doc.value(a);
  return std::nullopt;
}

// The default stands in only for a missing attribute; an empty one stays empty.
std::string attribute_or(const xml::Document& doc, xml::NodeId e, std::string_view local, std::string_view dflt) {
  auto v = attribute(doc, e, local);
  return std::string(v ? *v : dflt);
}

namespace {

using xml::Document;
using xml::NodeId;

// Declared type without its occurrence indicator; nullopt when it is not an
// atomic type of XML Schema (then a value stays a string).
std::optional<std::string> cast_type(std::optional<std::string_view> as) {
  if (!as) return std::nullopt;
  std::string t(*as);
  while (!t.empty() && (t.back() == '*' || t.back() == '+' || t.back() == '?' || t.back() == ' ')) t.pop_back();
  // Only names written with the prefix xs: count: "xs:decimal?" becomes "xs:decimal", while
  // "element()*" ends as "element()" and gives nullopt.
  if (t.rfind("xs:", 0) != 0) return std::nullopt;
  return t;
}

// xsl:value-of builds a text node from the string values joined by blanks;
// the declared type then casts that text.
std::string value_of_expression(std::string_view select, std::optional<std::string_view> as) {
  // The inner parentheses keep a select with commas together as one sequence: "1, 2" becomes
  // "string-join((1, 2) ! string(.), ' ')", which yields "1 2". An empty sequence yields the empty
  // string.
  std::string s = "string-join((" + std::string(select) + ") ! string(.), ' ')";
  if (auto t = cast_type(as)) return *t + "(" + s + ")";
  return s;
}

// XPath escapes an apostrophe by doubling it, so it's becomes 'it''s'.
std::string string_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "''";
    else out += c;
  }
  out += "'";
  return out;
}

bool has_element_child(const Document& doc, NodeId e) {
  for (NodeId c : doc.children(e))
    if (doc.is_element(c)) return true;
  return false;
}

// Value of an xsl:variable: its select, else its content. Content that is
// plain text binds that text (as XSLT does) instead of losing it.
std::string variable_value(const Document& doc, NodeId v) {
  // A select wins over any content and is taken without a cast.
  if (auto sel = attribute(doc, v, "select")) return std::string(*sel);
  auto as = attribute(doc, v, "as");
  if (has_element_child(doc, v)) return translate_xslt_body(doc, v, as);
  std::string text = doc.string_value(v);
  // Content of white space alone binds the empty sequence; other text is kept untrimmed.
  if (trim_ws(text).empty()) return "()";
  std::string lit = string_literal(text);
  if (auto t = cast_type(as)) return *t + "(" + lit + ")";
  return lit;
}

// Each when adds an "if ... else " left open for what follows, and the otherwise branch closes the
// chain. A when testing a with sequence 1 and an otherwise with sequence 2 give "(if (a) then
// ((1)) else ((2)))". Without an otherwise the last branch is "()", because an XPath if needs an
// else.
std::string translate_choose(const Document& doc, NodeId c, std::optional<std::string_view> as) {
  std::string chain;
  std::string otherwise = "()";
  for (NodeId w : doc.children(c)) {
    if (!doc.is_element(w)) continue;
    auto local = doc.local_name(w);
    if (local == "when") {
      chain +=
          "if (" + attribute_or(doc, w, "test", "false()") + ") then (" + translate_xslt_body(doc, w, as) + ") else ";
    } else if (local == "otherwise") {
      otherwise = translate_xslt_body(doc, w, as);
    }
  }
  return "(" + chain + "(" + otherwise + "))";
}

// Literal scanner state: which quote is open, if any.
struct LiteralState {
  char quote = 0;
  // A doubled quote inside a literal closes it and opens it again at once, so the state is right
  // after 'it''s' without special handling.
  void feed(char c) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    }
  }
};

// Returns 0 at the start of the text and U+FFFD for malformed UTF-8; is_name_char takes neither
// for part of a name.
char32_t previous_code_point(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

// Decides whether a match is only the tail of a longer name. The colon covers prefixes, so "u:f("
// is not found inside "xu:f(", and the dollar sign protects variable references.
bool is_name_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '-' ||
           c == '.' || c == ':' || c == '_';
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// from must not be empty, or the search would never advance. Inserted text is not searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto p = text.find(from, pos);
    if (p == std::string_view::npos) break;
    out.append(text.substr(pos, p - pos));
    out.append(to);
    pos = p + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool pending = false;
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0 && is_unicode_space(static_cast<char32_t>(c))) {
      // A blank is only noted here and written before the next visible character, so leading and
      // trailing white space never reach out.
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string first_chars(std::string_view text, std::size_t n) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  // Steps over whole UTF-8 sequences, so the cut never splits a character; a shorter text comes
  // back complete.
  for (std::size_t k = 0; k < n && i < len; ++k) U8_FWD_1(s, i, len);
  return std::string(text.substr(0, static_cast<std::size_t>(i)));
}

// Variables are gathered into one let clause in document order, so later ones can use earlier
// ones. A variable x with select 1 and a sequence with select "$x + 1" give "let $x := (1) return
// ($x + 1)". Without variables the result stands alone, and a body without a result element yields
// "()".
std::string translate_xslt_body(const Document& doc, NodeId element, std::optional<std::string_view> as) {
  std::string result = "()";
  std::string bindings;
  for (NodeId c : doc.children(element)) {
    if (!doc.is_element(c)) continue;
    auto local = doc.local_name(c);
    if (local == "variable") {
      if (!bindings.empty()) bindings += ", ";
      bindings += "$" + attribute_or(doc, c, "name", "_") + " := (" + variable_value(doc, c) + ")";
    } else if (local == "sequence") {
      result = "(" + attribute_or(doc, c, "select", "()") + ")";
    } else if (local == "value-of" && doc.namespace_uri(c) == kXsltNs) {
      result = "(" + value_of_expression(attribute_or(doc, c, "select", "()"), as) + ")";
    } else if (local == "choose") {
      // The declared type is passed on, so a value-of inside a branch gets the same cast as one
      // directly in the body.
      result = translate_choose(doc, c, as);
    }
  }
  if (bindings.empty()) return result;
  return "let " + bindings + " return " + result;
}

// Replaces without looking at quotes; normalize_context_calls therefore hands it only the text
// between literals.
std::string rewrite_context_calls(std::string_view text) {
  std::string s = replace_all(text, "normalize-space()", "normalize-space(string(.))");
  return replace_all(s, "string-length()", "string-length(string(.))");
}

std::string normalize_context_calls(std::string_view text) {
  std::string out;
  std::size_t piece = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\'' && c != '"') {
      ++i;
      continue;
    }
    out += rewrite_context_calls(text.substr(piece, i - piece));
    auto close = text.find(c, i + 1);
    // The literal is copied with its quotes; one that is never closed reaches to the end of the
    // text.
    std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
    out.append(text.substr(i, end - i));
    piece = i = end;
  }
  out += rewrite_context_calls(text.substr(piece));
  return out;
}

// Makes one pass per function, each over the result of the pass before: "u:f(1)" becomes
// "$fn-u-f(1)". A name replaced earlier is not hit again, since its colon is gone and a hyphen
// precedes the rest.
std::string rewrite_function_calls(std::string_view text, const std::vector<CompiledFunction>& functions) {
  std::string current(text);
  for (const auto& f : functions) {
    const std::string search = f.name + "(";
    const std::string replacement = "$" + f.variable + "(";
    std::string out;
    LiteralState state;
    std::size_t scanned = 0;  // state covers [0, scanned)
    std::size_t pos = 0;
    while (true) {
      auto p = current.find(search, pos);
      if (p == std::string::npos) break;
      for (; scanned < p; ++scanned) state.feed(current[scanned]);
      // A match inside a literal or at the end of a longer name is copied as it stands.
      bool keep = state.quote != 0 || is_name_char(previous_code_point(current, p));
      out.append(current, pos, p - pos);
      out += keep ? search : replacement;
      // The matched text is fed as well, so the quote state stays in step with the position where
      // the next search begins.
      for (; scanned < p + search.size(); ++scanned) state.feed(current[scanned]);
      pos = p + search.size();
    }
    out.append(current, pos);
    current = std::move(out);
  }
  return current;
}

// An inline function cannot refer to the variable it is being bound to, so a recursive one
// receives itself as an extra last argument: "$fn-u-f($n - 1)" becomes "$self($n - 1, $self)".
std::string rewrite_self_calls(std::string_view text, std::string_view variable) {
  const std::string search = "$" + std::string(variable) + "(";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto p = text.find(search, pos);
    if (p == std::string_view::npos) break;
    out.append(text.substr(pos, p - pos));
    const std::size_t args = p + search.size();
    std::size_t close = std::string_view::npos;
    int depth = 1;
    LiteralState state;
    for (std::size_t i = args; i < text.size(); ++i) {
      char c = text[i];
      bool outside = state.quote == 0;
      state.feed(c);
      // Parentheses within literals, and the quotes themselves, must not change the depth, or the
      // call would seem to end at the wrong place.
      if (!outside || state.quote != 0) continue;
      if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        close = i;
        break;
      }
    }
    std::string_view arg = close == std::string_view::npos ? text.substr(args) : text.substr(args, close - args);
    // Calls nested in the arguments are rewritten by the recursion, because pos then jumps past
    // the closing parenthesis.
    out += "$self(" + rewrite_self_calls(arg, variable) + ", $self)";
    pos = close == std::string_view::npos ? text.size() : close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

void apply_rewrites(CompiledRuleSet& set) {
  for (auto& f : set.functions) f.body = normalize_context_calls(f.body);
  for (auto& l : set.lets) l.value = normalize_context_calls(l.value);
  for (auto& pattern : set.patterns)
    for (auto& rule : pattern) {
      rule.context = normalize_context_calls(rule.context);
      for (auto& l : rule.lets) l.value = normalize_context_calls(l.value);
      for (auto& a : rule.asserts) a.test = normalize_context_calls(a.test);
    }

  // The list holds every function before the loop begins, so a body can call functions declared
  // after it as well as before it.
  const std::vector<CompiledFunction> functions = set.functions;
  for (auto& f : set.functions) {
    f.body = rewrite_function_calls(f.body, functions);
    // Recursion shows only after the calls have been rewritten, as the test looks for the
    // function's own variable. The added parameter comes last and has no declared type, matching
    // the argument order rewrite_self_calls writes.
    if (f.body.find("$" + f.variable + "(") != std::string::npos) {
      f.body = rewrite_self_calls(f.body, f.variable);
      f.params.push_back({"self", std::nullopt});
    }
  }
  for (auto& l : set.lets) l.value = rewrite_function_calls(l.value, functions);
  for (auto& pattern : set.patterns)
    for (auto& rule : pattern) {
      rule.context = rewrite_function_calls(rule.context, functions);
      for (auto& l : rule.lets) l.value = rewrite_function_calls(l.value, functions);
      for (auto& a : rule.asserts) a.test = rewrite_function_calls(a.test, functions);
    }
}

}  // namespace lr
