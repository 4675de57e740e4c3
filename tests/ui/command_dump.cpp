// Test helper: runs page commands through the program's dispatcher, with a
// desktop that answers its dialogs from the script, and prints the answers,
// so the browser tests' stand-in can answer what the program answers.
//   command_dump SCRIPT.json
//   command_dump --commands      (the names of the command table)
// SCRIPT: {"picked": [paths], "saveTo": path or null, "calls": [call…]}, each
// call [name, payload, {"headers": {…}, "args": [process arguments]}]; a
// payload {"$bytes": text} is sent as raw bytes. Prints one JSON list: each
// answer as {"ok": value}, {"bytes": size} or {"error": text}.
#include <fstream>
#include <future>
#include <iostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands/dispatch.h"
#include "tests/support/quiet_desktop.h"

namespace {

using json = nlohmann::json;

class ScriptDesktop : public lr::test::QuietDesktop {
 public:
  std::vector<std::string> pick_files(const lr::OpenDialog&) override { return picked; }
  std::optional<std::string> pick_save_path(const lr::SaveDialog&) override { return save_to; }

  std::vector<std::string> picked;
  std::optional<std::string> save_to;
};

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 2) {
    std::cerr << "usage: command_dump SCRIPT.json\n";
    return 2;
  }
  if (std::string_view(argv[1]) == "--commands") {
    json names = json::array();
    for (const lr::CommandSpec& c : lr::command_table()) names.push_back(c.name);
    std::cout << names.dump() << '\n';
    return 0;
  }
  std::ifstream in(argv[1]);
  const json script = json::parse(in);
  ScriptDesktop desktop;
  desktop.picked = script.value("picked", std::vector<std::string>{});
  if (script.contains("saveTo") && script["saveTo"].is_string()) desktop.save_to = script["saveTo"].get<std::string>();
  lr::AppState state;
  state.desktop = &desktop;
  state.args = {"lorva-rudizodod"};
  json out = json::array();
  for (const json& c : script.at("calls")) {
    const json extra = c.size() > 2 ? c[2] : json::object();
    if (extra.contains("args")) state.args = extra["args"].get<std::vector<std::string>>();
    std::promise<lr::CommandAnswer> done;
    lr::CommandCall call;
    call.name = c[0].get<std::string>();
    if (c[1].is_object() && c[1].contains("$bytes")) call.payload = lr::RawBytes{c[1]["$bytes"].get<std::string>()};
    else call.payload = c[1];
    call.headers = extra.value("headers", std::map<std::string, std::string>{});
    call.answer = [&](lr::CommandAnswer a) { done.set_value(std::move(a)); };
    if (!lr::invoke_handler(state, call)) {
      std::cerr << "command_dump: no command " << call.name << "\n";
      return 3;
    }
    const auto answer = done.get_future().get();
    if (const auto* v = std::get_if<json>(&answer)) out.push_back({{"ok", *v}});
    else if (const auto* b = std::get_if<lr::RawBytes>(&answer)) out.push_back({{"bytes", b->bytes.size()}});
    else out.push_back({{"error", std::get<lr::Rejection>(answer).message}});
  }
  std::cout << out.dump() << '\n';
  return 0;
} catch (const std::exception& e) {
  std::cerr << "command_dump: " << e.what() << "\n";
  return 1;
}
