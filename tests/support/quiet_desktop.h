#pragma once
// A desktop without a window for tests of the window's commands: posted work
// runs at once, dialogs are cancelled, nothing is printed or opened. Tests
// override what they record or answer differently.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/desktop.h"

namespace lr::test {

class QuietDesktop : public Desktop {
 public:
  void emit(std::string_view, nlohmann::json) override {}
  void post(std::function<void()> fn) override { fn(); }
  void show_window() override {}
  void bring_to_front() override {}
  bool window_visible() override { return true; }
  void request_exit() override {}
  std::vector<std::string> pick_files(const OpenDialog&) override { return {}; }
  std::optional<std::string> pick_save_path(const SaveDialog&) override { return std::nullopt; }
  Expected<PrintOutcome> print_pdf(const PrintRequest&) override { return PrintOutcome::Cancelled; }
  Expected<std::string> run_page_script(std::string_view) override { return fail("kein Fenster"); }
  std::optional<std::string> open_with_default(std::string_view) override { return std::nullopt; }
};

}  // namespace lr::test
