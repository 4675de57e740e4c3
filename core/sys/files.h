#pragma once
// Files and per-user folders as the operating system gives them. The one way
// the program writes a file: into a temporary file beside the target, flushed,
// then renamed over it, so readers see the old or the new content and never
// half of it. The one way it reads an outside file whole. The per-user
// private folders. The Linux implementation is in linux/.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "core/lib/expected.h"

namespace lr {

// A target that is a device or a pipe is written into directly.
// mode applies to a newly made file (the umask still narrows it); files that
// hold tokens or per-user state keep the default, owner only. The error is the
// system's, so the caller can put it into its own sentence.
Expected<std::monostate, std::error_code> write_file_atomic(
    const std::filesystem::path& path, std::string_view bytes,
    std::filesystem::perms mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

// Why a per-user file was refused: the path is a symbolic link, a pipe, a
// device or a folder, which such a file never is.
enum class UserFileError { NotRegular = 1 };
const std::error_category& user_file_category();
std::error_code make_error_code(UserFileError e);

// A per-user file (settings, state, the interface's token) written as
// write_file_atomic does; a link, pipe, device or folder at path is refused
// and never opened, so the bytes cannot reach another reader.
Expected<std::monostate, std::error_code> write_user_file(const std::filesystem::path& path, std::string_view bytes);

// A file that must not exist yet, written without waiting for the disk: for
// short-lived files in a private folder, which no one reads after a crash.
Expected<std::monostate, std::error_code> write_new_file(
    const std::filesystem::path& path, std::string_view bytes,
    std::filesystem::perms mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

// A file written piece by piece, for output too large to hold whole. Closed
// without being flushed when destroyed unfinished; the caller removes what
// it does not keep.
class OutputFile {
 public:
  // Creates path, or empties the file there; a symbolic link at path is
  // refused. mode applies to a newly made file.
  static Expected<OutputFile, std::error_code> create(const std::filesystem::path& path, std::filesystem::perms mode);
  // A new file named stem followed by "." and a random suffix, with the
  // rights of an ordinary document of the user (as the umask allows).
  static Expected<OutputFile, std::error_code> create_unique(const std::filesystem::path& stem);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  const std::filesystem::path& path() const { return path_; }
  // Writes all of bytes.
  std::error_code write(std::string_view bytes);
  // Puts the file on disk and closes it; a write the system took in but could
  // not store shows only here. Files that cannot be flushed (devices) are
  // no error.
  std::error_code finish();

 private:
  OutputFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// A regular file mapped read-only for as long as the object lives; ok() is
// false when it cannot be opened or is no regular file. An empty file is ok
// and has no data.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return ok_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

// An exclusive lock on the file at path (made, mode 0600, when missing),
// held for as long as the object lives; waits while another process holds
// it. When the file cannot be opened, nothing is held.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  struct TryError {
    bool opening = false;  // the file could not be opened (else: not locked)
    std::error_code code;
  };
  // Takes the lock only when no one holds it; absent when someone does. A
  // symbolic link at path is not followed.
  static Expected<std::optional<FileLock>, TryError> try_lock(const std::filesystem::path& path);

 private:
  FileLock() = default;
  int fd_ = -1;
};

struct FileReadError {
  enum class Kind { System, NotAFile, TooLarge };
  Kind kind = Kind::System;
  std::error_code code;    // Kind::System
  std::uint64_t size = 0;  // Kind::TooLarge: the size seen
};

// A regular file (links followed) read whole; a larger file than limit bytes,
// also one that grows past it while it is read, is refused. Never blocks on a
// path that was swapped for a pipe.
Expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

// A per-user file read whole, as read_regular_file does, but a link at path
// is not followed: only a regular file is opened, and opening never waits.
Expected<std::string, FileReadError> read_user_file(const std::filesystem::path& path, std::uint64_t limit);

// Creates the folder dir with rights for its owner alone; an existing one is
// no error unless existing_ok is false. Does not look at who owns it (see
// is_private_dir).
std::error_code create_owner_dir(const std::filesystem::path& dir, bool existing_ok = true);

// A new folder named stem followed by a random suffix, for its owner alone.
Expected<std::filesystem::path, std::error_code> create_unique_dir(const std::filesystem::path& stem);

// Whether this user may run the file at path as a program.
bool is_executable(const std::filesystem::path& path);

// Whether err says the user's disk quota is used up.
bool is_quota_exceeded(std::error_code err);

// The account's home folder as the user database names it, when absolute.
std::optional<std::filesystem::path> account_home_dir();

// The account's login name as the user database has it, when it has one.
std::optional<std::string> account_name();

// The value of an environment variable when it is an absolute path: an empty
// or relative one would put per-user files into whatever folder the program
// was started in.
std::optional<std::filesystem::path> absolute_env(const char* name);

// A real folder (no symbolic link) owned by this user that no one else may enter.
bool is_private_dir(const std::filesystem::path& dir);

// Creates dir (mode 0700) and its missing parents; answers whether dir is a
// real folder (no symbolic link) owned by this user that no one else may
// enter. An existing folder of ours with wider rights is narrowed to 0700.
bool ensure_private_dir(const std::filesystem::path& dir);

// A folder of this user's own inside the system temporary folder (TMPDIR when
// absolute, else /tmp): "lorva-rudizodod-<uid>" with mode 0700; a German error
// when that name is held by someone else or cannot be made.
Expected<std::filesystem::path> private_temp_dir();
// Where that folder lies, without making it.
std::filesystem::path private_temp_path();

// Removes a file or a folder with everything in it; what cannot be removed
// (gone already, in use, not ours) stays without a word.
inline void remove_tree_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace lr

template <>
struct std::is_error_code_enum<lr::UserFileError> : std::true_type {};
