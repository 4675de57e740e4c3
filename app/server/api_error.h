#pragma once
// The refusals of the local interface: each kind with the code its answer
// names, its HTTP status and, where it always says the same, its German
// message. The command line answers its first-start refusal the same way.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lr {

enum class ApiErrorKind {
  Input,           // 400 "input"
  HeaderTooLarge,  // 431 "input"
  Auth,            // 401 "auth"
  Host,            // 403 "host"
  Browser,         // 403 "browser"
  Terms,           // 403 "terms"
  NotFound,        // 404 "not_found"
  BodyTooLarge,    // 413 "size"
  Compose,         // 500 "compose"
  Internal,        // 500 "internal"
  Busy,            // 503 "busy"
  UiNotReady,      // 503 "ui"
  UiTimeout,       // 504 "ui"
  Count_
};

// The code the answer's "error" names.
std::string_view to_text(ApiErrorKind kind);
unsigned http_status(ApiErrorKind kind);
// The message the kind always gives; empty where each refusal says its own.
std::string_view default_message(ApiErrorKind kind);

// {"apiVersion", "error", "message"}.
nlohmann::json api_error_json(ApiErrorKind kind, std::string_view message);

}  // namespace lr
