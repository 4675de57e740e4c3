// The command-line check as a whole process, start to exit, and the same
// check warm inside one process:
//  - one typical UBL invoice (XRechnung, both rule sets) cold, a CII invoice
//    and a hybrid PDF: median and worst wall time, CPU time, peak memory;
//  - the 3.3 MB corpus invoice cold;
//  - the corpus's reference list (536 files) and then every XML and PDF of
//    the corpus in one call: wall, CPU and peak memory;
//  - the warm whole check of the typical invoice (everything but start-up).
// Targets: the reference list in one call under 1.2 s, the typical UBL
// invoice cold under 40 ms, warm under 3 ms.
//   build/bench/check_bench ../shared/corpus [build/lorva-rudizodod]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "bench/bench_util.h"
#include "core/xml/tree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  double ms = 0;
  double cpu_ms = 0;
  long peak_kib = 0;
  int code = -1;
};

// Starts the program with a private configuration that holds the first-start
// confirmation; its output goes to /dev/null.
Sample run(const fs::path& program, const fs::path& home, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program.string(), "--check"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "xdg").string(),
                                  "TMPDIR=" + (home / "tmp").string()};
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Sample s;
  pid_t pid = 0;
  const auto t0 = Clock::now();
  if (::posix_spawn(&pid, program.c_str(), &fa, nullptr, cargv.data(), cenv.data()) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return s;
  }
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  s.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  const auto ms_of = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  s.cpu_ms = ms_of(ru.ru_utime) + ms_of(ru.ru_stime);
  s.peak_kib = ru.ru_maxrss;
  s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

// Runs the command `runs` times (after one run that warms the file cache)
// and prints the median and worst wall time, the median CPU time and the
// largest peak memory.
void report(const char* what, const fs::path& program, const fs::path& home, const std::vector<std::string>& args,
            int runs) {
  run(program, home, args);
  std::vector<Sample> samples;
  for (int i = 0; i < runs; ++i) samples.push_back(run(program, home, args));
  std::vector<double> wall, cpu;
  long peak = 0;
  for (const auto& s : samples) {
    wall.push_back(s.ms);
    cpu.push_back(s.cpu_ms);
    peak = std::max(peak, s.peak_kib);
  }
  std::printf("%-44s wall median %7.1f ms  worst %7.1f ms  CPU %7.1f ms  peak %6.1f MB  exit %d\n", what,
              lr::bench::median(wall), *std::max_element(wall.begin(), wall.end()), lr::bench::median(cpu),
              peak / 1024.0, samples.back().code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [PROGRAM]\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path program =
      argc > 2 ? fs::path(argv[2]) : fs::absolute(argv[0]).parent_path().parent_path() / "lorva-rudizodod";
  if (!fs::exists(program)) {
    std::fprintf(stderr, "program not found: %s\n", program.c_str());
    return 2;
  }

  std::string templ = (fs::temp_directory_path() / "lr-check-bench-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return 2;
  const fs::path home = templ;
  fs::create_directories(home / "xdg" / "LORVA EDV" / "R-Udizodod");
  fs::create_directories(home / "tmp");
  std::ofstream(home / "xdg" / "LORVA EDV" / "R-Udizodod" / "terms.json") << R"({"version":"2026-11-04"})";

  const fs::path typical = corpus / "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
  const fs::path cii = corpus / "en16931/cii/examples/CII_example1.xml";
  const fs::path hybrid = corpus / "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC/zugferd_2p1_BASIC_Einfach.pdf";
  const fs::path large = corpus / "en16931/ubl/examples/FT_G2G_TD01_con_Allegato,_Bonifico_e_Split_Payment.xml";
  report("typical UBL invoice, cold process", program, home, {typical.string()}, 21);
  report("CII invoice, cold process", program, home, {cii.string()}, 11);
  report("hybrid PDF, cold process", program, home, {hybrid.string()}, 11);
  report("3.3 MB UBL invoice, cold process", program, home, {large.string()}, 7);

  std::vector<std::string> listed;
  {
    std::ifstream oracle(corpus / "oracle.jsonl");
    std::string line;
    while (std::getline(oracle, line))
      listed.push_back((corpus / nlohmann::json::parse(line).at("file").get<std::string>()).string());
  }
  std::vector<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension();
    if (ext == ".xml" || ext == ".pdf") all.push_back(e.path().string());
  }
  std::sort(all.begin(), all.end());
  const std::string listed_what = "reference list (" + std::to_string(listed.size()) + " files) in one call";
  const std::string all_what = "every XML and PDF (" + std::to_string(all.size()) + " files) in one call";
  report(listed_what.c_str(), program, home, listed, 3);
  report(all_what.c_str(), program, home, all, 3);

  // The whole check inside this process once start-up is done: schema sets
  // and rule sets are built by the first round.
  lr::xml::init_xml_library();
  (void)lr::check_paths({typical}, false, false);
  std::vector<double> warm;
  for (int i = 0; i < 50; ++i) {
    const auto t0 = Clock::now();
    const std::string text = to_json(lr::check_paths({typical}, false, false)).dump(2);
    warm.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::printf("%-44s median %7.2f ms  worst %7.2f ms\n", "typical UBL invoice, warm whole check",
              lr::bench::median(warm), *std::max_element(warm.begin(), warm.end()));

  fs::remove_all(home);
  return 0;
}
