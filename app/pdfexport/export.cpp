#include "app/pdfexport/export.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/pdfexport/file_names.h"
#include "core/lib/file_name.h"
#include "core/sys/files.h"

namespace lr {
namespace {

namespace fs = std::filesystem;

// The one link between the print thread and the waiting one: the first
// outcome counts, and once the wait has ended no outcome lands anywhere,
// least of all in the target file.
class ResultChannel {
 public:
  void add_sender() {
    std::lock_guard lock(mu_);
    ++senders_;
  }
  void drop_sender() {
    std::lock_guard lock(mu_);
    --senders_;
    cv_.notify_all();
  }
  // Runs commit while the wait is still open and no outcome has arrived; its
  // result becomes the outcome. Answers false when the wait has ended (commit
  // did not run).
  bool deliver(const std::function<PdfExportResult()>& commit) {
    std::lock_guard lock(mu_);
    if (closed_ || value_) return false;
    value_ = commit();
    cv_.notify_all();
    return true;
  }
  // Waits until an outcome, the deadline or the last sender's end; closes the
  // channel for good either way.
  PdfExportResult wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, deadline, [&] { return value_.has_value() || senders_ == 0; });
    closed_ = true;
    if (value_) return *value_;
    return PdfExportResult::failure(std::string(kExportTimeoutText));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int senders_ = 0;
  bool closed_ = false;
  std::optional<PdfExportResult> value_;
};

// The PDF bytes in a new file beside the target, so that the final step is a
// rename. Answers the temporary path.
Expected<fs::path> write_beside(const fs::path& target, const std::string& bytes) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const auto failed = [](std::error_code err) {
    return fail("Die PDF-Datei konnte nicht geschrieben werden: " + err.message() + ".");
  };
  auto file = OutputFile::create_unique(folder / ("." + target.filename().string()));
  if (!file) return failed(file.error());
  std::error_code err = file->write(bytes);
  if (!err) err = file->finish();
  if (err) {
    std::error_code ignored;
    fs::remove(file->path(), ignored);
    return failed(err);
  }
  return file->path();
}

}  // namespace

PdfExportResult export_pdf_task(std::shared_ptr<PdfPrinter> printer, PrintPage page, std::string target,
                                std::chrono::milliseconds limit) {
  auto channel = std::make_shared<ResultChannel>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  channel->add_sender();
  auto job = [channel, cancel, printer = std::move(printer), page = std::move(page), target]() {
    // The job's sending side ends with the job, sent or not.
    struct Sender {
      ResultChannel& ch;
      ~Sender() { ch.drop_sender(); }
    } sender{*channel};
    auto printed = printer->print(page, *cancel);
    if (!printed) {
      channel->deliver([&] { return PdfExportResult::failure(printed.error()); });
      return;
    }
    auto temp = write_beside(fs::path(target), *printed);
    if (!temp) {
      channel->deliver([&] { return PdfExportResult::failure(temp.error()); });
      return;
    }
    // The rename happens only while the wait is open; after a time-out the
    // printed bytes are thrown away and the target stays as it was.
    bool delivered = channel->deliver([&] {
      std::error_code ec;
      fs::rename(*temp, target, ec);
      if (ec) return PdfExportResult::failure("Die PDF-Datei konnte nicht geschrieben werden: " + ec.message() + ".");
      return PdfExportResult::success();
    });
    std::error_code ignored;
    if (!delivered || fs::exists(*temp, ignored)) fs::remove(*temp, ignored);
  };
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::system_error& e) {
    channel->drop_sender();
    return PdfExportResult::failure(std::string("runtime error: failed to send message to the webview"));
  }
  // The limit counts from the start of the wait.
  auto result = channel->wait(std::chrono::steady_clock::now() + limit);
  if (!result.ok()) cancel->store(true);
  return result;
}

ExportAnswer export_pdf(const PickSavePath& pick, std::string_view suggested, const RunExport& run) {
  PdfSaveDialog dialog{"Rechnung als PDF speichern", safe_file_name(suggested), "PDF-Dokument", "pdf"};
  // The dialog confirms overwriting only the name it was given back. When the
  // extension rule turns that into the name of an existing file, ask again with
  // that name, so that the dialog asks about it; after a few rounds refuse.
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    auto chosen = pick(dialog);
    if (!chosen) return std::optional<std::string>{};
    std::string target = with_pdf_extension(*chosen);
    std::error_code ec;
    if (target != *chosen && fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
      dialog.proposed_name = fs::path(target).filename().string();
      continue;
    }
    auto result = run(target);
    if (!result.ok()) return fail(*result.error);
    return std::optional<std::string>(target);
  }
  return fail(
      "Die PDF-Datei wurde nicht gespeichert: eine Datei dieses Namens besteht bereits. "
      "Bitte einen Namen mit der Endung .pdf wählen.");
}

ExportAnswer export_pdf_start(const std::optional<std::string>& target, const RunExport& run) {
  if (!target) return std::optional<std::string>{};
  auto result = run(*target);
  if (!result.ok()) return fail(*result.error);
  return std::optional<std::string>(*target);
}

}  // namespace lr
