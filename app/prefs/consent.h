#pragma once
// The user's consent in the configuration folder: the first-start
// confirmation ("terms.json") and the acknowledgement of the privacy notice
// ("privacy.json"). Each file has its own lock and is replaced whole.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lr {

inline constexpr std::string_view kTermsVersion = "2026-11-04";
inline constexpr std::string_view kTermsMessage =
    "Bitte das Programm einmal öffnen und die Erststart-Bestätigung abgeben. Danach steht die "
    "Prüfung auch hier zur Verfügung.";

// Whether "terms.json" holds the confirmation of this version. Read anew at
// each call; every failure counts as not confirmed.
bool terms_accepted();
// Whether the bytes of a "terms.json" hold that confirmation.
bool terms_text_confirms(std::string_view bytes);
// Writes "terms.json" with the current time; the system's error on failure.
std::optional<std::error_code> terms_accept();

// The privacy notice and its acknowledgement in "privacy.json".
struct PrivacyNotice {
  std::string version;
  std::string url;
  std::vector<std::string> paragraphs;
};
struct PrivacyAck {
  bool privacyNoticeAcknowledged = false;
  std::string privacyVersion;
  std::string acknowledgedAt;
  std::string shownUrl;
  std::vector<std::string> shownParagraphs;
};

inline constexpr std::string_view kPrivacyVersion = "2026-11-03c";
inline constexpr std::string_view kPrivacyOutdated =
    "Die angezeigte Fassung ist nicht mehr aktuell – bitte erneut anzeigen.";

PrivacyNotice current_privacy_notice();
// What the program itself does with the network, shown below the notice.
std::vector<std::string> privacy_program_notes();
// An object with the five members, or an array of their five values.
std::optional<PrivacyAck> parse_privacy_ack(std::string_view text);
std::optional<PrivacyAck> load_privacy_ack();
// Whether the notice in force was acknowledged.
bool privacy_acknowledged();
// Records the acknowledgement of the notice in force with the time, the
// notice's paragraphs and the program's notes; the system's error when it
// could not be stored.
std::optional<std::error_code> privacy_acknowledge();

}  // namespace lr
