#pragma once
// Runs a compiled rule set over one invoice on the XPath engine with the
// Schematron semantics the official rule sets need: patterns and rules in
// order, each context node taken by the first rule of its pattern that
// selects it, every assert of that rule tested once per context node.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/schematron/outcome.h"
#include "core/schematron/rule_set.h"
#include "core/xpath/xpath.h"

namespace lr {

// Every expression of a rule set compiled once with its bindings, so that a
// set shared between runs is never compiled again. Read-only once built.
struct PreparedAssert {
  // Bindings, rule lets and "boolean(test)"; kept here only when it did not
  // compile, a program carries its own text.
  std::string expression;
  xpath::Result<xpath::ProgramPtr> program;

  const std::string& text() const { return program ? (*program)->text() : expression; }
};

struct PreparedRule {
  xpath::Result<xpath::ProgramPtr> context;
  std::vector<PreparedAssert> asserts;
};

struct PreparedRuleSet {
  CompiledRuleSet set;
  xpath::Result<xpath::ProgramPtr> path;  // "path(.)"
  std::vector<std::vector<PreparedRule>> patterns;
};

// Compiles the patterns holding the second half of the asserts on a thread
// of its own.
PreparedRuleSet prepare_rule_set(CompiledRuleSet set);
// Stack for a thread that compiles rule expressions: reserved, not committed.
inline constexpr std::size_t kRuleCompileStack = 64 * 1024 * 1024;

// The invoice as the rule sets read it, loaded once for all of them; the
// error is the finished reason why the rules cannot run on it.
using RuleDocument = std::shared_ptr<const xml::Document>;
Expected<RuleDocument> load_rule_document(std::string_view xml);

// Cancellation ends the run early with a failure text; its result is of no
// further use.
RuleSetOutcome evaluate_rule_set(const PreparedRuleSet& prepared, const RuleDocument& doc,
                                 const std::atomic<bool>* cancel = nullptr);
RuleSetOutcome evaluate_rule_set(const PreparedRuleSet& prepared, std::string_view xml,
                                 const std::atomic<bool>* cancel = nullptr);
RuleSetOutcome evaluate_rule_set(const CompiledRuleSet& set, std::string_view xml,
                                 const std::atomic<bool>* cancel = nullptr);

// "a | b" -> "//(a) | //(b)"; parts that begin with "/" stay as they are.
std::string context_expression(std::string_view context);

// Engine path "/Q{ns}Invoice[1]/Q{ns}InvoiceLine[2]" -> "/Invoice/InvoiceLine[2]".
std::string clean_location(std::string_view path);

// Rule-let prefix: empty, or "let $a := (..), ... return ".
std::string rule_let_prefix(const CompiledRule& rule);

}  // namespace lr
