// The feed check: at most one feed request a local day, the answer kept in
// "update.json".

#include <ctime>

#include "app/prefs/update_state.h"
#include "app/update/http.h"
#include "app/update/update.h"
#include "app/update/version.h"
#include "lr_version.h"

namespace lr {

namespace {

std::tm local_tm(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string local_date(std::chrono::system_clock::time_point t) {
  std::tm tm = local_tm(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

std::string rfc3339_local(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  std::tm tm = local_tm(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()) % seconds(1);
  long long frac = ns.count();
  if (frac < 0) frac += 1'000'000'000;
  if (frac != 0) {
    if (frac % 1'000'000 == 0) std::snprintf(buf, sizeof buf, ".%03lld", frac / 1'000'000);
    else if (frac % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06lld", frac / 1000);
    else std::snprintf(buf, sizeof buf, ".%09lld", frac);
    out += buf;
  }
  long off = tm.tm_gmtoff / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
  return out + buf;
}

UpdateInfo run_update_check(bool force, const UpdateEnv& env) {
  UpdateInfo info;
  info.current = std::string(kProgramVersion);
  if (!env.privacy_acknowledged()) return info;

  const std::filesystem::path folder = env.config_dir();
  UpdateState state = read_update_state(folder);
  std::string today = local_date(env.now());

  if (!force && state.last_check && *state.last_check == today && state.last) {
    UpdateInfo stored = *state.last;
    stored.current = info.current;
    // A stored record without a download for this platform never offers one.
    stored.available = stored.version && stored.url && is_newer_version(*stored.version);
    return stored;
  }

  info.checkedAt = rfc3339_local(env.now());
  HttpAgent agent = env.http_agent(env.feed_timeout_secs);
  std::string body;
  auto outcome = agent.get(env.feed_url, [&](std::string_view chunk) -> std::optional<std::string> {
    if (chunk.size() > kFeedBodyLimit - body.size()) return "body above 10 MiB";
    body.append(chunk);
    return std::nullopt;
  });
  using Stage = HttpOutcome::Stage;
  if (outcome.stage == Stage::RequestFailed) {
    info.error = "Update-Server nicht erreichbar: " + outcome.error;
  } else if (outcome.stage != Stage::Done) {
    info.error = "Update-Feed unlesbar: " + outcome.error;
  } else {
    if (auto read = read_update_feed(body, info); !read) info.error = "Update-Feed unlesbar: " + read.error();
    else info.available = info.version && info.url && is_newer_version(*info.version);
  }
  write_update_state(folder, today, info);
  return info;
}

}  // namespace lr
