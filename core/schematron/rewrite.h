#pragma once

#include "core/lib/text.h"  // trim_ws
// Bridges from XSLT 2 Schematron to a plain XPath 3.1 engine: function bodies
// become single expressions, argument-less context calls get their argument,
// and calls of translated functions become calls of the variables that hold
// them as inline functions. None of these parse XPath; they work on text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/schematron/rule_set.h"
#include "core/xml/tree.h"

namespace lr {

// An xsl:function (or a when/otherwise/variable element inside one) as one
// XPath expression. `as` is the declared type that an xsl:value-of result is
// cast to, as an XSLT processor would.
std::string translate_xslt_body(const xml::Document& doc, xml::NodeId element,
                                std::optional<std::string_view> as = std::nullopt);

std::string normalize_context_calls(std::string_view text);
std::string rewrite_context_calls(std::string_view text);
std::string rewrite_function_calls(std::string_view text, const std::vector<CompiledFunction>& functions);
std::string rewrite_self_calls(std::string_view text, std::string_view variable);

// Applies the passes above to every expression of a loaded set, in the order
// the evaluation relies on.
void apply_rewrites(CompiledRuleSet& set);

// Shared text helpers of the rule engine.
bool is_unicode_space(char32_t c);
// Collapses every run of Unicode white space to one blank and trims.
std::string collapse_spaces(std::string_view text);
// Attribute of a rule-text element by local name, untrimmed.
std::optional<std::string_view> attribute(const xml::Document& doc, xml::NodeId e, std::string_view local);
std::string attribute_or(const xml::Document& doc, xml::NodeId e, std::string_view local, std::string_view dflt);
// The first n Unicode characters of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace lr
