#pragma once
// The official rule run of one invoice: the XML Schema check on the calling
// thread, then the embedded EN 16931 and (for XRechnung) XRechnung rule sets
// on the worker thread "regelpruefung" under a time limit; the raw results
// become findings and counts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/invoice.h"
#include "core/official/rule_check.h"
#include "core/finding/finding.h"

namespace lr {

struct OfficialRun {
  bool applied = false;
  std::vector<std::string> ruleSets;
  std::vector<std::string> completedKeys;  // keys of the sets in ruleSets; not part of the JSON object
  std::optional<std::string> note;
  std::uint64_t fatal = 0;
  std::uint64_t warnings = 0;
  std::uint64_t evaluated = 0;
  std::uint64_t unevaluable = 0;
  bool timedOut = false;
  std::optional<std::string> xsd;
  std::uint64_t xsdErrors = 0;
  Findings findings;  // not part of the JSON object
};

// The object "official" of a document's JSON (keys in byte order).
nlohmann::json to_json(const OfficialRun& run);

// Body of a rule-check worker; run_rule_sets unless a test swaps it.
using RuleWorker = std::function<void(OutcomeSender, std::vector<std::string>, std::string, CancelFlag)>;

struct OfficialRunSettings {
  std::chrono::milliseconds limit = std::chrono::seconds(90);
  RuleWorker worker = run_rule_sets;
};

// Never fails; blocks for the schema check and at most the limit more.
OfficialRun run_official_rules(const InvoiceFormat& format, std::string_view xml);
OfficialRun run_official_rules(const InvoiceFormat& format, std::string_view xml, const OfficialRunSettings& settings);

// Rule-set keys for an invoice, or the note why the rules do not apply.
struct Applicability {
  std::vector<std::string> keys;
  std::optional<std::string> note;
};
Applicability official_rule_sets(const InvoiceFormat& format);

// Turns received outcomes into findings and counts (after the BT-24 check).
void record_outcomes(OfficialRun& run, const InvoiceFormat& format, const OutcomeList& outcomes);

// From now on a worker leaves as soon as its run is done instead of waiting a
// while for the next: for a program that has all its answers (the
// command-line check), whose exit then need not wake an idle worker and wait
// for it. A later run still gets a worker. Does not wait.
void stop_lingering_rule_workers();

// Workers alive at this moment, cancelled ones that are still winding down
// included. At most max_rule_workers() exist at once.
unsigned live_rule_workers();
unsigned max_rule_workers();

}  // namespace lr
