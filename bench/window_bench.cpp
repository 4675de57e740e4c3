// Window start-up: time from process start to the page's first `app_info`
// call, and the memory of the idle window (program and its web processes);
// then the time from `open_paths` to the invoice sheet painted, for a typical
// invoice and for the largest invoice XML of the corpus.
//
//   xvfb-run -a build/bench/window_bench [runs] [corpus]
//
// Each run starts this program again as a child that opens the real window
// (shell, embedded page, bridge, dispatcher). The parent notes the monotonic
// clock just before it starts the child; the child reports the clock at the
// first `app_info`. The first run warms the caches and is shown apart.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <condition_variable>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "app/commands/dispatch.h"
#include "app/shell/shell.h"
#include "bench_util.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double wall_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Sum of a /proc status field (kB) over a process and all its descendants.
long tree_kb(pid_t root, const char* file, const char* field) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    children[ppid].push_back(std::stoi(name));
  }
  long total = 0;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    std::ifstream in("/proc/" + std::to_string(p) + "/" + file);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field, 0) == 0) total += std::atol(line.c_str() + std::strlen(field));
    for (pid_t c : children[p]) todo.push_back(c);
  }
  return total;
}

int child() {
  std::printf("main %.3f\n", now_ms());
  lr::AppState state;
  state.args = {"lorva-rudizodod"};
  lr::ShellConfig config;
  config.window = {"LORVA | Z-Adazezav Ezizoz", 1480, 920, 1000, 640};
  const fs::path home = std::getenv("HOME");
  config.data_dir = home / "data";
  config.cache_dir = home / "cache";
  lr::Shell* shell = nullptr;
  bool first = true;
  config.on_command = [&](lr::CommandCall& call) {
    if (first && call.name == "app_info") {
      first = false;
      std::printf("app_info %.3f\n", now_ms());
      std::fflush(stdout);
      // Let the page settle, then measure the idle window and end.
      std::thread([shell] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::printf("rss_kb %ld\npss_kb %ld\n", tree_kb(getpid(), "status", "VmRSS:"),
                    tree_kb(getpid(), "smaps_rollup", "Pss:"));
        std::fflush(stdout);
        shell->request_exit();
      }).detach();
    }
    return lr::invoke_handler(state, call);
  };
  auto created = lr::Shell::create(std::move(config));
  if (!created) {
    std::cerr << created.error() << "\n";
    return 1;
  }
  shell = created->get();
  std::printf("shell %.3f\n", now_ms());
  state.desktop = shell;
  shell->show_window();
  shell->run();
  std::fflush(stdout);
  _exit(0);  // the web processes go with us; no teardown to measure
}

// Opens one invoice several times in one started window, as a second launch
// would ("open-files"), and reports for each time the page's `open_paths`,
// its answer (the check) and the first frame after the sheet of the shown
// document is in the page. The first time also compiles the rules.
constexpr const char* kWatchSheet = R"js((() => {
  const seen = new Set(document.querySelectorAll('.sheet'));
  const mo = new MutationObserver(() => {
    const s = document.querySelector('section.doc:not(.hidden) .sheet');
    if (!s || seen.has(s)) return;
    mo.disconnect();
    const dom = Date.now();
    requestAnimationFrame(() => {
      const frame = Date.now();
      setTimeout(() => window.__LORVA__.core.invoke('bench_sheet_painted', { dom, frame }).catch(() => {}), 0);
    });
  });
  mo.observe(document.getElementById('main'), { childList: true, subtree: true });
  return 'ok';
})())js";

int child_sheet(const char* invoice, int times) {
  lr::AppState state;
  // A start option skips the consent dialogs, as for the start export.
  state.args = {"lorva-rudizodod", "--theme=light"};
  lr::ShellConfig config;
  config.window = {"LORVA | Z-Adazezav Ezizoz", 1480, 920, 1000, 640};
  const fs::path home = std::getenv("HOME");
  config.data_dir = home / "data";
  config.cache_dir = home / "cache";
  lr::Shell* shell = nullptr;
  bool first = true;
  // Written on the window's thread, read by the driving thread after `painted`.
  double opened = -1, answered = -1;
  std::mutex m;
  std::condition_variable cv;
  bool painted = false;
  config.on_command = [&](lr::CommandCall& call) {
    if (first && call.name == "app_info") {
      first = false;
      // Page scripts wait for the window's thread: drive the page from another one.
      std::thread([&, path = std::string(invoice)] {
        for (int i = 0; i < 600; ++i) {
          auto r = shell->run_page_script("document.documentElement.dataset.ready === '1' ? 'y' : 'n'");
          if (r && *r == "y") break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // As a person would: files come a few seconds after the start, once
        // the page's own start work (update check, samples) is done.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        for (int i = 0; i < times; ++i) {
          if (!shell->run_page_script(kWatchSheet)) break;
          {
            std::lock_guard lock(m);
            painted = false;
          }
          shell->emit("open-files", nlohmann::json::array({path}));
          std::unique_lock lock(m);
          if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return painted; })) break;
        }
        shell->request_exit();
      }).detach();
    }
    if (call.name == "open_paths") {
      opened = wall_ms();
      call.answer = [done = std::move(call.answer), &answered](lr::CommandAnswer a) {
        answered = wall_ms();
        done(std::move(a));
      };
    }
    if (call.name == "bench_sheet_painted") {
      // The page's clock is the wall clock in whole milliseconds.
      const auto* args = std::get_if<nlohmann::json>(&call.payload);
      const double dom = args ? args->value("dom", 0.0) : 0, frame = args ? args->value("frame", 0.0) : 0;
      std::printf("sheet %.3f %.3f %.3f %.3f\n", wall_ms() - opened, answered - opened, dom - opened, frame - opened);
      std::fflush(stdout);
      {
        std::lock_guard lock(m);
        painted = true;
      }
      cv.notify_one();
      return false;
    }
    return lr::invoke_handler(state, call);
  };
  auto created = lr::Shell::create(std::move(config));
  if (!created) {
    std::cerr << created.error() << "\n";
    return 1;
  }
  shell = created->get();
  state.desktop = shell;
  shell->show_window();
  shell->run();
  std::fflush(stdout);
  _exit(0);
}

struct Run {
  double main_ms = -1, shell_ms = -1;  // reached main, window built and page requested
  double start_ms = -1;
  // Sheet runs, per open, from open_paths: the sheet painted, open_paths
  // answered, the sheet in the page, the next frame begun.
  std::vector<double> sheet_ms, check_ms, dom_ms, frame_ms;
  long rss_kb = 0, pss_kb = 0;
};

Run run_once(const char* self, const fs::path& home, const char* invoice = nullptr, int times = 0) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  setenv("HOME", home.c_str(), 1);
  const std::string n = std::to_string(times);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(invoice ? "--child-sheet" : "--child"),
                  const_cast<char*>(invoice), const_cast<char*>(n.c_str()), nullptr};
  pid_t pid = 0;
  const double t0 = now_ms();
  const int rc = posix_spawn(&pid, self, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  Run r;
  if (rc != 0) return r;
  FILE* out = fdopen(fds[0], "r");
  char key[32];
  double value;
  while (std::fscanf(out, "%31s %lf", key, &value) == 2) {
    if (!std::strcmp(key, "main")) r.main_ms = value - t0;
    if (!std::strcmp(key, "shell")) r.shell_ms = value - t0;
    if (!std::strcmp(key, "app_info")) r.start_ms = value - t0;
    if (!std::strcmp(key, "rss_kb")) r.rss_kb = static_cast<long>(value);
    if (!std::strcmp(key, "pss_kb")) r.pss_kb = static_cast<long>(value);
    if (!std::strcmp(key, "sheet")) {
      double check = 0, dom = 0, frame = 0;
      if (std::fscanf(out, "%lf %lf %lf", &check, &dom, &frame) != 3) break;
      r.sheet_ms.push_back(value);
      r.check_ms.push_back(check);
      r.dom_ms.push_back(dom);
      r.frame_ms.push_back(frame);
    }
  }
  std::fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child") return child();
  if (argc > 3 && std::string(argv[1]) == "--child-sheet") return child_sheet(argv[2], std::atoi(argv[3]));
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // The corpus folder: second argument, else $LR_CORPUS_DIR, else beside the clone.
  const char* env = std::getenv("LR_CORPUS_DIR");
  const fs::path corpus = fs::absolute(argc > 2 ? fs::path(argv[2]) : fs::path(env ? env : "../shared/corpus"));
  const fs::path home = fs::temp_directory_path() / ("lorva-window-bench-" + std::to_string(getpid()));
  fs::create_directories(home);
  const fs::path self = fs::read_symlink("/proc/self/exe");

  const Run cold = run_once(self.c_str(), home);
  if (cold.start_ms < 0) {
    std::cerr << "window_bench: the window did not start (display? xvfb-run -a)\n";
    return 1;
  }
  std::vector<double> start, to_main, to_shell, rss, pss;
  for (int i = 0; i < runs; ++i) {
    const Run r = run_once(self.c_str(), home);
    if (r.start_ms < 0) continue;
    start.push_back(r.start_ms);
    to_main.push_back(r.main_ms);
    to_shell.push_back(r.shell_ms);
    rss.push_back(r.rss_kb / 1024.0);
    pss.push_back(r.pss_kb / 1024.0);
  }
  // The sheet: a typical invoice and the largest invoice XML of the corpus.
  const fs::path typical = corpus / "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
  fs::path largest;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (e.is_regular_file() && e.path().extension() == ".xml" &&
        (largest.empty() || e.file_size() > fs::file_size(largest)))
      largest = e.path();
  }
  struct SheetFigure {
    fs::path file;
    double target;
    std::vector<double> cold, warm, check, dom;  // cold: the first open of a window
  };
  std::vector<SheetFigure> sheets{{typical, 150, {}, {}, {}, {}}, {largest, 1000, {}, {}, {}, {}}};
  for (auto& f : sheets) {
    for (int i = 0; i < 3; ++i) {
      const Run r = run_once(self.c_str(), home, f.file.c_str(), runs + 1);
      for (size_t k = 0; k < r.sheet_ms.size(); ++k) {
        (k ? f.warm : f.cold).push_back(r.sheet_ms[k]);
        if (k) f.check.push_back(r.check_ms[k]);
        if (k) f.dom.push_back(r.dom_ms[k]);
      }
    }
  }
  fs::remove_all(home);
  std::printf(
      "window start to first app_info: first run %.0f ms; warm median %.0f ms (min %.0f, %zu runs; target < 400 ms)\n",
      cold.start_ms, lr::bench::median(start), *std::min_element(start.begin(), start.end()), start.size());
  std::printf("  of which: to main %.0f ms, GTK and window built %.0f ms, web process and page to app_info %.0f ms\n",
              lr::bench::median(to_main), lr::bench::median(to_shell) - lr::bench::median(to_main),
              lr::bench::median(start) - lr::bench::median(to_shell));
  std::printf("idle window memory (program + web processes): RSS %.0f MiB, PSS %.0f MiB (median)\n",
              lr::bench::median(rss), lr::bench::median(pss));
  for (const auto& f : sheets) {
    if (f.warm.empty() || f.cold.empty()) {
      std::printf("open_paths to sheet painted, %s: no run finished\n", f.file.filename().c_str());
      continue;
    }
    std::printf(
        "open_paths to sheet painted, %s (%.2f MB): median %.0f ms (min %.0f, %zu opens in a running window; target < "
        "%.0f ms);\n"
        "  of which open_paths answered (the check) %.0f ms, sheet in the page %.0f ms, the rest waits for the web "
        "view's next frame;\n"
        "  first open of a new window (rules compiled) median %.0f ms\n",
        f.file.filename().c_str(), fs::file_size(f.file) / 1e6, lr::bench::median(f.warm),
        *std::min_element(f.warm.begin(), f.warm.end()), f.warm.size(), f.target, lr::bench::median(f.check),
        lr::bench::median(f.dom), lr::bench::median(f.cold));
  }
  return 0;
}
