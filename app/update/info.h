#pragma once
// The record of one update check and its two JSON forms. The writer keeps the
// field order and writes every member; the reader is strict about the
// record's own keys and lenient about others.

#include <cstdint>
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

// A JSON string with only the quote, the backslash and the characters below
// U+0020 escaped.
void append_json_string(std::string& out, std::string_view text);

std::string write_update_info_compact(const UpdateInfo& info);
// Appends the pretty form as a member value at `level` (two spaces a level).
void write_update_info_pretty(const UpdateInfo& info, int level, std::string& out);

// Reads a value that parse_json_strict gave; null
// gives no record. The error names the fault (and the key, where one is meant).
Expected<std::optional<UpdateInfo>> read_update_info_value(const nlohmann::json& value);
Expected<std::optional<UpdateInfo>> deserialize_update_info(std::string_view text);

// Parses one JSON value with nothing but white space around it, nested at
// most 64 deep. With record_keys, a key of UpdateInfo or of "update.json"
// that one object holds twice fails; other repeated keys keep the last value.
Expected<nlohmann::json> parse_json_strict(std::string_view text, bool record_keys = true);

// Fills the feed's fields of `info` from the feed's body ("neueste" …). The
// error is the JSON reader's description ("json: …").
Expected<std::monostate> read_update_feed(std::string_view body, UpdateInfo& info);

}  // namespace lr
