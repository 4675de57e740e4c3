/*
 * Reads and writes the small JSON files of the configuration folder. Reading goes through one
 * strict parser, and text it refuses is treated like a missing file, so callers fall back to an
 * empty object, an empty list or no acknowledgement. Writing builds the whole text in memory and
 * hands it to write_state, where an empty result means success. Code that changes a file from its
 * old content holds that file's mutex from the read to the write; the loaders ending in _unlocked
 * expect the caller to hold it already.
 */
#include "app/commands/state_files.h"

#include <chrono>
#include <mutex>
#include <set>

#include "app/api/config.h"
#include "app/docs/docs.h"
#include "app/server/local_api.h"
#include "core/lib/text.h"
#include "core/sys/files.h"
#include "core/sys/memory_budget.h"
#include "lr_update_settings.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// 1,048,576 bytes. It limits the read of a file and also the text given to the parser, which still
// takes a text of exactly this size.
constexpr std::size_t kStateFileMaxBytes = 1 << 20;

// One lock per file: a read-change-write of one file never interleaves with
// another of the same file.
std::mutex settings_mutex;
// Not recursive: load_recent takes it, so code that already holds it must call
// load_recent_unlocked or it would block on itself.
std::mutex recent_mutex;
std::mutex terms_mutex;
// Taken only for the write; load_privacy_ack reads without it and relies on the file being
// replaced whole.
std::mutex privacy_mutex;

// Never through a link and never waiting on a pipe put in the file's place.
std::optional<std::string> read_text(const fs::path& path) {
  // The reason for a failure is dropped here, so callers cannot tell a missing file from an
  // unreadable one.
  auto bytes = read_user_file(path, kStateFileMaxBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// An empty result means the file was written; a value is the system's error text.
std::optional<std::string> write_state(const fs::path& path, std::string_view bytes) {
  auto written = write_user_file(path, bytes);
  if (!written) return os_error_text(written.error());
  return std::nullopt;
}

}  // namespace

// The library accepts a repeated key without complaint, so a callback watches the keys: an opening
// object pushes a set, a key goes into the innermost set, and a failed insert marks a duplicate.
// With {"a":1,"b":{"a":2}} the two a's land in different sets and pass; {"a":1,"a":2} is refused.
std::optional<json> parse_strict_json(std::string_view text) {
  // The byte-order mark has to be caught here because the library's parser would skip it.
  if (text.size() > kStateFileMaxBytes || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: keys.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default: break;
    }
    // Returning false would drop the value from the result; the callback only observes, and
    // duplicates are judged after the parse.
    return true;
  };
  // The last argument turns exceptions off, so malformed text gives a discarded value. The text
  // null is valid JSON and passes, which is why callers check the type they need.
  json value = json::parse(text.begin(), text.end(), cb, false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

std::optional<json> read_json_file(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  return parse_strict_json(*text);
}

// ---- settings --------------------------------------------------------------

namespace {
json load_settings_unlocked() {
  auto v = read_json_file(config_dir() / "settings.json");
  if (!v || !v->is_object()) return json::object();
  return *v;
}
}  // namespace

json load_settings() {
  std::lock_guard lock(settings_mutex);
  return load_settings_unlocked();
}

// A setting of 4096 gives 4096 × 1,048,576 = 4,294,967,296 bytes.
std::uint64_t memory_budget_setting(const json& settings) {
  constexpr std::uint64_t kMiB = 1048576;
  if (!settings.is_object()) return kDefaultMemoryBudget;
  const auto it = settings.find(kMemoryBudgetKey);
  // Only JSON integers count: 2048.0 is a float and "2048" a string, and both give the default.
  if (it == settings.end() || !it->is_number_integer()) return kDefaultMemoryBudget;
  // An unsigned value beyond the int64 range turns negative here and is caught by the lower bound.
  const auto mib = it->get<std::int64_t>();
  // The upper bound of 2^24 also keeps the multiplication in range: 2^24 × 2^20 is 2^44 bytes.
  if (mib < 1 || mib > (std::int64_t{1} << 24)) return kDefaultMemoryBudget;
  return static_cast<std::uint64_t>(mib) * kMiB;
}

std::optional<std::string> set_mail_software_hint(bool on) {
  std::lock_guard lock(settings_mutex);
  json settings = load_settings_unlocked();
  settings["mailSoftwareHint"] = on;
  return write_state(config_dir() / "settings.json", settings.dump());
}

// ---- recent files ------------------------------------------------------------

namespace {
std::vector<std::string> load_recent_unlocked() {
  auto v = read_json_file(config_dir() / "recent.json");
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& item : *v) {
    // A single entry that is not a string voids the whole list instead of being skipped.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Only A to Z are folded: RE.PDF equals re.pdf, while Ä.pdf and ä.pdf remain two entries.
bool ascii_same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

std::vector<std::string> load_recent() {
  std::lock_guard lock(recent_mutex);
  return load_recent_unlocked();
}

std::optional<std::string> add_recent_files(const std::vector<std::string>& paths) {
  std::vector<std::string> keep;
  for (const auto& p : paths)
    if (!in_stored_attachments_dir(fs::path(p))) keep.push_back(p);
  // With nothing to add the file is not touched, and that counts as success.
  if (keep.empty()) return std::nullopt;
  std::lock_guard lock(recent_mutex);
  auto list = load_recent_unlocked();
  // Erasing before inserting moves a known path to the front instead of listing it twice: [a, b]
  // with the paths b, c becomes [b, a] and then [c, b, a].
  for (const auto& p : keep) {
    std::erase_if(list, [&](const std::string& e) { return ascii_same(e, p); });
    list.insert(list.begin(), p);
  }
  // Trimmed after the inserts, so of more than twelve new paths the last twelve given remain.
  if (list.size() > kRecentMax) list.resize(kRecentMax);
  if (auto error = write_state(config_dir() / "recent.json", json(list).dump(2)))
    return "Die Liste der zuletzt geöffneten Dateien konnte nicht gespeichert werden: " + *error + ".";
  return std::nullopt;
}

json recent_list_json() {
  json out = json::array();
  for (const auto& entry : load_recent()) {
    const fs::path path(entry);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    const bool exists = !ec && fs::exists(status);
    json size = nullptr;
    if (exists) {
      // file_size fails on a folder, so anything but a regular file reports 0. The error code was
      // clear when exists became true, so an error seen on the next line comes from file_size.
      const auto n = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
      size = ec ? 0 : n;
    }
    out.push_back({{"exists", exists},
                   {"folder", display_path(path.parent_path())},
                   {"name", file_name_text(path)},
                   {"path", entry},
                   {"size", size}});
  }
  return out;
}

// A missing file loads as an empty list, so removing it is enough. The lock keeps an add in
// progress from writing the old entries back afterwards.
void recent_clear() {
  std::lock_guard lock(recent_mutex);
  std::error_code ec;
  fs::remove(config_dir() / "recent.json", ec);
}

// ---- terms -------------------------------------------------------------------

std::string rfc3339_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::optional<std::string> terms_accept() {
  std::lock_guard lock(terms_mutex);
  json terms = {{"acceptedAt", rfc3339_now()}, {"b2b", true}, {"version", std::string(kTermsVersion)}};
  return write_state(config_dir() / "terms.json", terms.dump());
}

// ---- privacy -----------------------------------------------------------------

namespace {
constexpr std::string_view kPrivacyUrl = "https://www.lorva-edv.de/datenschutz/r-udizodod";

// The host of the update feed's address, as the update check reaches it.
std::string feed_host() {
  // Peels the address from the outside in: scheme, path, user part, port. The path must go before
  // the searches from the right, or an @ or colon inside it would be taken for a separator.
  std::string_view url = kUpdateFeedUrl;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // A closing bracket marks an IPv6 literal, whose own colons must not be cut at.
  if (const auto colon = url.rfind(':'); colon != std::string_view::npos && url.find(']') == std::string_view::npos)
    url = url.substr(0, colon);
  return std::string(url);
}
}  // namespace

PrivacyNotice current_privacy_notice() {
  return PrivacyNotice{std::string(kPrivacyVersion), std::string(kPrivacyUrl), {}};
}

// These sentences are shown as appNote and also stored as shownParagraphs. The acknowledgement is
// compared by version only, so new wording is put to the user again only when kPrivacyVersion
// changes too.
std::vector<std::string> privacy_program_notes() {
  return {
      "Update-Suche: höchstens einmal täglich ruft das Programm die Update-Information von " + feed_host() +
          " ab (dabei werden IP-Adresse und Programmkennung übertragen). Ein Update wird nur nach Ihrem Klick "
          "geladen und vor der Installation auf Prüfsumme und digitale Signatur der " +
          std::string(kUpdatePublisher) + " geprüft.",
      "Rechnungen, E-Mails und Anlagen werden ausschließlich auf diesem Rechner verarbeitet. Microsoft WebView2 "
      "(Anzeigekomponente von Windows) sendet keine Absturzabbilder an Microsoft; Microsoft Defender SmartScreen "
      "bleibt aktiv (Datenschutzinformation von Microsoft).",
      "Bis Sie diese Information zur Kenntnis nehmen, stellt das Programm keine Verbindung zu einem LORVA-Server "
      "her (eigenständige Verbindungen der Microsoft-Laufzeit WebView2 sind davon nicht erfasst).",
  };
}

// Takes an object with the five keys in any order, ignoring others, or an array of exactly five
// values in the order of kKeys. Both forms fill member, so the types are checked in one place.
std::optional<PrivacyAck> parse_privacy_ack(std::string_view text) {
  auto v = parse_strict_json(text);
  if (!v) return std::nullopt;
  static constexpr const char* kKeys[] = {"privacyNoticeAcknowledged", "privacyVersion", "acknowledgedAt", "shownUrl",
                                          "shownParagraphs"};
  // Points into v, which must stay unchanged until the values are copied out.
  const json* member[5] = {};
  if (v->is_object()) {
    for (int i = 0; i < 5; ++i) {
      auto it = v->find(kKeys[i]);
      if (it == v->end()) return std::nullopt;
      member[i] = &*it;
    }
  } else if (v->is_array() && v->size() == 5) {
    for (int i = 0; i < 5; ++i) member[i] = &(*v)[static_cast<std::size_t>(i)];
  } else {
    return std::nullopt;
  }
  if (!member[0]->is_boolean() || !member[1]->is_string() || !member[2]->is_string() || !member[3]->is_string() ||
      !member[4]->is_array())
    return std::nullopt;
  PrivacyAck ack;
  ack.privacyNoticeAcknowledged = member[0]->get<bool>();
  ack.privacyVersion = member[1]->get<std::string>();
  ack.acknowledgedAt = member[2]->get<std::string>();
  ack.shownUrl = member[3]->get<std::string>();
  for (const auto& p : *member[4]) {
    if (!p.is_string()) return std::nullopt;
    ack.shownParagraphs.push_back(p.get<std::string>());
  }
  return ack;
}

std::optional<PrivacyAck> load_privacy_ack() {
  auto text = read_text(config_dir() / "privacy.json");
  if (!text) return std::nullopt;
  return parse_privacy_ack(*text);
}

// Reads the file on each call, so a new acknowledgement counts at once and one for another version
// does not count.
bool privacy_acknowledged() {
  const auto ack = load_privacy_ack();
  return ack && ack->privacyNoticeAcknowledged && ack->privacyVersion == current_privacy_notice().version;
}

json privacy_notice_view() {
  const auto notice = current_privacy_notice();
  const auto ack = load_privacy_ack();
  // An acknowledgement of another version keeps its date and version in the view, while
  // acknowledged is false.
  const bool valid = ack && ack->privacyNoticeAcknowledged;
  return {{"acknowledged", valid && ack->privacyVersion == notice.version},
          {"acknowledgedAt", valid ? json(ack->acknowledgedAt) : json(nullptr)},
          {"acknowledgedVersion", valid ? json(ack->privacyVersion) : json(nullptr)},
          {"appNote", privacy_program_notes()},
          {"paragraphs", notice.paragraphs},
          {"url", notice.url},
          {"version", notice.version}};
}

std::optional<std::string> privacy_acknowledge(std::string_view version) {
  const auto notice = current_privacy_notice();
  // Compared before anything is written, so a refused version leaves the stored record as it was.
  if (version != notice.version) return std::string(kPrivacyOutdated);
  auto shown = notice.paragraphs;
  for (auto& n : privacy_program_notes()) shown.push_back(std::move(n));
  // Members in the order of the file format, not sorted.
  std::string text = "{\n";
  text += "  \"privacyNoticeAcknowledged\": true,\n";
  // Passing the value through dump adds the quotes and escapes that the hand-built text needs.
  text += "  \"privacyVersion\": " + json(notice.version).dump() + ",\n";
  text += "  \"acknowledgedAt\": " + json(rfc3339_now()).dump() + ",\n";
  text += "  \"shownUrl\": " + json(notice.url).dump() + ",\n";
  std::string paragraphs = json(shown).dump(2);
  // Indent the nested array by one level.
  std::string nested;
  // dump(2) puts the items at two spaces and the closing bracket at none; the added two make that
  // four and two. Line breaks inside a paragraph are escaped by then, so only layout breaks are
  // seen here.
  for (char c : paragraphs) {
    nested += c;
    if (c == '\n') nested += "  ";
  }
  text += "  \"shownParagraphs\": " + nested + "\n}";
  std::lock_guard lock(privacy_mutex);
  if (auto error = write_state(config_dir() / "privacy.json", text))
    return "Die Kenntnisnahme konnte nicht gespeichert werden: " + *error + ".";
  return std::nullopt;
}

}  // namespace lr
