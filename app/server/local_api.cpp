/*
 * Brings the local interface up and down. start_local_api binds the server, puts the bound port
 * into ApiState and then into the info file, and clears old uploads; exit_cleanup removes the
 * temporary folders and withdraws the info file. IdleWatchdog runs its own thread, which reads the
 * activity time and the in-flight count from the same ApiState and asks for the exit at most once.
 */
#include "app/server/local_api.h"

#include <iterator>

#include "lr_version.h"
#include "app/api/check.h"
#include "app/docs/docs.h"
#include "app/prefs/api_info.h"
#include "app/prefs/config.h"
#include "app/server/road.h"
#include "core/sys/files.h"
#include "core/sys/process.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

json api_info_json(std::uint16_t port, const std::string& token) {
  json info = json::object();
  info["apiVersion"] = kApiVersion;
  info["baseUrl"] = "http://127.0.0.1:" + std::to_string(port) + "/api/v1";
  info["pid"] = static_cast<std::int64_t>(current_process_id());
  info["port"] = port;
  info["started"] = rfc3339_utc(std::chrono::system_clock::now());
  info["token"] = token;
  info["version"] = kProgramVersion;
  return info;
}

Expected<std::unique_ptr<LocalApi>> start_local_api(const ApiOptions& options, ApiState& state) {
  // Idle time counts from the start, so a watchdog does not need a first request to measure from.
  state.lastActivity.store(unix_now());
  auto server = HttpServer::start(state, kDefaultApiPort, options.openFiles, options.limits);
  if (!server) server = HttpServer::start(state, 0, options.openFiles, options.limits);
  if (!server) return fail(server.error());
  auto api = std::make_unique<LocalApi>(std::move(*server));
  // host_allowed compares the Host header with this port, which may not be kDefaultApiPort, so it
  // is set before clients can read the address.
  state.set_port(api->port());
  // Only readers of this user's folder may learn the token.
  if (const auto error = write_api_info(pretty_json(api_info_json(api->port(), state.token()))))
    api->set_info_file_error(display_path(api_info_path()) +
                             " konnte nicht geschrieben werden: " + os_error_text(*error) + ".");
  // Left over by an earlier process that ended abruptly.
  remove_tree_quietly(upload_root());
  return api;
}

void exit_cleanup() {
  remove_opened_attachments();
  remove_tree_quietly(stored_attachments_dir());
  withdraw_api_info();
  remove_tree_quietly(upload_root());
}

IdleWatchdog::IdleWatchdog(Settings settings, ApiState& state) : settings_(std::move(settings)), state_(state) {
  thread_ = std::thread([this] { run(); });
}

IdleWatchdog::~IdleWatchdog() { stop(); }

void IdleWatchdog::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // request_exit runs on the watchdog's own thread; a stop() reached from there must not join
  // itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void IdleWatchdog::run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // True means stopping; false means a full period has passed and it is time to look.
      if (wake_.wait_for(lock, settings_.period, [&] { return stopping_; })) return;
    }
    if (settings_.window_visible && settings_.window_visible()) continue;
    if (state_.inFlight.load() != 0) continue;
    const std::uint64_t now = unix_now();
    if (now == 0) continue;  // clock before 1970
    const std::uint64_t last = state_.lastActivity.load();
    // A clock set back would make the unsigned difference wrap to a huge idle time, so it counts
    // as 0. With a limit of 1800, 1800 stays and 1801 exits.
    const std::uint64_t idle = now > last ? now - last : 0;
    if (idle > static_cast<std::uint64_t>(settings_.limit.count())) {
      if (settings_.request_exit) settings_.request_exit();
      return;
    }
  }
}

}  // namespace lr
