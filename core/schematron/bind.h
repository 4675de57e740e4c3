#pragma once
// Makes one rule expression self-contained: the global lets and translated
// functions it needs, directly or through each other, bound in a prefix
// "let ... return " in an order where each binding follows what it uses.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/schematron/rule_set.h"

namespace lr {

// Names after each "$" (letters, digits, "-", ".", ":", "_"; possibly empty).
std::unordered_set<std::string> variable_refs(std::string_view text);

using FunctionIndex = std::unordered_map<std::string, std::size_t>;
void order_bindings(std::size_t function, const CompiledRuleSet& set, const FunctionIndex& index,
                    std::unordered_set<std::size_t>& visited, std::vector<std::size_t>& order);

// Empty, or "let " + bindings + " return ".
std::string bind_expression(const CompiledRuleSet& set, const std::vector<std::string_view>& expressions);

}  // namespace lr
