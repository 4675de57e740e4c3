/*
 * Waits on sockets with poll and wakes such a wait from another thread through an eventfd.
 * WakeEvent owns its descriptor: moving leaves -1 behind, so it is closed once. raise() writes to
 * the counter, and wait_readable() polls it next to the socket.
 */
#include "core/sys/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace lr {

Expected<bool, std::error_code> wait_socket(SocketHandle handle, SocketWait what, std::chrono::milliseconds limit) {
  pollfd p{handle, static_cast<short>(what == SocketWait::Read ? POLLIN : POLLOUT), 0};
  // A negative limit would make poll wait without end, so it becomes 0. A limit above a minute
  // returns false after 60000 ms, and the caller waits again.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, 60000);
  const int r = ::poll(&p, 1, static_cast<int>(ms));
  if (r > 0) return true;
  if (r == 0 || errno == EINTR) return false;
  return Unexpected{std::error_code(errno, std::system_category())};
}

void set_close_on_exec(SocketHandle handle) {
  const int flags = ::fcntl(handle, F_GETFD);
  // The flags read before are kept; only the close-on-exec bit is added.
  if (flags >= 0) ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC);
}

void shutdown_socket(SocketHandle handle) { ::shutdown(handle, SHUT_RDWR); }

Expected<WakeEvent, std::error_code> WakeEvent::create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Unexpected{std::error_code(errno, std::system_category())};
  return WakeEvent(fd);
}

WakeEvent::WakeEvent(WakeEvent&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WakeEvent& WakeEvent::operator=(WakeEvent&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::raise() const {
  const std::uint64_t one = 1;
  if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) {
    // Nothing to do: the counter is only full when it is raised already.
  }
}

Woken WakeEvent::wait_readable(SocketHandle handle) const {
  pollfd fds[2] = {{handle, POLLIN, 0}, {fd_, POLLIN, 0}};
  if (::poll(fds, 2, -1) < 0) return Woken::Interrupted;
  // Checked first so that a raise wins over readable data. The counter is not read back, so a
  // raised event stays raised for later waits.
  if (fds[1].revents) return Woken::Woken;
  return Woken::Readable;
}

}  // namespace lr
