#pragma once
// Inside this module: the write of a whole per-user file.

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/sys/files.h"

namespace lr {

// Replaced whole through the atomic writer, never through a link or into a
// pipe; the system's error when that failed.
inline std::optional<std::error_code> write_state_file(const std::filesystem::path& path, std::string_view bytes) {
  auto written = write_user_file(path, bytes);
  if (!written) return written.error();
  return std::nullopt;
}

}  // namespace lr
