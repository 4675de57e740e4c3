#pragma once
// The window's application state, alive from the window start until the
// process ends, and what the commands reach through it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/docs/docs.h"
#include "app/shell/desktop.h"
#include "app/update/update.h"  // PendingUpdate

namespace lr {

// Invoice files named on the command line; `startup_files` takes them out.
struct Startup {
  std::mutex mutex;
  std::vector<std::string> files;
};

struct AppState {
  Docs docs;
  Startup startup;
  PendingUpdate pending_update;
  std::vector<std::string> args;  // this process's arguments, program path first
  Desktop* desktop = nullptr;     // set once the window exists
  // "Beispielrechnungen" beside the program; set by the window's set-up.
  std::optional<std::filesystem::path> sample_invoices_dir;
  // The program the user starts, which the interface's instructions name;
  // set by the window program beside it. Empty: this process's program.
  std::optional<std::filesystem::path> program;
  bool test_commands = false;  // the window runs under a test driver
  // Test drives only: where the next print goes without a person, and when
  // (the steady clock in seconds) its dialog was shown.
  struct PrintTest {
    std::mutex mutex;
    std::optional<std::string> to_file;
    std::optional<double> shown;
  } print_test;
  // The check of invoice XML for the document commands; empty: the full check.
  XmlValidator validate;
  // Serialises attach_file: each takes a copy of its document, checks it
  // without the map lock and puts it back, so two of them must not overlap.
  std::mutex attach_mutex;
};

}  // namespace lr
