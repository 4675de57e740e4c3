#pragma once
// What the window's set-up hands to the local HTTP interface, and the
// interface's start for a window-mode process.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lr {

struct WindowHooks {
  bool api_only = false;  // "--api": no window shown
  // Opens files in the window ("open-files", window to the front). Any thread.
  std::function<void(std::vector<std::string>)> open_files;
  // Sends "compose-mail" with a ComposeMailRequest. Any thread.
  std::function<void(nlohmann::json)> compose_mail;
  std::function<bool()> window_visible;
  std::function<void()> request_exit;
};

// Starts the local interface on 127.0.0.1 (47931, else any free port),
// writes "api.json", clears the upload folder and serves on threads of its
// own; in "--api" mode also the idle watchdog. Never fails: a server that
// cannot start is reported on standard error.
void start_window_api(const WindowHooks& hooks);

// Repairs the current user's registration of the Outlook add-in, if any.
void repair_outlook_addin_registration();

}  // namespace lr
