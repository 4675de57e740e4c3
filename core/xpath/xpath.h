#pragma once
// XPath 3.1 engine over lr::xml::Document. An expression is compiled once
// against a static context (namespace prefixes, external variable names) into
// an immutable Program that any number of threads may run, each run with its
// own context item, variables and cancellation flag.
//
// Beyond the standard: `and`/`or` always evaluate the left operand first and
// skip the right one when the left decides, so guards such as
// `exists(x) and xs:decimal(x) > 0` never raise from the right side; and a
// predicate whose value is several nodes is a boolean test, never a position.
//
// Not offered: maps and arrays, collations other than the codepoint
// collation, schema types, fn:doc and the other functions that read
// resources, formatting functions (format-number, format-date ...), and
// back-references in regular expressions (they need backtracking).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/lib/expected.h"
#include "core/xml/tree.h"
#include "core/xpath/value.h"

namespace lr::xpath {

// A static or dynamic error: the XPath error code, the byte span [start, end)
// of the offending part of the expression text and a German sentence.
struct Error {
  std::string code;  // e.g. "XPST0003", "FORG0001"; "LRXP0001" when cancelled
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string message;

  bool cancelled() const { return code == "LRXP0001"; }
  // Diagnostic form "XPST0003 [4-9]: message"; never contains " @ ".
  std::string to_string() const;
};

template <class T>
using Result = lr::Expected<T, Error>;

inline constexpr std::string_view kXsNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kFnNamespace = "http://www.w3.org/2005/xpath-functions";

class StaticContext {
 public:
  // Predeclares xml, xs, fn, math, map, array and err; there is no default
  // element namespace, so unprefixed names in paths match no namespace.
  StaticContext();

  // Binds (or rebinds) a prefix. An empty uri removes the binding; an empty
  // prefix is ignored, since there is no default element namespace.
  void declare_namespace(std::string_view prefix, std::string_view uri);
  // Names an external variable (without "$", optionally "prefix:local") that
  // every run supplies; referring to an undeclared variable is XPST0008.
  void declare_variable(std::string_view name);

  using NamespaceTable = std::vector<std::pair<std::string, std::string>>;
  const NamespaceTable& namespaces() const { return *namespaces_; }
  // Shared by the programs compiled with this context: a declaration puts a
  // new table in its place and never changes one handed out.
  const std::shared_ptr<const NamespaceTable>& namespace_table() const { return namespaces_; }
  const std::vector<std::string>& variables() const { return variables_; }
  // Identifies the context for the program cache.
  std::string key() const;

 private:
  std::shared_ptr<const NamespaceTable> namespaces_;
  std::vector<std::string> variables_;
};

// Values of external variables, by the names declared in the static context.
using Variables = std::vector<std::pair<std::string, Sequence>>;

struct RunOptions {
  const Variables* variables = nullptr;
  // Checked often during a run; once it reads true the run stops within
  // milliseconds with an error for which Error::cancelled() is true.
  const std::atomic<bool>* cancel = nullptr;
};

namespace detail {
struct Program_Impl;
}

class Program;
using ProgramPtr = std::shared_ptr<const Program>;

// Compiles an expression. Recursion, length and nesting are bounded, so any
// text gives a program or an error.
Result<ProgramPtr> compile(std::string_view text, const StaticContext& context);
// The same through a process-wide cache keyed by text and static context;
// errors are cached as well.
Result<ProgramPtr> compile_cached(std::string_view text, const StaticContext& context);

class Program {
 public:
  // Runs with the given context item (none: the context item is absent).
  Result<Sequence> evaluate(const Item* context, const RunOptions& options = {}) const;
  Result<Sequence> evaluate(NodeRef context, const RunOptions& options = {}) const;
  // Effective boolean value of the result; stops at the first item that
  // decides it.
  Result<bool> evaluate_boolean(NodeRef context, const RunOptions& options = {}) const;
  // String value of the first item of the result; empty when there is none.
  Result<std::string> evaluate_string(NodeRef context, const RunOptions& options = {}) const;
  // The nodes of the result that belong to the context's document, in the
  // result's order; other items are left out. Errors as evaluate(). Four
  // bytes a node, and a path whose last step starts from one node (such as
  // "//x[p]") never holds its nodes as a sequence.
  Result<std::vector<xml::NodeId>> evaluate_nodes(NodeRef context, const RunOptions& options = {}) const;

  const std::string& text() const;

  explicit Program(std::shared_ptr<const detail::Program_Impl> impl);
  ~Program();

 private:
  std::shared_ptr<const detail::Program_Impl> impl_;
};

// Effective boolean value of a sequence (FORG0006 for sequences that have
// none, such as two strings).
Result<bool> effective_boolean_value(const Sequence& seq);

// Parses XML text into a document for evaluation: document type declarations
// refused, no external resources. The error is a German reason. Documents
// loaded here carry an index of their elements by name, which turns steps
// such as //cac:InvoiceLine into lookups; other documents are walked.
Expected<std::shared_ptr<const xml::Document>> load_document(std::string_view xml_text);

}  // namespace lr::xpath
