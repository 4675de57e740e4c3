#include "core/official/rule_check.h"

#include <map>
#include <mutex>

#include "core/artefacts/embedded.h"
#include "core/schematron/evaluate.h"

namespace lr {
namespace {

// Compiled and prepared sets by key, shared read-only by all runs of the
// process. Compiling is deterministic, so a shared set gives exactly the
// results a freshly compiled one would.
struct SetCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const PreparedRuleSet>, std::less<>> sets;
};
SetCache& cache() {
  static auto* c = new SetCache;  // outlives detached workers at exit
  return *c;
}

}  // namespace

Expected<std::shared_ptr<const PreparedRuleSet>> prepared_rule_set(std::string_view key) {
  auto& c = cache();
  // One compile per key even when runs start together: the lock is held
  // while compiling.
  std::lock_guard lock(c.mutex);
  if (auto it = c.sets.find(key); it != c.sets.end()) return it->second;
  auto text = rule_set_text(key);
  if (!text) return fail("unbekanntes Regelwerk " + std::string(key));
  auto set = compile_schematron(*text, rule_set_include_text());
  if (!set) return fail(set.error());
  auto prepared = std::make_shared<const PreparedRuleSet>(prepare_rule_set(std::move(*set)));
  c.sets.emplace(std::string(key), prepared);
  return prepared;
}

void run_rule_sets(OutcomeSender sender, std::vector<std::string> keys, const std::string& xml, const CancelFlag& cancel) {
  OutcomeList outcomes;
  for (auto& key : keys) {
    if (cancel && cancel->load()) return;  // nobody waits any more
    auto prepared = prepared_rule_set(key);
    if (!prepared) {
      outcomes.emplace_back(std::move(key), fail(prepared.error()));
      continue;
    }
    outcomes.emplace_back(std::move(key), evaluate_rule_set(**prepared, xml, cancel.get()));
  }
  sender.send(std::move(outcomes));
}

}  // namespace lr
