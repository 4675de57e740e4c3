#include "app/server/local_api.h"

#include <cstdio>
#include <ctime>
#include <iterator>

#include "lr_version.h"
#include "app/api/check.h"
#include "app/api/config.h"
#include "app/docs/docs.h"
#include "app/server/road.h"
#include "core/sys/files.h"
#include "core/sys/process.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

fs::path api_info_path() { return config_dir() / "api.json"; }

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  const std::time_t whole = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  ::gmtime_r(&whole, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  if (nanos != 0) {
    int digits = nanos % 1000000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
    long long value = nanos;
    for (int i = digits; i < 9; ++i) value /= 10;
    std::snprintf(buf, sizeof buf, ".%0*lld", digits, value);
    out += buf;
  }
  return out + "+00:00";
}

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
  state.lastActivity.store(unix_now());
  auto server = HttpServer::start(state, kDefaultApiPort, options.openFiles, options.limits);
  if (!server) server = HttpServer::start(state, 0, options.openFiles, options.limits);
  if (!server) return fail(server.error());
  auto api = std::make_unique<LocalApi>(std::move(*server));
  state.set_port(api->port());
  // Only readers of this user's folder may learn the token.
  const fs::path info_path = api_info_path();
  const auto written = write_user_file(info_path, pretty_json(api_info_json(api->port(), state.token())));
  if (!written)
    api->set_info_file_error(display_path(info_path) +
                             " konnte nicht geschrieben werden: " + os_error_text(written.error()) + ".");
  // Left over by an earlier process that ended abruptly.
  remove_tree(upload_root());
  return api;
}

void withdraw_api_info() {
  const fs::path path = api_info_path();
  // A link or a pipe in its place is no file of ours and never waited on.
  const auto text = read_user_file(path, 65536);
  if (!text) return;
  const json info = json::parse(*text, nullptr, false);
  if (info.is_discarded() || !info.is_object()) return;
  const auto pid = info.find("pid");
  if (pid == info.end()) return;
  // A pid written as text, a fraction or a negative number names no process.
  if (!pid->is_number_unsigned()) return;
  if (pid->get<std::uint64_t>() != current_process_id()) return;
  std::error_code ec;
  fs::remove(api_info_path(), ec);
}

void exit_cleanup() {
  remove_opened_attachments();
  remove_tree(stored_attachments_dir());
  withdraw_api_info();
  remove_tree(upload_root());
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
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void IdleWatchdog::run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, settings_.period, [&] { return stopping_; })) return;
    }
    if (settings_.window_visible && settings_.window_visible()) continue;
    if (state_.inFlight.load() != 0) continue;
    const std::uint64_t now = unix_now();
    if (now == 0) continue;  // clock before 1970
    const std::uint64_t last = state_.lastActivity.load();
    const std::uint64_t idle = now > last ? now - last : 0;
    if (idle > static_cast<std::uint64_t>(settings_.limit.count())) {
      if (settings_.request_exit) settings_.request_exit();
      return;
    }
  }
}

}  // namespace lr
