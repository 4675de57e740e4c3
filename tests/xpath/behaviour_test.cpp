// What the rule evaluation relies on beyond plain results: left-first
// and/or, several nodes in a predicate, errors with code and span, node
// identity across runs, external variables, the program cache, threads.

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

#include "tests/xpath/test_util.h"

namespace lr::xpath {
namespace {

using testing::doc;
using testing::invoice_context;
using testing::run;

TEST(XPathBehaviour, AndOrEvaluateLeftFirstAndSkipTheRight) {
  auto d = doc("<r><amount>abc</amount></r>");
  ASSERT_TRUE(d);
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"false() and error()", "false"},
      {"true() or error()", "true"},
      {"error() and false()", "!FOER0000"},
      {"error() or true()", "!FOER0000"},
      {"true() and false() and error()", "false"},
      // A guard keeps the conversion of bad data from ever running.
      {"not(matches(/r/amount, '^[0-9.]+$')) or xs:decimal(/r/amount) > 0", "true"},
      {"exists(/r/none) and xs:decimal(/r/none) > 0", "false"},
      {"xs:decimal(/r/amount) > 0 and exists(/r/none)", "!FORG0001"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.expr, d.get()), c.want) << c.expr;
}

TEST(XPathBehaviour, PredicateWithSeveralNodesIsABooleanTest) {
  auto d = doc("<r><x/><x/><x/><y>2</y></r>");
  ASSERT_TRUE(d);
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"let $d := (/) return count((10, 20, 30)[$d/r/x])", "3"},
      {"count(/r/x[../x])", "3"},
      {"let $d := (/) return count((10, 20, 30)[$d/r/none])", "0"},
      // A single number is a position; a node holding a number is not.
      {"(10, 20, 30)[2]", "20"},
      {"let $d := (/) return (10, 20, 30)[number($d/r/y)]", "20"},
      {"let $d := (/) return count((10, 20, 30)[$d/r/y])", "3"},
      {"count((10, 20, 30)[/r/x])", "!XPTY0020"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.expr, d.get()), c.want) << c.expr;
}

TEST(XPathBehaviour, QuantifierOverAFunctionStepKeepsTheOuterContext) {
  // The body of "every" runs with the context of the expression, not with the
  // node on which the last path step was called.
  auto d = doc("<r><note>#A#\n#B#</note><flag>ok</flag></r>");
  ASSERT_TRUE(d);
  EXPECT_EQ(run("/r/(every $l in note/tokenize(., '\\n') satisfies flag = 'ok')", d.get()), "true");
  EXPECT_EQ(run("/r/(some $l in note/tokenize(., '\\n') satisfies name(.) = 'r')", d.get()), "true");
}

TEST(XPathBehaviour, ErrorsCarryCodeSpanAndNoFieldSeparator) {
  StaticContext sc;
  auto p = compile("1 + (2 * 'x')", sc);
  ASSERT_TRUE(p);
  auto r = (*p)->evaluate(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "XPTY0004");
  EXPECT_EQ(r.error().start, 5u);
  EXPECT_EQ(r.error().end, 12u);

  auto bad = compile("count(//x) = = 2", sc);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "XPST0003");
  EXPECT_EQ(bad.error().start, 13u);
  EXPECT_NE(bad.error().to_string().find("XPST0003 [13-14]"), std::string::npos);

  // Messages of the caller or the data never bring " @ " into the text.
  for (const char* expr : {"error(xs:QName('err:X'), 'a @ b')", "xs:integer('1 @ 2')", "a @ b"}) {
    auto q = compile(expr, sc);
    std::string text = q ? (*q)->evaluate(nullptr).error().to_string() : q.error().to_string();
    EXPECT_EQ(text.find(" @ "), std::string::npos) << text;
  }
}

TEST(XPathBehaviour, NodeIdentityHashesAcrossRuns) {
  auto d = doc("<r><a/><a/></r>");
  ASSERT_TRUE(d);
  StaticContext sc;
  auto first = compile("/r/a", sc);
  auto again = compile("//a | /r/a[1]", sc);
  ASSERT_TRUE(first && again);
  auto x = (*first)->evaluate(NodeRef{d.get(), 0});
  auto y = (*again)->evaluate(NodeRef{d.get(), 0});
  ASSERT_TRUE(x && y);
  std::unordered_set<NodeRef, NodeRefHash> seen;
  for (const Item& it : *x) seen.insert(it.as_node());
  for (const Item& it : *y) EXPECT_FALSE(seen.insert(it.as_node()).second);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(XPathBehaviour, BooleanAndStringResults) {
  auto d = doc("<r><v>7</v><v>8</v></r>");
  ASSERT_TRUE(d);
  StaticContext sc;
  NodeRef root{d.get(), 0};
  EXPECT_EQ(*(*compile("/r/v", sc))->evaluate_boolean(root), true);
  EXPECT_EQ(*(*compile("/r/none", sc))->evaluate_boolean(root), false);
  EXPECT_EQ((*compile("('a', 'b')", sc))->evaluate_boolean(root).error().code, "FORG0006");
  EXPECT_EQ(*(*compile("/r/v", sc))->evaluate_string(root), "7");
  EXPECT_EQ(*(*compile("()", sc))->evaluate_string(root), "");
  auto seq = (*compile("(1, 0)", sc))->evaluate(root);
  EXPECT_EQ(effective_boolean_value(*seq).error().code, "FORG0006");
}

TEST(XPathBehaviour, ExternalVariablesAndPrefixedNames) {
  StaticContext sc = invoice_context();
  sc.declare_variable("limit");
  sc.declare_variable("cbc:amount");
  auto p = compile("$limit + $Q{urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2}amount", sc);
  ASSERT_TRUE(p);
  Variables vars{{"limit", {Item::integer(2)}}, {"cbc:amount", {Item::decimal(*Decimal::parse("0.5"))}}};
  RunOptions o;
  o.variables = &vars;
  EXPECT_EQ(testing::show((*p)->evaluate(nullptr, o)), "2.5");
  EXPECT_EQ((*p)->evaluate(nullptr).error().code, "XPDY0002");
}

TEST(XPathBehaviour, CacheSharesProgramsPerTextAndNamespaces) {
  StaticContext a;
  StaticContext b;
  b.declare_namespace("p", "urn:p");
  auto x1 = compile_cached("1 + 1", a);
  auto x2 = compile_cached("1 + 1", a);
  auto y = compile_cached("1 + 1", b);
  ASSERT_TRUE(x1 && x2 && y);
  EXPECT_EQ(x1->get(), x2->get());
  EXPECT_NE(x1->get(), y->get());
  auto e = compile_cached("p:x", a);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, "XPST0081");
  EXPECT_TRUE(compile_cached("p:x", b));
}

TEST(XPathBehaviour, OneProgramRunsOnManyThreads) {
  auto d = doc("<r><v>1</v><v>2</v><v>3</v></r>");
  ASSERT_TRUE(d);
  StaticContext sc;
  auto p = compile("sum(for $v in /r/v return xs:decimal($v) * 1.5) || '-' || upper-case('ü')", sc);
  ASSERT_TRUE(p);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (*(*p)->evaluate_string(NodeRef{d.get(), 0}) == "9-Ü") ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 800);
}

TEST(XPathBehaviour, ResultsOutliveTheProgram) {
  Sequence kept;
  {
    StaticContext sc;
    auto p = compile("(function($x) { $x * 2 }, 'text', 1.5)", sc);
    ASSERT_TRUE(p);
    kept = *(*p)->evaluate(nullptr);
  }
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(kept[0].is_function());
  EXPECT_EQ(kept[1].string_value(), "text");
  EXPECT_EQ(kept[2].string_value(), "1.5");
}

}  // namespace
}  // namespace lr::xpath

namespace lr::xpath {
namespace {

// Paths the engine answers by a shortcut (one evaluation of a step that
// only reads the root, the attribute index for "//@name", a let-bound
// boolean in a predicate after "//") give what the plain reading gives.
TEST(XPathBehaviour, ShortcutsGiveThePlainResults) {
  auto d = testing::doc(
      "<r a='1' xmlns:p='urn:p'><x p:a='2'><x a='3'><y>5</y></x></x><z a='4' b=''/>"
      "<x><y>6</y><y>7</y></x></r>");
  ASSERT_TRUE(d);
  StaticContext sc = testing::invoice_context();
  sc.declare_namespace("p", "urn:p");
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      // A step that reads its focus only to find the root, after "//".
      {"count(//((/r | /none)[true()]))", "1"},
      {"let $on := (1 = 1) return count(//((/r/x | /r/z)[$on]))", "3"},
      {"let $off := (1 = 2) return count(//((/r/x | /r/z)[$off]))", "0"},
      // Atomic values repeat once per node, as without the shortcut.
      {"count(/r/x/descendant-or-self::node()/string(/r/z/@a))", "9"},
      {"count(//(/r/y))", "0"},
      {"//(/r/z)/@a/string()", "4"},
      {"count(//(/r/z)/(1 div 0))", "!FOAR0001"},
      // "//@name" from the document, from an element and from an attribute.
      {"count(//@a)", "3"},
      {"string-join(//@a, ',')", "1,3,4"},
      {"count(//@p:a)", "1"},
      {"count(/r/x//@a)", "1"},
      {"count(/r/x[1]/x//@a)", "1"},
      {"count(/r/@a//@a)", "0"},
      {"not(//@none)", "true"},
      {"exists(//@b)", "true"},
      {"count(/r/x//@*)", "2"},
      // A let-bound boolean filters; a let-bound number stays a position.
      {"let $f := exists(/r/z) return count(//y[$f])", "3"},
      {"let $n := 2 return string(//y[$n])", "7"},
      {"let $n := 1 return string-join(//y[$n], ',')", "5,6"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::run(c.expr, d.get(), sc), c.want) << c.expr;
}

constexpr const char* kSteps = "<r><a n='1'><b/>t</a><a n='2'> </a><c><a n='3'/></c><b/></r>";

// A first predicate tested during the walk and a step fed by the nodes of
// the step before as they come give what the plain reading gives: positions
// count, last() and the focus a function reference keeps still see the whole
// step, and errors stay errors.
TEST(XPathBehaviour, NodeByNodeStepsGiveThePlainResults) {
  auto d = testing::doc(kSteps);
  ASSERT_TRUE(d);
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"string-join(//*[not(*) and not(normalize-space())]/name(), ',')", "b,a,a,b"},
      {"string-join(/r/*[xs:integer(@n)]/@n, ',')", "1,2"},
      {"string-join(//a[xs:integer(@n)]/@n, ',')", "1,2"},
      {"string-join(/r/*[position() > 1][@n]/name(), ',')", "a"},
      {"string(/r/*[@n][2]/@n)", "2"},
      {"string(/r/*[not(@none)][last()]/name())", "b"},
      {"string(/r/*[position() = last() - 1]/name())", "c"},
      {"string(/r/*[last#0() = 4][1]/name())", "a"},
      {"string(/r/*[. and function-lookup(xs:QName('fn:last'), 0)() = 4][1]/name())", "a"},
      {"string-join(distinct-values(//(function-lookup(xs:QName('fn:last'), 0)())), ',')", "10"},
      {"count(/r/*[xs:integer(local-name())])", "!FORG0001"},
      {"count(//*[xs:integer(local-name())])", "!FORG0001"},
      {"count(//(a|b))", "5"},
      {"string-join(//(a|c)/@n, ',')", "1,2,3"},
      {"string(/r/descendant::a/b/name())", "b"},
      {"count(/r/c/descendant-or-self::node()/string(@n))", "2"},
      {"count(//(a, 1))", "!XPTY0018"},
      {"string-join(/r/*/position(), ',')", "1,2,3,4"},
      {"string-join(/r/*/last(), ',')", "4,4,4,4"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::run(c.expr, d.get()), c.want) << c.expr;
}

// The node ids of evaluate_nodes are the nodes of evaluate, in its order;
// other items and errors as there.
TEST(XPathBehaviour, NodeIdsAreTheNodesOfTheResult) {
  auto d = testing::doc(kSteps);
  auto other = testing::doc("<o/>");
  ASSERT_TRUE(d && other);
  const NodeRef root{d.get(), d->root()};
  Variables vars{{"o", Sequence{Item::node(other.get(), other->root())}}};
  StaticContext sc = testing::invoice_context();
  sc.declare_variable("o");
  const RunOptions run{&vars};
  for (const char* expr :
       {"//*[not(*) and not(normalize-space())]", "//a[2]", "/r/*[@n][last()]", "//(a|b)", "//((/r)[true()])",
        "/r/c//a | /r/b", "(//b, 1, $o)", "let $x := /r/a return $x/b", "//@n", "//a/preceding-sibling::*[1]",
        "/r/*[2]/b", "/r/(c, a)", "//*[xs:integer(local-name())]", "//(a, 1)"}) {
    auto p = compile(expr, sc);
    ASSERT_TRUE(p) << expr;
    auto all = (*p)->evaluate(root, run);
    auto ids = (*p)->evaluate_nodes(root, run);
    ASSERT_EQ(bool(all), bool(ids)) << expr;
    if (!all) {
      EXPECT_EQ(all.error().code, ids.error().code) << expr;
      continue;
    }
    std::vector<xml::NodeId> want;
    for (const Item& it : *all)
      if (it.is_node() && it.doc() == d.get()) want.push_back(it.node_id());
    EXPECT_EQ(*ids, want) << expr;
  }
}

}  // namespace
}  // namespace lr::xpath
