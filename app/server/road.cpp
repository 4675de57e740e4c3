/*
 * Turns a request's header into an ApiPlan: either a finished answer or a body limit with the work
 * to run on the body. plan_api_request goes through its guards in a fixed order, Host, browser,
 * open pages, token and route, and the first that refuses or matches gives the answer. The port
 * and the token it compares with come from ApiState. handle_api_request carries out such a plan in
 * one blocking call.
 */
#include "app/server/road.h"

#include <nettle/memops.h>

#include "lr_version.h"
#include "app/api/check.h"
#include "app/prefs/consent.h"
#include "app/server/api_docs.h"
#include "core/lib/text.h"

namespace lr {

namespace {

using json = nlohmann::json;

ApiResponse text_answer(unsigned status, std::string_view type, std::string body) {
  return {status, std::string(type), std::move(body)};
}

// A brace list becomes a JSON object only when each element is a pair that begins with a string,
// as here.
json ping_answer() { return {{"apiVersion", kApiVersion}, {"name", kProgramTitle}, {"version", kProgramVersion}}; }

// Only a window can show opened files; without one /open answers "ui".
json status_answer(bool window) {
  json s = json::object();
  s["apiVersion"] = kApiVersion;
  // The Outlook add-in is a Windows component; this build has none.
  s["features"] = {{"check", true}, {"open", window}, {"outlookAddin", false}};
  // Plain strings instead of pairs, so this list becomes a JSON array.
  s["formats"] = {"XRechnung (UBL, CII)", "ZUGFeRD 2.x / Factur-X", "ZUGFeRD 1.0", "Peppol BIS Billing", "PDF",
                  "E-Mail (.eml, .msg)"};
  s["program"] = {{"name", kProgramTitle}, {"version", kProgramVersion}};
  s["resultCodes"] = result_code_texts();
  s["termsAccepted"] = terms_accepted();
  return s;
}

std::optional<ApiResponse> document_answer(std::uint16_t port, std::string_view path) {
  // The caller has cut trailing slashes, so the root "/" arrives here as an empty path.
  if (path.empty() || path == "/api-infos" || path == "/api/v1/api-infos")
    return text_answer(200, kHtmlType, docs_with_address(port, api_page_text()));
  if (path == "/api-infos.md" || path == "/api/v1/api-infos.md")
    return text_answer(200, kMarkdownType, docs_with_address(port, api_markdown_text()));
  if (path == "/api/v1/openapi.json") return text_answer(200, kJsonType, docs_with_address(port, api_openapi_text()));
  return std::nullopt;
}

constexpr std::string_view kManyHostsMessage = "Die Anfrage hat mehr als eine Host-Kopfzeile.";

// find_header returns only the first match, so repeated Host headers have to be counted
// separately.
std::size_t host_headers(const Headers& headers) {
  std::size_t n = 0;
  for (const auto& h : headers) n += ascii_eq_ignore_case(h.first, "Host") ? 1 : 0;
  return n;
}

// Byte for byte: "LOCALHOST:<port>" is refused as well.
bool host_allowed(const Headers& headers, std::uint16_t port) {
  const auto host = find_header(headers, "Host");
  if (!host) return false;
  const std::string p = std::to_string(port);
  return *host == "127.0.0.1:" + p || *host == "localhost:" + p;
}

// An Origin header counts whatever its value. Sec-Fetch-Site "none" marks a navigation the user
// began, such as a typed address, so the document pages still open in a browser.
bool from_browser(const Headers& headers) {
  if (find_header(headers, "Origin")) return true;
  const auto site = find_header(headers, "Sec-Fetch-Site");
  return site && *site != "none";
}

}  // namespace

ApiResponse json_response(unsigned status, const json& value) {
  return text_answer(status, kJsonType, pretty_json(value));
}

ApiResponse error_response(ApiErrorKind kind, std::string_view message) {
  return json_response(http_status(kind), api_error_json(kind, message));
}

ApiResponse error_response(ApiErrorKind kind) { return error_response(kind, default_message(kind)); }

// The view points into headers, which must outlive it and stay unchanged.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (ascii_eq_ignore_case(n, name)) return std::string_view(v);
  return std::nullopt;
}

bool token_matches(const Headers& headers, std::string_view expected) {
  std::string_view presented;
  const auto auth = find_header(headers, "Authorization");
  // "Bearer " is matched case-sensitively and takes 7 characters. Once it matches, X-Api-Token is
  // not looked at, even if the bearer token is wrong; another scheme falls through to X-Api-Token.
  if (auth && auth->size() > 6 && auth->starts_with("Bearer ")) presented = auth->substr(7);
  else if (const auto x = find_header(headers, "X-Api-Token")) presented = *x;
  presented = trim_ws(presented);
  // An empty expected token matches nothing, not even a request without a token. Equal sizes are
  // also a precondition of the next call, which reads expected.size() bytes from both sides.
  if (expected.empty() || presented.size() != expected.size()) return false;
  return memeql_sec(presented.data(), expected.data(), expected.size()) != 0;
}

// Keeps order and duplicates, skips empty pieces and gives a key without "=" an empty value:
// "a=1&&b" yields (a, "1") and (b, ""). Only values are decoded; keys stay as sent.
QueryPairs parse_query(std::string_view query) {
  QueryPairs pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(std::string(piece), std::string());
      continue;
    }
    // Plus signs become spaces before percent-decoding, so an encoded plus survives: "a%2Bb+c"
    // gives "a+b c". In the other order it would turn into a space as well.
    std::string value(piece.substr(eq + 1));
    for (char& c : value)
      if (c == '+') c = ' ';
    pairs.emplace_back(std::string(piece.substr(0, eq)), percent_decode(value));
  }
  return pairs;
}

// The first of several equal keys wins. A key without a value gives an empty string, an absent key
// gives nothing.
std::optional<std::string> query_param(const QueryPairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return v;
  return std::nullopt;
}

ApiPlan plan_api_request(ApiState& state, const ApiRequest& request, const OpenFiles& open_files) {
  auto answer = [](ApiResponse r) { return ApiPlan{std::move(r), 0, {}}; };
  // 1. Path and query; trailing slashes cut, nothing decoded.
  const std::string_view target = request.target;
  // "/api/v1/check/?x=1" splits into the path "/api/v1/check" and the query "x=1"; without a "?"
  // the whole target is the path.
  const std::size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);

  // 2., 3. Only direct calls from this computer. A second Host header makes
  // the address ambiguous for whoever reads the last one.
  const std::uint16_t port = state.port();
  if (host_headers(request.headers) > 1) return answer(error_response(ApiErrorKind::Input, kManyHostsMessage));
  if (!host_allowed(request.headers, port)) return answer(error_response(ApiErrorKind::Host));
  if (from_browser(request.headers)) return answer(error_response(ApiErrorKind::Browser));

  // 4., 5. Open to every local caller.
  const bool get = request.method == "GET";
  // Ping and the documents return before lastActivity is set, so polling them does not keep an
  // idle windowless program running.
  if (get && path == "/api/v1/ping") return answer(json_response(200, ping_answer()));
  if (get)
    if (auto doc = document_answer(port, path)) return answer(std::move(*doc));

  // 6., 7. Everything else needs the token and counts as activity.
  if (!token_matches(request.headers, state.token())) return answer(error_response(ApiErrorKind::Auth));
  // Set only after the token check, so callers without the token cannot put off the watchdog's
  // exit.
  state.lastActivity.store(unix_now());

  // 8. Dispatch.
  const bool post = request.method == "POST";
  if (get && path == "/api/v1/status") return answer(json_response(200, status_answer(static_cast<bool>(open_files))));
  if (post && path == "/api/v1/open") return plan_open(open_files);
  if (post && path == "/api/v1/check") return plan_check(state, request, query, false);
  if (post && path == "/api/v1/report") return plan_check(state, request, query, true);
  if (post && path == "/api/v1/defect-mail") return plan_defect_mail(state);
  // A known path with the wrong method ends here too, such as GET on /api/v1/check.
  return answer(error_response(ApiErrorKind::NotFound));
}

// The body is read only if the plan holds no answer, so a refused request never calls read_body.
// The work then runs on the calling thread and may block it.
ApiResponse handle_api_request(ApiState& state, const ApiRequest& request, const OpenFiles& open_files) {
  ApiPlan plan = plan_api_request(state, request, open_files);
  if (plan.answer) return std::move(*plan.answer);
  return plan.with_body(request.read_body(plan.body_limit));
}

}  // namespace lr
