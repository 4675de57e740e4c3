#pragma once
// The body of the rule-check worker: compiles the requested official rule
// sets (once per process, shared read-only afterwards) and evaluates them on
// one invoice, sending all outcomes back in one message.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/official/channel.h"
#include "core/schematron/evaluate.h"
#include "core/schematron/outcome.h"

namespace lr {

using OutcomeList = std::vector<std::pair<std::string, RuleSetOutcome>>;
using OutcomeSender = OneShotSender<OutcomeList>;
using OutcomeReceiver = OneShotReceiver<OutcomeList>;

// Set by the waiting side when it gives up; the worker and the engine stop
// soon after.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// The compiled set of an embedded rule-set key with its expressions ready for
// the engine, or why it cannot be had ("unbekanntes Regelwerk {key}", a
// parser fault or a refusal). A set that failed is not kept.
Expected<std::shared_ptr<const PreparedRuleSet>> prepared_rule_set(std::string_view key);

void run_rule_sets(OutcomeSender sender, std::vector<std::string> keys, const std::string& xml,
                   const CancelFlag& cancel);

}  // namespace lr
