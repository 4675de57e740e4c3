#pragma once
// The program's window on GTK 3 and WebKitGTK: the embedded front end on the
// "lorva" scheme, commands over "lorva-ipc", events into the page, native
// dialogs and the opener. Everything GTK stays behind this header.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/desktop.h"
#include "core/lib/expected.h"

namespace lr {

struct WindowRecord {
  std::string title;
  int width = 0, height = 0;          // inner size at creation
  int min_width = 0, min_height = 0;  // no maximum
};

struct ShellConfig {
  WindowRecord window;
  std::filesystem::path data_dir;  // the web view's storage (the page's theme)
  std::filesystem::path cache_dir;
  // WebDriver may drive the window; only test builds started with the
  // test switch set this.
  bool automation = false;
  std::string automation_name;  // the browserName a WebDriver client sends
  // A command of the page, on the window's thread; false: no such command.
  std::function<bool(CommandCall&)> on_command;
  // Once, as soon as the end is decided (an exit request, the window
  // closing), before anything of the window ends; on the thread that decided.
  std::function<void()> on_ending;
  // Once, when the event loop has ended.
  std::function<void()> on_exit;
};

class Shell final : public Desktop {
 public:
  // Needs a display; the error is a German sentence.
  static Expected<std::unique_ptr<Shell>> create(ShellConfig config);
  ~Shell() override;

  // Runs the event loop until an exit request or the window closes, then
  // calls on_exit.
  void run();

  void emit(std::string_view event, nlohmann::json payload) override;
  void post(std::function<void()> fn) override;
  void show_window() override;
  void bring_to_front() override;
  bool window_visible() override;
  void request_exit() override;
  std::vector<std::string> pick_files(const OpenDialog& dialog) override;
  std::optional<std::string> pick_save_path(const SaveDialog& dialog) override;
  std::optional<std::string> open_with_default(std::string_view path_or_url) override;
  Expected<std::string> run_page_script(std::string_view script) override;
  Expected<PrintOutcome> print_pdf(const PrintRequest& request) override;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lr
