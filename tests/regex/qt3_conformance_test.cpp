// Runs the regular-expression cases of the W3C XPath test suite that have one
// of two plain shapes, without an XPath engine:
//   (every $s in tokenize('A', ',') satisfies matches($s, 'P')) and
//   (every $s in tokenize('B', ',') satisfies not(matches($s, 'P')))
//   matches('I', 'P')
// The suite lies beside the corpus; the test is skipped without it.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/regex/xsd_regex.h"

namespace {

// Works in a single pass, so text produced by one reference is not decoded again: "&amp;lt;" gives
// "&lt;", not "<". Each '&' must open a reference that is closed by ';'.
std::string decode_xml(std::string_view s) {
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] != '&') {
      out += s[k];
      continue;
    }
    std::size_t semi = s.find(';', k);
    std::string_view ent = s.substr(k + 1, semi - k - 1);
    k = semi;
    if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "amp") out += '&';
    else if (ent == "apos") out += '\'';
    else if (ent == "quot") out += '"';
    else {
      // A name outside the five predefined ones is read as a numeric reference: "#x41" is parsed
      // as hex 41 and "#65" as decimal 65, and both give 'A'.
      unsigned long cp =
          ent[1] == 'x' ? std::stoul(std::string(ent.substr(2)), nullptr, 16) : std::stoul(std::string(ent.substr(1)));
      char buf[4];
      int n = 0;
      // Encodes the code point as UTF-8 in one to four bytes. 0x20AC takes the three-byte branch:
      // 0xE0|2, 0x80|2, 0x80|0x2C, which is E2 82 AC.
      if (cp < 0x80) buf[n++] = static_cast<char>(cp);
      else if (cp < 0x800)
        buf[n++] = static_cast<char>(0xC0 | (cp >> 6)), buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
      else if (cp < 0x10000)
        buf[n++] = static_cast<char>(0xE0 | (cp >> 12)), buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
        buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
      else
        buf[n++] = static_cast<char>(0xF0 | (cp >> 18)), buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  return out;
}

// Takes the text between the outer quotes. Inner quotes must come in pairs, which the literal
// pattern in the test below ensures, since the character after each quote is skipped unseen: it''s
// becomes it's.
std::string unquote(const std::string& xpath_literal) {
  std::string out;
  for (std::size_t k = 0; k < xpath_literal.size(); ++k) {
    out += xpath_literal[k];
    if (xpath_literal[k] == '\'') ++k;  // '' stands for '
  }
  return out;
}

// An empty string gives no parts, but empty fields are kept: "a,,b" gives "a", "", "b", and "a,"
// gives "a", "".
std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = s.find(',', start);
    // On the last field comma is npos, so the count runs past the end and substr cuts it to the
    // rest of the string.
    parts.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

struct Case {
  std::string name, test, result;
};

std::vector<Case> read_cases(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string xml = ss.str();
  std::vector<Case> cases;
  // (?s) lets the dot cross line breaks, and the lazy .*? stops at the first closing tag, so one
  // match never swallows the next case.
  RE2 re(R"re((?s)<test-case name="([^"]+)">(.*?)</test-case>)re");
  RE2 test_re(R"re((?s)<test>(.*?)</test>)re");
  RE2 result_re(R"re((?s)<result>(.*?)</result>)re");
  // Only a view into xml, which must stay alive and unchanged while FindAndConsume moves the view
  // past each match.
  re2::StringPiece input(xml);
  std::string name, body;
  while (RE2::FindAndConsume(&input, re, &name, &body)) {
    std::string test, result;
    if (body.find("xsd-version\" value=\"1.0\"") != std::string::npos) continue;  // we follow the newer rules
    if (!RE2::PartialMatch(body, test_re, &test) || !RE2::PartialMatch(body, result_re, &result)) continue;
    // Only the expression is decoded. The result stays raw XML because the test searches it for
    // element names and the error attribute.
    cases.push_back({name, decode_xml(test), result});
  }
  return cases;
}

TEST(Qt3Conformance, MatchesRegexSyntaxCases) {
  std::filesystem::path file = std::filesystem::path(LR_CORPUS_DIR) / ".." / "qt3" / "fn" / "matches.re.xml";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "test suite not present: " << file;
  // Matches one XPath string literal with exactly one capture, as the inner group does not
  // capture. The longer shape uses it four times and so fills a, p, b and p2 in order.
  const std::string lit = R"('((?:[^']|'')*)')";
  RE2 every(R"(^\s*\(every \$s in tokenize\()" + lit + R"(, ','\) satisfies matches\(\$s, )" + lit +
            R"(\)\)\s*and\s*\(every \$s in tokenize\()" + lit + R"(, ','\) satisfies not\(matches\(\$s, )" + lit +
            R"(\)\)\)\s*$)");
  RE2 single(R"(^\s*matches\()" + lit + R"(,\s*)" + lit + R"(\)\s*$)");
  RE2 error_code(R"re(<error code="([A-Z0-9]+)")re");
  // A shape that failed to compile would match nothing, and its cases would silently be passed
  // over.
  ASSERT_TRUE(every.ok() && single.ok());

  int run = 0;
  for (const Case& c : read_cases(file)) {
    std::string a, p, b, p2, code;
    std::vector<std::string> should, should_not;
    std::string pattern;
    // RE2 has no back-references, so the equality of the two patterns is checked here rather than
    // inside the expression.
    if (RE2::FullMatch(c.test, every, &a, &p, &b, &p2) && p == p2) {
      should = split_commas(unquote(a));
      should_not = split_commas(unquote(b));
      pattern = unquote(p);
    } else if (RE2::FullMatch(c.test, single, &a, &p)) {
      pattern = unquote(p);
      (c.result.find("assert-false") != std::string::npos ? should_not : should).push_back(unquote(a));
    } else {
      continue;
    }
    // Counts the cases whose shape was recognised, including those that are skipped further down.
    ++run;
    bool expect_error = RE2::PartialMatch(c.result, error_code, &code);
    bool either = c.result.find("any-of") != std::string::npos;
    auto translated = lr::translate_xsd_regex(pattern, "");
    // An any-of result allows more than one outcome. A refusal must carry the first error code
    // listed; an accepted pattern goes on to the match checks.
    if (either && !translated) {
      EXPECT_EQ(translated.error().code, code) << c.name;
      continue;
    }
    if (expect_error && !either) {
      EXPECT_FALSE(translated.has_value()) << c.name << " should be refused: " << pattern;
      if (!translated) {
        EXPECT_EQ(translated.error().code, code) << c.name;
      }
      continue;
    }
    // Without a true or false assertion there is no expected answer to compare with.
    if (c.result.find("assert-true") == std::string::npos && c.result.find("assert-false") == std::string::npos)
      continue;
    // Back-references are refused on purpose (no linear-time engine runs them).
    if (!translated && translated.error().message.find("Rückverweise") != std::string::npos) continue;
    // The skip above depends on a word in the error message, so rewording that message would make
    // back-reference cases fail here.
    if (!translated) {
      ADD_FAILURE() << c.name << " " << pattern << ": " << translated.error().message;
      continue;
    }
    for (const auto& s : should) {
      auto m = lr::regex_matches(s, pattern);
      EXPECT_TRUE(m.has_value() && *m) << c.name << ": " << pattern << " should match \"" << s << "\"";
    }
    // has_value is required here too, so an error from the matcher is not mistaken for "no match".
    for (const auto& s : should_not) {
      auto m = lr::regex_matches(s, pattern);
      EXPECT_TRUE(m.has_value() && !*m) << c.name << ": " << pattern << " should not match \"" << s << "\"";
    }
  }
  // Guards against an empty pass: if no cases were read or the shapes stopped matching, the loop
  // would check nothing.
  EXPECT_GT(run, 900);
}

}  // namespace
