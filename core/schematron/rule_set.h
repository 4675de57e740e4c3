#pragma once
// A Schematron document read into XPath texts: namespaces, global lets, XSLT
// functions translated to XPath, and patterns of rules with their asserts.
// Only the subset the official rule sets use is supported; anything that
// cannot be mapped is refused with a German text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lib/expected.h"
#include "core/xml/tree.h"

namespace lr {

inline constexpr std::string_view kSchematronNs = "http://purl.oclc.org/dsdl/schematron";
inline constexpr std::string_view kXsltNs = "http://www.w3.org/1999/XSL/Transform";

struct NamespaceBinding {
  std::string prefix;
  std::string uri;
};

struct LetBinding {
  std::string name;
  std::string value;
};

struct CompiledAssert {
  std::string id;
  std::string flag;
  std::string test;
  std::string text;
};

struct CompiledRule {
  std::string context;
  std::vector<LetBinding> lets;
  std::vector<CompiledAssert> asserts;
};

struct FunctionParam {
  std::string name;
  std::optional<std::string> as;
};

struct CompiledFunction {
  std::string name;      // as written, e.g. "u:checkIBAN"
  std::string variable;  // "fn-u-checkIBAN"
  std::vector<FunctionParam> params;
  std::string body;
  std::optional<std::string> as;
};

struct CompiledRuleSet {
  std::vector<NamespaceBinding> namespaces;
  std::vector<LetBinding> lets;
  std::vector<CompiledFunction> functions;
  std::vector<std::vector<CompiledRule>> patterns;
};

// "Nothing" on success, else the refusal text; the first refusal ends a load.
using Refusal = std::optional<std::string>;

// The one include the rule sets use ("../common.sch") is resolved to
// include_text; nothing is read from disk.
Refusal load_schematron(CompiledRuleSet& set, const xml::Document& doc, xml::NodeId element,
                        std::string_view include_text);
Refusal compile_pattern(CompiledRuleSet& set, const xml::Document& doc, xml::NodeId pattern);
Refusal collect_let(std::vector<LetBinding>& lets, const xml::Document& doc, xml::NodeId let);

// Message of an assert or report: its text with sch:name as "[Element]",
// white space collapsed.
std::string assert_message(const xml::Document& doc, xml::NodeId element);

// "u:check-IBAN" -> "fn-u-check-IBAN"
std::string function_variable(std::string_view name);

// Parses a Schematron text (no DTD, at most 5,000,000 nodes), loads it and
// applies the rewriting passes; the finished set is ready for evaluation.
Expected<CompiledRuleSet> compile_schematron(std::string_view text, std::string_view include_text);

inline constexpr std::size_t kMaxSchematronNodes = 5000000;

}  // namespace lr
