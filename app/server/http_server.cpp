#include "app/server/http_server.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "lr_version.h"
#include "app/api/check.h"
#include "app/server/road.h"
#include "core/lib/text.h"
#include "core/sys/socket.h"

namespace lr {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A connected socket whose synchronous reads and writes give up at a
// deadline or after a stretch without progress; the socket is non-blocking
// and every wait is a poll with a time limit.
class TimedSocket {
 public:
  explicit TimedSocket(tcp::socket& socket) : socket_(socket) {}

  void limit(Clock::time_point deadline, Clock::duration idle) {
    deadline_ = deadline;
    idle_ = idle;
  }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    for (;;) {
      const std::size_t n = socket_.read_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      if (!wait(SocketWait::Read, ec)) return 0;
    }
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    for (;;) {
      const std::size_t n = socket_.write_some(buffers, ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
      if (!wait(SocketWait::Write, ec)) return 0;
    }
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    beast::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  bool wait(SocketWait what, beast::error_code& ec) {
    const Clock::time_point until = std::min(deadline_, Clock::now() + idle_);
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        ec = asio::error::timed_out;
        return false;
      }
      const auto ready = wait_socket(socket_.native_handle(), what, std::chrono::milliseconds(left));
      if (!ready) {
        ec = beast::error_code(ready.error().value(), boost::system::system_category());
        return false;
      }
      if (*ready) {
        ec = {};
        return true;
      }
    }
  }

  tcp::socket& socket_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::duration idle_ = std::chrono::seconds(30);
};

std::string http_date() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buf, n);
}

}  // namespace

struct HttpServer::Core : std::enable_shared_from_this<Core> {
  Core(ApiState& s, OpenFiles open, ServerLimits l) : state(s), open_files(std::move(open)), limits(l) {}

  ApiState& state;
  const OpenFiles open_files;
  const ServerLimits limits;
  asio::io_context io;  // owns nothing that runs; the sockets need it
  tcp::acceptor acceptor{io};
  std::optional<WakeEvent> wake;
  std::thread accept_thread;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::set<int> connections;  // descriptors of the connections being served
  bool stopping = false;

  void accept_loop();
  void serve(tcp::socket socket);
  void serve_requests(tcp::socket& socket);
  void answer(TimedSocket& stream, const ApiResponse& response, bool head_only, bool keep_alive,
              beast::error_code& ec) const;
  void finish(int fd, tcp::socket& socket);
};

void HttpServer::Core::accept_loop() {
  for (;;) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stopping || connections.size() < limits.max_connections; });
      if (stopping) return;
    }
    const Woken woken = wake->wait_readable(acceptor.native_handle());
    if (woken == Woken::Interrupted) continue;
    if (woken == Woken::Woken) return;
    tcp::socket socket(io);
    beast::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) {
      // Out of descriptors or memory: give the running connections time to end.
      if (ec == asio::error::no_descriptors || ec == asio::error::no_memory || ec == asio::error::no_buffer_space)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const int fd = socket.native_handle();
    set_close_on_exec(fd);
    {
      std::lock_guard lock(mutex);
      if (stopping) return;  // the socket closes with its object
      connections.insert(fd);
    }
    try {
      std::thread([self = shared_from_this(), s = std::move(socket)]() mutable { self->serve(std::move(s)); }).detach();
    } catch (const std::system_error&) {
      // No thread for this connection: it is dropped, the interface goes on.
      std::lock_guard lock(mutex);
      connections.erase(fd);
      socket.close(ec);
      changed.notify_all();
    }
  }
}

void HttpServer::Core::answer(TimedSocket& stream, const ApiResponse& response, bool head_only, bool keep_alive,
                              beast::error_code& ec) const {
  http::response<http::string_body> res;
  res.version(11);
  res.result(response.status);
  res.set(http::field::content_type, response.content_type);
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  res.set(http::field::date, http_date());
  res.set(http::field::server, "lorva-rudizodod/" + std::string(kProgramVersion));
  res.body() = response.body;
  res.prepare_payload();
  res.keep_alive(keep_alive);
  stream.limit(Clock::now() + limits.body_timeout, limits.io_timeout);
  http::response_serializer<http::string_body> serializer(res);
  if (head_only) http::write_header(stream, serializer, ec);
  else http::write(stream, serializer, ec);
}

void HttpServer::Core::finish(int fd, tcp::socket& socket) {
  // Under the lock, so stop() never cuts a descriptor number already reused.
  std::lock_guard lock(mutex);
  connections.erase(fd);
  beast::error_code ec;
  socket.close(ec);
  changed.notify_all();
}

void HttpServer::Core::serve(tcp::socket socket) {
  const int fd = socket.native_handle();
  try {
    serve_requests(socket);
  } catch (const std::exception&) {
    // Out of memory while parsing or answering: this connection ends, the server stays.
  }
  finish(fd, socket);
}

void HttpServer::Core::serve_requests(tcp::socket& socket) {
  beast::error_code ec;
  socket.non_blocking(true, ec);
  TimedSocket stream(socket);
  beast::flat_buffer buffer;
  bool close_softly = false;

  for (;;) {
    http::request_parser<http::empty_body> head;
    head.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
    // The route sets the real limit after its guards.
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.limit(Clock::now() + limits.header_timeout, limits.header_timeout);
    http::read_header(stream, buffer, head, ec);
    if (ec) {
      // A client that went away or stayed silent gets no answer.
      if (ec == http::error::end_of_stream || ec == asio::error::timed_out || ec == asio::error::eof ||
          ec == asio::error::connection_reset || ec == http::error::partial_message)
        break;
      const bool too_big = ec == http::error::header_limit;
      ec = {};
      answer(stream,
             too_big ? error_response(431, "input", "Die Kopfzeilen der Anfrage sind zu groß.")
                     : error_response(400, "input", "Die Anfrage ist kein gültiges HTTP."),
             false, false, ec);
      close_softly = true;
      break;
    }

    const auto& header = head.get();
    ApiRequest request;
    request.method = std::string(header.method_string());
    request.target = std::string(header.target());
    std::size_t fields = 0;
    for (const auto& f : header) {
      if (++fields > limits.header_fields) break;
      request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    if (fields > limits.header_fields) {
      answer(stream, error_response(431, "input", "Die Anfrage hat zu viele Kopfzeilen."), false, false, ec);
      close_softly = true;
      break;
    }

    const bool head_only = header.method() == http::verb::head;
    const bool wants_keep_alive = head.keep_alive();
    const bool expects_continue = [&] {
      const auto e = find_header(request.headers, "Expect");
      return e && ascii_eq_ignore_case(*e, "100-continue");
    }();
    // Whether the connection is still at a request boundary after the answer.
    bool body_consumed = head.is_done();

    request.read_body = [&](std::size_t limit) -> BodyRead {
      BodyRead out;
      if (head.is_done()) return out;
      if (const auto length = head.content_length(); length && *length > limit) {
        out.state = BodyRead::State::TooLarge;
        return out;
      }
      beast::error_code rec;
      if (expects_continue) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.limit(Clock::now() + limits.io_timeout, limits.io_timeout);
        asio::write(stream, asio::buffer(kContinue.data(), kContinue.size()), rec);
        if (rec) {
          out.state = BodyRead::State::Failed;
          return out;
        }
      }
      http::request_parser<http::string_body> full(std::move(head));
      full.body_limit(limit);
      stream.limit(Clock::now() + limits.body_timeout, limits.io_timeout);
      http::read(stream, buffer, full, rec);
      out.bytes = std::move(full.get().body());
      if (rec == http::error::body_limit) out.state = BodyRead::State::TooLarge;
      else if (rec) out.state = BodyRead::State::Failed;
      else body_consumed = true;
      return out;
    };

    ApiResponse response;
    try {
      response = handle_api_request(state, request, open_files);
    } catch (const std::exception&) {
      // Out of memory or random source gone: this request fails, the server stays.
      response = error_response(500, "internal", "Die Anfrage konnte nicht bearbeitet werden.");
    }
    request = ApiRequest{};
    bool stopping_now;
    {
      std::lock_guard lock(mutex);
      stopping_now = stopping;
    }
    const bool keep_alive = wants_keep_alive && body_consumed && !stopping_now;
    answer(stream, response, head_only, keep_alive, ec);
    if (ec) break;
    if (!keep_alive) {
      close_softly = true;
      break;
    }
  }

  if (close_softly) {
    // Let the answer reach the client before the socket goes: stop sending,
    // then drain what it still sends for a moment, so unread request bytes
    // do not make the system reset the connection over the answer.
    socket.shutdown(tcp::socket::shutdown_send, ec);
    stream.limit(Clock::now() + std::chrono::seconds(1), std::chrono::seconds(1));
    char sink[16384];
    for (std::size_t drained = 0; drained < (4u << 20);) {
      const std::size_t n = stream.read_some(asio::buffer(sink), ec);
      if (ec || n == 0) break;
      drained += n;
    }
  }
}

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

HttpServer::~HttpServer() { stop(); }

Expected<std::unique_ptr<HttpServer>> HttpServer::start(ApiState& state, std::uint16_t port, OpenFiles open_files,
                                                        ServerLimits limits) {
  auto core = std::make_shared<Core>(state, std::move(open_files), limits);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  core->acceptor.open(endpoint.protocol(), ec);
  if (!ec) set_close_on_exec(core->acceptor.native_handle());
  if (!ec) core->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) core->acceptor.bind(endpoint, ec);
  if (!ec) core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) core->acceptor.non_blocking(true, ec);
  if (ec) return fail(ec.message());
  auto wake = WakeEvent::create();
  if (!wake) return fail(wake.error().message());
  core->wake = std::move(*wake);
  try {
    core->accept_thread = std::thread([c = core.get()] { c->accept_loop(); });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

std::uint16_t HttpServer::port() const {
  beast::error_code ec;
  const auto endpoint = core_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

std::size_t HttpServer::open_connections() const {
  std::lock_guard lock(core_->mutex);
  return core_->connections.size();
}

bool HttpServer::stop(std::chrono::milliseconds wait) {
  Core& c = *core_;
  {
    std::lock_guard lock(c.mutex);
    c.stopping = true;
    // Wakes every connection waiting for its client; answers being written
    // fail, and each thread ends.
    for (int fd : c.connections) shutdown_socket(fd);
  }
  c.changed.notify_all();
  if (c.wake) c.wake->raise();
  if (c.accept_thread.joinable()) c.accept_thread.join();
  beast::error_code ec;
  c.acceptor.close(ec);
  std::unique_lock lock(c.mutex);
  return c.changed.wait_for(lock, wait, [&] { return c.connections.empty(); });
}

}  // namespace lr
