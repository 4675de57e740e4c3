#include "app/update/info.h"

#include <array>
#include <set>
#include <stdexcept>

#include "core/lib/text.h"

namespace lr {

namespace {

constexpr std::array<std::string_view, 11> kFields = {
    "available", "current", "version", "date", "notes", "mandatory", "url", "sha256", "size", "error", "checkedAt"};

bool strict_key(std::string_view key) {
  if (key == "last_check" || key == "last") return true;
  for (auto f : kFields)
    if (f == key) return true;
  return false;
}

void append_text(std::string& out, const std::optional<std::string>& v) {
  if (v) append_json_string(out, *v);
  else out += "null";
}

// The eleven member values in declaration order, already written as JSON.
std::array<std::string, 11> member_values(const UpdateInfo& i) {
  std::array<std::string, 11> v;
  v[0] = i.available ? "true" : "false";
  append_json_string(v[1], i.current);
  append_text(v[2], i.version);
  append_text(v[3], i.date);
  append_text(v[4], i.notes);
  v[5] = i.mandatory ? "true" : "false";
  append_text(v[6], i.url);
  append_text(v[7], i.sha256);
  v[8] = i.size ? std::to_string(*i.size) : "null";
  append_text(v[9], i.error);
  append_text(v[10], i.checkedAt);
  return v;
}

Expected<bool> read_bool(const nlohmann::json& v, std::string_view key) {
  if (!v.is_boolean()) return fail("`" + std::string(key) + "`: true oder false erwartet");
  return v.get<bool>();
}

Expected<std::optional<std::string>> read_text(const nlohmann::json& v, std::string_view key) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return fail("`" + std::string(key) + "`: Text oder null erwartet");
  return std::optional<std::string>(v.get<std::string>());
}

// Sets field number n of the record from its JSON value.
Expected<std::monostate> read_field(UpdateInfo& r, std::size_t n, const nlohmann::json& v) {
  std::string_view key = kFields[n];
  auto text = [&](std::optional<std::string>& field) -> Expected<std::monostate> {
    auto t = read_text(v, key);
    if (!t) return fail(t.error());
    field = std::move(*t);
    return std::monostate{};
  };
  switch (n) {
    case 0:
    case 5: {
      auto b = read_bool(v, key);
      if (!b) return fail(b.error());
      (n == 0 ? r.available : r.mandatory) = *b;
      return std::monostate{};
    }
    case 1:
      if (!v.is_string()) return fail("`current`: Text erwartet");
      r.current = v.get<std::string>();
      return std::monostate{};
    case 2: return text(r.version);
    case 3: return text(r.date);
    case 4: return text(r.notes);
    case 6: return text(r.url);
    case 7: return text(r.sha256);
    case 8:
      if (v.is_null()) {
        r.size.reset();
      } else if (v.is_number_unsigned()) {
        r.size = v.get<std::uint64_t>();
      } else {
        return fail("`size`: ganze Zahl von 0 bis 2^64-1 oder null erwartet");
      }
      return std::monostate{};
    case 9: return text(r.error);
    default: return text(r.checkedAt);
  }
}

std::optional<std::uint64_t> feed_size(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  return std::nullopt;
}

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
  if (!latest) return;
  info.version = text_of(member(latest, "version", false));
  info.date = text_of(member(latest, "datum", false));
  const nlohmann::json* notes = member(latest, "aenderungen", true);
  info.notes = text_of(member(notes, "de", false));
  if (!info.notes) info.notes = text_of(member(notes, "en", false));
  if (const auto* m = member(latest, "pflicht_update", false); m && m->is_boolean()) info.mandatory = m->get<bool>();
  const nlohmann::json* win = member(member(latest, "downloads", true), "windows", true);
  info.url = text_of(member(win, "url", false));
  if (auto sha = text_of(member(win, "sha256", false))) info.sha256 = unicode_lower(*sha);
  if (const auto* size = member(win, "groesse", false)) info.size = feed_size(*size);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string write_update_info_compact(const UpdateInfo& info) {
  auto values = member_values(info);
  std::string out = "{";
  for (std::size_t n = 0; n < kFields.size(); ++n) {
    if (n) out += ',';
    append_json_string(out, kFields[n]);
    out += ':';
    out += values[n];
  }
  out += '}';
  return out;
}

void write_update_info_pretty(const UpdateInfo& info, int level, std::string& out) {
  auto values = member_values(info);
  std::string inner(2 * (level + 1), ' ');
  out += '{';
  for (std::size_t n = 0; n < kFields.size(); ++n) {
    out += '\n';
    out += inner;
    append_json_string(out, kFields[n]);
    out += ": ";
    out += values[n];
    if (n + 1 < kFields.size()) out += ',';
  }
  out += '\n';
  out.append(2 * level, ' ');
  out += '}';
}

Expected<nlohmann::json> parse_json_strict(std::string_view text, bool record_keys) {
  constexpr int kMaxDepth = 64;
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  bool too_deep = false;
  auto cb = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if ((ev == E::object_start || ev == E::array_start) && depth >= kMaxDepth) {
      too_deep = true;
      throw std::runtime_error("too deep");
    }
    if (!record_keys) return true;
    if (ev == E::object_start) {
      seen.emplace_back();
    } else if (ev == E::object_end) {
      if (!seen.empty()) seen.pop_back();
    } else if (ev == E::key && !seen.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (strict_key(key) && !seen.back().insert(key).second && duplicate.empty()) duplicate = key;
    }
    return true;
  };
  try {
    auto v = nlohmann::json::parse(text.begin(), text.end(), cb);
    if (!duplicate.empty()) return fail("json: key `" + duplicate + "` given twice");
    return v;
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("json: ") + e.what());
  } catch (const std::runtime_error&) {
    if (!too_deep) throw;
    return fail("json: nested deeper than " + std::to_string(kMaxDepth));
  }
}

Expected<std::optional<UpdateInfo>> read_update_info_value(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<UpdateInfo>();
  UpdateInfo r;
  if (value.is_array()) {
    if (value.size() != kFields.size()) return fail("Liste mit " + std::to_string(value.size()) + " statt 11 Werten");
    for (std::size_t n = 0; n < kFields.size(); ++n) {
      auto ok = read_field(r, n, value[n]);
      if (!ok) return fail(ok.error());
    }
    return std::optional<UpdateInfo>(std::move(r));
  }
  if (!value.is_object()) return fail("Objekt, Liste oder null erwartet");
  std::array<bool, 11> have{};
  for (std::size_t n = 0; n < kFields.size(); ++n) {
    auto it = value.find(std::string(kFields[n]));
    if (it == value.end()) continue;
    have[n] = true;
    auto ok = read_field(r, n, *it);
    if (!ok) return fail(ok.error());
  }
  for (std::size_t n : {0u, 1u, 5u})
    if (!have[n]) return fail("Schlüssel `" + std::string(kFields[n]) + "` fehlt");
  return std::optional<UpdateInfo>(std::move(r));
}

Expected<std::optional<UpdateInfo>> deserialize_update_info(std::string_view text) {
  auto v = parse_json_strict(text);
  if (!v) return fail(v.error());
  return read_update_info_value(*v);
}

Expected<std::monostate> read_update_feed(std::string_view body, UpdateInfo& info) {
  auto feed = parse_json_strict(body, false);
  if (!feed) return fail(feed.error());
  read_feed(*feed, info);
  return std::monostate{};
}

}  // namespace lr
