#pragma once
// Walks over the invoice lines and their nested sub-lines.

#include <vector>

#include "core/model/invoice.h"

namespace lr {

// Every line and sub-line, depth-first, each line before its sub-lines.
std::vector<const InvoiceLine*> flatten_lines(const std::vector<InvoiceLine>& lines);

}  // namespace lr
