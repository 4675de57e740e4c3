#pragma once
// Embedded attachment content (BT-125): strict RFC 4648 Base64 to bytes, with
// size and SHA-256 noted on the attachment. Undecodable content becomes a
// parse warning, never a failure.

#include <optional>
#include <string>
#include <string_view>

#include "core/lib/base64.h"
#include "core/model/access.h"
#include "core/model/invoice.h"

namespace lr {

// Records BT-125, fills size/sha256/hasContent or adds the parse warning, and
// appends the bytes to inv.attachmentContents. The caller appends att afterwards.
void read_attachment(Invoice& inv, InvoiceAttachment& att, const Document& doc, NodeId content, FieldRecorder& rec);

}  // namespace lr
