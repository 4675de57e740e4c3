#pragma once
// JSON form of the invoice model, read by the user interface, the local API and
// the command-line check. Objects are std::map based, so members come out in
// ascending byte order of their names. Absent optional values are null, except
// an Identifier's "scheme" and a BtField's "context", which are left out.
// customizationIdRaw, parentLineId and the attachment bytes are never written.

#include <cstddef>

#include <nlohmann/json.hpp>

#include "core/model/invoice.h"

namespace lr {

// Sub-line levels written as nested "subLines". JSON consumers (dump() among
// them) recurse per level, so a line on this level lists all its descendants
// flat, depth-first, each with empty "subLines": no line is lost, only the
// nesting below this level. Well above what the readers build.
inline constexpr std::size_t kMaxJsonSubLineDepth = 64;

nlohmann::json to_json(const Invoice& invoice);

nlohmann::json to_json(const InvoiceFormat& format);
nlohmann::json to_json(const InvoiceNote& note);
nlohmann::json to_json(const PrecedingInvoice& preceding);
nlohmann::json to_json(const Identifier& id);
nlohmann::json to_json(const Address& address);
nlohmann::json to_json(const Contact& contact);
nlohmann::json to_json(const Party& party);
nlohmann::json to_json(const Period& period);
nlohmann::json to_json(const Delivery& delivery);
nlohmann::json to_json(const CreditTransfer& transfer);
nlohmann::json to_json(const PaymentMeans& means);
nlohmann::json to_json(const Payment& payment);
nlohmann::json to_json(const AllowanceCharge& ac);
nlohmann::json to_json(const Totals& totals);
nlohmann::json to_json(const VatBreakdown& vat);
nlohmann::json to_json(const InvoiceAttachment& attachment);
nlohmann::json to_json(const ItemAttribute& attribute);
nlohmann::json to_json(const BtField& field);
// The line with all its sub-lines (nested up to kMaxJsonSubLineDepth levels);
// built without recursion.
nlohmann::json to_json(const InvoiceLine& line);

}  // namespace lr
