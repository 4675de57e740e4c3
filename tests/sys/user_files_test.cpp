// Per-user files: never read or written through a link, a pipe or a device,
// and never a wait on opening one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "core/sys/files.h"
#include "tests/sys/temp_dir_test.h"

namespace lr {
namespace {

namespace fs = std::filesystem;

// Checks that the per-user read and write functions accept a regular file named directly and
// refuse everything else without blocking or changing it. Each case puts an object at the target
// path, runs the call through within_limit, and then compares the object's type and the folder's
// entry count with those taken before. An empty optional from within_limit means the call blocked;
// otherwise it holds the call's own result, which may still be an error.
class UserFileTest : public TempDirTest {
 protected:
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Counts whatever lies in the folder, so that a temporary file left behind by a write is
  // noticed.
  std::size_t entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }
  // Runs call on a thread of its own; a call that blocks on a pipe is
  // released by opening the pipe's other end, so the test fails instead of
  // hanging.
  template <typename T>
  static std::optional<T> within_limit(std::function<T()> call, const fs::path& fifo) {
    auto running = std::async(std::launch::async, std::move(call));
    if (running.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return running.get();
    // On Linux, opening a pipe for both reading and writing never waits and supplies both a reader
    // and a writer, so it frees a call stuck in either direction.
    const int other = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // The descriptor stays open until the call has ended; closing it earlier could take the other
    // end away again.
    running.wait();
    if (other >= 0) ::close(other);
    return std::nullopt;
  }
};

TEST_F(UserFileTest, WritesARegularFileOrANewOneForItsOwnerAlone) {
  const fs::path file = dir_ / "settings.json";
  ASSERT_TRUE(write_user_file(file, "neu"));
  EXPECT_EQ(content(file), "neu");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(write_user_file(file, "ersetzt"));
  EXPECT_EQ(content(file), "ersetzt");
  // The second write replaced the content without leaving a helper file beside it.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(UserFileTest, ALinkPipeDeviceOrFolderInTheFilesPlaceIsRefusedAtOnceAndStays) {
  const fs::path victim = dir_ / "victim";
  put(victim, "bleibt");
  const fs::path fifo = dir_ / "fifo";
  // Nobody holds the other end of this pipe, so a plain blocking open of it for reading or writing
  // would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "ordner");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"link-to-file", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
      {"link-to-fifo", [&](const fs::path& p) { fs::create_symlink(fifo, p); }},
      {"link-to-device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"dangling-link", [&](const fs::path& p) { fs::create_symlink(dir_ / "nirgends", p); }},
      {"fifo-itself", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    const fs::path target = dir_ / (c.name + ".json");
    c.make(target);
    // Counted after the object is made, so the target itself is included and only additions or
    // losses by the write show.
    const std::size_t before = entries();
    // The type is taken without following links: a write that replaced the link by a regular file
    // would change it from symlink to regular.
    const auto status = fs::symlink_status(target).type();
    // Chooses the pipe that within_limit opens to free a stuck call: the target if it is a pipe
    // itself, otherwise the shared one that link-to-fifo leads to.
    const fs::path pipe = fs::is_fifo(fs::symlink_status(target)) ? target : fifo;
    const auto written =
        within_limit<Expected<std::monostate, std::error_code>>([&] { return write_user_file(target, "token"); }, pipe);
    ASSERT_TRUE(written) << c.name << ": blocked";
    ASSERT_FALSE(*written) << c.name;
    EXPECT_EQ(written->error(), make_error_code(UserFileError::NotRegular)) << c.name;
    EXPECT_EQ(written->error().message(), "Der Pfad ist keine gewöhnliche Datei (Verknüpfung, Pipe oder Gerät)");
    EXPECT_EQ(fs::symlink_status(target).type(), status) << c.name;
    EXPECT_EQ(entries(), before) << c.name << ": a temporary file was left";

    const auto read =
        within_limit<Expected<std::string, FileReadError>>([&] { return read_user_file(target, 1024); }, pipe);
    ASSERT_TRUE(read) << c.name << ": blocked";
    ASSERT_FALSE(*read) << c.name;
  }
  // Had the write gone through link-to-file, this would now read "token".
  EXPECT_EQ(content(victim), "bleibt");
}

TEST_F(UserFileTest, ReadsOnlyARegularFileNamedDirectly) {
  const fs::path file = dir_ / "recent.json";
  put(file, "[\"/a.pdf\"]");
  const auto read = read_user_file(file, 1024);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "[\"/a.pdf\"]");
  // The file holds 10 bytes, so a limit of 4 is an error and not a shortened read.
  EXPECT_EQ(read_user_file(file, 4).error().kind, FileReadError::Kind::TooLarge);

  const fs::path link = dir_ / "link.json";
  fs::create_symlink(file, link);
  EXPECT_EQ(read_user_file(link, 1024).error().kind, FileReadError::Kind::NotAFile);
  // Input files the user names are still read through links.
  EXPECT_TRUE(read_regular_file(link, 1024));

  const auto missing = read_user_file(dir_ / "fehlt.json", 1024);
  ASSERT_FALSE(missing);
  // A missing file is reported as a system error with its code, which keeps it apart from NotAFile
  // for a link.
  EXPECT_EQ(missing.error().kind, FileReadError::Kind::System);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace lr
