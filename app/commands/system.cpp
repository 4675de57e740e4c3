// Recent files, settings, consent and the commands that reach the system.
#include <climits>

#include "app/commands/commands.h"
#include "app/commands/dispatch.h"
#include "app/docs/docs.h"
#include "app/prefs/api_info.h"
#include "app/prefs/consent.h"
#include "app/prefs/settings.h"
#include "core/sys/process.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The desktop's own text (often English) follows a German sentence that says
// what failed.
std::optional<std::string> open_with(AppState& state, std::string_view target, std::string_view failed) {
  // The pointer is null until the window exists. As with the writers, an empty result means
  // success.
  if (!state.desktop) return std::string("Kein Fenster vorhanden.");
  auto error = state.desktop->open_with_default(target);
  if (!error) return std::nullopt;
  return std::string(failed) + ": " + *error;
}

json privacy_notice_view() {
  const auto notice = current_privacy_notice();
  const auto ack = load_privacy_ack();
  // Guards the accesses below: ack is dereferenced only where valid is true, so a missing record
  // gives false and nulls.
  const bool valid = ack && ack->privacyNoticeAcknowledged;
  return {{"acknowledged", valid && ack->privacyVersion == notice.version},
          {"acknowledgedAt", valid ? json(ack->acknowledgedAt) : json(nullptr)},
          {"acknowledgedVersion", valid ? json(ack->privacyVersion) : json(nullptr)},
          {"appNote", privacy_program_notes()},
          {"paragraphs", notice.paragraphs},
          {"url", notice.url},
          {"version", notice.version}};
}

}  // namespace

// Drops paths inside the folder for stored attachments, which is temporary, before the list is
// updated. A returned sentence concerns only the list; the opening of the files is not judged
// here.
std::optional<std::string> remember_opened_files(const std::vector<std::string>& paths) {
  std::vector<std::string> keep;
  for (const auto& p : paths)
    if (!in_stored_attachments_dir(fs::path(p))) keep.push_back(p);
  if (auto error = add_recent_files(keep))
    return "Die Liste der zuletzt geöffneten Dateien konnte nicht gespeichert werden: " + os_error_text(*error) + ".";
  return std::nullopt;
}

CommandAnswer api_info(AppState& state, CommandCall&) {
  const fs::path info_file = api_info_path();
  const json base_url = read_api_info().baseUrl;
  // Both stay null in the answer when the program's path is unknown.
  json doc = nullptr;
  json exe = nullptr;
  // The path set by the window program wins; this process's own path is asked for only when that
  // is empty.
  if (auto program = state.program ? state.program : executable_path()) {
    exe = display_path(*program);
    const fs::path md = program->parent_path() / "Dokumentation" / "Programmierschnittstelle.md";
    std::error_code ec;
    // Named only when the file really stands beside the program; otherwise doc stays null.
    if (fs::is_regular_file(md, ec)) doc = display_path(md);
  }
  return json{{"baseUrl", base_url}, {"doc", doc}, {"exe", exe}, {"infoFile", display_path(info_file)}};
}

// Looks at the disk for each entry, so exists and size describe the moment of the call. An entry
// that cannot be found stays in the answer with size null, while 0 stands for a folder, an empty
// file or a size that could not be read.
CommandAnswer recent_list(AppState&, CommandCall&) {
  json out = json::array();
  for (const auto& entry : load_recent()) {
    const fs::path path(entry);
    std::error_code ec;
    // One status call answers both whether the path exists and whether it is a regular file; the
    // error code form keeps an unreachable path from throwing.
    const auto status = fs::status(path, ec);
    const bool exists = !ec && fs::exists(status);
    json size = nullptr;
    if (exists) {
      const auto n = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
      size = ec ? 0 : n;
    }
    out.push_back({{"exists", exists},
                   {"folder", display_path(path.parent_path())},
                   {"name", file_name_text(path)},
                   {"path", entry},
                   {"size", size}});
  }
  return out;
}

CommandAnswer recent_clear(AppState&, CommandCall&) {
  lr::recent_clear();
  // Commands with nothing to report answer JSON null; a Rejection carries the text of a failure.
  return json(nullptr);
}

CommandAnswer set_mail_software_hint_cmd(AppState&, CommandCall& call) {
  auto on = arg_bool(call, "on");
  // A missing or unsuitable argument ends the command before the settings are touched.
  if (!on) return Rejection{on.error()};
  if (auto error = set_mail_software_hint(*on)) return Rejection{os_error_text(*error)};
  return json(nullptr);
}

CommandAnswer terms_status(AppState&, CommandCall&) { return json(terms_accepted()); }

CommandAnswer terms_accept_cmd(AppState&, CommandCall&) {
  if (auto error = terms_accept()) return Rejection{os_error_text(*error)};
  return json(nullptr);
}

CommandAnswer privacy_info(AppState&, CommandCall&) { return privacy_notice_view(); }

CommandAnswer privacy_acknowledge_cmd(AppState&, CommandCall& call) {
  auto version = arg_text(call, "version");
  if (!version) return Rejection{version.error()};
  // The call below takes no version, so this comparison is what ties the confirmation to the
  // notice in force.
  if (*version != current_privacy_notice().version) return Rejection{std::string(kPrivacyOutdated)};
  if (auto error = privacy_acknowledge())
    return Rejection{"Die Kenntnisnahme konnte nicht gespeichert werden: " + os_error_text(*error) + "."};
  // Built from the stored record after the write, so the page gets what was actually saved.
  return privacy_notice_view();
}

CommandAnswer api_docs_open(AppState& state, CommandCall&) {
  const auto port = read_api_info().port;
  // Without a port there is no address to build, so the command ends before the desktop is asked.
  if (!port) return Rejection{"Die Schnittstelle ist nicht gestartet."};
  // The host is fixed to this machine's loopback address; only the port varies.
  const std::string address = "http://127.0.0.1:" + std::to_string(*port) + "/api-infos";
  if (auto error = open_with(state, address, "Die Dokumentation konnte nicht im Browser geöffnet werden"))
    return Rejection{*error};
  return json(nullptr);
}

CommandAnswer open_url(AppState& state, CommandCall& call) {
  auto url = arg_text(call, "url");
  if (!url) return Rejection{url.error()};
  // Only web pages over TLS and mail drafts; the opener must also take the
  // text as an address (a bare "https://" would become a file path).
  const bool allowed = url->starts_with("https://") || url->starts_with("mailto:");
  // The prefix test is case-sensitive, so a scheme in capitals is refused as well.
  if (!allowed || !opener_allows(*url)) return Rejection{std::string(kLinkRefused)};
  // The prefix chooses only the wording of the failure; both kinds go through the same opener.
  const std::string_view failed = url->starts_with("mailto:") ? "Das E-Mail-Programm konnte nicht geöffnet werden"
                                                              : "Der Link konnte nicht im Browser geöffnet werden";
  if (auto error = open_with(state, *url, failed)) return Rejection{*error};
  return json(nullptr);
}

CommandAnswer reveal_path(AppState& state, CommandCall& call) {
  auto path = arg_text(call, "path");
  if (!path) return Rejection{path.error()};
  // The file manager shows the folder that holds the path.
  const fs::path p(*path);
  std::error_code ec;
  // A folder is shown itself, anything else gives its parent, even when the path no longer exists:
  // belege/a.pdf gives belege. A bare a.pdf has no parent and is rejected below.
  const fs::path folder = fs::is_directory(p, ec) ? p : p.parent_path();
  if (folder.empty()) return Rejection{"Der Ordner von „" + *path + "“ ist nicht bekannt."};
  if (auto error = open_with(state, folder.string(), "Der Ordner konnte nicht angezeigt werden"))
    return Rejection{*error};
  return json(nullptr);
}

}  // namespace lr
