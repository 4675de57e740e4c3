// The feed check: at most one feed request a local day, the answer kept in
// "update.json".

#include <ctime>

#include "app/update/http.h"
#include "app/update/update.h"
#include "app/update/version.h"
#include "core/sys/files.h"
#include "lr_version.h"

namespace lr {

namespace {

// "update.json" is a few hundred bytes; a large file is no state of ours.
constexpr std::uint64_t kStateFileMaxBytes = 1 << 20;

struct UpdateState {
  std::optional<std::string> last_check;
  std::optional<UpdateInfo> last;
};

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

// A file that is missing or does not read as a state counts as empty.
UpdateState read_state(const std::filesystem::path& file) {
  // Never through a link, never waiting on a pipe in the file's place.
  const auto text = read_user_file(file, kStateFileMaxBytes);
  if (!text) return {};
  auto v = parse_json_strict(*text);
  if (!v) return {};
  const nlohmann::json* check = nullptr;
  const nlohmann::json* last = nullptr;
  if (v->is_object()) {
    if (auto it = v->find("last_check"); it != v->end()) check = &*it;
    if (auto it = v->find("last"); it != v->end()) last = &*it;
  } else if (v->is_array() && v->size() == 2) {
    check = &(*v)[0];
    last = &(*v)[1];
  } else {
    return {};
  }
  UpdateState st;
  if (check && !check->is_null()) {
    if (!check->is_string()) return {};
    st.last_check = check->get<std::string>();
  }
  if (last) {
    auto info = read_update_info_value(*last);
    if (!info) return {};
    st.last = std::move(*info);
  }
  return st;
}

void write_state(const std::filesystem::path& file, const std::string& today, const UpdateInfo& info) {
  std::string out = "{\n  \"last_check\": ";
  append_json_string(out, today);
  out += ",\n  \"last\": ";
  write_update_info_pretty(info, 1, out);
  out += "\n}";
  // Replaced whole, so a check running beside this one never reads half a
  // file; a failed write only means a fresh request next time.
  (void)write_user_file(file, out);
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

  std::filesystem::path file = env.config_dir() / "update.json";
  UpdateState state = read_state(file);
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
  write_state(file, today, info);
  return info;
}

}  // namespace lr
