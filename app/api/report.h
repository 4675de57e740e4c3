#pragma once
// The German plain-text check report.

#include <string>

#include <nlohmann/json.hpp>

namespace lr {

// The report of one Result (read without its "report" member). Lines joined
// by line feeds, none after the last.
std::string build_report(const nlohmann::json& result);

// The reports of all results, joined by a ruled separator.
std::string results_to_text(const nlohmann::json& results);

// One "\nFehler: path – message" per load failure.
std::string errors_to_text(const nlohmann::json& errors);

// The text answer of a whole CheckResponse: the reports, then the failures.
std::string response_to_text(const nlohmann::json& response);

}  // namespace lr
