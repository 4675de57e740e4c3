/*
 * Pins down how an XSD-style pattern is turned into RE2 syntax and how matching, replacing,
 * tokenizing and scanning behave on top of it. Most tests are tables: a row runs through one
 * function, the result is first checked for holding a value or an error, and only then read and
 * compared. Errors come back as values with a code and a message. The later tests turn to limits:
 * pattern length, nesting, repeat counts, result size, long input meant to upset a backtracking
 * engine, and calls from several threads at once.
 */
#include "core/regex/xsd_regex.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using lr::regex_matches;
using lr::regex_replace;
using lr::regex_scan;
using lr::regex_tokenize;
using lr::translate_xsd_regex;

// The translation is compared character by character, so a change in spelling fails here even if
// the pattern still means the same. Class subtraction is worked out beforehand: [a-e-[bd]] leaves
// a, c and e, written as 61, 63 and 65. In [a-z-[b-y-[c]]] the inner part is b to y without c, so
// a, c and z remain.
TEST(XsdRegexTranslate, WritesPlainRe2Syntax) {
  struct Row {
    const char* pattern;
    const char* flags;
    // Code points are written in upper-case hex inside \x{...}. The pattern k with flag i gives
    // three of them: K is 4B, k is 6B, and the Kelvin sign 212A folds to k as well. An anchor
    // under a quantifier is put in a group first, as in (?:\A){2}, so that the count applies to
    // the anchor as a whole.
    const char* re2;
  } rows[] = {
      {"ab|c", "", "ab|c"},
      {"(?:ab|c)*?(d){2,}", "", "(?:ab|c)*?(d){2,}"},
      {"x{0}y{1,3}?", "", "x{0}y{1,3}?"},
      {"^a$", "", "\\Aa\\z"},
      {"^a$", "m", "(?m:^)a(?m:$)"},
      {"^{2}alpha$+", "", "(?:\\A){2}alpha(?:\\z)+"},
      {"[a-e-[bd]]", "", "[\\x{61}\\x{63}\\x{65}]"},
      {"[a-z-[b-y-[c]]]", "", "[\\x{61}\\x{63}\\x{7A}]"},
      {"\\s", "", "[\\x{9}-\\x{A}\\x{D}\\x{20}]"},
      {"k", "i", "[\\x{4B}\\x{6B}\\x{212A}]"},
      {"a.b", "q", "a\\x{2E}b"},
      {" a [ ] b ", "x", "a[\\x{20}]b"},
      {"\\p{ IsBasicLatin }", "x", "[\\x{0}-\\x{7F}]"},
      {"\\$\\^\\-", "", "\\x{24}\\x{5E}\\x{2D}"},
      {"", "", ""},
  };
  for (const auto& r : rows) {
    auto t = translate_xsd_regex(r.pattern, r.flags);
    // ASSERT leaves the test at the first refused row, because reading *t from a result without a
    // value would be undefined.
    ASSERT_TRUE(t.has_value()) << r.pattern << ": " << t.error().message;
    EXPECT_EQ(*t, r.re2) << r.pattern << " /" << r.flags;
  }
}

// A match may lie anywhere in the input unless the pattern has anchors. Without m, "$" is the very
// end, so "Mary$" fails on "Mary\n". With m, a final newline opens no further line, which is why
// "^$" finds nothing in "abcd\ndefg\n" but does find the empty line in "abcd\n\ndefg ".
TEST(XsdRegexMatches, Table) {
  const std::string nl = "\n";
  struct Row {
    std::string input, pattern, flags;
    bool expected;
  } rows[] = {
      // anchors: "$" only at the very end; with m, around each newline
      {"Mary\n", "Mary$", "", false},
      {"Mary\n", "Mary$", "s", false},
      {"abcd\ndefg\n", "g$", "", false},
      {"abcd\ndefg\n", "^$", "m", false},
      {" abcd defg ", "^$", "m", false},
      {"abcd\n\ndefg ", "^$", "m", true},
      {"a\nb\n", "a$", "m", true},
      {"a\nb\n", "b$", "m", true},
      {"a\nb\n", "\\n$", "m", false},
      {"a\nb", "^b", "m", true},
      {"a\nb", "^b", "", false},
      {"alpha", "^{2}alpha", "", true},
      {"zalpha", "^{2}alpha", "", false},
      {"alpha", "alpha$+", "", true},
      {"kZ", "(^|:)?Z", "", true},
      // "." skips \n and \r unless s
      {"Mary\nJones", "Mary.Jones", "", false},
      {"Mary\nJones", "Mary.Jones", "s", true},
      {"Mary\rJones", "Mary.Jones", "", false},
      {"Mary\rJones", "Mary.Jones", "s", true},
      // case-insensitive: characters and ranges get their variants, escapes do not
      {"abc", "ABC", "i", true},
      {"\u212A", "[a-z]", "i", true},
      {"\u212A", "k", "i", true},
      {"x", "[A-Z-[OI]]", "i", true},
      {"i", "[A-Z-[OI]]", "i", false},
      {"q", "[^Q]", "i", false},
      {"m", "\\p{Lu}", "i", false},
      {"m", "\\P{Lu}", "i", true},
      {"ß", "ẞ", "i", true},
      {"x[Y-z]", "X[y-Z]", "qi", true},
      // literal mode
      {"abracadabra", "(?:abra(?:cad)?)*", "q", false},
      {"x[y-z]", "x[y-z]", "q", true},
      // free spacing keeps blanks inside classes only
      {"hello world", "hello\\ sworld", "x", true},
      {"hello world", "he ll o[ ]worl d", "x", true},
      {"hello world", "\\p{ I s B a s i c L a t i n }+", "x", true},
      // escapes, categories and blocks
      {"a_:", "^\\i+$", "", true},
      {"1.0", "^\\i+$", "", false},
      {"1.0", "^\\c+$", "", true},
      {" \t", "\\c", "", false},
      {"\u00A1", "\\c", "", false},
      {"\u0663", "^\\d$", "", true},
      {"foo", "\\P{L}", "", false},
      {"a-b", "^\\w-\\w$", "", true},
      {"a.", "^\\w\\W$", "", true},
      {"Hello \U0001F600", "\\p{IsEmoticons}", "", true},
      {"Hello", "\\p{IsEmoticons}", "", false},
      {"\u00E9", "\\p{IsLatin-1Supplement}", "", true},
      {"\u03B1", "\\p{IsGreek}", "", true},
      {"\U00010000", "^.$", "", true},
      {"-abba-", "^[-ab]+$", "", true},
      {"a-x", "^[a-a-x-x]+$", "", true},
      {"j", "^[a-a-x-x]+$", "", false},
      {"$", "^\\$$", "", true},
      {"\t", "[\\t]", "", true},
      // reluctant quantifiers change nothing for matches
      {"aaab", "^(a{3,}?)b", "", true},
      {"aab", "^(a{3,}?)b", "", false},
      {"aaaab", "^(a{0,3}?)b", "", false},
      // patterns of the German rule set
      {"#SKONTO#TAGE=14#PROZENT=2.00#",
       "(^|\\r?\\n)#(SKONTO)#TAGE=([0-9]+#PROZENT=[0-9]+\\.[0-9]{2})(#BASISBETRAG=-?[0-9]+\\.[0-9]{2})?#$", "", true},
      {"#SKONTO#TAGE=14#PROZENT=2.0#",
       "(^|\\r?\\n)#(SKONTO)#TAGE=([0-9]+#PROZENT=[0-9]+\\.[0-9]{2})(#BASISBETRAG=-?[0-9]+\\.[0-9]{2})?#$", "", false},
      {"rechnung@example.de", "^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$", "", true},
      {"rechnung@example", "^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$", "", false},
      {"+49 30 123", ".*([0-9].*){3,}.*", "", true},
      {"+49", ".*([0-9].*){3,}.*", "", false},
      {"https://x.de", "^([a-zA-Z])([a-zA-Z0-9+.-])+:.*", "", true},
      {"DE02120300000000202051", "^[A-Z]{2}[0-9]{2}[a-zA-Z0-9]{0,30}$", "", true},
      {"20240131", "^\\s*(\\d{4})(1[0-2]|0[1-9]){1}(3[01]|[12][0-9]|0[1-9]){1}\\s*$", "", true},
      {"20241331", "^\\s*(\\d{4})(1[0-2]|0[1-9]){1}(3[01]|[12][0-9]|0[1-9]){1}\\s*$", "", false},
      {"", "", "", true},
  };
  for (const auto& r : rows) {
    auto m = regex_matches(r.input, r.pattern, r.flags);
    ASSERT_TRUE(m.has_value()) << r.pattern << ": " << m.error().message;
    // The input and the flags are printed too, as several rows share one pattern and differ only
    // in these.
    EXPECT_EQ(*m, r.expected) << "input \"" << r.input << "\" pattern " << r.pattern << " flags " << r.flags;
  }
}

// Each row goes through the translation and through a match, and both must report the same code,
// so the caller sees the same error whichever function it uses.
TEST(XsdRegexErrors, InvalidPatternsAndFlags) {
  struct Row {
    // FORX0001 stands for bad flags and FORX0002 for a bad pattern. One unknown letter spoils the
    // flags, as the c in "smixqc" does. The last two rows are about bytes: EF BF BF encodes
    // U+FFFF, which XML does not allow as a character, and "a\xC3" stops in the middle of a UTF-8
    // sequence.
    std::string pattern, flags, code;
  } rows[] = {
      {"bra", "p", "FORX0001"},
      {"bra", " ", "FORX0001"},
      {"bra", "smixqc", "FORX0001"},
      {"**%%", "", "FORX0002"},
      {"?a", "", "FORX0002"},
      {"{1}a", "", "FORX0002"},
      {"a{2,1}", "", "FORX0002"},
      {"a{,3}", "", "FORX0002"},
      {"a{1", "", "FORX0002"},
      {"a**", "", "FORX0002"},
      {"a}", "", "FORX0002"},
      {"a]", "", "FORX0002"},
      {"(a", "", "FORX0002"},
      {"a)", "", "FORX0002"},
      {"(?=a)", "", "FORX0002"},
      {"[", "", "FORX0002"},
      {"[]", "", "FORX0002"},
      {"[^]", "", "FORX0002"},
      {"[[a]", "", "FORX0002"},
      {"[a-\\b]", "", "FORX0002"},
      {"[a--]", "", "FORX0002"},
      {"[z-a]", "", "FORX0002"},
      {"[a-\\d]", "", "FORX0002"},
      {"[a-z-[b]c]", "", "FORX0002"},
      {"\\b", "", "FORX0002"},
      {"\\0", "", "FORX0002"},
      {"a\\", "", "FORX0002"},
      {"\\P{L", "", "FORX0002"},
      {"\\P{La}", "", "FORX0002"},
      {"\\p{Cs}", "", "FORX0002"},
      {"\\p{Is}", "", "FORX0002"},
      {"\\p{IsaA0-a9}", "", "FORX0002"},
      {"\\p{IsNoBlock}", "", "FORX0002"},
      {"\\p{ IsBasicLatin}", "", "FORX0002"},
      {"\\3", "", "FORX0002"},
      {"(a\\1)", "", "FORX0002"},
      {"\xEF\xBF\xBF", "", "FORX0002"},
      {"a\xC3", "", "FORX0002"},
  };
  for (const auto& r : rows) {
    auto t = translate_xsd_regex(r.pattern, r.flags);
    ASSERT_FALSE(t.has_value()) << r.pattern << " /" << r.flags;
    EXPECT_EQ(t.error().code, r.code) << r.pattern;
    // Only the presence of a text is required here, so messages can be reworded without touching
    // this table.
    EXPECT_FALSE(t.error().message.empty());
    // The input is the same for every row, because the error has to come from the pattern or flags
    // alone.
    auto m = regex_matches("abc", r.pattern, r.flags);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().code, r.code);
  }
}

// These refusals share the code of a malformed pattern, so the message is the only thing that
// tells a user that the pattern was understood but is not supported.
TEST(XsdRegexErrors, RefusedForSafetyWithOwnMessage) {
  // A valid back-reference cannot run in linear time: refused, saying so.
  auto back = regex_matches("aa", "(a)\\1");
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().code, "FORX0002");
  // The German word for back-references must appear in the text; rewording the message without it
  // fails here.
  EXPECT_NE(back.error().message.find("Rückverweise"), std::string::npos) << back.error().message;

  // The count is the largest signed 32-bit number, so it can be parsed without overflow and is
  // refused for its size. The message has to name 1000, RE2's own upper bound for a repeat count.
  auto huge_count = regex_matches("aaa", "a{2147483647}");
  ASSERT_FALSE(huge_count.has_value());
  EXPECT_NE(huge_count.error().message.find("1000"), std::string::npos);

  // One byte over the limit must already be refused. The pattern is nothing but letters, so length
  // is the only possible reason.
  auto too_long = regex_matches("a", std::string(lr::kMaxRegexPatternBytes + 1, 'a'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().code, "FORX0002");

  // The parentheses are balanced, so the refusal cannot be about a missing one. A parser that
  // calls itself for each level would use up stack with every group, hence the need for a bound.
  auto deep = regex_matches("a", std::string(5000, '(') + "a" + std::string(5000, ')'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().code, "FORX0002");
  // Each round opens another class inside a subtraction and none is closed. Only an orderly error
  // is asked for, not a particular code, as the pattern is both too deep and incomplete.
  std::string nested_subtraction = "[a";
  for (int k = 0; k < 5000; ++k) nested_subtraction += "-[a";
  auto deep_class = regex_matches("a", nested_subtraction);
  ASSERT_FALSE(deep_class.has_value());

  // Valid but beyond RE2's memory bound.
  auto big = regex_matches("a", "\\w{1000}");
  // The count 1000 is still within the repeat bound. What fails is the size of the compiled
  // program, as \w covers many Unicode ranges and is copied a thousand times.
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().code, "FORX0002");
}

// A group number takes as many digits as still name an existing group. With 15 groups, "$1520" is
// $15 followed by the text "20", giving "a20". With 16 groups, "$17" is $1 followed by "7", giving
// "ab7". A single digit without a group, such as $9 in the row for "abc", yields nothing.
TEST(XsdRegexReplace, Table) {
  struct Row {
    // A group that took no part in the match also yields nothing: with ten alternatives (a) to
    // (j), "$1" is filled only for the a, so "abcdefghijk" shrinks to "ak", the k being unmatched.
    // With q the replacement is literal as well, so "$1" is inserted as it stands.
    std::string input, pattern, replacement, flags, expected;
  } rows[] = {
      {"abracadabra", "bra", "*", "", "a*cada*"},
      {"abracadabra", "a.*a", "*", "", "*"},
      {"abracadabra", "a.*?a", "*", "", "*c*bra"},
      {"abracadabra", "a", "", "", "brcdbr"},
      {"abracadabra", "a(.)", "a$1$1", "", "abbraccaddabbra"},
      {"AAAA", "A+", "b", "", "b"},
      {"AAAA", "A+?", "b", "", "bbbb"},
      {"darted", "^(.*?)d(.*)$", "$1c$2", "", "carted"},
      {"abracadabra", "a", "\\$", "", "$br$c$d$br$"},
      {"abracadabra", "(a)", "\\$$1", "", "$abr$ac$ad$abr$a"},
      {"abracadabra", "a", "\\\\", "", "\\br\\c\\d\\br\\"},
      {"abracadabra", "a", "$1", "q", "$1br$1c$1d$1br$1"},
      {"a?bracadabra?", "a?", "\\$1", "q", "\\$1bracadabr\\$1"},
      {"abracadabra", "((((( ((((( (((((a))))) ))))) )))))", "|$1$15|", "x", "|aa|br|aa|c|aa|d|aa|br|aa|"},
      {"abracadabra", "((((( ((((( (((((a))))) ))))) )))))", "$1520", "x", "a20bra20ca20da20bra20"},
      {"abracadabra", "((((( ((((( (((((a)(b))))) ))))) )))))", "($14.$15.$16.$17)", "x",
       "(ab.a.b.ab7)racad(ab.a.b.ab7)ra"},
      {"abcdefghijk", "(a)|(b)|(c)|(d)|(e)|(f)|(g)|(h)|(i)|(j)", "$1", "", "ak"},
      {"987654321A", "^(9)(8)(7)(6)(5)(4)(3)(2)(1)((A*?)|(.+))$", "$9$11$12", "", "1A"},
      {"12-34", "^\\d+(-(\\d+))?$", "$2", "", "34"},
      {"abc", "^.+?(b+)?$", "$1", "", ""},
      {"abc", "b", "$9", "", "ac"},
      {"Mary\rJones", "Mary.Jones", "Jacob Jones", "", "Mary\rJones"},
      {"Mary\rJones", "Mary.Jones", "Jacob Jones", "s", "Jacob Jones"},
      {"a\nb\n", "b$", "X", "m", "a\nX\n"},
      {"a\nb\n", "\\n$", "X", "m", "a\nb\n"},
      {" DE 02 1203\t0000\n", "([ \\n\\r\\t\\s])", "", "", "DE0212030000"},
      {"Hello \U0001F600\U0001F603 \u00FC", "\\p{IsEmoticons}+", "", "", "Hello  \u00FC"},
      {"", "a", "b", "", ""},
  };
  for (const auto& r : rows) {
    auto out = regex_replace(r.input, r.pattern, r.replacement, r.flags);
    ASSERT_TRUE(out.has_value()) << r.pattern << ": " << out.error().message;
    EXPECT_EQ(*out, r.expected) << r.input << " / " << r.pattern << " / " << r.replacement;
  }
}

// FORX0003 is for a pattern that can match the empty string, FORX0004 for a replacement in which a
// backslash is not followed by a backslash or dollar sign, or a dollar sign not by a digit.
TEST(XsdRegexReplace, Errors) {
  struct Row {
    std::string pattern, replacement, flags, code;
  } rows[] = {
      {"", "b", "", "FORX0003"},
      {"a*", "b", "", "FORX0003"},
      {"^", "b", "m", "FORX0003"},
      {"in", "thisIsInvalid\\", "", "FORX0004"},
      {"(input)", "thisIsInvalid$", "", "FORX0004"},
      {"in", "thisIsInvalid\\ ", "", "FORX0004"},
      {"in", "thisIsInvalid$ ", "", "FORX0004"},
      {"(a )", "replacement: \\1", "", "FORX0004"},
      {"(a)\\2(b)", "", "", "FORX0002"},
      {"in", "x", "X", "FORX0001"},
  };
  for (const auto& r : rows) {
    // The pattern "(a )" does not occur in this input and its row still expects an error, so the
    // replacement has to be checked even when nothing is replaced.
    auto out = regex_replace("input", r.pattern, r.replacement, r.flags);
    ASSERT_FALSE(out.has_value()) << r.pattern << " / " << r.replacement;
    EXPECT_EQ(out.error().code, r.code) << r.pattern << " / " << r.replacement;
  }
}

// A separator at either end yields an empty token there, so " The cat " gives four tokens. Empty
// input gives no token at all, not one empty one. "^a" splits "abracadabra" once, because the rest
// after a separator does not count as a new start.
TEST(XsdRegexTokenize, Table) {
  using V = std::vector<std::string>;
  struct Row {
    std::string input, pattern, flags;
    V expected;
  } rows[] = {
      {"The cat sat", "\\s+", "", V{"The", "cat", "sat"}},
      {" The cat ", "\\s+", "", V{"", "The", "cat", ""}},
      {"1, 15, 24, 50", ",\\s*", "", V{"1", "15", "24", "50"}},
      {"Some unparsed <br> HTML <BR> text", "\\s*<br>\\s*", "i", V{"Some unparsed", "HTML", "text"}},
      {"Some unparsed <br> HTML <BR> text", "\\s*<br>\\s*", "", V{"Some unparsed", "HTML <BR> text"}},
      {"abracadabra", "(ab)|(a)", "", V{"", "r", "c", "d", "r", ""}},
      {"abracadabra", "^a", "", V{"", "bracadabra"}},
      {"abracadabra", "ww", "", V{"abracadabra"}},
      {"abc.def.gh", ".", "q", V{"abc", "def", "gh"}},
      {"A.BRA.CADA.BRA", "a.", "qi", V{"", "BR", "CAD", "BRA"}},
      {"Mary\rJones", "y.J", "s", V{"Mar", "ones"}},
      {"#SKONTO#A#\r\n#SKONTO#B#\n", "(\\r?\\n)", "", V{"#SKONTO#A#", "#SKONTO#B#", ""}},
      {"", "\\s+", "", V{}},
  };
  for (const auto& r : rows) {
    auto out = regex_tokenize(r.input, r.pattern, r.flags);
    ASSERT_TRUE(out.has_value()) << r.pattern << ": " << out.error().message;
    EXPECT_EQ(*out, r.expected) << r.input << " / " << r.pattern;
  }
  // A separator that can be empty would split without consuming anything. It is refused for what
  // it could match: "x*" fails although "abba" holds no x.
  for (const char* empty_match : {".?", "", "x*"}) {
    auto out = regex_tokenize("abba", empty_match);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().code, "FORX0003");
  }
  // Neither line of this input is blank, so the pattern finds nothing here, yet it is refused
  // because it could match an empty line.
  auto m = regex_tokenize("Mary\nJones", "^[\\s]*$", "m");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().code, "FORX0003");
}

TEST(XsdRegexScan, GroupSpansInBytes) {
  // "ü" takes two bytes; an alternative not taken leaves its group empty.
  auto s = regex_scan("xüa-b", "(ü)|(b)");
  // The bytes are x at 0, ü at 1 and 2, a at 3, the hyphen at 4 and b at 5. Spans are half-open,
  // so ü is 1 to 3 and b is 5 to 6.
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->size(), 2u);
  EXPECT_EQ((*s)[0].whole.begin, 1u);
  EXPECT_EQ((*s)[0].whole.end, 3u);
  // The vector has one entry per group of the pattern, taken or not, and index 0 is group 1. A
  // group not taken has no span, which differs from a group that matched an empty text.
  ASSERT_EQ((*s)[0].groups.size(), 2u);
  ASSERT_TRUE((*s)[0].groups[0].has_value());
  EXPECT_FALSE((*s)[0].groups[1].has_value());
  EXPECT_EQ((*s)[1].whole.begin, 5u);
  ASSERT_TRUE((*s)[1].groups[1].has_value());
  EXPECT_EQ((*s)[1].groups[1]->end, 6u);
}

TEST(XsdRegexHostile, LinearTimeOnCraftedInput) {
  // Each of these takes a backtracking engine far beyond any useful time.
  std::string few_digits = "12" + std::string(200000, 'x');
  // Three digits are needed and only two exist, so a backtracking engine would try every way to
  // share out the 200000 x before giving up.
  auto tel = regex_matches(few_digits, ".*([0-9].*){3,}.*");
  ASSERT_TRUE(tel.has_value());
  EXPECT_FALSE(*tel);
  // The digit at the far end is the third, so the same pattern now matches and the whole input
  // must have been looked at.
  auto tel_hit = regex_matches(few_digits + "3", ".*([0-9].*){3,}.*");
  ASSERT_TRUE(tel_hit.has_value());
  EXPECT_TRUE(*tel_hit);

  std::string as(100000, 'a');
  auto nested = regex_matches(as, "^(a+)+$");
  ASSERT_TRUE(nested.has_value() && *nested);
  // The final "!" makes the match fail, and a run of a can be cut into a and aa in exponentially
  // many ways.
  auto nested_miss = regex_matches(as + "!", "^(a|aa)+$");
  ASSERT_TRUE(nested_miss.has_value());
  EXPECT_FALSE(*nested_miss);
  auto replaced = regex_replace(few_digits, "(.*[0-9]){2}", "-");
  ASSERT_TRUE(replaced.has_value());
  // Both repeats are used up by "12", which becomes one hyphen. No digit follows, so the x are
  // copied unchanged.
  EXPECT_EQ(*replaced, "-" + std::string(200000, 'x'));

  // Bytes that are no UTF-8 match nothing but do no harm.
  auto junk = regex_matches(std::string("\xFF\xFE\xC3", 3), ".");
  // Only a normal return is checked, not whether something matched.
  ASSERT_TRUE(junk.has_value());
  auto junk_tokens = regex_tokenize(std::string("a\xFF,b", 4), ",");
  ASSERT_TRUE(junk_tokens.has_value());
  // The comma is still found behind the stray byte, hence two tokens.
  EXPECT_EQ(junk_tokens->size(), 2u);
}

TEST(XsdRegexHostile, ResultSizeIsBounded) {
  std::string input(20000, 'a');
  // The result would need 20000 times 1000, that is 20 million bytes. Pattern and replacement are
  // both valid, so the error is a general one and not one of the FORX codes.
  auto out = regex_replace(input, "a", std::string(1000, 'b'));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "FOER0000");
}

TEST(XsdRegexCache, ManyThreadsManyPatterns) {
  // More distinct patterns than the cache holds, from several threads.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int k = 0; k < 400; ++k) {
        // Since 7 and 400 share no factor, each thread visits all 400 numbers exactly once, in the
        // same stride but with a start shifted by t. Different threads thus ask for nearby
        // patterns at nearly the same time.
        int n = (k * 7 + t) % 400;
        std::string pattern = "^x" + std::to_string(n) + "[a-c]$";
        // For odd n the same pattern is used with "i" here and without flags below, so a cached
        // entry must not be handed out for the wrong flags.
        auto hit = regex_matches("x" + std::to_string(n) + "b", pattern, (n % 2) ? "i" : "");
        auto miss = regex_matches("x" + std::to_string(n + 1) + "b", pattern);
        // Each result is tested for a value before it is read. Threads only count failures; the
        // verdict falls in the main thread.
        if (!hit || !*hit || !miss || *miss) ++wrong;
      }
    });
  }
  // Joining comes before the read, so the count is final and no thread still refers to it when it
  // goes out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
