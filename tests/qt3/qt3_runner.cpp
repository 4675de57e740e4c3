// Runs the W3C XPath/XQuery test suite (QT3) against the engine.
//
//   qt3_runner <qt3 folder> [-v] [--set NAME] [--test NAME] [--deviations FILE]
//
// Test sets are taken for what the engine offers: the fn:/math: test set of
// every function it has, and the listed operator, production and type sets.
// Within a set a test is skipped only by what it declares it needs: an XQuery
// or XPath 1.0 language level, a feature the engine does not offer, or an
// environment that needs a schema. Every other test runs. The last line is
// "N passed, N failed"; the exit status is non-zero when a failure is not
// listed in the deviations file.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <libxml/parser.h>

#include "core/regex/xsd_regex.h"
#include "core/xml/tree.h"
#include "core/xpath/internal.h"
#include "core/xpath/xpath.h"

namespace fs = std::filesystem;
namespace xp = lr::xpath;
using lr::xml::Document;
using lr::xml::NodeId;
using lr::xml::NodeKind;

namespace {

// ---------------------------------------------------------------- catalog reading

std::string read_file(const fs::path& p) {
  // A file that can't be opened yields an empty text. No error is raised here; for XML files the
  // parser reports it.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps document order and looks at direct children only. An empty name selects all child
// elements.
std::vector<NodeId> child_elements(const Document& d, NodeId n, std::string_view local = {}) {
  std::vector<NodeId> out;
  for (NodeId c : d.children(n))
    if (d.is_element(c) && (local.empty() || d.local_name(c) == local)) out.push_back(c);
  return out;
}

// An absent attribute and an empty one both give an empty text; where the difference matters,
// has_attr() is asked first.
std::string attr(const Document& d, NodeId n, std::string_view name) {
  for (NodeId a : d.attributes(n))
    if (d.local_name(a) == name && d.namespace_uri(a).empty()) return std::string(d.value(a));
  return {};
}

bool has_attr(const Document& d, NodeId n, std::string_view name) {
  for (NodeId a : d.attributes(n))
    if (d.local_name(a) == name) return true;
  return false;
}

// The role decides how the document is used: "." makes it the context item, "$name" binds it to a
// variable. The file is already joined to its base folder, or empty when none was given.
struct Source {
  std::string role, file;
};
// The value is an XPath expression, evaluated anew for each test that uses the environment.
struct Param {
  std::string name, select;
};
// Holds only text taken from the catalog. Documents are loaded and expressions compiled when a
// test runs, so one environment can be shared by many tests and threads without being changed.
struct Env {
  std::vector<Source> sources;
  std::vector<Param> params;
  std::vector<std::pair<std::string, std::string>> namespaces;
  std::string context_select;
  bool needs_schema = false;
};

Env read_env(const Document& d, NodeId e, const fs::path& base) {
  Env env;
  for (NodeId c : child_elements(d, e)) {
    std::string_view n = d.local_name(c);
    if (n == "source") {
      std::string file = attr(d, c, "file");
      // The path is normalized because it is the key of the document cache: "fn/../docs/a.xml" and
      // "docs/a.xml" must find the same entry.
      env.sources.push_back({attr(d, c, "role"), file.empty() ? "" : (base / file).lexically_normal().string()});
      std::string v = attr(d, c, "validation");
      // Validation on loading would need a schema processor, so such an environment later causes
      // its tests to be skipped.
      if (v == "strict" || v == "lax") env.needs_schema = true;
    } else if (n == "param") {
      env.params.push_back({attr(d, c, "name"), attr(d, c, "select")});
    } else if (n == "namespace") {
      env.namespaces.emplace_back(attr(d, c, "prefix"), attr(d, c, "uri"));
    } else if (n == "context-item") {
      env.context_select = attr(d, c, "select");
    } else if (n == "schema") {
      env.needs_schema = true;
    }
  }
  return env;
}

// Declared ahead so that the pointer alias can be used for the children inside the type itself.
struct Assertion;
using AssertionPtr = std::shared_ptr<Assertion>;
// One node of the tree under a test's result. The combining kinds "any-of", "all-of" and "not" use
// the children; the others are leaves judged by their text, code or flags.
struct Assertion {
  std::string kind;  // element name
  std::string text;  // content
  std::string code;  // error code
  std::string flags;
  bool normalize = false;
  std::vector<AssertionPtr> children;
};

AssertionPtr read_assertion(const Document& d, NodeId e) {
  auto a = std::make_shared<Assertion>();
  a->kind = std::string(d.local_name(e));
  // The text of the whole subtree, so for a combining kind it is the joined text of its children
  // and is not used.
  a->text = d.string_value(e);
  a->code = attr(d, e, "code");
  a->flags = attr(d, e, "flags");
  a->normalize = attr(d, e, "normalize-space") == "true";
  // Marks a file name in place of inline XML. The character U+0001 is not allowed in XML 1.0, so
  // no inline text can begin with it; check() strips it and reads the file.
  if (a->kind == "assert-xml" && has_attr(d, e, "file")) a->text = "\x01" + attr(d, e, "file");
  for (NodeId c : child_elements(d, e)) a->children.push_back(read_assertion(d, c));
  return a;
}

// A test ready to run, or with a reason in skip. The environment pointer leads into a map of the
// suite or to own_env, whose shared ownership keeps it valid when the case is moved into the list.
struct TestCase {
  std::string set, name;
  std::string expr;
  const Env* env = nullptr;
  std::shared_ptr<Env> own_env;
  AssertionPtr result;
  std::string skip;  // why it does not apply
  fs::path base;
};

// ---------------------------------------------------------------- dependencies

// Returns an empty text when satisfied, otherwise what is missing.
std::string check_dependency(const std::string& type, const std::string& value, bool satisfied_wanted) {
  auto tokens = [](const std::string& v) {
    std::vector<std::string> t;
    std::istringstream s(v);
    for (std::string w; s >> w;) t.push_back(w);
    return t;
  };
  bool ok = true;
  // Language levels are named XP20, XP30+, XQ31 ... ; the engine is XPath 3.1.
  auto levels = tokens(value);
  // A value names language levels when each token looks like one, as in "XP31+ XQ31+". The check
  // for an empty list is needed because all_of is true for no tokens.
  bool language = !levels.empty() && std::all_of(levels.begin(), levels.end(), [](const std::string& t) {
    return t.size() >= 4 && t[0] == 'X' && (t[1] == 'P' || t[1] == 'Q' || t[1] == 'T');
  });
  if (language && type != "feature") {
    ok = false;
    // One fitting level is enough: "XQ30+ XP30+" applies because of its second token, while
    // "XQ31+" or a plain "XP20" does not.
    for (const auto& t : levels)
      if (t == "XP20+" || t == "XP30+" || t == "XP31+" || t == "XP31") ok = true;
    if (!ok) return "not XPath 3.1 (" + value + ")";
    return {};
  }
  if (type == "feature") {
    // The whole value is compared, so a feature not named here counts as not offered.
    static const std::set<std::string> offered = {"higherOrderFunctions", "arbitraryPrecisionDecimal"};
    ok = offered.count(value) > 0;
  } else if (type == "xml-version") {
    ok = value == "1.0" || value == "1.0:5+ 1.1";
  } else if (type == "xsd-version") {
    ok = value == "1.1";
  } else if (type == "limits") {
    ok = value == "year_lt_0";
  } else if (type == "unicode-normalization-form") {
    ok = value == "NFC" || value == "NFD" || value == "NFKC" || value == "NFKD";
  } else {
    // languages, calendars, format-integer sequences, unicode versions...
    ok = false;
  }
  // A test can also demand that something is absent. With satisfied="false", a feature the engine
  // lacks lets the test run, while "higherOrderFunctions" skips it with the remark "(offered)".
  if (ok != satisfied_wanted) return type + " " + value + (satisfied_wanted ? "" : " (offered)");
  return {};
}

// ---------------------------------------------------------------- test set selection

bool set_selected(const std::string& name) {
  // Cuts the prefix and anything from the first dot on, since some sets cover one function in
  // several parts: "fn-matches.re" leads to "matches".
  auto subject = [&](std::size_t prefix_len) {
    std::string s = name.substr(prefix_len);
    auto dot = s.find('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
  };
  // The engine's own function table decides, so the sets of a newly added function are taken in
  // without a change here.
  if (name.rfind("fn-", 0) == 0) return lr::xpath::detail::builtin_name_exists(xp::kFnNamespace, subject(3));
  if (name.rfind("math-", 0) == 0)
    return lr::xpath::detail::builtin_name_exists("http://www.w3.org/2005/xpath-functions/math", subject(5));
  // Compared by full name with no cutting at the dot, so "prod-AxisStep.abbr" needs its own entry
  // beside "prod-AxisStep".
  static const std::set<std::string> listed = {
      // operators
      "op-add-dayTimeDurations", "op-add-dayTimeDuration-to-date", "op-add-dayTimeDuration-to-dateTime",
      "op-add-dayTimeDuration-to-time", "op-add-yearMonthDurations", "op-add-yearMonthDuration-to-date",
      "op-add-yearMonthDuration-to-dateTime", "op-anyURI-equal", "op-anyURI-greater-than", "op-anyURI-less-than",
      "op-bang", "op-base64Binary-equal", "op-base64Binary-less-than", "op-base64Binary-greater-than",
      "op-boolean-equal", "op-boolean-greater-than", "op-boolean-less-than", "op-concat", "op-concatenate",
      "op-date-equal", "op-date-greater-than", "op-date-less-than", "op-dateTime-equal", "op-dateTime-greater-than",
      "op-dateTime-less-than", "op-dayTimeDuration-greater-than", "op-dayTimeDuration-less-than",
      "op-divide-dayTimeDuration", "op-divide-dayTimeDuration-by-dayTimeDuration", "op-divide-yearMonthDuration",
      "op-divide-yearMonthDuration-by-yearMonthDuration", "op-duration-equal", "op-except", "op-gDay-equal",
      "op-gMonth-equal", "op-gMonthDay-equal", "op-gYear-equal", "op-gYearMonth-equal", "op-hexBinary-equal",
      "op-hexBinary-greater-than", "op-hexBinary-less-than", "op-intersect", "op-is-same-node",
      "op-multiply-dayTimeDuration", "op-multiply-yearMonthDuration", "op-node-after", "op-node-before",
      "op-numeric-add", "op-numeric-equal", "op-numeric-divide", "op-numeric-greater-than", "op-numeric-integer-divide",
      "op-numeric-less-than", "op-numeric-mod", "op-numeric-multiply", "op-numeric-subtract", "op-numeric-unary-minus",
      "op-numeric-unary-plus", "op-QName-equal", "op-string-equal", "op-string-greater-than", "op-string-less-than",
      "op-subtract-dates", "op-subtract-dateTimes", "op-subtract-dayTimeDuration-from-date",
      "op-subtract-dayTimeDuration-from-dateTime", "op-subtract-dayTimeDuration-from-time",
      "op-subtract-dayTimeDurations", "op-subtract-times", "op-subtract-yearMonthDuration-from-date",
      "op-subtract-yearMonthDuration-from-dateTime", "op-subtract-yearMonthDurations", "op-time-equal",
      "op-time-greater-than", "op-time-less-than", "op-to", "op-union", "op-yearMonthDuration-greater-than",
      "op-yearMonthDuration-less-than",
      // grammar productions of XPath
      "prod-ArrowPostfix", "prod-AxisStep", "prod-AxisStep.abbr", "prod-AxisStep.ancestor",
      "prod-AxisStep.ancestor-or-self", "prod-AxisStep.following", "prod-AxisStep.following-sibling",
      "prod-AxisStep.preceding", "prod-AxisStep.preceding-sibling", "prod-AxisStep.unabbr", "prod-CastableExpr",
      "prod-CastExpr", "prod-CastExpr.derived", "prod-Comment", "prod-ContextItemExpr", "prod-EQName", "prod-ForClause",
      "prod-FunctionCall", "prod-GeneralComp.eq", "prod-GeneralComp.ge", "prod-GeneralComp.gt", "prod-GeneralComp.le",
      "prod-GeneralComp.lt", "prod-GeneralComp.ne", "prod-IfExpr", "prod-InlineFunctionExpr", "prod-InstanceofExpr",
      "prod-LetClause", "prod-Literal", "prod-NamedFunctionRef", "prod-NameTest", "prod-NodeTest", "prod-OrExpr",
      "prod-PathExpr", "prod-ParenthesizedExpr", "prod-Predicate", "prod-QuantifiedExpr", "prod-ReturnClause",
      "prod-SequenceType", "prod-StepExpr", "prod-TreatExpr", "prod-ValueComp",
      // types
      "xs-anyURI", "xs-base64Binary", "xs-dateTimeStamp", "xs-double", "xs-float", "xs-hexBinary",
      "xs-normalizedString", "xs-numeric", "xs-token"};
  return listed.count(name) > 0;
}

// ---------------------------------------------------------------- serialization

std::string escape(std::string_view s, bool attr_value) {
  // Works byte by byte; the bytes of multi-byte UTF-8 characters never equal one of the ASCII
  // characters tested, so they pass through.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"':
        if (attr_value) out += "&quot;";
        else out += c;
        break;
      // Written as a reference because an XML parser turns a raw carriage return into a newline.
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
  return out;
}

// Canonical XML of a node: names as {uri}local, attributes sorted, no
// namespace declarations; equal canonical text means equal trees.
void canonical(const Document& d, NodeId n, std::string& out) {
  switch (d.kind(n)) {
    case NodeKind::Document:
      for (NodeId c : d.children(n)) canonical(d, c, out);
      return;
    case NodeKind::Element: {
      // The prefix is left out: a:x and b:x bound to the same namespace must compare as equal.
      std::string name = "{" + std::string(d.namespace_uri(n)) + "}" + std::string(d.local_name(n));
      out += "<" + name;
      // Collected before being written, because attribute order carries no meaning in XML and must
      // not affect the comparison. Each entry brings its own leading blank.
      std::vector<std::string> attrs;
      for (NodeId a : d.attributes(n))
        attrs.push_back(" {" + std::string(d.namespace_uri(a)) + "}" + std::string(d.local_name(a)) + "=\"" +
                        escape(d.value(a), true) + "\"");
      std::sort(attrs.begin(), attrs.end());
      for (auto& a : attrs) out += a;
      out += ">";
      for (NodeId c : d.children(n)) canonical(d, c, out);
      // The end tag is written even for an element without content, so <a/> and <a></a> give the
      // same text.
      out += "</" + name + ">";
      return;
    }
    // Reached when a result item is itself an attribute; the attributes of an element are handled
    // above.
    case NodeKind::Attribute:
      out += "{" + std::string(d.namespace_uri(n)) + "}" + std::string(d.local_name(n)) + "=\"" +
             escape(d.value(n), true) + "\"";
      return;
    case NodeKind::Text: out += escape(d.value(n), false); return;
    case NodeKind::Comment: out += "<!--" + std::string(d.value(n)) + "-->"; return;
    case NodeKind::ProcessingInstruction:
      out += "<?" + std::string(d.local_name(n)) + " " + std::string(d.value(n)) + "?>";
      return;
  }
}

// Plain XML serialization, close to what a processor writes.
void serialize(const Document& d, NodeId n, std::string& out) {
  // Unlike canonical(), this keeps prefixes and the stored attribute order. It feeds the pattern
  // checks and the failure messages, not the comparison of trees.
  switch (d.kind(n)) {
    case NodeKind::Document:
      for (NodeId c : d.children(n)) serialize(d, c, out);
      return;
    case NodeKind::Element: {
      std::string p(d.prefix(n));
      std::string name = p.empty() ? std::string(d.local_name(n)) : p + ":" + std::string(d.local_name(n));
      out += "<" + name;
      for (NodeId a : d.attributes(n)) {
        std::string ap(d.prefix(a));
        out +=
            " " + (ap.empty() ? "" : ap + ":") + std::string(d.local_name(a)) + "=\"" + escape(d.value(a), true) + "\"";
      }
      // An element without children gets the short form, which a pattern may expect.
      if (d.first_child(n) == lr::xml::kNoNode) {
        out += "/>";
        return;
      }
      out += ">";
      for (NodeId c : d.children(n)) serialize(d, c, out);
      out += "</" + name + ">";
      return;
    }
    case NodeKind::Attribute: out += std::string(d.local_name(n)) + "=\"" + escape(d.value(n), true) + "\""; return;
    case NodeKind::Text: out += escape(d.value(n), false); return;
    case NodeKind::Comment: out += "<!--" + std::string(d.value(n)) + "-->"; return;
    case NodeKind::ProcessingInstruction:
      out += "<?" + std::string(d.local_name(n)) + " " + std::string(d.value(n)) + "?>";
      return;
  }
}

std::string serialize_seq(const xp::Sequence& s, bool canonical_form) {
  std::string out;
  // Only two atomic values in a row are separated by a blank: 1, 2, <a/>, 3 becomes "1 2<a/>3".
  bool prev_atomic = false;
  for (const auto& it : s) {
    if (it.is_node()) {
      if (canonical_form) canonical(*it.doc(), it.node_id(), out);
      else serialize(*it.doc(), it.node_id(), out);
      prev_atomic = false;
    } else {
      if (prev_atomic) out += ' ';
      // Escaped in the canonical form because the expected side is parsed XML whose text nodes are
      // escaped the same way.
      out += canonical_form ? escape(it.string_value(), false) : it.string_value();
      prev_atomic = true;
    }
  }
  return out;
}

// ---------------------------------------------------------------- running

struct Docs {
  // Held for the whole of get(), loading included, so two workers asking for the same path can't
  // parse it twice.
  std::mutex m;
  // Failures are kept as well, so a file that can't be loaded is tried once and then gives each
  // test the same error.
  std::map<std::string, lr::Expected<std::shared_ptr<const Document>>> cache;
  lr::Expected<std::shared_ptr<const Document>> get(const std::string& path) {
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    std::error_code ec;
    // The form with an error code reports a file system problem as "not there" instead of
    // throwing.
    if (!fs::exists(path, ec)) {
      auto r = lr::Expected<std::shared_ptr<const Document>>(lr::fail("Datei fehlt: " + path));
      cache.emplace(path, r);
      return r;
    }
    auto r = xp::load_document(read_file(path));
    cache.emplace(path, r);
    return r;
  }
};

// wrong_code qualifies a pass: the test did raise an error, but with another code than the one
// expected. It is counted separately and doesn't make the test fail.
struct Outcome {
  bool pass = false;
  bool wrong_code = false;
  std::string detail;
};

// Runs one test at a time: cancel and env_vars belong to the test in hand, so each thread needs
// its own Runner. The document cache is the part that may be shared.
struct Runner {
  // Binds the reference to the member declared before it. The other constructor borrows a cache,
  // which must outlive the runner.
  Runner() : docs(own_docs) {}
  explicit Runner(Docs& shared) : docs(shared) {}
  Docs own_docs;
  Docs& docs;
  // May be null, which means there is no cancelling. The worker loop points it at a flag that its
  // watchdog sets.
  const std::atomic<bool>* cancel = nullptr;

  // Evaluates an assertion expression with $result bound.
  const xp::Variables* env_vars = nullptr;

  lr::Expected<xp::Sequence> eval_with_result(const std::string& expr, const xp::Sequence& result,
                                              const xp::StaticContext& base) {
    // Works on a copy, so $result is known to the assertion but not to the context shared with the
    // other assertions.
    xp::StaticContext sc = base;
    sc.declare_variable("result");
    auto p = xp::compile(expr, sc);
    if (!p) return lr::fail("Prüfausdruck: " + p.error().to_string());
    xp::Variables vars{{"result", result}};
    // An assertion may refer to the variables of the test's environment as well as to $result.
    if (env_vars) vars.insert(vars.end(), env_vars->begin(), env_vars->end());
    xp::RunOptions o;
    o.variables = &vars;
    // The assertion is under the same time limit as the test, since both watch one flag.
    o.cancel = cancel;
    auto r = (*p)->evaluate(nullptr, o);
    if (!r) return lr::fail("Prüfausdruck: " + r.error().to_string());
    return *r;
  }

  // Takes the effective boolean value of the expression. Failing to compile, run or convert also
  // counts as false and leaves the message in why; a plain false leaves why alone.
  bool truth(const std::string& expr, const xp::Sequence& result, const xp::StaticContext& sc, std::string& why) {
    auto r = eval_with_result(expr, result, sc);
    if (!r) {
      why = r.error();
      return false;
    }
    auto b = xp::effective_boolean_value(*r);
    if (!b) {
      why = b.error().to_string();
      return false;
    }
    return *b;
  }

  // Judges a result, which may be an error, against one node of the assertion tree and calls
  // itself for the children. Errors are dealt with first, so the value checks further down can
  // rely on a sequence.
  Outcome check(const Assertion& a, const xp::Result<xp::Sequence>& res, const xp::StaticContext& sc,
                const fs::path& base) {
    Outcome o;
    const std::string& k = a.kind;
    // All children are checked even when the outcome is settled, because the detail lists each one
    // that failed and an exact match may still follow a loose one.
    if (k == "any-of" || k == "all-of") {
      bool any = false, all = true, exact = false;
      std::string details;
      for (const auto& c : a.children) {
        Outcome co = check(*c, res, sc, base);
        any |= co.pass;
        all &= co.pass;
        if (!co.pass) details += "[" + c->kind + ": " + co.detail + "] ";
        if (co.pass && co.wrong_code) o.wrong_code = true;
        if (co.pass && !co.wrong_code) exact = true;
      }
      o.pass = k == "any-of" ? any : all;
      // With alternatives "error A" and "error B" and an actual B, the first passes with another
      // code and the second exactly. The exact one decides, so the remark is dropped.
      if (k == "any-of" && exact) o.wrong_code = false;
      if (o.wrong_code && !res) details = res.error().to_string();
      o.detail = details;
      return o;
    }
    if (k == "not") {
      Outcome co = check(*a.children.at(0), res, sc, base);
      o.pass = !co.pass;
      o.detail = "not: " + co.detail;
      return o;
    }
    if (k == "error") {
      if (res) {
        o.detail = "Fehler " + a.code + " erwartet, Ergebnis: " + serialize_seq(*res, false).substr(0, 200);
        return o;
      }
      // Raising some error is enough to pass. A differing code is only noted, and "*" accepts any
      // code without a note.
      o.pass = true;
      o.wrong_code = a.code != "*" && res.error().code != a.code;
      o.detail = res.error().to_string();
      return o;
    }
    // From here on a value is needed, so an error fails each remaining kind and its text becomes
    // the detail.
    if (!res) {
      o.detail = res.error().to_string();
      return o;
    }
    const xp::Sequence& r = *res;
    std::string why;
    if (k == "assert-true" || k == "assert-false") {
      // Asks for exactly one item of type boolean. A value that is merely true in a condition,
      // such as the number 1, doesn't count.
      o.pass = r.size() == 1 && r[0].type() == xp::Type::Boolean && r[0].bool_value() == (k == "assert-true");
    } else if (k == "assert-empty") {
      o.pass = r.empty();
    } else if (k == "assert-count") {
      // Compared as text, so white space around the number in the catalog has to be collapsed
      // first.
      o.pass = std::to_string(r.size()) == lr::xpath::detail::collapse_ws(a.text);
    } else if (k == "assert-eq") {
      // The second alternative is for NaN, which differs even from itself: when both sides do so,
      // they count as equal. The parentheses let the expected text be any expression, even one
      // with commas.
      o.pass = truth("let $e := (" + a.text +
                         ") return count($result) eq 1 and ($result = $e or ($result != $result and $e != $e))",
                     r, sc, why);
    } else if (k == "assert-deep-eq") {
      o.pass = truth("deep-equal($result, (" + a.text + "))", r, sc, why);
    } else if (k == "assert-type") {
      o.pass = truth("$result instance of " + a.text, r, sc, why);
    } else if (k == "assert") {
      o.pass = truth(a.text, r, sc, why);
    } else if (k == "assert-permutation") {
      // Compares how often each expected item occurs, whatever the order. For (1,1,2) against
      // (1,2,2) the lengths agree, but 1 occurs twice on one side and once on the other, so it
      // fails.
      o.pass = truth(
          "let $e := (" + a.text +
              ") return count($e) eq count($result) and "
              "(every $i in 1 to count($e) satisfies count(index-of($e, $e[$i])) eq count(index-of($result, $e[$i])))",
          r, sc, why);
    } else if (k == "assert-string-value") {
      std::string got;
      // The items are joined by single blanks, the form in which the catalog writes the expected
      // text of a sequence.
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i) got += ' ';
        got += r[i].string_value();
      }
      std::string want = a.text;
      // Applied to both sides, and only when the assertion asks for it; otherwise white space has
      // to match exactly.
      if (a.normalize) {
        got = lr::xpath::detail::collapse_ws(got);
        want = lr::xpath::detail::collapse_ws(want);
      }
      o.pass = got == want;
      why = "„" + got.substr(0, 200) + "“";
    } else if (k == "assert-xml") {
      std::string want_text = a.text;
      // The mark set by read_assertion(): the rest is a file name relative to the folder of the
      // test set.
      if (!want_text.empty() && want_text[0] == '\x01') want_text = read_file(base / want_text.substr(1));
      // An XML declaration may stand only at the very start of a document, so it has to go before
      // the text is placed inside <wrap>.
      if (want_text.rfind("<?xml", 0) == 0) want_text = want_text.substr(want_text.find("?>") + 2);
      // The expected XML may be several nodes or bare text, which is no document by itself. The
      // wrapper makes it one, and only its children are compared.
      auto wrapped = lr::xml::parse_xml_no_dtd("<wrap>" + want_text + "</wrap>");
      if (!wrapped) {
        why = "erwartetes XML unlesbar";
      } else {
        std::string want;
        NodeId w = wrapped->document_element();
        for (NodeId c : wrapped->children(w)) canonical(*wrapped, c, want);
        std::string got = serialize_seq(r, true);
        o.pass = got == want;
        why = got.substr(0, 300);
      }
    } else if (k == "serialization-matches") {
      std::string got = serialize_seq(r, false);
      auto m = lr::regex_matches(got, a.text, a.flags);
      // A pattern the regex engine rejects counts as a failure, like one that doesn't match.
      o.pass = m && *m;
      why = got.substr(0, 200);
    } else {
      // An assertion kind not known here fails the test, so it shows up in the report instead of
      // passing unnoticed.
      why = "Prüfart " + k + " nicht unterstützt";
    }
    // The checks that set no reason, such as the count, show the start of the actual result
    // instead.
    if (!o.pass)
      o.detail =
          k + " " + a.text.substr(0, 120) + " -> " + (why.empty() ? serialize_seq(r, false).substr(0, 200) : why);
    return o;
  }

  // Builds the test's surroundings in order: namespaces, source documents, parameters, then the
  // context item. Only then is the expression compiled, run and checked. Trouble with the
  // namespaces, sources or parameters ends the test as failed with a detail.
  Outcome run(const TestCase& t) {
    Outcome o;
    const Env* env = t.env;
    xp::StaticContext sc;
    xp::Variables vars;
    xp::Item ctx_item;
    bool has_ctx = false;
    // Owns the documents for the duration of the test, because the node items are made from a
    // plain pointer to them.
    std::vector<std::shared_ptr<const Document>> keep;
    if (env) {
      for (const auto& [p, u] : env->namespaces) {
        // An empty prefix would set a default namespace for element names. Such a test is reported
        // as failed and not as skipped.
        if (p.empty()) {
          o.detail = "voreingestellter Elementnamensraum wird nicht angeboten";
          return o;
        }
        sc.declare_namespace(p, u);
      }
      for (const auto& s : env->sources) {
        if (s.file.empty()) continue;
        auto d = docs.get(s.file);
        if (!d) {
          o.detail = "Quelle " + s.file + ": " + d.error();
          return o;
        }
        keep.push_back(*d);
        xp::Item node = xp::Item::node(d->get(), 0);
        if (s.role == ".") {
          ctx_item = node;
          has_ctx = true;
        } else if (!s.role.empty() && s.role[0] == '$') {
          // A variable must be both declared for compiling and given a value for running; the
          // leading "$" is no part of its name.
          sc.declare_variable(s.role.substr(1));
          vars.push_back({s.role.substr(1), {node}});
        }
      }
      for (const auto& p : env->params) {
        // A fresh context with the namespaces alone: a parameter can't refer to other variables,
        // but it does see the context item set by the sources.
        xp::StaticContext psc;
        for (const auto& [pp, u] : env->namespaces) psc.declare_namespace(pp, u);
        // A parameter without an expression is bound to the empty sequence.
        auto prog = xp::compile(p.select.empty() ? "()" : p.select, psc);
        if (!prog) {
          o.detail = "Parameter $" + p.name + ": " + prog.error().to_string();
          return o;
        }
        auto v = (*prog)->evaluate(has_ctx ? &ctx_item : nullptr);
        if (!v) {
          o.detail = "Parameter $" + p.name + ": " + v.error().to_string();
          return o;
        }
        sc.declare_variable(p.name);
        vars.push_back({p.name, *v});
      }
      if (!env->context_select.empty()) {
        auto prog = xp::compile(env->context_select, sc);
        if (prog) {
          auto v = (*prog)->evaluate(has_ctx ? &ctx_item : nullptr);
          // Only a selection of exactly one item replaces the context item; otherwise the one from
          // the sources, if there is one, stays.
          if (v && v->size() == 1) {
            ctx_item = (*v)[0];
            has_ctx = true;
          }
        }
      }
    }
    // Lets the assertions see the environment's variables. It points at a local of this call, so
    // it must be set anew for each test before check() is reached.
    env_vars = &vars;
    xp::Result<xp::Sequence> res = xp::Sequence{};
    auto prog = xp::compile(t.expr, sc);
    if (!prog) {
      // An error found while compiling is treated like one raised while running, so an expected
      // error matches in either phase.
      res = lr::Unexpected<xp::Error>{prog.error()};
    } else {
      xp::RunOptions ro;
      ro.variables = &vars;
      ro.cancel = cancel;
      res = (*prog)->evaluate(has_ctx ? &ctx_item : nullptr, ro);
    }
    // No error text may contain this separator; one that does fails the test even if an error was
    // expected.
    if (!res && res.error().to_string().find(" @ ") != std::string::npos) {
      o.detail = "Fehlertext enthält \" @ \"";
      return o;
    }
    Outcome out = check(*t.result, res, sc, t.base);
    env_vars = nullptr;
    return out;
  }
};

// ---------------------------------------------------------------- loading

struct Suite {
  // The tests hold pointers to entries of this map and of the local ones, so entries must not be
  // removed while tests exist.
  std::map<std::string, Env> global_envs;
  std::vector<std::map<std::string, Env>> local_envs;  // kept alive for the tests
  std::vector<TestCase> tests;
  std::size_t sets = 0;
};

// Reads one test set and appends its cases, each with its environment resolved and its reason for
// being skipped worked out. The global environments must be in the suite before the first call.
void load_set(Suite& suite, const fs::path& root, const std::string& name, const fs::path& file) {
  auto doc = lr::xml::parse_xml_no_dtd(read_file(file));
  if (!doc) {
    // A set that can't be parsed is reported and adds nothing to the suite, not even to the count
    // of sets.
    std::fprintf(stderr, "%s: %s\n", file.c_str(), doc.error().c_str());
    return;
  }
  ++suite.sets;
  fs::path base = file.parent_path();
  NodeId ts = doc->document_element();
  suite.local_envs.emplace_back();
  auto& locals = suite.local_envs.back();
  // Each entry holds the type, then the value and whether it is wanted as satisfied.
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> set_deps;
  // A pass of its own before the cases, so that a case finds each environment and dependency of
  // its set wherever it stands in the file.
  for (NodeId c : child_elements(*doc, ts)) {
    std::string_view n = doc->local_name(c);
    if (n == "environment" && has_attr(*doc, c, "name")) locals[attr(*doc, c, "name")] = read_env(*doc, c, base);
    if (n == "dependency")
      set_deps.push_back({attr(*doc, c, "type"), {attr(*doc, c, "value"), attr(*doc, c, "satisfied") != "false"}});
  }
  (void)root;
  for (NodeId tc : child_elements(*doc, ts, "test-case")) {
    TestCase t;
    t.set = name;
    t.name = attr(*doc, tc, "name");
    t.base = base;
    // Starts from the dependencies of the whole set and adds the case's own, so both kinds can
    // rule the case out.
    auto deps = set_deps;
    for (NodeId c : child_elements(*doc, tc)) {
      std::string_view n = doc->local_name(c);
      if (n == "dependency") {
        deps.push_back({attr(*doc, c, "type"), {attr(*doc, c, "value"), attr(*doc, c, "satisfied") != "false"}});
      } else if (n == "environment") {
        if (has_attr(*doc, c, "ref")) {
          std::string ref = attr(*doc, c, "ref");
          // The set's own environments come first and hide a global one of the same name.
          if (locals.count(ref)) t.env = &locals[ref];
          else if (suite.global_envs.count(ref)) t.env = &suite.global_envs[ref];
          else t.skip = "unknown environment " + ref;
        } else {
          // An environment written inside the case has no name to look it up by, so the case owns
          // it.
          t.own_env = std::make_shared<Env>(read_env(*doc, c, base));
          t.env = t.own_env.get();
        }
      } else if (n == "test") {
        if (has_attr(*doc, c, "file")) t.expr = read_file(base / attr(*doc, c, "file"));
        else t.expr = doc->string_value(c);
      } else if (n == "result") {
        auto kids = child_elements(*doc, c);
        // The first child element is the root of the assertion tree.
        if (!kids.empty()) t.result = read_assertion(*doc, kids[0]);
      } else if (n == "module") {
        t.skip = "XQuery module";
      }
    }
    // The first reason found is kept, whether it comes from the elements above or from a
    // dependency.
    for (const auto& [type, vs] : deps) {
      if (!t.skip.empty()) break;
      t.skip = check_dependency(type, vs.first, vs.second);
    }
    if (t.skip.empty() && t.env && t.env->needs_schema) t.skip = "environment needs a schema";
    // run() dereferences the result without a check, so a case without one must never get that
    // far.
    if (t.skip.empty() && !t.result) t.skip = "no result";
    // Skipped cases are stored too, so that the closing report can count them and list the
    // reasons.
    suite.tests.push_back(std::move(t));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // libxml2 sets up its global state once, here, before any worker thread parses.
  xmlInitParser();
  // Status 2 stands for a run that couldn't start, here and for an unreadable catalog; 1 is kept
  // for unlisted failures.
  if (argc < 2) {
    std::fprintf(stderr, "usage: qt3_runner <qt3 folder> [-v] [--set NAME] [--test NAME] [--deviations FILE]\n");
    return 2;
  }
  fs::path root = argv[1];
  bool verbose = false;
  std::string only_set, only_test;
  // hardware_concurrency() may return 0 when the number is unknown, so at least one thread is
  // ensured; eight is the upper limit.
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
#ifdef LR_QT3_DEVIATIONS
  // A default set at build time, which --deviations replaces.
  std::string deviations_file = LR_QT3_DEVIATIONS;
#else
  std::string deviations_file;
#endif
  // An option that needs a value is taken only when one follows. Other words are passed over, and
  // a --threads value that is no number becomes 1.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-v") verbose = true;
    else if (a == "--set" && i + 1 < argc) only_set = argv[++i];
    else if (a == "--test" && i + 1 < argc) only_test = argv[++i];
    else if (a == "--deviations" && i + 1 < argc) deviations_file = argv[++i];
    else if (a == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
  }

  std::map<std::string, std::string> deviations;
  if (!deviations_file.empty()) {
    std::ifstream in(deviations_file);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      // The name ends at the first blank and the rest of the line is the reason. A line without a
      // blank is a name with an empty reason.
      auto sp = line.find(' ');
      deviations[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
  }

  auto cat = lr::xml::parse_xml_no_dtd(read_file(root / "catalog.xml"));
  if (!cat) {
    std::fprintf(stderr, "catalog: %s\n", cat.error().c_str());
    return 2;
  }
  Suite suite;
  NodeId c = cat->document_element();
  // Read before the sets, because load_set() turns references into pointers at once.
  for (NodeId e : child_elements(*cat, c, "environment"))
    suite.global_envs[attr(*cat, e, "name")] = read_env(*cat, e, root);
  for (NodeId s : child_elements(*cat, c, "test-set")) {
    std::string name = attr(*cat, s, "name");
    if (!only_set.empty() && name != only_set) continue;
    if (!set_selected(name)) continue;
    fs::path file = root / attr(*cat, s, "file");
    // A set the catalog names but the folder doesn't hold is passed over.
    if (!fs::exists(file)) continue;
    load_set(suite, root, name, file);
  }

  // Points into suite.tests, which must not grow from here on.
  std::vector<const TestCase*> todo;
  std::size_t skipped = 0;
  std::map<std::string, std::size_t> skip_reasons;
  for (const auto& t : suite.tests) {
    // Tests left out by --test are not counted as skipped; that number is for tests that don't
    // apply.
    if (!only_test.empty() && t.name != only_test) continue;
    if (!t.skip.empty()) {
      ++skipped;
      ++skip_reasons[t.skip];
      continue;
    }
    todo.push_back(&t);
  }

  // Source documents are read here, before the workers start, so that the
  // XML parser is never first used from several threads at once.
  Runner shared_docs_owner;
  // Afterwards the workers find each source in the cache, including those that failed to load.
  for (const TestCase* t : todo)
    if (t->env)
      for (const auto& src : t->env->sources)
        if (!src.file.empty()) shared_docs_owner.docs.get(src.file);

  // One slot per test, made in advance. Each worker writes only to the slots of the tests it took,
  // so no lock is needed.
  std::vector<Outcome> results(todo.size());
  // fetch_add gives each index to exactly one worker, so a slow test holds up just the thread
  // running it.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) {
    pool.emplace_back([&] {
      // A runner per worker, since it holds the state of the current test; only the documents are
      // shared.
      Runner runner(shared_docs_owner.docs);
      std::atomic<bool> cancel{false};
      runner.cancel = &cancel;
      // A watchdog cancels a test that runs longer than a minute.
      std::mutex wm;
      // The lock wm guards running, done and generation, and it also orders the setting and
      // clearing of cancel between this worker and its watchdog.
      std::condition_variable wcv;
      bool running = false, done = false;
      // Tells one test from the next. Without it, a new test started before the watchdog woke
      // would look like the old one and inherit its deadline.
      std::size_t generation = 0;
      std::thread watchdog([&] {
        std::unique_lock lock(wm);
        while (!done) {
          if (!running) {
            // Idle until a test starts or the worker ends; the loop tests both conditions again
            // after each wake-up, so a spurious one does no harm.
            wcv.wait(lock);
            continue;
          }
          std::size_t g = generation;
          // The result is false only when the minute passed with the same test still running. If
          // test 7 ends and test 8 begins, the generation differs, the wait returns true and the
          // loop starts a new minute.
          if (!wcv.wait_for(lock, std::chrono::seconds(60), [&] { return done || generation != g || !running; }))
            cancel = true;
        }
      });
      for (std::size_t i; (i = next.fetch_add(1)) < todo.size();) {
        {
          std::lock_guard lock(wm);
          // Cleared under the lock together with the new generation, so a late cancel meant for
          // the previous test can't hit this one.
          cancel = false;
          running = true;
          ++generation;
        }
        wcv.notify_all();
        if (std::getenv("LR_QT3_TRACE")) std::fprintf(stderr, "run %s\n", todo[i]->name.c_str());
        results[i] = runner.run(*todo[i]);
        {
          std::lock_guard lock(wm);
          running = false;
        }
        wcv.notify_all();
      }
      {
        std::lock_guard lock(wm);
        // The watchdog refers to locals of this worker, so it has to be told to end and be joined
        // before they go out of scope.
        done = true;
      }
      wcv.notify_all();
      watchdog.join();
    });
  }
  // The results are read only after all workers have ended.
  for (auto& t : pool) t.join();

  std::size_t passed = 0, failed = 0, unlisted = 0, wrong_codes = 0, stale = 0;
  std::map<std::string, std::size_t> fails_by_set;
  for (std::size_t i = 0; i < todo.size(); ++i) {
    const TestCase& t = *todo[i];
    const Outcome& o = results[i];
    if (o.pass) {
      ++passed;
      // Still a pass; such tests are only counted and, with -v, listed.
      if (o.wrong_code) {
        ++wrong_codes;
        if (verbose) std::printf("OTHER CODE %s %s: %s\n", t.set.c_str(), t.name.c_str(), o.detail.c_str());
      }
      // An entry in the deviations file that is no longer needed. It is counted for the report and
      // doesn't affect the exit status.
      if (deviations.count(t.name)) {
        ++stale;
        if (verbose) std::printf("listed but passing: %s\n", t.name.c_str());
      }
      continue;
    }
    ++failed;
    ++fails_by_set[t.set];
    bool listed = deviations.count(t.name) > 0;
    if (!listed) ++unlisted;
    // Failures not in the deviations file are printed even without -v, since they decide the exit
    // status.
    if (verbose || !listed)
      std::printf("FAIL %s %s%s: %s\n", t.set.c_str(), t.name.c_str(), listed ? " (listed)" : "", o.detail.c_str());
  }
  if (verbose) {
    for (const auto& [s, n] : fails_by_set) std::printf("  %-50s %zu failed\n", s.c_str(), n);
    for (const auto& [r, n] : skip_reasons) std::printf("  skipped %6zu: %s\n", n, r.c_str());
  }
  std::printf("%zu test sets, %zu tests in them, %zu skipped by their dependencies, %zu run\n", suite.sets,
              suite.tests.size(), skipped, todo.size());
  std::printf("%zu passed with another error code than expected; %zu listed deviations now pass\n", wrong_codes, stale);
  std::printf("%zu failures listed as deviations, %zu not listed\n", failed - unlisted, unlisted);
  std::printf("%zu passed, %zu failed\n", passed, failed);
  return unlisted == 0 ? 0 : 1;
}
