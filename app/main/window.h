#pragma once
// The window mode: single instance, application state, the window, the
// set-up hook and the clean-up at exit.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace lr {

inline constexpr std::string_view kAppId = "de.lorva-edv.rudizodod";

// Runs the interface without a window until SIGINT or SIGTERM, or until the
// idle watchdog asks for the end, then cleans up like the window's exit.
// Holds the single instance like the window does.
int run_api_only(const std::vector<std::string>& args, std::ostream& err);
// Runs the window until it ends; answers the exit code.
int run_window(const std::vector<std::string>& args, std::ostream& err);

// The update download's folder in the system temporary folder.
std::filesystem::path update_download_dir();

}  // namespace lr
