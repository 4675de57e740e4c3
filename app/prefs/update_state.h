#pragma once
// The record of one update check, its JSON forms, and the update state in
// "update.json": the day of the last feed request and its record. The
// writers keep the field order and write every member; the reader is strict
// about the record's own keys and lenient about others.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/lib/expected.h"

namespace lr {

struct UpdateInfo {
  bool available = false;
  std::string current;
  std::optional<std::string> version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  bool mandatory = false;
  std::optional<std::string> url;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> size;
  std::optional<std::string> error;
  std::optional<std::string> checkedAt;

  bool operator==(const UpdateInfo&) const = default;
};

std::string write_update_info_compact(const UpdateInfo& info);
// Appends the pretty form as a member value at `level` (two spaces a level).
void write_update_info_pretty(const UpdateInfo& info, int level, std::string& out);

// The record as the page receives it (a json object keeps its members
// sorted by key): what reading the compact form gives. Texts that are not
// UTF-8, which a feed's syntax error can quote, are kept as they are, for
// the page's writer to replace; the compact form would not read back.
nlohmann::json update_info_json(const UpdateInfo& info);

// A record's text in either form, read as "update.json" is; null gives no
// record. The error names the fault (and the key, where one is meant).
Expected<std::optional<UpdateInfo>> deserialize_update_info(std::string_view text);

struct UpdateState {
  std::optional<std::string> last_check;  // the local day, "YYYY-MM-DD"
  std::optional<UpdateInfo> last;
};
// "update.json" in folder; a file that is missing or does not read as a
// state is the empty state.
UpdateState read_update_state(const std::filesystem::path& folder);
// Replaces "update.json" in folder whole, so a check running beside this
// one never reads half a file; a failed write only means a fresh request
// next time.
void write_update_state(const std::filesystem::path& folder, const std::string& today, const UpdateInfo& info);

}  // namespace lr
