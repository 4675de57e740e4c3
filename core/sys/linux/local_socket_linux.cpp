/*
 * Carries byte streams between processes over a Unix socket named by a file path.
 * LocalListener::listen() creates the socket, and accept() and connect_local() give the two sides
 * the same LocalConnection type. Transfers either move every requested byte or return false;
 * timed_out_ then tells an expired set_timeout() from a closed or broken connection. Each object
 * owns its descriptor, and -1 marks a moved-from one.
 */
#include "core/sys/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace lr {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // The terminating zero must fit too: with the 108 bytes of Linux, a path of 107 passes and one
  // of 108 is refused.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

LocalConnection::LocalConnection(LocalConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), timed_out_(other.timed_out_) {}

LocalConnection& LocalConnection::operator=(LocalConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    timed_out_ = other.timed_out_;
  }
  return *this;
}

LocalConnection::~LocalConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool LocalConnection::peer_is_same_user() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel recorded these credentials when the connection was made; the peer does not send
  // them itself.
  return ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

void LocalConnection::set_timeout(std::chrono::seconds limit) {
  // The limit holds for each single wait, not for a whole transfer, and 0 means waiting without
  // end.
  timeval tv{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool LocalConnection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error where SIGPIPE would end the process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timed_out_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool LocalConnection::receive_exact(void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd_, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // On 0 the peer has closed before `size` bytes came, and errno is stale; only a negative
      // result may be read as a timeout.
      timed_out_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool local_socket_path_fits(const std::filesystem::path& path) {
  sockaddr_un addr;
  return fill_address(path, addr);
}

Expected<LocalListener, std::error_code> LocalListener::listen(const std::filesystem::path& path) {
  ::unlink(path.c_str());
  sockaddr_un addr;
  if (!fill_address(path, addr)) return Unexpected{std::make_error_code(std::errc::filename_too_long)};
  LocalListener listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The mode is set before listen(), and until then no one can connect, so no connection is made
  // under a wider mode.
  if (listener.fd_ < 0 || ::bind(listener.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(listener.fd_, 16) != 0)
    return Unexpected{last_error()};
  return listener;
}

LocalListener::LocalListener(LocalListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalListener::~LocalListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<LocalConnection> LocalListener::accept() {
  for (;;) {
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) return LocalConnection(conn);
    if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
    return std::nullopt;
  }
}

void LocalListener::shut_down() {
  // Makes an accept() blocked on another thread fail and return nullopt. The descriptor stays open
  // until destruction, so its number cannot be reused under that thread.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Expected<LocalConnection, std::error_code> connect_local(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return Unexpected{std::make_error_code(std::errc::filename_too_long)};
  LocalConnection conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (conn.fd_ < 0) return Unexpected{last_error()};
  if (::connect(conn.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Unexpected{last_error()};
  return conn;
}

}  // namespace lr
