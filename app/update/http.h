#pragma once
// The HTTPS client of the update side, on libcurl. HTTPS only, also across
// redirects; server certificates verified against the given trust anchors
// alone; proxy from the environment; gzip; one overall time-out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lr {

// "LORVA-R-Udizodod/<version>".
std::string update_user_agent();

// The first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY,
// http_proxy that holds a valid proxy address; getenv is the lookup.
std::optional<std::string> resolve_proxy(const std::function<const char*(const char*)>& getenv);

struct HttpOutcome {
  enum class Stage {
    Done,           // the whole body was handed to the sink
    RequestFailed,  // failed before the final answer's head arrived
    BodyFailed,     // failed while the body was read
    SinkFailed,     // the sink refused a chunk; error is its text
  };
  Stage stage = Stage::Done;
  std::string error;  // one line: "timeout: global", "http status: 404", ...
  long status = 0;
};

// Receives body chunks in order; an error text stops the transfer.
using BodySink = std::function<std::optional<std::string>(std::string_view chunk)>;

class HttpAgent {
 public:
  // trust_pem: the only certificate authorities the server's chain may end in.
  HttpAgent(std::uint64_t timeout_secs, std::string trust_pem);
  HttpOutcome get(const std::string& url, const BodySink& sink) const;

 private:
  std::uint64_t timeout_secs_;
  std::string trust_pem_;
};

// The agent of every update request: the given overall time-out and the
// program's built-in anchors.
HttpAgent update_http_agent(std::uint64_t timeout_secs);

}  // namespace lr
