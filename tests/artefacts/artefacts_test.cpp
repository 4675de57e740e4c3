/*
 * Compares the artefact texts built into the program with the folder on disk, then checks the
 * lookups on top of them: rule set keys, versions and display names. The last test parses each
 * rule set with libxml2 and counts its parts. There a walk over the top level hands patterns to a
 * second walk and continues into the include text wherever a schema includes something. The counts
 * gather in one object per rule set, so the tests share no state and need no order.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/artefacts/embedded.h"
#include "tests/support/support.h"

namespace {

using lr::test::slurp;

namespace fs = std::filesystem;

// Works in both directions: each file on disk must be found with equal bytes, and the equal totals
// at the end rule out a carried text that has no file.
TEST(Artefacts, EveryTextOfTheFolderIsCarriedByteForByte) {
  const fs::path root = LR_ARTEFACTS_DIR;
  std::size_t on_disk = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto ext = e.path().extension();
    // Other files of the folder are passed over and do not count towards the total.
    if (!e.is_regular_file() || (ext != ".sch" && ext != ".xsd")) continue;
    ++on_disk;
    // The lookup key is the path below the root with forward slashes, whatever the platform's
    // separator is.
    const auto rel = fs::relative(e.path(), root).generic_string();
    const auto carried = lr::embedded_file(rel);
    ASSERT_TRUE(carried) << rel;
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not two complete files.
    EXPECT_TRUE(*carried == slurp(e.path())) << rel;  // escapes, NULs, CR LF intact
  }
  EXPECT_EQ(on_disk, 25u);  // 4 rule sets, the include text, 20 schema files
  EXPECT_EQ(lr::embedded_files().size(), on_disk);
  EXPECT_FALSE(lr::embedded_file("README.md"));
  EXPECT_FALSE(lr::embedded_file("xsd/cii/crossindustryinvoice_100pd16b.xsd"));
}

// Keys match exactly: another case ("XRechnung-ubl") or a mere beginning ("en16931") finds
// nothing.
TEST(Artefacts, RuleSetKeysAreExact) {
  for (std::string_view key : {"en16931-ubl", "en16931-cii", "xrechnung-ubl", "xrechnung-cii"}) {
    const auto text = lr::rule_set_text(key);
    ASSERT_TRUE(text) << key;
    EXPECT_NE(text->find("http://purl.oclc.org/dsdl/schematron"), std::string_view::npos);
  }
  EXPECT_FALSE(lr::rule_set_text("XRechnung-ubl"));
  EXPECT_FALSE(lr::rule_set_text("en16931"));
  EXPECT_NE(lr::rule_set_include_text().find("variable-pattern"), std::string_view::npos);
}

// The literals are those of the artefacts in the folder, so replacing the artefacts means updating
// them here.
TEST(Artefacts, VersionsAndDisplayNamesComeFromTheTexts) {
  const auto& v = lr::embedded_versions();
  EXPECT_EQ(v.en16931, "1.3.16");
  EXPECT_EQ(v.xrechnungSchematron, "2.5.1-SNAPSHOT");
  EXPECT_EQ(v.xrechnung, "3.0.2");
  // The CII texts carry the same versions as the UBL ones read above.
  const auto en_cii = *lr::rule_set_text("en16931-cii");
  // The search is limited to the text before the schema element, so the same words further down
  // cannot satisfy it.
  EXPECT_NE(en_cii.substr(0, en_cii.find("<schema")).find("Schematron version " + v.en16931), std::string_view::npos);
  EXPECT_NE(
      lr::rule_set_text("xrechnung-cii")
          ->find("<title>Schematron Version " + v.xrechnungSchematron + " - XRechnung " + v.xrechnung + " compatible"),
      std::string_view::npos);

  // The display name depends on the rule set family only, hence UBL and CII must give the same
  // one.
  EXPECT_EQ(lr::rule_set_display_name("en16931-ubl"), "EN 16931 Validation Artefacts 1.3.16 (CEN/TC 434)");
  EXPECT_EQ(lr::rule_set_display_name("en16931-cii"), lr::rule_set_display_name("en16931-ubl"));
  EXPECT_EQ(lr::rule_set_display_name("xrechnung-cii"),
            "XRechnung-Schematron 2.5.1-SNAPSHOT für XRechnung 3.0.2 (KoSIT)");
  EXPECT_EQ(lr::rule_set_display_name("xrechnung-ubl"), lr::rule_set_display_name("xrechnung-cii"));
}

// Counts of a Schematron text as the rule compiler reads it: patterns with at
// least one non-abstract rule, such rules, their asserts and reports, their
// lets, the functions and the distinct global lets (include text included).
struct Counts {
  // The order of the fields is the order of the numbers in the table of expected counts.
  int patterns = 0, rules = 0, asserts = 0, ruleLets = 0, functions = 0, globalLets = 0;
  bool operator==(const Counts&) const = default;
};

constexpr const char* kSch = "http://purl.oclc.org/dsdl/schematron";
constexpr const char* kXsl = "http://www.w3.org/1999/XSL/Transform";

// Compares namespace and local name, so the prefix used in a text does not matter. The node type
// comes first because children also include text and comments.
bool is(const xmlNode* n, const char* ns, const char* local) {
  return n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST ns) &&
         xmlStrEqual(n->name, BAD_CAST local);
}

// One object serves one rule set. The set of names lives as long as the counts, so a let that
// occurs both in the schema and in the include text is counted once.
struct Counter {
  Counts c;
  std::set<std::string> lets;
  void let(const xmlNode* n) {
    // xmlGetProp returns a copy that the caller must free. The name is put into the set before
    // that, and a let without a name counts under the empty string.
    xmlChar* name = xmlGetProp(n, BAD_CAST "name");
    if (lets.insert(name ? reinterpret_cast<char*>(name) : "").second) ++c.globalLets;
    xmlFree(name);
  }
  void pattern(const xmlNode* p) {
    int rules = 0;
    for (auto* r = p->children; r; r = r->next) {
      // A let directly below a pattern counts as global. Only those inside a rule are rule lets.
      if (is(r, kSch, "let")) let(r);
      if (!is(r, kSch, "rule")) continue;
      xmlChar* abstract = xmlGetProp(r, BAD_CAST "abstract");
      // A missing attribute, or another value than "true", leaves the rule concrete. Abstract
      // rules are skipped together with their asserts and lets.
      const bool skip = abstract && xmlStrEqual(abstract, BAD_CAST "true");
      xmlFree(abstract);
      if (skip) continue;
      ++rules;
      for (auto* a = r->children; a; a = a->next) {
        if (is(a, kSch, "assert") || is(a, kSch, "report")) ++c.asserts;
        if (is(a, kSch, "let")) ++c.ruleLets;
      }
    }
    // A pattern holding nothing but abstract rules adds to no count, apart from its own lets.
    if (rules > 0) ++c.patterns;
    c.rules += rules;
  }
  void schema(const xmlNode* s) {
    for (auto* n = s->children; n; n = n->next) {
      if (is(n, kSch, "let")) let(n);
      if (is(n, kSch, "pattern")) pattern(n);
      if (is(n, kXsl, "function")) ++c.functions;
      // Whatever file the include names, the one embedded include text is walked. Its root may be
      // a pattern itself or a wrapper around top-level elements.
      if (is(n, kSch, "include"))
        with_root(lr::rule_set_include_text(), [&](const xmlNode* r) {
          if (is(r, kSch, "pattern")) pattern(r);
          else schema(r);
        });
    }
  }
  // The document is freed once f returns, so f must not keep nodes. A failed parse leaves only
  // this function: f is not called and the counts stay zero, which the comparison then reports
  // too.
  template <class F>
  static void with_root(std::string_view text, F f) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr);
    f(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
  }
};

TEST(Artefacts, RuleSetCounts) {
  // Example: {5, 38, 76, 18, 13, 32} means 5 patterns, 38 rules, 76 asserts and reports, 18 rule
  // lets, 13 functions and 32 global lets.
  const std::map<std::string, Counts> expected{
      {"en16931-ubl", {3, 104, 979, 0, 0, 0}},
      {"en16931-cii", {3, 113, 806, 0, 0, 0}},
      {"xrechnung-ubl", {5, 38, 76, 18, 13, 32}},
      {"xrechnung-cii", {6, 42, 71, 10, 13, 26}},
  };
  for (const auto& [key, want] : expected) {
    Counter counter;
    Counter::with_root(*lr::rule_set_text(key), [&](const xmlNode* r) { counter.schema(r); });
    const Counts& got = counter.c;
    // Counts has no output operator, so the numbers are written out to make a failure readable.
    EXPECT_EQ(got, want) << key << ": " << got.patterns << " patterns, " << got.rules << " rules, " << got.asserts
                         << " asserts, " << got.ruleLets << " rule lets, " << got.functions << " functions, "
                         << got.globalLets << " global lets";
  }
}

}  // namespace
