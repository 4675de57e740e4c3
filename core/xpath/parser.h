#pragma once
// Compiles expression text into the expression tree of a program.

#include <string_view>

#include "core/xpath/internal.h"

namespace lr::xpath::detail {

// Fills prog (arena, slots, external names) and returns the root expression;
// raises XError with the span of the offending text.
Expr* parse_program(std::string_view text, const StaticContext& sc, Program_Impl& prog);

}  // namespace lr::xpath::detail
