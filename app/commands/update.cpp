// The update commands: the feed check and the install step, behind the
// privacy acknowledgement, with progress sent to the page.
#include "app/commands/commands.h"
#include "app/commands/dispatch.h"
#include "app/prefs/consent.h"
#include "app/prefs/update_state.h"
#include "app/update/update.h"

namespace lr {

using json = nlohmann::json;

namespace {

// Both commands build their environment here. The acknowledgement is passed as a function, so it
// is read when the update code asks and not when the environment is made.
UpdateEnv window_update_env(AppState& state) {
  Desktop* desktop = state.desktop;
  return default_update_env([] { return privacy_acknowledged(); },
                            [desktop](std::string_view event, const json& payload) {
                              // Without a window the progress events are dropped.
                              if (desktop) desktop->emit(event, payload);
                            });
}

}  // namespace

CommandAnswer update_check_cmd(AppState& state, CommandCall& call) {
  auto force = arg_bool(call, "force");
  if (!force) return Rejection{force.error()};
  // The check and the install are handed the same pending_update, the state they share between
  // calls.
  const UpdateInfo info = update_check_command(*force, state.pending_update, window_update_env(state));
  return update_info_json(info);
}

CommandAnswer update_install_cmd(AppState& state, CommandCall&) {
  Desktop* desktop = state.desktop;
  auto launcher = system_installer_launcher();
  // The exit is a callback, so update_install_command decides when it happens; launcher outlives
  // that call.
  auto done = update_install_command(state.pending_update, window_update_env(state), *launcher, [desktop] {
    if (desktop) desktop->request_exit();
  });
  if (!done) return Rejection{done.error()};
  return json(nullptr);
}

}  // namespace lr
