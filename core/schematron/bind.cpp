/*
 * Builds the "let ... return " text that goes in front of an expression so that it compiles alone.
 * bind_expression scans the expressions for "$" names, follows these into the values of lets and
 * the bodies of functions until nothing new turns up, and then writes the lets, followed by the
 * functions as inline function items. order_bindings sorts the functions so that helpers come
 * ahead of their users.
 */
#include "core/schematron/bind.h"

#include <set>

namespace lr {
namespace {

bool is_ref_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

}  // namespace

std::unordered_set<std::string> variable_refs(std::string_view text) {
  std::unordered_set<std::string> names;
  std::size_t i = 0;
  while (true) {
    auto p = text.find('$', i);
    if (p == std::string_view::npos) break;
    // A "$" with no name character after it yields an empty name; i still moves past the "$", so
    // the loop ends.
    std::size_t e = p + 1;
    while (e < text.size() && is_ref_char(text[e])) ++e;
    names.emplace(text.substr(p + 1, e - p - 1));
    i = e;
  }
  return names;
}

void order_bindings(std::size_t function, const CompiledRuleSet& set, const FunctionIndex& index,
                    std::unordered_set<std::size_t>& visited, std::vector<std::size_t>& order) {
  // Marked on entry, not on completion, so functions that refer to each other in a circle end the
  // recursion.
  if (!visited.insert(function).second) return;
  const auto& f = set.functions[function];
  for (const auto& name : variable_refs(f.body)) {
    if (name == f.variable) continue;
    auto it = index.find(name);
    if (it != index.end() && it->second != function) order_bindings(it->second, set, index, visited, order);
  }
  // Appended after the functions it uses: if f uses g, the order is g, f.
  order.push_back(function);
}

std::string bind_expression(const CompiledRuleSet& set, const std::vector<std::string_view>& expressions) {
  std::unordered_map<std::string, std::size_t> let_index;
  // emplace keeps the first entry, so of two lets with one name the earlier is bound.
  for (std::size_t i = 0; i < set.lets.size(); ++i) let_index.emplace(set.lets[i].name, i);
  FunctionIndex fn_index;
  for (std::size_t i = 0; i < set.functions.size(); ++i) fn_index.emplace(set.functions[i].variable, i);

  std::set<std::size_t> lets, functions;
  // Texts still to be scanned. One is added only when its index is new to the sets below, so
  // circular references end too.
  std::vector<std::string_view> work(expressions.begin(), expressions.end());
  while (!work.empty()) {
    std::string_view text = work.back();
    work.pop_back();
    for (const auto& name : variable_refs(text)) {
      if (auto it = let_index.find(name); it != let_index.end()) {
        if (lets.insert(it->second).second) work.push_back(set.lets[it->second].value);
      } else if (auto ft = fn_index.find(name); ft != fn_index.end()) {
        if (functions.insert(ft->second).second) work.push_back(set.functions[ft->second].body);
      }
    }
  }
  if (lets.empty() && functions.empty()) return {};

  std::vector<std::string> bindings;
  bindings.reserve(lets.size() + functions.size());
  // Lets keep the order of the set; a let that uses a later one fails to
  // compile and is reported as not evaluable where it is used.
  for (std::size_t i : lets) bindings.push_back("$" + set.lets[i].name + " := (" + set.lets[i].value + ")");

  std::unordered_set<std::size_t> visited;
  std::vector<std::size_t> order;
  for (std::size_t i : functions) order_bindings(i, set, fn_index, visited, order);
  for (std::size_t i : order) {
    const auto& f = set.functions[i];
    std::string params, conversions;
    for (const auto& p : f.params) {
      if (!params.empty()) params += ", ";
      params += '$';
      params += p.name;
      if (!p.as) continue;
      // Reduced to the bare type name, because it is used as a constructor: "xs:decimal?" becomes
      // "xs:decimal". A type outside "xs:" gets no conversion.
      std::string type = *p.as;
      while (!type.empty() && (type.back() == '*' || type.back() == '+' || type.back() == '?')) type.pop_back();
      if (type.rfind("xs:", 0) != 0) continue;
      if (!conversions.empty()) conversions += ", ";
      // Rebinds the parameter under its own name with each item atomized and cast; an empty
      // argument stays empty.
      conversions += "$" + p.name + " := (for $x in data($" + p.name + ") return " + type + "($x))";
    }
    std::string body = conversions.empty() ? f.body : "let " + conversions + " return (" + f.body + ")";
    std::string binding = "$" + f.variable;
    binding += " := function(";
    binding += params;
    binding += ") { ";
    binding += body;
    binding += " }";
    bindings.push_back(std::move(binding));
  }

  std::string out = "let ";
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    if (i) out += ", ";
    out += bindings[i];
  }
  out += " return ";
  return out;
}

}  // namespace lr
