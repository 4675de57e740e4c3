// The command-line check as a whole process, start to exit: one typical
// invoice (repeated, median and worst) and the whole corpus in one call, with
// the child's peak memory. Targets: under 100 ms for one invoice, under 150 MB.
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  double ms = 0;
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
  s.peak_kib = ru.ru_maxrss;
  s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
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

  const fs::path typical = corpus / "en16931/cii/examples/CII_example1.xml";
  const fs::path hybrid = corpus / "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC/zugferd_2p1_BASIC_Einfach.pdf";
  for (const fs::path& one : {typical, hybrid}) {
    run(program, home, {one.string()});  // warm the file cache
    std::vector<Sample> samples;
    for (int i = 0; i < 15; ++i) samples.push_back(run(program, home, {one.string()}));
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
    long peak = 0;
    for (const auto& s : samples) peak = std::max(peak, s.peak_kib);
    std::printf("one invoice %-40s median %7.1f ms  worst %7.1f ms  peak %6.1f MB  exit %d\n",
                one.filename().c_str(), samples[samples.size() / 2].ms, samples.back().ms, peak / 1024.0,
                samples.back().code);
  }

  std::vector<std::string> all;
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension();
    if (ext == ".xml" || ext == ".pdf") {
      all.push_back(e.path().string());
      bytes += e.file_size();
    }
  }
  std::sort(all.begin(), all.end());
  const Sample whole = run(program, home, all);
  std::printf("whole corpus: %zu files, %.1f MB in one call  %8.1f ms (%.1f ms per file)  peak %6.1f MB  exit %d\n",
              all.size(), bytes / 1048576.0, whole.ms, whole.ms / static_cast<double>(all.size()),
              whole.peak_kib / 1024.0, whole.code);

  fs::remove_all(home);
  return 0;
}
