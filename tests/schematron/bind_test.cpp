/*
 * Checks which variables an expression is found to use and which "let ... return" prefix is put in
 * front of it. The prefix holds only what the expressions need, directly or through other lets and
 * functions.
 */
#include <gtest/gtest.h>

#include "core/schematron/bind.h"

namespace lr {
namespace {

using Refs = std::unordered_set<std::string>;

TEST(Bind, VariableRefs) {
  EXPECT_EQ(variable_refs("no refs"), Refs{});
  EXPECT_EQ(variable_refs("$a + $b.c:d-e_f + $a"), (Refs{"a", "b.c:d-e_f"}));
  // Quotes give no protection, so $x inside a string counts. A lone dollar sign yields the empty
  // name, and the two here fall together in the set.
  EXPECT_EQ(variable_refs("'$x' $ \"$\""), (Refs{"x", ""}));
  EXPECT_EQ(variable_refs("$a[1]/$b"), (Refs{"a", "b"}));
}

CompiledRuleSet sample() {
  CompiledRuleSet set;
  set.lets = {{"a", "$b + 1"}, {"b", "2"}, {"c", "$a"}, {"slackValue", "0.02"}};
  // Callers come before callees: u:A calls u:B, which calls u:C. The prefix has to turn this
  // round.
  set.functions = {
      {"u:A", "fn-u-A", {}, "$fn-u-B() + 1", {}},
      {"u:slack",
       "fn-u-slack",
       {{"exp", "xs:decimal?"}, {"val", "item()"}, {"n", std::nullopt}},
       "$exp + $slackValue",
       {}},
      {"u:B", "fn-u-B", {}, "$fn-u-C()", {}},
      {"u:C", "fn-u-C", {{"v", "xs:integer*"}}, "$v", {}},
  };
  return set;
}

TEST(Bind, Expressions) {
  auto set = sample();
  struct Case {
    std::vector<std::string_view> exprs;
    // Empty if nothing from the set is used. Typed parameters are converted on entry, while item()
    // and untyped ones pass unchanged.
    const char* prefix;
  } cases[] = {
      {{"1 = 1"}, ""},
      {{"$quantity > 0", "$v"}, ""},
      {{"$ = 1"}, ""},
      // Lets keep the order of the set even when a value uses a later one.
      {{"$c"}, "let $a := ($b + 1), $b := (2), $c := ($a) return "},
      {{"$b", "$b = $b"}, "let $b := (2) return "},
      {{"$fn-u-A()"},
       "let $fn-u-C := function($v) { let $v := (for $x in data($v) return xs:integer($x)) return ($v) }, "
       "$fn-u-B := function() { $fn-u-C() }, $fn-u-A := function() { $fn-u-B() + 1 } return "},
      {{"$fn-u-slack(1, 2, 3)"},
       "let $slackValue := (0.02), $fn-u-slack := function($exp, $val, $n) { let $exp := (for $x in data($exp) "
       "return xs:decimal($x)) return ($exp + $slackValue) } return "},
  };
  for (const auto& c : cases) EXPECT_EQ(bind_expression(set, c.exprs), c.prefix) << c.exprs[0];
}

TEST(Bind, CallOrderIsCalleesFirst) {
  auto set = sample();
  std::swap(set.functions[0], set.functions[3]);  // order in the set must not matter
  auto prefix = bind_expression(set, {"$fn-u-A()"});
  auto c = prefix.find("$fn-u-C :="), b = prefix.find("$fn-u-B :="), a = prefix.find("$fn-u-A :=");
  // If the name were missing, a would be the largest value and the last comparison would pass
  // unnoticed. A missing b or c fails by itself.
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(c, b);
  EXPECT_LT(b, a);
}

}  // namespace
}  // namespace lr
