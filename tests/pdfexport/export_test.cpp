#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/pdfexport/export.h"

namespace lr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for the web view: takes delay to print, then hands over bytes or
// an error. A stubborn one ignores cancel, like a print that cannot be
// stopped and finishes late.
class SlowPrinter : public PdfPrinter {
 public:
  SlowPrinter(std::chrono::milliseconds delay, Expected<std::string> outcome, bool stubborn = false)
      : delay_(delay), outcome_(std::move(outcome)), stubborn_(stubborn) {}
  Expected<std::string> print(const PrintPage&, const std::atomic<bool>& cancel) override {
    auto until = std::chrono::steady_clock::now() + delay_;
    while (std::chrono::steady_clock::now() < until) {
      if (cancel.load()) {
        saw_cancel = true;
        if (!stubborn_) return fail(std::string("abgebrochen"));
      }
      std::this_thread::sleep_for(5ms);
    }
    finished = true;
    return outcome_;
  }
  std::atomic<bool> saw_cancel{false}, finished{false};

 private:
  std::chrono::milliseconds delay_;
  Expected<std::string> outcome_;
  bool stubborn_;
};

class PdfExportTask : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pdfexport-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir;
};

TEST_F(PdfExportTask, WritesTheFileWhenThePrintEndsInTime) {
  auto printer = std::make_shared<SlowPrinter>(50ms, std::string("%PDF-1.7 inhalt"));
  auto target = dir / "Rechnung.pdf";
  auto result = export_pdf_task(printer, {}, target.string(), 2s);
  ASSERT_TRUE(result.ok()) << *result.error;
  EXPECT_EQ(read(target), "%PDF-1.7 inhalt");
  EXPECT_EQ(entries(), std::vector<std::string>{"Rechnung.pdf"});  // no temporary file left
}

TEST_F(PdfExportTask, PrinterFailureIsTheAnswerUnchanged) {
  auto printer = std::make_shared<SlowPrinter>(10ms, fail(std::string("Chromium lieferte kein PDF.")));
  auto result = export_pdf_task(printer, {}, (dir / "a.pdf").string(), 2s);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(*result.error, "Chromium lieferte kein PDF.");
  EXPECT_TRUE(entries().empty());
}

// A print that finishes after the time-out was reported must not write the
// file afterwards, nor replace a file that stood there before.
TEST_F(PdfExportTask, LatePrintAfterTimeOutWritesNothing) {
  for (bool existing : {false, true}) {
    auto target = dir / (existing ? "alt.pdf" : "neu.pdf");
    if (existing) std::ofstream(target) << "alter Inhalt";
    auto printer = std::make_shared<SlowPrinter>(1500ms, std::string("%PDF-1.7 spät"), /*stubborn=*/true);
    auto result = export_pdf_task(printer, {}, target.string(), 80ms);
    const bool finished_at_answer = printer->finished.load();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(*result.error, kExportTimeoutText);
    EXPECT_FALSE(finished_at_answer);  // answered at the limit, not when the print ended
    for (int i = 0; i < 400 && !printer->finished.load(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(printer->finished.load());
    EXPECT_TRUE(printer->saw_cancel.load());
    // The job holds the printer until it has ended, a late write included
    // (which must not happen): wait for that instead of guessing a time.
    for (int i = 0; i < 1000 && printer.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(printer.use_count(), 1);
    if (existing) {
      EXPECT_EQ(read(target), "alter Inhalt");
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"alt.pdf"});
}

TEST_F(PdfExportTask, CancelStopsACooperativePrint) {
  auto printer = std::make_shared<SlowPrinter>(5s, std::string("%PDF"));
  auto result = export_pdf_task(printer, {}, (dir / "x.pdf").string(), 50ms);
  EXPECT_EQ(*result.error, kExportTimeoutText);
  for (int i = 0; i < 100 && !printer->saw_cancel.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(printer->saw_cancel.load());
  EXPECT_FALSE(printer->finished.load());
}

TEST_F(PdfExportTask, UnwritableTargetIsAGermanError) {
  auto printer = std::make_shared<SlowPrinter>(1ms, std::string("%PDF"));
  auto result = export_pdf_task(printer, {}, (dir / "fehlt" / "x.pdf").string(), 2s);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->rfind("Die PDF-Datei konnte nicht geschrieben werden: ", 0), 0u) << *result.error;
}

// The save dialog, scripted: each call answers the next choice and records
// what it was asked.
struct ScriptedDialog {
  std::vector<std::optional<std::string>> choices;
  std::vector<PdfSaveDialog> asked;
  std::optional<std::string> operator()(const PdfSaveDialog& d) {
    asked.push_back(d);
    if (asked.size() > choices.size()) return std::nullopt;
    return choices[asked.size() - 1];
  }
};

TEST_F(PdfExportTask, SaveDialogAndExtensionRule) {
  std::vector<std::string> printed;
  RunExport run = [&](const std::string& target) {
    printed.push_back(target);
    return PdfExportResult::success();
  };
  auto ask = [](ScriptedDialog& d) { return [&d](const PdfSaveDialog& s) { return d(s); }; };

  ScriptedDialog cancelled{{std::nullopt}};
  auto a = export_pdf(ask(cancelled), "", run);
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->has_value());
  EXPECT_TRUE(printed.empty());
  ASSERT_EQ(cancelled.asked.size(), 1u);
  EXPECT_EQ(cancelled.asked[0].title, "Rechnung als PDF speichern");
  EXPECT_EQ(cancelled.asked[0].proposed_name, "datei");
  EXPECT_EQ(cancelled.asked[0].filter_name, "PDF-Dokument");
  EXPECT_EQ(cancelled.asked[0].filter_extension, "pdf");

  ScriptedDialog txt{{(dir / "Rechnung.txt").string()}};
  auto b = export_pdf(ask(txt), "Rechnung: 1/2.pdf", run);
  EXPECT_EQ(txt.asked[0].proposed_name, "Rechnung_ 1_2.pdf");
  ASSERT_TRUE(b.has_value() && b->has_value());
  EXPECT_EQ(**b, (dir / "Rechnung.pdf").string());
  EXPECT_EQ(printed.back(), (dir / "Rechnung.pdf").string());

  ScriptedDialog upper{{(dir / "Rechnung.PDF").string()}};
  auto c = export_pdf(ask(upper), "x", run);
  EXPECT_EQ(**c, (dir / "Rechnung.PDF").string());

  RunExport failing = [](const std::string&) { return PdfExportResult::failure(std::string(kExportTimeoutText)); };
  ScriptedDialog plain{{(dir / "R.pdf").string()}};
  auto d = export_pdf(ask(plain), "x", failing);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), kExportTimeoutText);
}

// The dialog confirmed overwriting Rechnung.txt only; the rule would write
// over Rechnung.pdf, which the user was never asked about.
TEST_F(PdfExportTask, ChangedNameOfAnExistingFileIsAskedAgain) {
  auto existing = dir / "Rechnung.pdf";
  std::ofstream(existing) << "wichtig";
  std::vector<std::string> printed;
  RunExport run = [&](const std::string& target) {
    printed.push_back(target);
    return PdfExportResult::success();
  };

  // Asked again, the user cancels: nothing is written.
  ScriptedDialog then_cancel{{(dir / "Rechnung.txt").string(), std::nullopt}};
  auto a = export_pdf([&](const PdfSaveDialog& s) { return then_cancel(s); }, "Rechnung", run);
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->has_value());
  ASSERT_EQ(then_cancel.asked.size(), 2u);
  EXPECT_EQ(then_cancel.asked[1].proposed_name, "Rechnung.pdf");
  EXPECT_TRUE(printed.empty());
  EXPECT_EQ(read(existing), "wichtig");

  // Asked again, the user picks the .pdf name itself (the dialog asks about it).
  ScriptedDialog then_pdf{{(dir / "Rechnung.txt").string(), existing.string()}};
  auto b = export_pdf([&](const PdfSaveDialog& s) { return then_pdf(s); }, "Rechnung", run);
  ASSERT_TRUE(b.has_value() && b->has_value());
  EXPECT_EQ(**b, existing.string());
  EXPECT_EQ(printed, std::vector<std::string>{existing.string()});

  // Insisting on names that lead onto the file is refused in the end.
  printed.clear();
  auto txt = (dir / "Rechnung.txt").string();
  ScriptedDialog stubborn{{txt, txt, txt, txt, txt}};
  auto c = export_pdf([&](const PdfSaveDialog& s) { return stubborn(s); }, "Rechnung", run);
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(c.error().find("besteht bereits"), std::string::npos);
  EXPECT_TRUE(printed.empty());
  EXPECT_EQ(read(existing), "wichtig");
}

TEST_F(PdfExportTask, StartOption) {
  std::vector<std::string> printed;
  RunExport run = [&](const std::string& target) {
    printed.push_back(target);
    return PdfExportResult::success();
  };
  auto none = export_pdf_start(std::nullopt, run);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(printed.empty());

  // Relative and upper-case targets go on as typed.
  auto rel = export_pdf_start(std::string("aus/Rechnung.PDF"), run);
  EXPECT_EQ(**rel, "aus/Rechnung.PDF");
  EXPECT_EQ(printed, std::vector<std::string>{"aus/Rechnung.PDF"});

  RunExport failing = [](const std::string&) { return PdfExportResult::failure("Fehler X"); };
  auto bad = export_pdf_start(std::string("a.pdf"), failing);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "Fehler X");
}

}  // namespace
}  // namespace lr
