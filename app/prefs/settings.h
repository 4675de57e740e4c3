#pragma once
// The user's settings ("settings.json") and recent files ("recent.json") in
// the configuration folder. Each file has its own lock, so two writers never
// lose an update, and is replaced whole, so no reader sees half a file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sys/memory_budget.h"

namespace lr {

// The settings the program uses; keys it does not know stay in the file.
struct Settings {
  // Only `mailSoftwareHint: false` turns the hint off.
  bool mailSoftwareHint = true;
  // The memory that checks running at once may take together, in bytes:
  // `memoryBudgetMiB` when it is a whole number from 1 to 16,777,216 (MiB),
  // else the default of 2 GiB.
  std::uint64_t memoryBudget = kDefaultMemoryBudget;

  bool operator==(const Settings&) const = default;
};

// The settings of a parsed "settings.json"; anything but an object gives the defaults.
Settings settings_from_json(const nlohmann::json& value);
// "settings.json" read anew; the defaults when it is missing or invalid.
Settings load_settings();
// Sets `mailSoftwareHint`, keeping every other key; the system's error on failure.
std::optional<std::error_code> set_mail_software_hint(bool on);

inline constexpr std::size_t kRecentMax = 12;
std::filesystem::path recent_files_path();
// The paths of "recent.json", the latest first; empty when the file is
// missing, invalid or holds anything but texts.
std::vector<std::string> load_recent();
// Puts paths at the front (the last given first), a path that is there
// already (ASCII letters compared without case) moving up, and keeps the
// first kRecentMax; the system's error when the list could not be stored.
std::optional<std::error_code> add_recent_files(const std::vector<std::string>& paths);
void recent_clear();

}  // namespace lr
