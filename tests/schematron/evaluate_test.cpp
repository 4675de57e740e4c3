/*
 * Runs compiled rule sets against small XML documents and checks which nodes are reported, which
 * expressions are recorded as unevaluable and how many evaluations are counted. The evaluation
 * tests build a CompiledRuleSet by hand, mostly from rule() and check(), and pass it to
 * evaluate_rule_set() with the document text; hit_ids() then reduces hits to id@location strings.
 * Two table tests cover the helpers that turn a rule context into a path and an engine path into a
 * readable location. The last test compiles and prepares the embedded rule sets without evaluating
 * a document.
 */
#include <gtest/gtest.h>

#include "core/artefacts/embedded.h"
#include "core/schematron/bind.h"
#include "core/schematron/evaluate.h"

namespace lr {
namespace {

// A top-level | splits the context into alternatives, and one that does not start with / gets //
// in front. A | inside a predicate, a string or parentheses does not split, which is why
// (/ubl:Invoice | /cn:CreditNote)[$isCVD] is wrapped as a whole. Blank alternatives vanish, so " |
// \n " gives an empty text.
TEST(Evaluate, ContextExpression) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"cac:InvoiceLine | cac:CreditNoteLine", "//(cac:InvoiceLine) | //(cac:CreditNoteLine)"},
      {"/ubl:Invoice | /cn:CreditNote", "/ubl:Invoice | /cn:CreditNote"},
      {"(/ubl:Invoice | /cn:CreditNote)[$isCVD]", "//((/ubl:Invoice | /cn:CreditNote)[$isCVD])"},
      {"a[@x = '|'] |b", "//(a[@x = '|']) | //(b)"},
      {"a[b | c]", "//(a[b | c])"},
      {" | \n ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(context_expression(c.in), c.out) << c.in;
}

// Namespace parts and the position [1] are dropped, other positions stay: [11] must survive
// although it begins like [1]. Unbalanced braces are tolerated; in "}x{y" the stray } goes and
// everything from the open { on is cut.
TEST(Evaluate, CleanLocation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/Q{urn:oasis:names:specification:ubl:schema:xsd:Invoice-2}Invoice[1]"
       "/Q{urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2}InvoiceLine[2]"
       "/Q{urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2}ID[1]",
       "/Invoice/InvoiceLine[2]/ID"},
      {"/Q{}a[1]/@currencyID", "/a/@currencyID"},
      {"/Q{u}b[11]/Q{u}c[1]", "/b[11]/c"},
      {"}x{y", "x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_location(c.in), c.out) << c.in;
}

// A small set over a document <r><a n='1'/><a n='2'/><a n='3'/><b/></r>.
constexpr const char* kDoc = "<r xmlns:p='urn:p'><a n='1'/><a n='2'/><a n='3'/><b/><p:c/></r>";

// The parameters put the optional lets last, while the aggregate is filled in the order context,
// lets, asserts.
CompiledRule rule(std::string context, std::vector<CompiledAssert> asserts, std::vector<LetBinding> lets = {}) {
  return {std::move(context), std::move(lets), std::move(asserts)};
}

// The text has to be built before the return statement moves id away. check("P2", "self::b") gives
// the flag fatal and the text "[P2] Text".
CompiledAssert check(std::string id, std::string test, std::string flag = "fatal") {
  std::string text = "[" + id + "] Text";
  return {std::move(id), std::move(flag), std::move(test), std::move(text)};
}

// Keeps the order of the hits, so comparing with an expected list also fixes the order in which
// they are reported.
std::vector<std::string> hit_ids(const RuleSetResult& r) {
  std::vector<std::string> ids;
  for (const auto& h : r.hits) ids.push_back(h.id + "@" + h.location);
  return ids;
}

// Within one pattern a node belongs to the first rule whose context matches it. The first a goes
// to P1-first, the other two to P1-all, and the third rule gets no node, so its broken test is not
// even recorded. The second pattern starts afresh and sees the same nodes again.
TEST(Evaluate, FirstRuleOfPatternTakesNode) {
  CompiledRuleSet set;
  set.namespaces = {{"p", "urn:p"}};
  // A let may use an earlier one, and a rule's let may use those of the set: limit 2 makes twice
  // 4, t takes that value, and P2-c holds without a hit.
  set.lets = {{"limit", "2"}, {"twice", "$limit * 2"}};
  set.patterns = {
      {rule("a[@n = 1]", {check("P1-first", "false()")}), rule("a", {check("P1-all", "@n < $limit")}),
       rule("a", {check("P1-never", "this is not XPath")})},
      {rule("a | b", {check("P2", "self::b")}), rule("p:c", {check("P2-c", "$t = 4")}, {{"t", "$twice"}})},
  };
  auto out = evaluate_rule_set(set, kDoc);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(hit_ids(*out), (std::vector<std::string>{"P1-first@/r/a", "P1-all@/r/a[2]", "P1-all@/r/a[3]", "P2@/r/a",
                                                     "P2@/r/a[2]", "P2@/r/a[3]"}));
  EXPECT_TRUE(out->unevaluable.empty()) << out->unevaluable[0];
  // P1-first runs on one node, P1-all on two, P2 on three a and one b, P2-c on p:c.
  EXPECT_EQ(out->evaluated, 1u + 2u + 4u + 1u);
  EXPECT_EQ(out->hits[0].flag, "fatal");
  EXPECT_EQ(out->hits[0].text, "[P1-first] Text");
}

TEST(Evaluate, FailuresAreRecordedNotHits) {
  // The test must run in full length: cut within the blanks it would end in "or" and not compile.
  // It holds for n = 1 and fails for 2 and 3, giving the two expected hits.
  std::string long_test = "xs:integer(@n) = 1 or " + std::string(1000, ' ') + "false()";
  CompiledRuleSet set;
  set.patterns = {{
      rule("", {check("E0", "true()")}),
      rule("a[", {check("E1", "true()")}),
      rule("a", {check("SYN", "1 +"), check("DYN", "xs:integer('x' || @n) = 1"), check("LONG", long_test)}),
      rule("b", {check("ABS", "error()")}),
  }};
  auto out = evaluate_rule_set(set, kDoc);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(hit_ids(*out), (std::vector<std::string>{"LONG@/r/a[2]", "LONG@/r/a[3]"}));
  const auto& u = out->unevaluable;
  // Two contexts, SYN once because it fails on compiling, DYN once for each of the three a nodes
  // because it fails on running, and ABS once.
  ASSERT_EQ(u.size(), 7u);
  EXPECT_EQ(u[0].rfind("Kontext : ", 0), 0u) << u[0];
  EXPECT_EQ(u[1].rfind("Kontext a[: ", 0), 0u) << u[1];
  EXPECT_EQ(u[2].rfind("SYN: ", 0), 0u) << u[2];
  EXPECT_NE(u[2].find(" in boolean(1 +)"), std::string::npos) << u[2];
  const char* where[] = {" @ /r/a in boolean(", " @ /r/a[2] in boolean(", " @ /r/a[3] in boolean("};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(u[3 + i].rfind("DYN: ", 0), 0u) << u[3 + i];
    EXPECT_NE(u[3 + i].find(where[i]), std::string::npos) << u[3 + i];
  }
  EXPECT_EQ(u[6].rfind("ABS: ", 0), 0u);
  // 3 nodes x (DYN + LONG) + ABS on b; SYN is never run.
  EXPECT_EQ(out->evaluated, 7u);
}

TEST(Evaluate, FailuresOfOneAssertBeyondTheListAreCounted) {
  std::string doc = "<r>";
  for (std::uint64_t i = 0; i < kListedHitsPerAssert + 5; ++i) doc += "<a/>";
  doc += "<b/></r>";
  CompiledRuleSet set;
  set.patterns = {
      {rule("a", {check("MANY", "false()"), check("ERR", "error()")}), rule("b", {check("ONE", "false()")})}};
  auto out = evaluate_rule_set(set, doc);
  ASSERT_TRUE(out) << out.error();
  const auto& h = out->hits;
  // MANY fails on kListedHitsPerAssert + 5 nodes. The listed ones are followed by a single entry
  // without location that carries the remaining 5, and ONE on b comes last, hence the + 2.
  ASSERT_EQ(h.size(), kListedHitsPerAssert + 2);
  EXPECT_EQ(h[kListedHitsPerAssert - 1].location, "/r/a[10000]");
  EXPECT_EQ(h[kListedHitsPerAssert - 1].unlisted, 0u);
  EXPECT_EQ(h[kListedHitsPerAssert].id, "MANY");
  EXPECT_EQ(h[kListedHitsPerAssert].location, "");
  EXPECT_EQ(h[kListedHitsPerAssert].unlisted, 5u);
  EXPECT_EQ(h.back().id + "@" + h.back().location, "ONE@/r/b");
  // Recorded errors stop at the same limit, but with no entry for the rest. The evaluated count
  // below still includes the nodes beyond it.
  EXPECT_EQ(out->unevaluable.size(), kListedHitsPerAssert);
  EXPECT_EQ(out->evaluated, 2 * (kListedHitsPerAssert + 5) + 1);
}

TEST(Evaluate, ExpressionTextsAreCut) {
  std::string pad(1000, ' ');
  CompiledRuleSet set;
  // The context picks a single node, so the failing run of D leaves one entry just as the compile
  // error of S does. Both texts are longer than either limit: 600 characters are kept for a
  // compile error, 900 for a runtime error.
  set.patterns = {{rule("a[@n = 1]", {check("S", "1 +" + pad), check("D", "error()" + pad)})}};
  auto out = evaluate_rule_set(set, kDoc);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->unevaluable.size(), 2u);
  auto tail = [](const std::string& e) { return e.substr(e.find(" in ") + 4); };
  EXPECT_EQ(tail(out->unevaluable[0]).size(), 600u);
  EXPECT_EQ(tail(out->unevaluable[1]).size(), 900u);
}

TEST(Evaluate, CancelledRunStops) {
  CompiledRuleSet set;
  set.patterns = {{rule("a", {check("C", "count(//*) > 0")})}};
  // Set before the run starts, so the result must be an error and not an empty list of hits.
  std::atomic<bool> cancel{true};
  auto out = evaluate_rule_set(set, kDoc, &cancel);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Regelprüfung abgebrochen");
}

TEST(Evaluate, UnreadableInvoice) {
  CompiledRuleSet set;
  auto out = evaluate_rule_set(set, "<r><unclosed></r>");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().rfind("XML für Regelprüfung nicht lesbar: ", 0), 0u);
}

// Every context, assert and let of the carried rule sets, bound as the
// evaluation binds them, must compile on the engine.
TEST(Evaluate, CarriedRuleSetsCompile) {
  for (const char* path : {"en16931-ubl", "en16931-cii", "xrechnung-ubl", "xrechnung-cii"}) {
    auto set = compile_schematron(*rule_set_text(path), rule_set_include_text());
    ASSERT_TRUE(set) << path << ": " << set.error();
    auto prepared = prepare_rule_set(*set);
    ASSERT_TRUE(prepared.path);
    for (std::size_t p = 0; p < prepared.patterns.size(); ++p)
      for (std::size_t r = 0; r < prepared.patterns[p].size(); ++r) {
        // Prepared patterns and rules keep the indexes of the compiled set, which lets a failure
        // be reported with the original context text.
        const auto& pr = prepared.patterns[p][r];
        EXPECT_TRUE(pr.context) << path << " context " << set->patterns[p][r].context << ": "
                                << pr.context.error().to_string();
        for (const auto& a : pr.asserts)
          EXPECT_TRUE(a.program) << path << ": " << a.program.error().to_string() << " in " << a.text();
      }
    xpath::StaticContext ctx;
    for (const auto& ns : set->namespaces) ctx.declare_namespace(ns.prefix, ns.uri);
    for (const auto& l : set->lets) {
      // The value alone would not compile if it uses other variables, so the bindings it needs are
      // put in front of it.
      auto compiled = xpath::compile(bind_expression(*set, {l.value}) + l.value, ctx);
      EXPECT_TRUE(compiled) << path << " let " << l.name << ": " << compiled.error().to_string();
    }
  }
}

}  // namespace
}  // namespace lr
