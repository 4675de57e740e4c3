#pragma once
// Shared material of the update tests: the test PKI and signed installers
// (made once per machine and user, under a lock, since every test runs as a
// process of its own) and the local HTTPS server.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "lr_update_settings.h"
#include "tests/update/fixtures.h"

namespace lr::test {

inline std::filesystem::path material_dir() {
  return std::filesystem::temp_directory_path() / ("lr-update-fixtures-" + std::to_string(::getuid()));
}

// The PKI and five installers: good, other (publisher), rogue (untrusted
// root), tls (no code signing), unsigned, tampered.
inline const std::filesystem::path& material() {
  static const std::filesystem::path dir = [] {
    auto d = material_dir();
    std::filesystem::create_directories(d);
    int lock = ::open((d / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ::flock(lock, LOCK_EX);
    auto marker = d / "ready-v1";
    bool fresh =
        std::filesystem::exists(marker) && std::filesystem::last_write_time(marker) >
                                               std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    if (!fresh) {
      TestPki pki(d / "pki", std::string(kUpdatePublisher));
      spit(d / "unsigned.exe", make_pe(600000));
      for (const char* s : {"good", "other", "rogue", "tls"})
        pki.sign(d / "unsigned.exe", d / (std::string(s) + ".exe"), s);
      std::string t = slurp(d / "good.exe");
      t[0x300] = static_cast<char>(t[0x300] ^ 1);
      spit(d / "tampered.exe", t);
      spit(marker, "");
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return d;
  }();
  return dir;
}

inline std::string test_ca() { return slurp(material() / "pki" / "ca.pem"); }

// The HTTPS server of https_server.py on 127.0.0.1, serving files from `root`.
class HttpsServer {
 public:
  explicit HttpsServer(const std::filesystem::path& root) : log_(root / "requests.log") {
    auto pki = material() / "pki";
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::string script = std::string(LR_UPDATE_TEST_DIR) + "/https_server.py";
      ::execlp("python3", "python3", script.c_str(), (pki / "server.pem").c_str(), (pki / "server.key").c_str(),
               root.c_str(), log_.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    char buf[32] = {};
    std::size_t n = 0;
    while (n < sizeof buf - 1) {
      ssize_t r = ::read(out[0], buf + n, 1);
      if (r <= 0 || buf[n] == '\n') break;
      ++n;
    }
    ::close(out[0]);
    port_ = std::atoi(buf);
    if (port_ <= 0) throw std::runtime_error("server did not start");
  }
  ~HttpsServer() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  // The paths requested so far.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::istringstream s(slurp(log_));
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace lr::test
