/*
 * Parses JSON text under limits the parser does not set by itself. Size and byte-order mark are
 * tested before the parse, depth and repeated keys in a callback while it runs. read_json_file
 * reads with the same size bound, passes the text on to parse_json and drops the error's wording.
 */
#include "app/prefs/strict_json.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sys/files.h"

namespace lr {

using json = nlohmann::json;

Expected<json> parse_json(std::string_view text, const JsonRules& rules) {
  if (text.size() > rules.max_bytes) return fail("json: text above " + std::to_string(rules.max_bytes) + " bytes");
  // The parser would pass over a byte-order mark.
  if (!rules.bom_allowed && text.starts_with("\xEF\xBB\xBF")) return fail("json: byte-order mark before the value");
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  bool too_deep = false;
  auto cb = [&](int depth, json::parse_event_t ev, json& parsed) {
    using E = json::parse_event_t;
    // depth counts the containers already open: with max_depth 64, the 65th nested one arrives
    // with depth 64 and is refused.
    if (rules.max_depth > 0 && (ev == E::object_start || ev == E::array_start) && depth >= rules.max_depth) {
      too_deep = true;
      throw std::runtime_error("too deep");
    }
    if (ev == E::object_start) {
      seen.emplace_back();
    } else if (ev == E::object_end) {
      if (!seen.empty()) seen.pop_back();
    } else if (ev == E::key && !seen.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      // Each open object has its own set, so {"a":1,"b":{"a":2}} passes. A duplicate is only noted
      // here, so a syntax error further on is reported instead of it.
      if (rules.unique_key(key) && !seen.back().insert(key).second && duplicate.empty()) duplicate = key;
    }
    return true;
  };
  try {
    auto v = json::parse(text.begin(), text.end(), cb);
    if (!duplicate.empty()) return fail("json: key `" + duplicate + "` given twice");
    return v;
  } catch (const json::exception& e) {
    return fail(std::string("json: ") + e.what());
  } catch (const std::runtime_error&) {
    // Only the callback's own throw sets too_deep; another runtime_error goes on to the caller.
    if (!too_deep) throw;
    return fail("json: nested deeper than " + std::to_string(rules.max_depth));
  }
}

std::optional<json> read_json_file(const std::filesystem::path& path, const JsonRules& rules) {
  const auto text = read_user_file(path, rules.max_bytes);
  if (!text) return std::nullopt;
  auto value = parse_json(*text, rules);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace lr
