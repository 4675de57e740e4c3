#pragma once
// The window mode: single instance, application state, the window, the
// set-up hook and the clean-up at exit.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lr {

inline constexpr std::string_view kAppId = "de.lorva-edv.rudizodod";

// Runs the window until it ends; answers the exit code.
int run_window(const std::vector<std::string>& args, std::ostream& err);

// The program's temporary folders (below the per-user temporary folder).
std::filesystem::path temp_folder(std::string_view name);
inline constexpr std::string_view kAttachmentsFolder = "lorva-rudizodod-anlagen";
inline constexpr std::string_view kDroppedFolder = "lorva-rudizodod-abgelegt";
inline constexpr std::string_view kUploadsFolder = "lorva-rudizodod-api";
inline constexpr std::string_view kUpdateFolder = "lorva-rudizodod-update";

// Whether the text of an "api.json" names process pid in `pid`.
bool api_json_names_process(std::string_view text, pid_t pid);

// The clean-up when the event loop has ended: the attachment, dropped-file
// and upload folders, and "api.json" when this process wrote it.
void clean_up_at_exit();

}  // namespace lr
