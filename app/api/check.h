#pragma once
// The one check answer for a list of paths, shared by the command line and
// the local interface: result codes, their ranking and CheckResponse.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/docs/docs.h"

namespace lr {

inline constexpr std::string_view kProgramTitle = "LORVA | Z-Adazezav Ezizoz";
inline constexpr std::string_view kProgramVersion = "1.0.4";
inline constexpr std::string_view kApiVersion = "1.0";

// Rank of a result code (higher is worse) together with the code itself, so
// that a search for the maximum yields the text. Unknown texts rank 7.
std::pair<std::uint32_t, std::string> result_code_rank(std::string_view code);

// The eight codes with their German sentences.
nlohmann::json result_code_texts();

// The document counter of the command line and the local interface, one per
// process and separate from the window's store.
IdCounter& api_doc_counter();

// The worst code among results whose result.code is a text; null when none.
nlohmann::json overall_code(const nlohmann::json& results);

// The written form of every JSON answer: two-space indentation, invalid UTF-8
// replaced so the answer stays whole instead of being lost.
std::string pretty_json(const nlohmann::json& value);

// Loads and checks every path on the calling thread and keeps nothing.
// Never fails: an unusable path becomes an entry of "errors".
nlohmann::json check_paths(const std::vector<std::filesystem::path>& paths, bool full, bool xml);

// The same from an already loaded outcome; each document is dropped once its
// Result is made.
nlohmann::json check_response(LoadOutcome outcome, bool full, bool xml);

}  // namespace lr
