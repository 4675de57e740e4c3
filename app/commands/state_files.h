#pragma once
// The small per-user files of the configuration folder that the commands
// keep: settings, recent files, the first-start confirmation and the privacy
// acknowledgement. Each file has its own lock and is replaced whole through
// the atomic writer, so two writers never lose an update or leave half a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lr {

// JSON as these files need it: a key given twice in one object makes the
// text invalid, as does a byte-order mark or more than 1 MiB.
std::optional<nlohmann::json> parse_strict_json(std::string_view text);
// The strict JSON of a file; nothing when it is missing, unreadable or invalid.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);

// "settings.json" as an object; {} when missing or not an object.
nlohmann::json load_settings();
// The memory that checks running at once may take together: `memoryBudgetMiB`
// of the settings when it is a whole number from 1 to 16,777,216 (MiB), else
// the default of 2 GiB.
inline constexpr std::string_view kMemoryBudgetKey = "memoryBudgetMiB";
std::uint64_t memory_budget_setting(const nlohmann::json& settings);
// Sets `mailSoftwareHint`, keeping every other key; the system's error text on failure.
std::optional<std::string> set_mail_software_hint(bool on);

inline constexpr std::size_t kRecentMax = 12;
// Puts paths at the front of "recent.json" (the last given first), leaving out
// dropped files; a sentence saying why the list could not be stored.
std::optional<std::string> add_recent_files(const std::vector<std::string>& paths);
std::vector<std::string> load_recent();
nlohmann::json recent_list_json();
void recent_clear();

// Writes "terms.json" with the current time; the system's error text on failure.
std::optional<std::string> terms_accept();

// UTC time as RFC 3339 with "+00:00" and a fraction only when it is not zero.
std::string rfc3339_now();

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
std::vector<std::string> privacy_program_notes();
std::optional<PrivacyAck> parse_privacy_ack(std::string_view text);
std::optional<PrivacyAck> load_privacy_ack();
bool privacy_acknowledged();
nlohmann::json privacy_notice_view();
// Records the confirmation of `version`; the mismatch text when it is not the
// notice in force, or a sentence saying why it could not be stored.
std::optional<std::string> privacy_acknowledge(std::string_view version);

}  // namespace lr
