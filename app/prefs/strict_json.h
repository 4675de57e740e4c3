#pragma once
// The one JSON reader of the per-user files and the update feed: one value
// with nothing but white space around it, under rules that say how long the
// text may be, whether a byte-order mark may open it, which keys one object
// may hold only once and how deep values may nest.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/lib/expected.h"

namespace lr {

// The most read of a per-user file; "terms.json" and the withdrawal's read of
// "api.json" stop at 64 KiB.
inline constexpr std::size_t kStateFileMaxBytes = 1 << 20;

inline bool every_key_unique(std::string_view) { return true; }
inline bool no_key_unique(std::string_view) { return false; }

struct JsonRules {
  // A longer text is refused unparsed; a file is read no further.
  std::size_t max_bytes = kStateFileMaxBytes;
  // A leading UTF-8 byte-order mark is refused; with true it is passed over.
  bool bom_allowed = false;
  // Whether one object may hold the key only once. A repeated key that may
  // repeat keeps its last value.
  bool (*unique_key)(std::string_view key) = every_key_unique;
  // Objects and arrays opened at this depth or deeper are refused; 0: no bound.
  int max_depth = 0;
};

// The error names the fault: "json: " and the parser's description, the key
// given twice or the depth.
Expected<nlohmann::json> parse_json(std::string_view text, const JsonRules& rules = {});

// A per-user file parsed under rules; read as read_user_file does (never
// through a link, never waiting on a pipe), at most rules.max_bytes. Nothing
// when it is missing, unreadable or invalid.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path, const JsonRules& rules = {});

}  // namespace lr
