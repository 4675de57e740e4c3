#pragma once
// The update side: the daily feed check, the installer download and the
// install step behind the commands `update_check` and `update_install`.
// Everything the steps need from outside comes in through UpdateEnv.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/update/http.h"
#include "app/update/info.h"
#include "core/lib/expected.h"

namespace lr {

inline constexpr std::string_view kPrivacyFirst = "Bitte zuerst die Datenschutzinformation zur Kenntnis nehmen.";
inline constexpr std::string_view kInstallerName = "LORVA-R-Udizodod-Setup.exe";
inline constexpr std::string_view kUpdateFolder = "lorva-rudizodod-update";
// Allowance above the announced installer size before a download is cut off.
inline constexpr std::uint64_t kDownloadMargin = 64 * 1024;
// Bound of a download whose size the feed does not announce.
inline constexpr std::uint64_t kDownloadBoundUnannounced = std::uint64_t(1) << 30;
inline constexpr std::size_t kFeedBodyLimit = 10 * 1024 * 1024;
inline constexpr std::size_t kDownloadChunk = 256 * 1024;

// The installer file being written. finish() flushes and closes it; its
// error is the system's.
class InstallerFile {
 public:
  virtual ~InstallerFile() = default;
  virtual std::optional<std::string> write(std::string_view bytes) = 0;
  virtual std::optional<std::string> finish() = 0;
};

// Starts a verified installer with the system's opener; an error text when
// it could not be started.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  virtual std::optional<std::string> launch(const std::filesystem::path& installer) = 0;
};

// Payload of the "update-progress" event.
struct UpdateProgress {
  std::uint64_t done = 0;   // bytes received and written so far
  std::uint64_t total = 0;  // the announced size, 0 when none
  // {"done":…,"total":…}
  nlohmann::json to_json() const { return {{"done", done}, {"total", total}}; }
};

struct UpdateEnv {
  std::function<bool()> privacy_acknowledged;
  std::function<std::filesystem::path()> config_dir;
  std::function<std::chrono::system_clock::time_point()> now;
  std::string feed_url;
  std::uint64_t feed_timeout_secs = 10;
  std::uint64_t download_timeout_secs = 1800;
  std::function<HttpAgent(std::uint64_t timeout_secs)> http_agent;
  std::filesystem::path temp_dir;  // the system temporary folder
  // "update-progress" and the like; failures are the caller's to ignore.
  std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
  std::function<Expected<std::string>(const std::filesystem::path&)> verify_signature;
  std::function<Expected<std::unique_ptr<InstallerFile>>(const std::filesystem::path&)> create_file;
};

// The program's settings: the built-in feed address and anchors, the real
// clock, configuration folder, temporary folder, files and signature test.
UpdateEnv default_update_env(std::function<bool()> privacy_acknowledged,
                             std::function<void(std::string_view, const nlohmann::json&)> emit);

UpdateInfo run_update_check(bool force, const UpdateEnv& env);
// The installer's path once its digest and signature passed, or a German text.
Expected<std::filesystem::path> run_update_download(const UpdateInfo& info, const UpdateEnv& env);

// The last check's record, for the install step.
struct PendingUpdate {
  std::mutex mutex;
  std::optional<UpdateInfo> info;
};

// The command bodies; each runs on a thread that may block.
UpdateInfo update_check_command(bool force, PendingUpdate& pending, const UpdateEnv& env);
// Success: the installer was started and exit was requested (before return).
Expected<std::monostate> update_install_command(PendingUpdate& pending, const UpdateEnv& env,
                                                InstallerLauncher& launcher, const std::function<void()>& request_exit);

// Hands the installer to the desktop's default application (GIO).
std::unique_ptr<InstallerLauncher> system_installer_launcher();

}  // namespace lr
