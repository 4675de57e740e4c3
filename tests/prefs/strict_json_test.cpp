// The one JSON reader of the per-user files under each of its rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/prefs/strict_json.h"

namespace lr {
namespace {

using json = nlohmann::json;

// Builds arrays nested to exactly the given depth, for example "[[]]" for 2.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, AcceptsAndRefusesByItsRules) {
  // Each rule set changes one or two members and leaves the others at their defaults, so a refusal
  // can be traced to a single rule.
  const JsonRules strict;
  const JsonRules lenient{.bom_allowed = true, .unique_key = no_key_unique};
  // Only "x" must be unique. Uniqueness is counted per object, so an "x" inside the member "o"
  // doesn't clash with the outer one.
  const JsonRules listed{.unique_key = [](std::string_view key) { return key == "x"; }};
  const JsonRules small{.max_bytes = 8};
  const JsonRules shallow{.max_depth = 64};
  struct Case {
    const JsonRules* rules;
    std::string text;
    const char* error;  // the start of the error; nullptr: accepted
  };
  // The limits are inclusive. Padding of the maximum minus 2 plus "{}" is exactly the maximum and
  // passes; "[1,2,3] " has 8 bytes and passes under a limit of 8. An object counts as a level too,
  // so one holding 63 nested arrays is 64 deep and passes, while 64 arrays make it 65.
  const std::vector<Case> cases = {
      {&strict, R"( {"a":[1,{"b":null}]} )", nullptr},
      {&strict, R"({"a":1,"a":1})", "json: key `a` given twice"},
      {&strict, R"({"o":{"a":1,"b":2,"a":3}})", "json: key `a` given twice"},
      {&strict, R"([{"a":1},{"a":1}])", nullptr},
      {&strict, R"({"a":{"a":1}})", nullptr},
      {&strict, "\xEF\xBB\xBF{}", "json: byte-order mark"},
      {&strict, "{} {}", "json: [json.exception.parse_error"},
      {&strict, "", "json: [json.exception.parse_error"},
      {&strict, std::string(kStateFileMaxBytes - 2, ' ') + "{}", nullptr},
      {&strict, std::string(kStateFileMaxBytes - 1, ' ') + "{}", "json: text above 1048576 bytes"},
      {&strict, nested(1000), nullptr},
      {&lenient, "\xEF\xBB\xBF{}", nullptr},
      {&lenient, R"({"a":1,"a":1})", nullptr},
      {&listed, R"({"y":1,"y":2})", nullptr},
      {&listed, R"({"y":1,"x":1,"o":{"x":2}})", nullptr},
      {&listed, R"({"x":1,"y":1,"x":2})", "json: key `x` given twice"},
      {&small, "[1,2,3] ", nullptr},
      {&small, "[1,2,3]  ", "json: text above 8 bytes"},
      {&shallow, nested(64), nullptr},
      {&shallow, nested(65), "json: nested deeper than 64"},
      {&shallow, "{\"a\":" + nested(63) + "}", nullptr},
      {&shallow, "{\"a\":" + nested(64) + "}", "json: nested deeper than 64"},
  };
  for (const Case& c : cases) {
    // parse_json() reports a refusal as an error value, so accepted and refused texts go through
    // the same call.
    const auto parsed = parse_json(c.text, *c.rules);
    if (!c.error) {
      EXPECT_TRUE(parsed) << c.text.substr(0, 60) << ": " << (parsed ? "" : parsed.error());
    } else {
      // Ends the test here if the text was accepted, because error() may only be read on a failed
      // result.
      ASSERT_FALSE(parsed) << c.text.substr(0, 60);
      EXPECT_TRUE(parsed.error().starts_with(c.error)) << parsed.error();
    }
  }
  // A key that may repeat keeps its last value, as the parser gives it.
  EXPECT_EQ(*parse_json(R"({"a":1,"a":2})", lenient), json({{"a", 2}}));
}

}  // namespace
}  // namespace lr
