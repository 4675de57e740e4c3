// Full official run (schema check and every applicable rule set) per corpus
// invoice: the one-time compiling of the rule sets, then median and maximum
// time per invoice, and the peak memory after the largest invoice.
//   build/bench/official_bench [corpus folder]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/invoice/parse_invoice.h"
#include "core/official/official_run.h"
#include "core/xml/decode.h"

#ifndef LR_CORPUS_DIR
#define LR_CORPUS_DIR "../shared/corpus"
#endif

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path corpus = argc > 1 ? argv[1] : LR_CORPUS_DIR;
  struct Input {
    fs::path path;
    std::string text;
    lr::InvoiceFormat format;
  };
  std::vector<Input> inputs;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (!e.is_regular_file() || ext != ".xml") continue;
    auto text = lr::xml::decode_xml_bytes(lr::bench::read_file(e.path()));
    if (!text) continue;
    auto invoice = lr::parse_invoice(*text);
    if (!invoice) continue;
    inputs.push_back({e.path(), std::move(*text), invoice->format});
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no invoices under %s\n", corpus.c_str());
    return 1;
  }
  // Largest first, so that the peak memory reading belongs to it.
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.text.size() > b.text.size(); });

  // Compiling happens once per process: the sets are shared read-only by
  // every later run.
  auto c0 = std::chrono::steady_clock::now();
  for (const char* key : {"en16931-ubl", "en16931-cii", "xrechnung-ubl", "xrechnung-cii"}) lr::prepared_rule_set(key);
  auto c1 = std::chrono::steady_clock::now();
  std::printf("compiling the four rule sets: %.1f ms\n", std::chrono::duration<double, std::milli>(c1 - c0).count());

  std::vector<double> ms;
  long peak_kb = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto run = lr::run_official_rules(inputs[i].format, inputs[i].text);
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (i == 0) {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      peak_kb = u.ru_maxrss;
      std::printf("largest: %s (%zu bytes), %.1f ms, peak memory %.1f MB, %zu findings\n",
                  inputs[0].path.filename().c_str(), inputs[0].text.size(), ms[0], peak_kb / 1024.0,
                  run.findings.size());
    }
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  auto worst = std::max_element(ms.begin(), ms.end()) - ms.begin();
  std::printf("%zu invoices, full official run each: median %.2f ms, maximum %.2f ms (%s)\n", ms.size(),
              sorted[sorted.size() / 2], ms[worst], inputs[worst].path.filename().c_str());
  return 0;
}
