#pragma once
// The window program: application state, the window, the set-up hook and
// the clean-up at exit. The single instance's claim comes first here too.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace lr {

// Runs the window until it ends; answers the exit code.
int run_window(const std::vector<std::string>& args, std::ostream& err);

// The update download's folder in the system temporary folder.
std::filesystem::path update_download_dir();

}  // namespace lr
