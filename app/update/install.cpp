// The two command bodies and the program's own environment for them.

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "app/prefs/config.h"
#include "app/sigcheck/sigcheck.h"
#include "app/update/update.h"
#include "core/sys/files.h"
#include "lr_update_settings.h"

namespace lr {

// Defined in download.cpp and declared in no header, so this line must be kept equal to the
// definition there.
Expected<std::unique_ptr<InstallerFile>> create_installer_file(const std::filesystem::path& path);

namespace {

class GioLauncher final : public InstallerLauncher {
 public:
  std::optional<std::string> launch(const std::filesystem::path& installer) override {
    GError* error = nullptr;
    // GLib makes a URI only from an absolute path; a relative one ends in the error text below.
    gchar* uri = g_filename_to_uri(installer.c_str(), nullptr, &error);
    if (uri && g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      g_free(uri);
      // Success means the desktop accepted the request; the installer's own result is not awaited.
      return std::nullopt;
    }
    g_free(uri);
    // Code 0 stands for a failure that left no GError.
    int code = error ? error->code : 0;
    if (error) g_error_free(error);
    return "Installer konnte nicht gestartet werden (Code " + std::to_string(code) + ").";
  }
};

// One install at a time: a second one would download onto the same file
// while the first is tested or started.
std::atomic<bool> g_installing{false};

}  // namespace

UpdateEnv default_update_env(std::function<bool()> privacy_acknowledged,
                             std::function<void(std::string_view, const nlohmann::json&)> emit) {
  UpdateEnv env;
  env.privacy_acknowledged = std::move(privacy_acknowledged);
  env.config_dir = [] { return config_dir(); };
  env.now = [] { return std::chrono::system_clock::now(); };
  env.feed_url = std::string(kUpdateFeedUrl);
  env.http_agent = update_http_agent;
  // The fallback applies when the lookup of TMPDIR yields no value.
  env.temp_dir = absolute_env("TMPDIR").value_or("/tmp");
  env.emit = std::move(emit);
  env.verify_signature = [](const std::filesystem::path& p) { return verify_update_signature(p); };
  env.create_file = create_installer_file;
  return env;
}

std::unique_ptr<InstallerLauncher> system_installer_launcher() { return std::make_unique<GioLauncher>(); }

// Runs the check and leaves its record for update_install_command. An exception does not reach the
// caller; it becomes an empty record, which also replaces an earlier offer.
UpdateInfo update_check_command(bool force, PendingUpdate& pending, const UpdateEnv& env) {
  // A check that fails outright leaves the empty record (no running version).
  UpdateInfo info;
  try {
    info = run_update_check(force, env);
  } catch (const std::exception&) {
    info = UpdateInfo{};
  }
  // Copied before the lock is taken, so the mutex is held only for the move.
  UpdateInfo copy = info;
  {
    std::lock_guard lock(pending.mutex);
    pending.info = std::move(copy);
  }
  return info;
}

// Works on a snapshot of the last check: download, second signature test, start, then the exit
// request. Any failure returns before the exit request, so the program keeps running.
Expected<std::monostate> update_install_command(PendingUpdate& pending, const UpdateEnv& env,
                                                InstallerLauncher& launcher,
                                                const std::function<void()>& request_exit) {
  std::optional<UpdateInfo> info;
  {
    // The lock covers only the copy; held through the download, it would block a check for as long
    // as that takes.
    std::lock_guard lock(pending.mutex);
    info = pending.info;
  }
  if (!info) return fail("Bitte zuerst nach Updates suchen.");
  if (!info->available) return fail("Kein Update verfügbar.");
  // Setting and testing are one atomic step, so of two simultaneous calls just one goes on. The
  // refused call returns before Release exists and so cannot clear the other's flag.
  if (g_installing.exchange(true)) return fail("Ein Update wird bereits installiert.");
  // Clears the flag on every way out from here, exceptions included, so that a failed install can
  // be tried again.
  struct Release {
    ~Release() { g_installing = false; }
  } release;

  auto installer = run_update_download(*info, env);
  if (!installer) return fail(installer.error());
  // Tested again right before the start: the file lay in the temporary folder.
  auto signature = env.verify_signature(*installer);
  if (!signature) return fail(signature.error());
  if (auto err = launcher.launch(*installer)) return fail(*err);
  // Comes last, since without a started installer the program must not close.
  request_exit();
  return std::monostate{};
}

}  // namespace lr
