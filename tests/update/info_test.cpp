/*
 * Feeds literal JSON and version strings to the update feed reader and the version comparison and
 * checks what comes out. Nothing here touches the network or the disk. The feed cases show which
 * JSON types are accepted for a field and what remains when the type is wrong; the version cases
 * fix the order that decides whether an offered version counts as newer than the running one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/update/info.h"
#include "app/update/version.h"

namespace lr {
namespace {

TEST(UpdateFeed, FieldsAreTakenOnlyWithTheirTypes) {
  struct Case {
    std::string latest;  // members of "neueste"
    std::function<void(const UpdateInfo&)> expect;
  };
  auto win = [](const std::string& m) { return R"("downloads":{"windows":{)" + m + "}}"; };
  // A size counts only as an unsigned JSON integer: 512.0 and 5e2 are whole in value but parse as
  // floating point, so the size stays empty. An empty German note still wins over the English one,
  // while a number in its place falls back to English.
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
  // The 100000 open brackets check that very deep nesting comes back as an error like other bad
  // text instead of exhausting the stack.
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
  // Each row is compared with 1.0.4. Parts compare as numbers: as text, 1.0.10 would sort below
  // 1.0.4. The row of twenty nines is beyond 64 bits and must still count as newer.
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
  // Only neighbours are compared, so each entry must stand directly below the next; beta.2 before
  // beta.11 shows numeric order inside a pre-release.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(compare_semver(order[i], order[i + 1]), -1) << order[i];
  // Build metadata is ordered too: numbers by value, then the one with more leading zeros later
  // (1, 01, 2), and numbers before words.
  const char* build[] = {"1.0.0",    "1.0.0+0",    "1.0.0+00", "1.0.0+1",  "1.0.0+01", "1.0.0+2",
                         "1.0.0+10", "1.0.0+10.0", "1.0.0+a",  "1.0.0+ab", "1.0.0+b"};
  for (std::size_t i = 0; i + 1 < std::size(build); ++i)
    EXPECT_EQ(compare_semver(build[i], build[i + 1]), -1) << build[i];
  EXPECT_EQ(compare_semver("1.0.0+01", "1.0.0+01"), 0);
  // The pre-release decides before the build metadata is looked at, so +9 does not lift the rc
  // above the release.
  EXPECT_EQ(compare_semver("1.0.1-rc+9", "1.0.1"), -1);
}

}  // namespace
}  // namespace lr
