#pragma once
// The German plain-text check report.

#include <string>
#include <vector>

#include "app/api/check.h"
#include "app/api/result.h"

namespace lr {

// The report of one Result (its own report member is not read). Lines joined
// by line feeds, none after the last.
std::string build_report(const Result& result);

// The reports of all results, joined by a ruled separator.
std::string results_to_text(const std::vector<Result>& results);

// One "\nFehler: path – message" per load failure.
std::string errors_to_text(const std::vector<OpenError>& errors);

// The text answer of a whole CheckResponse: the reports, then the failures.
std::string response_to_text(const CheckResponse& response);

}  // namespace lr
