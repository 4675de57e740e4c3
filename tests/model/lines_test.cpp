/*
 * Checks that flattening a tree of invoice lines gives pointers into that tree, depth first, and
 * copes with a chain 200000 levels deep. The tests build a tree, flatten it while it stays alive
 * and unmoved, and compare ids or addresses.
 */
#include "core/model/lines.h"

#include <string>

#include <gtest/gtest.h>

namespace lr {
namespace {

InvoiceLine line(std::string id, std::vector<InvoiceLine> sub = {}) {
  InvoiceLine l;
  l.id = std::move(id);
  l.subLines = std::move(sub);
  return l;
}

std::vector<std::string> ids(const std::vector<const InvoiceLine*>& flat) {
  std::vector<std::string> out;
  for (const InvoiceLine* l : flat) out.push_back(l->id.value_or("?"));
  return out;
}

// Takes a line tree apart without the recursive destructor of nested vectors.
void dismantle(std::vector<InvoiceLine>& lines) {
  std::vector<InvoiceLine> pending = std::move(lines);
  while (!pending.empty()) {
    // The line is moved out before its slot is popped, and its sub-lines move on to the pending
    // list. When l is destroyed, its subLines hold moved-from lines, so destructors do not nest
    // with the depth of the tree.
    InvoiceLine l = std::move(pending.back());
    pending.pop_back();
    for (InvoiceLine& s : l.subLines) pending.push_back(std::move(s));
  }
}

TEST(FlattenLines, DepthFirstEachLineBeforeItsSubLines) {
  const std::vector<InvoiceLine> lines = {
      line("A", {line("A1", {line("A1a")}), line("A2")}),
      line("B"),
  };
  const auto flat = flatten_lines(lines);
  EXPECT_EQ(ids(flat), (std::vector<std::string>{"A", "A1", "A1a", "A2", "B"}));
  // References into the model, not copies.
  ASSERT_EQ(flat.size(), 5u);
  EXPECT_EQ(flat[0], &lines[0]);
  EXPECT_EQ(flat[2], &lines[0].subLines[0].subLines[0]);
  EXPECT_EQ(flat[4], &lines[1]);

  EXPECT_TRUE(flatten_lines({}).empty());
}

TEST(FlattenLines, HostileNestingDepthDoesNotExhaustTheStack) {
  constexpr int kDepth = 200000;
  std::vector<InvoiceLine> lines(1);
  InvoiceLine* cur = &lines[0];
  for (int i = 1; i < kDepth; ++i) {
    cur->id = std::to_string(i - 1);
    // cur stays valid because no vector in the chain gets a second element that could make it
    // reallocate.
    cur = &cur->subLines.emplace_back();
  }
  cur->id = std::to_string(kDepth - 1);

  const auto flat = flatten_lines(lines);
  ASSERT_EQ(flat.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(flat.front()->id, "0");
  EXPECT_EQ(flat[12345]->id, "12345");
  EXPECT_EQ(flat.back(), cur);
  dismantle(lines);
}

}  // namespace
}  // namespace lr
