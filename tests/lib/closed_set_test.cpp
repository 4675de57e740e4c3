// Tables of closed sets: a value without its row, or with two, is caught at
// compile time. The broken variants (LR_BROKEN_TABLE) are compiled by the
// ctests closed_set_broken_*, which expect the compiler to refuse them.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "core/lib/enum_text.h"

namespace {

using lr::one_row_per_value;
using lr::one_row_per_value_in_order;

#if LR_BROKEN_TABLE == 1  // a value added without rows in its tables
enum class Colour { Red, Green, Blue, Purple, Count_ };
#else
enum class Colour { Red, Green, Blue, Count_ };
#endif

struct Row {
  Colour colour;
  int weight;
};

constexpr Row kRed{Colour::Red, 1}, kGreen{Colour::Green, 2}, kBlue{Colour::Blue, 3};

#if LR_BROKEN_TABLE == 2
constexpr lr::EnumTexts<Colour> kNames{{{Colour::Red, "rot"}, {Colour::Green, "grün"}, {Colour::Red, "blau"}}};
#else
constexpr lr::EnumTexts<Colour> kNames{{{Colour::Blue, "blau"}, {Colour::Red, "rot"}, {Colour::Green, "grün"}}};
#endif

#if LR_BROKEN_TABLE == 3
constexpr lr::EnumTable<Colour, Row, &Row::colour> kWeights{{kRed, kBlue, kGreen}};
#else
constexpr lr::EnumTable<Colour, Row, &Row::colour> kWeights{{kRed, kGreen, kBlue}};
#endif

// The checks the tables build on, on the ways a table goes wrong.
static_assert(one_row_per_value<Colour>(std::array{kBlue, kRed, kGreen}, &Row::colour));
static_assert(!one_row_per_value<Colour>(std::array{kRed, kGreen}, &Row::colour));
static_assert(!one_row_per_value<Colour>(std::array{kRed, kGreen, kRed}, &Row::colour));
static_assert(!one_row_per_value<Colour>(std::array{kRed, kGreen, kBlue, kBlue}, &Row::colour));
static_assert(!one_row_per_value<Colour>(std::array{kRed, kGreen, kBlue, Row{Colour::Count_, 0}}, &Row::colour));
static_assert(one_row_per_value_in_order<Colour>(std::array{kRed, kGreen, kBlue}, &Row::colour));
static_assert(!one_row_per_value_in_order<Colour>(std::array{kRed, kBlue, kGreen}, &Row::colour));
static_assert(!one_row_per_value_in_order<Colour>(std::array{kRed, kGreen}, &Row::colour));

TEST(ClosedSetTables, ReadEveryValue) {
  EXPECT_EQ(lr::enum_to_text(kNames, Colour::Green), "grün");
  EXPECT_EQ(lr::enum_from_text(kNames, "blau"), Colour::Blue);
  EXPECT_EQ(lr::enum_from_text(kNames, "Blau"), std::nullopt);
  EXPECT_EQ(kWeights[Colour::Blue].weight, 3);
}

}  // namespace
