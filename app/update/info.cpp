/*
 * Turns the feed's JSON into the fields of an UpdateInfo. The body is parsed first; then small
 * lookup helpers walk down the nested objects and pass a null pointer along once a step is
 * missing. A missing or wrongly typed text or size thus leaves its field empty instead of failing
 * the read, and only a body the parser refuses is an error.
 */
#include "app/update/info.h"

#include "app/prefs/strict_json.h"
#include "app/update/update.h"
#include "core/lib/text.h"

namespace lr {

namespace {

// The feed's body is bounded as it arrives; its keys may repeat (the last
// value counts) and a byte-order mark is passed over.
constexpr JsonRules kFeedRules{
    .max_bytes = kFeedBodyLimit, .bom_allowed = true, .unique_key = no_key_unique, .max_depth = 64};

// Negative numbers, fractions and texts give no size: 5 is taken, 5.0 and "5" are not.
std::optional<std::uint64_t> feed_size(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  return std::nullopt;
}

// Accepts null and returns null, so that calls can be nested without a test between them. With
// want_object a value of another type counts as missing.
const nlohmann::json* member(const nlohmann::json* obj, const char* key, bool want_object) {
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  if (it == obj->end() || (want_object && !it->is_object())) return nullptr;
  return &*it;
}

std::optional<std::string> text_of(const nlohmann::json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

void read_feed(const nlohmann::json& feed, UpdateInfo& info) {
  const nlohmann::json* latest = member(&feed, "neueste", true);
  // Not an error: the record keeps its values and the check ends without an offer.
  if (!latest) return;
  info.version = text_of(member(latest, "version", false));
  info.date = text_of(member(latest, "datum", false));
  const nlohmann::json* notes = member(latest, "aenderungen", true);
  info.notes = text_of(member(notes, "de", false));
  // English steps in when the German text is missing or not a string; an empty German string is
  // kept.
  if (!info.notes) info.notes = text_of(member(notes, "en", false));
  if (const auto* m = member(latest, "pflicht_update", false); m && m->is_boolean()) info.mandatory = m->get<bool>();
  const nlohmann::json* win = member(member(latest, "downloads", true), "windows", true);
  info.url = text_of(member(win, "url", false));
  // The download compares this as text with its own computed digest, so upper-case digits in the
  // feed must not matter.
  if (auto sha = text_of(member(win, "sha256", false))) info.sha256 = unicode_lower(*sha);
  if (const auto* size = member(win, "groesse", false)) info.size = feed_size(*size);
}

}  // namespace

Expected<std::monostate> read_update_feed(std::string_view body, UpdateInfo& info) {
  auto feed = parse_json(body, kFeedRules);
  if (!feed) return fail(feed.error());
  read_feed(*feed, info);
  return std::monostate{};
}

}  // namespace lr
