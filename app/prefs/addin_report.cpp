#include "app/prefs/addin_report.h"

#include <nlohmann/json.hpp>

#include "app/prefs/strict_json.h"

namespace lr {

using json = nlohmann::json;

AddinReport read_addin_report(const std::filesystem::path& config) {
  // The add-in's file has always been read leniently about a key given
  // twice (the last value counts); the format forbids a byte-order mark.
  constexpr JsonRules kReportRules{.unique_key = no_key_unique};
  AddinReport r;
  // Never through a link, never waiting on a pipe in the file's place.
  const auto j = read_json_file(config / kAddinReportFile, kReportRules);
  if (!j || !j->is_object()) return r;
  auto text_member = [&](const char* name) -> std::optional<std::string> {
    const auto it = j->find(name);
    if (it == j->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  r.connected = text_member("connected");
  r.ribbonLoaded = text_member("ribbonLoaded");
  r.outlookVersion = text_member("outlookVersion");
  r.lastError = text_member("lastError");
  if (const auto it = j->find("bits"); it != j->end() && it->is_number_unsigned()) r.bits = it->get<std::uint64_t>();
  return r;
}

void remove_addin_report(const std::filesystem::path& config) {
  std::error_code ec;
  std::filesystem::remove(config / kAddinReportFile, ec);
}

}  // namespace lr
