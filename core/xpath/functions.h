#pragma once
// Registration of the built-in functions, split by subject, and the argument
// helpers they share.

#include <vector>

#include "core/xpath/internal.h"

namespace lr::xpath::detail {

void register_core_functions(std::vector<Builtin>& t);
void register_string_functions(std::vector<Builtin>& t);
void register_numeric_functions(std::vector<Builtin>& t);

// The context item for the forms without argument; XPDY0002 when absent.
const Item& context_item_of(Args& a);
// Argument i as a node, or the context node when the call has fewer
// arguments; false for an empty sequence.
bool node_arg(Args& a, std::size_t i, Item& out);
// Only the codepoint collation is offered; anything else is FOCH0002.
void check_collation(Args& a, std::size_t i);

}  // namespace lr::xpath::detail
