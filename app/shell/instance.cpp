/*
 * Keeps one running instance per app id and folder. claim_instance takes a file lock and opens a
 * Unix socket beside it; a later start that finds the lock held gets a null server and can call
 * hand_over to send its working folder and arguments to the holder. serve accepts on one detached
 * thread and answers each connection on its own, so the callback may run on several threads at
 * once. The exchange is one length-prefixed message and one byte back, '1' for taken. Both ends
 * compare the peer's user id with their own before they send or read.
 */
#include "app/shell/instance.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/sys/files.h"

namespace lr {

namespace fs = std::filesystem;

namespace {

// Limits the body without its leading length, 1048576 bytes. hand_over and answer_connection both
// test against it, so they must keep the same value.
constexpr std::size_t kMaxMessage = 1 << 20;
// The first try does not wait, so 40 tries pause 39 times, 975 ms in all. That covers a holder
// that has the lock but has not reached listen yet.
constexpr int kConnectTries = 40;
constexpr auto kConnectPause = std::chrono::milliseconds(25);
constexpr int kAnswerSeconds = 10;

std::string lock_name(std::string_view app_id) { return std::string(app_id) + ".lock"; }
std::string socket_name(std::string_view app_id) { return std::string(app_id) + ".sock"; }

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // ">=" leaves room for the terminating zero, which the copy below includes.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// The limit applies to each single send or recv. When it runs out the call fails with EAGAIN,
// which write_all and read_all report as false.
void set_timeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a peer that has hung up into an error return; without it SIGPIPE could
    // end the whole program.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Message: a 32-bit length, then texts, each a 32-bit length and its bytes:
// the working folder first, then the arguments. Bytes, not JSON: arguments
// need not be UTF-8.
void put_u32(std::string& out, std::uint32_t v) {
  // Highest byte first: 258 is written as 00 00 01 02, and get_u32 reads it back in the same
  // order.
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// With the folder "/a" and one argument "b" the body is (4+2) + (4+1) = 11 bytes, and the result
// 15 with the leading length.
std::string encode(const HandOver& m) {
  std::string body;
  auto put_text = [&](const std::string& s) {
    put_u32(body, static_cast<std::uint32_t>(s.size()));
    body += s;
  };
  put_text(m.cwd);
  for (const auto& a : m.args) put_text(a);
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

std::optional<HandOver> decode(const std::string& body) {
  std::vector<std::string> texts;
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  while (i < body.size()) {
    if (body.size() - i < 4) return std::nullopt;
    const std::uint32_t n = get_u32(p + i);
    i += 4;
    // Compares with what is left instead of adding n to i, so a huge length cannot overflow the
    // sum.
    if (n > body.size() - i) return std::nullopt;
    texts.emplace_back(body.substr(i, n));
    i += n;
  }
  // The folder is required, so an empty body is refused; a folder alone gives an empty argument
  // list.
  if (texts.empty()) return std::nullopt;
  HandOver m;
  m.cwd = std::move(texts.front());
  m.args.assign(std::make_move_iterator(texts.begin() + 1), std::make_move_iterator(texts.end()));
  return m;
}

// Owns fd and closes it. A short read, an oversized length, a malformed body or a callback that
// returns false all end in the answer '0'.
void answer_connection(int fd, const std::function<bool(HandOver)>& on_hand_over) {
  set_timeout(fd, kAnswerSeconds);
  unsigned char head[4];
  bool taken = false;
  if (read_all(fd, head, 4)) {
    const std::uint32_t size = get_u32(head);
    if (size <= kMaxMessage) {
      std::string body(size, '\0');
      if (read_all(fd, body.data(), size))
        if (auto message = decode(body)) taken = on_hand_over(std::move(*message));
    }
  }
  const char ack = taken ? '1' : '0';
  write_all(fd, &ack, 1);
  ::close(fd);
}

std::string system_error(int err) { return std::strerror(err); }

}  // namespace

fs::path instance_dir() {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); runtime && is_private_dir(*runtime)) return *runtime;
  if (auto dir = private_temp_dir()) return *dir;
  return private_temp_path();
}

// Closing the lock's descriptor releases the lock, so the next start can claim the instance.
InstanceServer::~InstanceServer() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Expected<std::unique_ptr<InstanceServer>> claim_instance(std::string_view app_id, const fs::path& dir) {
  if (!ensure_private_dir(dir))
    return fail("Der Ordner " + dir.string() + " gehört einem anderen Benutzer oder lässt sich nicht anlegen.");
  // From here the server owns the descriptors, so every early return closes what was opened so
  // far.
  auto server = std::unique_ptr<InstanceServer>(new InstanceServer());
  const fs::path lock_path = dir / lock_name(app_id);
  server->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (server->lock_fd_ < 0)
    return fail("Die Sperrdatei " + lock_path.string() + " lässt sich nicht öffnen: " + system_error(errno));
  if (::flock(server->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // Success with a null pointer means another process holds the lock; callers must test for it
    // separately from an error.
    if (errno == EWOULDBLOCK) return std::unique_ptr<InstanceServer>();
    return fail("Die Sperrdatei " + lock_path.string() + " lässt sich nicht sperren: " + system_error(errno));
  }

  // The lock is ours, so a socket file left there belongs to an ended process.
  server->socket_path_ = dir / socket_name(app_id);
  ::unlink(server->socket_path_.c_str());
  sockaddr_un addr;
  if (!fill_address(server->socket_path_, addr))
    return fail("Der Pfad " + server->socket_path_.string() + " ist für eine Verbindung zu lang.");
  server->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server->listen_fd_ < 0 || ::bind(server->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(server->socket_path_.c_str(), 0600) != 0 || ::listen(server->listen_fd_, 16) != 0)
    return fail("Die Verbindung für weitere Programmstarts lässt sich nicht einrichten: " + system_error(errno));
  return server;
}

void InstanceServer::serve(std::function<bool(HandOver)> on_hand_over) {
  std::thread([fd = listen_fd_, on_hand_over = std::move(on_hand_over)] {
    for (;;) {
      const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
        return;
      }
      if (!peer_is_us(conn)) {
        ::close(conn);
        continue;
      }
      // A thread of its own keeps a slow peer from holding up further starts.
      std::thread(answer_connection, conn, on_hand_over).detach();
    }
  }).detach();
}

Expected<std::monostate> hand_over(std::string_view app_id, const HandOver& message, const fs::path& dir) {
  const std::string failed = "Die Übergabe an das bereits laufende Programm ist fehlgeschlagen: ";
  const fs::path path = dir / socket_name(app_id);
  sockaddr_un addr;
  if (!fill_address(path, addr)) return fail(failed + "der Pfad " + path.string() + " ist zu lang.");

  int fd = -1;
  int last_error = 0;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
    // Each try needs a new socket, because the state of a socket after a failed connect is
    // unspecified.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(failed + system_error(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    last_error = errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) return fail(failed + "das laufende Programm antwortet nicht (" + system_error(last_error) + ").");
  if (!peer_is_us(fd)) {
    ::close(fd);
    return fail(failed + "die Gegenstelle gehört einem anderen Benutzer.");
  }
  set_timeout(fd, kAnswerSeconds);
  const std::string bytes = encode(message);
  char ack = 0;
  // Subtracting 4 leaves out the leading length, since the limit counts the body only.
  const bool sent = bytes.size() - 4 <= kMaxMessage && write_all(fd, bytes.data(), bytes.size());
  const bool answered = sent && read_all(fd, &ack, 1);
  ::close(fd);
  if (!sent) return fail(failed + "die Nachricht ließ sich nicht senden.");
  if (!answered) return fail(failed + "das laufende Programm hat nicht rechtzeitig bestätigt.");
  if (ack != '1') return fail(failed + "das laufende Programm hat die Übergabe abgelehnt.");
  return std::monostate{};
}

}  // namespace lr
