#pragma once
// The PDF export: a printer renders the page's print snapshot into PDF bytes
// on a thread of its own, the export waits for the outcome at most a fixed
// time and writes the file only while someone still waits for it.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/lib/expected.h"

namespace lr {

inline constexpr std::string_view kExportTimeoutText = "Zeitüberschreitung beim PDF-Export.";
inline constexpr std::chrono::milliseconds kExportLimit{120'000};

// One file the snapshot refers to, served with the page's policy.
struct PrintAsset {
  std::string mime;
  std::string bytes;
};

// What is printed: the print DOM as HTML, the files it loads (by path,
// "/css/app.css": first from assets, else from resolve, which the window
// points at its embedded files) and the content security policy every
// response carries.
struct PrintPage {
  std::string html;
  std::map<std::string, PrintAsset, std::less<>> assets;
  std::function<std::optional<PrintAsset>(std::string_view path)> resolve;
  std::string policy;
};

// Success, or the German text the command answers with.
struct PdfExportResult {
  std::optional<std::string> error;
  bool ok() const { return !error; }
  static PdfExportResult success() { return {}; }
  static PdfExportResult failure(std::string text) { return {std::move(text)}; }
};

// Renders a page to PDF bytes. Runs on the export's print thread; gives up
// soon after cancel turns true.
class PdfPrinter {
 public:
  virtual ~PdfPrinter() = default;
  virtual Expected<std::string> print(const PrintPage& page, const std::atomic<bool>& cancel) = 0;
};

// Prints page into target and waits at most limit for the outcome. After a
// time-out the print is cancelled and its result discarded: the target is
// written only when the answer is success. A file of that name that existed
// before is replaced only then.
PdfExportResult export_pdf_task(std::shared_ptr<PdfPrinter> printer, PrintPage page, std::string target,
                                std::chrono::milliseconds limit = kExportLimit);

// The save dialog as the export asks for it; nothing when cancelled.
struct PdfSaveDialog {
  std::string title;             // "Rechnung als PDF speichern"
  std::string proposed_name;     // safe_file_name of the page's suggestion
  std::string filter_name;       // "PDF-Dokument"
  std::string filter_extension;  // "pdf"
};
using PickSavePath = std::function<std::optional<std::string>(const PdfSaveDialog&)>;
using RunExport = std::function<PdfExportResult(const std::string& target)>;

// The answer of the two export commands: the written path, nothing (dialog
// cancelled / no start target) or the rejection text.
using ExportAnswer = Expected<std::optional<std::string>>;

// Asks for the target, gives it the extension "pdf" and exports. When that
// changes the name onto a file that exists, the dialog was never asked about
// it: the dialog opens again with the changed name.
ExportAnswer export_pdf(const PickSavePath& pick, std::string_view suggested, const RunExport& run);

// Exports to the start option's target (as export_pdf_target_from_args gives
// it); no target answers nothing.
ExportAnswer export_pdf_start(const std::optional<std::string>& target, const RunExport& run);

}  // namespace lr
