/*
 * Writes files through POSIX calls and manages a per-user private folder. write_file_atomic fills
 * a temporary file beside a regular target and renames it into place, while write_new_file creates
 * the target itself and fails if the name is taken. Both send their bytes through write_all and
 * return the error of the first call that failed. private_temp_dir builds a folder name from
 * TMPDIR and the user id and has ensure_private_dir create or check it before handing it out.
 */
#include "core/lib/write_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lr {

namespace fs = std::filesystem;

namespace {

// Must run directly after the failing call, as a later one such as close can overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// A name no one can guess, so a prepared link cannot catch the write.
std::string random_suffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  auto v = gen();
  for (char& c : s) {
    c = digits[v & 15];
    v >>= 4;
  }
  return s;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the bytes; the rest goes out in the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Expected<std::monostate, std::error_code> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                            mode_t mode) {
  if (!path.has_filename()) return Unexpected{std::make_error_code(std::errc::is_a_directory)};
  // Renaming onto a folder would fail late; say so before writing anything.
  struct stat st {};
  // stat follows links, so a link to a device or folder is treated as what it points to. If stat
  // fails, as for a new file, the temporary file is tried.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Unexpected{std::make_error_code(std::errc::is_a_directory)};
    // A device or pipe (/dev/stdout, /dev/null) is written into; renaming a
    // file over it would replace the device node itself.
    if (!S_ISREG(st.st_mode)) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return Unexpected{last_error()};
      std::error_code err;
      if (!write_all(fd, bytes)) err = last_error();
      if (::close(fd) != 0 && !err) err = last_error();
      if (err) return Unexpected{err};
      return std::monostate{};
    }
  }

  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = path;
    tmp += ".tmp-" + random_suffix();
    // O_EXCL refuses a name already taken, even by a link, and only that failure draws a new
    // suffix. Lying in the target's folder keeps the later rename within one directory.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return Unexpected{last_error()};
  }
  if (fd < 0) return Unexpected{std::make_error_code(std::errc::file_exists)};

  std::error_code err;
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // empty or partial file.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) err = last_error();
  if (::close(fd) != 0 && !err) err = last_error();
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = last_error();
  if (err) {
    ::unlink(tmp.c_str());
    return Unexpected{err};
  }
  return std::monostate{};
}

Expected<std::monostate, std::error_code> write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Unexpected{last_error()};
  std::error_code err;
  if (!write_all(fd, bytes)) err = last_error();
  if (::close(fd) != 0 && !err) err = last_error();
  if (err) {
    ::unlink(path.c_str());
    return Unexpected{err};
  }
  return std::monostate{};
}

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || *v != '/') return std::nullopt;
  return fs::path(v);
}

bool is_private_dir(const fs::path& dir) {
  struct stat st {};
  // lstat looks at a link itself, so a link to a private folder fails the test. One group or other
  // bit is enough to fail too: 0750 & 077 leaves 050.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  // A failure here is not reported by itself: without the parent, the mkdir below fails.
  if (dir.has_parent_path() && dir.parent_path() != dir) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // Kind and owner are checked before chmod, which would follow a link.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return is_private_dir(dir);
}

fs::path private_temp_path() {
  const fs::path base = absolute_env("TMPDIR").value_or("/tmp");
  return base / ("lorva-rudizodod-" + std::to_string(::geteuid()));
}

Expected<fs::path> private_temp_dir() {
  fs::path dir = private_temp_path();
  if (!ensure_private_dir(dir))
    return fail("Der temporäre Ordner " + dir.string() +
                " gehört einem anderen Benutzer oder lässt sich nicht anlegen.");
  return dir;
}

}  // namespace lr
