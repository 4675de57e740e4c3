// Program information for the page's start. The code lists and the settings
// come with the document commands; until then they are empty and default.
#include "app/api/config.h"
#include "app/commands/dispatch.h"
#include "core/validate/scope.h"

namespace lr {

using json = nlohmann::json;

CommandAnswer app_info(AppState& state, CommandCall&) {
  json info = json::object();
  info["codeLists"] = {{"bt", json::object()},        {"countries", json::object()}, {"eas", json::object()},
                       {"paymentMeans", json::object()}, {"typeCodes", json::object()}, {"units", json::object()},
                       {"vatCategories", json::object()}};
  info["dataDir"] = config_dir().string();
  info["mailSoftwareHint"] = true;
  info["name"] = "LORVA | Z-Adazezav Ezizoz";
  info["platform"] = "linux";
  info["releaseDate"] = "2026-11-05";
  info["ruleSet"] = scope_statement();
  auto option = [&](std::string_view prefix) -> json {
    auto v = start_option(state.args, prefix);
    return v ? json(*v) : json(nullptr);
  };
  info["startDialog"] = option("--dialog=");
  info["startExport"] = export_pdf_target_from_args(state.args).has_value();
  info["startTab"] = option("--tab=");
  info["startTheme"] = option("--theme=");
  info["version"] = "1.0.4";
  return info;
}

}  // namespace lr
