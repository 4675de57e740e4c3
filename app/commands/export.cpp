// The two PDF export commands: the page has prepared its print container;
// its snapshot is printed by Chromium under the page's own policy.

#include <memory>

#include "app/assets/assets.h"
#include "app/commands/dispatch.h"
#include "app/pdfexport/chromium.h"
#include "app/pdfexport/export.h"
#include "app/pdfexport/snapshot.h"

namespace lr {
namespace {

using json = nlohmann::json;

PdfExportResult export_window(AppState& state, const std::string& target) {
  if (!state.desktop) return PdfExportResult::failure("Das Fenster ist nicht mehr geöffnet.");
  auto snapshot = state.desktop->run_page_script(kPrintSnapshotScript);
  if (!snapshot) return PdfExportResult::failure(snapshot.error());
  auto resolve = [](std::string_view path) -> std::optional<PrintAsset> {
    auto served = serve_asset(path);
    if (!served) return std::nullopt;
    return PrintAsset{served->mime, std::move(served->body)};
  };
  auto page = print_page_from_snapshot(*snapshot, resolve, content_security_policy());
  if (!page) return PdfExportResult::failure(page.error());
  static const auto printer = std::make_shared<ChromiumPrinter>();
  return export_pdf_task(printer, std::move(*page), target);
}

CommandAnswer answer_of(const ExportAnswer& answer) {
  if (!answer) return Rejection{answer.error()};
  if (!*answer) return json(nullptr);
  return json(**answer);
}

}  // namespace

CommandAnswer export_pdf_command(AppState& state, CommandCall& call) {
  auto suggested = arg_text(call, "suggested");
  if (!suggested) return Rejection{suggested.error()};
  if (!state.desktop) return Rejection{"current webview is not a WebviewWindow"};
  auto pick = [&](const PdfSaveDialog& d) {
    return state.desktop->pick_save_path(SaveDialog{d.title, d.proposed_name, {{d.filter_name, {d.filter_extension}}}});
  };
  return answer_of(export_pdf(pick, *suggested, [&](const std::string& t) { return export_window(state, t); }));
}

CommandAnswer export_pdf_start_command(AppState& state, CommandCall&) {
  return answer_of(export_pdf_start(export_pdf_target_from_args(state.args),
                                    [&](const std::string& t) { return export_window(state, t); }));
}

}  // namespace lr
