/*
 * Reads and changes two small JSON files, the settings object and the list of recent files.
 * Changes follow one path: take the file's mutex, load what is there, alter it in memory and write
 * the whole text back. Unreadable content counts as empty, so reading reports no error, while the
 * writers return the system's.
 */
#include "app/prefs/settings.h"

#include <mutex>

#include "app/prefs/config.h"
#include "app/prefs/state_file.h"
#include "app/prefs/strict_json.h"
#include "core/lib/text.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// One lock per file: a read-change-write of one file never interleaves with
// another of the same file.
std::mutex settings_mutex;
std::mutex recent_mutex;

// The caller must hold settings_mutex; taking it here would lock a std::mutex twice in one thread.
json load_settings_unlocked() {
  auto v = read_json_file(config_dir() / "settings.json");
  if (!v || !v->is_object()) return json::object();
  return *v;
}

}  // namespace

Settings settings_from_json(const json& value) {
  constexpr std::uint64_t kMiB = 1048576;
  Settings settings;
  if (!value.is_object()) return settings;
  if (const auto it = value.find("mailSoftwareHint"); it != value.end() && it->is_boolean())
    settings.mailSoftwareHint = it->get<bool>();
  if (const auto it = value.find("memoryBudgetMiB"); it != value.end() && it->is_number_integer()) {
    const auto mib = it->get<std::int64_t>();
    // Accepts 1 to 16777216 MiB, so the product stays at most 2^44; 512 gives 536870912 bytes. An
    // unsigned number beyond the int64 range turns negative and fails the lower bound. Otherwise
    // the default stays.
    if (mib >= 1 && mib <= (std::int64_t{1} << 24)) settings.memoryBudget = static_cast<std::uint64_t>(mib) * kMiB;
  }
  return settings;
}

Settings load_settings() {
  std::lock_guard lock(settings_mutex);
  return settings_from_json(load_settings_unlocked());
}

std::optional<std::error_code> set_mail_software_hint(bool on) {
  std::lock_guard lock(settings_mutex);
  json settings = load_settings_unlocked();
  // Only this key is set in the loaded object, so other keys survive the write.
  settings["mailSoftwareHint"] = on;
  return write_state_file(config_dir() / "settings.json", settings.dump());
}

// ---- recent files ------------------------------------------------------------

namespace {

std::vector<std::string> load_recent_unlocked() {
  auto v = read_json_file(recent_files_path());
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& item : *v) {
    // One entry that is no string discards the whole list.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

fs::path recent_files_path() { return config_dir() / "recent.json"; }

std::vector<std::string> load_recent() {
  std::lock_guard lock(recent_mutex);
  return load_recent_unlocked();
}

std::optional<std::error_code> add_recent_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::nullopt;
  std::lock_guard lock(recent_mutex);
  auto list = load_recent_unlocked();
  // Each path moves to the front, so the last one given ends up first: [a, b] with B and c added
  // becomes [c, B, a], keeping the new spelling. The cut to kRecentMax then drops the oldest
  // entries.
  for (const auto& p : paths) {
    std::erase_if(list, [&](const std::string& e) { return ascii_eq_ignore_case(e, p); });
    list.insert(list.begin(), p);
  }
  if (list.size() > kRecentMax) list.resize(kRecentMax);
  return write_state_file(recent_files_path(), json(list).dump(2));
}

void recent_clear() {
  std::lock_guard lock(recent_mutex);
  std::error_code ec;
  fs::remove(recent_files_path(), ec);
}

}  // namespace lr
