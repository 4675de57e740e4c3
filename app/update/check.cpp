// The feed check: at most one feed request a local day, the answer kept in
// "update.json".

#include <ctime>

#include "app/prefs/config.h"
#include "app/prefs/update_state.h"
#include "app/update/http.h"
#include "app/update/update.h"
#include "app/update/version.h"
#include "lr_version.h"

namespace lr {

namespace {

// The day is taken in the local time zone, so a new one begins at local midnight. The text is
// compared only for equality with the stored one.
std::string local_date(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

UpdateInfo run_update_check(bool force, const UpdateEnv& env) {
  UpdateInfo info;
  info.current = std::string(kProgramVersion);
  // Ends before disk or network is touched. The record holds just the running version and is not
  // stored, so the day's request is not used up.
  if (!env.privacy_acknowledged()) return info;

  const std::filesystem::path folder = env.config_dir();
  UpdateState state = read_update_state(folder);
  std::string today = local_date(env.now());

  // Equality, not order: a clock set back also leads to a new request.
  if (!force && state.last_check && *state.last_check == today && state.last) {
    UpdateInfo stored = *state.last;
    // The record may stem from an earlier program version. With the running version put in and
    // availability worked out anew, an update installed since then is not offered again.
    stored.current = info.current;
    // A stored record without a download for this platform never offers one.
    stored.available = stored.version && stored.url && is_newer_version(*stored.version);
    return stored;
  }

  info.checkedAt = rfc3339_local(env.now());
  HttpAgent agent = env.http_agent(env.feed_timeout_secs);
  std::string body;
  auto outcome = agent.get(env.feed_url, [&](std::string_view chunk) -> std::optional<std::string> {
    // The body never grows past the limit, so the subtraction cannot wrap.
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
  // Failures are stored too: an unforced check later that day returns the same error without
  // asking the server.
  write_update_state(folder, today, info);
  return info;
}

}  // namespace lr
