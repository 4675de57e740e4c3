#include "app/window/window.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/commands/dispatch.h"
#include "app/docs/docs.h"
#include "app/main/app_main.h"
#include "app/main/start.h"
#include "app/prefs/config.h"
#include "app/server/local_api.h"
#include "app/main/addin_repair.h"
#include "app/instance/instance.h"
#include "app/shell/shell.h"
#include "app/update/update.h"
#include "core/sys/files.h"
#include "core/sys/process.h"
#include "core/sys/thread.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kExitStartFailed = 1;
constexpr int kExitContextFailed = 101;
constexpr std::size_t kContextStack = 8u << 20;

// Automation exists only in test builds, and only for a start with the
// test switch: a driver may otherwise take over the page and its commands.
bool automation_requested(const std::vector<std::string>& args) {
#ifdef LR_WINDOW_AUTOMATION
  return std::ranges::find(args, "--automation") != args.end();
#else
  (void)args;
  return false;
#endif
}

fs::path user_base(const char* env, const char* home_relative) {
  if (auto dir = absolute_env(env)) return *dir;
  if (auto home = absolute_env("HOME")) return *home / home_relative;
  return config_dir();
}

fs::path executable_dir() {
  const auto exe = executable_path();
  return exe ? exe->parent_path() : fs::path();
}

// Builds on a thread of its own with a large stack, as the window start has
// always done; the result moves back to the caller.
std::optional<ShellConfig> build_on_large_stack(std::function<ShellConfig()> build) {
  struct Job {
    std::function<ShellConfig()> build;
    std::optional<ShellConfig> result;
  } job{std::move(build), std::nullopt};
  auto thread = JoinableThread::start(nullptr, kContextStack, [&job] { job.result = job.build(); });
  if (!thread) return std::nullopt;
  thread->join();
  return std::move(job.result);
}

void on_second_instance(Desktop& desktop, const HandOver& message) {
  const auto files = startup_files_from_args(message.args);
  const bool api_only = std::ranges::find(message.args, "--api") != message.args.end() && files.empty();
  if (!files.empty()) desktop.emit("open-files", files);
  if (api_only) return;
  desktop.bring_to_front();
}

// The set-up hook: shows the window, repairs the add-in's registration and
// starts the local interface with the window's two callbacks.
// The windowless interface has a start of its own (run_api_only).
void setup_app(AppState& state, Desktop& desktop, std::ostream& err) {
  if (const fs::path dir = executable_dir(); !dir.empty()) state.sample_invoices_dir = dir / "Beispielrechnungen";
  desktop.show_window();
  repair_outlook_addin_registration();

  auto api = start_local_api({.openFiles = [&desktop](const std::vector<std::string>& paths) {
    desktop.emit("open-files", paths);
    desktop.bring_to_front();
  }});
  if (!api) err << "API: Server nicht gestartet: " << api.error() << "\n";
  else if (const auto& failed = (*api)->info_file_error()) err << *failed << "\n";
  if (api) (void)api->release();  // serves until the process ends
  api_state().set_compose_mail([&desktop](const json& request) { desktop.emit("compose-mail", request); });
}

}  // namespace

fs::path update_download_dir() {
  // Where the update download puts the installer.
  return absolute_env("TMPDIR").value_or("/tmp") / std::string(kUpdateFolder);
}

int run_window(const std::vector<std::string>& args, std::ostream& err) {
  auto claimed = claim_or_hand_over(args, err);
  if (auto* code = std::get_if<int>(&claimed)) return *code;
  auto& claim = std::get<std::unique_ptr<InstanceServer>>(claimed);
  InstanceServer* server = claim.get();
  // Only the instance holding the lock clears the update download: a later
  // start must not pull it away from a running download.
  remove_tree_quietly(update_download_dir());

  // Lives until the process ends once the window exists: tasks may still run
  // while it exits. A start that fails before gives it back.
  auto owned_state = std::make_unique<AppState>();
  AppState* state = owned_state.get();
  state->args = args;
  if (const fs::path dir = executable_dir(); !dir.empty()) state->program = dir / LR_PROGRAM;
  state->startup.files = startup_files_from_args(args);
  state->test_commands = automation_requested(args);

  auto config = build_on_large_stack([&] {
    ShellConfig c;
    c.window = {"LORVA | Z-Adazezav Ezizoz", 1480, 920, 1000, 640};
    const fs::path sub = fs::path("LORVA EDV") / "R-Udizodod" / "webview";
    c.data_dir = user_base("XDG_DATA_HOME", ".local/share") / sub;
    c.cache_dir = user_base("XDG_CACHE_HOME", ".cache") / sub;
    c.automation = state->test_commands;
    c.automation_name = "lorva-rudizodod";
    c.on_command = [state](CommandCall& call) { return invoke_handler(*state, call); };
    // First of all, so that a later start becomes the instance itself.
    c.on_ending = [server] { server->close(); };
    c.on_exit = [] {
      exit_cleanup();
      remove_print_spool();
    };
    return c;
  });
  if (!config) {
    err << "Fehler beim Start von LORVA | Z-Adazezav Ezizoz: unable to create thread with 8MiB stack\n";
    return kExitContextFailed;
  }

  auto created = Shell::create(std::move(*config));
  if (!created) {
    err << created.error() << "\n";
    return kExitStartFailed;
  }
  Shell* shell = created->release();  // lives until the process ends
  (void)owned_state.release();
  state->desktop = shell;

  (void)claim.release();  // held until the process ends
  server->serve([shell, server](HandOver message, HandOverReply reply) {
    shell->post([shell, server, message = std::move(message), reply = std::move(reply)] {
      // An ending window shows nothing more: the later start hears so and
      // opens its files itself.
      if (server->closing()) return;
      on_second_instance(*shell, message);
      reply(HandOverAnswer::Taken);
    });
  });

  setup_app(*state, *shell, err);
  shell->run();
  // Tasks and interface threads may still run; end without tearing down
  // what they use.
  std::cout.flush();
  err.flush();
  std::_Exit(0);
}

}  // namespace lr
