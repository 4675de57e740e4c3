#pragma once
// The one check answer for a list of paths, shared by the command line and
// the local interface: result codes, their ranking and CheckResponse.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/api/result.h"
#include "app/docs/docs.h"

namespace lr {

inline constexpr std::string_view kProgramTitle = "LORVA | Z-Adazezav Ezizoz";
inline constexpr std::string_view kApiVersion = "1.0";

// The German sentence of a result code.
std::string_view result_code_sentence(ResultCode code);

// The eight codes with their German sentences (the interface's "resultCodes").
nlohmann::json result_code_texts();

// The document counter of the command line and the local interface, one per
// process and separate from the window's store.
IdCounter& api_doc_counter();

struct CheckResponse {
  std::vector<Result> results;  // one per loaded document, in load order
  std::vector<OpenError> errors;
};

// The worst code among the results (the later one on equal rank); none
// without results.
std::optional<ResultCode> overall_code(const std::vector<Result>& results);

// The written form of every JSON answer: two-space indentation, invalid UTF-8
// replaced so the answer stays whole instead of being lost.
std::string pretty_json(const nlohmann::json& value);

// Loads and checks every path and keeps nothing; several documents are
// checked at once (see load_documents), the answer is the same. Never fails:
// an unusable path becomes an entry of "errors".
CheckResponse check_paths(const std::vector<std::filesystem::path>& paths, bool full, bool xml,
                          unsigned threads = kAutoThreads);

// The same from an already loaded outcome; each document is dropped once its
// Result is made.
CheckResponse check_response(LoadOutcome outcome, bool full, bool xml);

// The JSON form of the answer; objects list their members in byte order.
nlohmann::json to_json(const CheckResponse& response);

}  // namespace lr
