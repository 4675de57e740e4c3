#pragma once
// Waiting on sockets the way the local interface needs it: with a time
// limit, or until another thread wakes the waiter. Handles are the system's
// socket descriptors (what Boost's native_handle() answers). The Linux
// implementation is in linux/.

#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

#include "core/lib/expected.h"

namespace lr {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // SOCKET
#else
using SocketHandle = int;
#endif

enum class SocketWait { Read, Write };

// Waits at most limit for handle to become ready. True when ready, false when
// the time passed or a signal cut the wait short (callers look at their own
// clock again); the system's error otherwise.
Expected<bool, std::error_code> wait_socket(SocketHandle handle, SocketWait what, std::chrono::milliseconds limit);

// Keeps the descriptor from programs this one starts.
void set_close_on_exec(SocketHandle handle);

// Ends both directions of a connection another thread may be blocked on.
void shutdown_socket(SocketHandle handle);

enum class Woken { Readable, Woken, Interrupted };

// A flag one thread raises to wake another that waits on a socket. Raising it
// again before anyone waited changes nothing.
class WakeEvent {
 public:
  static Expected<WakeEvent, std::error_code> create();
  WakeEvent(WakeEvent&& other) noexcept;
  WakeEvent& operator=(WakeEvent&& other) noexcept;
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  ~WakeEvent();

  void raise() const;

  // Waits without a limit until handle has something to read or the event
  // was raised; Woken wins when both hold. Interrupted after a signal or a
  // failed wait, for the caller to look again.
  Woken wait_readable(SocketHandle handle) const;

 private:
  explicit WakeEvent(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace lr
