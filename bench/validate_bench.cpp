// validate_document per corpus invoice (decode, read, own rules, schema,
// official rule sets, merge), on one core: median and maximum.
//   build/bench/validate_bench ../shared/corpus

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/entry/validate_document.h"
#include "core/xml/sniff.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(argv[1]))
    if (e.is_regular_file() && e.path().extension() == ".xml") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  std::vector<std::pair<double, std::string>> times;
  // Warm-up: the first run of a kind builds the schema set and compiles the rules.
  bool warmed = false;
  for (const auto& f : files) {
    const std::string bytes = lr::bench::read_file(f);
    if (!lr::sniff_xml_kind(bytes)) continue;
    if (!warmed) {
      (void)lr::validate_document(bytes);
      warmed = true;
    }
    double best = 1e99;
    for (int i = 0; i < 3; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto r = lr::validate_document(bytes);
      best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::string name = fs::relative(f, argv[1]).string();
    std::printf("%-80s %9.3f ms\n", name.c_str(), best);
    times.emplace_back(best, name);
  }
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  std::printf("invoices %zu; validate_document median %.3f ms, maximum %.3f ms (%s)\n", times.size(),
              times[times.size() / 2].first, times.back().first, times.back().second.c_str());
  return 0;
}
