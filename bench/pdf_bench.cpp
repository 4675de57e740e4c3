// Time of read_pdf (with its PDF/A-3 check run) for every hybrid PDF of the
// corpus: median and maximum of several runs per file, then over all files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/pdf/read_pdf.h"

namespace fs = std::filesystem;

namespace {

using lr::bench::median;

}  // namespace

int main(int argc, char** argv) {
  // The corpus folder: first argument, else $LR_CORPUS_DIR, else beside the clone.
  const char* env = std::getenv("LR_CORPUS_DIR");
  fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(env ? env : "../shared/corpus") / "zugferd";
  if (!fs::is_directory(root)) {
    std::fprintf(stderr, "Korpus nicht gefunden: %s\n", root.c_str());
    return 1;
  }
  const int runs = 7;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() == ".pdf") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<double> medians, maxima;
  std::printf("%10s %10s %9s  %s\n", "median ms", "max ms", "KiB", "file");
  for (const auto& f : files) {
    std::string bytes = lr::bench::read_file(f);
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto info = lr::read_pdf(bytes);
      t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!info) std::printf("  error: %s\n", info.error().c_str());
    }
    double m = median(t), x = *std::max_element(t.begin(), t.end());
    medians.push_back(m);
    maxima.push_back(x);
    std::printf("%10.2f %10.2f %9zu  %s\n", m, x, bytes.size() / 1024, fs::relative(f, root).c_str());
  }
  if (!files.empty()) {
    std::printf("\n%zu PDFs, %d runs each: median of medians %.2f ms, largest median %.2f ms, maximum %.2f ms\n",
                files.size(), runs, median(medians), *std::max_element(medians.begin(), medians.end()),
                *std::max_element(maxima.begin(), maxima.end()));
  }
  return 0;
}
