// Printed forms of amounts, dates and percentages; signs and conflicts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/compare/match.h"
#include "tests/compare/pages.h"

namespace lr {
namespace {

using test::pages;
using V = std::vector<std::string>;

bool has(const V& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The count is styles times decimal places: 6 x 3 = 18 for 1234.5. A whole value adds the form
// without decimals. For 100 no thousands separator is printed, so the six styles shrink to two
// decimal marks: 2 x 3 + 1 = 7.
TEST(AmountSpellings, StylesPlacesAndOrder) {
  V a = amount_spellings("1234.5");
  EXPECT_EQ(a.size(), 18u);  // six styles of 1234.50, 1234.500, 1234.5000; no whole number
  for (const char* s :
       {"1.234,50", "1234,50", "1,234.50", "1234.50", "1'234.50", "1 234,50", "1.234,500", "1 234,5000"})
    EXPECT_TRUE(has(a, s)) << s;
  EXPECT_FALSE(has(a, "1234"));
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));

  // Each number of places is rounded from the value itself: two places give 12,35, three keep
  // 12.345 and four add a zero.
  V r = amount_spellings("12.345");
  EXPECT_TRUE(has(r, "12,35"));  // rounded half away from zero
  EXPECT_TRUE(has(r, "12.345"));
  EXPECT_TRUE(has(r, "12,3450"));

  // Styles that differ only in the thousands separator collapse.
  EXPECT_EQ(amount_spellings("100"), (V{"100", "100,00", "100,000", "100,0000", "100.00", "100.000", "100.0000"}));
  EXPECT_TRUE(has(amount_spellings("1234567"), "1.234.567,00"));
  // The zero before the decimal mark stays; ",50" alone is not expected.
  EXPECT_TRUE(has(amount_spellings("0.5"), "0,50"));
  // The sign is the search's business.
  EXPECT_EQ(amount_spellings("-12.00"), amount_spellings("12"));
  // Text that is no number becomes its own single spelling, in lower case because the page text is
  // searched in lower case.
  EXPECT_EQ(amount_spellings("N/A"), V{"n/a"});
  // In sorted order the bare "5" comes before "5,00" and "5.00", being a prefix of both.
  EXPECT_EQ(amount_spellings("5.00").front(), "5");
}

TEST(AmountValue, SpellingsInPages) {
  struct Case {
    const char* page;
    const char* value;
    MatchStatus want;
    // Null where nothing may be found; the result must then carry neither text nor page.
    const char* matched;
  } cases[] = {
      {"Summe 1.234,56 EUR", "1234.56", MatchStatus::Found, "1.234,56"},
      {"Total 1,234.56", "1234.56", MatchStatus::Found, "1,234.56"},
      {"1 234,56", "1234.56", MatchStatus::Found, "1 234,56"},
      {"1234.56", "1234.56", MatchStatus::Found, "1234.56"},
      {"11.234,56", "1234.56", MatchStatus::Missing, nullptr},
      {"1.234,567", "1234.56", MatchStatus::Missing, nullptr},
      // Only through the compact text.
      {"summe 1.234, 56 eur", "1234.56", MatchStatus::Found, "1.234,56"},
      {"7 €", "7", MatchStatus::Found, "7"},
      {"7 €", "7.5", MatchStatus::Missing, nullptr},
      {"betrag 5 eur", "5.00", MatchStatus::Found, "5"},
      {"Betrag: n/a", "N/A", MatchStatus::Found, "n/a"},
      {"-12,00", "-12.00", MatchStatus::Found, "12,00"},
      {"12,00-", "-12.00", MatchStatus::Found, "12,00"},
      {"12,00", "-12.00", MatchStatus::Conflict, "12,00"},
      {"-12,00", "12.00", MatchStatus::Conflict, "12,00"},
  };
  // A hit may not be part of a longer number: "1.234,56" stands inside both "11.234,56" and
  // "1.234,567", yet a digit touches it on one side, so both are Missing. The matched text leaves
  // out the sign, hence "12,00" for "-12,00". The last argument, false, makes the sign count.
  for (const auto& c : cases) {
    auto m = match_amount_value(pages({c.page}), c.value, false);
    EXPECT_EQ(m.status, c.want) << c.page << " / " << c.value;
    if (c.matched) {
      EXPECT_EQ(m.matched, c.matched) << c.page;
      EXPECT_EQ(m.page, 1u);
    } else {
      EXPECT_FALSE(m.matched);
      EXPECT_FALSE(m.page);
    }
  }
  // No pages at all is an ordinary input and gives Missing, not an error.
  EXPECT_EQ(match_amount_value({}, "1.00", false).status, MatchStatus::Missing);
}

TEST(AmountValue, ConflictsAndEitherSign) {
  auto m = match_amount_value(pages({"betrag -50,00"}), "-50.00", false);
  EXPECT_EQ(m.status, MatchStatus::Found);
  // A conflict still tells where the amount stands: page and text are those of the wrongly signed
  // occurrence.
  m = match_amount_value(pages({"betrag 50,00", "nichts"}), "-50.00", false);
  EXPECT_EQ(m.status, MatchStatus::Conflict);
  EXPECT_EQ(m.page, 1u);
  EXPECT_EQ(m.matched, "50,00");
  // A rightly signed occurrence on a later page wins over the conflict.
  m = match_amount_value(pages({"betrag 50,00", "gutschrift (50,00)"}), "-50.00", false);
  EXPECT_EQ(m.status, MatchStatus::Found);
  EXPECT_EQ(m.page, 2u);
  // ... also one found only in the compact text.
  m = match_amount_value(pages({"betrag 50,00 und - 5 0,00"}), "-50.00", false);
  // Without blanks the page reads "betrag50,00und-50,00". The spaced text offers just the unsigned
  // 50,00, so the search may not stop at that conflict before it has tried the compact text.
  EXPECT_EQ(m.status, MatchStatus::Found);

  // With the last argument true either sign will do: all four pairings of signed and unsigned page
  // and value are Found, with no conflict.
  for (const char* page : {"-50,00", "50,00"}) {
    m = match_amount_value(pages({page}), "50.00", true);
    EXPECT_EQ(m.status, MatchStatus::Found) << page;
    m = match_amount_value(pages({page}), "-50.00", true);
    EXPECT_EQ(m.status, MatchStatus::Found) << page;
  }
}

// Texts as the window's PDF reader gives them: a line ends in a hyphenated
// word, or the next line starts with one.
TEST(AmountValue, HyphenatedWordsAroundTheAmount) {
  // The value 67.2244 is found through its two-place form 67,22. The hyphen of "Kfz-" gives that
  // amount no sign, so -67.22 conflicts. In the last case the dash after EUR stands apart from
  // "Zu-" and does count.
  struct Case {
    const char* page;
    const char* value;
    MatchStatus want;
  } cases[] = {
      {"Beschreibung Nettopreis\n1   Kfz-   67,22   1 Stk", "67.2244", MatchStatus::Found},
      {"Beschreibung Nettopreis\n1   Kfz-   67,22   1 Stk", "-67.22", MatchStatus::Conflict},
      {"Zahlbetrag   470,15\nZu- und Abschläge:", "470.15", MatchStatus::Found},
      {"Zahlbetrag   470,15 EUR -\nZu- und Abschläge:", "-470.15", MatchStatus::Found},
  };
  // Compared as text so that a failure names the two statuses.
  for (const auto& c : cases)
    EXPECT_EQ(to_text(match_amount_value(pages({c.page}), c.value, false).status), to_text(c.want))
        << c.page << " " << c.value;
}

// A sign may be a hyphen, an en dash (U+2013) or a minus (U+2212), before or after the number,
// with a blank or currency between; a bracket counts as well. In "1.234,50 -5,00" the dash belongs
// to the next number, and "euro" is no currency code, so neither makes the amount negative.
TEST(PrintedNegative, SignsAroundTheNumber) {
  struct Case {
    std::string text;
    bool negative;
  } cases[] = {
      {"-1.234,50", true},       {"- 1.234,50", true},    {"(1.234,50)", true},     {"\u22121.234,50", true},
      {"\u20131.234,50", true},  {"1.234,50-", true},     {"1.234,50 €-", true},    {"1.234,50 eur -", true},
      {"1.234,50 €)", true},     {"-€ 1.234,50", true},   {"1.234,50 eur", false},  {"1.234,50 -5,00", false},
      {"1.234,50", false},       {"x 1.234,50 y", false}, {"a-bc 1.234,50", false}, {"1.234,50 \u2212", true},
      {"1.234,50 euro-", false},
  };
  for (const auto& c : cases) {
    std::size_t start = c.text.find("1.234,50");
    // The range is in bytes: "1.234,50" is 8 ASCII characters, and find() already counts the
    // longer UTF-8 dashes and euro signs before it.
    EXPECT_EQ(printed_negative(c.text, start, start + 8), c.negative) << c.text;
  }
}

// A dash joined to a letter before it ends a word ("Kfz-"); after the amount
// only a currency code of the code list is passed over, other letters are a
// word ("Zu- und Abschläge").
TEST(PrintedNegative, WordsAreNoSign) {
  struct Case {
    std::string text;
    bool negative;
  } cases[] = {
      {"kfz- 1.234,50", false},      {"kfz-1.234,50", false},
      {"kfz\u2013 1.234,50", false}, {"kfz\u2212 1.234,50", false},
      {"straße- 1.234,50", false},   {"betrag - 1.234,50", true},
      {"nr.: -1.234,50", true},      {"1.234,50 zu- und abschläge", false},
      {"1.234,50 ab -", false},      {"1.234,50 abc -", false},
      {"1.234,50 eurx -", false},    {"1.234,50 chf -", true},
      {"1.234,50usd-", true},        {"1.234,50 EUR -", true},
  };
  // The blank decides before the amount: "kfz- " is a word, "betrag - " a sign. After it, "chf" is
  // passed over to reach the dash, while "ab", "abc" and "eurx" stop the search, although "abc"
  // has the length of a code.
  for (const auto& c : cases) {
    std::size_t start = c.text.find("1.234,50");
    EXPECT_EQ(printed_negative(c.text, start, start + 8), c.negative) << c.text;
  }
  // Without blanks a word and a sign after it look alike: there it is a sign.
  for (std::string compact : {"rabatt-1.234,50", "kfz\u20131.234,50"}) {
    std::size_t start = compact.find("1.234,50");
    // The last argument says that the text has lost its blanks. The same "kfz" with an en dash is
    // a word in the spaced table above and a sign here.
    EXPECT_TRUE(printed_negative(compact, start, start + 8, false)) << compact;
  }
}

// The forms carry no blanks and use lower case, as the compact page text does. Both slash orders
// are included, so 5 March is looked for as 05/03/2025 and as 03/05/2025. The list is sorted,
// which lets the test compare it whole.
TEST(DateSpellings, FourteenForms) {
  V d = date_spellings("2025-03-05");
  EXPECT_EQ(d, (V{"03/05/2025", "05-03-2025", "05.03.2025", "05.03.25", "05.märz2025", "05/03/2025", "2025-03-05",
                  "20250305", "5.3.2025", "5.3.25", "5.märz2025", "5march2025", "5märz2025", "march5,2025"}));
  EXPECT_TRUE(has(date_spellings("2009-12-31"), "31.12.09"));
  // Input that is not a real date in the form YYYY-MM-DD stays a single spelling, without blanks
  // and in lower case. 2025-02-30 has the form but is no calendar day, so no variants are made of
  // it.
  EXPECT_EQ(date_spellings("05.03.2025"), V{"05.03.2025"});
  EXPECT_EQ(date_spellings("2025-02-30"), V{"2025-02-30"});
  EXPECT_EQ(date_spellings("31. Dez 2025"), V{"31.dez2025"});
}

// Digits on either side rule a hit out, as with amounts: "105.03.2025" contains "05.03.2025" but
// is Missing. The same holds for a value that is kept as its own spelling.
TEST(DateValue, NumericAndMonthNames) {
  struct Case {
    const char* page;
    const char* value;
    MatchStatus want;
  } cases[] = {
      {"Datum: 05.03.2025", "2025-03-05", MatchStatus::Found},
      {"am 5.3.25 geliefert", "2025-03-05", MatchStatus::Found},
      {"date 03/05/2025", "2025-03-05", MatchStatus::Found},
      {"Berlin, 5. März 2025", "2025-03-05", MatchStatus::Found},
      {"5 März 2025", "2025-03-05", MatchStatus::Found},
      {"Invoice date: March 5, 2025", "2025-03-05", MatchStatus::Found},
      {"5 MARCH 2025", "2025-03-05", MatchStatus::Found},
      {"105.03.2025", "2025-03-05", MatchStatus::Missing},
      {"05.03.20256", "2025-03-05", MatchStatus::Missing},
      {"Datum 05.03.2025", "05.03.2025", MatchStatus::Found},
      {"Datum 105.03.2025", "05.03.2025", MatchStatus::Missing},
      {"31.12.99", "1999-12-31", MatchStatus::Found},
  };
  for (const auto& c : cases) {
    auto m = match_date_value(pages({c.page}), c.value);
    EXPECT_EQ(m.status, c.want) << c.page << " / " << c.value;
  }
  auto m = match_date_value(pages({"nichts", "Berlin, 5. März 2025"}), "2025-03-05");
  EXPECT_EQ(m.page, 2u);
  // The spelling that hit is returned, not the print on the page, which has blanks and a capital
  // M.
  EXPECT_EQ(m.matched, "5.märz2025");
  EXPECT_EQ(match_date_value({}, "2025-03-05").status, MatchStatus::Missing);
}

// Up to two places, either decimal mark, with or without a blank before the sign: 2 forms of "19"
// plus 2 x 2 x 2 with decimals make 10. One place of 7.25 is cut to 7,2, so 7,3 is not accepted.
TEST(PercentSpellings, CutNotRounded) {
  EXPECT_EQ(percent_spellings("19.00"),
            (V{"19 %", "19%", "19,0 %", "19,0%", "19,00 %", "19,00%", "19.0 %", "19.0%", "19.00 %", "19.00%"}));
  V p = percent_spellings("7.25");
  for (const char* s : {"7.2%", "7.2 %", "7,2%", "7,2 %", "7,25 %", "7.25%"}) EXPECT_TRUE(has(p, s)) << s;
  EXPECT_FALSE(has(p, "7,3%"));
  EXPECT_EQ(percent_spellings("0"),
            (V{"0 %", "0%", "0,0 %", "0,0%", "0,00 %", "0,00%", "0.0 %", "0.0%", "0.00 %", "0.00%"}));
  EXPECT_EQ(percent_spellings("n.a."), V{"n.a."});
}

// A number without a percent sign is weaker evidence and gives Partial. It must stand alone for
// that: in "satz 19 1.234,00" another number follows directly, and the result is Missing.
TEST(PercentValue, FoundPartialMissing) {
  struct Case {
    const char* page;
    const char* value;
    MatchStatus want;
    const char* matched;
  } cases[] = {
      {"USt 19 %", "19.00", MatchStatus::Found, "19 %"},
      {"19,00%", "19.00", MatchStatus::Found, "19,00%"},
      {"Satz 19 netto", "19.00", MatchStatus::Partial, "19"},
      {"119 %", "19.00", MatchStatus::Missing, nullptr},
      {"satz 19 1.234,00", "19.00", MatchStatus::Missing, nullptr},
      {"MwSt. 7,5 %", "7.50", MatchStatus::Found, "7,5 %"},
  };
  for (const auto& c : cases) {
    auto m = match_percent_value(pages({c.page}), c.value);
    EXPECT_EQ(m.status, c.want) << c.page;
    if (c.matched) {
      EXPECT_EQ(m.matched, c.matched) << c.page;
    } else {
      // Missing carries no matched text, whereas Partial does ("19").
      EXPECT_FALSE(m.matched);
    }
  }
  EXPECT_EQ(match_percent_value({}, "19").status, MatchStatus::Missing);
}

}  // namespace
}  // namespace lr
