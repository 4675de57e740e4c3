#pragma once
#include "core/model/access.h"
#include "core/model/invoice.h"

namespace lr {
// Fills inv from a CII D16B CrossIndustryInvoice or ZUGFeRD 1.0 CrossIndustryDocument root.
void read_cii(const Document& doc, NodeId root, Invoice& inv, FieldRecorder& rec);
}  // namespace lr
