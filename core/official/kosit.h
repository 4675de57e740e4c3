#pragma once
// KoSIT test scenarios for XRechnung 3.0: which scenario an invoice's BT-24
// names, and the Schematron rules whose severity that scenario grades
// differently from the EN 16931 artefacts.

#include <optional>
#include <span>
#include <string_view>

#include "core/finding/finding.h"
#include "core/model/invoice.h"

namespace lr {

struct KositOverride {
  std::string_view rule;
  Severity severity;
};

struct KositScenario {
  std::string_view title;  // "XRechnung", "XRechnung CVD", "XRechnung Extension"
  std::span<const KositOverride> overrides;
};

// The scenario of the exact BT-24 text (as written) for the document kind;
// none for any other text or kind.
std::optional<KositScenario> kosit_severity(const InvoiceFormat& format);

// The scenario's severity for a rule: the first matching entry, if any.
std::optional<Severity> kosit_override(const KositScenario& scenario, std::string_view rule);

}  // namespace lr
