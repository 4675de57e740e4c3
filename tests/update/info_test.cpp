#include <gtest/gtest.h>

#include <functional>

#include "app/update/info.h"
#include "app/update/version.h"

namespace lr {
namespace {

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
  i.size = 0;
  i.notes = "\"\\\n\t\x01/ä–";
  std::string out = write_update_info_compact(i);
  EXPECT_NE(out.find(R"("notes":"\"\\\n\t\u0001/ä–")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("size":0,)"), std::string::npos);

  std::string pretty = "{\n  \"last\": ";
  write_update_info_pretty(i, 1, pretty);
  EXPECT_NE(pretty.find("\n    \"available\": false,\n    \"current\": \"1.0.4\","), std::string::npos);
  EXPECT_TRUE(pretty.ends_with("\"checkedAt\": null\n  }")) << pretty;
}

TEST(UpdateInfo, BothFormsReadBack) {
  UpdateInfo i = full();
  auto a = deserialize_update_info(write_update_info_compact(i));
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
  auto none = deserialize_update_info(" null ");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(UpdateFeed, FieldsAreTakenOnlyWithTheirTypes) {
  struct Case {
    std::string latest;  // members of "neueste"
    std::function<void(const UpdateInfo&)> expect;
  };
  auto win = [](const std::string& m) { return R"("downloads":{"windows":{)" + m + "}}"; };
  const Case cases[] = {
      {R"("aenderungen":{"de":"","en":"New"})", [](auto& i) { EXPECT_EQ(i.notes, ""); }},
      {R"("aenderungen":{"de":1,"en":"New"})", [](auto& i) { EXPECT_EQ(i.notes, "New"); }},
      {R"("pflicht_update":"true")", [](auto& i) { EXPECT_FALSE(i.mandatory); }},
      {win(R"("groesse":512)"), [](auto& i) { EXPECT_EQ(i.size, 512u); }},
      {win(R"("groesse":-1)"), [](auto& i) { EXPECT_FALSE(i.size); }},
      {win(R"("groesse":512.0)"), [](auto& i) { EXPECT_FALSE(i.size); }},
      {win(R"("groesse":5e2)"), [](auto& i) { EXPECT_FALSE(i.size); }},
      {win(R"("groesse":"512")"), [](auto& i) { EXPECT_FALSE(i.size); }},
      {win(R"("sha256":"ABCDEF")"), [](auto& i) { EXPECT_EQ(i.sha256, "abcdef"); }},
      {win(R"("url":7)"), [](auto& i) { EXPECT_FALSE(i.url); }},
      {R"("version":"1.0.5","version":"1.0.6")", [](auto& i) { EXPECT_EQ(i.version, "1.0.6"); }},
  };
  for (const auto& c : cases) {
    UpdateInfo info;
    ASSERT_TRUE(read_update_feed(R"({"neueste":{)" + c.latest + "}}", info)) << c.latest;
    c.expect(info);
  }
  UpdateInfo info;
  EXPECT_TRUE(read_update_feed("[1,2]", info));  // no "neueste": nothing taken, no failure
  EXPECT_EQ(info, UpdateInfo{});
  for (std::string bad : {std::string("<html>"), std::string("{} x"), std::string(100000, '[')}) {
    auto r = read_update_feed(bad, info);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("json: ")) << r.error();
  }
}

TEST(Version, NewerThanRunning) {
  struct Case {
    std::string feed;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.5", true},
      {"1.0.4", false},
      {"1.0.3", false},
      {"v1.0.5", true},
      {"vv1.0.5", true},
      {"v1.0.4", false},
      {"V1.0.5", true},
      {"1.0.10", true},
      {"1.0.4-beta", false},
      {"1.0.5-beta", true},
      {"1.0", false},
      {"1.1", true},
      {"2", true},
      {"1.0.4.1", true},
      {"1.0.4 ", true},
      {" 1.0.5", false},
      {"", false},
      {"v", true},
      {"v1.0", true},
      {"01.0.5", false},
      {"99999999999999999999.0.0", true},
      // Build metadata breaks the last tie.
      {"1.0.4+7", true},
      {"1.0.4+build", true},
      {"1.0.4-beta+7", false},
      {"1.0.5+7", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.feed, "1.0.4"), c.newer) << c.feed;
}

TEST(Version, PrecedenceOrder) {
  const char* order[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(compare_semver(order[i], order[i + 1]), -1) << order[i];
  const char* build[] = {"1.0.0",    "1.0.0+0",    "1.0.0+00", "1.0.0+1",  "1.0.0+01", "1.0.0+2",
                         "1.0.0+10", "1.0.0+10.0", "1.0.0+a",  "1.0.0+ab", "1.0.0+b"};
  for (std::size_t i = 0; i + 1 < std::size(build); ++i)
    EXPECT_EQ(compare_semver(build[i], build[i + 1]), -1) << build[i];
  EXPECT_EQ(compare_semver("1.0.0+01", "1.0.0+01"), 0);
  EXPECT_EQ(compare_semver("1.0.1-rc+9", "1.0.1"), -1);
}

}  // namespace
}  // namespace lr
