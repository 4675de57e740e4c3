#pragma once
// The statement of what the checks cover, shown with every summary.

#include <string>

namespace lr {

// Names the versions of the rule texts actually carried.
const std::string& scope_statement();

}  // namespace lr
