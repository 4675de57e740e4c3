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
      {{"--json", "--text", "--full", "--xml", "b.pdf", "a.xml", "a.xml"},
       {"b.pdf", "a.xml", "a.xml"},
       true,
       true,
       true,
       std::nullopt},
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
  const Args args = {"prog.xml", "a.PDF",    "-b.xml", "c.xml.bak", ".xml",    "x",
                     "",         "post.Eml", "m.msg",  "a.PDF",     "--check", "İ.XML"};
  EXPECT_EQ(startup_files_from_args(args), (Args{"a.PDF", ".xml", "post.Eml", "m.msg", "a.PDF", "İ.XML"}));
  EXPECT_TRUE(startup_files_from_args({}).empty());
}

// A later start hands its files over with its own working folder in front:
// the running instance resolves nothing against a folder of its own.
TEST(StartupFiles, HandedOverRelativeToTheLaterStartsFolder) {
  const Args args = {"prog.pdf",  "a.pdf", "Rechnungen/b.XML", "/abs/c.eml", "../d.msg", "--api", "-e.pdf",
                     "notiz.txt", ""};
  EXPECT_EQ(with_absolute_start_files(args, "/home/u/Rechnungen"),
            (Args{"prog.pdf", "/home/u/Rechnungen/a.pdf", "/home/u/Rechnungen/Rechnungen/b.XML", "/abs/c.eml",
                  "/home/u/Rechnungen/../d.msg", "--api", "-e.pdf", "notiz.txt", ""}));
  // Without a known folder the arguments stay as given.
  EXPECT_EQ(with_absolute_start_files(args, ""), args);
  EXPECT_EQ(with_absolute_start_files(args, "relativ"), args);
}

TEST(ExitCode, FromOverallAndLoadFailures) {
  using C = ResultCode;
  struct Case {
    std::vector<C> codes;
    int failures;
    int code;
  };
  const std::vector<Case> cases = {
      {{C::Passed}, 0, 0},
      {{C::PassedPdfDefect}, 0, 1},
      {{C::Passed, C::PassedContainerDefect}, 0, 1},
      {{C::Incomplete}, 0, 2},
      {{C::ProfileNotChecked}, 0, 2},
      {{C::Failed}, 0, 3},
      {{C::XmlUnreadable}, 0, 3},
      {{C::NoEinvoice, C::Passed}, 0, 4},
      {{}, 0, 10},
      // A path that could not be read never leaves the run looking successful.
      {{C::Passed}, 1, 3},
      {{C::Incomplete}, 2, 3},
      {{C::Failed}, 1, 3},
      {{C::NoEinvoice}, 1, 4},
      {{}, 2, 10},
  };
  for (const Case& c : cases) {
    CheckResponse response;
    for (C code : c.codes) {
      Result r;
      r.conformance.code = code;
      response.results.push_back(std::move(r));
    }
    for (int i = 0; i < c.failures; ++i) response.errors.push_back({"p", "m"});
    EXPECT_EQ(check_exit_code(response), c.code) << c.codes.size() << " with " << c.failures;
  }
}

}  // namespace
}  // namespace lr
