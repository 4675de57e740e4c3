#pragma once
// Connections between processes on this machine through a socket file (a
// Unix socket on Linux). Both ends can ask whether the other runs as the
// same user. The Linux implementation is in linux/.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/lib/expected.h"

namespace lr {

class LocalConnection {
 public:
  LocalConnection(LocalConnection&& other) noexcept;
  LocalConnection& operator=(LocalConnection&& other) noexcept;
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;
  ~LocalConnection();

  // Whether the other end runs as the user this process runs as.
  bool peer_is_same_user() const;
  // Sending and receiving give up after this long without progress.
  void set_timeout(std::chrono::seconds limit);
  // False when not all of it could be sent; a peer that has gone never ends
  // this process with SIGPIPE.
  bool send_all(std::string_view bytes);
  // Exactly size bytes, or false.
  bool receive_exact(void* data, std::size_t size);
  // Whether the last failed send_all or receive_exact gave up on the time
  // limit; false when the other end closed or the connection failed.
  bool timed_out() const { return timed_out_; }

 private:
  friend class LocalListener;
  friend Expected<LocalConnection, std::error_code> connect_local(const std::filesystem::path& path);
  explicit LocalConnection(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool timed_out_ = false;
};

// Whether path is short enough to name a socket file.
bool local_socket_path_fits(const std::filesystem::path& path);

class LocalListener {
 public:
  // Listens on a socket file at path, mode 0600; a file left there is
  // removed first (the caller makes sure no one else uses it).
  static Expected<LocalListener, std::error_code> listen(const std::filesystem::path& path);

  LocalListener(LocalListener&& other) noexcept;
  LocalListener& operator=(LocalListener&&) = delete;
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;
  ~LocalListener();

  // The next connection; passing failures (a connection given up before it
  // was taken, no descriptors left) are waited out. Absent once the listener
  // has failed for good or was shut down.
  std::optional<LocalConnection> accept();
  // Ends a wait in accept() on another thread, and every later one.
  void shut_down();

 private:
  explicit LocalListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

Expected<LocalConnection, std::error_code> connect_local(const std::filesystem::path& path);

}  // namespace lr
