#include "app/prefs/api_info.h"

#include "app/prefs/config.h"
#include "app/prefs/state_file.h"
#include "app/prefs/strict_json.h"
#include "core/sys/process.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

fs::path api_info_path() { return config_dir() / "api.json"; }

ApiInfoFile read_api_info() {
  ApiInfoFile out;
  const auto info = read_json_file(api_info_path());
  if (!info || !info->is_object()) return out;
  if (auto it = info->find("baseUrl"); it != info->end()) out.baseUrl = *it;
  // A port written as text, with a fraction or an exponent is no port.
  if (auto it = info->find("port"); it != info->end() && it->is_number_unsigned()) out.port = it->get<std::uint64_t>();
  return out;
}

std::optional<std::error_code> write_api_info(std::string_view text) { return write_state_file(api_info_path(), text); }

void withdraw_api_info() {
  // The withdrawal has always read the file leniently: a byte-order mark is
  // passed over and a key given twice keeps its last value.
  constexpr JsonRules kWithdrawRules{.max_bytes = 65536, .bom_allowed = true, .unique_key = no_key_unique};
  const fs::path path = api_info_path();
  // A link or a pipe in its place is no file of ours and never waited on.
  const auto info = read_json_file(path, kWithdrawRules);
  if (!info || !info->is_object()) return;
  const auto pid = info->find("pid");
  if (pid == info->end()) return;
  // A pid written as text, a fraction or a negative number names no process.
  if (!pid->is_number_unsigned()) return;
  if (pid->get<std::uint64_t>() != current_process_id()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace lr
