// Own rules on invoice lines and sub-lines, and the line amount check.

#include <gtest/gtest.h>

#include "tests/own_rules/document_fixture.h"

namespace lr {
namespace {

using test::plain_line;
using test::run_group;
using Strings = std::vector<std::string>;

// Swaps the lines of an otherwise clean invoice and runs just the line rules. Totals are not
// adjusted to the new lines, which does not matter while no other rule group runs here.
Strings lines_findings(std::vector<InvoiceLine> lines, const char* profile = "EN 16931") {
  Invoice inv = test::clean_invoice();
  inv.format.profile = profile;
  inv.lines = std::move(lines);
  return run_group(rules_lines, inv);
}

// Starts with a blank because it is appended directly to the LINE-CALC message.
const char* kCalcHint = " {Menge (BT-129), Nettopreis (BT-146), Preisbasismenge (BT-149) und Positionsbetrag prüfen.}";

TEST(LineRules, MissingDataNamesTheLine) {
  InvoiceLine bare;
  EXPECT_EQ(lines_findings({plain_line("1", "1", "5", "5"), plain_line("2", "1", "5", "5"), bare}),
            (Strings{"error BR-21 Pflichtangaben [BT-126] Position 3 ohne Positionsnummer.",
                     "error BR-22 Pflichtangaben [BT-129] Position #3: Menge fehlt.",
                     "error BR-23 Pflichtangaben [BT-130] Position #3: Mengeneinheit fehlt.",
                     "error BR-24 Pflichtangaben [BT-131] Position #3: Nettobetrag fehlt.",
                     "error BR-25 Pflichtangaben [BT-153] Position #3: Artikelname fehlt.",
                     "error BR-26 Pflichtangaben [BT-146] Position #3: Nettopreis fehlt.",
                     "error BR-CO-4 Umsatzsteuer [BT-151] Position #3: USt-Kategorie fehlt."}));
  InvoiceLine l = plain_line("10", "1", "5", "5");
  l.quantity.reset();
  EXPECT_EQ(lines_findings({l}), Strings{"error BR-22 Pflichtangaben [BT-129] Position 10: Menge fehlt."});
}

TEST(LineRules, ValuesAndCodes) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since none of the lambdas captures anything.
    void (*change)(InvoiceLine&);
    Strings expected;
  };
  const Case cases[] = {
      {"negative net price",
       [](InvoiceLine& l) {
         // 2 × -1.00 = -2.00 matches the net amount, so LINE-CALC stays quiet and BR-27 stands
         // alone.
         l.netPrice = "-1.00";
         l.netAmount = "-2.00";
         l.quantity = "2";
       },
       {"error BR-27 Pflichtangaben [BT-146] Position 1: Nettopreis darf nicht negativ sein (-1.00)."}},
      {"negative zero price",
       [](InvoiceLine& l) {
         // The value counts, not the minus sign: -0.00 equals zero and is not negative.
         l.netPrice = "-0.00";
         l.netAmount = "0";
       },
       {}},
      {"negative gross price",
       [](InvoiceLine& l) { l.grossPrice = "-3"; },
       {"error BR-28 Pflichtangaben [BT-148] Position 1: Bruttopreis darf nicht negativ sein."}},
      {"unreadable prices are skipped",
       [](InvoiceLine& l) {
         // Both texts begin with a minus sign but are not numbers, as a decimal comma is not
         // accepted. Looking at the first character alone would report them.
         l.netPrice = "-1,00";
         l.grossPrice = "-x";
       },
       {}},
      {"information line without category",
       [](InvoiceLine& l) {
         // An INFORMATION line may leave out the VAT category, but the next case shows that a
         // category it does give must still be a valid code.
         l.statusReason = "INFORMATION";
         l.vatCategory.reset();
       },
       {}},
      {"information line with invalid category",
       [](InvoiceLine& l) {
         l.statusReason = "INFORMATION";
         l.vatCategory = "X";
       },
       {"error BR-CL-18 Codelisten [BT-151] Position 1: ungültige USt-Kategorie „X“."}},
      {"lower-case information is an ordinary line",
       [](InvoiceLine& l) {
         // The status is compared with its exact case, so the exemption does not apply here.
         l.statusReason = "information";
         l.vatCategory.reset();
       },
       {"error BR-CO-4 Umsatzsteuer [BT-151] Position 1: USt-Kategorie fehlt."}},
      {"unit of three letters", [](InvoiceLine& l) { l.unit = "XYZ"; }, {}},
      {"unit with umlaut",
       [](InvoiceLine& l) { l.unit = "Stück"; },
       {"error BR-CL-23 Codelisten [BT-130] Position 1: ungültiger Einheiten-Code „Stück“ (UN/ECE Rec. 20/21)."}},
      {"unit with hyphen",
       [](InvoiceLine& l) { l.unit = "KG-"; },
       {"error BR-CL-23 Codelisten [BT-130] Position 1: ungültiger Einheiten-Code „KG-“ (UN/ECE Rec. 20/21)."}},
      {"standard id without scheme",
       [](InvoiceLine& l) {
         l.standardId = Identifier{"4000001000005", std::nullopt};
       },
       {"error BR-64 Pflichtangaben [BT-157] Position 1: Standardkennung ohne Schema-Kennung."}},
      {"line allowance and charge",
       [](InvoiceLine& l) {
         // The empty entry counts as an allowance because isCharge is false by default, and it
         // lacks both amount and reason. The charge names a reason and so lacks only its amount.
         l.allowancesCharges = {AllowanceCharge{}, AllowanceCharge{.isCharge = true, .reason = "Fracht"}};
       },
       {"error BR-41 Pflichtangaben [BT-136] Position 1: Betrag des Positions-Abschlags fehlt.",
        "error BR-42 Pflichtangaben Position 1: Grund des Positions-Abschlags fehlt.",
        "error BR-43 Pflichtangaben [BT-141] Position 1: Betrag des Positions-Zuschlags fehlt."}},
      {"period ends before it starts",
       [](InvoiceLine& l) {
         l.period = {"2024-05-10", "2024-05-01"};
       },
       {"error BR-30 Pflichtangaben [BT-135] Position 1: Ende des Leistungszeitraums liegt vor dessen Beginn."}},
      {"short period texts are not compared",
       [](InvoiceLine& l) {
         // The month has one digit. A plain text comparison would put 2024-5-10 after 2024-05-01
         // and report BR-30, so such texts must be left out before comparing.
         l.period = {"2024-5-10", "2024-05-01"};
       },
       {}},
  };
  for (const auto& c : cases) {
    // A fresh line for each case keeps one change from leaking into the next. Its figures agree (1
    // × 5 = 5), so an unexpected LINE-CALC finding comes from the change.
    InvoiceLine l = plain_line("1", "1", "5", "5");
    c.change(l);
    EXPECT_EQ(lines_findings({l}), c.expected) << c.name;
  }
}

// The expected net amount is quantity × price ÷ base quantity, less allowances and plus charges,
// rounded to two decimals. A difference of 0.01 passes and 0.02 is reported. If an input cannot be
// read or the calculation leaves the decimal range, no finding is expected.
TEST(LineRules, LineCalculation) {
  struct Case {
    // A null base means that the line gives no price base quantity.
    const char *quantity, *price, *base, *net;
    std::vector<AllowanceCharge> acs;
    const char* expected;  // nullptr: no finding
  };
  const AllowanceCharge allowance10{.amount = "10", .reason = "Rabatt"};
  const AllowanceCharge charge5{.isCharge = true, .amount = "5", .reason = "Fracht"};
  const AllowanceCharge unreadable{.amount = "zehn", .reason = "Rabatt"};
  // With allowance and charge, 100 - 10 + 5 = 95. Halves round away from zero: 2.345 becomes 2.35,
  // so 2.36 is 0.01 off and passes; rounding to the even digit would give 2.34 and a finding.
  // Likewise -2.345 becomes -2.35, which puts -2.33 0.02 off. With a base quantity of 3, 2 × 10 ÷
  // 3 gives 6.67.
  const Case cases[] = {
      {"3", "9.99", nullptr, "29.97", {}, nullptr},
      {"3", "9.99", nullptr, "29.98", {}, nullptr},  // 0.01 off is tolerated
      {"3", "9.99", nullptr, "29.99", {}, "29.99 weicht von Menge × Preis ± Zu-/Abschläge = 29.97 ab."},
      {"3", "9.99", nullptr, "29.95", {}, "29.95 weicht von Menge × Preis ± Zu-/Abschläge = 29.97 ab."},
      {"2", "10", "3", "6.67", {}, nullptr},
      {"2", "10", "0", "20", {}, nullptr},    // base quantity 0 counts as 1
      {"2", "10", "abc", "20", {}, nullptr},  // so does an unreadable one
      {"1", "100", nullptr, "95.00", {allowance10, charge5}, nullptr},
      {"1", "100", nullptr, "100", {allowance10, charge5}, "100 weicht von Menge × Preis ± Zu-/Abschläge = 95 ab."},
      {"1", "100", nullptr, "100", {unreadable}, nullptr},
      {"0.333", "1.005", nullptr, "1.00", {}, "1.00 weicht von Menge × Preis ± Zu-/Abschläge = 0.33 ab."},
      {"1", "2.345", nullptr, "2.36", {}, nullptr},
      {"-1", "2.345", nullptr, "-2.36", {}, nullptr},
      {"-1", "2.345", nullptr, "-2.33", {}, "-2.33 weicht von Menge × Preis ± Zu-/Abschläge = -2.35 ab."},
      {"x", "1", nullptr, "1", {}, nullptr},
      // Beyond the decimal range the check gives no judgement and no crash.
      {"79228162514264337593543950335", "79228162514264337593543950335", nullptr, "1", {}, nullptr},
      {"1",
       "79228162514264337593543950335",
       nullptr,
       "1",
       {AllowanceCharge{.isCharge = true, .amount = "79228162514264337593543950335", .reason = "r"}},
       nullptr},
      // A product that needs more digits than the range holds gives up decimals.
      {"1e28",
       "0.0000000000000000000000000001",
       "0.0000000000000000000000000003",
       "1",
       {},
       "1 weicht von Menge × Preis ± Zu-/Abschläge = 3333333333333333333333333333.0 ab."},
  };
  for (const auto& c : cases) {
    InvoiceLine l = plain_line("1", c.quantity, c.price, c.net);
    // Assigned only when present, because a null pointer must not be turned into a string.
    if (c.base) l.baseQuantity = c.base;
    l.allowancesCharges = c.acs;
    Strings expected;
    if (c.expected)
      expected.push_back(std::string("warning LINE-CALC Rechenregeln [BT-131] Position 1: Nettobetrag ") + c.expected +
                         kCalcHint);
    EXPECT_EQ(lines_findings({l}), expected) << c.quantity << " × " << c.price << " = " << c.net;
  }
}

TEST(LineRules, GroupLinesAndSubLines) {
  // Having sub-lines makes this a group without any status: its missing quantity, unit and price
  // are not reported.
  InvoiceLine group;
  group.id = "1";
  group.name = "Baugruppe";
  group.netAmount = "100.00";  // disagrees with nothing: group lines are not calculated
  group.vatCategory = "S";
  InvoiceLine sub = plain_line("1.1", "1", "40", "40.00");
  // Without a net amount there is nothing to compare, so this sub-line gets BR-24 but no
  // LINE-CALC.
  sub.netAmount.reset();
  sub.unit = "KG-";
  group.subLines.push_back(sub);
  group.subLines.push_back(plain_line("1.2", "1", "60", "61.00"));
  InvoiceLine marked = plain_line("2", "2", "5", "11.00");
  // GROUP has the same effect without sub-lines, so the missing unit brings no finding. Quantity
  // and price are present, however, and 2 × 5 = 10 is still compared with 11.00.
  marked.statusReason = "GROUP";
  marked.unit.reset();
  InvoiceLine bare_group;
  bare_group.statusReason = "GROUP";
  bare_group.vatCategory = "S";
  // Sub-lines are visited right after their parent and share one running number: 1, 1.1, 1.2 and 2
  // take the numbers 1 to 4, so the group without an ID is number 5. Faults in sub-lines drop to
  // warnings, with the layer marked as Unterposition; LINE-CALC is a warning at either level and
  // keeps its layer name.
  EXPECT_EQ(lines_findings({group, marked, bare_group}),
            (Strings{"warning BR-24 Pflichtangaben (Unterposition) [BT-131] Position 1.1: Nettobetrag fehlt.",
                     "warning BR-CL-23 Codelisten (Unterposition) [BT-130] Position 1.1: ungültiger Einheiten-Code "
                     "„KG-“ (UN/ECE Rec. 20/21).",
                     std::string("warning LINE-CALC Rechenregeln [BT-131] Position 1.2: Nettobetrag 61.00 weicht von "
                                 "Menge × Preis ± Zu-/Abschläge = 60 ab.") +
                         kCalcHint,
                     std::string("warning LINE-CALC Rechenregeln [BT-131] Position 2: Nettobetrag 11.00 weicht von "
                                 "Menge × Preis ± Zu-/Abschläge = 10 ab.") +
                         kCalcHint,
                     "error BR-21 Pflichtangaben [BT-126] Position 5 ohne Positionsnummer.",
                     "error BR-24 Pflichtangaben [BT-131] Position #5: Nettobetrag fehlt.",
                     "error BR-25 Pflichtangaben [BT-153] Position #5: Artikelname fehlt."}));
  // The same fault on a top-level line stays an error.
  InvoiceLine top = plain_line("7", "1", "5", "5");
  top.netAmount.reset();
  EXPECT_EQ(lines_findings({top}), Strings{"error BR-24 Pflichtangaben [BT-131] Position 7: Nettobetrag fehlt."});
}

TEST(LineRules, ReducedProfileHasNoLineRules) {
  // The same empty line as third in the list yields seven findings under the default profile, so
  // an empty result here comes from the profile.
  EXPECT_EQ(lines_findings({InvoiceLine{}}, "MINIMUM"), Strings{});
  EXPECT_EQ(lines_findings({InvoiceLine{}}, "BASIC WL"), Strings{});
}

TEST(LineRules, DeepSubLineNestingIsWalkedWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::vector<InvoiceLine> top(1);
  // The pointer stays valid because each vector receives exactly one element and is not touched
  // again afterwards.
  InvoiceLine* cur = &top[0];
  // Starts at 1 because the top line already counts, so the chain is kDepth lines long.
  for (int i = 1; i < kDepth; ++i) {
    cur->subLines.emplace_back();
    cur = &cur->subLines.back();
  }
  *cur = plain_line("tief", "1", "1", "2");
  Invoice inv = test::clean_invoice();
  // Moved, not copied: copying the chain would itself recurse through all the levels.
  inv.lines = std::move(top);
  Findings out;
  RuleRun run{inv, out, false, false, test::test_today()};
  rules_lines(run);
  // front() and back() need at least one finding.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().rule, "LINE-CALC");
  EXPECT_EQ(out.back().message, "Position tief: Nettobetrag 2 weicht von Menge × Preis ± Zu-/Abschläge = 1 ab.");
  EXPECT_EQ(out.front().message, "Position 1 ohne Positionsnummer.");
  EXPECT_EQ(to_text(out.front().severity), "error");  // only the top-level line's faults stay errors
  // The top line has sub-lines and so lacks at most ID, net amount, name and category, which fill
  // the indices 0 to 3. Index 5 therefore belongs to a sub-line.
  EXPECT_EQ(to_text(out[5].severity), "warning");
  // Take the chain apart level by level; the implicit destructor would recurse.
  std::vector<InvoiceLine> pending = std::move(inv.lines);
  while (!pending.empty()) {
    // The line is moved out before pop_back destroys its slot. Its sub-lines then go to pending
    // before l leaves scope, so each destructor finds no nested lines.
    InvoiceLine l = std::move(pending.back());
    pending.pop_back();
    for (auto& s : l.subLines) pending.push_back(std::move(s));
    l.subLines.clear();
  }
}

}  // namespace
}  // namespace lr
