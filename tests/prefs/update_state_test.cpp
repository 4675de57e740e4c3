// The record of one update check: its written forms, its reader and the
// page's answer made from it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/prefs/update_state.h"

namespace lr {
namespace {

using json = nlohmann::json;

// A record with each member set, so that a round trip would show a lost or swapped one. The notes
// hold a quote, a backslash, control characters and non-ASCII text, and the size is the largest
// 64-bit value, which a detour through a double would round.
UpdateInfo full() {
  UpdateInfo i;
  i.available = true;
  i.current = "1.0.4";
  i.version = "1.0.5";
  i.date = "2026-12-01";
  i.notes = "Zeile \"eins\"\\\n\t\x01 / ä –";
  i.mandatory = true;
  i.url = "https://example.invalid/a.exe";
  i.sha256 = "ab";
  i.size = 18446744073709551615ull;
  i.error = "x";
  i.checkedAt = "2026-12-17T10:00:00+01:00";
  return i;
}

TEST(UpdateInfo, WritesEveryMemberInOrderWithOnlyControlsEscaped) {
  UpdateInfo i;
  i.current = "1.0.4";
  EXPECT_EQ(write_update_info_compact(i),
            R"({"available":false,"current":"1.0.4","version":null,"date":null,"notes":null,)"
            R"("mandatory":false,"url":null,"sha256":null,"size":null,"error":null,"checkedAt":null})");
  // Zero is a known size and must be written as 0; only an unset size becomes null.
  i.size = 0;
  i.notes = "\"\\\n\t\x01/ä–";
  std::string out = write_update_info_compact(i);
  EXPECT_NE(out.find(R"("notes":"\"\\\n\t\u0001/ä–")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("size":0,)"), std::string::npos);

  std::string pretty = "{\n  \"last\": ";
  // The writer appends to the text already there. Level 1 puts members at four spaces and the
  // closing brace at two, so the record fits inside an outer object.
  write_update_info_pretty(i, 1, pretty);
  EXPECT_NE(pretty.find("\n    \"available\": false,\n    \"current\": \"1.0.4\","), std::string::npos);
  EXPECT_TRUE(pretty.ends_with("\"checkedAt\": null\n  }")) << pretty;
}

TEST(UpdateInfo, BothFormsReadBack) {
  UpdateInfo i = full();
  auto a = deserialize_update_info(write_update_info_compact(i));
  // Two layers: the outer one says whether reading worked, the inner one whether a record was
  // there or just null.
  ASSERT_TRUE(a && *a);
  EXPECT_EQ(**a, i);
  std::string pretty;
  write_update_info_pretty(i, 0, pretty);
  auto b = deserialize_update_info(pretty);
  ASSERT_TRUE(b && *b);
  EXPECT_EQ(**b, i);
}

TEST(UpdateInfo, ReaderRules) {
  struct Case {
    const char* json;
    bool ok;
  };
  // Needed are "available", "current" and "mandatory" with the right types; the rest may be
  // absent, and unknown keys may even repeat. A size must be written as a non-negative integer, so
  // 1e3 is refused although its value is whole. The array form lists all eleven members in order,
  // so ten are too few.
  const Case cases[] = {
      {R"({"available":true,"current":"1","mandatory":false})", true},
      {R"({"mandatory":false,"x":{"a":[1]},"x":[],"current":"1","available":true})", true},
      {R"({"available":true,"current":null,"mandatory":false})", false},
      {R"({"available":0,"current":"1","mandatory":false})", false},
      {R"({"available":true,"current":"1","mandatory":false,"size":-1})", false},
      {R"({"available":true,"current":"1","mandatory":false,"size":1.5})", false},
      {R"({"available":true,"current":"1","mandatory":false,"size":1e3})", false},
      {R"({"available":true,"current":"1","mandatory":false,"size":"123"})", false},
      {R"({"available":true,"current":"1","mandatory":false,"url":null,"url":null})", false},
      {R"({"Available":true,"current":"1","mandatory":false})", false},
      {R"([true,"1",null,null,null,false,null,null,null,null,null])", true},
      {R"([true,"1",null,null,null,false,null,null,null,null])", false},
      {R"("text")", false},
      {R"({"available":true,"current":"1","mandatory":false,})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(deserialize_update_info(c.json)), c.ok) << c.json;
  // A bare null is read successfully but yields no record, unlike the refusals above.
  auto none = deserialize_update_info(" null ");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// The page receives the record with its members sorted by key, to the byte
// what reading the compact form gave.
TEST(UpdateInfo, PageAnswerIsTheCompactFormRead) {
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw.
  const auto page = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
  UpdateInfo empty;
  empty.current = "1.0.4";
  EXPECT_EQ(page(update_info_json(empty)),
            R"({"available":false,"checkedAt":null,"current":"1.0.4","date":null,"error":null,"mandatory":false,)"
            R"("notes":null,"sha256":null,"size":null,"url":null,"version":null})");
  UpdateInfo zero = full();
  zero.size = 0;
  // The length keeps the zero byte inside the text. It must be escaped, while 0x7F is no control
  // character in JSON.
  zero.notes = std::string("a\0b\x7f", 4);
  for (const UpdateInfo& i : {UpdateInfo{}, empty, full(), zero})
    EXPECT_EQ(page(update_info_json(i)), page(json::parse(write_update_info_compact(i))));

  // A feed's syntax error quotes the byte it stopped at: the page gets the
  // message with that byte replaced, not an internal error.
  UpdateInfo quoted = full();
  // The byte 0xFF never occurs in valid UTF-8, so it reaches the replacement when the page text is
  // dumped.
  quoted.error = "Update-Feed unlesbar: json: ... last read: '\"\xff'";
  EXPECT_EQ(json::parse(page(update_info_json(quoted)))["error"],
            "Update-Feed unlesbar: json: ... last read: '\"\uFFFD'");
}

}  // namespace
}  // namespace lr
