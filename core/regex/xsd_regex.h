#pragma once
// XPath / XML Schema regular expressions (fn:matches, fn:replace, fn:tokenize)
// run by RE2, which matches in linear time: rule texts hold patterns such as
// ".*([0-9].*){3,}.*" that a backtracking engine stalls on.
//
// Texts are UTF-8; offsets are byte offsets. Flags are "s", "m", "i", "x" and
// "q" in any combination. Differences from the full dialect, all reported as
// FORX0002 with their own message:
//  - back-references (\1) are refused: no linear-time engine can run them;
//  - a repetition count above 1000, or a pattern RE2 cannot fit into its memory
//    bound, is refused as too large.
// Known gap: with flag "m", "^" also holds right after a newline that ends the
// input (only a pattern whose rest matches the empty string there notices).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lib/expected.h"

namespace lr {

// An XPath error code and a German sentence for the user.
//  FORX0001 invalid flags, FORX0002 invalid (or unsupported) pattern,
//  FORX0003 pattern matches the empty string (replace, tokenize, scan),
//  FORX0004 invalid replacement text, FOER0000 result larger than the bound.
struct RegexError {
  std::string code;
  std::string message;
};

template <class T>
using RegexResult = Expected<T, RegexError>;

inline constexpr std::size_t kMaxRegexPatternBytes = 16 * 1024;
inline constexpr std::size_t kMaxRegexResultBytes = 16 * 1024 * 1024;

// The RE2 pattern equivalent to the XPath pattern under the flags. Every
// character class is spelt out as code-point ranges, so the result depends on
// no RE2 option (the module compiles it in UTF-8 mode).
RegexResult<std::string> translate_xsd_regex(std::string_view pattern, std::string_view flags = {});

RegexResult<bool> regex_matches(std::string_view input, std::string_view pattern, std::string_view flags = {});

// "$N" in the replacement inserts group N ($0 the whole match), "\$" and "\\"
// a dollar sign and a backslash; with flag "q" the replacement is literal.
RegexResult<std::string> regex_replace(std::string_view input, std::string_view pattern, std::string_view replacement,
                                       std::string_view flags = {});

// The parts between matches; an empty input gives no parts.
RegexResult<std::vector<std::string>> regex_tokenize(std::string_view input, std::string_view pattern,
                                                     std::string_view flags = {});

struct RegexSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct RegexMatch {
  RegexSpan whole;
  std::vector<std::optional<RegexSpan>> groups;  // groups[0] is group 1; empty when it took no part
};

// All non-overlapping matches from left to right (the basis of fn:analyze-string).
RegexResult<std::vector<RegexMatch>> regex_scan(std::string_view input, std::string_view pattern,
                                                std::string_view flags = {});

}  // namespace lr
