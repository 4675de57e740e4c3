/*
 * Keeps two consents as JSON files and answers whether they still hold. A consent counts only
 * while the version stored in its file equals the version constant in the header, so changing that
 * constant makes the stored consent lapse. The checks read the file at each call and take no lock;
 * the two writers build a complete new text and hand it to write_state_file under the mutex of
 * their file. Reading distinguishes no causes: a missing, broken or outdated file all mean no
 * consent.
 */
#include "app/prefs/consent.h"

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/prefs/config.h"
#include "app/prefs/state_file.h"
#include "app/prefs/strict_json.h"
#include "lr_update_settings.h"

namespace lr {

using json = nlohmann::json;

namespace {

// One lock per file: a write of one file never interleaves with another of
// the same file.
std::mutex terms_mutex;
std::mutex privacy_mutex;

// terms.json is a few bytes; a large file is no confirmation. The file has
// always been read leniently otherwise: a key given twice keeps its last value.
constexpr JsonRules kTermsRules{.max_bytes = 65536, .unique_key = no_key_unique};

std::string rfc3339_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

constexpr std::string_view kPrivacyUrl = "https://www.lorva-edv.de/datenschutz/r-udizodod";

// The host of the update feed's address, as the update check reaches it.
std::string feed_host() {
  std::string_view url = kUpdateFeedUrl;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // A bracketed IPv6 host has colons of its own, so nothing is cut when a ']' is present.
  if (const auto colon = url.rfind(':'); colon != std::string_view::npos && url.find(']') == std::string_view::npos)
    url = url.substr(0, colon);
  return std::string(url);
}

}  // namespace

// ---- terms -------------------------------------------------------------------

namespace {
bool confirms(const json& terms) {
  if (!terms.is_object()) return false;
  const auto it = terms.find("version");
  // The type is tested before get_ref, which throws on any value that is not a string. The members
  // acceptedAt and b2b are only a record and play no part in the answer.
  return it != terms.end() && it->is_string() && it->get_ref<const std::string&>() == kTermsVersion;
}
}  // namespace

bool terms_text_confirms(std::string_view bytes) {
  const auto value = parse_json(bytes, kTermsRules);
  return value && confirms(*value);
}

bool terms_accepted() {
  const auto value = read_json_file(config_dir() / "terms.json", kTermsRules);
  return value && confirms(*value);
}

std::optional<std::error_code> terms_accept() {
  std::lock_guard lock(terms_mutex);
  json terms = {{"acceptedAt", rfc3339_now()}, {"b2b", true}, {"version", std::string(kTermsVersion)}};
  return write_state_file(config_dir() / "terms.json", terms.dump());
}

// ---- privacy -----------------------------------------------------------------

PrivacyNotice current_privacy_notice() {
  return PrivacyNotice{std::string(kPrivacyVersion), std::string(kPrivacyUrl), {}};
}

// These texts are also stored in "privacy.json" on acknowledgement. Changing them alters what new
// acknowledgements record, but earlier ones keep counting until kPrivacyVersion changes too.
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

namespace {

// Both accepted forms are first brought to five pointers into v, so that the type checks and the
// copying exist once. The order of kKeys is therefore also the order of the values in the array
// form. An object may carry further members, while an array must have exactly five values.
std::optional<PrivacyAck> privacy_ack_of(const json& v) {
  static constexpr const char* kKeys[] = {"privacyNoticeAcknowledged", "privacyVersion", "acknowledgedAt", "shownUrl",
                                          "shownParagraphs"};
  const json* member[5] = {};
  if (v.is_object()) {
    for (int i = 0; i < 5; ++i) {
      auto it = v.find(kKeys[i]);
      if (it == v.end()) return std::nullopt;
      member[i] = &*it;
    }
  } else if (v.is_array() && v.size() == 5) {
    for (int i = 0; i < 5; ++i) member[i] = &v[static_cast<std::size_t>(i)];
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
    // One entry that is no string rejects the whole acknowledgement; an empty list is accepted.
    if (!p.is_string()) return std::nullopt;
    ack.shownParagraphs.push_back(p.get<std::string>());
  }
  return ack;
}

}  // namespace

std::optional<PrivacyAck> parse_privacy_ack(std::string_view text) {
  auto v = parse_json(text);
  if (!v) return std::nullopt;
  return privacy_ack_of(*v);
}

std::optional<PrivacyAck> load_privacy_ack() {
  auto v = read_json_file(config_dir() / "privacy.json");
  if (!v) return std::nullopt;
  return privacy_ack_of(*v);
}

bool privacy_acknowledged() {
  const auto ack = load_privacy_ack();
  // A stored false counts as not acknowledged, even with the right version. The stored address and
  // paragraphs are not compared with the current ones.
  return ack && ack->privacyNoticeAcknowledged && ack->privacyVersion == current_privacy_notice().version;
}

std::optional<std::error_code> privacy_acknowledge() {
  const auto notice = current_privacy_notice();
  auto shown = notice.paragraphs;
  for (auto& n : privacy_program_notes()) shown.push_back(std::move(n));
  // Members in the order of the file format, not sorted.
  const nlohmann::ordered_json ack = {{"privacyNoticeAcknowledged", true},
                                      {"privacyVersion", notice.version},
                                      {"acknowledgedAt", rfc3339_now()},
                                      {"shownUrl", notice.url},
                                      {"shownParagraphs", shown}};
  // The text depends on nothing in the old file, so the lock needs to cover only the write; a
  // later acknowledgement simply replaces an earlier one.
  const std::string text = ack.dump(2);
  std::lock_guard lock(privacy_mutex);
  return write_state_file(config_dir() / "privacy.json", text);
}

}  // namespace lr
