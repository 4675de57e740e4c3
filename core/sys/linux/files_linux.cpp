/*
 * Reads, writes, locks and maps files on Linux, and creates folders closed to other users. Whole
 * files are replaced through a temporary neighbour and a rename, or created only where nothing
 * exists; OutputFile instead writes piece by piece until finish(). Random names are tried up to 16
 * times, and only a name already taken leads to another try. Objects holding a descriptor close it
 * when destroyed, with -1 meaning none. The private folder functions build on each other: a path
 * is worked out, the folder made or tightened, then checked again.
 */
#include "core/sys/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lr {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// A name no one can guess, so a prepared link cannot catch the write.
std::string random_suffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(16, '0');
  // One 64-bit value gives exactly 16 digits of 4 bits, lowest first: a value ending in hex a3
  // starts the text with "3a".
  auto v = gen();
  for (char& c : s) {
    c = kDigits[v & 15];
    v >>= 4;
  }
  return s;
}

// write() may take only part of the bytes, so the rest is offered again. On false, errno still
// holds the reason, and callers read it before any other call.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Expected<std::monostate, std::error_code> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                            fs::perms mode) {
  // A path ending in a slash, such as "dir/", has no file name.
  if (!path.has_filename()) return Unexpected{std::make_error_code(std::errc::is_a_directory)};
  // Renaming onto a folder would fail late; say so before writing anything.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Unexpected{std::make_error_code(std::errc::is_a_directory)};
    // A device or pipe (/dev/stdout, /dev/null) is written into; renaming a
    // file over it would replace the device node itself.
    if (!S_ISREG(st.st_mode)) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return Unexpected{last_error()};
      std::error_code err;
      if (!write_all(fd, bytes)) err = last_error();
      // Some file systems report a failed write only at close. An earlier error is kept, as it is
      // nearer the cause.
      if (::close(fd) != 0 && !err) err = last_error();
      if (err) return Unexpected{err};
      return std::monostate{};
    }
  }

  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = path;
    // The temporary file sits in the target's own folder because rename() cannot cross file
    // systems: "a.txt" is written as "a.txt.tmp-" plus 16 digits.
    tmp += ".tmp-" + random_suffix();
    // O_EXCL refuses any existing entry, a link included. The umask still narrows `mode`, and the
    // result carries this mode, not that of the file it replaces.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode & fs::perms::mask));
    if (fd < 0 && errno != EEXIST) return Unexpected{last_error()};
  }
  if (fd < 0) return Unexpected{std::make_error_code(std::errc::file_exists)};

  std::error_code err;
  // Synchronised before the rename, so that after a crash the final name does not stand for data
  // that never reached the disk.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) err = last_error();
  if (::close(fd) != 0 && !err) err = last_error();
  // The switch is atomic: a reader opening the path gets the whole old file or the whole new one.
  // After an error in any step the target is unchanged and the temporary file is removed.
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = last_error();
  if (err) {
    ::unlink(tmp.c_str());
    return Unexpected{err};
  }
  return std::monostate{};
}

namespace {

class UserFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "lr-user-file"; }
  // One text serves every value, so a further UserFileError would need its own case here.
  std::string message(int) const override {
    return "Der Pfad ist keine gewöhnliche Datei (Verknüpfung, Pipe oder Gerät)";
  }
};

}  // namespace

const std::error_category& user_file_category() {
  // Error categories compare by address, so codes are equal only because all of them share this
  // one instance.
  static const UserFileCategory category;
  return category;
}

std::error_code make_error_code(UserFileError e) { return {static_cast<int>(e), user_file_category()}; }

Expected<std::monostate, std::error_code> write_user_file(const fs::path& path, std::string_view bytes) {
  if (!path.has_filename()) return Unexpected{std::make_error_code(std::errc::is_a_directory)};
  // Only the entry itself is looked at: the rename below replaces it and never
  // writes through it, so an entry swapped after this look is replaced too.
  struct stat st {};
  // lstat() reports a link as a link, so it is refused even when it leads to a regular file. A
  // path that does not exist passes and is created.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Unexpected{make_error_code(UserFileError::NotRegular)};
  return write_file_atomic(path, bytes);
}

Expected<std::monostate, std::error_code> write_new_file(const fs::path& path, std::string_view bytes, fs::perms mode) {
  // An existing entry fails here with EEXIST and stays untouched. The removal after a failed write
  // can therefore only concern the file created by this call.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode & fs::perms::mask));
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

Expected<OutputFile, std::error_code> OutputFile::create(const fs::path& path, fs::perms mode) {
  // An existing file is emptied and keeps its own mode; `mode` counts only for a new one. A link
  // as the last part of the path makes the open fail.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(mode & fs::perms::mask));
  if (fd < 0) return Unexpected{last_error()};
  return OutputFile(fd, path);
}

Expected<OutputFile, std::error_code> OutputFile::create_unique(const fs::path& stem) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path path = stem;
    // A dot is put between stem and digits, so "out" becomes "out." plus 16 digits. The file
    // outlives the object; removing it is up to the caller.
    path += "." + random_suffix();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return OutputFile(fd, std::move(path));
    if (errno != EEXIST) return Unexpected{last_error()};
  }
  return Unexpected{std::make_error_code(std::errc::file_exists)};
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its own descriptor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  // Neither synchronises nor reports errors; a caller that needs to know the data arrived must
  // call finish().
  if (fd_ >= 0) ::close(fd_);
}

std::error_code OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // A zero result for a non-empty write would otherwise repeat forever.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code OutputFile::finish() {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  // Given up before anything can fail, so the destructor does not close the number again. A later
  // write() or finish() reports a bad descriptor.
  const int fd = std::exchange(fd_, -1);
  int err = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // EINVAL: a file that cannot be synchronised; EINTR: closed all the same.
  if (err != 0 && err != EINVAL && err != EINTR) return {err, std::generic_category()};
  return {};
}

FileLock::FileLock(const fs::path& path) {
  // The file is created when missing and left in place afterwards; only the lock on it matters,
  // not its content.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Has three outcomes: a held lock, an empty optional when someone else holds it, or a TryError.
// The error's first field is true when the file could not be opened and false when locking it
// failed.
Expected<std::optional<FileLock>, FileLock::TryError> FileLock::try_lock(const fs::path& path) {
  FileLock lock;
  lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock.fd_ < 0) return Unexpected{TryError{true, last_error()}};
  if (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return Unexpected{TryError{false, last_error()}};
  }
  return std::optional<FileLock>(std::move(lock));
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

// Success shows only in ok_: size_ may already be set when the mapping fails. The descriptor can
// be closed at the end because a mapping stays valid without it.
MappedFile::MappedFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap() refuses a length of 0, so an empty file counts as read, with data_ left null.
    if (size_ == 0) {
      ok_ = true;
    } else {
      void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (m != MAP_FAILED) {
        data_ = static_cast<const unsigned char*>(m);
        ok_ = true;
      }
    }
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

namespace {

// Closes the descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Unexpected<FileReadError> read_failure(std::error_code code) {
  return {FileReadError{FileReadError::Kind::System, code, 0}};
}
Unexpected<FileReadError> not_a_file() { return {FileReadError{FileReadError::Kind::NotAFile, {}, 0}}; }
Unexpected<FileReadError> too_large(std::uint64_t size) {
  return {FileReadError{FileReadError::Kind::TooLarge, {}, size}};
}

}  // namespace

namespace {

// Checks kind and size by path, then again on the opened descriptor, and only then reads. The
// reported size is just the first buffer size; the content ends where read() returns 0.
Expected<std::string, FileReadError> read_whole(const fs::path& path, std::uint64_t limit, bool follow_links) {
  struct stat st {};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return read_failure(last_error());
  if (!S_ISREG(st.st_mode)) return not_a_file();
  if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large(st.st_size);

  // Non-blocking open and a second look at the opened file: the path may have
  // been swapped for a pipe or a folder since the first look.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW))};
  // With O_NOFOLLOW, ELOOP means the last part is a link, hence "not a file". When links are
  // followed it means a real loop and stays a system error.
  if (f.fd < 0) return errno == ELOOP && !follow_links ? not_a_file() : read_failure(last_error());
  if (::fstat(f.fd, &st) != 0) return read_failure(last_error());
  if (!S_ISREG(st.st_mode)) return not_a_file();
  if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large(st.st_size);

  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // The file may grow while it is read: never past the limit.
  for (;;) {
    // A full buffer does not prove the end of the file, so room is made for one more read. A
    // 100-byte file with a large limit fills 100, grows to 65536, reads 0 and is cut back to 100.
    if (got == bytes.size()) {
      if (bytes.size() > limit) return too_large(bytes.size());
      // The cap of limit + 1 leaves one byte to reveal an excess. With limit 1000 and 1000 bytes
      // read, the buffer becomes 1001; if that byte arrives too, the next round returns too_large.
      bytes.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(bytes.size() * 2, 65536), limit + 1)));
    }
    const ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_failure(last_error());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return too_large(got);
  bytes.resize(got);
  return bytes;
}

}  // namespace

Expected<std::string, FileReadError> read_regular_file(const fs::path& path, std::uint64_t limit) {
  return read_whole(path, limit, true);
}

Expected<std::string, FileReadError> read_user_file(const fs::path& path, std::uint64_t limit) {
  return read_whole(path, limit, false);
}

std::error_code create_owner_dir(const fs::path& dir, bool existing_ok) {
  // With `existing_ok`, an entry already there counts as success and keeps its mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && (errno != EEXIST || !existing_ok)) return last_error();
  return {};
}

Expected<fs::path, std::error_code> create_unique_dir(const fs::path& stem) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path dir = stem;
    // No separator is added here, unlike in OutputFile::create_unique, so the stem must bring its
    // own.
    dir += random_suffix();
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) return Unexpected{last_error()};
  }
  return Unexpected{std::make_error_code(std::errc::file_exists)};
}

bool is_executable(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0; }

bool is_quota_exceeded(std::error_code err) { return err == std::error_code(EDQUOT, std::generic_category()); }

std::optional<fs::path> account_home_dir() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives return code 0 and a null `found`, so both are tested. The
  // strings in `pw` point into `buf`, hence the copy in the returned path.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return std::nullopt;
  return fs::path(found->pw_dir);
}

std::optional<std::string> account_name() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name ||
      !*found->pw_name)
    return std::nullopt;
  return std::string(found->pw_name);
}

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // An empty or relative value counts as unset, so callers fall back to their default.
  if (!v || *v != '/') return std::nullopt;
  return fs::path(v);
}

bool is_private_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  // 077 covers all group and other bits: 0700 passes, while 0750 leaves 050 and fails. Because of
  // lstat(), a link to a folder fails too.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  // The parents get the usual mode, only the last folder is private. An error here is dropped
  // because mkdir() below then fails as well.
  if (dir.has_parent_path() && dir.parent_path() != dir) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // The owner is checked before the mode is changed: the user's own 0755 folder is tightened to
  // 0700, a foreign one is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return is_private_dir(dir);
}

fs::path private_temp_path() {
  const fs::path base = absolute_env("TMPDIR").value_or("/tmp");
  // The user id keeps accounts sharing one base folder apart. Nothing is created here;
  // private_temp_dir() does that.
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
