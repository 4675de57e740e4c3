#pragma once
// The per-user configuration folder, and the time stamps the files in it carry.

#include <chrono>
#include <filesystem>
#include <string>

namespace lr {

// "<base>/LORVA EDV/R-Udizodod", created (mode 0700) on every call; never
// fails. The base is APPDATA, XDG_CONFIG_HOME, HOME/.config, the account's
// home folder/.config, else a private folder in the temporary folder.
std::filesystem::path config_dir();

// RFC 3339 in UTC with "+00:00" and the fewest of 0, 3, 6 or 9 fraction
// digits that keep the value exact.
std::string rfc3339_utc(std::chrono::system_clock::time_point t);
// The same in local time with its offset ("2026-12-17T16:05:09.250+01:00").
std::string rfc3339_local(std::chrono::system_clock::time_point t);

}  // namespace lr
