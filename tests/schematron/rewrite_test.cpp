/*
 * Compares texts before and after the rewriting that turns XSLT function bodies and calls into
 * plain XPath. translate() wraps a body in a function element, parses it and gives the root to
 * translate_xslt_body(); the other tests call the text helpers directly. No XPath engine runs
 * here, so the expected strings count to the last blank and parenthesis.
 */
#include <gtest/gtest.h>

#include "core/schematron/rewrite.h"

namespace lr {
namespace {

// Unprefixed elements in a body are XSLT elements through the default namespace, while o: marks
// foreign ones.
constexpr const char* kHead =
    "<f xmlns='http://www.w3.org/1999/XSL/Transform' xmlns:o='urn:other' name='u:f' as='xs:boolean'>";

// EXPECT_TRUE does not end the function, so a failed parse returns early before doc is
// dereferenced. The result type is passed separately and matches the as attribute in kHead.
std::string translate(const std::string& body) {
  auto doc = xml::parse_xml_no_dtd(std::string(kHead) + body + "</f>");
  EXPECT_TRUE(doc) << (doc ? "" : doc.error());
  if (!doc) return {};
  return translate_xslt_body(*doc, doc->document_element(), std::string_view("xs:boolean"));
}

// Variables become let bindings in front of the result even when they follow the sequence in the
// source, and of several sequences the last one counts. A missing select, otherwise or whole body
// yields the empty sequence. A variable with its own type casts to that type, not to the
// function's.
TEST(TranslateXsltBody, Bodies) {
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<param name='v'/><sequence select='$v + 1'/>", "($v + 1)"},
      {"<sequence select='z'/><variable name='a' select='x'/><variable name='b' select='y'/>",
       "let $a := (x), $b := (y) return (z)"},
      {"", "()"},
      {"<sequence/>", "(())"},
      {"<variable/>", "let $_ := (()) return ()"},
      {"<choose><when test='t1'><sequence select='s1'/></when><when test='t2'><sequence select='s2'/></when>"
       "<otherwise><sequence select='o'/></otherwise></choose>",
       "(if (t1) then ((s1)) else if (t2) then ((s2)) else ((o)))"},
      {"<choose><when test='t1'><sequence select='s1'/></when></choose>", "(if (t1) then ((s1)) else (()))"},
      {"<sequence select='a'/><sequence select='b'/>", "(b)"},
      {"<o:sequence select='foreign'/><o:x select='y'/>", "(foreign)"},
      // xsl:value-of yields the string value cast to the declared result type.
      {"<value-of select='$a = 1'/>", "(xs:boolean(string-join(($a = 1) ! string(.), ' ')))"},
      // A variable given by its text content keeps that text instead of losing it.
      {"<variable name='chars'>AB'C</variable><sequence select='$chars'/>", "let $chars := ('AB''C') return ($chars)"},
      {"<variable name='w'>  </variable><sequence select='1'/>", "let $w := (()) return (1)"},
      {"<variable name='n' as='xs:integer'><value-of select='1 + 1'/></variable><sequence select='$n'/>",
       "let $n := ((xs:integer(string-join((1 + 1) ! string(.), ' ')))) return ($n)"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate(c.body), c.expected) << c.body;
}

// A call without argument gets string(.) written out. Text within quotes stays as it is: a doubled
// quote does not end a literal, and an unterminated one reaches to the end.
TEST(Rewrite, ContextCalls) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"string-length() > 3", "string-length(string(.)) > 3"},
      {"'string-length()' = normalize-space()", "'string-length()' = normalize-space(string(.))"},
      {"my-string-length()", "my-string-length(string(.))"},
      {"concat(\"it's\", normalize-space())", "concat(\"it's\", normalize-space(string(.)))"},
      {"'a''normalize-space()' or normalize-space()", "'a''normalize-space()' or normalize-space(string(.))"},
      {"'unterminated string-length()", "'unterminated string-length()"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_context_calls(c.in), c.out) << c.in;
}

// Just the whole name is replaced. A longer name, a longer prefix or a preceding letter such as ä,
// which takes two bytes in UTF-8, prevents the match; nested calls are both rewritten.
TEST(Rewrite, FunctionCalls) {
  std::vector<CompiledFunction> fns{{"u:checkPIVA", "fn-u-checkPIVA", {}, "", {}},
                                    {"u:slack", "fn-u-slack", {}, "", {}}};
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"u:checkPIVA($x) != 0", "$fn-u-checkPIVA($x) != 0"},
      {"u:checkPIVAseIT($x)", "u:checkPIVAseIT($x)"},
      {"xu:checkPIVA($x)", "xu:checkPIVA($x)"},
      {"'u:checkPIVA(' or u:slack(1,2,3)", "'u:checkPIVA(' or $fn-u-slack(1,2,3)"},
      {"(u:slack(a, u:slack(b,c,d), e))", "($fn-u-slack(a, $fn-u-slack(b,c,d), e))"},
      {"\u00e4u:slack(1)", "\u00e4u:slack(1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_function_calls(c.in, fns), c.out) << c.in;
}

// $self is added before the parenthesis that closes the call, so parentheses in arguments are
// counted and the one in the literal ')' is not. An unclosed call is completed at the end of the
// text.
TEST(Rewrite, SelfCalls) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"$fn-u-addPIVA(substring($a,2), (if ($p=0) then 1 else 0))",
       "$self(substring($a,2), (if ($p=0) then 1 else 0), $self)"},
      {"1 + $fn-u-addPIVA(')', $fn-u-addPIVA(x, 1)) + 2", "1 + $self(')', $self(x, 1, $self), $self) + 2"},
      {"$fn-u-addPIVA(open", "$self(open, $self)"},
      {"$fn-u-addPIVAx(1)", "$fn-u-addPIVAx(1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_self_calls(c.in, "fn-u-addPIVA"), c.out) << c.in;
}

// No-break, em and ideographic spaces count as white space. first_chars() counts characters, not
// bytes: three umlauts are kept although they take six bytes.
TEST(Rewrite, TextHelpers) {
  EXPECT_EQ(collapse_spaces("\n  Der Wert\u00a0von \t[Element]\u2003 fehlt \n"), "Der Wert von [Element] fehlt");
  EXPECT_EQ(trim_ws("\u3000 a b \u2028"), "a b");
  EXPECT_EQ(first_chars("\u00e4\u00f6\u00fcx", 3), "\u00e4\u00f6\u00fc");
  EXPECT_EQ(first_chars("ab", 900), "ab");
}

}  // namespace
}  // namespace lr
