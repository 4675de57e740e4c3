#pragma once
// Process entry: chooses the mode from the command line and runs the
// command-line check.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/api/check.h"

namespace lr {

struct CheckOptions {
  std::vector<std::string> paths;  // in command-line order, duplicates kept
  bool full = false;
  bool xml = false;
  bool text = false;               // false: JSON
  std::optional<std::string> out;  // absent: standard output
};

// Reads the arguments after the first "--check".
CheckOptions parse_check_args(const std::vector<std::string>& after_check);

// The invoice files named on a window start (the program path first).
std::vector<std::string> startup_files_from_args(const std::vector<std::string>& args);
// A later start's arguments as handed to the running instance: its relative
// start files joined to cwd, the later start's working folder, which the
// running instance does not share. Unchanged when cwd is not absolute.
std::vector<std::string> with_absolute_start_files(std::vector<std::string> args, const std::filesystem::path& cwd);

// Exit code of a check answer. A path that could not be loaded counts like
// "xml_unreadable", so a run with failures never ends as success.
int check_exit_code(const CheckResponse& response);

// What every start does first, the window program's as well: the XML library
// set up on the main thread before any worker parses, and the checks' memory
// budget from the settings.
void prepare_process();

// args: the process arguments, the program path first. Answers the exit code.
int app_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lr
