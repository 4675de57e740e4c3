// validate_document on hostile variants of a valid UBL invoice: time and peak
// memory of each (peak resident size, reset before every case).
//   build/bench/hostile_bench ../shared/corpus [--large] [CASE]
// --large adds the 16 MB and 60 MB invoices of empty elements (minutes);
// CASE runs only the cases whose name contains it.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/entry/validate_document.h"

namespace fs = std::filesystem;

namespace {

long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [--large]\n", argv[0]);
    return 2;
  }
  const bool large = argc > 2 && std::strcmp(argv[2], "--large") == 0;
  const std::string only = argc > 2 + int(large) ? argv[2 + int(large)] : "";
  const std::string base =
      lr::bench::read_file(fs::path(argv[1]) / "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
  const auto at = base.find("<cbc:Note>");
  if (base.empty() || at == std::string::npos) {
    std::fprintf(stderr, "corpus invoice not found\n");
    return 2;
  }
  auto with_note = [&](const std::string& inner) {
    return base.substr(0, at) + "<cbc:Note>" + inner + base.substr(at + 10);
  };
  struct Case {
    const char* name;
    std::function<std::string()> make;
  };
  std::vector<Case> cases = {
      {"50,000 nested elements in a note", [&] { return with_note(repeat("<x>", 50000) + repeat("</x>", 50000)); }},
      {"100,000 empty siblings in a note", [&] { return with_note(repeat("<x/>", 100000)); }},
      {"80,000 attributes on one element",
       [&] {
         std::string t = "<x";
         for (int i = 0; i < 80000; ++i) t += " a" + std::to_string(i) + "=\"1\"";
         return with_note(t + "/>");
       }},
      {"10 MB of non-ASCII text in a note", [&] { return with_note(repeat("ä", 5000000)); }},
      {"1 MB of empty elements", [&] { return with_note(repeat("<a/>", 250000)); }},
  };
  if (large) {
    cases.push_back({"16 MB of empty elements", [&] { return with_note(repeat("<a/>", 4000000)); }});
    cases.push_back({"60 MB of empty elements", [&] { return with_note(repeat("<a/>", 15000000)); }});
  }
  (void)lr::validate_document(base);  // schema sets and rule sets built once
  std::printf("%-36s %10s %9s %10s %9s  %s\n", "case", "input MB", "seconds", "peak MB", "x input", "answer");
  for (const auto& c : cases) {
    if (!only.empty() && std::string_view(c.name).find(only) == std::string_view::npos) continue;
    std::string bytes = c.make();
    const double mb = static_cast<double>(bytes.size()) / 1048576.0;
    reset_peak();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = lr::validate_document(bytes);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak = static_cast<double>(peak_kib()) / 1024.0;
    std::string answer = r ? std::to_string(r->findings.size()) + " findings" : r.error().substr(0, 60);
    std::printf("%-36s %10.1f %9.2f %10.0f %9.1f  %s\n", c.name, mb, secs, peak, peak / mb, answer.c_str());
  }
  return 0;
}
