/*
 * Checks how a flat list of invoice lines is turned into a tree through the parent ids.
 * nest_cii_lines is compared with hand-written shapes and with a simple recursive search that
 * serves as the reference. Two large inputs, one a deep chain and one very wide, cover the depth
 * limit and the handling of repeated ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/cii/cii_blocks.h"
#include "tests/cii/cii_support.h"

namespace lr {
namespace {

using namespace cii_test;

InvoiceLine line(Text id, Text parent, std::string name) {
  InvoiceLine l;
  l.id = std::move(id);
  l.parentLineId = std::move(parent);
  l.name = std::move(name);
  return l;
}

// The nesting written out literally, without index: a list's own lines are
// compared before any of their sub-lines, sub-lists one after another.
std::optional<InvoiceLine> attach_literally(std::vector<InvoiceLine>& list, const std::string& parent, InvoiceLine l) {
  // The whole level is compared before going deeper, which gives a shallow match priority. nullopt
  // tells the caller that the line has found its place.
  for (auto& candidate : list)
    if (candidate.id == parent) {
      candidate.subLines.push_back(std::move(l));
      return std::nullopt;
    }
  for (auto& candidate : list) {
    // The line is moved into the recursive call and handed back if nothing matched. It must be
    // stored in l again, or the next sub-list would be searched with an emptied line.
    auto back = attach_literally(candidate.subLines, parent, std::move(l));
    if (!back) return std::nullopt;
    l = std::move(*back);
  }
  return l;
}

std::vector<InvoiceLine> nest_literally(std::vector<InvoiceLine> lines) {
  std::vector<InvoiceLine> top;
  for (auto& l : lines) {
    // Lines are placed one at a time in input order, so a parent is found only if it came earlier.
    // An unknown parent leaves the line at the top level.
    if (!l.parentLineId) {
      top.push_back(std::move(l));
      continue;
    }
    // The id is copied because the line that owns it is moved away in the very call that also
    // takes the id.
    std::string parent = *l.parentLineId;
    if (auto back = attach_literally(top, parent, std::move(l))) top.push_back(std::move(*back));
  }
  return top;
}

// Writes a tree as text, with a blank after each line and sub-lines in brackets: a with child b
// and grandchild c gives "a(b(c ) ) ".
std::string shape(const std::vector<InvoiceLine>& lines) {
  std::string out;
  for (const auto& l : lines) out += *l.name + (l.subLines.empty() ? "" : "(" + shape(l.subLines) + ")") + " ";
  return out;
}

// Expects no warnings, so inputs given to this helper must stay within the nesting limit.
std::string nest(std::vector<InvoiceLine> lines) {
  std::vector<std::string> warnings;
  auto nested = nest_cii_lines(std::move(lines), warnings);
  EXPECT_TRUE(warnings.empty());
  return shape(nested);
}

TEST(CiiNesting, SearchOrderOfParents) {
  struct Case {
    const char* what;
    std::vector<InvoiceLine> lines;
    const char* shape;
  };
  // Order matters within each row. In the fourth, b has id X below a, then c arrives at the top
  // level with the same id. Line d asks for X and goes to c, since top-level lines are compared
  // first.
  const Case cases[] = {
      {"sub-line of a sub-line", {line("1", {}, "a"), line("2", "1", "b"), line("3", "2", "c")}, "a(b(c ) ) "},
      {"unknown parent and parent after child",
       {line("1", "9", "a"), line("2", "3", "b"), line("3", {}, "c")},
       "a b c "},
      {"two top-level lines with one id: the first takes it",
       {line("1", {}, "a"), line("1", {}, "b"), line("2", "1", "c")},
       "a(c ) b "},
      {"a later top-level line wins over an earlier sub-line of that id",
       {line("1", {}, "a"), line("X", "1", "b"), line("X", {}, "c"), line("4", "X", "d")},
       "a(b ) c(d ) "},
      {"within one subtree the shallower line wins over the earlier deeper one",
       {line("1", {}, "a"), line("5", "1", "b"), line("X", "5", "c"), line("X", "1", "d"), line("7", "X", "e")},
       "a(b(c ) d(e ) ) "},
      {"an earlier subtree is searched completely before a later one",
       {line("1", {}, "a"), line("2", {}, "b"), line("5", "1", "c"), line("X", "5", "d"), line("X", "2", "e"),
        line("7", "X", "f")},
       "a(c(d(f ) ) ) b(e ) "},
      {"a line naming itself stays where it is", {line("1", "1", "a")}, "a "},
  };
  for (const auto& c : cases) EXPECT_EQ(nest(c.lines), c.shape) << c.what;
}

TEST(CiiNesting, IndexAgreesWithTheLiteralSearchOnRandomLines) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(4711);
  const char* ids[] = {"1", "2", "3", "4"};
  for (int round = 0; round < 500; ++round) {
    std::vector<InvoiceLine> lines;
    int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      Text id, parent;
      // About one line in five has no id and one in three no parent. With four ids for up to
      // twelve lines, duplicates, self-references and forward references come up often.
      if (rng() % 5) id = ids[rng() % 4];
      if (rng() % 3) parent = ids[rng() % 4];
      lines.push_back(line(id, parent, std::to_string(i)));
    }
    ASSERT_EQ(nest(lines), shape(nest_literally(lines))) << "round " << round;
  }
}

// A hostile document: every line names the one before it. Nesting stops at a
// fixed depth (deeper lines go back to the top level, nothing is lost), and the
// time stays linear.
TEST(CiiNesting, HundredThousandChainedParentsStayBounded) {
  constexpr int kLines = 100000;
  std::string body;
  body.reserve(kLines * 220);
  for (int i = 1; i <= kLines; ++i) {
    body += "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>";
    body += std::to_string(i);
    body += "</ram:LineID><ram:ParentLineID>";
    body += std::to_string(i - 1);
    body += "</ram:ParentLineID></ram:AssociatedDocumentLineDocument></ram:IncludedSupplyChainTradeLineItem>";
  }
  const Invoice inv = read(transaction(body));

  std::size_t count = 0, deepest = 0;
  // An explicit stack walks the tree, so this count needs no recursion of its own.
  std::vector<std::pair<const InvoiceLine*, std::size_t>> todo;
  for (const auto& l : inv.lines) todo.emplace_back(&l, 0);
  while (!todo.empty()) {
    auto [l, depth] = todo.back();
    todo.pop_back();
    ++count;
    deepest = std::max(deepest, depth);
    for (const auto& s : l->subLines) todo.emplace_back(&s, depth + 1);
  }
  EXPECT_EQ(count, static_cast<std::size_t>(kLines));
  EXPECT_EQ(deepest, kMaxCiiSubLineDepth);
  // A chain holds one line more than the depth limit because its top line has depth 0. The
  // expected number of top-level lines is rounded up: with a limit of 4, chains of 5 would give
  // 20000.
  const std::size_t chain = kMaxCiiSubLineDepth + 1;
  EXPECT_EQ(inv.lines.size(), (kLines + chain - 1) / chain);
  EXPECT_EQ(inv.lines[1].id, std::to_string(chain + 1));
  EXPECT_EQ(inv.lines[1].parentLineId, std::to_string(chain));
  ASSERT_EQ(inv.parseWarnings.size(), 1u);
  EXPECT_EQ(inv.parseWarnings[0], std::to_string(inv.lines.size() - 1) + " Unterpositionen wären tiefer als " +
                                      std::to_string(kMaxCiiSubLineDepth) +
                                      " Ebenen verschachtelt und stehen daher auf oberster Ebene (erste: Position " +
                                      std::to_string(chain + 1) + ").");
}

TEST(CiiNesting, ManyLinesWithOneIdStayLinear) {
  // Every line is "1" below "1": the top-level line stays the parent of all.
  std::vector<InvoiceLine> lines{line("1", {}, "top")};
  for (int i = 0; i < 50000; ++i) lines.push_back(line("1", "1", "s"));
  std::vector<std::string> warnings;
  auto nested = nest_cii_lines(std::move(lines), warnings);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].subLines.size(), 50000u);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace lr
