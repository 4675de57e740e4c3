#include <gtest/gtest.h>

#include "core/entry/validate_document.h"

using namespace lr;

namespace {

Finding own(std::string rule, std::string message) {
  return Finding{Severity::Error, std::move(rule), Layer::Mandatory, std::nullopt, std::move(message), std::nullopt};
}
Finding official(std::string rule, std::string message, std::optional<std::string> hint = std::nullopt) {
  return Finding{Severity::Error, std::move(rule), Layer::Cen, "BT-1", std::move(message), std::move(hint)};
}

OfficialRun applied(std::vector<std::string> sets = {"en16931-ubl"}) {
  OfficialRun r;
  r.applied = true;
  r.completedKeys = std::move(sets);
  return r;
}

TEST(Merge, OwnWordingForOneToOneRules) {
  auto m = merge_findings({own("PARSE", "p"), own("BR-16", "eigen")}, {official("BR-16", "M", "H")}, applied());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].rule, "PARSE");
  EXPECT_EQ(m[1].message, "eigen");
  EXPECT_EQ(m[1].hint, "Offizieller Regeltext: M · H");
  EXPECT_EQ(to_text(m[1].layer), "EN 16931 (CEN)");
  EXPECT_EQ(m[1].bt, "BT-1");

  auto no_hint = merge_findings({own("BR-16", "eigen")}, {official("BR-16", "M")}, applied());
  EXPECT_EQ(no_hint[0].hint, "Offizieller Regeltext: M");
}

TEST(Merge, PerLineRulesKeepTheOfficialText) {
  // Two own and two official findings of one rule: which belongs to which is
  // unknown, so nobody gets the other line's message.
  auto m = merge_findings({own("BR-21", "Position 1: x"), own("BR-21", "Position 2: x")},
                          {official("BR-21", "O1"), official("BR-21", "O2")}, applied());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].message, "O1");
  EXPECT_EQ(m[1].message, "O2");
  EXPECT_FALSE(m[0].hint);
  // One own, two official: the own line message would name the wrong line for one of them.
  auto one =
      merge_findings({own("BR-21", "Position 1: x")}, {official("BR-21", "O1"), official("BR-21", "O2")}, applied());
  EXPECT_EQ(one[0].message, "O1");
  EXPECT_EQ(one[1].message, "O2");
}

TEST(Merge, OwnBrFindingsDroppedOnlyWhenTheirSetRanToTheEnd) {
  // XRechnung set did not finish: own BR-DE findings stay, own EN 16931 BR- findings go.
  auto m = merge_findings({own("BR-DE-15", "de"), own("BR-CO-10", "co"), own("LINE-CALC", "l")}, {}, applied());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].rule, "BR-DE-15");
  EXPECT_EQ(m[1].rule, "LINE-CALC");
  // Both sets finished: both dropped.
  auto both =
      merge_findings({own("BR-DE-15", "de"), own("BR-CO-10", "co")}, {}, applied({"en16931-ubl", "xrechnung-ubl"}));
  EXPECT_TRUE(both.empty());
  // Not applied at all: everything kept, own first.
  OfficialRun none;
  auto kept = merge_findings({own("BR-16", "x")}, {official("SCHEMATRON", "w")}, none);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].rule, "BR-16");
  EXPECT_EQ(kept[0].message, "x");
}

TEST(ValidateDocument, DecodingAndReadingErrorsPassThrough) {
  auto bad = validate_document(std::string("<a>\xFC</a>"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Die Datei ist kein gültiges UTF-8.");
  auto order = validate_document("<Order/>");
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error(), "Die Datei ist eine Bestellung (Order-X / UBL Order), keine Rechnung.");
}

}  // namespace
