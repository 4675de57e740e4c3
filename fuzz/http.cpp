// The local interface's request road over a real connection to 127.0.0.1:
// the server's header parsing and body framing, the guards and the routes.
// "@PORT@" and "@TOKEN@" in an input stand for the server's port and access
// token, so that inputs can pass the guards.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/server/api_state.h"
#include "app/server/http_server.h"
#include "core/lib/digest.h"
#include "core/sys/process.h"

namespace {

struct Server {
  std::unique_ptr<lr::HttpServer> http;
  std::uint16_t port = 0;
  std::string token;
};

Server& server() {
  static Server s = [] {
    // The check routes need the first-start confirmation: a private folder holds it.
    const auto dir =
        std::filesystem::temp_directory_path() / ("lr-fuzz-http-" + std::to_string(lr::current_process_id()));
    std::filesystem::create_directories(dir / "LORVA EDV" / "R-Udizodod");
    std::ofstream(dir / "LORVA EDV" / "R-Udizodod" / "terms.json") << R"({"version":"2026-11-04"})";
    static const std::filesystem::path config = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(config, ec);
    });
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::unsetenv("APPDATA");
    // OpenSSL sets itself up on first use and keeps that thread's error state until
    // exit; done here on the main thread, not on a check's short-lived worker.
    lr::sha256_hex("");
    lr::ServerLimits limits;
    limits.header_timeout = std::chrono::seconds(2);
    limits.io_timeout = std::chrono::seconds(2);
    limits.body_timeout = std::chrono::seconds(5);
    auto started = lr::HttpServer::start(
        lr::api_state(), 0, [](const std::vector<std::string>&) {}, limits);
    if (!started) std::abort();
    Server out;
    out.http = std::move(*started);
    out.port = out.http->port();
    lr::api_state().set_port(out.port);
    out.token = lr::api_state().token();
    return out;
  }();
  return s;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& s = server();
  std::string request(reinterpret_cast<const char*>(data), size);
  replace_all(request, "@PORT@", std::to_string(s.port));
  replace_all(request, "@TOKEN@", s.token);

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(s.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // The whole answer, until the server closes the connection.
    char buf[16384];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  ::close(fd);
  return 0;
}
