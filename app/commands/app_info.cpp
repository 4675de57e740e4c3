// Program information for the page's start.
#include "app/commands/commands.h"
#include "app/commands/dispatch.h"
#include "app/prefs/config.h"
#include "app/prefs/settings.h"
#include "core/artefacts/embedded.h"
#include "core/codes/codes.h"
#include "core/validate/scope.h"
#include "lr_version.h"

namespace lr {

using json = nlohmann::json;

// Takes nothing from the call; the answer comes from the start arguments in state, the stored
// settings and values built into the program.
CommandAnswer app_info(AppState& state, CommandCall&) {
  json info = json::object();
  info["codeLists"] = code_lists_json();
  info["dataDir"] = config_dir().string();
  info["mailSoftwareHint"] = load_settings().mailSoftwareHint;
  info["name"] = "LORVA | Z-Adazezav Ezizoz";
  info["platform"] = "linux";
  info["releaseDate"] = "2026-11-05";
  info["ruleSet"] = scope_statement();
  // Every text that names a rule version takes it from the carried texts.
  const EmbeddedVersions& versions = embedded_versions();
  info["ruleVersions"] = {{"en16931", versions.en16931}, {"xrechnung", versions.xrechnungSchematron}};
  // Gives null for an option that was not passed, so the page can tell it from a given value. The
  // declared return type is needed to hold text or null.
  auto option = [&](std::string_view prefix) -> json {
    auto v = start_option(state.args, prefix);
    return v ? json(*v) : json(nullptr);
  };
  info["startDialog"] = option("--dialog=");
  // Only tells whether the arguments name an export target; the target itself is not sent to the
  // page.
  info["startExport"] = export_pdf_target_from_args(state.args).has_value();
  info["startTab"] = option("--tab=");
  info["startTheme"] = option("--theme=");
  info["version"] = std::string(kProgramVersion);
  return info;
}

}  // namespace lr
