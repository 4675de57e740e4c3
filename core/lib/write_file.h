#pragma once
// The one way the program writes a file: into a temporary file beside the
// target, flushed, then renamed over it, so readers see the old or the new
// content and never half of it. Also the per-user private folders.

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <variant>

#include "core/lib/expected.h"

namespace lr {

// A target that is a device or a pipe is written into directly.
// mode applies to a newly made file (the umask still narrows it); files that
// hold tokens or per-user state pass 0600. The error is the system's, so the
// caller can put it into its own sentence.
Expected<std::monostate, std::error_code> write_file_atomic(const std::filesystem::path& path,
                                                            std::string_view bytes,
                                                            mode_t mode = 0600);

// A file that must not exist yet, written without waiting for the disk: for
// short-lived files in a private folder, which no one reads after a crash.
Expected<std::monostate, std::error_code> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                         mode_t mode = 0600);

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

}  // namespace lr
