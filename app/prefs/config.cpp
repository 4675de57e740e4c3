#include "app/prefs/config.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "core/sys/files.h"

namespace lr {

namespace fs = std::filesystem;

namespace {

fs::path config_base() {
  if (auto v = absolute_env("APPDATA")) return *v;
  if (auto v = absolute_env("XDG_CONFIG_HOME")) return *v;
  if (auto v = absolute_env("HOME")) return *v / ".config";
  if (auto v = account_home_dir()) return *v / ".config";
  if (auto t = private_temp_dir()) return *t;
  // The temporary folder's name is held by someone else: a base under which
  // every file operation fails, so nothing is read from or written to it.
  return "/dev/null";
}

}  // namespace

fs::path config_dir() {
  const fs::path base = config_base();
  const fs::path maker = base / "LORVA EDV";
  fs::path dir = maker / "R-Udizodod";
  std::error_code ec;
  fs::create_directories(base, ec);
  // Both own levels private; a failure shows later as a failing file operation.
  ensure_private_dir(maker);
  ensure_private_dir(dir);
  return dir;
}

namespace {

// The time of tm, the fewest of 0, 3, 6 or 9 fraction digits that keep nanos
// exact, and the offset from UTC.
std::string rfc3339(const std::tm& tm, long long nanos, long offset_minutes) {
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
  const long off = std::labs(offset_minutes);
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
  return out + buf;
}

// The whole seconds since the epoch and the nanoseconds beyond them.
std::pair<std::time_t, long long> split_seconds(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  return {static_cast<std::time_t>(secs.count()),
          std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count()};
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  const auto [whole, nanos] = split_seconds(t);
  std::tm tm{};
  ::gmtime_r(&whole, &tm);
  return rfc3339(tm, nanos, 0);
}

std::string rfc3339_local(std::chrono::system_clock::time_point t) {
  const auto [whole, nanos] = split_seconds(t);
  std::tm tm{};
  ::localtime_r(&whole, &tm);
  return rfc3339(tm, nanos, tm.tm_gmtoff / 60);
}

}  // namespace lr
