#pragma once
// Start and end of the local interface: the server on 127.0.0.1 (port 47931,
// else one the system chooses), "api.json" with address and token, the exit
// clean-up, and the idle watchdog of the windowless mode.
//
// A window's set-up hook starts it with start_local_api({.openFiles = ...}),
// stores its "compose-mail" sender with api_state().set_compose_mail(...), sets
// api_state().uiReady once the front end listens, hands the front end's replies
// to deliver_composed_mail (road.h), runs an IdleWatchdog in --api mode and
// calls exit_cleanup() when its event loop ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/server/api_state.h"
#include "app/server/http_server.h"
#include "core/lib/expected.h"

namespace lr {

inline constexpr std::uint16_t kDefaultApiPort = 47931;

struct ApiOptions {
  // The window's "show these files"; empty while there is no window.
  OpenFiles openFiles;
  ServerLimits limits;
};

// The running interface; stop() (or the destructor) ends it.
class LocalApi {
 public:
  explicit LocalApi(std::unique_ptr<HttpServer> server) : server_(std::move(server)) {}
  std::uint16_t port() const { return server_->port(); }
  // True when every connection thread has ended within `wait`.
  bool stop(std::chrono::milliseconds wait = kServerStopWait) { return server_->stop(wait); }
  std::size_t open_connections() const { return server_->open_connections(); }
  // Why "api.json" could not be written, as a German sentence.
  const std::optional<std::string>& info_file_error() const { return info_file_error_; }
  void set_info_file_error(std::string error) { info_file_error_ = std::move(error); }

 private:
  std::unique_ptr<HttpServer> server_;
  std::optional<std::string> info_file_error_;
};

// Sets lastActivity, binds, sets the port, writes "api.json" (failures
// ignored), clears the upload folder and starts serving. The error is the
// server's text for "API: Server nicht gestartet: …".
Expected<std::unique_ptr<LocalApi>> start_local_api(const ApiOptions& options, ApiState& state = api_state());

// The published form of the interface, as written to "api.json".
nlohmann::json api_info_json(std::uint16_t port, const std::string& token);
// At the end of the window's event loop or of the windowless mode: the
// temporary folders and this process's "api.json".
void exit_cleanup();

// Ends the program once more than `limit` has passed since lastActivity,
// looking every `period`, while the window is hidden and no check runs.
class IdleWatchdog {
 public:
  struct Settings {
    std::chrono::milliseconds period{std::chrono::seconds(60)};
    std::chrono::seconds limit{1800};
    std::function<bool()> window_visible;  // empty: no window
    std::function<void()> request_exit;
  };
  IdleWatchdog(Settings settings, ApiState& state = api_state());
  ~IdleWatchdog();
  IdleWatchdog(const IdleWatchdog&) = delete;
  IdleWatchdog& operator=(const IdleWatchdog&) = delete;
  void stop();

 private:
  void run();
  Settings settings_;
  ApiState& state_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace lr
