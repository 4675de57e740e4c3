/*
 * Turns update records and the update state into JSON text and back. Both text writers take their
 * values from member_values and differ only in layout, while update_info_json builds a json object
 * directly. Reading goes through parse_json or read_json_file under kStateRules, then through
 * read_update_info_value, which hands each member to read_field. Errors travel up as Expected
 * values until read_update_state, which turns any of them into an empty state.
 */
#include "app/prefs/update_state.h"

#include <array>

#include "app/prefs/strict_json.h"
#include "core/lib/text.h"
#include "core/sys/files.h"

namespace lr {

using json = nlohmann::json;

namespace {

// A name's position is its field number in member_values, in read_field and in the array form of a
// record, so a change of order has to be made in all of them together. Numbers 0, 1 and 5 are also
// named as the required fields.
constexpr std::array<std::string_view, 11> kFields = {
    "available", "current", "version", "date", "notes", "mandatory", "url", "sha256", "size", "error", "checkedAt"};

// The parser asks this for keys at every depth, so `url` given twice inside an unknown nested
// object refuses the whole text, while a repeated unknown key passes with its last value.
bool strict_key(std::string_view key) {
  if (key == "last_check" || key == "last") return true;
  for (auto f : kFields)
    if (f == key) return true;
  return false;
}

// "update.json" is a few hundred bytes; a large file is no state of ours.
// Only the keys of the record and of the state must not repeat; a
// byte-order mark is passed over.
constexpr JsonRules kStateRules{.bom_allowed = true, .unique_key = strict_key, .max_depth = 64};

// A JSON string with only the quote, the backslash and the characters below
// U+0020 escaped.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // As unsigned char, UTF-8 bytes from 0x80 up stay out of the c < 0x20 case and are copied
  // unchanged; a signed char would make them negative, and they would be escaped as control
  // characters.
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

// The type is tested first because get<bool> throws on any other type; this way a wrong value
// becomes an error that names the key.
Expected<bool> read_bool(const json& v, std::string_view key) {
  if (!v.is_boolean()) return fail("`" + std::string(key) + "`: true oder false erwartet");
  return v.get<bool>();
}

// Two layers: the outer one says whether the value was acceptable, the inner one is empty for
// null. A null is thus a success without a text, not a failure.
Expected<std::optional<std::string>> read_text(const json& v, std::string_view key) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return fail("`" + std::string(key) + "`: Text oder null erwartet");
  return std::optional<std::string>(v.get<std::string>());
}

// Sets field number n of the record from its JSON value.
Expected<std::monostate> read_field(UpdateInfo& r, std::size_t n, const json& v) {
  std::string_view key = kFields[n];
  // Stores the text only after it was read well, so a refused value leaves the field as it was.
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
    // `current` is no optional, so null is refused here, unlike for the other texts.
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
    // Number 10; the callers stay below kFields.size().
    default: return text(r.checkedAt);
  }
}

// A value that the reader of kStateRules gave; null gives no record.
Expected<std::optional<UpdateInfo>> read_update_info_value(const json& value) {
  if (value.is_null()) return std::optional<UpdateInfo>();
  UpdateInfo r;
  if (value.is_array()) {
    // A list has no keys, so position alone tells the fields apart and all eleven values must be
    // there, null for the empty ones.
    if (value.size() != kFields.size()) return fail("Liste mit " + std::to_string(value.size()) + " statt 11 Werten");
    for (std::size_t n = 0; n < kFields.size(); ++n) {
      auto ok = read_field(r, n, value[n]);
      if (!ok) return fail(ok.error());
    }
    return std::optional<UpdateInfo>(std::move(r));
  }
  if (!value.is_object()) return fail("Objekt, Liste oder null erwartet");
  std::array<bool, 11> have{};
  // Looks up the known names only, so other keys in the object are passed over without an error.
  for (std::size_t n = 0; n < kFields.size(); ++n) {
    auto it = value.find(std::string(kFields[n]));
    if (it == value.end()) continue;
    have[n] = true;
    auto ok = read_field(r, n, *it);
    if (!ok) return fail(ok.error());
  }
  // Only the two flags and `current` must be present. Any other missing key leaves its field
  // empty, just as null does: {"available":false,"current":"1.0","mandatory":false} is a full
  // record.
  for (std::size_t n : {0u, 1u, 5u})
    if (!have[n]) return fail("Schlüssel `" + std::string(kFields[n]) + "` fehlt");
  return std::optional<UpdateInfo>(std::move(r));
}

// Both branches are made json, since the conditional operator needs one common type.
json or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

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

// The opening brace gets no indent, as it follows the member's key on the same line. At level 1
// the members stand four spaces in and the closing brace two.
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

json update_info_json(const UpdateInfo& i) {
  json out = json::object();
  out["available"] = i.available;
  out["current"] = i.current;
  out["version"] = or_null(i.version);
  out["date"] = or_null(i.date);
  out["notes"] = or_null(i.notes);
  out["mandatory"] = i.mandatory;
  out["url"] = or_null(i.url);
  out["sha256"] = or_null(i.sha256);
  out["size"] = i.size ? json(*i.size) : json(nullptr);
  out["error"] = or_null(i.error);
  out["checkedAt"] = or_null(i.checkedAt);
  return out;
}

Expected<std::optional<UpdateInfo>> deserialize_update_info(std::string_view text) {
  auto v = parse_json(text, kStateRules);
  if (!v) return fail(v.error());
  return read_update_info_value(*v);
}

// All or nothing: a `last` that does not read also discards a good `last_check`. Besides the
// object form, a list of exactly two values is taken, the day first and the record second.
UpdateState read_update_state(const std::filesystem::path& folder) {
  // Never through a link, never waiting on a pipe in the file's place.
  const auto v = read_json_file(folder / "update.json", kStateRules);
  if (!v) return {};
  // These point into v, which outlives their use; a null pointer means that the key is absent,
  // which has the same effect as a JSON null.
  const json* check = nullptr;
  const json* last = nullptr;
  if (v->is_object()) {
    if (auto it = v->find("last_check"); it != v->end()) check = &*it;
    if (auto it = v->find("last"); it != v->end()) last = &*it;
  } else if (v->is_array() && v->size() == 2) {
    check = &(*v)[0];
    last = &(*v)[1];
  } else {
    return {};
  }
  UpdateState st;
  if (check && !check->is_null()) {
    if (!check->is_string()) return {};
    st.last_check = check->get<std::string>();
  }
  if (last) {
    auto info = read_update_info_value(*last);
    if (!info) return {};
    // The inner optional is moved over as it is, so a null record leaves `last` empty.
    st.last = std::move(*info);
  }
  return st;
}

// The text is put together by hand to keep the record's field order, which a json object would
// sort by key. The result of the write is dropped, so the caller cannot learn of a failure here.
void write_update_state(const std::filesystem::path& folder, const std::string& today, const UpdateInfo& info) {
  std::string out = "{\n  \"last_check\": ";
  append_json_string(out, today);
  out += ",\n  \"last\": ";
  write_update_info_pretty(info, 1, out);
  out += "\n}";
  (void)write_user_file(folder / "update.json", out);
}

}  // namespace lr
