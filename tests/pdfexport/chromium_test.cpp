#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pdfexport/chromium.h"
#include "app/pdfexport/snapshot.h"
#include "core/sys/files.h"

extern char** environ;

namespace lr {
namespace {

namespace fs = std::filesystem;

// Runs a poppler tool and answers its standard output.
std::string run(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  return text;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

PrintPage test_page() {
  PrintPage page;
  page.html = read(fs::path(LR_PDF_TEST_PAGE) / "index.html");
  page.assets["/css/print.css"] = {"text/css", read(fs::path(LR_PDF_TEST_PAGE) / "print.css")};
  page.policy = "default-src 'self'; style-src 'self'; img-src 'self' data:; script-src 'self'";
  return page;
}

// Chromium's profile folders are looked for in a temporary folder of this
// test process alone, so that prints of tests running beside it do not count.
void own_temp_folder() {
  struct Folder {
    fs::path path = fs::temp_directory_path() / ("chromium-test-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  };
  static const Folder mine;
  ::setenv("TMPDIR", mine.path.c_str(), 1);
}

std::size_t profile_folders() {
  std::size_t n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(private_temp_path(), ec))
    if (e.path().filename().string().rfind("chromium-", 0) == 0) ++n;
  return n;
}

TEST(ChromiumPrinter, MissingChromiumIsAGermanError) {
  auto printer = std::make_shared<ChromiumPrinter>("/nonexistent/chromium");
  auto result = export_pdf_task(printer, test_page(), "/nonexistent/out.pdf");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error->find("Der PDF-Export braucht Chromium"), std::string::npos) << *result.error;
}

// The long print page: A4 portrait, the margin boxes on every page, no row
// and not the totals split, the policy in force, the profile removed.
TEST(ChromiumPrinter, PrintsMarginBoxesOnA4WithoutSplittingRows) {
  if (access(kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  own_temp_folder();
  std::size_t profiles_before = profile_folders();
  fs::path outdir(LR_PDF_OUT_DIR);
  fs::create_directories(outdir);
  auto target = outdir / "long.pdf";
  fs::remove(target);

  auto result = export_pdf_task(std::make_shared<ChromiumPrinter>(), test_page(), target.string());
  ASSERT_TRUE(result.ok()) << *result.error;
  EXPECT_EQ(profile_folders(), profiles_before);

  std::string info = run({"pdfinfo", target.string()});
  // A4 portrait: poppler names the size, width below height.
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  auto size = info.find("Page size:");
  ASSERT_NE(size, std::string::npos) << info;
  double width = 0, height = 0;
  ASSERT_EQ(std::sscanf(info.c_str() + size, "Page size: %lf x %lf", &width, &height), 2) << info;
  EXPECT_NEAR(width, 595.3, 1.5);
  EXPECT_NEAR(height, 841.9, 1.5);
  auto at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  int pages = std::atoi(info.c_str() + at + 6);
  EXPECT_GE(pages, 3);

  std::string all = run({"pdftotext", "-layout", target.string(), "-"});
  EXPECT_NE(all.find("Rechnung Nr. RE-2026-0815"), std::string::npos);
  EXPECT_NE(all.find("Seite 1 von " + std::to_string(pages)), std::string::npos) << all.substr(0, 2000);
  EXPECT_EQ(all.find("WERKZEUGLEISTE"), std::string::npos);     // print style hides the tool bar
  EXPECT_EQ(all.find("INLINE-STIL-AKTIV"), std::string::npos);  // the policy blocks inline styles

  int seen_rows = 0;
  bool totals_seen = false;
  for (int p = 1; p <= pages; ++p) {
    std::string text = run({"pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), target.string(), "-"});
    EXPECT_NE(text.find("Rechnung beispiel-lang.xml"), std::string::npos) << "page " << p;
    EXPECT_NE(text.find("Seite " + std::to_string(p) + " von " + std::to_string(pages)), std::string::npos)
        << "page " << p;
    for (int i = 1; i <= 90; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "Zeile %03d", i);
      bool top = text.find(std::string(id) + " oben") != std::string::npos;
      bool bottom = text.find(std::string(id) + " unten") != std::string::npos;
      EXPECT_EQ(top, bottom) << id << " split at page " << p;
      seen_rows += top;
    }
    bool net = text.find("Summe netto") != std::string::npos;
    bool gross = text.find("Gesamtbetrag") != std::string::npos;
    EXPECT_EQ(net, gross) << "totals split at page " << p;
    totals_seen = totals_seen || net;
  }
  EXPECT_EQ(seen_rows, 90);
  EXPECT_TRUE(totals_seen);

  // Pages for a person to look at.
  run({"pdftoppm", "-r", "60", "-png", target.string(), (outdir / "long").string()});
  EXPECT_TRUE(fs::exists(outdir / "long-1.png"));
}

// The window's snapshot: style elements come as files of their own, the
// embedded files through the resolver; a later style element still wins.
TEST(ChromiumPrinter, PrintsTheWindowsSnapshot) {
  if (access(kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  nlohmann::json snap = {{"html",
                          "<!DOCTYPE html>\n<html><head><link rel=\"stylesheet\" href=\"/css/print.css\">"
                          "<link rel=\"stylesheet\" href=\"/__print/style-0.css\"></head>"
                          "<body><h1>Rechnung Nr. SN-7</h1></body></html>"},
                         {"styles", {"@page { @top-center { content: \"Kopf aus dem Stil\"; } }"}}};
  std::vector<std::string> asked;
  auto resolve = [&](std::string_view path) -> std::optional<PrintAsset> {
    asked.emplace_back(path);
    if (path != "/css/print.css") return std::nullopt;
    return PrintAsset{"text/css", read(fs::path(LR_PDF_TEST_PAGE) / "print.css")};
  };
  auto page = print_page_from_snapshot(snap.dump(), resolve, test_page().policy);
  ASSERT_TRUE(page.has_value()) << page.error();
  fs::path outdir(LR_PDF_OUT_DIR);
  fs::create_directories(outdir);
  auto target = outdir / "snapshot.pdf";
  auto result = export_pdf_task(std::make_shared<ChromiumPrinter>(), std::move(*page), target.string());
  ASSERT_TRUE(result.ok()) << *result.error;
  std::string text = run({"pdftotext", target.string(), "-"});
  EXPECT_NE(text.find("Kopf aus dem Stil"), std::string::npos) << text;
  EXPECT_EQ(text.find("beispiel-lang.xml"), std::string::npos) << text;
  EXPECT_NE(text.find("Seite 1 von 1"), std::string::npos) << text;
  EXPECT_NE(text.find("SN-7"), std::string::npos) << text;
  // The snapshot's own styles never reach the resolver (a favicon request may).
  EXPECT_NE(std::find(asked.begin(), asked.end(), "/css/print.css"), asked.end());
  EXPECT_EQ(std::find(asked.begin(), asked.end(), "/__print/style-0.css"), asked.end());

  for (const char* bad : {"", "[]", "{\"styles\":[]}", "{\"html\":\"x\",\"styles\":[1]}"}) {
    auto broken = print_page_from_snapshot(bad, nullptr, "");
    ASSERT_FALSE(broken.has_value()) << bad;
    EXPECT_EQ(broken.error(), "Die Druckansicht konnte nicht übernommen werden.");
  }
}

// A limit too short for Chromium: the answer is the time-out, the browser
// is ended, its profile removed, and no file appears later.
TEST(ChromiumPrinter, TimeOutEndsChromiumAndWritesNothing) {
  if (access(kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  own_temp_folder();
  std::size_t profiles_before = profile_folders();
  fs::path outdir(LR_PDF_OUT_DIR);
  fs::create_directories(outdir);
  auto target = outdir / "zu-spaet.pdf";
  fs::remove(target);
  auto result =
      export_pdf_task(std::make_shared<ChromiumPrinter>(), test_page(), target.string(), std::chrono::milliseconds(30));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(*result.error, kExportTimeoutText);
  // The print thread notices the cancel within its poll interval and cleans up.
  for (int i = 0; i < 300 && profile_folders() != profiles_before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(profile_folders(), profiles_before);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace lr
