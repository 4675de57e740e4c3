// Lexer and recursive-descent parser: expression text to expression tree,
// with variables resolved to frame slots and names to namespace URIs.

#include <algorithm>
#include <cstring>

#include "core/xpath/exprs.h"
#include "core/xpath/parser.h"

namespace lr::xpath::detail {

namespace {

// Turns XPath text into an expression tree in two stages: the Lexer splits the whole text into
// tokens, then the Parser descends from comma lists through operators, casts and paths down to
// primaries. Variable slots, name lookups, result hints and focus flags are settled during that
// descent, so an operand must be finished before its parent reads its flags. Nodes are owned by
// the arena of the Program_Impl being filled and point to one another with raw pointers. Errors
// leave as exceptions carrying byte offsets into the text, and parse_program is the entry point.
constexpr std::size_t kMaxExpressionBytes = 4 * 1024 * 1024;
// Counts entries into parse_single and parse_step, not brackets. A literal inside n pairs of
// parentheses reaches 2n + 2, so 79 pairs give exactly 160 and still parse, while 80 pairs fail.
constexpr int kMaxNesting = 160;

// ---------------------------------------------------------------- lexer

enum class Tok : std::uint8_t { End, Name, PrefixWild, LocalWild, UriWild, Int, Dec, Dbl, Str, Sym, Dollar };

// Which string is filled depends on the kind: PrefixWild keeps the prefix in text, LocalWild the
// local name, UriWild only the uri. End and Dollar leave both empty.
struct Token {
  Tok t = Tok::End;
  std::uint32_t start = 0, end = 0;
  std::string text;  // name as written, unescaped literal, symbol
  std::string uri;   // EQName Q{uri}local: the uri (text holds the local part)
  bool eqname = false;
};

// Bytes from 0x80 up count as name characters, so UTF-8 names pass without being decoded. The
// parameter is unsigned because isalpha is undefined for negative char values.
bool is_name_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
// Because '-' and '.' belong to names, "a-b" is one name; a subtraction of two elements has to be
// written "a - b".
bool is_name_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80; }

[[noreturn]] void syntax(std::uint32_t s, std::uint32_t e, std::string msg) {
  raise_at("XPST0003", std::move(msg), s, e);
}

// Knows nothing of grammar: words such as "or", "for" or "div" come out as plain Name tokens and
// '*' as a symbol, and the parser decides from the position what they mean.
class Lexer {
 public:
  explicit Lexer(std::string_view src) : s_(src) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    // A rough guess of one token per three bytes that saves reallocations; it is no upper bound.
    out.reserve(s_.size() / 3 + 4);
    while (true) {
      // Blanks and comments are skipped before the start offset is taken, so token spans cover
      // just the token and error positions stay exact.
      skip_ws();
      Token t;
      t.start = static_cast<std::uint32_t>(i_);
      // The list closes with one End token. The parser relies on it: peek() clamps to it, and
      // cur() needs an element to read once the input is used up.
      if (i_ >= s_.size()) {
        t.end = t.start;
        out.push_back(std::move(t));
        return out;
      }
      lex_one(t);
      t.end = static_cast<std::uint32_t>(i_);
      out.push_back(std::move(t));
    }
  }

 private:
  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else if (c == '(' && i_ + 1 < s_.size() && s_[i_ + 1] == ':') {
        std::size_t start = i_;
        // Comments nest, so a counter is needed: in "(: a (: b :) c :)" it goes 1, 2, 1, 0 and the
        // scan stops at the last ":)". Stopping at the first one would leave " c :)" to be read as
        // code.
        int depth = 0;
        while (i_ < s_.size()) {
          if (s_.compare(i_, 2, "(:") == 0) {
            ++depth;
            i_ += 2;
          } else if (s_.compare(i_, 2, ":)") == 0) {
            --depth;
            i_ += 2;
            if (depth == 0) break;
          } else {
            ++i_;
          }
        }
        if (depth != 0)
          syntax(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(s_.size()),
                 "Der Kommentar wird nicht geschlossen.");
      } else {
        break;
      }
    }
  }

  // Returns an empty view, without moving, when no name starts here. The view points into the
  // source text, so callers copy it into the token.
  std::string_view ncname() {
    std::size_t b = i_;
    if (i_ < s_.size() && is_name_start(static_cast<unsigned char>(s_[i_]))) {
      ++i_;
      while (i_ < s_.size() && is_name_char(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    return s_.substr(b, i_ - b);
  }

  // The order of the tests matters: numbers come before symbols so that ".5" is not a dot, "Q{"
  // comes before names because Q starts a name too, and two-character symbols come before single
  // ones. The caller has checked that a character is left.
  void lex_one(Token& t) {
    char c = s_[i_];
    auto uc = static_cast<unsigned char>(c);
    if (c == '"' || c == '\'') {
      std::size_t b = i_++;
      std::string v;
      while (true) {
        if (i_ >= s_.size())
          syntax(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(s_.size()),
                 "Die Zeichenkette wird nicht geschlossen.");
        if (s_[i_] == c) {
          // A doubled delimiter stands for one literal quote: 'it''s' yields it's. The other kind
          // of quote needs no doubling and is copied as it is.
          if (i_ + 1 < s_.size() && s_[i_ + 1] == c) {
            v += c;
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        v += s_[i_++];
      }
      t.t = Tok::Str;
      t.text = std::move(v);
      return;
    }
    if (std::isdigit(uc) || (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
      std::size_t b = i_;
      bool dot = false, exp = false;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      // The dot is taken only if no second dot follows, so "1..2" starts with the integer 1 and
      // the token "..". A trailing dot as in "1." is accepted and makes a decimal.
      if (i_ < s_.size() && s_[i_] == '.' && !(i_ + 1 < s_.size() && s_[i_ + 1] == '.')) {
        dot = true;
        ++i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      }
      if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
        // An 'e' without digits behind it is not an exponent, so the position goes back. With
        // "1e+" it returns to the 'e', where the name check below then reports the error.
        std::size_t save = i_;
        ++i_;
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        if (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
          exp = true;
          while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        } else {
          i_ = save;
        }
      }
      // Rejects "10div 2": a number must not run straight into a name. The span covers the number
      // and the first byte of the name.
      if (i_ < s_.size() && is_name_start(static_cast<unsigned char>(s_[i_])))
        syntax(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(i_ + 1),
               "Nach einer Zahl muss ein Trennzeichen stehen.");
      // The exponent decides before the dot: "1.5e3" is a double, "1.5" a decimal and "15" an
      // integer.
      t.t = exp ? Tok::Dbl : dot ? Tok::Dec : Tok::Int;
      t.text = std::string(s_.substr(b, i_ - b));
      return;
    }
    if (c == 'Q' && i_ + 1 < s_.size() && s_[i_ + 1] == '{') {
      std::size_t b = i_;
      auto close = s_.find('}', i_ + 2);
      if (close == std::string_view::npos)
        syntax(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(s_.size()),
               "Der Namensraum in Q{...} wird nicht geschlossen.");
      // Whitespace in the URI is collapsed before the checks below, so they and later name
      // comparisons see the normalized form.
      std::string uri = collapse_ws(s_.substr(i_ + 2, close - i_ - 2));
      if (uri == "http://www.w3.org/2000/xmlns/")
        raise_at("XQST0070", "Der Namensraum für Namensraumdeklarationen ist hier nicht erlaubt.",
                 static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(close + 1));
      if (uri.find('{') != std::string::npos)
        syntax(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(close + 1),
               "Ungültiger Namensraum in Q{...}.");
      i_ = close + 1;
      t.uri = std::move(uri);
      t.eqname = true;
      if (i_ < s_.size() && s_[i_] == '*') {
        ++i_;
        t.t = Tok::UriWild;
        return;
      }
      std::string_view local = ncname();
      if (local.empty())
        syntax(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(i_), "Nach Q{...} fehlt der lokale Name.");
      t.t = Tok::Name;
      t.text = std::string(local);
      return;
    }
    if (is_name_start(uc)) {
      std::string_view a = ncname();
      // Both forms with a colon require it to touch its neighbours. In "child::a" the character
      // after the colon is another colon, so neither form applies and "child" ends as a plain name
      // before "::".
      if (i_ + 1 < s_.size() && s_[i_] == ':' && s_[i_ + 1] == '*') {
        i_ += 2;
        t.t = Tok::PrefixWild;
        t.text = std::string(a);
        return;
      }
      if (i_ + 1 < s_.size() && s_[i_] == ':' && is_name_start(static_cast<unsigned char>(s_[i_ + 1]))) {
        ++i_;
        std::string_view b = ncname();
        t.t = Tok::Name;
        t.text = std::string(a) + ":" + std::string(b);
        return;
      }
      t.t = Tok::Name;
      t.text = std::string(a);
      return;
    }
    if (c == '*' && i_ + 1 < s_.size() && s_[i_ + 1] == ':' && i_ + 2 < s_.size() &&
        is_name_start(static_cast<unsigned char>(s_[i_ + 2]))) {
      // Steps over "*:" first, so that ncname() starts on the local name; the condition above
      // guarantees it is not empty.
      i_ += 2;
      t.t = Tok::LocalWild;
      t.text = std::string(ncname());
      return;
    }
    if (c == '$') {
      // The dollar sign is a token of its own, so blanks or a comment may stand between it and the
      // variable name.
      ++i_;
      t.t = Tok::Dollar;
      return;
    }
    // Tried before the single characters, otherwise "<=" would fall apart into "<" and "=", and
    // "//" into two steps.
    static const char* const two[] = {"//", "::", ":=", "!=", "<=", ">=", "<<", ">>", "||", "=>", ".."};
    for (const char* sym : two) {
      if (s_.compare(i_, 2, sym) == 0) {
        i_ += 2;
        t.t = Tok::Sym;
        t.text = sym;
        return;
      }
    }
    if (std::strchr("()[]{},/@.=<>|+-*?!#:%", c)) {
      ++i_;
      t.t = Tok::Sym;
      t.text = std::string(1, c);
      return;
    }
    syntax(static_cast<std::uint32_t>(i_), static_cast<std::uint32_t>(i_ + 1),
           "Unerwartetes Zeichen „" + std::string(1, c) + "“.");
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// ---------------------------------------------------------------- parser

const char* const kReservedFunctionNames[] = {"attribute",
                                              "comment",
                                              "document-node",
                                              "element",
                                              "empty-sequence",
                                              "function",
                                              "if",
                                              "item",
                                              "map",
                                              "array",
                                              "namespace-node",
                                              "node",
                                              "processing-instruction",
                                              "schema-attribute",
                                              "schema-element",
                                              "switch",
                                              "text",
                                              "typeswitch"};

// These names cannot be called without a prefix; parse_function_call asks only for unprefixed
// names.
bool is_reserved_fn(std::string_view n) {
  for (const char* r : kReservedFunctionNames)
    if (n == r) return true;
  return false;
}

// Names that, when followed by "(", open a node test and not a function call. starts_primary uses
// this to send "text()" to the axis step and "count(" to the call.
bool is_kind_test_name(std::string_view n) {
  return n == "node" || n == "text" || n == "comment" || n == "processing-instruction" || n == "element" ||
         n == "attribute" || n == "document-node" || n == "schema-element" || n == "schema-attribute" ||
         n == "namespace-node";
}

// Variables and slots of one function body, or of the main expression. vars works as a stack of
// the names now in scope, while captured maps a name from an outer level to the slot that holds
// its copy here.
struct FnScope {
  InlineFunctionExpr* fn = nullptr;  // null for the main expression
  std::vector<std::pair<std::string, int>> vars;
  std::vector<std::pair<std::string, int>> captured;
  int next_slot = 0;
  // What the value of a let-bound slot is known to be, so that a reference
  // such as "[$flag]" counts as a boolean test, not as a position.
  std::unordered_map<int, std::pair<Hint, bool>> let_hints;
};

// Reads the token list with one position, pos_, which moves forward only. Each grammar method
// expects pos_ on its first token and leaves it behind its last one. After an error the object is
// of no further use, since scopes and variables are not unwound.
class Parser {
 public:
  Parser(std::string_view text, const StaticContext& sc, Program_Impl& prog) : text_(text), sc_(sc), prog_(prog) {}

  Expr* run() {
    // Checked before lexing, because offsets are stored in 32 bits and casts in the lexer rely on
    // the text being short enough.
    if (text_.size() > kMaxExpressionBytes) raise_at("XPDY0130", "Der Ausdruck ist zu lang.", 0, 0);
    // The token list does not change after this, which is why methods may hold a reference from
    // cur() and still use it after advancing pos_.
    toks_ = Lexer(text_).run();
    auto ns = std::make_unique<StaticNs>();
    ns->ns = sc_.namespace_table();
    // The raw pointer stays valid after the move below, since moving a unique_ptr leaves the
    // object where it is. Cast nodes keep this pointer, and the program owns both them and the
    // resolver.
    static_ns_ = ns.get();
    prog_.ns_resolver = std::move(ns);
    // Level 0 is the main expression; its fn stays null. It must exist before the external
    // variables are declared.
    fscopes_.emplace_back();
    for (const std::string& v : sc_.variables()) {
      // The declared name may carry a prefix of the static context.
      Token t;
      t.t = Tok::Name;
      t.text = v;
      // A name declared as "Q{urn:x}a" is split into uri "urn:x" and text "a", the same shape the
      // lexer gives, so var_key yields equal keys for the declaration and for a reference.
      if (v.rfind("Q{", 0) == 0 && v.find('}') != std::string::npos) {
        t.eqname = true;
        t.uri = v.substr(2, v.find('}') - 2);
        t.text = v.substr(v.find('}') + 1);
      }
      // External variables take the first slots in declaration order, so slot i matches
      // external_names[i]. This has to happen before parsing starts, or references to them would
      // count as undeclared.
      fscopes_.back().vars.push_back({var_key(t), fscopes_.back().next_slot++});
      prog_.external_names.push_back(v);
    }
    // Also reached for a text that holds nothing but blanks and comments.
    if (cur().t == Tok::End) syntax(0, 0, "Der Ausdruck ist leer.");
    Expr* e = parse_expr();
    // A complete expression followed by more tokens, such as "1 2", is an error here. It also
    // catches what non-associative operators leave behind.
    if (cur().t != Tok::End) unexpected();
    // External variables raise next_slot without touching max_slot_, so both are compared; a
    // program with variables but no bindings still gets room for them.
    prog_.slot_count = std::max(max_slot_, fscopes_.back().next_slot);
    return e;
  }

 private:
  // ------------------------------------------------ helpers

  template <class T>
  T* make(std::uint32_t start) {
    // The arena owns the node from the start, so a later syntax error leaks nothing, and the raw
    // pointer survives growth of the vector. The span is empty until finish() sets its end.
    auto p = std::make_unique<T>();
    T* raw = p.get();
    raw->start = start;
    raw->end = start;
    prog_.arena.push_back(std::move(p));
    return raw;
  }

  const Token& cur() const { return toks_[pos_]; }
  // Looking past the end yields the End token, so lookahead needs no bounds check.
  const Token& peek(std::size_t k = 1) const { return toks_[std::min(pos_ + k, toks_.size() - 1)]; }
  // End of the last token consumed, which becomes the end of a finished node.
  std::uint32_t prev_end() const { return pos_ > 0 ? toks_[pos_ - 1].end : 0; }
  bool is_sym(const char* s, std::size_t k = 0) const {
    const Token& t = peek(k);
    return t.t == Tok::Sym && t.text == s;
  }
  // A name written as Q{uri}local does not count as a keyword even when its local part reads like
  // one.
  bool is_name(const char* s, std::size_t k = 0) const {
    const Token& t = peek(k);
    return t.t == Tok::Name && !t.eqname && t.text == s;
  }
  void expect_sym(const char* s) {
    if (!is_sym(s)) {
      const Token& t = cur();
      // The End token has an empty span; the maximum widens it to one byte so that the error still
      // marks a place.
      syntax(t.start, std::max(t.end, t.start + 1), std::string("Erwartet wird „") + s + "“" + found_text());
    }
    ++pos_;
  }
  void expect_name(const char* s) {
    if (!is_name(s)) {
      const Token& t = cur();
      syntax(t.start, std::max(t.end, t.start + 1), std::string("Erwartet wird „") + s + "“" + found_text());
    }
    ++pos_;
  }
  std::string found_text() const {
    const Token& t = cur();
    if (t.t == Tok::End) return ", der Ausdruck endet aber.";
    return ", gefunden „" + std::string(text_.substr(t.start, std::min<std::size_t>(t.end - t.start, 40))) + "“.";
  }
  [[noreturn]] void unexpected() {
    const Token& t = cur();
    if (t.t == Tok::End) syntax(t.start, t.start, "Der Ausdruck endet unerwartet.");
    syntax(t.start, t.end,
           "Unerwartet: „" + std::string(text_.substr(t.start, std::min<std::size_t>(t.end - t.start, 40))) + "“.");
  }

  template <class T>
  T* finish(T* e) {
    // Must be called after the last token of the node has been consumed, because the end comes
    // from the token before pos_. The maximum keeps the end from falling before the start.
    e->end = std::max(e->start, prev_end());
    return e;
  }

  // Passes focus use up to a parent that evaluates the child in its own focus. It must not be used
  // for parts that get a new focus, such as predicates, later path steps or the right side of "!".
  // Null stands for a placeholder argument and adds nothing.
  static void inherit(Expr* p, const Expr* c) {
    if (!c) return;
    p->uses_focus |= c->uses_focus;
    p->uses_last |= c->uses_last;
    p->uses_position |= c->uses_position;
  }

  // Counts nesting for as long as the object lives, so each return path lowers the counter again.
  // Without the limit, deeply nested input would exhaust the stack by recursion.
  struct Nest {
    Parser& p;
    explicit Nest(Parser& pp) : p(pp) {
      if (++p.nesting_ > kMaxNesting) {
        const Token& t = p.cur();
        raise_at("XPDY0130", "Der Ausdruck ist zu tief verschachtelt.", t.start, t.end);
      }
    }
    ~Nest() { --p.nesting_; }
  };

  // Resolves a lexical QName; default_ns is used for unprefixed names.
  std::pair<std::string, std::string> resolve_qname(const Token& t, std::string_view default_ns) {
    // Q{uri}local carries its namespace and needs no lookup. Callers choose the default for the
    // rest: functions pass the function namespace, while variables, types and element names pass
    // an empty one.
    if (t.eqname) return {t.uri, t.text};
    auto colon = t.text.find(':');
    if (colon == std::string::npos) return {std::string(default_ns), t.text};
    std::string prefix = t.text.substr(0, colon);
    auto uri = lookup_prefix(prefix);
    if (!uri) raise_at("XPST0081", "Das Präfix „" + prefix + "“ ist nicht deklariert.", t.start, t.end);
    return {*uri, t.text.substr(colon + 1)};
  }

  std::optional<std::string> lookup_prefix(std::string_view prefix) const {
    const auto& ns = sc_.namespaces();
    // Searched from the back, so the later of two declarations of a prefix wins.
    for (auto it = ns.rbegin(); it != ns.rend(); ++it)
      if (it->first == prefix) return it->second;
    return std::nullopt;
  }

  // ------------------------------------------------ variables

  int declare_var(const std::string& name) {
    // Adds the name to the innermost scope and gives it a fresh slot. Callers parse the bound
    // expression first and call this afterwards, so that expression cannot see the new name.
    FnScope& f = fscopes_.back();
    int slot = f.next_slot++;
    f.vars.push_back({name, slot});
    // Only the main expression is tracked here; an inline function takes its frame size from its
    // own next_slot when its body ends.
    if (fscopes_.size() == 1) max_slot_ = std::max(max_slot_, f.next_slot);
    return slot;
  }
  // Removes the name but keeps the slot number taken. Slots are not reused within a scope, so an
  // entry in let_hints cannot come to describe another variable.
  void pop_var() { fscopes_.back().vars.pop_back(); }

  // Slot of a variable in the scope level `lvl`, adding captures on the way.
  std::optional<int> find_var(std::size_t lvl, const std::string& name) {
    FnScope& f = fscopes_[lvl];
    // Searched from the back so that an inner binding hides an outer one of the same name.
    // Captures come after the local names for the same reason.
    for (auto it = f.vars.rbegin(); it != f.vars.rend(); ++it)
      if (it->first == name) return it->second;
    for (const auto& [n, s] : f.captured)
      if (n == name) return s;
    if (lvl == 0) return std::nullopt;
    // The outer level is asked recursively, so a variable used two functions down is captured by
    // the function in between as well. In "let $x := 1 return function($y) { $x + $y }", without
    // external variables, $x has outer slot 0, $y takes slot 0 of the function and the copy of $x
    // gets slot 1, recorded as the pair (0, 1).
    auto outer = find_var(lvl - 1, name);
    if (!outer) return std::nullopt;
    int inner = f.next_slot++;
    // Remembered by name, so a second reference finds the same slot and adds no further capture.
    // The name is enough as a key because outer scopes do not change while the body is parsed.
    f.captured.push_back({name, inner});
    f.fn->captures.push_back({*outer, inner});
    return inner;
  }

  // Variables are keyed by expanded name: "local" without a namespace,
  // "Q{uri}local" otherwise, however the name was written.
  std::string var_key(const Token& t) {
    auto [uri, local] = resolve_qname(t, "");
    return uri.empty() ? local : "Q{" + uri + "}" + local;
  }

  std::string var_name_token() {
    const Token& t = cur();
    if (t.t != Tok::Name) syntax(t.start, std::max(t.end, t.start + 1), "Nach „$“ fehlt der Variablenname.");
    std::string key = var_key(t);
    ++pos_;
    return key;
  }

  // ------------------------------------------------ grammar

  Expr* parse_expr() {
    std::uint32_t start = cur().start;
    Expr* first = parse_single();
    // A single expression is returned as it is, so a SequenceExpr has at least two items and the
    // hints of a lone expression are not lost.
    if (!is_sym(",")) return first;
    auto* seq = make<SequenceExpr>(start);
    seq->items.push_back(first);
    inherit(seq, first);
    while (is_sym(",")) {
      ++pos_;
      Expr* e = parse_single();
      seq->items.push_back(e);
      inherit(seq, e);
    }
    return finish(seq);
  }

  Expr* parse_single() {
    Nest nest(*this);
    const Token& t = cur();
    // "for", "let", "some" and "every" are keywords only before "$", and "if" only before "(".
    // Anywhere else they are ordinary element names, as in "for/x".
    if (t.t == Tok::Name && !t.eqname && peek().t == Tok::Dollar) {
      if (t.text == "for") return parse_for();
      if (t.text == "let") return parse_let();
      if (t.text == "some" || t.text == "every") return parse_quantified();
    }
    if (is_name("if") && is_sym("(", 1)) return parse_if();
    return parse_level(1);
  }

  Expr* parse_for() {
    std::uint32_t start = cur().start;
    ++pos_;  // for
    return parse_for_clause(start);
  }

  // Each comma opens another clause: "for $a in A, $b in B return R" is built as "for $a in A
  // return for $b in B return R". The recursion keeps $a in scope while B is parsed.
  Expr* parse_for_clause(std::uint32_t start) {
    auto* f = make<ForExpr>(start);
    expect_dollar();
    std::string name = var_name_token();
    expect_name("in");
    f->in = parse_single();
    // Declared after the input sequence is parsed, so "for $x in $x/item" reads the outer $x
    // there.
    f->slot = declare_var(name);
    if (is_sym(",")) {
      ++pos_;
      f->body = parse_for_clause(cur().start);
    } else {
      expect_name("return");
      f->body = parse_single();
    }
    pop_var();
    inherit(f, f->in);
    inherit(f, f->body);
    return finish(f);
  }

  void expect_dollar() {
    if (cur().t != Tok::Dollar) syntax(cur().start, cur().end, "Erwartet wird eine Variable „$…“" + found_text());
    ++pos_;
  }

  Expr* parse_let() {
    std::uint32_t start = cur().start;
    ++pos_;  // let
    return parse_let_clause(start);
  }

  Expr* parse_let_clause(std::uint32_t start) {
    auto* l = make<LetExpr>(start);
    expect_dollar();
    std::string name = var_name_token();
    expect_sym(":=");
    l->value = parse_single();
    // Declared after its value, so "let $x := $x + 1" refers to the outer $x and not to itself.
    l->slot = declare_var(name);
    // Has to be stored before the body is parsed, because parse_var_ref reads it for references
    // inside that body.
    fscopes_.back().let_hints[l->slot] = {l->value->hint, l->value->max_one};
    if (is_sym(",")) {
      ++pos_;
      l->body = parse_let_clause(cur().start);
    } else {
      expect_name("return");
      l->body = parse_single();
    }
    pop_var();
    inherit(l, l->value);
    inherit(l, l->body);
    // The result of a let is that of its body. max_one is not passed on and stays false, which
    // merely means that nothing is known.
    l->hint = l->body->hint;
    return finish(l);
  }

  Expr* parse_quantified() {
    std::uint32_t start = cur().start;
    bool every = cur().text == "every";
    ++pos_;
    return parse_quant_clause(start, every);
  }

  // Several variables become nested quantifiers of the same kind: "some $a in A, $b in B satisfies
  // C" tests for some $a whether some $b meets C. The inner one is the body of the outer one.
  Expr* parse_quant_clause(std::uint32_t start, bool every) {
    auto* q = make<QuantifiedExpr>(start);
    q->every = every;
    q->hint = Hint::Boolean;
    q->max_one = true;
    expect_dollar();
    std::string name = var_name_token();
    expect_name("in");
    q->in = parse_single();
    q->slot = declare_var(name);
    if (is_sym(",")) {
      ++pos_;
      q->body = parse_quant_clause(cur().start, every);
    } else {
      expect_name("satisfies");
      q->body = parse_single();
    }
    pop_var();
    inherit(q, q->in);
    inherit(q, q->body);
    return finish(q);
  }

  Expr* parse_if() {
    auto* e = make<IfExpr>(cur().start);
    ++pos_;
    expect_sym("(");
    // Inside the parentheses a comma list is allowed, but the branches take a single expression.
    // "if (a) then b else c, d" is therefore a sequence of the conditional and d.
    e->cond = parse_expr();
    expect_sym(")");
    expect_name("then");
    e->then_ = parse_single();
    expect_name("else");
    e->else_ = parse_single();
    inherit(e, e->cond);
    inherit(e, e->then_);
    inherit(e, e->else_);
    // A hint holds only if both branches agree; otherwise it stays Any, since the branch is chosen
    // at run time.
    if (e->then_->hint == e->else_->hint) e->hint = e->then_->hint;
    return finish(e);
  }

  // Binary operator levels 1..9.
  enum class Op {
    None,
    Or,
    And,
    GenCmp,
    ValCmp,
    NodeCmp,
    Concat,
    To,
    Add,
    Sub,
    Mul,
    Div,
    IDiv,
    Mod,
    Union,
    Intersect,
    Except
  };

  // Tests the current token against one precedence level without consuming it. cmp and ncmp are
  // written only for comparisons. Since it is called after an operand, words count as operators by
  // position: "or or or" is two elements joined by an operator.
  Op peek_op(int lvl, Cmp& cmp, NodeCmpExpr::Op& ncmp) const {
    const Token& t = cur();
    bool name = t.t == Tok::Name && !t.eqname;
    bool sym = t.t == Tok::Sym;
    switch (lvl) {
      case 1: return name && t.text == "or" ? Op::Or : Op::None;
      case 2: return name && t.text == "and" ? Op::And : Op::None;
      case 3:
        if (sym) {
          static const std::pair<const char*, Cmp> g[] = {{"=", Cmp::Eq},  {"!=", Cmp::Ne}, {"<", Cmp::Lt},
                                                          {"<=", Cmp::Le}, {">", Cmp::Gt},  {">=", Cmp::Ge}};
          for (auto& [s, c] : g)
            if (t.text == s) {
              cmp = c;
              return Op::GenCmp;
            }
          if (t.text == "<<") {
            ncmp = NodeCmpExpr::Before;
            return Op::NodeCmp;
          }
          if (t.text == ">>") {
            ncmp = NodeCmpExpr::After;
            return Op::NodeCmp;
          }
        }
        if (name) {
          static const std::pair<const char*, Cmp> v[] = {{"eq", Cmp::Eq}, {"ne", Cmp::Ne}, {"lt", Cmp::Lt},
                                                          {"le", Cmp::Le}, {"gt", Cmp::Gt}, {"ge", Cmp::Ge}};
          for (auto& [s, c] : v)
            if (t.text == s) {
              cmp = c;
              return Op::ValCmp;
            }
          if (t.text == "is") {
            ncmp = NodeCmpExpr::Is;
            return Op::NodeCmp;
          }
        }
        return Op::None;
      case 4: return sym && t.text == "||" ? Op::Concat : Op::None;
      case 5: return name && t.text == "to" ? Op::To : Op::None;
      case 6:
        if (sym && t.text == "+") return Op::Add;
        if (sym && t.text == "-") return Op::Sub;
        return Op::None;
      case 7:
        if (sym && t.text == "*") return Op::Mul;
        if (name && t.text == "div") return Op::Div;
        if (name && t.text == "idiv") return Op::IDiv;
        if (name && t.text == "mod") return Op::Mod;
        return Op::None;
      case 8:
        if ((sym && t.text == "|") || (name && t.text == "union")) return Op::Union;
        return Op::None;
      case 9:
        if (name && t.text == "intersect") return Op::Intersect;
        if (name && t.text == "except") return Op::Except;
        return Op::None;
    }
    return Op::None;
  }

  // Lower levels bind more loosely, and operands come from the next level up. For "1 + 2 * 3",
  // level 6 reads 1, sees "+", and its right operand from level 7 swallows "2 * 3", which gives 1
  // + (2 * 3).
  Expr* parse_level(int lvl) {
    if (lvl > 9) return parse_instanceof();
    std::uint32_t start = cur().start;
    Expr* left = parse_level(lvl + 1);
    Cmp cmp = Cmp::Eq;
    NodeCmpExpr::Op ncmp = NodeCmpExpr::Is;
    Op op = peek_op(lvl, cmp, ncmp);
    if (op == Op::None) return left;
    if (op == Op::Or || op == Op::And) {
      auto* e = make<LogicExpr>(start);
      e->is_and = op == Op::And;
      e->hint = Hint::Boolean;
      e->max_one = true;
      e->ops.push_back(left);
      inherit(e, left);
      // Chains of one logical operator are collected flat in a single node: "a or b or c" has
      // three operands. The tree stays shallow for long conditions.
      while (peek_op(lvl, cmp, ncmp) == op) {
        ++pos_;
        Expr* r = parse_level(lvl + 1);
        e->ops.push_back(r);
        inherit(e, r);
      }
      return finish(e);
    }
    while (op != Op::None) {
      ++pos_;
      Expr* right = parse_level(lvl + 1);
      // The result becomes the left operand of the next round, which makes operators
      // left-associative: "10 - 3 - 2" is built as (10 - 3) - 2.
      left = binary(op, cmp, ncmp, left, right, start);
      // Comparisons and "to" may not be chained. In "1 = 2 = 3" the second "=" stays unread, and
      // whoever expects the end or a closing bracket next reports it.
      if (lvl == 3 || lvl == 5) break;  // not associative
      op = peek_op(lvl, cmp, ncmp);
    }
    return left;
  }

  Expr* binary(Op op, Cmp cmp, NodeCmpExpr::Op ncmp, Expr* l, Expr* r, std::uint32_t start) {
    Expr* e = nullptr;
    switch (op) {
      case Op::GenCmp: {
        auto* x = make<GeneralCmpExpr>(start);
        x->op = cmp;
        x->l = l;
        x->r = r;
        x->hint = Hint::Boolean;
        x->max_one = true;
        e = x;
        break;
      }
      case Op::ValCmp: {
        auto* x = make<ValueCmpExpr>(start);
        x->op = cmp;
        x->l = l;
        x->r = r;
        x->hint = Hint::Boolean;
        x->max_one = true;
        e = x;
        break;
      }
      case Op::NodeCmp: {
        auto* x = make<NodeCmpExpr>(start);
        x->op = ncmp;
        x->l = l;
        x->r = r;
        x->hint = Hint::Boolean;
        x->max_one = true;
        e = x;
        break;
      }
      case Op::Concat: {
        // "||" has no node type of its own but becomes a call of the built-in concat with two
        // arguments.
        auto* x = make<CallExpr>(start);
        x->fn = find_builtin(kFnNamespace, "concat", 2);
        x->args = {l, r};
        x->hint = Hint::String;
        x->max_one = true;
        e = x;
        break;
      }
      case Op::To: {
        auto* x = make<RangeExpr>(start);
        x->l = l;
        x->r = r;
        // max_one stays false here, unlike with the other operators on atomic values, because a
        // range can yield many integers.
        x->hint = Hint::Integer;
        e = x;
        break;
      }
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::IDiv:
      case Op::Mod: {
        auto* x = make<ArithExpr>(start);
        x->op = op == Op::Add    ? Arith::Add
                : op == Op::Sub  ? Arith::Sub
                : op == Op::Mul  ? Arith::Mul
                : op == Op::Div  ? Arith::Div
                : op == Op::IDiv ? Arith::IDiv
                                 : Arith::Mod;
        x->l = l;
        x->r = r;
        // Atomic and not Numeric, because arithmetic also works on dates and durations. A
        // predicate with this hint is treated as possibly positional.
        x->hint = Hint::Atomic;
        x->max_one = true;
        e = x;
        break;
      }
      case Op::Union:
      case Op::Intersect:
      case Op::Except: {
        auto* x = make<SetOpExpr>(start);
        x->op = op == Op::Union ? SetOpExpr::Union : op == Op::Intersect ? SetOpExpr::Intersect : SetOpExpr::Except;
        x->l = l;
        x->r = r;
        x->hint = Hint::Nodes;
        e = x;
        break;
      }
      // parse_level does not pass None, Or or And, so this branch only ensures that e is not null
      // below.
      default: unexpected();
    }
    inherit(e, l);
    inherit(e, r);
    return finish(e);
  }

  // This and the next three methods form a fixed ladder of type operators: instance of, treat,
  // castable, cast. Each one applies at most once, so two casts in a row need parentheses. Both
  // words must match, otherwise "instance" alone would be taken for an operator.
  Expr* parse_instanceof() {
    std::uint32_t start = cur().start;
    Expr* e = parse_treat();
    if (is_name("instance") && is_name("of", 1)) {
      pos_ += 2;
      auto* x = make<TypeExpr>(start);
      x->op = TypeExpr::InstanceOf;
      x->e = e;
      x->type = parse_sequence_type();
      x->hint = Hint::Boolean;
      x->max_one = true;
      inherit(x, e);
      return finish(x);
    }
    return e;
  }

  Expr* parse_treat() {
    std::uint32_t start = cur().start;
    Expr* e = parse_castable();
    if (is_name("treat") && is_name("as", 1)) {
      pos_ += 2;
      auto* x = make<TypeExpr>(start);
      x->op = TypeExpr::Treat;
      x->e = e;
      x->type = parse_sequence_type();
      inherit(x, e);
      return finish(x);
    }
    return e;
  }

  // Builds the same node type as a cast; single_type sets the castable flag and with it the hint.
  Expr* parse_castable() {
    std::uint32_t start = cur().start;
    Expr* e = parse_cast();
    if (is_name("castable") && is_name("as", 1)) {
      pos_ += 2;
      return single_type(make<CastExpr>(start), e, true);
    }
    return e;
  }

  Expr* parse_cast() {
    std::uint32_t start = cur().start;
    Expr* e = parse_arrow();
    if (is_name("cast") && is_name("as", 1)) {
      pos_ += 2;
      return single_type(make<CastExpr>(start), e, false);
    }
    return e;
  }

  Expr* single_type(CastExpr* x, Expr* e, bool castable) {
    const Token& t = cur();
    if (t.t != Tok::Name) syntax(t.start, t.end, "Erwartet wird ein Typname" + found_text());
    auto [uri, local] = resolve_qname(t, "");
    ++pos_;
    // t is still the type name although pos_ has moved on, so an error for an unknown type points
    // at that name.
    x->target = atomic_target(uri, local, t);
    if (is_sym("?")) {
      ++pos_;
      // The "?" belongs to the type and permits an empty operand.
      x->allow_empty = true;
    }
    x->castable = castable;
    x->e = e;
    x->ns = static_ns_;
    x->hint = castable ? Hint::Boolean : Hint::Atomic;
    x->max_one = true;
    inherit(x, e);
    return finish(x);
  }

  Type atomic_target(const std::string& uri, const std::string& local, const Token& t) {
    if (uri == kXsNamespace) {
      // These names exist in the schema namespace but are no possible cast targets, so they get
      // their own error code before the lookup. An unprefixed name such as "integer" has no
      // namespace here and ends in XPST0051.
      if (local == "anyAtomicType" || local == "NOTATION" || local == "anySimpleType")
        raise_at("XPST0080", "Auf xs:" + local + " kann nicht umgewandelt werden.", t.start, t.end);
      auto ty = atomic_type_by_name(local);
      if (ty) return *ty;
    }
    raise_at("XPST0051", "Unbekannter atomarer Typ „" + t.text + "“.", t.start, t.end);
  }

  Expr* parse_arrow() {
    std::uint32_t start = cur().start;
    Expr* e = parse_unary();
    while (is_sym("=>")) {
      ++pos_;
      const Token& t = cur();
      // The left side becomes the first argument and parse_arg_list appends the rest: "a => f(b)
      // => g()" is built as g(f(a, b)). Arity checks in static_call therefore count the left side
      // too.
      std::vector<ExprPtr> args{e};
      if (t.t == Tok::Name) {
        auto [uri, local] = resolve_qname(t, kFnNamespace);
        ++pos_;
        parse_arg_list(args);
        e = static_call(uri, local, t, args, start);
      } else if (t.t == Tok::Dollar || is_sym("(")) {
        // The function may also come from a variable or from a parenthesized expression; it is
        // then known only at run time and needs a dynamic call.
        Expr* fn = t.t == Tok::Dollar ? parse_var_ref() : parse_paren();
        parse_arg_list(args);
        auto* d = make<DynamicCallExpr>(start);
        d->fn = fn;
        d->args = args;
        inherit(d, fn);
        for (auto* a : args) inherit(d, a);
        e = finish(d);
      } else {
        unexpected();
      }
    }
    return e;
  }

  // Collects a run of signs before one operand. Paths and "!" bind more tightly, so "-a/b" negates
  // the value of the whole path.
  Expr* parse_unary() {
    std::uint32_t start = cur().start;
    int minus = 0;
    bool any = false;
    while (is_sym("-") || is_sym("+")) {
      if (is_sym("-")) ++minus;
      any = true;
      ++pos_;
    }
    Expr* e = parse_simple_map();
    if (!any) return e;
    auto* u = make<UnaryExpr>(start);
    // Only the parity counts: "--5" has two minus signs and leaves the value positive. A node is
    // made even then, and also for a lone plus.
    u->minus = minus % 2 == 1;
    u->e = e;
    u->hint = Hint::Atomic;
    u->max_one = true;
    inherit(u, e);
    return finish(u);
  }

  Expr* parse_simple_map() {
    std::uint32_t start = cur().start;
    Expr* e = parse_path();
    while (is_sym("!")) {
      ++pos_;
      auto* m = make<SimpleMapExpr>(start);
      m->l = e;
      m->r = parse_path();
      // Only the left side passes on its focus flags, because the right side runs with each item
      // of the left side as its context item.
      inherit(m, e);
      e = finish(m);
    }
    return e;
  }

  // Settles whether "/" stands alone or begins a longer path. In "/ = $x" it stands alone. A word
  // or "*" after the slash is read as a step, so a product with the root needs parentheses around
  // it.
  bool starts_step() const {
    const Token& t = cur();
    switch (t.t) {
      case Tok::Name:
      case Tok::PrefixWild:
      case Tok::LocalWild:
      case Tok::UriWild:
      case Tok::Int:
      case Tok::Dec:
      case Tok::Dbl:
      case Tok::Str:
      case Tok::Dollar: return true;
      case Tok::Sym: return t.text == "*" || t.text == "@" || t.text == "." || t.text == ".." || t.text == "(";
      default: return false;
    }
  }

  Expr* parse_path() {
    std::uint32_t start = cur().start;
    if (is_sym("/")) {
      ++pos_;
      auto* root = make<RootExpr>(start);
      root->uses_focus = true;
      root->hint = Hint::Nodes;
      root->max_one = true;
      finish(root);
      // "/" is complete without a step, while "//" below demands one and goes to parse_relative
      // without this test.
      if (!starts_step()) return root;
      return parse_relative(root, start);
    }
    if (is_sym("//")) {
      ++pos_;
      auto* root = make<RootExpr>(start);
      root->uses_focus = true;
      root->hint = Hint::Nodes;
      finish(root);
      return parse_relative(root, start, true);
    }
    return parse_relative(nullptr, start);
  }

  // Builds the step that "//" stands for, descendant-or-self::node(), for the cases where
  // push_step cannot merge it.
  AxisStepExpr* dos_step(std::uint32_t at) {
    auto* s = make<AxisStepExpr>(at);
    s->axis = Axis::DescendantOrSelf;
    s->test.kind = NodeTest::AnyKind;
    s->uses_focus = true;
    s->hint = Hint::Nodes;
    return finish(s);
  }

  // A descendant-or-self::node() step followed by a child step without
  // positional predicates is the same as one descendant step.
  void push_step(std::vector<ExprPtr>& steps, Expr* step, bool after_dslash, std::uint32_t at) {
    // Parentheses leave no node behind, so a bracketed path shows up here as a PathExpr. Its first
    // step goes through this method again and can still merge with a preceding "//". A path that
    // comes first is kept whole.
    if (step->kind() == ExprKind::Path && !steps.empty()) {
      // E1/(E2/E3) is (E1/E2)/E3: splicing lets "//(a/b)" use the descendant step.
      auto* inner = static_cast<PathExpr*>(step);
      push_step(steps, inner->first, after_dslash, at);
      for (Expr* s : inner->steps) steps.push_back(s);
      return;
    }
    if (after_dslash) {
      bool merged = false;
      if (step->kind() == ExprKind::AxisStep) {
        auto* ax = static_cast<AxisStepExpr*>(step);
        // A predicate counts as positional unless it is known to be a boolean or node test and
        // reads neither position() nor last(). "//a[@x]" can be merged. "//a[1]" cannot: it means
        // the first a of each parent, whereas descendant::a[1] would be the first one overall. A
        // variable of unknown type also blocks merging, as it may hold a number.
        bool positional = false;
        for (Expr* p : ax->preds)
          if (!(p->hint == Hint::Boolean || p->hint == Hint::Nodes) || p->uses_position || p->uses_last)
            positional = true;
        // Only the child axis can be merged; "//@id" keeps its extra step, because attributes hang
        // on each element visited.
        if (ax->axis == Axis::Child && !positional) {
          // The step is changed in place. Its first_pred_inline flag was computed for the child
          // axis and still holds, since both axes run forward.
          ax->axis = Axis::Descendant;
          merged = true;
        }
      }
      if (!merged) steps.push_back(dos_step(at));
    }
    steps.push_back(step);
  }

  Expr* parse_relative(Expr* first, std::uint32_t start, bool leading_dslash = false) {
    std::vector<ExprPtr> steps;
    if (first) steps.push_back(first);
    std::uint32_t at = cur().start;
    Expr* step = parse_step();
    push_step(steps, step, leading_dslash, at);
    while (is_sym("/") || is_sym("//")) {
      bool dslash = is_sym("//");
      at = cur().start;
      ++pos_;
      step = parse_step();
      push_step(steps, step, dslash, at);
    }
    // A lone step is returned unwrapped, so literals, calls and variables, which also pass through
    // here, do not turn into paths.
    if (steps.size() == 1) return steps[0];
    auto* p = make<PathExpr>(start);
    p->first = steps[0];
    p->steps.assign(steps.begin() + 1, steps.end());
    // Only the first step reads the focus around the path; later steps get theirs from the step
    // before, so their flags stay out.
    p->uses_focus = p->first->uses_focus;
    p->uses_position = p->first->uses_position;
    p->uses_last = p->first->uses_last;
    p->all_axis = true;
    for (Expr* s : p->steps) {
      if (s->kind() != ExprKind::AxisStep) p->all_axis = false;
      // root_only and item_focus_only get one entry per step, in the order of steps. The second is
      // true for axis steps and for others that need neither position nor size, so "a/name()"
      // qualifies but "a/position()" does not.
      p->root_only.push_back(s->kind() != ExprKind::AxisStep && reads_focus_only_for_root(s));
      p->item_focus_only.push_back(s->kind() == ExprKind::AxisStep ||
                                   (!s->uses_position && reads_no_focus_number(s, true)));
    }
    Expr* last = p->steps.back();
    // The last step alone decides what a path yields: "a/b" gives nodes, while "a/string()" keeps
    // the hint Any.
    if (last->hint == Hint::Nodes) p->hint = Hint::Nodes;
    return finish(p);
  }

  // Chooses between a primary and an axis step by looking one token ahead. A name alone is an
  // element test, "name(" a call unless it is a kind test, and "name#" a function reference.
  bool starts_primary() const {
    const Token& t = cur();
    switch (t.t) {
      case Tok::Int:
      case Tok::Dec:
      case Tok::Dbl:
      case Tok::Str:
      case Tok::Dollar: return true;
      case Tok::Sym: return t.text == "(" || t.text == ".";
      case Tok::Name: {
        const Token& n = peek();
        if (n.t == Tok::Sym && n.text == "#") return true;
        if (n.t == Tok::Sym && n.text == "(") {
          // Kind tests have no namespace, so a Q{uri} name before "(" is a call whatever its local
          // part.
          if (t.eqname) return true;
          if (t.text == "function") return true;
          return !is_kind_test_name(t.text);
        }
        // Sent to parse_primary so that its message about unsupported maps and arrays appears.
        // Without a bracket after them, "map" and "array" remain element names.
        if (!t.eqname && (t.text == "map" || t.text == "array") && n.t == Tok::Sym && (n.text == "{" || n.text == "["))
          return true;
        return false;
      }
      default: return false;
    }
  }

  Expr* parse_step() {
    Nest nest(*this);
    if (starts_primary()) return parse_postfix();
    return parse_axis_step();
  }

  Expr* parse_postfix() {
    std::uint32_t start = cur().start;
    Expr* e = parse_primary();
    while (true) {
      if (is_sym("[")) {
        // Filters the whole base value, in contrast to predicates inside an axis step: "(//a)[1]"
        // is one node at most, "//a[1]" one per parent. Consecutive brackets go into one node and
        // apply in order.
        auto* f = make<FilterExpr>(start);
        f->base = e;
        inherit(f, e);
        // Filtering nodes leaves nodes; other hints are dropped. The predicates' focus flags are
        // not inherited, because they run in the focus of the items being filtered.
        f->hint = e->hint == Hint::Nodes ? Hint::Nodes : Hint::Any;
        while (is_sym("[")) {
          ++pos_;
          f->preds.push_back(parse_expr());
          expect_sym("]");
        }
        e = finish(f);
      } else if (is_sym("(")) {
        // A "(" after a finished primary calls its result, so "f(1)(2)" calls the function item
        // that f(1) returns.
        auto* d = make<DynamicCallExpr>(start);
        d->fn = e;
        inherit(d, e);
        parse_arg_list(d->args, true);
        for (auto* a : d->args) inherit(d, a);
        e = finish(d);
      } else if (is_sym("?")) {
        syntax(cur().start, cur().end, "Der Suchoperator „?“ für Maps und Arrays wird nicht unterstützt.");
      } else {
        return e;
      }
    }
  }

  // Appends to args and does not clear it, so the arrow operator can put its left side in first.
  // Consumes both parentheses.
  void parse_arg_list(std::vector<ExprPtr>& args, bool allow_placeholder = true) {
    expect_sym("(");
    if (is_sym(")")) {
      ++pos_;
      return;
    }
    while (true) {
      // "?" is a placeholder only directly before "," or ")". It is stored as null, which each
      // user of the list has to expect.
      if (allow_placeholder && is_sym("?") && (is_sym(",", 1) || is_sym(")", 1))) {
        ++pos_;
        args.push_back(nullptr);
      } else {
        args.push_back(parse_single());
      }
      if (is_sym(",")) {
        ++pos_;
        continue;
      }
      expect_sym(")");
      return;
    }
  }

  Expr* parse_var_ref() {
    std::uint32_t start = cur().start;
    ++pos_;  // $
    std::string name = var_name_token();
    // The search starts in the innermost scope, and a hit in an outer function records the capture
    // as a side effect.
    auto slot = find_var(fscopes_.size() - 1, name);
    if (!slot) raise_at("XPST0008", "Die Variable $" + name + " ist nicht deklariert.", start, prev_end());
    auto* v = make<VarRefExpr>(start);
    v->slot = *slot;
    v->name = name;
    const FnScope& scope = fscopes_.back();
    // Only names bound in this scope can have a known value, so captured variables keep the hint
    // Any. The first match from the back is the binding that find_var chose.
    for (auto it = scope.vars.rbegin(); it != scope.vars.rend(); ++it) {
      if (it->first != name) continue;
      if (auto known = scope.let_hints.find(it->second); known != scope.let_hints.end() && it->second == *slot) {
        v->hint = known->second.first;
        v->max_one = known->second.second;
      }
      // Stops even if the match has no entry; otherwise the hint of an outer let could stick to a
      // loop variable of the same name.
      break;
    }
    return finish(v);
  }

  Expr* parse_paren() {
    std::uint32_t start = cur().start;
    ++pos_;  // (
    if (is_sym(")")) {
      ++pos_;
      // "()" is the empty sequence and needs a node of its own. Other parentheses only group, and
      // the inner expression is returned with its own span.
      return finish(make<EmptyExpr>(start));
    }
    Expr* e = parse_expr();
    expect_sym(")");
    return e;
  }

  // Consumes the token of the literal itself, before finish(), so that the span includes it;
  // callers must not advance again.
  Expr* literal(Item v, std::uint32_t start, Hint h) {
    auto* l = make<LiteralExpr>(start);
    l->value = std::move(v);
    l->hint = h;
    l->max_one = true;
    ++pos_;
    return finish(l);
  }

  Expr* parse_primary() {
    const Token& t = cur();
    std::uint32_t start = t.start;
    switch (t.t) {
      case Tok::Str: return literal(Item::string(t.text), start, Hint::String);
      case Tok::Int: {
        auto d = Decimal::parse(t.text);
        // Bounds the size of numbers written in an expression. The same limit applies to integers
        // and decimals, and a failed parse is reported in the same way.
        if (!d || d->digit_count() > 12000) syntax(t.start, t.end, "Die Zahl ist zu lang.");
        return literal(Item::integer(*d), start, Hint::Integer);
      }
      case Tok::Dec: {
        auto d = Decimal::parse(t.text);
        if (!d || d->digit_count() > 12000) syntax(t.start, t.end, "Die Zahl ist zu lang.");
        return literal(Item::decimal(*d), start, Hint::Numeric);
      }
      case Tok::Dbl: {
        auto d = parse_double_lexical(t.text);
        if (!d) syntax(t.start, t.end, "Ungültige Zahl.");
        return literal(Item::dbl(*d), start, Hint::Numeric);
      }
      case Tok::Dollar: return parse_var_ref();
      case Tok::Sym:
        if (t.text == "(") return parse_paren();
        if (t.text == ".") {
          ++pos_;
          auto* c = make<ContextItemExpr>(start);
          c->uses_focus = true;
          c->max_one = true;
          return finish(c);
        }
        break;
      case Tok::Name: {
        // Comes before the other name forms, so "map" and "array" give this message also when
        // written as a call or with "#".
        if (!t.eqname && (t.text == "map" || t.text == "array"))
          syntax(t.start, t.end, "Maps und Arrays werden nicht unterstützt.");
        // Tested before "function", so a name followed by "#" is looked up as a reference whatever
        // it says.
        if (is_sym("#", 1)) return parse_named_ref();
        if (!t.eqname && t.text == "function") return parse_inline_function();
        return parse_function_call();
      }
      default: break;
    }
    unexpected();
  }

  Expr* parse_named_ref() {
    const Token& t = cur();
    std::uint32_t start = t.start;
    auto [uri, local] = resolve_qname(t, kFnNamespace);
    pos_ += 2;  // name #
    if (cur().t != Tok::Int) syntax(cur().start, cur().end, "Nach „#“ wird die Stelligkeit erwartet.");
    // At most six digits, so the value is no more than 999999 and atoi cannot overflow.
    if (cur().text.size() > 6) raise_at("FOAR0002", "Die Stelligkeit ist zu groß.", cur().start, cur().end);
    int arity = std::atoi(cur().text.c_str());
    ++pos_;
    const Builtin* b = find_builtin(uri, local, arity);
    if (!b)
      raise_at("XPST0017", "Unbekannte Funktion " + t.text + "#" + std::to_string(arity) + ".", start, prev_end());
    auto* r = make<FunctionRefExpr>(start);
    r->fn = b;
    r->arity = arity;
    // A reference to the shortest form of a focus-dependent built-in, such as name#0, reads the
    // context item where the reference is made. With more arguments the item is passed in
    // explicitly.
    if (b->focus && arity < b->min_arity + 1 && arity == b->min_arity) r->uses_focus = true;
    return finish(r);
  }

  Expr* parse_function_call() {
    const Token& t = cur();
    std::uint32_t start = t.start;
    // Only unprefixed names are reserved. The check comes before name resolution, so such a name
    // is a syntax error and not an unknown function.
    if (!t.eqname && t.text.find(':') == std::string::npos && is_reserved_fn(t.text))
      syntax(t.start, t.end, "„" + t.text + "“ ist kein Funktionsname.");
    auto [uri, local] = resolve_qname(t, kFnNamespace);
    Token name_tok = t;
    ++pos_;
    std::vector<ExprPtr> args;
    parse_arg_list(args);
    return static_call(uri, local, name_tok, args, start);
  }

  Expr* static_call(const std::string& uri, const std::string& local, const Token& t, std::vector<ExprPtr>& args,
                    std::uint32_t start) {
    // Placeholders count too: "contains(?, 'x')" looks up the form with two arguments.
    int n = static_cast<int>(args.size());
    // position() and last() become their own node so that their flags are set. Path merging and
    // the predicate checks depend on these flags to see that a step needs its position or size.
    if (uri == kFnNamespace && (local == "position" || local == "last") && n == 0) {
      auto* p = make<PositionExpr>(start);
      p->last = local == "last";
      p->uses_focus = true;
      (p->last ? p->uses_last : p->uses_position) = true;
      p->hint = Hint::Integer;
      p->max_one = true;
      return finish(p);
    }
    const Builtin* b = find_builtin(uri, local, n);
    if (!b) {
      std::string shown = t.eqname ? "Q{" + t.uri + "}" + t.text : t.text;
      // A known name with the wrong number of arguments gets a message that says so; both cases
      // share the error code.
      if (builtin_name_exists(uri, local))
        raise_at("XPST0017", "Die Funktion " + shown + " hat keine Form mit " + std::to_string(n) + " Argumenten.",
                 start, prev_end());
      raise_at("XPST0017", "Unbekannte Funktion " + shown + "#" + std::to_string(n) + ".", start, prev_end());
    }
    bool partial = std::any_of(args.begin(), args.end(), [](Expr* a) { return a == nullptr; });
    // A call with placeholders does not run the function but yields a function item. args keeps
    // the nulls in place, so the arguments still missing can be matched by position.
    if (partial) {
      auto* r = make<FunctionRefExpr>(start);
      r->fn = b;
      r->arity = n;
      r->args = args;
      for (auto* a : args) inherit(r, a);
      return finish(r);
    }
    auto* c = make<CallExpr>(start);
    c->fn = b;
    c->args = args;
    c->hint = b->hint;
    c->max_one = b->max_one;
    for (auto* a : args) inherit(c, a);
    // The form with the fewest arguments takes its input from the focus, as name() does with the
    // context item. Without the flag, enclosing nodes would be treated as independent of it.
    if (b->focus && n == b->min_arity) c->uses_focus = true;
    return finish(c);
  }

  Expr* parse_inline_function() {
    std::uint32_t start = cur().start;
    ++pos_;  // function
    expect_sym("(");
    auto* f = make<InlineFunctionExpr>(start);
    // Kept aside until the signature has been read and pushed just before the body, so fscopes_
    // still describes the surrounding code up to then.
    FnScope scope;
    scope.fn = f;
    std::vector<std::pair<std::string, SeqType>> params;
    std::vector<bool> typed;
    if (!is_sym(")")) {
      while (true) {
        expect_dollar();
        std::string name = var_name_token();
        // Compares expanded names, so two prefixes bound to the same namespace count as a
        // duplicate as well.
        for (auto& p : params)
          if (p.first == name) raise_at("XQST0039", "Der Parameter $" + name + " ist doppelt.", start, prev_end());
        SeqType t;
        // A parameter without a type accepts any sequence, item()*. The typed list remembers
        // whether a type was written, since both cases store the same value otherwise.
        t.k = SeqType::K::AnyItem;
        t.occ = SeqType::Occ::Star;
        bool has_type = false;
        if (is_name("as")) {
          ++pos_;
          t = parse_sequence_type();
          has_type = true;
        }
        params.push_back({name, t});
        typed.push_back(has_type);
        if (is_sym(",")) {
          ++pos_;
          continue;
        }
        break;
      }
    }
    expect_sym(")");
    if (is_name("as")) {
      ++pos_;
      f->result_type = parse_sequence_type();
      f->has_result_type = true;
    }
    for (auto& [name, t] : params) {
      // Parameters take slots 0 to n-1 of the new frame. Captures and bindings found in the body
      // are numbered after them.
      int slot = scope.next_slot++;
      scope.vars.push_back({name, slot});
      f->param_slots.push_back(slot);
      f->param_types.push_back(t);
      f->param_names.push_back(name);
    }
    f->param_typed = typed;
    fscopes_.push_back(std::move(scope));
    expect_sym("{");
    if (is_sym("}")) {
      f->body = make<EmptyExpr>(cur().start);
    } else {
      f->body = parse_expr();
    }
    expect_sym("}");
    // Read after the body, because each binding and capture in it may have raised next_slot.
    f->frame_size = fscopes_.back().next_slot;
    fscopes_.pop_back();
    f->hint = Hint::Any;
    // The expression yields a single function item, whatever the body returns. The body's focus
    // flags are not inherited, as it does not run in the focus of this place.
    f->max_one = true;
    return finish(f);
  }

  // ------------------------------------------------ axis steps

  Expr* parse_axis_step() {
    std::uint32_t start = cur().start;
    auto* s = make<AxisStepExpr>(start);
    s->uses_focus = true;
    s->hint = Hint::Nodes;
    bool explicit_axis = false;
    if (is_sym("..")) {
      ++pos_;
      // ".." is short for parent::node(), and predicates may follow it below.
      s->axis = Axis::Parent;
      s->test.kind = NodeTest::AnyKind;
    } else {
      if (is_sym("@")) {
        ++pos_;
        s->axis = Axis::Attribute;
        explicit_axis = true;
      } else if (cur().t == Tok::Name && !cur().eqname && is_sym("::", 1)) {
        static const std::pair<const char*, Axis> axes[] = {{"child", Axis::Child},
                                                            {"descendant", Axis::Descendant},
                                                            {"attribute", Axis::Attribute},
                                                            {"self", Axis::Self},
                                                            {"descendant-or-self", Axis::DescendantOrSelf},
                                                            {"following-sibling", Axis::FollowingSibling},
                                                            {"following", Axis::Following},
                                                            {"parent", Axis::Parent},
                                                            {"ancestor", Axis::Ancestor},
                                                            {"preceding-sibling", Axis::PrecedingSibling},
                                                            {"preceding", Axis::Preceding},
                                                            {"ancestor-or-self", Axis::AncestorOrSelf},
                                                            {"namespace", Axis::Namespace}};
        bool found = false;
        for (auto& [n, a] : axes)
          if (cur().text == n) {
            s->axis = a;
            found = true;
          }
        if (!found) syntax(cur().start, cur().end, "Unbekannte Achse „" + cur().text + "“.");
        // The namespace axis is in the table so that it gets its own error instead of being
        // reported as unknown.
        if (s->axis == Axis::Namespace)
          raise_at("XPST0010", "Die Namensraum-Achse wird nicht unterstützt.", cur().start, cur().end);
        pos_ += 2;
        explicit_axis = true;
      }
      parse_node_test(s->test);
      // attribute(...) without an axis looks at attributes, as on the child axis it could not
      // match anything. An axis that was written out is left alone.
      if (!explicit_axis && s->test.kind == NodeTest::Attribute) s->axis = Axis::Attribute;
    }
    while (is_sym("[")) {
      ++pos_;
      s->preds.push_back(parse_expr());
      expect_sym("]");
    }
    // Set when the first predicate can be tested while nodes are still being found: the axis runs
    // forward and nothing inside needs the total count. "[position() < 3]" qualifies; "[last()]"
    // does not, as its value is known only after the last node.
    s->first_pred_inline = !s->preds.empty() && !is_reverse(s->axis) && s->preds[0]->uses_focus &&
                           reads_no_focus_number(s->preds[0], false);
    return finish(s);
  }

  // No last() anywhere inside (nor position() when asked), nor a function
  // reference that could keep the focus (last#0) or a dynamic call that
  // could run a looked-up fn:last in the caller's focus.
  static bool reads_no_focus_number(Expr* e, bool position_too) {
    // Searches the whole subtree and errs on the side of false. The flags alone are not enough,
    // because predicates and later path steps do not pass theirs up to the parent.
    if (e->uses_last || e->kind() == ExprKind::Last || (position_too && e->kind() == ExprKind::Position) ||
        dynamic_cast<FunctionRefExpr*>(e) || dynamic_cast<DynamicCallExpr*>(e))
      return false;
    std::vector<Expr**> kids;
    e->children(kids);
    for (Expr** k : kids)
      if (*k && !reads_no_focus_number(*k, position_too)) return false;
    return true;
  }

  void parse_node_test(NodeTest& nt) {
    // Each test gets its own running number as cache index. The name number is taken afterwards,
    // because it is derived from the fields that the body fills in.
    nt.cache = name_counter_++;
    parse_node_test_body(nt);
    nt.name_number = intern_test_name(nt);
  }

  void parse_node_test_body(NodeTest& nt) {
    const Token& t = cur();
    // Without "(" the same words are element names: "text" tests for an element, "text()" for text
    // nodes.
    if (t.t == Tok::Name && is_sym("(", 1) && !t.eqname && is_kind_test_name(t.text)) {
      parse_kind_test(nt);
      return;
    }
    nt.kind = NodeTest::Name;
    switch (t.t) {
      case Tok::Sym:
        if (t.text == "*") {
          nt.any_local = nt.any_ns = true;
          ++pos_;
          return;
        }
        break;
      case Tok::PrefixWild: {
        auto uri = lookup_prefix(t.text);
        // Wildcards need a declared prefix too; otherwise a misspelled one would silently match
        // nothing.
        if (!uri) raise_at("XPST0081", "Das Präfix „" + t.text + "“ ist nicht deklariert.", t.start, t.end);
        nt.any_local = true;
        nt.ns = *uri;
        ++pos_;
        return;
      }
      case Tok::UriWild:
        nt.any_local = true;
        nt.ns = t.uri;
        ++pos_;
        return;
      case Tok::LocalWild:
        nt.any_ns = true;
        nt.local = t.text;
        ++pos_;
        return;
      case Tok::Name: {
        // No default element namespace: unprefixed names have none.
        auto [uri, local] = resolve_qname(t, "");
        nt.ns = uri;
        nt.local = local;
        ++pos_;
        return;
      }
      default: break;
    }
    unexpected();
  }

  // Expects the kind name at pos_ with "(" behind it, which callers check, and consumes everything
  // up to the matching ")".
  void parse_kind_test(NodeTest& nt) {
    const Token& t = cur();
    std::string kind = t.text;
    pos_ += 2;  // name (
    if (kind == "node") nt.kind = NodeTest::AnyKind;
    else if (kind == "text") nt.kind = NodeTest::Text;
    else if (kind == "comment") nt.kind = NodeTest::Comment;
    else if (kind == "processing-instruction") {
      nt.kind = NodeTest::PI;
      if (cur().t == Tok::Name || cur().t == Tok::Str) {
        // The target may be a bare name or a string; whitespace is collapsed only in the string,
        // since a name has none.
        nt.pi_target = cur().t == Tok::Str ? collapse_ws(cur().text) : cur().text;
        nt.has_name = true;
        ++pos_;
      }
    } else if (kind == "element" || kind == "attribute") {
      nt.kind = kind == "element" ? NodeTest::Element : NodeTest::Attribute;
      if (!is_sym(")")) {
        if (is_sym("*")) {
          ++pos_;
        } else {
          const Token& n = cur();
          if (n.t != Tok::Name) unexpected();
          auto [uri, local] = resolve_qname(n, "");
          nt.ns = uri;
          nt.local = local;
          nt.has_name = true;
          ++pos_;
        }
        if (is_sym(",")) {
          ++pos_;
          const Token& tn = cur();
          if (tn.t != Tok::Name) unexpected();
          auto [turi, tlocal] = resolve_qname(tn, "");
          ++pos_;
          // The "?" after the type is accepted and has no effect on the test.
          if (is_sym("?")) ++pos_;
          // Without schema types every element is xs:untyped, every attribute xs:untypedAtomic.
          bool ok = turi == kXsNamespace && (tlocal == "anyType" || tlocal == "untyped" || tlocal == "untypedAtomic" ||
                                             tlocal == "anySimpleType" || tlocal == "anyAtomicType");
          if (!ok) {
            if (turi == kXsNamespace && atomic_type_by_name(tlocal)) {
              // has_name must be set here as well. For "element(*, xs:integer)" the wildcard rule
              // below would otherwise overwrite the impossible name and the test would match each
              // element.
              nt.has_name = true;
              nt.local = "\x01";  // matches nothing: no node carries that type
            } else {
              raise_at("XPST0008", "Unbekannter Typ „" + tn.text + "“.", tn.start, tn.end);
            }
          }
        }
      }
      if (!nt.has_name) {
        // Covers both "element()" and "element(*)".
        nt.any_local = nt.any_ns = true;
      }
    } else if (kind == "document-node") {
      nt.kind = NodeTest::Document;
      if (!is_sym(")")) {
        const Token& n = cur();
        if (n.t != Tok::Name || !is_sym("(", 1)) unexpected();
        // The inner test is owned by the program and referenced by a raw pointer, which stays
        // valid when the vector grows because the object lives on the heap.
        auto inner = std::make_unique<NodeTest>();
        inner->cache = name_counter_++;
        if (n.text == "schema-element")
          raise_at("XPST0008", "Schema-Elementtests werden nicht unterstützt.", n.start, n.end);
        if (n.text != "element") unexpected();
        // The recursive call consumes the inner ")", and the line at the end of this method takes
        // the outer one.
        parse_kind_test(*inner);
        inner->name_number = intern_test_name(*inner);
        NodeTest* raw = inner.get();
        kind_tests_.push_back(std::move(inner));
        nt.inner = raw;
      }
    } else if (kind == "schema-element" || kind == "schema-attribute") {
      raise_at("XPST0008", "Schema-Typtests werden nicht unterstützt.", t.start, t.end);
    } else if (kind == "namespace-node") {
      nt.kind = NodeTest::Name;
      nt.local = "\x01";  // namespace nodes do not exist in this tree
      nt.has_name = true;
    }
    expect_sym(")");
  }

  // ------------------------------------------------ sequence types

  SeqType parse_sequence_type() {
    SeqType t;
    // empty-sequence() takes no occurrence indicator, so it returns before those are read.
    if (is_name("empty-sequence") && is_sym("(", 1)) {
      pos_ += 2;
      expect_sym(")");
      t.k = SeqType::K::Empty;
      return t;
    }
    parse_item_type(t);
    // A "*" or "+" directly after a type is read as an occurrence indicator, not as an operator.
    // "$x instance of xs:integer * 2" therefore fails at the 2.
    if (is_sym("?")) {
      t.occ = SeqType::Occ::Opt;
      ++pos_;
    } else if (is_sym("*")) {
      t.occ = SeqType::Occ::Star;
      ++pos_;
    } else if (is_sym("+")) {
      t.occ = SeqType::Occ::Plus;
      ++pos_;
    }
    return t;
  }

  void parse_item_type(SeqType& t) {
    const Token& tok = cur();
    // Parentheses only group the item type; an indicator after them is read by
    // parse_sequence_type.
    if (is_sym("(")) {
      ++pos_;
      parse_item_type(t);
      expect_sym(")");
      return;
    }
    if (tok.t != Tok::Name) unexpected();
    if (!tok.eqname && is_sym("(", 1)) {
      if (tok.text == "item") {
        pos_ += 2;
        expect_sym(")");
        t.k = SeqType::K::AnyItem;
        return;
      }
      if (is_kind_test_name(tok.text)) {
        t.k = SeqType::K::Node;
        kind_test_for_type(t.node);
        return;
      }
      if (tok.text == "function") {
        pos_ += 2;
        t.k = SeqType::K::Function;
        // function(*) leaves the arity at its default, while a written signature sets it to 0 and
        // counts up, so "function() as xs:string" is distinct from "any function".
        if (is_sym("*")) {
          ++pos_;
          expect_sym(")");
          return;
        }
        t.fn_arity = 0;
        if (!is_sym(")")) {
          while (true) {
            t.fn_params.push_back(parse_sequence_type());
            ++t.fn_arity;
            if (is_sym(",")) {
              ++pos_;
              continue;
            }
            break;
          }
        }
        expect_sym(")");
        // The result type is mandatory once parameters, even none, have been written out.
        // fn_result then holds exactly one entry.
        expect_name("as");
        t.fn_result.push_back(parse_sequence_type());
        return;
      }
      if (tok.text == "map" || tok.text == "array")
        syntax(tok.start, tok.end, "Maps und Arrays werden nicht unterstützt.");
    }
    // Atomic types need a prefix or Q{} for the schema namespace; a bare "integer" has no
    // namespace and is reported as unknown.
    auto [uri, local] = resolve_qname(tok, "");
    std::optional<Type> ty;
    if (uri == kXsNamespace) ty = atomic_type_by_name(local);
    if (!ty) raise_at("XPST0051", "Unbekannter Typ „" + tok.text + "“.", tok.start, tok.end);
    ++pos_;
    t.k = SeqType::K::Atomic;
    t.atomic = *ty;
  }

  // Does the numbering of parse_node_test for a test inside a type, but without the name forms,
  // since the caller has already seen a kind test.
  void kind_test_for_type(NodeTest& nt) {
    nt.cache = name_counter_++;
    parse_kind_test(nt);
    nt.name_number = intern_test_name(nt);
  }

  // The view and the two references below belong to the caller and must outlive the parser.
  std::string_view text_;
  const StaticContext& sc_;
  Program_Impl& prog_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
  int name_counter_ = 0;
  int max_slot_ = 0;
  std::vector<FnScope> fscopes_;
  const StaticNs* static_ns_ = nullptr;
  // Bound through prog_, which works because members are initialized in declaration order and
  // prog_ stands above.
  std::vector<std::unique_ptr<NodeTest>>& kind_tests_ = prog_.kind_tests;
};

}  // namespace

// Fills the arena, kind tests, resolver, external names and slot count of prog and returns the top
// node, which prog owns. Storing it as the root is left to the caller. If an error is thrown, prog
// stays partly filled.
Expr* parse_program(std::string_view text, const StaticContext& sc, Program_Impl& prog) {
  Parser p(text, sc, prog);
  return p.run();
}

}  // namespace lr::xpath::detail
