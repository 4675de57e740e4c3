// Search forms of page texts, the boundary rule and the text and code searches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/compare/match.h"
#include "tests/compare/pages.h"

namespace lr {
namespace {

using test::pages;

TEST(Normalize, SpacedAndCompactForms) {
  struct Case {
    std::string in, spaced, compact;
  } cases[] = {
      {"MUSTER   GMBH\nBerlin", "muster gmbh berlin", "mustergmbhberlin"},
      {" \t\n\u00a0\u2009\u202f\u3000 ", "", ""},
      {"1\u00a0234,56\u202f€", "1 234,56 €", "1234,56€"},
      {"  Straße\r\n\u2028Nr.\u00859 ", "straße nr. 9", "straßenr.9"},
      // Full lower-casing: a capital sigma at the end of a word becomes a final sigma.
      {"ΟΔΥΣΣΕΥΣ Ä", "οδυσσευς ä", "οδυσσευςä"},
      {"İ", "i\u0307", "i\u0307"},
      // Broken UTF-8 becomes the replacement character.
      {"\xff"
       "AB \xe2\x82",
       "\ufffdab \ufffd", "\ufffdab\ufffd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_spaced(c.in), c.spaced) << c.in;
    EXPECT_EQ(normalize_compact(c.in), c.compact) << c.in;
    PageText p = make_page_text(c.in);
    EXPECT_EQ(p.spaced, c.spaced);
    EXPECT_EQ(p.compact, c.compact);
  }
}

TEST(Boundary, DigitBoundedOccurrences) {
  struct Case {
    const char* hay;
    const char* needle;
    bool bounded, want;
  } cases[] = {
      {"kunde 4711.", "4711", true, true},
      {"(4711)", "4711", true, true},
      {"47110", "4711", true, false},
      {"14711", "4711", true, false},
      {"1.4711", "4711", true, false},
      {"4711,50", "4711", true, false},
      {"14711 4711", "4711", true, true},
      {"47110", "4711", false, true},
      {"4711", "", false, false},
      {"", "", true, false},
      {"a.4711,b", "4711", true, true},
      {"4711", "4711", true, true},
      // Overlapping occurrences: the second one, starting inside the first, counts.
      {"1111 11", "11", true, true},
      {"111", "11", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(contains_at_boundary(c.hay, c.needle, c.bounded), c.want) << c.hay << " / " << c.needle;
}

TEST(ValueWords, ShortPiecesDroppedAndEndsCut) {
  using V = std::vector<std::string>;
  EXPECT_EQ(value_words("müller & söhne gmbh & co. kg"), (V{"müller", "söhne", "gmbh", "co"}));
  EXPECT_EQ(value_words("a b"), V{});
  EXPECT_EQ(value_words("(berlin) --- ümlä"), (V{"berlin", "ümlä"}));
  // Three characters, not three bytes.
  EXPECT_EQ(value_words("äöü ab"), V{"äöü"});
  EXPECT_EQ(value_words(""), V{});
}

TEST(WordsInOrderNear, ChainWithinWindow) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(words_in_order_near("aaa bbb ccc", V{"aaa", "bbb", "ccc"}, 8));
  EXPECT_FALSE(words_in_order_near("aaa bbb ccc", V{"aaa", "bbb", "ccc"}, 7));
  EXPECT_FALSE(words_in_order_near("ccc bbb aaa", V{"aaa", "bbb", "ccc"}, 100));
  // A later occurrence of the first word gives the chain that fits.
  EXPECT_TRUE(words_in_order_near("aaa xxxxxxxxxxxx aaa bbb", V{"aaa", "bbb"}, 4));
  // A repeated word must be placed twice, after each other.
  EXPECT_TRUE(words_in_order_near("abc abc", V{"abc", "abc"}, 10));
  EXPECT_FALSE(words_in_order_near("abc", V{"abc", "abc"}, 10));
  EXPECT_FALSE(words_in_order_near("abc", V{}, 10));
}

// A long page of repeated words whose chains all fail used to cost a search
// to the end of the page per occurrence of the first word.
TEST(WordsInOrderNear, LongRepetitivePageIsLinear) {
  std::string page;
  for (int i = 0; i < 2 * 1024 * 1024 / 8; ++i) page += "abc def ";
  using V = std::vector<std::string>;
  EXPECT_FALSE(words_in_order_near(page, V{"abc", "def", "xyz"}, 40));
  // The last word stands only at the end: every chain before the last one is too long.
  EXPECT_FALSE(words_in_order_near(page + "xyz", V{"abc", "def", "xyz"}, 7));
  EXPECT_TRUE(words_in_order_near(page + "xyz", V{"abc", "def", "xyz"}, 8));
  EXPECT_FALSE(words_in_order_near(page + "zzz", V{"abc", "zzz", "qqq"}, 40));
  EXPECT_TRUE(words_in_order_near(page + "zzz abc", V{"def", "zzz", "abc"}, 40));
  // One-letter first word, a million times, the second word only at the end.
  std::string letters;
  for (int i = 0; i < 1024 * 1024; ++i) letters += "a ";
  EXPECT_FALSE(words_in_order_near(letters + "zzz", V{"a", "zzz"}, 1));
  EXPECT_TRUE(words_in_order_near(letters + "zzz", V{"a", "zzz"}, 2));
  // Through the text search: every word on the page, never close together.
  auto p = pages({page + std::string(60, 'x') + " müller"});
  EXPECT_EQ(match_text_value(p, "Abc Müller").status, MatchStatus::Partial);
}

TEST(TextValue, WholeFirstThenWords) {
  auto p = pages({"MUSTER   GMBH\nBerlin"});
  auto m = match_text_value(p, "Muster GmbH");
  EXPECT_EQ(m.status, MatchStatus::Found);
  EXPECT_EQ(m.page, 1u);
  EXPECT_EQ(m.matched, "Muster GmbH");
  EXPECT_EQ(match_text_value(p, "MusterGmbH").status, MatchStatus::Found);

  // Whole on page 3 wins over all words on page 1.
  auto q = pages({"gmbh blah muster", "nothing", "Muster GmbH"});
  m = match_text_value(q, "Muster GmbH");
  EXPECT_EQ(m.status, MatchStatus::Found);
  EXPECT_EQ(m.page, 3u);

  // Spread over two lines with another column between: found through the words.
  m = match_text_value(pages({"Muster Handel      Rechnung Nr. 1\nGmbH & Co. KG      Datum 05.03.2025"}),
                       "Muster Handel GmbH & Co. KG");
  EXPECT_EQ(m.status, MatchStatus::Found);
  // A word hyphenated at the line end is not put together again.
  m = match_text_value(pages({"Muster Handels-\ngesellschaft mbH"}), "Muster Handelsgesellschaft mbH");
  EXPECT_EQ(m.status, MatchStatus::Partial);
  m = match_text_value(pages({"Lieferant: Müller\n   & Söhne\nGmbH & Co. KG"}), "Müller & Söhne GmbH & Co. KG");
  EXPECT_EQ(m.status, MatchStatus::Found);
  EXPECT_EQ(m.matched, "Müller & Söhne GmbH & Co. KG");
}

TEST(TextValue, PartialAndMissing) {
  // All words on page 2 but too far apart: partial there, page 3 not looked at.
  std::string far = "alpha " + std::string(200, 'x') + " beta gamma";
  auto m = match_text_value(pages({"nothing", far, "alpha beta gamma"}), "Alpha Beta Gamma");
  EXPECT_EQ(m.status, MatchStatus::Found);  // whole on page 3 comes first
  m = match_text_value(pages({"nothing", far, "gamma beta alpha"}), "Alpha Beta Gamma");
  EXPECT_EQ(m.status, MatchStatus::Partial);
  EXPECT_EQ(m.page, 2u);
  EXPECT_FALSE(m.matched);

  // Two of four words: partial on page 1; one of four: next page.
  m = match_text_value(pages({"alpha beta", "x"}), "Alpha Beta Gamma Delta");
  EXPECT_EQ(m.status, MatchStatus::Partial);
  EXPECT_EQ(m.page, 1u);
  m = match_text_value(pages({"alpha", "gamma delta"}), "Alpha Beta Gamma Delta");
  EXPECT_EQ(m.status, MatchStatus::Partial);
  EXPECT_EQ(m.page, 2u);
  m = match_text_value(pages({"alpha", "delta"}), "Alpha Beta Gamma Delta");
  EXPECT_EQ(m.status, MatchStatus::Missing);
  EXPECT_FALSE(m.page);

  EXPECT_EQ(match_text_value(pages({"x a y b"}), "A B").status, MatchStatus::Missing);
  EXPECT_EQ(match_text_value({}, "Muster").status, MatchStatus::Missing);
}

TEST(CodeValue, BoundaryForDigitsOnly) {
  struct Case {
    const char* page;
    const char* value;
    MatchStatus want;
  } cases[] = {
      {"47110", "4711", MatchStatus::Missing},
      {"14711", "4711", MatchStatus::Missing},
      {"1.4711", "4711", MatchStatus::Missing},
      {"4711,50", "4711", MatchStatus::Missing},
      {"kunde 4711.", "4711", MatchStatus::Found},
      {"(4711)", "4711", MatchStatus::Found},
      {"xde123456789y", "DE123456789", MatchStatus::Found},
      {"nr. 0123456", "123 456", MatchStatus::Missing},
      {"nr. 123456", "123 456", MatchStatus::Found},
      {"iban de12 3456 7890", "DE1234567890", MatchStatus::Found},
      {"rechnung r-2025-001", "R-2025-001", MatchStatus::Found},
  };
  for (const auto& c : cases) {
    auto m = match_code_value(pages({c.page}), c.value);
    EXPECT_EQ(m.status, c.want) << c.page << " / " << c.value;
    if (c.want == MatchStatus::Found) {
      EXPECT_EQ(m.matched, c.value);
    }
  }
  EXPECT_EQ(match_code_value({}, "4711").status, MatchStatus::Missing);
}

TEST(RemoveBlanks, OnlyU0020) { EXPECT_EQ(remove_blanks(" 1 234\u00a0,5\t"), "1234\u00a0,5\t"); }

}  // namespace
}  // namespace lr
