#pragma once
// The embedded HTTP/1.1 server of the local interface, bound to 127.0.0.1
// only: connections are served asynchronously by two network threads, each
// with read and write deadlines and bounded headers, up to a cap; the work of
// a request runs on a few work threads of its own. Each request goes through
// plan_api_request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/server/api_state.h"
#include "core/lib/expected.h"

namespace lr {

// stop()'s wait for the connections and a running check; an ending instance
// holds its lock that long before its clean-up (see start.cpp).
inline constexpr std::chrono::seconds kServerStopWait{10};

struct ServerLimits {
  // Connections open at once; further ones wait in the system's queue
  // until a place is free. An idle connection costs a socket and a timer.
  std::size_t max_connections = 4096;
  // From the end of the previous answer (or the connection's start) to the
  // end of the next request's header; an idle or crawling client is closed.
  std::chrono::milliseconds header_timeout{10000};
  // Longest wait for progress while a body is read or an answer written.
  std::chrono::milliseconds io_timeout{30000};
  // Longest time for a whole body, and for a whole answer.
  std::chrono::milliseconds body_timeout{std::chrono::minutes(10)};
  // Request bodies held in memory at once, over all connections: as many as
  // the running checks may hold. A body beyond it is refused as busy.
  std::uint64_t body_bytes = std::uint64_t{4} << 28;
  std::size_t header_bytes = 16384;
  std::size_t header_fields = 100;
};

class HttpServer {
 public:
  // Listens on 127.0.0.1:port (0: a port the system chooses) and serves on
  // threads of its own; the error is the system's description.
  static Expected<std::unique_ptr<HttpServer>> start(ApiState& state, std::uint16_t port, OpenFiles open_files,
                                                     ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // Stops accepting, cuts every open connection and waits up to `wait` for
  // them and the server's threads; true when all have ended. A check that is
  // running ends on its own later.
  bool stop(std::chrono::milliseconds wait = kServerStopWait);
  std::size_t open_connections() const;

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace lr
