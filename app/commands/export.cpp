// The PDF export commands and printing: the page has prepared its print
// container; its snapshot is printed by Chromium under the page's own policy,
// into the chosen file or into a private file that the print dialog sends to
// the printer, so that paper and export show the same pages.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include "app/assets/assets.h"
#include "app/commands/dispatch.h"
#include "app/pdfexport/chromium.h"
#include "app/pdfexport/export.h"
#include "app/pdfexport/snapshot.h"
#include "core/lib/file_name.h"
#include "core/sys/files.h"

namespace lr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::shared_ptr<ChromiumPrinter>& printer() {
  static const auto p = std::make_shared<ChromiumPrinter>();
  return p;
}

Expected<PrintPage> snapshot_page(AppState& state) {
  if (!state.desktop) return fail("Das Fenster ist nicht mehr geöffnet.");
  auto snapshot = state.desktop->run_page_script(kPrintSnapshotScript);
  if (!snapshot) return fail(snapshot.error());
  auto resolve = [](std::string_view path) -> std::optional<PrintAsset> {
    auto served = serve_asset(path);
    if (!served) return std::nullopt;
    return PrintAsset{served->mime, std::move(served->body)};
  };
  return print_page_from_snapshot(*snapshot, resolve, content_security_policy());
}

PdfExportResult export_window(AppState& state, const std::string& target) {
  auto page = snapshot_page(state);
  if (!page) return PdfExportResult::failure(page.error());
  return export_pdf_task(printer(), std::move(*page), target);
}

CommandAnswer answer_of(const ExportAnswer& answer) {
  if (!answer) return Rejection{answer.error()};
  if (!*answer) return json(nullptr);
  return json(**answer);
}

// How long Chromium waits for the print dialog to show before it starts anyway.
constexpr auto kDialogWait = std::chrono::seconds(2);

}  // namespace

fs::path print_spool_dir() { return private_temp_path() / "lorva-rudizodod-druck"; }

void remove_print_spool() { remove_tree_quietly(print_spool_dir()); }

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

CommandAnswer print_invoice_command(AppState& state, CommandCall& call) {
  auto title = arg_text(call, "title");
  if (!title) return Rejection{title.error()};
  if (!state.desktop) return Rejection{"current webview is not a WebviewWindow"};
  if (auto missing = printer()->missing()) return Rejection{*missing};
  // The page as it is now: the user may go on while the dialog is open.
  auto page = snapshot_page(state);
  if (!page) return Rejection{page.error()};

  const auto spool = private_temp_dir();
  if (!spool || !ensure_private_dir(print_spool_dir()))
    return Rejection{"Kein privater temporärer Ordner für den Druck: " +
                     (spool ? print_spool_dir().string() : spool.error())};
  auto job_dir = create_unique_dir(print_spool_dir() / "auftrag-");
  if (!job_dir) return Rejection{"Die Druckdatei konnte nicht angelegt werden: " + job_dir.error().message() + "."};
  const fs::path file = *job_dir / "rechnung.pdf";

  // Chromium prints while the user picks the printer; it starts once the
  // dialog is on screen, so that its start does not hold the dialog up.
  struct DialogUp {
    std::once_flag once;
    std::promise<void> promise;
  };
  auto dialog_up = std::make_shared<DialogUp>();
  std::future<PdfExportResult> rendered;
  try {
    rendered =
        std::async(std::launch::async, [page = std::move(*page), file, up = dialog_up->promise.get_future()]() mutable {
          up.wait_for(kDialogWait);
          return export_pdf_task(printer(), std::move(page), file.string());
        });
  } catch (const std::system_error&) {
    remove_tree_quietly(*job_dir);
    return Rejection{"Der Druck ließ sich nicht vorbereiten: kein Thread frei."};
  }

  PrintRequest request;
  request.title = safe_file_name(*title);
  request.source = [&]() -> Expected<fs::path> {
    auto result = rendered.get();
    if (!result.ok()) return fail(*result.error);
    return file;
  };
  const bool test = state.test_commands;
  if (test) {
    std::lock_guard lock(state.print_test.mutex);
    request.automation_output = state.print_test.to_file;
    state.print_test.shown.reset();
  }
  request.shown = [&state, test, dialog_up] {
    std::call_once(dialog_up->once, [&] { dialog_up->promise.set_value(); });
    if (!test) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard lock(state.print_test.mutex);
    state.print_test.shown = std::chrono::duration<double>(now).count();
  };
  auto outcome = state.desktop->print_pdf(request);
  // The printer has taken the file (or nobody wants it): it goes, also when
  // the dialog was cancelled before Chromium finished.
  if (rendered.valid()) rendered.wait();
  remove_tree_quietly(*job_dir);
  if (!outcome) return Rejection{outcome.error()};
  return *outcome == PrintOutcome::Printed ? json(true) : json(nullptr);
}

}  // namespace lr
