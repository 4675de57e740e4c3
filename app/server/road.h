#pragma once
// The road of one request of the local interface, independent of the HTTP
// server: guards in their order, the routes and the error answers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "app/server/api_error.h"
#include "app/server/api_state.h"
#include "core/lib/expected.h"
#include "core/lib/text.h"  // percent_decode

namespace lr {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct BodyRead {
  enum class State { Complete, TooLarge, Failed };
  State state = State::Complete;
  std::string bytes;  // on TooLarge and Failed: what was read so far
};

// The request as the server hands it over. The body is read only through
// read_body, at most once, and only after every guard has passed.
struct ApiRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // exactly as the request line carries it
  Headers headers;     // in the order of the request
  std::function<BodyRead(std::size_t limit)> read_body;
};

struct ApiResponse {
  unsigned status = 200;
  std::string content_type;
  std::string body;
};

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
inline constexpr std::string_view kMarkdownType = "text/markdown; charset=utf-8";

inline constexpr std::uint64_t kMaxCheckBodyBytes = 268435456;  // 256 MiB
inline constexpr std::uint64_t kMaxSmallBodyBytes = 1048576;    // open, defect mail
inline constexpr std::size_t kMaxCheckInputs = 50;

// What a request needs once its header is in: an answer straight away (ping,
// documents, status and every refusal before the body), or its body of at
// most body_limit bytes and the work that answers with it. The work may block
// (checks, file access, the wait for the front end), so a server runs it off
// its network threads; it owns copies of everything it reads of the request.
struct ApiPlan {
  std::optional<ApiResponse> answer;
  std::uint64_t body_limit = 0;
  std::function<ApiResponse(BodyRead body)> with_body;
};
ApiPlan plan_api_request(ApiState& state, const ApiRequest& request, const OpenFiles& open_files);

// Answers the request exactly once, reading its body through read_body when
// the plan asks for it; nothing of it outlives the call.
ApiResponse handle_api_request(ApiState& state, const ApiRequest& request, const OpenFiles& open_files);

ApiResponse json_response(unsigned status, const nlohmann::json& value);
ApiResponse error_response(ApiErrorKind kind, std::string_view message);
// With the kind's default message.
ApiResponse error_response(ApiErrorKind kind);

// The first header whose name matches ASCII case-insensitively.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Whether the request presents the expected token; time independent of
// where the two differ once their lengths agree.
bool token_matches(const Headers& headers, std::string_view expected);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
QueryPairs parse_query(std::string_view query);
std::optional<std::string> query_param(const QueryPairs& pairs, std::string_view key);

// ---- check requests ---------------------------------------------------------

struct ApiError {
  ApiErrorKind kind;
  std::string message;
};

struct Upload {
  std::string name;
  std::string content;
};

inline constexpr std::string_view kDefaultUploadName = "rechnung";

// The CheckResponse of a JSON body with paths or Base64 files; uploaded says
// which of the two it was.
Expected<CheckResponse, ApiError> check_json_request(std::string_view body, bool full, bool xml,
                                                     bool* uploaded = nullptr);
// Writes the uploads into a private folder of their own, checks them there
// and removes the folder; temporary paths are hidden in the answer.
CheckResponse check_uploaded_files(std::vector<Upload> uploads, bool full, bool xml);
// The JSON answer of an upload check: as to_json, with the mail path null.
nlohmann::json upload_answer_json(const CheckResponse& response);
// Where the uploads of every request lie, one folder per request.
std::filesystem::path upload_root();

// The routes that read a body. Check and defect mail ask for the first-start
// confirmation before the body is read and take their place among the running
// checks only once it is in.
ApiPlan plan_check(ApiState& state, const ApiRequest& request, std::string_view query, bool always_text);
ApiPlan plan_open(const OpenFiles& open_files);
ApiPlan plan_defect_mail(ApiState& state);

// The answer while the interface has no room for one more check.
ApiResponse busy_response();

// Longest path a request may name; the system's own limit for a whole path.
inline constexpr std::size_t kMaxPathBytes = 4096;
// Why a path named in a request cannot be used as given, or nothing.
std::optional<std::string> path_refusal(std::string_view path);

// The front end's reply to the defect-mail request id; false when no request
// waits for it any more.
bool deliver_composed_mail(ApiState& state, std::uint64_t id, nlohmann::json reply);

}  // namespace lr
