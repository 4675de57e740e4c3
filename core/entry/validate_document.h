#pragma once
// The one check of an invoice XML file: decode, read, own rules, official
// rules, merge, summary.

#include <string>
#include <string_view>

#include "core/lib/expected.h"
#include "core/model/invoice.h"
#include "core/official/official_run.h"
#include "core/finding/finding.h"

namespace lr {

struct ValidationResult {
  Invoice invoice;
  Findings findings;
  ValidationSummary summary;
  std::string xmlText;
  OfficialRun official;  // its own finding list moved into findings
};

// The error text is the decoder's or the reader's, unchanged.
Expected<ValidationResult> validate_document(std::string_view bytes);
Expected<ValidationResult> validate_document(std::string_view bytes, const OfficialRunSettings& settings);

// Own and official findings merged: see validate_document.cpp.
Findings merge_findings(Findings own, Findings official, const OfficialRun& run);

}  // namespace lr
