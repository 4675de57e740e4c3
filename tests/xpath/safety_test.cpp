// Hostile expressions and data: every run ends with a result or an error,
// never a crash, a stack overflow or an endless run.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/xpath/test_util.h"

namespace lr::xpath {
namespace {

using testing::doc;
using testing::run;

TEST(XPathSafety, CancellationStopsARunningEvaluation) {
  StaticContext sc;
  // Without cancellation these run for hours.
  for (const char* expr : {"count(for $a in 1 to 100000, $b in 1 to 100000 return $a)",
                           "let $f := function($f, $n) { if ($n lt 0) then 0 else $f($f, $n - 1) + $f($f, $n - 1) } "
                           "return $f($f, 60)",
                           "some $a in 1 to 100000, $b in 1 to 100000 satisfies $a + $b lt 0"}) {
    auto p = compile(expr, sc);
    ASSERT_TRUE(p) << expr;
    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      cancel = true;
    });
    RunOptions o;
    o.cancel = &cancel;
    auto r = (*p)->evaluate(nullptr, o);
    stopper.join();
    ASSERT_FALSE(r) << expr;
    EXPECT_TRUE(r.error().cancelled()) << r.error().to_string();
  }
}

TEST(XPathSafety, RecursionIsBoundedWithAnError) {
  EXPECT_EQ(run("let $f := function($f) { $f($f) } return $f($f)"), "!XPDY0130");
  EXPECT_EQ(run("let $f := function($f, $n) { 1 + $f($f, $n + 1) } return $f($f, 0)"), "!XPDY0130");
}

TEST(XPathSafety, DeepNestingOfTheExpressionIsRefused) {
  const std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
  const std::string preds = "1" + [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "[1";
    return s;
  }() + std::string(100000, ']');
  std::string ifs;
  for (int i = 0; i < 5000; ++i) ifs += "if (true()) then ";
  ifs += "1";
  for (int i = 0; i < 5000; ++i) ifs += " else 0";
  for (const std::string& expr : {parens, preds, ifs}) EXPECT_EQ(run(expr), "!XPDY0130");
  // Signs are a flat list, and the nesting of rule texts is far below the bound.
  EXPECT_EQ(run(std::string(200000, '-') + "1"), "1");
  EXPECT_EQ(run(std::string(60, '(') + "1" + std::string(60, ')')), "1");
}

TEST(XPathSafety, DeepAndWideDocuments) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "<a>";
  deep += "x";
  for (int i = 0; i < 2000; ++i) deep += "</a>";
  auto d = doc(deep);
  ASSERT_TRUE(d);
  EXPECT_EQ(run("count(//a)", d.get()), "2000");
  EXPECT_EQ(run("count((//a)[last()]/ancestor::*)", d.get()), "1999");
  EXPECT_EQ(run("string(/)", d.get()), "x");
  EXPECT_EQ(run("string-length(path((//a)[last()]))", d.get()), "16000");
}

TEST(XPathSafety, RootsAndPathsWithoutWalksPerNode) {
  // The root of each of 20,000 nested nodes, and the path of each of 30,000
  // siblings, cost no walk over the ancestors or the earlier siblings.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  for (int i = 0; i < 20000; ++i) deep += "</a>";
  auto d = doc(deep);
  ASSERT_TRUE(d);
  EXPECT_EQ(run("count(//a[exists(root())][/])", d.get()), "20000");
  std::string wide = "<r>";
  for (int i = 0; i < 30000; ++i) wide += "<b/>t<c/><?p?>";
  wide += "</r>";
  auto w = doc(wide);
  ASSERT_TRUE(w);
  EXPECT_EQ(run("count(distinct-values(//b ! path(.)))", w.get()), "30000");
  // In document order, against it, and mixed with other kinds of step.
  EXPECT_EQ(run("(//b ! path(.))[last()]", w.get()), "/Q{}r[1]/Q{}b[30000]");
  EXPECT_EQ(run("string-join(((//b)[29999], (//b)[7], (//b)[30000], (//b)[8]) ! path(.), ' ')", w.get()),
            "/Q{}r[1]/Q{}b[29999] /Q{}r[1]/Q{}b[7] /Q{}r[1]/Q{}b[30000] /Q{}r[1]/Q{}b[8]");
  EXPECT_EQ(run("string-join(reverse(//c)[position() <= 2] ! path(.), ' ')", w.get()),
            "/Q{}r[1]/Q{}c[30000] /Q{}r[1]/Q{}c[29999]");
  EXPECT_EQ(run("path((/r/text())[12345])", w.get()), "/Q{}r[1]/text()[12345]");
  EXPECT_EQ(run("path((/r/processing-instruction())[3])", w.get()), "/Q{}r[1]/processing-instruction(p)[3]");
  EXPECT_EQ(run("path((//b)[1])", w.get()), "/Q{}r[1]/Q{}b[1]");
}

TEST(XPathSafety, HugeNumbersAndRangesEndWithAnError) {
  EXPECT_EQ(run("fold-left(1 to 100000, 2, function($a, $b) { $a * $a })"), "!FOAR0002");
  EXPECT_EQ(run("count(1 to 100000000000)"), "100000000000");
  EXPECT_EQ(run("(1 to 100000000000)[5]"), "!XPDY0130");
  EXPECT_EQ(run("xs:integer(string-join(for $i in 1 to 20000 return '9'))"), "!FOAR0002");
  EXPECT_EQ(run("xs:decimal(string-join(for $i in 1 to 20000 return '9'))"), "!FOCA0006");
}

TEST(XPathSafety, CraftedFieldsDoNotExplodeIntoItems) {
  // Two million line breaks would become two million items per split.
  auto d = doc("<r><note>" + std::string(2000000, '\n') + "</note></r>");
  ASSERT_TRUE(d);
  EXPECT_EQ(run("count(tokenize(/r/note, '\n'))", d.get()), "!XPDY0130");
  EXPECT_EQ(run("count(string-to-codepoints(/r/note))", d.get()), "!XPDY0130");
  EXPECT_EQ(run("count(tokenize(/r/note))", d.get()), "!XPDY0130");
  EXPECT_EQ(run("string-length(/r/note)", d.get()), "2000000");
}

TEST(XPathSafety, RegularExpressionsRunInLinearTime) {
  // A backtracking engine needs minutes for these on a crafted field.
  auto d = doc("<r><tel>" + std::string(50000, 'a') + "</tel></r>");
  ASSERT_TRUE(d);
  EXPECT_EQ(run("matches(/r/tel, '.*([0-9].*){3,}.*')", d.get()), "false");
  EXPECT_EQ(run("matches(/r/tel, '^(a+)+$')", d.get()), "true");
  EXPECT_EQ(run("matches(/r/tel, '^(a|aa)+b$')", d.get()), "false");
}

}  // namespace
}  // namespace lr::xpath
