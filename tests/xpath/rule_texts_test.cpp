// Every context, assert and let of the four carried rule texts, rewritten
// and bound as the rule run hands them over, compiles.

#include <gtest/gtest.h>

#include "core/artefacts/embedded.h"
#include "core/schematron/bind.h"
#include "core/schematron/evaluate.h"
#include "core/schematron/rule_set.h"
#include "core/xpath/xpath.h"

namespace lr {
namespace {

TEST(XPathRuleTexts, EveryExpressionCompiles) {
  for (const char* key : {"en16931-ubl", "en16931-cii", "xrechnung-ubl", "xrechnung-cii"}) {
    auto text = rule_set_text(key);
    // The ASSERT checks leave the whole test, so a set that fails to load also ends the run for
    // the keys after it. The EXPECT checks below go on and report each bad expression.
    ASSERT_TRUE(text) << key;
    auto set = compile_schematron(*text, rule_set_include_text());
    ASSERT_TRUE(set) << key << ": " << set.error();
    PreparedRuleSet prepared = prepare_rule_set(*set);
    ASSERT_TRUE(prepared.path) << prepared.path.error().to_string();

    xpath::StaticContext sc;
    for (const auto& ns : prepared.set.namespaces) sc.declare_namespace(ns.prefix, ns.uri);
    sc.declare_namespace("xs", xpath::kXsNamespace);
    std::size_t count = 0;
    for (std::size_t p = 0; p < prepared.patterns.size(); ++p) {
      for (std::size_t r = 0; r < prepared.patterns[p].size(); ++r) {
        // Both structures are read with the same p and r: the prepared rule holds the compiled
        // programs, the rule of the set holds the source text that names a failure.
        const CompiledRule& rule = prepared.set.patterns[p][r];
        const PreparedRule& pr = prepared.patterns[p][r];
        ++count;
        EXPECT_TRUE(pr.context) << key << " " << rule.context << ": " << pr.context.error().to_string();
        for (const auto& a : pr.asserts) {
          ++count;
          EXPECT_TRUE(a.program) << key << " " << a.expression << ": " << a.program.error().to_string();
        }
        // Each rule let on its own, after the lets before it.
        std::string before;
        for (const auto& let : rule.lets) {
          // Binding text comes first, then the earlier lets, so that the value at the end can
          // refer to both.
          std::string expr = bind_expression(prepared.set, {let.value}) + before + let.value;
          auto prog = xpath::compile(expr, sc);
          ++count;
          EXPECT_TRUE(prog) << key << " $" << let.name << ": " << prog.error().to_string();
          // The parentheses keep a value with a comma in one piece: "1, 2" becomes "let $x := (1,
          // 2) return ", while without them the let would not parse.
          before += "let $" + let.name + " := (" + let.value + ") return ";
        }
      }
    }
    for (const auto& let : prepared.set.lets) {
      std::string expr = bind_expression(prepared.set, {let.value}) + let.value;
      auto prog = xpath::compile(expr, sc);
      ++count;
      EXPECT_TRUE(prog) << key << " $" << let.name << ": " << prog.error().to_string();
    }
    // Guards against an empty pass: with no patterns and no lets the loops above would check
    // nothing and still succeed.
    EXPECT_GT(count, 100u) << key;
  }
}

}  // namespace
}  // namespace lr
