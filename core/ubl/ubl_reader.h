#pragma once
#include "core/model/access.h"
#include "core/model/invoice.h"

namespace lr {
// Fills inv from a UBL 2.1 Invoice or CreditNote root element.
void read_ubl(const Document& doc, NodeId root, Invoice& inv, FieldRecorder& rec);
}  // namespace lr
