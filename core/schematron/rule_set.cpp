/*
 * Compiles a Schematron text into a CompiledRuleSet of XPath texts. compile_schematron parses the
 * text, takes the namespaces of the root and passes the tree to load_schematron, which walks the
 * children in document order and appends to the one set that the helpers share. Patterns go
 * through compile_pattern and functions through read_function. A refusal travels straight up and
 * leaves the set half filled; compile_schematron then returns only the error. The rewriting passes
 * come last, since they need all functions, including those of the include.
 */
#include "core/schematron/rule_set.h"

#include "core/schematron/rewrite.h"

namespace lr {
namespace {

using xml::Document;
using xml::NodeId;

bool is_sch(const Document& doc, NodeId e, std::string_view local) {
  return doc.is_element(e) && doc.namespace_uri(e) == kSchematronNs && doc.local_name(e) == local;
}

bool is_xsl(const Document& doc, NodeId e, std::string_view local) {
  return doc.is_element(e) && doc.namespace_uri(e) == kXsltNs && doc.local_name(e) == local;
}

// The XSLT elements a function body may use. xsl:value-of is accepted too:
// the rule sets end some functions with it.
bool supported_xslt(std::string_view local) {
  return local == "function" || local == "param" || local == "variable" || local == "sequence" || local == "choose" ||
         local == "when" || local == "otherwise" || local == "value-of";
}

Expected<CompiledFunction> read_function(const Document& doc, NodeId f) {
  CompiledFunction fn;
  fn.name = attribute_or(doc, f, "name", "");
  // Node numbers run in document order, so this range covers the function element and all its
  // descendants. The check comes before translation because translate_xslt_body passes over
  // elements it does not know, which would silently change the function. Elements outside the XSLT
  // namespace are not refused.
  for (NodeId n = f; n < doc.subtree_end(f); ++n) {
    if (doc.is_element(n) && doc.namespace_uri(n) == kXsltNs && !supported_xslt(doc.local_name(n)))
      return fail("Funktion " + fn.name + ": XSLT-Element xsl:" + std::string(doc.local_name(n)) +
                  " wird nicht unterstützt");
  }
  for (NodeId c : doc.children(f)) {
    if (!is_xsl(doc, c, "param")) continue;
    FunctionParam p;
    p.name = attribute_or(doc, c, "name", "");
    if (auto as = attribute(doc, c, "as")) p.as = std::string(*as);
    fn.params.push_back(std::move(p));
  }
  fn.variable = function_variable(fn.name);
  if (auto as = attribute(doc, f, "as")) fn.as = std::string(*as);
  // The return type goes along because a value-of in the body is cast to it.
  fn.body = translate_xslt_body(doc, f, fn.as);
  return fn;
}

LetBinding read_let(const Document& doc, NodeId e) {
  return {attribute_or(doc, e, "name", ""), attribute_or(doc, e, "value", "()")};
}

CompiledAssert read_assert(const Document& doc, NodeId e, bool report) {
  CompiledAssert a;
  a.id = attribute_or(doc, e, "id", "");
  // An assert without a flag counts as fatal, and one without a test always holds.
  a.flag = attribute_or(doc, e, "flag", "fatal");
  a.test = attribute_or(doc, e, "test", "true()");
  // A report speaks up when its test is true, an assert when it is false. Negating the test lets
  // both be evaluated alike: a report on "@x" is stored as "not(@x)".
  if (report) a.test = "not(" + a.test + ")";
  a.text = assert_message(doc, e);
  return a;
}

}  // namespace

std::string function_variable(std::string_view name) {
  std::string v = "fn-";
  // In an XPath variable name a colon would separate a namespace prefix, so it becomes a hyphen.
  for (char c : name) v += c == ':' ? '-' : c;
  return v;
}

std::string assert_message(const Document& doc, NodeId element) {
  std::string raw;
  // Begins after the element itself and visits all descendants, so text inside nested markup is
  // part of the message too.
  for (NodeId n = element + 1; n < doc.subtree_end(element); ++n) {
    auto kind = doc.kind(n);
    if (kind == xml::NodeKind::Text) raw.append(doc.value(n));
    else if (kind == xml::NodeKind::Element && doc.local_name(n) == "name") raw += "[Element]";
  }
  return collapse_spaces(raw);
}

// The same name with the same value is accepted and kept once, so a main text and its include may
// both declare it. Values are compared as text: "1+1" and "1 + 1" count as different and are
// refused.
Refusal collect_let(std::vector<LetBinding>& lets, const Document& doc, NodeId let) {
  LetBinding b = read_let(doc, let);
  for (const auto& existing : lets) {
    if (existing.name != b.name) continue;
    if (existing.value == b.value) return std::nullopt;
    return "Variable $" + b.name + " ist mehrfach mit unterschiedlichem Wert definiert";
  }
  lets.push_back(std::move(b));
  return std::nullopt;
}

Refusal compile_pattern(CompiledRuleSet& set, const Document& doc, NodeId pattern) {
  std::vector<CompiledRule> rules;
  for (NodeId c : doc.children(pattern)) {
    if (is_sch(doc, c, "let")) {
      // Lets of a pattern join the global ones, so their names must agree across all patterns.
      if (auto r = collect_let(set.lets, doc, c)) return r;
    } else if (is_sch(doc, c, "rule")) {
      // Tested before the abstract attribute, so an abstract rule that extends another is refused
      // as well.
      for (NodeId k : doc.children(c))
        if (is_sch(doc, k, "extends")) return std::string("Regeln mit sch:extends werden nicht unterstützt");
      // Abstract rules serve only as a base for sch:extends, which is refused, so nothing can need
      // them.
      if (attribute(doc, c, "abstract") == std::optional<std::string_view>("true")) continue;
      CompiledRule rule;
      rule.context = attribute_or(doc, c, "context", "/");
      for (NodeId k : doc.children(c)) {
        // These lets stay with their rule, so two rules may bind one name to different values.
        if (is_sch(doc, k, "let")) rule.lets.push_back(read_let(doc, k));
        else if (is_sch(doc, k, "assert")) rule.asserts.push_back(read_assert(doc, k, false));
        else if (is_sch(doc, k, "report")) rule.asserts.push_back(read_assert(doc, k, true));
      }
      rules.push_back(std::move(rule));
    }
  }
  // Rules are stored only once the whole pattern has been read; a pattern without any leaves no
  // entry.
  if (!rules.empty()) set.patterns.push_back(std::move(rules));
  return std::nullopt;
}

Refusal load_schematron(CompiledRuleSet& set, const Document& doc, NodeId element, std::string_view include_text) {
  for (NodeId c : doc.children(element)) {
    if (!doc.is_element(c)) continue;
    if (is_sch(doc, c, "ns")) {
      set.namespaces.push_back({attribute_or(doc, c, "prefix", ""), attribute_or(doc, c, "uri", "")});
    } else if (is_sch(doc, c, "let")) {
      if (auto r = collect_let(set.lets, doc, c)) return r;
    } else if (is_sch(doc, c, "include")) {
      std::string href = attribute_or(doc, c, "href", "");
      constexpr std::string_view kCommon = "common.sch";
      // The length is tested first because the subtraction is unsigned and would wrap for a
      // shorter href. For "../common.sch", 13 characters against 10, the comparison starts at
      // position 3.
      if (href.size() < kCommon.size() || href.compare(href.size() - kCommon.size(), kCommon.size(), kCommon) != 0)
        return "include " + href + " nicht gefunden";
      // This tree lives only within the branch; what the set takes from it is copied into strings.
      auto inc = xml::parse_xml_no_dtd(include_text);
      if (!inc) return inc.error();
      if (inc->size() > kMaxSchematronNodes) return std::string("Regelwerk hat zu viele Knoten");
      NodeId root = inc->document_element();
      if (root == xml::kNoNode) return std::string("include " + href + " ist leer");
      // The include text has no include of its own, so this cannot recurse
      // further than one level.
      Refusal r = is_sch(*inc, root, "pattern") ? compile_pattern(set, *inc, root)
                                                : load_schematron(set, *inc, root, std::string_view());
      if (r) return r;
    } else if (is_sch(doc, c, "pattern")) {
      if (auto r = compile_pattern(set, doc, c)) return r;
    } else if (is_xsl(doc, c, "function")) {
      auto fn = read_function(doc, c);
      if (!fn) return fn.error();
      set.functions.push_back(std::move(*fn));
    }
  }
  return std::nullopt;
}

Expected<CompiledRuleSet> compile_schematron(std::string_view text, std::string_view include_text) {
  auto doc = xml::parse_xml_no_dtd(text);
  if (!doc) return fail(doc.error());
  if (doc->size() > kMaxSchematronNodes) return fail("Regelwerk hat zu viele Knoten");
  NodeId root = doc->document_element();
  if (root == xml::kNoNode) return fail("Regelwerk ohne Wurzelelement");
  CompiledRuleSet set;
  auto scope = doc->in_scope_namespaces(root);
  for (const auto& d : scope) {
    // The default namespace has no prefix to bind, and xml is bound in XPath by definition.
    if (d.prefix.empty() || d.prefix == "xml") continue;
    set.namespaces.push_back({std::string(d.prefix), std::string(d.uri)});
  }
  if (auto r = load_schematron(set, *doc, root, include_text)) return fail(*r);
  apply_rewrites(set);
  return set;
}

}  // namespace lr
