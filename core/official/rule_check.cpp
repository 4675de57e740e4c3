#include "core/official/rule_check.h"

#include <map>
#include <memory>
#include <mutex>

#include "core/artefacts/embedded.h"
#include "core/schematron/evaluate.h"
#include "core/sys/thread.h"

namespace lr {
namespace {

// Compiled and prepared sets by key, shared read-only by all runs of the
// process. Compiling is deterministic, so a shared set gives exactly the
// results a freshly compiled one would. Each key has its own lock, so that
// different sets compile at the same time and one set compiles once even
// when runs start together.
struct SetEntry {
  std::mutex mutex;
  std::shared_ptr<const PreparedRuleSet> set;
};
struct SetCache {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<SetEntry>, std::less<>> entries;
};
SetCache& cache() {
  static auto* c = new SetCache;  // outlives detached workers at exit
  return *c;
}

SetEntry& entry(std::string_view key) {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  auto it = c.entries.find(key);
  if (it == c.entries.end()) it = c.entries.emplace(std::string(key), std::make_unique<SetEntry>()).first;
  return *it->second;
}

// Compiled, or being compiled by another run right now: no thread of ours
// would help.
bool compiled_or_compiling(std::string_view key) {
  SetEntry& e = entry(key);
  std::unique_lock lock(e.mutex, std::try_to_lock);
  return !lock.owns_lock() || e.set != nullptr;
}

}  // namespace

Expected<std::shared_ptr<const PreparedRuleSet>> prepared_rule_set(std::string_view key) {
  SetEntry& e = entry(key);
  std::lock_guard lock(e.mutex);
  if (e.set) return e.set;
  auto text = rule_set_text(key);
  if (!text) return fail("unbekanntes Regelwerk " + std::string(key));
  auto set = compile_schematron(*text, rule_set_include_text());
  if (!set) return fail(set.error());
  e.set = std::make_shared<const PreparedRuleSet>(prepare_rule_set(std::move(*set)));
  return e.set;
}

void run_rule_sets(OutcomeSender sender, std::vector<std::string> keys, const std::string& xml,
                   const CancelFlag& cancel) {
  // Sets not compiled yet compile side by side: all but the first each on a
  // thread of its own while this one reads the invoice and compiles the first.
  std::vector<JoinableThread> compiling;
  struct JoinAll {
    std::vector<JoinableThread>& threads;
    ~JoinAll() {
      for (auto& t : threads) t.join();
    }
  } join_all{compiling};  // on every way out, the send first
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (compiled_or_compiling(keys[i])) continue;
    auto thread = JoinableThread::start("regelsatz", kRuleCompileStack,
                                        [key = keys[i]] { static_cast<void>(prepared_rule_set(key)); });
    if (thread) compiling.push_back(std::move(*thread));
  }
  // One tree of the invoice serves every set.
  auto loaded = load_rule_document(xml);
  OutcomeList outcomes;
  for (auto& key : keys) {
    if (cancel && cancel->load()) return;  // nobody waits any more
    auto prepared = prepared_rule_set(key);
    if (!prepared) {
      outcomes.emplace_back(std::move(key), fail(prepared.error()));
      continue;
    }
    if (!loaded) {
      outcomes.emplace_back(std::move(key), fail(loaded.error()));
      continue;
    }
    outcomes.emplace_back(std::move(key), evaluate_rule_set(**prepared, *loaded, cancel.get()));
  }
  sender.send(std::move(outcomes));
}

}  // namespace lr
