/*
 * Runs one blocking HTTPS GET through libcurl and hands the decoded body to the caller's sink
 * piece by piece. A Transfer on the stack of get() links the two callbacks with the result: they
 * note whether the final head has arrived and whether the sink refused. After the transfer, get()
 * turns these notes and libcurl's code into a stage and a one-line text. Each call uses its own
 * handle, so an agent carries nothing from one request to the next but its time-out and anchors.
 */
#include "app/update/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/sigcheck/anchors.h"
#include "lr_version.h"

namespace lr {

namespace {

// Several threads may make their first request at once; call_once lets one of them initialise
// libcurl while the others wait.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool valid_proxy(const char* value) {
  if (!value || !*value) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, value, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME)) return false;
  // Null from the start, because the second lookup is skipped when the first fails and both
  // pointers are freed either way.
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
  if (ok) {
    std::string_view s(scheme);
    ok = s == "http" || s == "https" || s == "socks4" || s == "socks4a" || s == "socks5" || s == "socks5h";
  }
  curl_free(scheme);
  curl_free(host);
  return ok;
}

// Shared by get() and both callbacks. It borrows the sink and the handle, so it must not outlive
// the call to get().
struct Transfer {
  const BodySink* sink;
  CURL* curl;
  bool head_done = false;
  std::optional<std::string> sink_error;
};

// Called once per header line, also for the heads of redirects; the blank line ends a head.
// Returning anything but the full length would make libcurl abort the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // A redirect's head is not the final answer's; 4xx/5xx fail on their own.
    if (code >= 200 && code / 100 != 3 && code < 400) t->head_done = true;
  }
  return size * n;
}

// Returning 0 for a chunk makes libcurl stop with a general write error, so the sink's own text is
// kept aside for get().
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->head_done = true;
  if (auto err = (*t->sink)(std::string_view(data, size * n))) {
    t->sink_error = std::move(*err);
    return 0;
  }
  return size * n;
}

}  // namespace

std::string update_user_agent() { return "LORVA-R-Udizodod/" + std::string(kProgramVersion); }

std::optional<std::string> resolve_proxy(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const char* v = getenv(name);
    if (valid_proxy(v)) return std::string(v);
  }
  return std::nullopt;
}

HttpAgent::HttpAgent(std::uint64_t timeout_secs, std::string trust_pem)
    : timeout_secs_(timeout_secs), trust_pem_(std::move(trust_pem)) {}

HttpOutcome HttpAgent::get(const std::string& url, const BodySink& sink) const {
  global_init();
  HttpOutcome out;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {HttpOutcome::Stage::RequestFailed, "out of memory", 0};
  CURL* c = curl.get();
  Transfer t{&sink, c};
  // libcurl keeps only pointers to this buffer and to the Transfer, so both must live until the
  // transfer has ended.
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string agent = update_user_agent();

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  // HTTPS end to end: the first request and every redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Without this a 404 page would reach the sink as if it were the body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout_secs_));
  // libcurl unpacks the answer itself, so the sinks' size limits count unpacked bytes.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  // Only the given anchors: no system bundle, no system folder.
  curl_blob blob{const_cast<char*>(trust_pem_.data()), trust_pem_.size(), CURL_BLOB_COPY};
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  auto proxy = resolve_proxy([](const char* n) { return std::getenv(n); });
  // An empty string switches proxies off; leaving the option unset would let libcurl search the
  // environment by its own rules.
  curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  const char* no_proxy = std::getenv("NO_PROXY");
  // A NO_PROXY that is set but empty still counts, and no_proxy is then not read.
  if (!no_proxy) no_proxy = std::getenv("no_proxy");
  curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy ? no_proxy : "");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  if (rc == CURLE_OK) return out;
  // Comes before the mapping of rc, which would only show the general write error.
  if (t.sink_error) return {HttpOutcome::Stage::SinkFailed, *t.sink_error, out.status};
  out.stage = t.head_done ? HttpOutcome::Stage::BodyFailed : HttpOutcome::Stage::RequestFailed;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: out.error = "timeout: global"; break;
    case CURLE_HTTP_RETURNED_ERROR: out.error = "http status: " + std::to_string(out.status); break;
    case CURLE_TOO_MANY_REDIRECTS: out.error = "too many redirects"; break;
    case CURLE_UNSUPPORTED_PROTOCOL: out.error = "insecure address refused (https only)"; break;
    default: out.error = *errbuf ? errbuf : curl_easy_strerror(rc);
  }
  while (!out.error.empty() && (out.error.back() == '\n' || out.error.back() == '\r')) out.error.pop_back();
  return out;
}

HttpAgent update_http_agent(std::uint64_t timeout_secs) { return HttpAgent(timeout_secs, update_trust_anchors()); }

}  // namespace lr
