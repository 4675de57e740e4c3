// The CEN unit test sets: each <test> of a testSet holds one small invoice and
// the EN 16931 rule ids that must succeed, fail or warn on it.

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/official/rule_check.h"

namespace lr {
namespace {

namespace fs = std::filesystem;

// libxml2 keeps the prefix apart from the name, so this is the local name and the prefix a file
// uses makes no difference.
std::string name_of(xmlNodePtr n) { return reinterpret_cast<const char*>(n->name); }

// Text of the node and all below it, without blanks at either end. The libxml2 string is a copy
// the caller must free. For text of blanks alone the search finds nothing and the erase clears the
// string.
std::string content_of(xmlNodePtr n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  return s;
}

// One <test>: where it stands, its invoice as a document of its own, and the results expected of
// it.
struct UnitCase {
  std::string where;
  std::string xml;
  std::vector<std::pair<std::string, std::string>> expect;  // (kind, rule id)
};

// Turns each <test> that holds an invoice into a case. A file that cannot be parsed gives an empty
// list and no error, so only the total count in the test below can reveal it.
std::vector<UnitCase> read_test_set(const fs::path& file) {
  std::vector<UnitCase> cases;
  xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
  if (!doc) return cases;
  int n = 0;
  for (xmlNodePtr t = xmlDocGetRootElement(doc)->children; t; t = t->next) {
    if (t->type != XML_ELEMENT_NODE || name_of(t) != "test") continue;
    UnitCase c;
    // The number counts all <test> elements, those without an invoice too, so it can be used to
    // find the place in the file.
    c.where = file.filename().string() + " #" + std::to_string(++n);
    for (xmlNodePtr k = t->children; k; k = k->next) {
      if (k->type != XML_ELEMENT_NODE) continue;
      if (name_of(k) == "assert") {
        for (xmlNodePtr e = k->children; e; e = e->next)
          if (e->type == XML_ELEMENT_NODE && name_of(e) != "description" && name_of(e) != "scope")
            c.expect.emplace_back(name_of(e), content_of(e));
        continue;
      }
      // Any child that is not <assert> is taken as the invoice and written out as its own
      // document. Its prefixes may be declared further up in the test set, so the copied root must
      // get the declarations itself to be readable alone.
      xmlDocPtr one = xmlNewDoc(BAD_CAST "1.0");
      xmlNodePtr copy = xmlDocCopyNode(k, one, 1);
      xmlDocSetRootElement(one, copy);
      xmlReconciliateNs(one, copy);
      xmlChar* mem = nullptr;
      int size = 0;
      xmlDocDumpMemoryEnc(one, &mem, &size, "UTF-8");
      c.xml.assign(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
      xmlFree(mem);
      xmlFreeDoc(one);
    }
    if (!c.xml.empty()) cases.push_back(std::move(c));
  }
  xmlFreeDoc(doc);
  return cases;
}

TEST(CenUnitSets, En16931RulesGiveTheExpectedResults) {
  const fs::path base = fs::path(LR_CORPUS_DIR) / "en16931" / "test";
  struct Folder {
    const char* name;
    const char* key;
  } folders[] = {{"Invoice-unit-UBL", "en16931-ubl"}, {"CreditNote-unit-UBL", "en16931-ubl"}, {"cii", "en16931-cii"}};
  // Counts the expectations compared. The lower bound at the end keeps a folder of unreadable
  // files from passing as a success.
  std::size_t checked = 0;
  std::vector<std::string> wrong;
  for (const auto& f : folders) {
    auto set = prepared_rule_set(f.key);
    ASSERT_TRUE(set) << set.error();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(base / f.name))
      if (e.path().extension() == ".xml") files.push_back(e.path());
    // A directory is listed in no fixed order; sorting keeps the failure text the same from run to
    // run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      for (const auto& c : read_test_set(file)) {
        auto out = evaluate_rule_set(**set, c.xml);
        if (!out) {
          wrong.push_back(c.where + ": " + out.error());
          continue;
        }
        std::map<std::string, std::set<std::string>> flags;  // rule id -> flags of its hits
        for (const auto& h : out->hits) flags[h.id].insert(h.flag);
        std::set<std::string> unevaluable;
        // An entry begins with the rule id and a colon, so "BR-99: XPTY0004 ..." gives BR-99.
        for (const auto& u : out->unevaluable) unevaluable.insert(u.substr(0, u.find(':')));
        for (const auto& [kind, id] : c.expect) {
          ++checked;
          bool hit = flags.count(id) > 0;
          // Success needs more than the absence of a hit: a rule that could not be evaluated does
          // not count as passed. A warning must carry that very flag, while any other kind is met
          // by fatal or error alike.
          bool ok = kind == "success"   ? !hit && !unevaluable.count(id)
                    : kind == "warning" ? hit && flags[id].count("warning")
                                        : hit && (flags[id].count("fatal") || flags[id].count("error"));
          if (!ok) wrong.push_back(c.where + ": expected " + kind + " of " + id);
        }
      }
    }
  }
  EXPECT_GT(checked, 500u);
  std::string all;
  for (const auto& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << checked << " expectations differ:\n" << all;
}

}  // namespace
}  // namespace lr
