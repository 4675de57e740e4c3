// Files written piece by piece, and the program's requests to end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/sys/files.h"
#include "tests/sys/temp_dir_test.h"
#include "core/sys/stop_request.h"

namespace lr {
namespace {

namespace fs = std::filesystem;

// Exercises writing a file in pieces through OutputFile, and a stop request that a process makes
// to itself. The file tests work in the fresh folder of their base fixture: they create a file,
// write, finish, then read content and permission bits back from disk. Create gives a value that
// tests true on success, while write and finish give an error that tests false on success, so
// EXPECT_FALSE on those two means it worked.
class OutputFileTest : public TempDirTest {
 protected:
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST_F(OutputFileTest, WritesInPiecesAndReplacesWhatWasThere) {
  const fs::path target = dir_ / "setup.exe";
  // 27 bytes stand here before and only 11 are written, so any remainder of the old content would
  // show in the comparison.
  std::ofstream(target) << "an older and longer content";
  auto file = OutputFile::create(target, fs::perms::owner_all);
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_FALSE(file->write("erster "));
  // An empty piece must succeed and add nothing.
  EXPECT_FALSE(file->write(""));
  EXPECT_FALSE(file->write("Teil"));
  EXPECT_FALSE(file->finish());
  EXPECT_EQ(content(target), "erster Teil");
  // Finished once: a second finish or a late write is an error, not a crash.
  EXPECT_TRUE(file->finish());
  EXPECT_TRUE(file->write("x"));

  // The mask can only be read by setting another, so it is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  auto fresh = OutputFile::create(dir_ / "neu.exe", fs::perms::owner_all);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->finish());
  EXPECT_EQ(mode(dir_ / "neu.exe"), 0700u & ~mask);
}

TEST_F(OutputFileTest, RefusesALinkPlacedAtThePath) {
  const fs::path elsewhere = dir_ / "fremd.txt";
  std::ofstream(elsewhere) << "bleibt";
  fs::create_symlink(elsewhere, dir_ / "setup.exe");
  auto file = OutputFile::create(dir_ / "setup.exe", fs::perms::owner_all);
  ASSERT_FALSE(file);
  // This is ELOOP; following the link instead would overwrite fremd.txt.
  EXPECT_EQ(file.error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(content(elsewhere), "bleibt");
}

TEST_F(OutputFileTest, UniqueFilesBesideAStemWithTheUsersDocumentRights) {
  const fs::path stem = dir_ / ".rechnung.pdf";
  auto one = OutputFile::create_unique(stem);
  auto two = OutputFile::create_unique(stem);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->path(), two->path());
  EXPECT_EQ(one->path().parent_path(), dir_);
  EXPECT_TRUE(one->path().filename().string().starts_with(".rechnung.pdf."));
  EXPECT_FALSE(one->write("%PDF-1.7"));
  EXPECT_FALSE(one->finish());
  EXPECT_EQ(content(one->path()), "%PDF-1.7");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022 this expects 0666 & ~022 = 0644.
  EXPECT_EQ(mode(one->path()), 0666u & ~mask);

  auto nowhere = OutputFile::create_unique(dir_ / "fehlt" / "x");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), std::errc::no_such_file_or_directory);
}

TEST(StopRequest, OwnRequestIsTakenByTheWaitInsteadOfEndingTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 7 is reached only if the wait returns; a process ended by the request would not give
  // it.
  EXPECT_EXIT(
      {
        hold_stop_requests();
        request_stop();
        wait_for_stop_request();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace lr
