#pragma once
// What the evaluation of one rule set yields: failed asserts per node, the
// expressions that could not be evaluated, and how many assert evaluations
// were attempted; or one text saying why the rule set could not run at all.

#include <cstdint>
#include <string>
#include <vector>

#include "core/lib/expected.h"

namespace lr {

struct SchematronHit {
  std::string id;
  std::string flag;
  std::string text;
  std::string location;
  // Not 0: stands for that many further failures of the assert, unlisted and
  // without location.
  std::uint64_t unlisted = 0;
};

// A hostile document can fail one assert millions of times; past this many
// failures of one assert on one document they are only counted.
inline constexpr std::uint64_t kListedHitsPerAssert = 10000;

struct RuleSetResult {
  std::vector<SchematronHit> hits;
  // "{id}: {error} in {expr}", "{id}: {error} @ {location} in {expr}" or
  // "Kontext {context}: {error}".
  std::vector<std::string> unevaluable;
  std::uint64_t evaluated = 0;
};

using RuleSetOutcome = Expected<RuleSetResult>;

}  // namespace lr
