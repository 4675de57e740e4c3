/*
 * Compiles Schematron text into a CompiledRuleSet and checks the resulting structure without
 * evaluating any expression. The small cases give a schema body to compile(), which wraps it with
 * schema() and adds the include text; the carried rule sets go straight to compile_schematron()
 * with the same include text. Successful results are read through their patterns, lets and
 * functions, while refusals are compared with the exact error text.
 */
#include <gtest/gtest.h>

#include "core/artefacts/embedded.h"
#include "core/schematron/rule_set.h"

namespace lr {
namespace {

std::string_view include_text() { return rule_set_include_text(); }

// The default namespace makes unprefixed elements Schematron ones, and the xsl and u prefixes are
// declared here so that a body can use them directly.
std::string schema(const std::string& body) {
  return "<schema xmlns='http://purl.oclc.org/dsdl/schematron' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'"
         " xmlns:u='utils'>" +
         body + "</schema>";
}

Expected<CompiledRuleSet> compile(const std::string& body) { return compile_schematron(schema(body), include_text()); }

// The counts are exact, so a changed rule set, or a loader that starts to drop or split something,
// shows up here and the table has to follow. Rules, asserts and rule lets are summed over the
// patterns; functions and lets belong to the whole set.
TEST(LoadSchematron, CarriedRuleSets) {
  struct Case {
    const char* key;
    std::size_t patterns, rules, asserts, rule_lets, functions, lets;
  } cases[] = {
      {"en16931-ubl", 3, 104, 979, 0, 0, 0},
      {"en16931-cii", 3, 113, 806, 0, 0, 0},
      {"xrechnung-ubl", 5, 38, 76, 18, 13, 32},
      {"xrechnung-cii", 6, 42, 71, 10, 13, 26},
  };
  for (const auto& c : cases) {
    auto text = rule_set_text(c.key);
    ASSERT_TRUE(text) << c.key;
    auto set = compile_schematron(*text, include_text());
    ASSERT_TRUE(set) << c.key << ": " << set.error();
    std::size_t rules = 0, asserts = 0, rule_lets = 0;
    for (const auto& p : set->patterns)
      for (const auto& r : p) {
        ++rules;
        asserts += r.asserts.size();
        rule_lets += r.lets.size();
      }
    EXPECT_EQ(set->patterns.size(), c.patterns) << c.key;
    EXPECT_EQ(rules, c.rules) << c.key;
    EXPECT_EQ(asserts, c.asserts) << c.key;
    EXPECT_EQ(rule_lets, c.rule_lets) << c.key;
    EXPECT_EQ(set->functions.size(), c.functions) << c.key;
    EXPECT_EQ(set->lets.size(), c.lets) << c.key;
  }
}

// Covers the defaults for missing attributes and what the loader leaves out. Two rules may define
// quantity with different values because a rule's lets are its own, unlike those of schema and
// pattern.
TEST(LoadSchematron, RulesAssertsAndMessages) {
  auto set = compile(
      "<ns prefix='cbc' uri='urn:cbc'/><pattern><rule context='a'>"
      "<let name='quantity' value='1'/><assert test='$x' id='A1' flag='warning'>\n  Der Wert von\n"
      "   <name/>\n   fehlt <value-of select='.'/>  </assert><report test='$x &gt; 0'/><assert/></rule>"
      "<rule context='b' abstract='true'><assert test='0'/></rule>"
      "<rule abstract='1'><let name='quantity' value='2'/><assert test='1'/></rule></pattern>"
      "<pattern><p>only text</p></pattern>");
  ASSERT_TRUE(set) << set.error();
  // The second pattern has no rule and is dropped.
  ASSERT_EQ(set->patterns.size(), 1u);
  const auto& rules = set->patterns[0];
  ASSERT_EQ(rules.size(), 2u);
  // The rule marked abstract='true' is left out, but abstract='1' does not count as abstract. That
  // rule has no context and gets "/".
  EXPECT_EQ(rules[1].context, "/");
  const auto& a = rules[0].asserts;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].id, "A1");
  EXPECT_EQ(a[0].flag, "warning");
  // The name element becomes [Element], value-of leaves nothing, and the line breaks and blanks
  // around them collapse.
  EXPECT_EQ(a[0].text, "Der Wert von [Element] fehlt");
  // A report speaks up when its test is true, an assert when it is false, so the report is stored
  // as an assert with the test negated.
  EXPECT_EQ(a[1].test, "not($x > 0)");
  EXPECT_EQ(a[1].flag, "fatal");
  // An assert without attributes is kept, with a test that cannot fail.
  EXPECT_EQ(a[2].id, "");
  EXPECT_EQ(a[2].test, "true()");
  // Bindings in scope on the root come first, then sch:ns in document order.
  ASSERT_GE(set->namespaces.size(), 3u);
  EXPECT_EQ(set->namespaces.back().prefix, "cbc");
  for (const auto& ns : set->namespaces) EXPECT_FALSE(ns.prefix.empty());
}

TEST(LoadSchematron, GlobalLetsAndInclude) {
  auto set = compile(
      "<let name='XR-MAJOR-MINOR-VERSION' value=\"'3.0'\"/><include href='../common.sch'/>"
      "<pattern><let name='p' value='2'/><let name='p' value='2'/></pattern>");
  ASSERT_TRUE(set) << set.error();
  // A pattern holding nothing but lets leaves no pattern, yet its lets join those of the schema.
  // Repeating p with an equal value is accepted.
  EXPECT_EQ(set->patterns.size(), 0u);
  ASSERT_GE(set->lets.size(), 2u);
  EXPECT_EQ(set->lets[0].name, "XR-MAJOR-MINOR-VERSION");
  EXPECT_EQ(set->lets.back().name, "p");
  // The version set by the schema must remain the single definition of that name, whatever the
  // included text brings.
  std::size_t versions = 0;
  for (const auto& l : set->lets) versions += l.name == "XR-MAJOR-MINOR-VERSION";
  EXPECT_EQ(versions, 1u);
}

// Lets of schema and pattern share one scope, so a second value for $a is refused. XSLT elements
// are checked at depth too: the xsl:for-each is found inside xsl:choose and xsl:when. An include
// without href is reported with an empty name, which explains the two blanks in its message.
TEST(LoadSchematron, Refusals) {
  struct Case {
    const char* body;
    const char* refusal;
  } cases[] = {
      {"<let name='a' value='1'/><pattern><let name='a' value='2'/></pattern>",
       "Variable $a ist mehrfach mit unterschiedlichem Wert definiert"},
      {"<pattern><rule abstract='true'><extends rule='x'/></rule></pattern>",
       "Regeln mit sch:extends werden nicht unterstützt"},
      {"<include href='other.sch'/>", "include other.sch nicht gefunden"},
      {"<include/>", "include  nicht gefunden"},
      {"<xsl:function name='u:f'><xsl:param name='a'/><xsl:if test='1'/></xsl:function>",
       "Funktion u:f: XSLT-Element xsl:if wird nicht unterstützt"},
      {"<xsl:function name='u:g'><xsl:choose><xsl:when test='1'><xsl:for-each select='.'/></xsl:when>"
       "</xsl:choose></xsl:function>",
       "Funktion u:g: XSLT-Element xsl:for-each wird nicht unterstützt"},
  };
  for (const auto& c : cases) {
    auto set = compile(c.body);
    ASSERT_FALSE(set) << c.body;
    EXPECT_EQ(set.error(), c.refusal);
  }
}

TEST(LoadSchematron, Functions) {
  auto set = compile(
      "<xsl:function name='u:check-IBAN' as='xs:boolean'><o:note xmlns:o='urn:o'/><xsl:sequence select='1'/>"
      "</xsl:function>"
      "<xsl:function name='u:add' as='xs:integer'><xsl:param name='a' as='xs:string'/>"
      "<xsl:sequence select='if ($a = \"\") then 0 else 1 + u:add(substring($a, 2))'/></xsl:function>"
      "<pattern><rule context='x'><assert test='u:add(.) = string-length()'/></rule></pattern>");
  ASSERT_TRUE(set) << set.error();
  ASSERT_EQ(set->functions.size(), 2u);
  // The element from a foreign namespace is ignored rather than refused. The body does not call
  // itself, so no parameter is added.
  const auto& iban = set->functions[0];
  EXPECT_EQ(iban.variable, "fn-u-check-IBAN");
  EXPECT_TRUE(iban.params.empty());
  EXPECT_EQ(iban.as, "xs:boolean");
  const auto& add = set->functions[1];
  // An XPath inline function cannot call itself by name. A recursive function therefore gets an
  // extra untyped parameter self, and each inner call passes $self on as its last argument.
  ASSERT_EQ(add.params.size(), 2u);
  EXPECT_EQ(add.params[1].name, "self");
  EXPECT_FALSE(add.params[1].as);
  EXPECT_EQ(add.body, "(if ($a = \"\") then 0 else 1 + $self(substring($a, 2), $self))");
  // A call from outside keeps its own arguments and does not mention self. The same test also has
  // its empty string-length() completed.
  EXPECT_EQ(set->patterns[0][0].asserts[0].test, "$fn-u-add(.) = string-length(string(.))");
}

}  // namespace
}  // namespace lr
