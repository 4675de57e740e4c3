#pragma once
// Findings on the hybrid-invoice container of one read PDF.

#include <optional>
#include <string>

#include "core/pdf/pdf_info.h"
#include "core/finding/finding.h"
#include "core/model/invoice.h"

namespace lr {

// standard, profile and identifier (BT-24) come from the embedded invoice's
// format when it was validated; all absent otherwise.
// Why the PDF's invoice XML was not loaded ("Die eingebettete Rechnungs-XML
// „factur-x.xml“ wurde nicht geladen: …"), when no invoice XML was chosen and
// an embedded XML file, one of the invoice names first, was left unloaded.
std::optional<std::string> refused_invoice_xml(const PdfInfo& info);

Findings container_findings(const PdfInfo& info, const std::optional<InvoiceStandard>& standard,
                            const std::optional<std::string>& profile, const std::optional<std::string>& identifier);

}  // namespace lr
