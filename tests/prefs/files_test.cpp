// Per-user files: the configuration folder, the first-start gate, the
// interface's "api.json" and the atomic file writer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/prefs/addin_report.h"
#include "app/prefs/api_info.h"
#include "app/prefs/config.h"
#include "app/prefs/consent.h"
#include "app/prefs/settings.h"
#include "app/prefs/update_state.h"
#include "core/sys/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/support.h"
#include "tests/support/temp_folder.h"

namespace lr {
namespace {

using lr::test::slurp;

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

using test::ScopedEnv;

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next call reads them. Binary mode keeps them unchanged, and an existing file is truncated.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// lstat looks at a link itself and not at its target. The failure value 0xFFFF lies outside the
// mask 07777, so it can't equal a real mode.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// Points the three variables the configuration folder depends on into a fresh temporary folder, so
// no test here touches the user's real files. APPDATA starts unset because it would win over the
// other two.
class UserFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    appdata_.unset();
    xdg_.set((root_ / "xdg").string());
    home_.set((root_ / "home").string());
  }

  test::TempFolder tmp_{"lr-api"};
  // Initialized from tmp_, so it must stay declared after it.
  const fs::path root_ = tmp_.dir();
  ScopedEnv appdata_{"APPDATA"}, xdg_{"XDG_CONFIG_HOME"}, home_{"HOME"};
};

TEST_F(UserFiles, ConfigDirChoosesItsBaseAndIsPrivate) {
  const fs::path tail = fs::path("LORVA EDV") / "R-Udizodod";
  // Calling config_dir() also creates the folder: the mode checks that follow rely on it, and so
  // do the later tests that write straight into it.
  EXPECT_EQ(config_dir(), root_ / "xdg" / tail);
  EXPECT_EQ(mode_of(root_ / "xdg" / "LORVA EDV"), 0700u);
  EXPECT_EQ(mode_of(config_dir()), 0700u);

  // XDG_CONFIG_HOME is still set here, so this shows that APPDATA takes precedence.
  appdata_.set((root_ / "app").string());
  EXPECT_EQ(config_dir(), root_ / "app" / tail);
  EXPECT_TRUE(fs::is_directory(root_ / "app" / tail));
  appdata_.unset();

  xdg_.unset();
  EXPECT_EQ(config_dir(), root_ / "home" / ".config" / tail);

  // Empty or relative values would put tokens into the working folder.
  xdg_.set("");
  // Both values are unusable at once, so the choice has to fall through to HOME.
  appdata_.set("relativ");
  EXPECT_EQ(config_dir(), root_ / "home" / ".config" / tail);
  appdata_.unset();

  // A file where the folder should be: the path all the same.
  xdg_.set((root_ / "blocked").string());
  fs::create_directories(root_ / "blocked");
  // The plain file takes the place of the parent folder, so the folder below it can't be created
  // and no terms file can be found there.
  spit(root_ / "blocked" / "LORVA EDV", "x");
  EXPECT_EQ(config_dir(), root_ / "blocked" / tail);
  EXPECT_FALSE(terms_accepted());
}

// The terms count as accepted only when the file is one JSON object whose "version" is exactly the
// expected string. Other members and trailing white space do no harm; a number, a leading blank in
// the value, a second document or a byte-order mark does.
TEST_F(UserFiles, TermsNeedExactlyThisVersion) {
  struct Case {
    std::string content;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"version":"2026-11-04"})", true},
      {"{\"accepted\": true, \"at\": \"x\", \"version\": \"2026-11-04\"}\n\t ", true},
      {R"({"version":"2026-11-05"})", false},
      {R"({"version":" 2026-11-04"})", false},
      {R"({"version":20261104})", false},
      {"\xEF\xBB\xBF{\"version\":\"2026-11-04\"}", false},
      {R"({"version":"2026-11-04"} x)", false},
      {R"({"version":"2026-11-04"}{})", false},
      {"", false},
      {R"(["2026-11-04"])", false},
      {R"({"Version":"2026-11-04"})", false},
      {std::string(70000, ' ') + R"({"version":"2026-11-04"})", false},  // larger than any real file
  };
  const fs::path file = config_dir() / "terms.json";
  EXPECT_FALSE(terms_accepted());  // no file
  for (const Case& c : cases) {
    spit(file, c.content);
    EXPECT_EQ(terms_accepted(), c.accepted) << c.content.substr(0, 60);
  }
  // A folder under the file's name must be answered with "not accepted" like a file that can't be
  // read.
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_FALSE(terms_accepted());
}

TEST_F(UserFiles, ApiJsonIsWithdrawnOnlyWhenItNamesThisProcess) {
  const fs::path file = config_dir() / "api.json";
  // None of these names this process by a numeric "pid" in an object: another process, the right
  // number as a string, broken JSON, and an array. Each file must survive the call.
  for (const std::string& text : {std::string(R"({"pid": 1})"), "{\"pid\": \"" + std::to_string(::getpid()) + "\"}",
                                  std::string("{kaputt"), "[" + std::to_string(::getpid()) + "]"}) {
    std::ofstream(file) << text;
    withdraw_api_info();
    EXPECT_TRUE(fs::exists(file)) << text;
  }
  std::ofstream(file) << json({{"pid", ::getpid()}}).dump();
  withdraw_api_info();
  EXPECT_FALSE(fs::exists(file));

  // A pipe in its place is neither waited on nor removed; a link to a file of
  // ours is not followed.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Run on another thread because opening a pipe for reading can block until a writer appears; the
  // test would then hang instead of failing.
  auto withdrawn = std::async(std::launch::async, withdraw_api_info);
  const bool in_time = withdrawn.wait_for(20s) == std::future_status::ready;
  // Opening the pipe for reading and writing supplies the writer a blocked reader waits for, and
  // closing it gives that reader end of file. Without this the future's destructor would wait
  // forever for the thread.
  if (!in_time) ::close(::open(file.c_str(), O_RDWR | O_NONBLOCK));
  EXPECT_TRUE(in_time);
  EXPECT_TRUE(fs::is_fifo(file));
  fs::remove(file);
  const fs::path ours = root_ / "ours.json";
  std::ofstream(ours) << json({{"pid", ::getpid()}}).dump();
  fs::create_symlink(ours, file);
  // The target holds our own pid, so following the link would lead to a removal. Both the link and
  // its target must remain.
  withdraw_api_info();
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_TRUE(fs::exists(ours));
}

// The files read by the one JSON reader keep the rules each was read with
// before: a byte-order mark, a key given twice and deep nesting are refused
// by some and passed by others.
TEST_F(UserFiles, EachFileKeepsItsReadingRules) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string pid = std::to_string(::getpid());
  // 64 levels on its own; as a member value inside an object the whole text is 65 levels deep.
  const std::string deep = std::string(64, '[') + std::string(64, ']');
  struct Case {
    const char* file;
    std::string content;
    // A plain function pointer: the lambdas below capture nothing and so convert to it, and
    // terms_accepted fits as it is.
    bool (*taken)();
    bool want;
  };
  // The hint is on by default, so seeing it off proves that the file was read and accepted.
  const auto hint_off = [] { return !load_settings().mailSoftwareHint; };
  const auto api_port = [] { return read_api_info().port.has_value(); };
  // Removes the file when it succeeds, which is why each case writes its file anew.
  const auto withdrawn = [] {
    withdraw_api_info();
    return !fs::exists(api_info_path());
  };
  const auto report = [] { return read_addin_report(config_dir()).connected == "b"; };
  const auto update_day = [] { return read_update_state(config_dir()).last_check == "d"; };
  // Where a repeated key is passed, the last value decides: "pid" given as 1 and then as our own
  // number is withdrawn, the reverse order is not. In the update file only the repeated
  // "last_check" is refused, while a repeated "x" passes.
  const std::vector<Case> cases = {
      {"settings.json", R"({"mailSoftwareHint":false})", hint_off, true},
      {"settings.json", bom + R"({"mailSoftwareHint":false})", hint_off, false},
      {"settings.json", R"({"mailSoftwareHint":false,"mailSoftwareHint":false})", hint_off, false},
      {"settings.json", R"({"mailSoftwareHint":false,"x":)" + deep + "}", hint_off, true},
      {"terms.json", R"({"version":"x","version":"2026-11-04"})", terms_accepted, true},
      {"terms.json", bom + R"({"version":"2026-11-04"})", terms_accepted, false},
      {"api.json", R"({"port":5})", api_port, true},
      {"api.json", R"({"port":5,"port":5})", api_port, false},
      {"api.json", bom + R"({"port":5})", api_port, false},
      {"api.json", bom + R"({"pid":)" + pid + "}", withdrawn, true},
      {"api.json", R"({"pid":1,"pid":)" + pid + "}", withdrawn, true},
      {"api.json", R"({"pid":)" + pid + R"(,"pid":1})", withdrawn, false},
      {"outlook-addin.json", R"({"connected":"a","connected":"b"})", report, true},
      {"outlook-addin.json", bom + R"({"connected":"b"})", report, false},
      {"update.json", R"({"last_check":"d","last":null})", update_day, true},
      {"update.json", bom + R"({"last_check":"d"})", update_day, true},
      {"update.json", R"({"x":1,"x":2,"last_check":"d"})", update_day, true},
      {"update.json", R"({"last_check":"d","last_check":"d"})", update_day, false},
      {"update.json", R"({"last_check":"d","x":)" + deep + "}", update_day, false},
  };
  for (const Case& c : cases) {
    spit(config_dir() / c.file, c.content);
    EXPECT_EQ(c.taken(), c.want) << c.file << ": " << c.content.substr(0, 60);
  }
}

TEST_F(UserFiles, AtomicWriteReplacesWholeOrNothing) {
  const fs::path dir = root_ / "w";
  fs::create_directories(dir);
  const fs::path target = dir / "state.json";

  ASSERT_TRUE(write_file_atomic(target, "eins"));
  EXPECT_EQ(slurp(target), "eins");
  EXPECT_EQ(mode_of(target), 0600u);
  // The length is given because the text contains a zero byte: 4 + 1 + 4 = 9. Built from the bare
  // literal, the string would end after "zwei".
  ASSERT_TRUE(write_file_atomic(target, std::string("zwei\0drei", 9)));
  EXPECT_EQ(slurp(target), std::string("zwei\0drei", 9));
  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(slurp(target), "");

  // A link at the target is replaced, never written through.
  const fs::path victim = dir / "victim";
  spit(victim, "bleibt");
  const fs::path link = dir / "link";
  fs::create_symlink(victim, link);
  ASSERT_TRUE(write_file_atomic(link, "neu"));
  EXPECT_EQ(slurp(victim), "bleibt");
  EXPECT_FALSE(fs::is_symlink(link));

  // A pipe stays a pipe and receives the bytes.
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end is opened first and without blocking, so the writer finds a reader and doesn't
  // have to wait for one.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write_file_atomic(fifo, "durch"));
  // Zero-filled, so the five bytes read are already terminated for the string comparison below.
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf), "durch");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Failures name the system's reason and leave nothing behind.
  const auto missing = write_file_atomic(dir / "fehlt" / "x", "a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  const auto onto_dir = write_file_atomic(dir, "a");
  ASSERT_FALSE(onto_dir);
  EXPECT_EQ(onto_dir.error(), std::errc::is_a_directory);
  // Counts what is left in the folder after the two failed writes: a forgotten temporary file
  // would make it four. The pipe lies in root_ and is not counted.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3u);  // state.json, victim, link
}

TEST_F(UserFiles, PrivateDirRefusesForeignAndLinkedFolders) {
  const fs::path mine = root_ / "p" / "mine";
  // The parent "p" doesn't exist yet, so the call has to create the whole path.
  EXPECT_TRUE(ensure_private_dir(mine));
  EXPECT_EQ(mode_of(mine), 0700u);
  // An existing folder of our own that is open to everybody is narrowed back to 0700 and accepted.
  fs::permissions(mine, fs::perms::all);
  EXPECT_TRUE(ensure_private_dir(mine));
  EXPECT_EQ(mode_of(mine), 0700u);

  const fs::path linked = root_ / "p" / "linked";
  // The link leads to a folder that was accepted a moment ago, so the refusal is due to the link
  // alone.
  fs::create_directory_symlink(mine, linked);
  EXPECT_FALSE(ensure_private_dir(linked));

  ScopedEnv tmpdir("TMPDIR");
  tmpdir.set(root_.string());
  const auto tmp = private_temp_dir();
  ASSERT_TRUE(tmp);
  EXPECT_EQ(tmp->parent_path(), root_);
  EXPECT_EQ(mode_of(*tmp), 0700u);
}

}  // namespace
}  // namespace lr
