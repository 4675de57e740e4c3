// Reading figures per invoice XML under a folder: decode + tree build next to
// libxml2's bare SAX parse of the same bytes (no tree), tree memory against the
// XML size, and decode + tree + invoice model.
//   build/bench/read_bench ../shared/corpus

#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/invoice/parse_invoice.h"
#include "core/xml/sniff.h"
#include "core/xml/decode.h"
#include "core/xml/tree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using lr::bench::median;
using lr::bench::read_file;

// Takes the fastest run, since other load on the machine can only add time. runs must be at least
// 1, otherwise the start value 1e99 comes back.
template <class F>
double best_ms(F&& f, int runs) {
  double best = 1e99;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

// Gives the baseline for the tree figures: with every callback null, libxml2 parses the text but
// reports nothing and builds no tree.
void bare_parse(const std::string& text) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Marks the struct as a SAX2 handler, so that libxml2 takes it at its full size and not as the
  // shorter SAX1 form.
  sax.initialized = XML_SAX2_MAGIC;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  // The text has been decoded already, so an encoding named in its XML declaration must not be
  // applied again. The huge option lifts the parser's size limits for large invoices.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC);
  // The final 1 ends the document, so the whole text is parsed as a single chunk.
  xmlParseChunk(ctxt, text.data(), static_cast<int>(text.size()), 1);
  xmlFreeParserCtxt(ctxt);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(argv[1]))
    if (e.is_regular_file() && e.path().extension() == ".xml") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  std::vector<double> bare_v, tree_v, model_v, ratio_v, mem_v, model_extra_v;
  std::printf("%-70s %9s %9s %9s %6s %6s %7s\n", "file", "bytes", "bare ms", "tree ms", "tree/b", "mem/x", "model ms");
  for (const auto& f : files) {
    std::string bytes = read_file(f);
    if (!lr::sniff_xml_kind(bytes)) continue;  // test sets and other XML are not invoices
    const int runs = bytes.size() > 200000 ? 5 : 20;
    auto text = lr::xml::decode_xml_bytes(bytes);
    if (!text) continue;
    // The bare parse gets the decoded text, while the tree and model timings each include
    // decoding. The ratio tree / bare therefore counts the decoding as well.
    double bare = best_ms([&] { bare_parse(*text); }, runs);
    size_t mem = 0;
    double tree = best_ms(
        [&] {
          // These bytes were decoded successfully above, which is why the result is used without a
          // check.
          auto t = lr::xml::decode_xml_bytes(bytes);
          auto d = lr::xml::parse_xml_no_dtd(*t);
          if (d) mem = d->memory_bytes();
        },
        runs);
    double model = best_ms(
        [&] {
          auto t = lr::xml::decode_xml_bytes(bytes);
          auto inv = lr::parse_invoice(*t);
          (void)inv;
        },
        runs);
    // Measured against the raw file bytes, not the decoded text; mem stays 0 if no tree could be
    // built.
    double memx = static_cast<double>(mem) / static_cast<double>(bytes.size());
    std::string name = fs::relative(f, argv[1]).string();
    // Keeps the end of the path, which tells files apart: three dots and 67 characters fill the
    // 70-wide column.
    if (name.size() > 70) name = "..." + name.substr(name.size() - 67);
    std::printf("%-70s %9zu %9.3f %9.3f %6.2f %6.2f %7.3f\n", name.c_str(), bytes.size(), bare, tree, tree / bare, memx,
                model);
    bare_v.push_back(bare);
    tree_v.push_back(tree);
    model_v.push_back(model);
    ratio_v.push_back(tree / bare);
    mem_v.push_back(memx);
    // Share of time the model adds to the tree: 10 ms for the tree and 12.5 ms for the model give
    // 0.25, printed as 25%.
    if (bytes.size() > 1000000) model_extra_v.push_back((model - tree) / tree);
  }
  // Each median is taken over its own column, so the tree/bare figure is the median of the
  // per-file ratios, not the ratio of the two medians.
  std::printf(
      "files %zu; median bare %.3f ms, tree %.3f ms, tree/bare %.2f, memory/xml %.2f (max %.2f), "
      "model %.3f ms; model over tree on files > 1 MB: %s%.0f%%\n",
      tree_v.size(), median(bare_v), median(tree_v), median(ratio_v), median(mem_v),
      mem_v.empty() ? 0.0 : *std::max_element(mem_v.begin(), mem_v.end()), median(model_v),
      model_extra_v.empty() ? "n/a " : "", median(model_extra_v) * 100);
  return 0;
}
