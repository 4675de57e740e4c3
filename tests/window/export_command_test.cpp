// The export commands through the dispatcher's table with a stand-in window:
// the page's snapshot is printed by Chromium into the chosen file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/commands/dispatch.h"
#include "app/pdfexport/chromium.h"

namespace lr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class PageDesktop : public Desktop {
 public:
  void emit(std::string_view, json) override {}
  void post(std::function<void()> fn) override { fn(); }
  void show_window() override {}
  void bring_to_front() override {}
  bool window_visible() override { return true; }
  void request_exit() override {}
  std::vector<std::string> pick_files(const OpenDialog&) override { return {}; }
  std::optional<std::string> pick_save_path(const SaveDialog& dialog) override {
    asked.push_back(dialog);
    return choice;
  }
  std::optional<std::string> open_with_default(std::string_view) override { return std::nullopt; }
  Expected<std::string> run_page_script(std::string_view) override {
    return json{{"html",
                 "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"/__print/style-0.css\"></head>"
                 "<body><h1>Rechnung Nr. FK-1</h1></body></html>"},
                {"styles",
                 {"@page { margin: 20mm; @bottom-right { content: \"Seite \" counter(page) "
                  "\" von \" counter(pages); } }"}}}
        .dump();
  }
  std::optional<std::string> choice;
  std::vector<SaveDialog> asked;
};

CommandAnswer call(AppState& state, std::string_view name, json payload) {
  for (const auto& spec : command_table()) {
    if (spec.name != name) continue;
    CommandCall c{std::string(name), std::move(payload), {}, nullptr};
    return spec.body(state, c);
  }
  return Rejection{"no such command"};
}

TEST(ExportCommands, SaveDialogChoiceAndStartOptionArePrinted) {
  if (access(kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const fs::path dir = fs::temp_directory_path() / ("export-command-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  PageDesktop desktop;
  AppState state;
  state.desktop = &desktop;

  auto missing = call(state, "export_pdf", json::object());
  ASSERT_TRUE(std::holds_alternative<Rejection>(missing));
  EXPECT_EQ(std::get<Rejection>(missing).message,
            "Ungültiges Argument „suggested“ für den Befehl „export_pdf“: Angabe fehlt.");
  EXPECT_TRUE(desktop.asked.empty());

  desktop.choice = (dir / "Rechnung").string();
  auto saved = call(state, "export_pdf", {{"suggested", "Rechnung FK-1: Muster.pdf"}});
  ASSERT_TRUE(std::holds_alternative<json>(saved)) << std::get<Rejection>(saved).message;
  EXPECT_EQ(std::get<json>(saved), (dir / "Rechnung.pdf").string());
  ASSERT_EQ(desktop.asked.size(), 1u);
  EXPECT_EQ(desktop.asked[0].title, "Rechnung als PDF speichern");
  EXPECT_EQ(desktop.asked[0].proposed_name, "Rechnung FK-1_ Muster.pdf");
  ASSERT_EQ(desktop.asked[0].filters.size(), 1u);
  EXPECT_EQ(desktop.asked[0].filters[0].name, "PDF-Dokument");
  EXPECT_EQ(desktop.asked[0].filters[0].extensions, std::vector<std::string>{"pdf"});
  std::ifstream in(dir / "Rechnung.pdf", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);

  desktop.choice.reset();
  EXPECT_EQ(std::get<json>(call(state, "export_pdf", {{"suggested", ""}})), json(nullptr));
  EXPECT_EQ(desktop.asked.back().proposed_name, "datei");

  EXPECT_EQ(std::get<json>(call(state, "export_pdf_start", nullptr)), json(nullptr));
  state.args = {"lorva-rudizodod", "--export-pdf=" + (dir / "Start.PDF").string()};
  auto started = call(state, "export_pdf_start", nullptr);
  ASSERT_TRUE(std::holds_alternative<json>(started)) << std::get<Rejection>(started).message;
  EXPECT_EQ(std::get<json>(started), (dir / "Start.PDF").string());
  EXPECT_TRUE(fs::exists(dir / "Start.PDF"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lr
