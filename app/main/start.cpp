#include "app/main/start.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <system_error>

#include "app/main/addin_repair.h"
#include "app/main/app_main.h"
#include "app/server/local_api.h"
#include "core/sys/process.h"
#include "core/sys/stop_request.h"

namespace lr {

namespace fs = std::filesystem;

namespace {

constexpr int kExitStartFailed = 1;
// How long a later start waits for an ending instance to let go of its lock:
// an ending --api first waits for its running checks (run_api_only), then
// cleans up.
constexpr auto kEndingWait = kServerStopWait + std::chrono::seconds(10);

}  // namespace

std::variant<std::unique_ptr<InstanceServer>, int> claim_or_hand_over(const std::vector<std::string>& args,
                                                                      std::ostream& err) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // The running instance has a working folder of its own.
  auto claim = claim_instance_or_hand_over(kAppId, HandOver{with_absolute_start_files(args, cwd), cwd.string()},
                                           instance_dir(), kEndingWait);
  if (!claim) {
    err << claim.error() << "\n";
    return kExitStartFailed;
  }
  if (*claim) return std::move(*claim);
  return 0;  // handed over
}

int run_api_only(const std::vector<std::string>& args, std::ostream& err) {
  // Held before any thread starts, so that every thread leaves them to the
  // wait below.
  hold_stop_requests();
  auto claimed = claim_or_hand_over(args, err);
  if (auto* code = std::get_if<int>(&claimed)) return *code;
  auto instance = std::move(std::get<std::unique_ptr<InstanceServer>>(claimed));
  // Nothing to show here: a later start with nothing to open changes nothing,
  // any other is told that no window runs.
  instance->serve([](const HandOver& message, const HandOverReply& reply) {
    const bool nothing_to_show =
        std::ranges::find(message.args, "--api") != message.args.end() && startup_files_from_args(message.args).empty();
    reply(nothing_to_show ? HandOverAnswer::Taken : HandOverAnswer::NoWindow);
  });

  // The set-up of every start with the interface, as the window's set-up does it.
  repair_outlook_addin_registration();
  auto api = start_local_api({});
  if (!api) err << "API: Server nicht gestartet: " << api.error() << "\n";
  else if (const auto& failed = (*api)->info_file_error()) err << *failed << "\n";
  IdleWatchdog watchdog({.request_exit = [] { request_stop(); }});

  wait_for_stop_request();
  // Before anything else ends: a later start then becomes the instance itself.
  instance->close();
  watchdog.stop();
  const bool all_ended = !api || (*api)->stop(kServerStopWait);
  exit_cleanup();
  if (!all_ended) {
    // A check still runs on its own thread; end without tearing down what it uses.
    err.flush();
    std::_Exit(0);
  }
  return 0;
}

int start_window(const std::vector<std::string>& args, std::ostream& err) {
  {
    auto claimed = claim_or_hand_over(args, err);
    if (auto* code = std::get_if<int>(&claimed)) return *code;
    // Given back here: the window program claims the instance anew and hands
    // over in turn should a start in between have taken it.
  }
  const auto exe = executable_path();
  if (!exe) {
    err << "Das Programmfenster lässt sich nicht starten: Der Ort des Programms ist unbekannt.\n";
    return kExitStartFailed;
  }
  const fs::path window = exe->parent_path() / LR_WINDOW_PROGRAM;
  std::cout.flush();
  err.flush();
  const std::error_code failed = replace_process(window, args);
  err << "Das Programmfenster " << window.string() << " lässt sich nicht starten: " << failed.message() << "\n";
  return kExitStartFailed;
}

}  // namespace lr
