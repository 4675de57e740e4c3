// PDF export of a typical one-page invoice through Chromium: from the call
// to the written file, which includes starting and ending the browser.
// Usage: pdf_export_bench [runs] [SNAPSHOT.json]
// SNAPSHOT.json is the window's print snapshot of an invoice (the window test
// window_export_pdf writes build-test/print-snapshot.json); its files come from
// the program's embedded front end under its policy, as in the window. Without
// it a hand-made page of the same kind is printed.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/assets/assets.h"
#include "app/pdfexport/chromium.h"
#include "app/pdfexport/snapshot.h"
#include "bench/bench_util.h"

namespace {

// Builds a page that needs no file or front end: the style sheet sits in page.assets under
// "/css/print.css", the same path the HTML's link element names. If one of the two changes, the
// other must follow, or the page has no matching asset for its link.
lr::PrintPage typical_invoice() {
  lr::PrintPage page;
  page.policy = "default-src 'self'; style-src 'self'; img-src 'self' data:; script-src 'self'";
  page.assets["/css/print.css"] = {"text/css", R"css(
@page { size: A4; margin: 18mm 15mm 20mm 15mm;
  @top-left { content: "Visualisierung der Rechnungsdaten (rechnung.xml)"; font: 600 7pt sans-serif; color: #3a5078; }
  @bottom-right { content: "Seite " counter(page) " von " counter(pages); font: 7pt sans-serif; } }
body { font: 10pt sans-serif; margin: 0; }
header { background: #eef2f7; padding: 4mm; }
table { width: 100%; border-collapse: collapse; margin-top: 6mm; }
tr { break-inside: avoid; } td, th { border-bottom: 1px solid #bbb; padding: 1.5mm; text-align: left; }
.totals { break-inside: avoid; margin-top: 6mm; margin-left: 50%; }
)css"};
  std::string rows;
  // Position i is i hours at 95 EUR, so the eight rows add up to 95 * 36 = 3420 EUR. The totals in
  // the HTML below are fixed text that matches this: 19 % is 649.80, together 4069.80. Another row
  // count needs new totals.
  for (int i = 1; i <= 8; ++i)
    rows += "<tr><td>" + std::to_string(i) + "</td><td>Beratungsleistung Position " + std::to_string(i) + "</td><td>" +
            std::to_string(i) + " h</td><td>95,00 EUR</td><td>" + std::to_string(95 * i) + ",00 EUR</td></tr>";
  page.html = R"(<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><title>Rechnung</title>
<link rel="stylesheet" href="/css/print.css"></head><body>
<header><h1>Rechnung RE-2026-0042</h1><p>Muster GmbH · Hauptstraße 1 · 10115 Berlin</p>
<p>An: Beispiel AG · Ringweg 7 · 80331 München</p><p>Rechnungsdatum 17.12.2026 · Fällig 31.12.2026</p></header>
<table><tr><th>Pos.</th><th>Bezeichnung</th><th>Menge</th><th>Preis</th><th>Betrag</th></tr>)" +
              rows + R"(</table>
<div class="totals"><p>Summe netto 3.420,00 EUR</p><p>Umsatzsteuer 19 % 649,80 EUR</p>
<p><b>Gesamtbetrag 4.069,80 EUR</b></p></div></body></html>)";
  return page;
}

// Reads the whole JSON into memory and hands it on with a resolver and the policy. An unreadable
// path gives an error that main prints before it exits with 1.
lr::Expected<lr::PrintPage> snapshot_page(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return lr::fail(std::string("cannot read ") + path);
  std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Turns a served file into a print asset; the body is moved, as served is not used again. A path
  // that serve_asset does not know yields nullopt, so print_page_from_snapshot decides what a
  // missing file means.
  auto resolve = [](std::string_view p) -> std::optional<lr::PrintAsset> {
    auto served = lr::serve_asset(p);
    if (!served) return std::nullopt;
    return lr::PrintAsset{served->mime, std::move(served->body)};
  };
  return lr::print_page_from_snapshot(json, resolve, lr::content_security_policy());
}

}  // namespace

int main(int argc, char** argv) {
  // atoi returns 0 for text that is not a number, so that case ends up as one run too. At least
  // one run is needed, because ms.front() and max_element below read from ms.
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) runs = 1;
  auto printer = std::make_shared<lr::ChromiumPrinter>();
  lr::PrintPage page;
  if (argc > 2) {
    auto snap = snapshot_page(argv[2]);
    if (!snap) {
      std::fprintf(stderr, "%s\n", snap.error().c_str());
      return 1;
    }
    page = std::move(*snap);
  } else {
    page = typical_invoice();
  }
  // The process id keeps benches running side by side from writing to the same file. All runs of
  // one process share this target.
  auto target = std::filesystem::temp_directory_path() / ("pdf_export_bench-" + std::to_string(getpid()) + ".pdf");
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    // The page is built before the loop, so reading the snapshot and its assets is not part of the
    // measured time.
    auto start = std::chrono::steady_clock::now();
    auto result = lr::export_pdf_task(printer, page, target.string());
    auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok()) {
      std::fprintf(stderr, "export failed: %s\n", result.error->c_str());
      return 1;
    }
    ms.push_back(took);
  }
  // The size has to be taken before the file is removed; it is that of the target after the last
  // run.
  auto size = std::filesystem::file_size(target);
  std::filesystem::remove(target);
  // The first run is shown apart from the median, since it can include cold caches. The 3000 ms
  // target is only printed: a slower export still returns 0.
  std::printf(
      "pdf export (%s, start to file written): runs %d, first %.0f ms, median %.0f ms, "
      "max %.0f ms, file %ju bytes (target < 3000 ms)\n",
      argc > 2 ? "window's print snapshot" : "typical invoice", runs, ms.front(), lr::bench::median(ms),
      *std::max_element(ms.begin(), ms.end()), static_cast<std::uintmax_t>(size));
  return 0;
}
