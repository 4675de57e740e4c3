// validate_document on hostile variants of a valid UBL invoice: time and peak
// memory of each (peak resident size, reset before every case). Then the
// program itself (build/lorva-rudizodod beside build/bench) on a hybrid PDF
// whose invoice XML inflates to 66 MB: one file and eight in one --check, and
// four interface requests of eight paths each at once; time and peak resident
// size of the child process (getrusage) and how many files were answered.
// Then hostile clients of the local interface, served in this process on
// 127.0.0.1: a check next to four uploads that trickle in, and a JSON path of
// 50 MB.
//   build/bench/hostile_bench ../shared/corpus [--large] [CASE]
// --large adds the 16 MB and 60 MB invoices of empty elements (minutes);
// CASE runs only the cases whose name contains it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/prefs/config.h"
#include "app/server/http_server.h"
#include "bench/bench_util.h"
#include "core/entry/validate_document.h"

namespace fs = std::filesystem;

namespace {

// The value follows the label as blanks, digits and a unit; stol skips the blanks and stops at the
// unit. Without such a line the answer is 0.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Writing 5 sets the kernel's high-water mark back to the current resident size, not to zero. A
// case's peak therefore includes what is already resident, such as the rule sets and its own
// input.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The caller closes the returned descriptor; -1 means that no connection was made.
int connect_local(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // A recv that waits longer than this many seconds fails, which the reading loops take as the end
  // of the answer.
  const timeval wait{600, 0};  // the whole bench stays bounded
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// send may take only part of the bytes, so the rest is offered again until nothing is left.
// MSG_NOSIGNAL turns a connection closed by the server into a false answer; otherwise SIGPIPE
// would end the whole bench.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Only the head; the caller sends the body, or deliberately less of it than the length declares.
// Each header line in extra must bring its own line end. "Connection: close" matters to
// http_exchange, which reads until the server closes.
std::string post_head(std::uint16_t port, const std::string& token, std::string_view extra, std::size_t length) {
  return "POST /api/v1/check HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Api-Token: " + token +
         "\r\nConnection: close\r\n" + std::string(extra) + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// One request on its own connection; the status line of the answer.
std::string http_exchange(std::uint16_t port, const std::string& request) {
  const int fd = connect_local(port);
  if (fd < 0) return "keine Verbindung";
  std::string answer;
  // A request that could not be sent completely is not read from, so it is reported as having no
  // answer.
  if (send_all(fd, request)) {
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t end = answer.find("\r\n");
  std::string status = answer.substr(0, end == std::string::npos ? 0 : end);
  // For anything but a 200 the error message from the JSON body is appended. The search text is 12
  // characters long, so the message starts at m + 12 and runs to the next quotation mark.
  if (const std::size_t m = answer.find("\"message\": \""); m != std::string::npos && !status.ends_with("200 OK"))
    status += " " + answer.substr(m + 12, answer.find('"', m + 12) - m - 12);
  return status.empty() ? "keine Antwort" : status;
}

// One line of the result table; mb is the size of the invoice or path sent, not of the whole
// request.
struct Row {
  const char* name;
  double mb, secs;
  std::string answer;
};

// The interface in this process, with a private configuration and temporary
// folder, the first-start confirmation given.
std::vector<Row> interface_cases(const std::string& invoice, const std::string& only) {
  std::vector<Row> rows;
  char world[] = "/tmp/lr-hostile-api-XXXXXX";
  if (!::mkdtemp(world)) return rows;
  ::setenv("XDG_CONFIG_HOME", world, 1);
  ::setenv("TMPDIR", world, 1);
  // Asked for only after the two variables above are set, so that the confirmation goes to the
  // private folder.
  std::ofstream(lr::config_dir() / "terms.json") << R"({"version":"2026-11-04"})";
  lr::ApiState state;
  // Port 0 lets the system pick a free port, which is read back below and told to the state.
  auto server = lr::HttpServer::start(state, 0, {});
  if (!server) {
    std::fprintf(stderr, "interface not started: %s\n", server.error().c_str());
    return rows;
  }
  const std::uint16_t port = (*server)->port();
  state.set_port(port);
  const std::string& token = state.token();
  // Runs a case unless the name filter leaves it out. Whatever the case builds inside its function
  // counts towards its time.
  auto timed = [&](const char* name, double mb, const std::function<std::string()>& run) {
    if (!only.empty() && std::string_view(name).find(only) == std::string_view::npos) return;
    const auto t0 = std::chrono::steady_clock::now();
    std::string answer = run();
    rows.push_back(
        {name, mb, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), std::move(answer)});
  };
  const std::string check = post_head(port, token, "X-Filename: rechnung.xml\r\n", invoice.size()) + invoice;
  (void)http_exchange(port, check);  // rule sets built once

  timed("check next to 4 trickling uploads", static_cast<double>(invoice.size()) / 1048576.0, [&] {
    // Each sends its header, waits until the server asks for the body, sends
    // the first bytes of 1 MB and then nothing more.
    std::vector<int> trickling;
    // A connection that fails is passed over, so fewer than four uploads may be open. One whose
    // head could not be sent still goes into the list and is closed with the rest.
    for (int i = 0; i < 4; ++i) {
      const int fd = connect_local(port);
      if (fd < 0) continue;
      trickling.push_back(fd);
      if (!send_all(fd, post_head(port, token, "Expect: 100-continue\r\n", 1 << 20))) continue;
      char buf[256];
      // The first recv blocks until the server answers the head. Then 100 of the declared
      // 1,048,576 bytes follow, which leaves the upload unfinished.
      if (::recv(fd, buf, sizeof buf, 0) > 0) (void)send_all(fd, std::string(100, 'x'));
    }
    // The uploads must stay open until this answer has arrived; closing them earlier would end the
    // very load the check is measured against.
    std::string answer = http_exchange(port, check);
    for (int fd : trickling) ::close(fd);
    return answer;
  });
  timed("JSON path of 50 MB", 50.0, [&] {
    // Well-formed JSON with a single absolute path of 52,428,800 letters. Building it is part of
    // the measured time.
    const std::string body = "{\"paths\": [\"/" + std::string(50u << 20, 'a') + "\"]}";
    return http_exchange(port, post_head(port, token, "Content-Type: application/json\r\n", body.size()) + body);
  });
  (*server)->stop(std::chrono::seconds(10));
  // Comes after the stop, as the server has its configuration and temporary folder here.
  std::filesystem::remove_all(world);
  return rows;
}

// Reserving the final size avoids regrowing: 15,000,000 times "<a/>" is one block of 60 MB.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// How a child process ended; status stays -1 when a signal ended it.
struct Run {
  double seconds = 0;
  double peak_mb = 0;  // the child's resident high-water mark
  int status = -1;
};

// Starts a program without waiting for it; the caller has to reap the pid. The first argument must
// be a path, since execv does not search PATH. Only standard output is redirected, and an empty
// out_file leaves that alone too.
pid_t spawn(const std::vector<std::string>& args, const std::string& out_file) {
  std::fflush(stdout);  // else the child's freopen writes our buffer once more
  const pid_t pid = fork();
  if (pid == 0) {
    if (!out_file.empty()) {
      if (!std::freopen(out_file.c_str(), "w", stdout)) _exit(127);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit leaves the child at once, without running the exit
    // handlers and stream flushes inherited from the bench.
    _exit(127);
  }
  return pid;
}

// Reaps the child. wait4 reports the usage of this child, whereas getrusage would give one figure
// over all children waited for. t0 is taken before the spawn, so the time includes the start of
// the program.
Run finish(pid_t pid, std::chrono::steady_clock::time_point t0) {
  Run r;
  struct rusage use {};
  int status = 0;
  wait4(pid, &status, 0, &use);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Linux reports this figure in KiB.
  r.peak_mb = static_cast<double>(use.ru_maxrss) / 1024.0;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Number of entries in "results". An empty file, broken JSON or an error answer without that field
// throws inside and counts as 0.
std::size_t answered(const std::string& json_text) {
  try {
    const auto j = nlohmann::json::parse(json_text);
    return j.at("results").size();
  } catch (...) {
    return 0;
  }
}

// One --check of the files; prints time, peak and how many were answered.
void program_check(const std::string& program, const char* name, const std::vector<std::string>& files,
                   const fs::path& work) {
  std::vector<std::string> args{program, "--check"};
  args.insert(args.end(), files.begin(), files.end());
  const std::string out = (work / "answer.json").string();
  const auto t0 = std::chrono::steady_clock::now();
  // The output file is read only after finish has returned, when the child can no longer be
  // writing to it.
  const Run r = finish(spawn(args, out), t0);
  std::printf("%-36s %10zu %9.2f %10.0f %9s  %zu of %zu answered, exit %d\n", name, files.size(), r.seconds, r.peak_mb,
              "", answered(lr::bench::read_file(out)), files.size(), r.status);
}

// The program with --api; `requests` requests of all files at once.
void program_api(const std::string& program, const char* name, const std::vector<std::string>& files, int requests,
                 const fs::path& work) {
  const fs::path api = work / "LORVA EDV" / "R-Udizodod" / "api.json";
  // A file left by an earlier server would end the wait below at once, with a port and token that
  // are no longer valid.
  fs::remove(api);
  const auto t_start = std::chrono::steady_clock::now();
  const pid_t server = spawn({program, "--api"}, (work / "api.out").string());
  std::string info;
  // The file appears once the interface is up; until then read_file gives an empty string. 600
  // rounds of 50 ms bound the wait to 30 seconds.
  for (int i = 0; i < 600 && (info = lr::bench::read_file(api)).empty(); ++i) usleep(50000);
  std::string port, token;
  try {
    const auto j = nlohmann::json::parse(info);
    port = std::to_string(j.at("port").get<int>());
    token = j.at("token").get<std::string>();
  } catch (...) {
    std::printf("%-36s the interface did not start\n", name);
    // The server may still be running without having written its file, so it is ended and reaped
    // before the case is given up.
    kill(server, SIGTERM);
    finish(server, t_start);
    return;
  }
  // The double braces make an object with the one key "paths", not an array.
  nlohmann::json body{{"paths", files}};
  const std::string body_file = (work / "body.json").string();
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // client reads it.
  std::ofstream(body_file) << body.dump();
  const std::string url = "http://127.0.0.1:" + port + "/api/v1/check";
  const auto t0 = std::chrono::steady_clock::now();
  // spawn returns at once, so the clients overlap. Each writes to its own answer file.
  std::vector<pid_t> clients;
  for (int i = 0; i < requests; ++i)
    clients.push_back(spawn({"/usr/bin/curl", "-s", "-H", "X-Api-Token: " + token, "-H",
                             "Content-Type: application/json", "--data-binary", "@" + body_file, url},
                            (work / ("answer" + std::to_string(i) + ".json")).string()));
  std::size_t total = 0;
  // All clients are waited for before the clock is read: the time is that of the slowest request,
  // measured from the first start.
  for (pid_t c : clients) waitpid(c, nullptr, 0);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (int i = 0; i < requests; ++i)
    total += answered(lr::bench::read_file(work / ("answer" + std::to_string(i) + ".json")));
  kill(server, SIGTERM);
  // The server's peak is known only once it has ended, and it covers all requests together. The
  // run's own seconds span the server's whole life and are not printed.
  const Run r = finish(server, t_start);
  std::printf("%-36s %10zu %9.2f %10.0f %9s  %zu of %zu answered\n", name, files.size() * requests, secs, r.peak_mb, "",
              total, files.size() * requests);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [--large]\n", argv[0]);
    return 2;
  }
  // The switch counts only directly after the corpus folder; CASE then moves from the second to
  // the third argument.
  const bool large = argc > 2 && std::strcmp(argv[2], "--large") == 0;
  const std::string only = argc > 2 + int(large) ? argv[2 + int(large)] : "";
  const std::string base =
      lr::bench::read_file(fs::path(argv[1]) / "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
  const auto at = base.find("<cbc:Note>");
  if (base.empty() || at == std::string::npos) {
    std::fprintf(stderr, "corpus invoice not found\n");
    return 2;
  }
  // Puts the text directly behind the opening tag, which is 10 characters long. The note's
  // original text and its end tag follow, so the rest of the invoice stays as it was.
  auto with_note = [&](const std::string& inner) {
    return base.substr(0, at) + "<cbc:Note>" + inner + base.substr(at + 10);
  };
  // The input is built only when its case runs, so a filtered case costs nothing and the large
  // texts do not exist side by side.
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
         // The number makes each name different, as XML forbids the same attribute twice on one
         // element.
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
  // XML allows no double hyphen inside a comment, so these three inputs are not well-formed. The
  // last two repeat one pattern at 300,000 and 1,050,000 bytes, which shows whether the time grows
  // faster than the input.
  cases.push_back({"300 KB comment of hyphens", [&] { return with_note("<!--" + repeat("-", 300000) + "-->"); }});
  cases.push_back({"100,000 x a-- in a comment", [&] { return with_note("<!--" + repeat("a--", 100000) + "-->"); }});
  cases.push_back({"1 MB of a-- in a comment", [&] { return with_note("<!--" + repeat("a--", 350000) + "-->"); }});
  (void)lr::validate_document(base);  // schema sets and rule sets built once
  std::printf("%-36s %10s %9s %10s %9s  %s\n", "case", "input MB", "seconds", "peak MB", "x input", "answer");
  for (const auto& c : cases) {
    if (!only.empty() && std::string_view(c.name).find(only) == std::string_view::npos) continue;
    std::string bytes = c.make();
    const double mb = static_cast<double>(bytes.size()) / 1048576.0;
    // Comes after the input is built, so the copies made on the way do not raise the peak.
    reset_peak();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = lr::validate_document(bytes);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak = static_cast<double>(peak_kib()) / 1024.0;
    // A refused document shows the first 60 bytes of its error instead of a count.
    std::string answer = r ? std::to_string(r->findings.size()) + " findings" : r.error().substr(0, 60);
    std::printf("%-36s %10.1f %9.2f %10.0f %9.1f  %s\n", c.name, mb, secs, peak, peak / mb, answer.c_str());
  }
  for (const Row& r : interface_cases(base, only))
    std::printf("%-36s %10.2f %9.3f %10s %9s  %s\n", r.name, r.mb, r.secs, "-", "-", r.answer.c_str());

  // The program on a hybrid PDF whose XML inflates to 66 MB.
  const std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lorva-rudizodod").string();
  // The program cases share this one name for the filter: "PDF" runs all of them, "eight" none.
  const bool program_cases = only.empty() || std::string_view("inflating PDF").find(only) != std::string_view::npos;
  if (!program_cases) return 0;
  if (!fs::exists(program)) {
    std::fprintf(stderr, "%s not built: the program cases are left out\n", program.c_str());
    return 0;
  }
  char world_template[] = "/tmp/lr-hostile-XXXXXX";
  // mkdtemp writes the chosen name into the array, which therefore cannot be a constant.
  if (!mkdtemp(world_template)) return 2;
  const fs::path world = world_template;
  const fs::path config = world / "LORVA EDV" / "R-Udizodod";
  fs::create_directories(config);
  std::ofstream(config / "terms.json") << R"({"version":"2026-11-04"})";
  // The children inherit this environment, so the program finds the confirmation written above and
  // leaves its api.json where program_api looks for it.
  setenv("XDG_CONFIG_HOME", world.c_str(), 1);
  setenv("TMPDIR", world.c_str(), 1);
  unsetenv("APPDATA");
  unsetenv("XDG_RUNTIME_DIR");
  const fs::path source =
      fs::path(argv[1]) / "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_2_Teilrechnung.pdf";
  const fs::path pdf = world / "inflating.pdf";
  // The quotation marks keep paths with blanks together in the shell.
  const std::string make = "/usr/bin/python3 " LR_SOURCE_DIR "/bench/make_inflating_pdf.py '" + source.string() +
                           "' 66000000 '" + pdf.string() + "' >/dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "the inflating PDF could not be made (python3-pikepdf)\n");
    fs::remove_all(world);
    return 2;
  }
  // Eight copies under different names, so that each call names eight separate files.
  std::vector<std::string> eight;
  for (int i = 1; i <= 8; ++i) {
    const fs::path copy = world / ("inflating-" + std::to_string(i) + ".pdf");
    fs::copy_file(pdf, copy);
    eight.push_back(copy.string());
  }
  std::printf("\n%-36s %10s %9s %10s %9s  %s\n", "program case", "files", "seconds", "peak MB", "",
              ("answer (inflating PDF: " + std::to_string(fs::file_size(pdf) / 1024) + " KB)").c_str());
  program_check(program, "inflating PDF, one --check", {pdf.string()}, world);
  program_check(program, "inflating PDF, eight in one --check", eight, world);
  // Four requests of eight paths ask for 32 answers from one server process.
  program_api(program, "inflating PDF, 4 requests of eight", eight, 4, world);
  fs::remove_all(world);
  return 0;
}
