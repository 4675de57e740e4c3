// The local interface in process: text helpers, the request road with a
// stand-in body reader, uploads, the server's connection limits, api.json and
// the idle watchdog.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/prefs/config.h"
#include "app/prefs/consent.h"
#include "app/server/api_docs.h"
#include "app/server/local_api.h"
#include "app/server/road.h"
#include "core/sys/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/support.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace lr;
using namespace std::chrono_literals;

const fs::path kValid = lr::test::corpus("en16931/cii/examples/CII_example1.xml");

// A private configuration and temporary folder for the whole test.
class ApiWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "xdg");
    fs::create_directories(root_ / "tmp");
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    tmpdir_.set((root_ / "tmp").string());  // put back afterwards: several tests may run in one process
    ::unsetenv("APPDATA");
  }

  void accept_terms() { std::ofstream(config_dir() / "terms.json") << R"({"version":"2026-11-04"})"; }

  test::ScopedEnv tmpdir_{"TMPDIR"};
  test::TempFolder world_{"lr-server"};
  const fs::path root_ = world_.dir();
};

struct FakeBody {
  BodyRead answer;
  int calls = 0;
};

ApiRequest make_request(ApiState& state, std::string method, std::string target, FakeBody& body, Headers extra = {}) {
  ApiRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers = {{"Host", "127.0.0.1:" + std::to_string(state.port())}, {"X-Api-Token", state.token()}};
  for (auto& h : extra) r.headers.push_back(std::move(h));
  r.read_body = [&body](std::size_t) {
    ++body.calls;
    return body.answer;
  };
  return r;
}

std::string error_of(const ApiResponse& r) { return json::parse(r.body).value("error", ""); }

TEST(ServerText, QueryAndPercentDecoding) {
  const auto q = parse_query("&&full=1&full=0&f%75ll=1&xml&a=b=c&v=x+y%2B%zz%4");
  EXPECT_EQ(query_param(q, "full"), "1");
  EXPECT_EQ(query_param(q, "f%75ll"), "1");
  EXPECT_EQ(query_param(q, "xml"), "");
  EXPECT_EQ(query_param(q, "a"), "b=c");
  EXPECT_EQ(query_param(q, "v"), "x y+%zz%4");
  EXPECT_EQ(percent_decode("Rechnung%20M%C3%A4rz+1.pdf"), "Rechnung März+1.pdf");
  EXPECT_EQ(percent_decode("%41%+A%FF"), "A%+A\xEF\xBF\xBD");
}

TEST(ServerText, DocumentsWithTheActualAddress) {
  EXPECT_EQ(docs_with_address(47932, "ohne Adresse"), "ohne Adresse");
  EXPECT_EQ(docs_with_address(8, "127.0.0.1:47931/a 127.0.0.1:479311 localhost:47931 47931"),
            "127.0.0.1:8/a 127.0.0.1:81 localhost:47931 47931");
  EXPECT_EQ(docs_with_address(47932, api_openapi_text()).find("127.0.0.1:47931"), std::string::npos);
  EXPECT_NE(std::string(api_page_text()).find("<title>API-Infos · LORVA | Z-Adazezav Ezizoz</title>"),
            std::string::npos);
}

TEST(ServerText, Tokens) {
  const std::string token(64, 'a');
  EXPECT_TRUE(token_matches({{"authorization", "Bearer " + token + " \t"}}, token));
  EXPECT_TRUE(token_matches({{"Authorization", "Basic x"}, {"X-API-TOKEN", token}}, token));
  EXPECT_FALSE(token_matches({{"Authorization", "Bearer " + std::string(64, 'b')}, {"X-Api-Token", token}}, token));
  EXPECT_FALSE(token_matches({{"X-Api-Token", token.substr(1)}}, token));
  EXPECT_FALSE(token_matches({{"X-Api-Token", ""}}, ""));
}

// Each refusal answers with its code and HTTP status, and with its own message
// where it always says the same; the others say what they are given.
TEST(ServerText, RefusalsWithCodeStatusAndMessage) {
  using K = ApiErrorKind;
  struct Case {
    ApiErrorKind kind;
    std::string code;
    unsigned status;
    std::string message;  // empty: none of its own
  } cases[] = {
      {K::Input, "input", 400, ""},
      {K::HeaderTooLarge, "input", 431, ""},
      {K::Auth, "auth", 401, "Zugriffsschlüssel fehlt oder ist falsch (siehe api.json)."},
      {K::Host, "host", 403, "Nur Zugriffe auf 127.0.0.1 sind erlaubt."},
      {K::Browser, "browser", 403, "Zugriffe aus Webbrowsern sind nicht erlaubt."},
      {K::Terms, "terms", 403, std::string(kTermsMessage)},
      {K::NotFound, "not_found", 404,
       "Unbekannter Endpunkt. Beschreibung: GET /api-infos oder GET /api/v1/openapi.json"},
      {K::BodyTooLarge, "size", 413, "Die Anfrage ist zu groß."},
      {K::Compose, "compose", 500, ""},
      {K::Internal, "internal", 500, "Die Anfrage konnte nicht bearbeitet werden."},
      {K::Busy, "busy", 503, "Es laufen bereits mehrere Prüfungen – bitte gleich noch einmal versuchen."},
      {K::UiNotReady, "ui", 503, "Die Oberfläche des Programms ist noch nicht bereit."},
      {K::UiTimeout, "ui", 504, "Die Oberfläche des Programms hat nicht rechtzeitig geantwortet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " " + std::to_string(c.status));
    EXPECT_EQ(to_text(c.kind), c.code);
    EXPECT_EQ(http_status(c.kind), c.status);
    EXPECT_EQ(default_message(c.kind), c.message);
    const ApiResponse given = error_response(c.kind, "Eigener Text.");
    EXPECT_EQ(given.status, c.status);
    EXPECT_EQ(given.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(json::parse(given.body), json({{"apiVersion", "1.0"}, {"error", c.code}, {"message", "Eigener Text."}}));
    if (!c.message.empty()) {
      EXPECT_EQ(json::parse(error_response(c.kind).body)["message"], c.message);
    }
  }
}

// Every road out of an admitted check gives the place back, and a body that
// cannot be read is no size problem.
TEST_F(ApiWorld, AdmissionIsGivenBackAndBodyFailuresAnsweredAsWhatTheyAre) {
  accept_terms();
  ApiState state;
  state.set_port(47931);
  struct Case {
    BodyRead body;
    unsigned status;
    std::string error;
  } cases[] = {
      {BodyRead{BodyRead::State::TooLarge, ""}, 413, "size"},
      {BodyRead{BodyRead::State::Failed, "{\"pa"}, 400, "input"},
      {BodyRead{BodyRead::State::Complete, ""}, 400, "input"},
  };
  for (const Case& c : cases) {
    FakeBody body{c.body};
    const ApiResponse r = handle_api_request(state, make_request(state, "POST", "/api/v1/check", body), {});
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(error_of(r), c.error);
    EXPECT_EQ(state.inFlight.load(), 0u);
  }
}

// The first-start refusal comes before the body is read; the place among the
// running checks is taken only once the body is in, so a client still
// sending holds none, and a busy refusal changes nothing.
TEST_F(ApiWorld, ChecksTakeTheirPlaceOnceTheBodyIsIn) {
  ApiState state;
  state.set_port(47931);
  FakeBody body{{BodyRead::State::Complete, "x"}};
  EXPECT_EQ(error_of(handle_api_request(state, make_request(state, "POST", "/api/v1/report", body), {})), "terms");
  EXPECT_EQ(body.calls, 0);
  accept_terms();

  std::uint64_t running_while_reading = 99;
  ApiRequest r = make_request(state, "POST", "/api/v1/check", body);
  r.read_body = [&](std::size_t) {
    running_while_reading = state.inFlight.load();
    return BodyRead{BodyRead::State::Complete, "x"};
  };
  state.inFlight = 3;
  EXPECT_EQ(handle_api_request(state, r, {}).status, 200u);
  EXPECT_EQ(running_while_reading, 3u);
  EXPECT_EQ(state.inFlight.load(), 3u);

  state.inFlight = 4;
  const ApiResponse busy = handle_api_request(state, r, {});
  EXPECT_EQ(busy.status, 503u);
  EXPECT_EQ(error_of(busy), "busy");
  EXPECT_EQ(state.inFlight.load(), 4u);
  // A body over the limit is answered as such, busy or not.
  FakeBody big{{BodyRead::State::TooLarge, ""}};
  EXPECT_EQ(error_of(handle_api_request(state, make_request(state, "POST", "/api/v1/check", big), {})), "size");
  EXPECT_EQ(state.inFlight.load(), 4u);
}

// Paths that the system would read otherwise than named: a NUL cuts the name
// short, and a path beyond the system's limit is never a file.
TEST_F(ApiWorld, PathsWithNulOrBeyondTheLimitAreRefused) {
  accept_terms();
  ApiState state;
  state.set_port(47931);
  const std::string nul = kValid.string() + std::string(1, '\0') + ".bak";
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {nul, "Ein Pfad enthält ein NUL-Zeichen und wird nicht geöffnet."},
      {"/" + std::string(kMaxPathBytes, 'a'), "Ein Pfad ist länger als 4096 Bytes und wird nicht geöffnet."},
  };
  for (const Case& c : cases) {
    FakeBody body{{BodyRead::State::Complete, json({{"paths", {kValid.string(), c.path}}}).dump()}};
    const ApiResponse r = handle_api_request(
        state, make_request(state, "POST", "/api/v1/check", body, {{"Content-Type", "application/json"}}), {});
    EXPECT_EQ(r.status, 400u) << r.body.substr(0, 200);
    EXPECT_EQ(json::parse(r.body).value("message", ""), c.message);
    EXPECT_EQ(state.inFlight.load(), 0u);

    FakeBody open{{BodyRead::State::Complete, json({{"paths", {c.path}}}).dump()}};
    bool shown = false;
    EXPECT_EQ(error_of(handle_api_request(state, make_request(state, "POST", "/api/v1/open", open),
                                          [&](const std::vector<std::string>&) { shown = true; })),
              "input");
    EXPECT_FALSE(shown);
  }
  // Exactly at the limit the path is looked at (and simply not found).
  FakeBody at_limit{{BodyRead::State::Complete, json({{"paths", {"/" + std::string(kMaxPathBytes - 1, 'a')}}}).dump()}};
  const ApiResponse r = handle_api_request(
      state, make_request(state, "POST", "/api/v1/check", at_limit, {{"Content-Type", "application/json"}}), {});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(json::parse(r.body)["errors"].size(), 1u);
}

TEST_F(ApiWorld, HostHeader) {
  ApiState state;
  state.set_port(47931);
  FakeBody body;
  struct Case {
    Headers headers;
    unsigned status;
  } cases[] = {
      {{{"Host", "127.0.0.1:47931"}}, 200},
      {{{"host", "localhost:47931"}}, 200},
      {{{"Host", "LOCALHOST:47931"}}, 403},
      {{{"Host", "LocalHost:47931"}}, 403},
      {{{"Host", "localhost:47932"}}, 403},
      {{{"Host", "localhost"}}, 403},
      {{{"Host", "localhost.:47931"}}, 403},
      {{{"Host", "127.0.0.1:47931"}, {"Host", "example.org"}}, 400},
      {{{"Host", "127.0.0.1:47931"}, {"HOST", "127.0.0.1:47931"}}, 400},
      {{}, 403},
  };
  for (const Case& c : cases) {
    ApiRequest r = make_request(state, "GET", "/api/v1/ping", body);
    r.headers = c.headers;
    EXPECT_EQ(handle_api_request(state, r, {}).status, c.status) << (c.headers.empty() ? "" : c.headers[0].second);
  }
}

TEST_F(ApiWorld, ActivityCountsFromTheTokenOn) {
  ApiState state;
  state.set_port(47931);
  FakeBody body;
  handle_api_request(state, make_request(state, "GET", "/api/v1/ping", body), {});
  EXPECT_EQ(state.lastActivity.load(), 0u);
  EXPECT_EQ(handle_api_request(state, make_request(state, "GET", "/api/v1/none", body), {}).status, 404u);
  EXPECT_GT(state.lastActivity.load(), 0u);
}

TEST_F(ApiWorld, OpenHandsExistingFilesToTheWindow) {
  ApiState state;
  state.set_port(47931);
  FakeBody body{{BodyRead::State::Complete, json({{"paths", {kValid.string(), root_.string(), "/fehlt.xml"}}}).dump()}};
  std::vector<std::string> shown;
  const ApiResponse r = handle_api_request(state, make_request(state, "POST", "/api/v1/open", body),
                                           [&](const std::vector<std::string>& p) { shown = p; });
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(shown, std::vector<std::string>{kValid.string()});
}

// The status offers /open only where a window shows the files.
TEST_F(ApiWorld, StatusOffersOpenOnlyWithAWindow) {
  ApiState state;
  state.set_port(47931);
  FakeBody body;
  const OpenFiles window = [](const std::vector<std::string>&) {};
  for (const bool with_window : {true, false}) {
    const ApiResponse r =
        handle_api_request(state, make_request(state, "GET", "/api/v1/status", body), with_window ? window : nullptr);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(json::parse(r.body)["features"]["open"], with_window);
    EXPECT_EQ(json::parse(r.body)["features"]["check"], true);
  }
}

// Without a window nothing can be shown: answered as the defect mail is, never
// as opened.
TEST_F(ApiWorld, OpenWithoutAWindowSaysTheFrontEndIsMissing) {
  ApiState state;
  state.set_port(47931);
  FakeBody body{{BodyRead::State::Complete, json({{"paths", {kValid.string()}}}).dump()}};
  const ApiResponse r = handle_api_request(state, make_request(state, "POST", "/api/v1/open", body), {});
  EXPECT_EQ(r.status, 503u);
  const json answer = json::parse(r.body);
  EXPECT_EQ(answer["error"], "ui");
  EXPECT_EQ(answer["message"], "Die Oberfläche des Programms ist noch nicht bereit.");
  EXPECT_FALSE(answer.contains("opened"));
  // Input faults stay input faults.
  FakeBody none{{BodyRead::State::Complete, json({{"paths", {"/fehlt.xml"}}}).dump()}};
  EXPECT_EQ(handle_api_request(state, make_request(state, "POST", "/api/v1/open", none), {}).status, 400u);
}

// A file that cannot be stored is named in errors, and the request folder is
// gone afterwards in every case.
TEST_F(ApiWorld, UploadsThatCannotBeStoredAreReported) {
  std::string xml = lr::test::slurp(kValid);
  json ok = to_json(check_uploaded_files({{"a/b.xml", xml}, {"x.xml", xml}}, false, false));
  EXPECT_EQ(ok["errors"], json::array());
  ASSERT_EQ(ok["results"].size(), 2u);
  EXPECT_EQ(ok["results"][0]["files"][0]["name"], "a_b.xml");
  EXPECT_TRUE(fs::is_empty(upload_root()));
  EXPECT_EQ(fs::status(upload_root()).permissions() & fs::perms::all, fs::perms::owner_all);

  fs::remove_all(upload_root());
  std::ofstream(upload_root()) << "kein Ordner";
  const json failed = to_json(check_uploaded_files({{"x.xml", xml}, {"y.pdf", "%PDF"}}, false, false));
  EXPECT_EQ(failed["results"], json::array());
  ASSERT_EQ(failed["errors"].size(), 2u);
  EXPECT_EQ(failed["errors"][0]["path"], "x.xml");
  EXPECT_EQ(failed["errors"][1]["path"], "y.pdf");
  EXPECT_TRUE(failed["errors"][0]["message"].get<std::string>().starts_with(
      "Die Datei konnte nicht zwischengespeichert werden: "));
  EXPECT_TRUE(failed["overall"].is_null());

  // Each reason ends the sentence with one full stop, whether it brings its own or not.
  struct Case {
    std::string what;
    std::function<void()> spoil;
    std::string ending;
  };
  const Case cases[] = {
      {"upload folder is a file", [] {}, " ist nicht privat oder konnte nicht angelegt werden."},
      {"private temporary folder is a file",
       [] {
         fs::remove_all(private_temp_path());
         std::ofstream(private_temp_path()) << "kein Ordner";
       },
       " gehört einem anderen Benutzer oder lässt sich nicht anlegen."},
  };
  for (const Case& c : cases) {
    c.spoil();
    const json answer = to_json(check_uploaded_files({{"x.xml", xml}}, false, false));
    ASSERT_EQ(answer["errors"].size(), 1u) << c.what;
    const std::string message = answer["errors"][0]["message"].get<std::string>();
    EXPECT_TRUE(message.ends_with(c.ending)) << c.what << ": " << message;
    EXPECT_FALSE(message.ends_with("..")) << c.what << ": " << message;
  }
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

std::string round_trip(int fd, const std::string& request) {
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    out.append(buf, static_cast<std::size_t>(n));
    if (out.find("\r\n\r\n") != std::string::npos && out.find("\n}") != std::string::npos) break;
  }
  return out;
}

std::size_t entries_in(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

// Waits for a condition with a generous overall limit.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A server whose clients have all gone ends; a busy machine may take its time.
::testing::AssertionResult stops_in_time(HttpServer& server) {
  if (server.stop(60s)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << server.open_connections() << " connection(s) still open after 60 s";
}

std::string ping_request(std::uint16_t port) {
  return "GET /api/v1/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// Whether the server has closed the connection already, without waiting.
bool closed_by_server(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Idle connections hold a place only until their header time runs out; a
// request beyond the cap waits for a free place and is then served.
TEST_F(ApiWorld, ConnectionCapAndHeaderTimeout) {
  ApiState state;
  // Long enough that both idle connections are open at once on a busy machine.
  ServerLimits limits{.max_connections = 2, .header_timeout = 2s, .io_timeout = 2s};
  auto server = HttpServer::start(state, 0, {}, limits);
  ASSERT_TRUE(server) << server.error();
  state.set_port((*server)->port());
  const int idle1 = connect_to(state.port()), idle2 = connect_to(state.port());
  ASSERT_TRUE(eventually([&] { return (*server)->open_connections() == 2; }));

  const int fd = connect_to(state.port());
  const std::string answer = round_trip(fd, ping_request(state.port()));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  // Served only once a place was free: an idle one was closed before, by the
  // server and without an answer.
  EXPECT_TRUE(closed_by_server(idle1) || closed_by_server(idle2));
  for (int f : {idle1, idle2, fd}) ::close(f);
  EXPECT_TRUE(stops_in_time(**server));
  EXPECT_EQ((*server)->open_connections(), 0u);
}

// Stopping at the cap, with more clients waiting beyond it: whether the
// clients leave at that moment or stay, stop() ends every connection and
// every thread in time, whatever each connection is doing.
TEST_F(ApiWorld, StopAtTheCapEndsEveryConnection) {
  for (const bool clients_leave : {true, false}) {
    for (int round = 0; round < 40; ++round) {
      ApiState state;
      // Far-off header time: only stop() ends a connection that stays.
      ServerLimits limits{.max_connections = 16, .header_timeout = 120s, .io_timeout = 120s};
      auto server = HttpServer::start(state, 0, {}, limits);
      ASSERT_TRUE(server) << server.error();
      std::vector<int> clients;
      for (int i = 0; i < 24; ++i) clients.push_back(connect_to((*server)->port()));
      ASSERT_TRUE(eventually([&] { return (*server)->open_connections() == 16; }));
      if (clients_leave)
        for (int f : clients) ::close(f);
      ASSERT_TRUE(stops_in_time(**server)) << "clients leave: " << clients_leave << ", round " << round;
      EXPECT_EQ((*server)->open_connections(), 0u);
      if (!clients_leave)
        for (int f : clients) ::close(f);
    }
  }
}

// Idle and crawling connections cost no thread: with many of them open and
// their header time far off, a ping is answered, and afterwards neither a
// thread nor a descriptor is left.
TEST_F(ApiWorld, IdleAndSlowConnectionsDoNotHoldThePing) {
  ApiState state;
  ServerLimits limits{.max_connections = 1024, .header_timeout = 120s, .io_timeout = 120s};
  auto server = HttpServer::start(state, 0, {}, limits);
  ASSERT_TRUE(server) << server.error();
  state.set_port((*server)->port());
  ASSERT_TRUE(eventually([&] { return entries_in("/proc/self/task") > 0; }));
  const std::size_t threads = entries_in("/proc/self/task");
  const std::size_t fds = entries_in("/proc/self/fd");

  std::vector<int> held;
  for (int i = 0; i < 300; ++i) held.push_back(connect_to(state.port()));
  // Half of a request header, as a slow client sends it.
  const std::string part = "GET /api/v1/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(state.port()) + "\r\nX-A: ";
  for (int i = 0; i < 100; ++i) {
    held.push_back(connect_to(state.port()));
    ASSERT_EQ(::send(held.back(), part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
  }
  ASSERT_TRUE(eventually([&] { return (*server)->open_connections() == 400; }));
  EXPECT_EQ(entries_in("/proc/self/task"), threads);

  const int fd = connect_to(state.port());
  const timeval wait{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string answer = round_trip(fd, ping_request(state.port()));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  ::close(fd);

  for (int f : held) ::close(f);
  ASSERT_TRUE(eventually([&] { return (*server)->open_connections() == 0; }));
  EXPECT_TRUE(eventually([&] { return entries_in("/proc/self/fd") == fds; })) << entries_in("/proc/self/fd");
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  EXPECT_TRUE(stops_in_time(**server));
}

// A request refused before its body was read ends its connection: the unread
// body is never taken for a request of its own.
TEST_F(ApiWorld, UnreadBodyIsNoNextRequest) {
  ApiState state;
  auto server = HttpServer::start(state, 0, {}, {});
  ASSERT_TRUE(server) << server.error();
  state.set_port((*server)->port());
  const std::string inner = ping_request(state.port());
  const std::string outer = "POST /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(state.port()) +
                            "\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner;
  const int fd = connect_to(state.port());
  const timeval wait{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ASSERT_EQ(::send(fd, outer.data(), outer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(outer.size()));
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  EXPECT_TRUE(all.starts_with("HTTP/1.1 401")) << all;
  EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << all;
  ::close(fd);
  EXPECT_TRUE(stops_in_time(**server));
}

// Over HTTP: a body still on its way holds no place, a check refused as busy
// has its body read first and is answered 503 without touching the count.
TEST_F(ApiWorld, TricklingBodyHoldsNoPlace) {
  accept_terms();
  ApiState state;
  auto server = HttpServer::start(state, 0, {}, {});
  ASSERT_TRUE(server) << server.error();
  state.set_port((*server)->port());
  const std::string head = "POST /api/v1/check HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(state.port()) +
                           "\r\nX-Api-Token: " + state.token() + "\r\nContent-Length: 10\r\n";
  const std::string slow_head = head + "Expect: 100-continue\r\n\r\n";
  const int slow = connect_to(state.port());
  ASSERT_EQ(::send(slow, slow_head.data(), slow_head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(slow_head.size()));
  char buf[64] = {};
  ASSERT_GT(::recv(slow, buf, sizeof buf - 1, 0), 0);  // the server reads the body now
  EXPECT_TRUE(std::string_view(buf).starts_with("HTTP/1.1 100")) << buf;
  EXPECT_EQ(state.inFlight.load(), 0u);

  state.inFlight = 4;
  const int fd = connect_to(state.port());
  const std::string answer = round_trip(fd, head + "\r\nkein XML..");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer;
  EXPECT_NE(answer.find("\"busy\""), std::string::npos);
  EXPECT_EQ(state.inFlight.load(), 4u);
  ::close(fd);
  ::close(slow);
  EXPECT_TRUE(stops_in_time(**server));
}

// Bodies are read before a check takes its place, so the bytes of all bodies
// held at once have a bound of their own; a body beyond it is busy, and the
// room comes back once a body's work has ended.
TEST_F(ApiWorld, BodiesHeldAtOnceAreBounded) {
  accept_terms();
  ApiState state;
  auto server = HttpServer::start(state, 0, {}, {.body_bytes = 1000});
  ASSERT_TRUE(server) << server.error();
  state.set_port((*server)->port());
  auto head = [&](std::size_t length, std::string_view extra = "") {
    return "POST /api/v1/check HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(state.port()) +
           "\r\nX-Api-Token: " + state.token() + "\r\n" + std::string(extra) +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  auto status_of = [](const std::string& answer) { return answer.substr(0, 12); };

  int fd = connect_to(state.port());
  EXPECT_EQ(status_of(round_trip(fd, head(1001) + std::string(1001, 'x'))), "HTTP/1.1 503");
  ::close(fd);

  const int slow = connect_to(state.port());
  const std::string slow_head = head(800, "Expect: 100-continue\r\n");
  ASSERT_EQ(::send(slow, slow_head.data(), slow_head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(slow_head.size()));
  char buf[64] = {};
  ASSERT_GT(::recv(slow, buf, sizeof buf - 1, 0), 0);  // its 800 bytes are reserved now
  fd = connect_to(state.port());
  EXPECT_EQ(status_of(round_trip(fd, head(300) + std::string(300, 'x'))), "HTTP/1.1 503");
  ::close(fd);

  const std::string rest(800, 'x');
  EXPECT_EQ(status_of(round_trip(slow, rest)), "HTTP/1.1 200");
  fd = connect_to(state.port());
  const std::string after = round_trip(fd, head(300) + std::string(300, 'x'));
  EXPECT_EQ(status_of(after), "HTTP/1.1 200") << after;
  ::close(fd);
  ::close(slow);
  EXPECT_TRUE(stops_in_time(**server));
}

TEST(ApiInfo, TimeStampsAndMembers) {
  using namespace std::chrono;
  const sys_seconds base = sys_days(year(2026) / 11 / 5) + 9h + 14min + 3s;
  EXPECT_EQ(rfc3339_utc(base), "2026-11-05T09:14:03+00:00");
  EXPECT_EQ(rfc3339_utc(base + 518ms), "2026-11-05T09:14:03.518+00:00");
  EXPECT_EQ(rfc3339_utc(base + 518220us), "2026-11-05T09:14:03.518220+00:00");
  EXPECT_EQ(rfc3339_utc(base + 518220700ns), "2026-11-05T09:14:03.518220700+00:00");
  const json info = api_info_json(47932, std::string(64, 'c'));
  EXPECT_EQ(info["baseUrl"], "http://127.0.0.1:47932/api/v1");
  EXPECT_EQ(info["pid"], ::getpid());
}

// The token never goes into a pipe or through a link put in the file's place;
// the interface runs all the same and says why the file is missing.
TEST_F(ApiWorld, ApiJsonIsNeverWrittenIntoAPipe) {
  const fs::path file = config_dir() / "api.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  ApiState state;
  Expected<std::unique_ptr<LocalApi>> api = fail("nicht gestartet");
  auto started = std::async(std::launch::async, [&] { api = start_local_api({}, state); });
  const bool in_time = started.wait_for(20s) == std::future_status::ready;
  if (!in_time) ::close(::open(file.c_str(), O_RDWR | O_NONBLOCK));
  ASSERT_TRUE(in_time);
  started.get();
  ASSERT_TRUE(api) << api.error();
  ASSERT_TRUE((*api)->info_file_error());
  EXPECT_EQ(*(*api)->info_file_error(), file.string() +
                                            " konnte nicht geschrieben werden: Der Pfad ist keine gewöhnliche Datei "
                                            "(Verknüpfung, Pipe oder Gerät).");
  EXPECT_TRUE(fs::is_fifo(file));
  EXPECT_TRUE((*api)->stop());
}

// Each look of the watchdog asks whether the window is visible; the test
// waits for looks instead of time.
TEST(Watchdog, EndsOnlyWhenIdleHiddenAndNoCheckRuns) {
  ApiState state;
  std::atomic<int> exits{0};
  std::atomic<int> looks{0};
  std::atomic<bool> visible{true};
  state.lastActivity = unix_now() - 10;
  state.inFlight = 1;
  IdleWatchdog dog({.period = 5ms,
                    .limit = 5s,
                    .window_visible =
                        [&] {
                          ++looks;
                          return visible.load();
                        },
                    .request_exit = [&] { ++exits; }},
                   state);
  // Two more looks: at least one whole look since the change has ended.
  auto after_two_looks = [&] {
    const int now = looks.load();
    EXPECT_TRUE(eventually([&] { return looks.load() >= now + 2; }));
  };
  after_two_looks();
  EXPECT_EQ(exits.load(), 0);  // the window is shown
  visible = false;
  after_two_looks();
  EXPECT_EQ(exits.load(), 0);  // a check runs
  state.inFlight = 0;
  state.lastActivity = unix_now();
  after_two_looks();
  EXPECT_EQ(exits.load(), 0);  // recently active
  state.lastActivity = unix_now() - 6;
  EXPECT_TRUE(eventually([&] { return exits.load() == 1; }));
  EXPECT_EQ(exits.load(), 1);
}

}  // namespace
