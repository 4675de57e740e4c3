#include "app/server/http_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "lr_version.h"
#include "app/server/road.h"
#include "core/lib/text.h"
#include "core/sys/process.h"
#include "core/sys/socket.h"
#include "core/sys/thread.h"

namespace lr {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Network threads only wait and parse; the blocking work of a request
// (checks, file access, the wait for the front end) runs on the work
// threads. At most kMaxRunningChecks of those are checks; the rest keep
// open and defect-mail requests moving next to them.
constexpr unsigned kNetworkThreads = 2;
constexpr unsigned kWorkThreads = static_cast<unsigned>(kMaxRunningChecks) + 4;
constexpr std::size_t kThreadStack = std::size_t{8} << 20;
constexpr std::size_t kDrainBytes = std::size_t{4} << 20;

std::string http_date() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buf, n);
}

}  // namespace

class Connection;

struct HttpServer::Core : std::enable_shared_from_this<Core> {
  Core(ApiState& s, OpenFiles open, ServerLimits l) : state(s), open_files(std::move(open)), limits(l) {}

  ApiState& state;
  const OpenFiles open_files;
  const ServerLimits limits;
  asio::io_context io;
  asio::io_context work;
  // The network threads run until the server stops, its acceptor is closed
  // and no connection is left; only then can nothing post to them any more.
  // Were they let go earlier, a handler posted later (a cut, an answer) would
  // never run nor be destroyed, and its connection would hold the server.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> io_guard{io.get_executor()};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_guard{work.get_executor()};
  asio::strand<asio::io_context::executor_type> accept_strand{asio::make_strand(io)};
  tcp::acceptor acceptor{accept_strand};
  asio::steady_timer accept_pause{accept_strand};

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::uint64_t, std::weak_ptr<Connection>> connections;
  std::atomic<std::uint64_t> body_bytes{0};  // reserved by the bodies held now
  std::uint64_t next_id = 0;
  unsigned threads = 0;    // network and work threads still running
  bool accepting = false;  // an accept is pending or about to be
  bool stopping = false;
  bool acceptor_closed = false;

  // How many could be started.
  unsigned start_threads(unsigned count, asio::io_context& context);
  void accept();
  void on_accept(beast::error_code ec, tcp::socket socket);
  void resume_accept();
  void connection_ended(std::uint64_t id);
  // With mutex held.
  void release_io_when_done() {
    if (stopping && acceptor_closed && connections.empty()) io_guard.reset();
  }
  // Runs fn on a work thread; false once the server stops.
  bool run_work(std::function<void()> fn);
  // A place for n more body bytes within limits.body_bytes.
  bool reserve_body(std::uint64_t n) {
    std::uint64_t held = body_bytes.load();
    while (held <= limits.body_bytes && n <= limits.body_bytes - held)
      if (body_bytes.compare_exchange_weak(held, held + n)) return true;
    return false;
  }
};

// One connection: its socket with a deadline, the header read, the body read
// step by step, the answer written step by step. Everything runs on the
// connection's strand, except the request's work, whose answer is posted
// back to it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<HttpServer::Core> core, std::uint64_t id, tcp::socket socket)
      : core_(std::move(core)), id_(id), stream_(std::move(socket)) {}
  ~Connection() {
    release_body();
    core_->connection_ended(id_);
  }

  void start() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }
  // From any thread: ends whatever the connection waits for.
  void cut() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      self->stream_.cancel();
    });
  }

 private:
  const ServerLimits& limits() const { return core_->limits; }

  // Both the deadline of the whole step and a limit on a stretch without
  // progress.
  void expire(Clock::time_point deadline, Clock::duration idle) {
    stream_.expires_at(std::min(deadline, Clock::now() + idle));
  }

  void read_header() {
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(limits().header_bytes));
    // The route sets the real limit after its guards.
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(limits().header_timeout);
    http::async_read_header(stream_, buffer_, *head_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) {
      // A client that went away or stayed silent gets no answer.
      if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
          ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
          ec == http::error::partial_message)
        return;
      const bool too_big = ec == http::error::header_limit;
      send(too_big ? error_response(ApiErrorKind::HeaderTooLarge, "Die Kopfzeilen der Anfrage sind zu groß.")
                   : error_response(ApiErrorKind::Input, "Die Anfrage ist kein gültiges HTTP."),
           false);
      return;
    }
    const auto& header = head_->get();
    ApiRequest request;
    request.method = std::string(header.method_string());
    request.target = std::string(header.target());
    std::size_t fields = 0;
    for (const auto& f : header) {
      if (++fields > limits().header_fields) break;
      request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    if (fields > limits().header_fields) {
      send(error_response(ApiErrorKind::HeaderTooLarge, "Die Anfrage hat zu viele Kopfzeilen."), false);
      return;
    }
    head_only_ = header.method() == http::verb::head;
    wants_keep_alive_ = head_->keep_alive();
    const auto expect = find_header(request.headers, "Expect");
    expects_continue_ = expect && ascii_eq_ignore_case(*expect, "100-continue");
    body_consumed_ = head_->is_done();

    ApiPlan plan;
    try {
      plan = plan_api_request(core_->state, request, core_->open_files);
    } catch (const std::exception&) {
      plan.answer = error_response(ApiErrorKind::Internal);
    }
    if (plan.answer) {
      // Unread body bytes would be taken for the next request.
      send(std::move(*plan.answer), wants_keep_alive_ && body_consumed_);
      return;
    }
    work_ = std::move(plan.with_body);
    read_body(plan.body_limit);
  }

  void release_body() {
    core_->body_bytes.fetch_sub(reserved_);
    reserved_ = 0;
  }

  // Room for the body read so far, or for the length it announced.
  bool reserve_for(std::uint64_t size) {
    if (size <= reserved_) return true;
    if (!core_->reserve_body(size - reserved_)) return false;
    reserved_ = size;
    return true;
  }

  void refuse_as_busy() {
    work_ = nullptr;
    body_.reset();
    release_body();
    send(busy_response(), false);
  }

  void read_body(std::uint64_t limit) {
    if (head_->is_done()) return body_read(BodyRead{});
    const auto length = head_->content_length();
    if (length && *length > limit) return body_read(BodyRead{BodyRead::State::TooLarge, {}});
    if (length && !reserve_for(*length)) return refuse_as_busy();
    body_.emplace(std::move(*head_));
    head_.reset();
    body_->body_limit(limit);
    body_deadline_ = Clock::now() + limits().body_timeout;
    if (!expects_continue_) return read_body_some();
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(limits().io_timeout);
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->body_read(BodyRead{BodyRead::State::Failed, {}});
                        self->read_body_some();
                      });
  }

  // Piece by piece, each with its own wait limit; the body grows in place,
  // so reading it takes time in proportion to its size.
  void read_body_some() {
    expire(body_deadline_, limits().io_timeout);
    http::async_read_some(stream_, buffer_, *body_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      auto& parser = *self->body_;
      if (!self->reserve_for(parser.get().body().size())) return self->refuse_as_busy();
      if (!ec && !parser.is_done()) return self->read_body_some();
      BodyRead out;
      out.bytes = std::move(parser.get().body());
      if (ec == http::error::body_limit) out.state = BodyRead::State::TooLarge;
      else if (ec) out.state = BodyRead::State::Failed;
      else self->body_consumed_ = true;
      self->body_.reset();
      self->body_read(std::move(out));
    });
  }

  void body_read(BodyRead body) {
    stream_.expires_never();
    auto work = std::move(work_);
    // The network threads wait for the answer: this connection keeps them.
    const bool queued =
        core_->run_work([self = shared_from_this(), work = std::move(work), body = std::move(body)]() mutable {
          ApiResponse response;
          try {
            response = work(std::move(body));
          } catch (const std::exception&) {
            // Out of memory or random source gone: this request fails, the server stays.
            response = error_response(ApiErrorKind::Internal);
          }
          work = nullptr;
          asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
            self->release_body();  // the work is done with the body
            self->send(std::move(response), self->wants_keep_alive_ && self->body_consumed_);
          });
        });
    if (!queued) close_softly();
  }

  void send(ApiResponse response, bool keep_alive) {
    head_.reset();
    body_.reset();
    {
      std::lock_guard lock(core_->mutex);
      if (core_->stopping) keep_alive = false;
    }
    keep_alive_ = keep_alive;
    auto& res = answer_;
    res = {};
    res.version(11);
    res.result(response.status);
    res.set(http::field::content_type, response.content_type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    res.set(http::field::date, http_date());
    res.set(http::field::server, "lorva-rudizodod/" + std::string(kProgramVersion));
    res.body() = std::move(response.body);
    res.prepare_payload();
    res.keep_alive(keep_alive);
    serializer_.emplace(res);
    if (head_only_) serializer_->split(true);
    body_deadline_ = Clock::now() + limits().body_timeout;
    write_some();
  }

  void write_some() {
    expire(body_deadline_, limits().io_timeout);
    http::async_write_some(stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      auto& sr = *self->serializer_;
      if (ec) return;  // the client has gone: nothing more to do
      if (!(self->head_only_ ? sr.is_header_done() : sr.is_done())) return self->write_some();
      self->serializer_.reset();
      self->answer_ = {};
      if (self->keep_alive_) return self->read_header();
      self->close_softly();
    });
  }

  // Lets the answer reach the client before the socket goes: stop sending,
  // then drain what it still sends for a moment, so unread request bytes do
  // not make the system reset the connection over the answer.
  void close_softly() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return;
    drained_ = 0;
    stream_.expires_after(std::chrono::seconds(1));
    drain();
  }

  void drain() {
    sink_.resize(16384);
    stream_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (!ec && n != 0 && self->drained_ < kDrainBytes) self->drain();
    });
  }

  const std::shared_ptr<HttpServer::Core> core_;
  const std::uint64_t id_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> body_;
  std::function<ApiResponse(BodyRead)> work_;
  http::response<http::string_body> answer_;
  std::optional<http::response_serializer<http::string_body>> serializer_;
  Clock::time_point body_deadline_;
  std::string sink_;
  std::size_t drained_ = 0;
  std::uint64_t reserved_ = 0;  // of the server's body bytes
  bool head_only_ = false;
  bool wants_keep_alive_ = false;
  bool expects_continue_ = false;
  bool body_consumed_ = false;
  bool keep_alive_ = false;
};

unsigned HttpServer::Core::start_threads(unsigned count, asio::io_context& context) {
  unsigned started = 0;
  for (unsigned i = 0; i < count; ++i) {
    {
      std::lock_guard lock(mutex);
      ++threads;
    }
    // Each thread holds the server until it ends; the last one lets it go.
    auto failed = start_detached_thread("lr-api", kThreadStack, [self = shared_from_this(), &context] {
      for (;;) {
        try {
          context.run();
          break;
        } catch (const std::exception&) {
          // Out of memory in a handler: that connection is lost, the thread goes on.
        }
      }
      std::lock_guard lock(self->mutex);
      --self->threads;
      self->changed.notify_all();
    });
    if (failed) {
      std::lock_guard lock(mutex);
      --threads;
    } else {
      ++started;
    }
  }
  return started;
}

bool HttpServer::Core::run_work(std::function<void()> fn) {
  // Posted before stop() can let the work threads go, or not at all.
  std::lock_guard lock(mutex);
  if (stopping) return false;
  asio::post(work, std::move(fn));
  return true;
}

void HttpServer::Core::accept() {
  acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    self->on_accept(ec, std::move(socket));
  });
}

void HttpServer::Core::on_accept(beast::error_code ec, tcp::socket socket) {
  // Runs on accept_strand, as does the closing of the acceptor.
  if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
  if (ec) {
    // Out of descriptors or memory: give the running connections time to end.
    accept_pause.expires_after(std::chrono::milliseconds(50));
    accept_pause.async_wait([self = shared_from_this()](beast::error_code wec) {
      if (!wec && self->acceptor.is_open()) self->accept();
    });
    return;
  }
  set_close_on_exec(socket.native_handle());
  // Outlives the lock: one that could not be listed ends through connection_ended.
  std::shared_ptr<Connection> connection;
  bool listed = false;
  bool more;
  {
    // Stopping either comes first and the socket closes with its object, or
    // finds the connection in the list and cuts it.
    std::lock_guard lock(mutex);
    if (stopping) return;
    const std::uint64_t id = ++next_id;
    try {
      connection = std::make_shared<Connection>(shared_from_this(), id, std::move(socket));
      connections.emplace(id, connection);
    } catch (const std::exception&) {
      // No memory for this connection: it is dropped, the interface goes on.
    }
    listed = connection && connections.contains(id);
    more = connections.size() < limits.max_connections;
    accepting = more;
  }
  if (listed) connection->start();
  // At the cap further connections wait in the system's queue until one ends.
  if (more) accept();
}

void HttpServer::Core::resume_accept() {
  asio::post(accept_strand, [self = shared_from_this()] {
    {
      std::lock_guard lock(self->mutex);
      if (self->stopping || self->accepting || self->connections.size() >= self->limits.max_connections) return;
      self->accepting = true;
    }
    self->accept();
  });
}

void HttpServer::Core::connection_ended(std::uint64_t id) {
  {
    std::lock_guard lock(mutex);
    connections.erase(id);
    // Posted under the lock, so before stop() can let the network threads go.
    if (!stopping && !accepting) resume_accept();
    release_io_when_done();
  }
  changed.notify_all();
}

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

HttpServer::~HttpServer() { stop(); }

Expected<std::unique_ptr<HttpServer>> HttpServer::start(ApiState& state, std::uint16_t port, OpenFiles open_files,
                                                        ServerLimits limits) {
  auto core = std::make_shared<Core>(state, std::move(open_files), limits);
  // Every connection is a descriptor; the cap must fit under the process limit.
  raise_open_file_limit(limits.max_connections + 256);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  core->acceptor.open(endpoint.protocol(), ec);
  if (!ec) set_close_on_exec(core->acceptor.native_handle());
  if (!ec) core->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) core->acceptor.bind(endpoint, ec);
  if (!ec) core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec.message());
  const unsigned network = core->start_threads(kNetworkThreads, core->io);
  const unsigned workers = core->start_threads(kWorkThreads, core->work);
  if (network == 0 || workers == 0) {
    // Nothing was posted yet: the threads that did start may end at once.
    core->acceptor.close(ec);
    std::unique_lock lock(core->mutex);
    core->stopping = core->acceptor_closed = true;
    core->release_io_when_done();
    core->work_guard.reset();
    core->changed.wait_for(lock, std::chrono::seconds(1), [&] { return core->threads == 0; });
    return fail("Keine Threads für die Schnittstelle verfügbar.");
  }
  {
    std::lock_guard lock(core->mutex);
    core->accepting = true;
  }
  core->accept();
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
  std::vector<std::shared_ptr<Connection>> open;
  bool first = false;
  {
    std::lock_guard lock(c.mutex);
    if (!c.stopping) {
      c.stopping = first = true;
      for (auto& [id, weak] : c.connections)
        if (auto conn = weak.lock()) open.push_back(std::move(conn));
    }
  }
  if (first) {
    // The network threads stay until this has run and the last connection
    // has ended, so every handler posted here runs.
    asio::post(c.accept_strand, [core = core_] {
      beast::error_code ec;
      core->acceptor.close(ec);
      core->accept_pause.cancel();
      std::lock_guard lock(core->mutex);
      core->acceptor_closed = true;
      core->release_io_when_done();
    });
    // Wakes every connection waiting for its client; answers being written
    // fail, and each connection ends. A running check ends on its own later.
    for (auto& conn : open) conn->cut();
    open.clear();
    c.work_guard.reset();
  }
  // The network threads end once the acceptor is closed and no connection
  // is left, the work threads once no work is left.
  std::unique_lock lock(c.mutex);
  return c.changed.wait_for(lock, wait, [&] { return c.connections.empty() && c.threads == 0; });
}

}  // namespace lr
