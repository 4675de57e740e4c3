#pragma once
#include <string_view>

#include "core/lib/expected.h"
#include "core/model/invoice.h"

namespace lr {
// Decoded invoice XML text -> Invoice, or one German error text.
Expected<Invoice> parse_invoice(std::string_view text);
// Derives standard, version, profile, label from BT-24 (after a reader ran).
void recognize_format(InvoiceFormat& f);
}  // namespace lr
