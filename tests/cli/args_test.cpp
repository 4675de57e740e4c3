// Command-line reading: check options, start-up files and exit codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/main/app_main.h"

namespace lr {
namespace {

using json = nlohmann::json;
using Args = std::vector<std::string>;

TEST(CheckArgs, OptionsAndPaths) {
  struct Case {
    Args args;
    Args paths;
    bool text, full, xml;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {{"a.xml", "--text", "--json"}, {"a.xml"}, false, false, false, std::nullopt},
      {{"--json", "--text", "--full", "--xml", "b.pdf", "a.xml", "a.xml"}, {"b.pdf", "a.xml", "a.xml"}, true, true, true, std::nullopt},
      {{"a.xml", "--out"}, {"a.xml"}, false, false, false, std::nullopt},
      {{"--out", "--json", "a.xml"}, {"a.xml"}, false, false, false, "--json"},
      {{"--out", "x", "--out"}, {}, false, false, false, std::nullopt},
      {{"--unbekannt", "-", "-a.xml", "", "--", "x"}, {"-", "-a.xml", "", "x"}, false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const CheckOptions o = parse_check_args(c.args);
    const std::string what = json(c.args).dump();
    EXPECT_EQ(o.paths, c.paths) << what;
    EXPECT_EQ(o.text, c.text) << what;
    EXPECT_EQ(o.full, c.full) << what;
    EXPECT_EQ(o.xml, c.xml) << what;
    EXPECT_EQ(o.out, c.out) << what;
  }
}

TEST(StartupFiles, InvoiceExtensionsOnly) {
  const Args args = {"prog.xml", "a.PDF", "-b.xml", "c.xml.bak", ".xml", "x", "", "post.Eml", "m.msg",
                     "a.PDF", "--check", "İ.XML"};
  EXPECT_EQ(startup_files_from_args(args), (Args{"a.PDF", ".xml", "post.Eml", "m.msg", "a.PDF", "İ.XML"}));
  EXPECT_TRUE(startup_files_from_args({}).empty());
}

TEST(ExitCode, FromOverallAndLoadFailures) {
  struct Case {
    json overall;
    int failures;
    int code;
  };
  const std::vector<Case> cases = {
      {"passed", 0, 0},
      {"passed_pdf_defect", 0, 1},
      {"passed_container_defect", 0, 1},
      {"incomplete", 0, 2},
      {"profile_not_checked", 0, 2},
      {"failed", 0, 3},
      {"xml_unreadable", 0, 3},
      {"no_einvoice", 0, 4},
      {"", 0, 4},
      {nullptr, 0, 10},
      {42, 0, 10},
      // A path that could not be read never leaves the run looking successful.
      {"passed", 1, 3},
      {"incomplete", 2, 3},
      {"failed", 1, 3},
      {"no_einvoice", 1, 4},
      {nullptr, 2, 10},
  };
  for (const Case& c : cases) {
    json errors = json::array();
    for (int i = 0; i < c.failures; ++i) errors.push_back({{"path", "p"}, {"message", "m"}});
    const json response = {{"overall", c.overall}, {"errors", errors}, {"results", json::array()}};
    EXPECT_EQ(check_exit_code(response), c.code) << c.overall << " with " << c.failures;
  }
  EXPECT_EQ(check_exit_code(json::object()), 10);
}

}  // namespace
}  // namespace lr
