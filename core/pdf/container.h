#pragma once
// Findings on the hybrid-invoice container of one read PDF.

#include <optional>
#include <string>

#include "core/pdf/pdf_info.h"
#include "core/finding/finding.h"

namespace lr {

// standard and profile come from the embedded invoice's format when it was
// validated; both absent otherwise.
Findings container_findings(const PdfInfo& info, const std::optional<std::string>& standard,
                            const std::optional<std::string>& profile);

}  // namespace lr
