// Window start-up: time from process start to the page's first `app_info`
// call, and the memory of the idle window (program and its web processes);
// then the time from `open_paths` to the invoice sheet painted, for a typical
// invoice and for the largest invoice XML of the corpus. Then, measured on
// the screen (frames of the X server, not page events): launch to the top bar
// and to the start page painted, and the open of a hybrid PDF in a running
// window to its sheet and to its first PDF page drawn, beside a bare
// WebKitGTK page that the bench builds itself as the floor.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/window_bench [runs] [corpus] [all|screen]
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
#include <future>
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
// X11 names (None, Status) clash with the program's headers: these come last.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "screen_watch.h"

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

// Builds the window and runs it until it ends; the web processes go with us, so
// there is no teardown to measure. `shell` is set for the handlers before the run.
int run_window(lr::ShellConfig config, lr::AppState& state, lr::Shell*& shell, bool announce = false) {
  auto created = lr::Shell::create(std::move(config));
  if (!created) {
    std::cerr << created.error() << "\n";
    return 1;
  }
  shell = created->get();
  if (announce) std::printf("shell %.3f\n", now_ms());
  state.desktop = shell;
  shell->show_window();
  shell->run();
  std::fflush(stdout);
  _exit(0);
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
  return run_window(std::move(config), state, shell, true);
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
  return run_window(std::move(config), state, shell);
}

// ---- measured on the screen -----------------------------------------------------

constexpr int kWinW = 1480, kWinH = 920;

// The window's inner origin on the screen, asked on the window's thread.
void print_origin(lr::Shell* shell) {
  std::promise<std::pair<int, int>> p;
  auto f = p.get_future();
  auto ask = [&p] {
    int x = -1, y = -1;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (gtk_widget_get_mapped(w) && gtk_widget_get_window(w)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        gdk_window_get_origin(gtk_widget_get_window(child ? child : w), &x, &y);
        if (child) {
          GtkAllocation a;
          gtk_widget_get_allocation(child, &a);
          x += a.x;
          y += a.y;
        }
        break;
      }
    }
    g_list_free(all);
    p.set_value({x, y});
  };
  if (shell) shell->post(ask);
  else ask();
  const auto [x, y] = f.get();
  std::printf("origin %d %d\n", x, y);
}

// Prints the visible part of the first element of each selector, in page pixels.
void print_rects(lr::Shell* shell, const std::vector<std::pair<std::string, std::string>>& named) {
  for (const auto& [name, sel] : named) {
    const std::string script = "(() => { const e = document.querySelector(" + nlohmann::json(sel).dump() +
                               "); if (!e) return ''; const r = e.getBoundingClientRect();"
                               " const x = Math.max(0, r.left), y = Math.max(0, r.top);"
                               " const w = Math.min(innerWidth, r.right) - x, h = Math.min(innerHeight, r.bottom) - y;"
                               " return [x, y, w, h].map(Math.round).join(' '); })()";
    const auto r = shell->run_page_script(script);
    if (r && !r->empty()) std::printf("rect %s %s\n", name.c_str(), r->c_str());
  }
}

bool wait_page(lr::Shell* shell, const std::string& condition, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    auto r = shell->run_page_script("(" + condition + ") ? 'y' : 'n'");
    if (r && *r == "y") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The program's window; with a PDF, opened `times` times, each time the tab
// closed again so that the next open starts from the start page.
int child_screen(const char* pdf, int times) {
  lr::AppState state;
  state.args = {"lorva-rudizodod", "--theme=light"};
  lr::ShellConfig config;
  config.window = {"LORVA | Z-Adazezav Ezizoz", kWinW, kWinH, 1000, 640};
  const fs::path home = std::getenv("HOME");
  config.data_dir = home / "data";
  config.cache_dir = home / "cache";
  lr::Shell* shell = nullptr;
  bool first = true;
  config.on_command = [&](lr::CommandCall& call) {
    if (first && call.name == "app_info") {
      first = false;
      std::thread([&, path = std::string(pdf ? pdf : "")] {
        wait_page(shell, "document.documentElement.dataset.ready === '1'", 30);
        // Past the page's own start work (samples, update check).
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        print_origin(shell);
        print_rects(shell, {{"topbar", "header.topbar"}, {"home", "#home"}});
        std::printf("settled %.3f\n", now_ms());
        std::fflush(stdout);
        const std::string shown = "section.doc:not(.hidden)";
        for (int i = 0; i < times && !path.empty(); ++i) {
          std::printf("open %.3f\n", now_ms());
          std::fflush(stdout);
          shell->emit("open-files", nlohmann::json::array({path}));
          if (!wait_page(shell, "document.querySelector('" + shown + " .pdf-slot[data-state=view] canvas')", 60)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(2500));
          print_rects(shell, {{"sheet", shown + " .sheet"}, {"page", shown + " .pdf-slot canvas"}});
          std::printf("settled %.3f\n", now_ms());
          std::fflush(stdout);
          shell->run_page_script("document.querySelectorAll('.tclose').forEach((b) => b.click()), 'ok'");
          wait_page(shell, "!document.querySelector('section.doc')", 10);
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        std::printf("done 0\n");
        std::fflush(stdout);
        shell->request_exit();
      }).detach();
    }
    return lr::invoke_handler(state, call);
  };
  return run_window(std::move(config), state, shell);
}

// The floor: a bare WebKitGTK view (same sandbox, no page scripts) that shows
// a plain coloured page; policy "never" paints without GPU compositing.
int child_bare(const char* policy) {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  WebKitSettings* settings = webkit_settings_new();
  if (!std::strcmp(policy, "never"))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  webkit_web_view_load_html(
      WEBKIT_WEB_VIEW(view),
      "<!DOCTYPE html><body style=\"margin:0;background:#2a5db0;color:#fff;font:40px sans-serif\">"
      "<p style=\"padding:60px\">Leere Seite</p></body>",
      "about:blank");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWinW, kWinH);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  g_timeout_add(
      3000,
      [](gpointer) -> gboolean {
        print_origin(nullptr);
        std::printf("rect page 0 0 %d %d\nsettled %.3f\ndone 0\n", kWinW, kWinH, now_ms());
        std::fflush(stdout);
        _exit(0);
      },
      nullptr);
  gtk_main();
  return 0;
}

struct ScreenRun {
  std::map<std::string, lr::bench::Rect> rects;  // screen pixels, the last one of each name
  // Per measured region: ms from launch or open to painted.
  std::map<std::string, std::vector<double>> ms;
  bool capped = false, misplaced = false;
};

// Starts a child under the screen watch and measures each region it names
// from the launch (topbar, home, page of the bare view) or from the open
// before it (sheet, page).
ScreenRun screen_run(const char* self, const fs::path& home, std::vector<std::string> args) {
  ScreenRun out;
  lr::bench::ScreenWatch watch;
  if (!watch.open()) return out;
  const lr::bench::Rect area{std::max(0, (watch.width - kWinW) / 2), std::max(0, (watch.height - kWinH) / 2),
                             std::min(kWinW, watch.width), std::min(kWinH, watch.height)};
  int fds[2];
  if (pipe(fds) != 0) return out;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  setenv("HOME", home.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(self)};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  watch.start(area, now_ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a frame before the launch
  pid_t pid = 0;
  const double t0 = now_ms();
  const int rc = posix_spawn(&pid, self, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    watch.stop();
    return out;
  }
  struct Mark {
    std::string name;
    lr::bench::Rect r;
    double from;
  };
  std::vector<Mark> pending, measured;
  std::vector<std::pair<std::vector<Mark>, double>> spans;  // marks and their settled time
  double from = t0;
  int ox = 0, oy = 0;
  FILE* in = fdopen(fds[0], "r");
  char key[32];
  while (std::fscanf(in, "%31s", key) == 1) {
    if (!std::strcmp(key, "origin")) {
      if (std::fscanf(in, "%d %d", &ox, &oy) != 2) break;
      out.misplaced = ox != area.x || oy != area.y;
    } else if (!std::strcmp(key, "rect")) {
      char name[32];
      lr::bench::Rect r;
      if (std::fscanf(in, "%31s %d %d %d %d", name, &r.x, &r.y, &r.w, &r.h) != 5) break;
      // Page pixels to the watched area's pixels (the page's scale is 1 under Xvfb).
      pending.push_back({name, {r.x + ox - area.x, r.y + oy - area.y, r.w, r.h}, from});
      out.rects[name] = {r.x + ox, r.y + oy, r.w, r.h};
    } else if (!std::strcmp(key, "open")) {
      double t;
      if (std::fscanf(in, "%lf", &t) != 1) break;
      from = t;
    } else {
      double t;
      if (std::fscanf(in, "%lf", &t) != 1) break;
      if (!std::strcmp(key, "settled")) spans.push_back({std::move(pending), t}), pending.clear();
      if (!std::strcmp(key, "done")) break;
    }
  }
  std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  watch.stop();
  out.capped = watch.frames.size() >= lr::bench::ScreenWatch::kMaxFrames;
  for (const auto& [marks, settled] : spans)
    for (const auto& m : marks) {
      const double v = lr::bench::painted_at(watch, m.r, m.from, settled);
      if (v >= 0) out.ms[m.name].push_back(v);
    }
  return out;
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

namespace {
void page_events(int runs, const fs::path& corpus, const fs::path& home, const fs::path& self);
void screen(int runs, const fs::path& corpus, const fs::path& home, const fs::path& self);
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child") return child();
  if (argc > 3 && std::string(argv[1]) == "--child-sheet") return child_sheet(argv[2], std::atoi(argv[3]));
  if (argc > 3 && std::string(argv[1]) == "--child-screen") return child_screen(argv[2], std::atoi(argv[3]));
  if (argc > 1 && std::string(argv[1]) == "--child-screen") return child_screen(nullptr, 0);
  if (argc > 2 && std::string(argv[1]) == "--child-bare") return child_bare(argv[2]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // The corpus folder: second argument, else $LR_CORPUS_DIR, else beside the clone.
  const char* env = std::getenv("LR_CORPUS_DIR");
  const fs::path corpus = fs::absolute(argc > 2 ? fs::path(argv[2]) : fs::path(env ? env : "../shared/corpus"));
  const fs::path home = fs::temp_directory_path() / ("lorva-window-bench-" + std::to_string(getpid()));
  fs::create_directories(home);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const bool screen_only = argc > 3 && std::string(argv[3]) == "screen";
  if (!screen_only) page_events(runs, corpus, home, self);
  screen(runs, corpus, home, self);
  fs::remove_all(home);
  return 0;
}

namespace {

void page_events(int runs, const fs::path& corpus, const fs::path& home, const fs::path& self) {
  const Run cold = run_once(self.c_str(), home);
  if (cold.start_ms < 0) {
    std::cerr << "window_bench: the window did not start (display? xvfb-run -a)\n";
    std::exit(1);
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
}

void print_figure(const char* what, const std::vector<double>& v, const char* extra = "") {
  if (v.empty()) {
    std::printf("  %-38s no run measured\n", what);
    return;
  }
  std::printf("  %-38s median %5.0f ms (min %5.0f, max %5.0f, %zu)%s\n", what, lr::bench::median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size(), extra);
}

void screen(int runs, const fs::path& corpus, const fs::path& home, const fs::path& self) {
  lr::bench::ScreenWatch probe;
  if (!probe.open()) {
    std::printf("on screen: no X display to watch (xvfb-run -a)\n");
    return;
  }
  if (probe.width < kWinW || probe.height < kWinH)
    std::printf(
        "on screen: the screen (%d × %d) is smaller than the window; start Xvfb with -s \"-screen 0 1920x1080x24\"\n",
        probe.width, probe.height);
  std::map<std::string, std::vector<double>> bare_default, bare_never, program, open;
  bool capped = false, misplaced = false;
  auto take = [&](const ScreenRun& r, std::map<std::string, std::vector<double>>& into) {
    for (const auto& [k, v] : r.ms) into[k].insert(into[k].end(), v.begin(), v.end());
    capped |= r.capped;
    misplaced |= r.misplaced;
  };
  // One start of each to warm the caches, not counted.
  screen_run(self.c_str(), home, {"--child-bare", "default"});
  screen_run(self.c_str(), home, {"--child-screen"});
  for (int i = 0; i < runs; ++i) {
    take(screen_run(self.c_str(), home, {"--child-bare", "default"}), bare_default);
    take(screen_run(self.c_str(), home, {"--child-bare", "never"}), bare_never);
    take(screen_run(self.c_str(), home, {"--child-screen"}), program);
  }
  const fs::path pdf = corpus / "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC/zugferd_2p1_BASIC_Einfach.pdf";
  std::vector<double> first_open_sheet, first_open_page;
  for (int i = 0; i < 3; ++i) {
    const ScreenRun r = screen_run(self.c_str(), home, {"--child-screen", pdf.string(), std::to_string(runs + 1)});
    // The first open of a window compiles the rules: shown apart.
    auto split = [](const std::vector<double>& v, std::vector<double>& first, std::vector<double>& rest) {
      for (size_t k = 0; k < v.size(); ++k) (k ? rest : first).push_back(v[k]);
    };
    auto s = r.ms.find("sheet"), p = r.ms.find("page");
    if (s != r.ms.end()) split(s->second, first_open_sheet, open["sheet"]);
    if (p != r.ms.end()) split(p->second, first_open_page, open["page"]);
    capped |= r.capped;
    misplaced |= r.misplaced;
  }
  const double floor_default = lr::bench::median(bare_default["page"]),
               floor_never = lr::bench::median(bare_never["page"]);
  const double floor = bare_never["page"].empty()     ? floor_default
                       : bare_default["page"].empty() ? floor_never
                                                      : std::min(floor_default, floor_never);
  std::printf("on screen (X frames every ~10 ms, 90 %% of the region's changed pixels final):\n");
  print_figure("bare WebKitGTK page, default policy:", bare_default["page"]);
  print_figure("bare WebKitGTK page, policy never:", bare_never["page"]);
  char ratio[96];
  auto against = [&](const std::vector<double>& v, double target) {
    if (v.empty() || floor <= 0) return std::string();
    std::snprintf(
        ratio, sizeof ratio, "; %.2f × the bare page%s", lr::bench::median(v) / floor,
        target > 0 ? (lr::bench::median(v) <= target * floor ? " (target <= 1.5 ×: met)" : " (target <= 1.5 ×: missed)")
                   : "");
    return std::string(ratio);
  };
  print_figure("launch -> top bar painted:", program["topbar"], against(program["topbar"], 0).c_str());
  print_figure("launch -> start page painted:", program["home"], against(program["home"], 1.5).c_str());
  std::printf("  hybrid PDF %s (%zu opens in a running window):\n", pdf.filename().c_str(), open["page"].size());
  print_figure("open -> sheet painted:", open["sheet"], " (target <= 150 ms)");
  print_figure("open -> first PDF page drawn:", open["page"], " (target <= 1000 ms)");
  print_figure("first open of a window -> sheet:", first_open_sheet);
  print_figure("first open of a window -> PDF page:", first_open_page);
  if (capped) std::printf("  (some run kept the most frames it may; later frames were lost)\n");
  if (misplaced) std::printf("  (a window was not centred where the watch expected it; figures may be wrong)\n");
}

}  // namespace
