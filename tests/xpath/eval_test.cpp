#include <gtest/gtest.h>

#include "core/xpath/xpath.h"

namespace lr::xpath {
namespace {

std::string eval_str(std::string_view expr, const xml::Document* doc = nullptr) {
  StaticContext sc;
  auto p = compile(expr, sc);
  if (!p) return "ERR " + p.error().to_string();
  Result<Sequence> r = Sequence{};
  if (doc) {
    r = (*p)->evaluate(NodeRef{doc, 0});
  } else {
    r = (*p)->evaluate(nullptr);
  }
  if (!r) return "ERR " + r.error().to_string();
  std::string s;
  for (std::size_t i = 0; i < r->size(); ++i) {
    if (i) s += ' ';
    s += (*r)[i].string_value();
  }
  return s;
}

TEST(XPathSmoke, Basics) {
  EXPECT_EQ(eval_str("1 + 2"), "3");
  EXPECT_EQ(eval_str("'a' || 'b'"), "ab");
  EXPECT_EQ(eval_str("for $i in 1 to 3 return $i * 2"), "2 4 6");
  EXPECT_EQ(eval_str("let $f := function($x) { $x + 1 } return $f(41)"), "42");
  EXPECT_EQ(eval_str("xs:decimal('0.1') + 0.2"), "0.3");
  EXPECT_EQ(eval_str("upper-case('straße')"), "STRASSE");
  auto doc = load_document("<a><b x='1'>t1</b><b x='2'>t2</b><c/></a>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(eval_str("/a/b[2]", doc->get()), "t2");
  EXPECT_EQ(eval_str("count(//b)", doc->get()), "2");
  EXPECT_EQ(eval_str("//b[@x = 2]/string()", doc->get()), "t2");
  EXPECT_EQ(eval_str("path(//b[2]/@x)", doc->get()), "/Q{}a[1]/Q{}b[2]/@x");
  EXPECT_EQ(eval_str("matches('abc', '^a.c$')"), "true");
}

}  // namespace
}  // namespace lr::xpath
