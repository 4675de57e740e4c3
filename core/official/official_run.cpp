#include "core/official/official_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/artefacts/embedded.h"
#include "core/official/kosit.h"
#include "core/schematron/rewrite.h"
#include "core/sys/thread.h"
#include "core/xsd/xsd.h"

namespace lr {
namespace {

constexpr std::size_t kWorkerStack = 268435456;  // reserved, not committed
constexpr char kWorkerName[] = "regelpruefung";

// Live workers, counted until their run really ends, so that cancelled
// ones still winding down keep their place. Never destroyed: detached
// workers may outlive static destruction at exit.
struct WorkerSlots {
  std::mutex mutex;
  std::condition_variable freed;
  unsigned live = 0;
};
WorkerSlots& slots() {
  static auto* s = new WorkerSlots;
  return *s;
}

bool acquire_slot(std::chrono::steady_clock::time_point deadline) {
  auto& s = slots();
  std::unique_lock lock(s.mutex);
  if (!s.freed.wait_until(lock, deadline, [&] { return s.live < max_rule_workers(); })) return false;
  ++s.live;
  return true;
}

void release_slot() {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  --s.live;
  s.freed.notify_all();
}

struct WorkerStart {
  RuleWorker worker;
  std::optional<OutcomeSender> sender;
  std::vector<std::string> keys;
  std::string xml;
  std::shared_ptr<std::atomic<bool>> cancel;  // also raised at program end
};

// Runs one rule check. Nothing may leave it: a failure drops the sender
// unsent, which the waiting run reports as an internal fault.
void run_worker(std::unique_ptr<WorkerStart> start) {
  try {
    OutcomeSender sender = std::move(*start->sender);
    start->sender.reset();
    start->worker(std::move(sender), std::move(start->keys), std::move(start->xml), start->cancel);
  } catch (...) {
  }
}

// Worker threads stay a little while for the next run once theirs is done:
// a batch then does not make and tear down a thread (and its stack
// reservation) per document, and an idle program keeps none. There are never
// more threads than places, since a run starts only with a place taken and a
// thread counts as idle before it gives its place back. Never destroyed,
// like the places.
//
// At program end every worker is ended and joined, running rule checks
// cancelled, before the libraries' own exit code runs: a worker that lingered
// into the exit would otherwise free documents (thread-local caches) while
// libxml2 tears down its locks.
constexpr auto kIdleWorkerLinger = std::chrono::seconds(2);
constexpr auto kExitWait = std::chrono::seconds(10);
struct WorkerThread {
  JoinableThread thread;
  std::shared_ptr<std::atomic<bool>> running;  // the cancel flag of its current run
};
struct WorkerThreads {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable retired;
  std::vector<std::unique_ptr<WorkerStart>> queue;
  unsigned idle = 0;
  bool closing = false;  // the program ends: no thread waits for more work
  bool linger = true;    // idle threads wait kIdleWorkerLinger for the next run
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, WorkerThread> threads;  // not yet left
  std::vector<JoinableThread> ended;              // left, not yet joined
};
WorkerThreads& worker_threads() {
  static auto* w = new WorkerThreads;
  return *w;
}

void join_all(std::vector<JoinableThread> threads) {
  for (auto& t : threads) t.join();
}

// glibc gives a thread its own heap and makes it usable a page at a time as
// the thread's allocations reach its end, each step an mprotect that holds up
// the page faults of every other thread meanwhile: compiling the rule sets
// took over a thousand of them beside the schema check. Blocks taken and given
// back in order at the thread's start make the space usable in a few steps;
// giving them back returns their pages, so the thread holds no more memory.
constexpr std::size_t kHeapBlock = 96 * 1024;  // below the size that glibc maps on its own
constexpr std::size_t kHeapBlocks = 96;
void prepare_thread_heap() {
  std::array<void*, kHeapBlocks> blocks{};
  for (void*& b : blocks) {
    b = std::malloc(kHeapBlock);
    if (b) static_cast<volatile char*>(b)[0] = 0;  // used, so that the pair is not left out
  }
  for (void* b : blocks) std::free(b);
}

void rule_check_thread(std::uint64_t id) {
  prepare_thread_heap();
  auto& w = worker_threads();
  for (;;) {
    std::unique_ptr<WorkerStart> start;
    {
      std::unique_lock lock(w.mutex);
      const bool got =
          w.work.wait_for(lock, kIdleWorkerLinger, [&] { return !w.queue.empty() || w.closing || !w.linger; });
      if (!got || w.queue.empty()) {
        --w.idle;
        // Joins the threads that left before, so that at most one that has
        // left stays unjoined; this one is joined by the next.
        auto before = std::exchange(w.ended, {});
        auto self = w.threads.find(id);
        w.ended.push_back(std::move(self->second.thread));
        w.threads.erase(self);
        w.retired.notify_all();
        lock.unlock();
        join_all(std::move(before));
        return;
      }
      start = std::move(w.queue.back());
      w.queue.pop_back();
      w.threads[id].running = start->cancel;
      if (w.closing) start->cancel->store(true);
    }
    run_worker(std::move(start));
    {
      std::lock_guard lock(w.mutex);
      w.threads[id].running.reset();
      ++w.idle;
    }
    release_slot();
  }
}

// Ends the workers at program end (registered with atexit, so it runs before
// the shared libraries' destructors). A worker that does not stop within
// kExitWait is left as it is.
void end_rule_workers() {
  auto& w = worker_threads();
  std::vector<JoinableThread> left;
  {
    std::unique_lock lock(w.mutex);
    w.closing = true;
    for (auto& [id, t] : w.threads)
      if (t.running) t.running->store(true);
    w.work.notify_all();
    w.retired.wait_for(lock, kExitWait, [&] { return w.threads.empty(); });
    left = std::exchange(w.ended, {});
  }
  join_all(std::move(left));
}

// Hands the run to an idle worker thread or starts one; the OS error text
// when no thread can be had.
std::optional<std::string> start_worker(std::unique_ptr<WorkerStart> start) {
  static std::once_flag exit_hook;
  std::call_once(exit_hook, [] { std::atexit(end_rule_workers); });
  auto& w = worker_threads();
  std::vector<JoinableThread> left;
  {
    std::lock_guard lock(w.mutex);
    if (w.idle == 0) {
      const std::uint64_t id = w.next_id++;
      auto thread = JoinableThread::start(kWorkerName, kWorkerStack, [id] { rule_check_thread(id); });
      if (!thread) return thread.error();
      w.threads[id].thread = std::move(*thread);
    } else {
      --w.idle;
    }
    w.queue.push_back(std::move(start));
    w.work.notify_one();
    left = std::exchange(w.ended, {});
  }
  join_all(std::move(left));
  return std::nullopt;
}

Layer layer_of(std::string_view key) { return key.rfind("xrechnung", 0) == 0 ? Layer::Kosit : Layer::Cen; }

std::string_view german_severity(Severity s) {
  if (s == Severity::Error) return "Fehler";
  if (s == Severity::Warning) return "Warnung";
  return "Hinweis";
}

std::string cleaned_text(const SchematronHit& hit) {
  std::string t(trim_ws(hit.text));
  const std::string tag = "[" + hit.id + "]";
  if (t.rfind(tag, 0) == 0) t.erase(0, tag.size());
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '-' || t[i] == ':')) ++i;
  return std::string(trim_ws(std::string_view(t).substr(i)));
}

std::optional<std::string> term_after(std::string_view text, std::string_view marker) {
  auto p = text.find(marker);
  if (p == std::string_view::npos) return std::nullopt;
  std::size_t e = p + marker.size();
  while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
  if (e == p + marker.size()) return std::nullopt;
  return std::string(text.substr(p, e - p));
}

std::optional<std::string> business_term(std::string_view text) {
  if (text.find("BT-") != std::string_view::npos) return term_after(text, "BT-");
  return term_after(text, "BG-");
}

// The rule an unevaluable entry is about. Context entries keep the whole
// context so that different contexts are reported apart.
std::string unevaluable_rule(std::string_view entry) {
  if (entry.rfind("Kontext ", 0) == 0) {
    auto p = entry.find(": ");
    return std::string(entry.substr(0, p));
  }
  return std::string(entry.substr(0, entry.find(':')));
}

std::string unevaluable_location(std::string_view entry) {
  auto p = entry.find(" @ ");
  if (p == std::string_view::npos) return {};
  std::string_view rest = entry.substr(p + 3);
  rest = rest.substr(0, rest.find(" @ "));
  return std::string(rest.substr(0, rest.find(" in ")));
}

const std::string kNotFinished =
    "Die offizielle Regelprüfung konnte nicht abgeschlossen werden ({}). Es gibt daher keine abschließende "
    "Bewertung.";

std::string fill(std::string_view pattern, std::string_view value) {
  std::string s(pattern);
  auto p = s.find("{}");
  if (p != std::string::npos) s.replace(p, 2, value);
  return s;
}

}  // namespace

unsigned max_rule_workers() {
  static const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  return n;
}

void stop_lingering_rule_workers() {
  auto& w = worker_threads();
  std::lock_guard lock(w.mutex);
  w.linger = false;
  w.work.notify_all();
}

unsigned live_rule_workers() {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  return s.live;
}

Applicability official_rule_sets(const InvoiceFormat& f) {
  Applicability a;
  const bool xr = f.standard == InvoiceStandard::XRechnung;
  if (f.syntax == InvoiceSyntax::Ubl) {
    a.keys = {"en16931-ubl"};
    if (xr) a.keys.push_back("xrechnung-ubl");
  } else if (f.syntax == InvoiceSyntax::Cii) {
    if (!f.einvoiceCapable) {
      a.note = fill(
          "Profil {}: Die Regeln der EN 16931 gelten nur für vollständige R-Udizododen und werden "
          "daher nicht angewendet.",
          f.profile ? std::string_view(*f.profile) : to_text(f.standard));
    } else {
      a.keys = {"en16931-cii"};
      if (xr) a.keys.push_back("xrechnung-cii");
    }
  } else {
    a.note = "ZUGFeRD 1.0 ist nicht EN 16931-konform – die offiziellen Regeln sind nicht anwendbar.";
  }
  return a;
}

void record_outcomes(OfficialRun& run, const InvoiceFormat& format, const OutcomeList& outcomes) {
  const auto scenario = kosit_severity(format);

  if (format.standard == InvoiceStandard::XRechnung && format.customizationIdRaw &&
      (!format.customizationId || *format.customizationId != *format.customizationIdRaw)) {
    ++run.fatal;
    push_finding_text(run.findings, Severity::Error, "BT-24", Layer::Kosit, "BT-24",
                      "Die Spezifikationskennung (BT-24) enthält Leerzeichen oder Zeilenumbrüche vor oder nach der "
                      "Kennung. Das KoSIT-Prüftool vergleicht exakt und ordnet die Rechnung dann keinem "
                      "Prüfszenario zu – sie würde abgewiesen.");
  }

  for (const auto& [key, outcome] : outcomes) {
    const Layer layer = layer_of(key);
    if (!outcome) {
      ++run.unevaluable;
      push_finding(
          run.findings, Severity::Warning, "SCHEMATRON", layer, std::nullopt,
          fill("Regelwerk konnte nicht angewendet werden: {} – die Prüfung ist unvollständig.", outcome.error()));
      continue;
    }
    const RuleSetResult& r = *outcome;
    run.applied = true;
    run.ruleSets.push_back(rule_set_display_name(key));
    run.completedKeys.push_back(key);
    run.evaluated += r.evaluated;

    for (const auto& hit : r.hits) {
      Severity severity = hit.flag == "fatal" || hit.flag == "error" ? Severity::Error
                          : hit.flag == "warning"                    ? Severity::Warning
                                                                     : Severity::Info;
      std::optional<std::string> note;
      if (auto level = scenario ? kosit_override(*scenario, hit.id) : std::nullopt; level && *level != severity) {
        note = "Schweregrad laut KoSIT-Prüfszenario „" + std::string(scenario->title) +
               "“ angepasst (CEN: " + std::string(german_severity(severity)) + ").";
        severity = *level;
      }
      const std::uint64_t failures = hit.unlisted ? hit.unlisted : 1;
      if (severity == Severity::Error) run.fatal += failures;
      else if (severity == Severity::Warning) run.warnings += failures;

      std::string text = cleaned_text(hit);
      auto bt = business_term(text);
      std::optional<std::string> hint;
      if (hit.unlisted)
        hint = "Weitere " + std::to_string(hit.unlisted) + " Fundstellen dieser Regel nicht einzeln aufgeführt." +
               (note ? " · " + *note : "");
      else if (!hit.location.empty()) hint = "Fundstelle: " + hit.location + (note ? " · " + *note : "");
      else hint = note;
      push_finding(run.findings, severity, hit.id, layer, bt, std::move(text), hint);
    }

    std::set<std::string> seen;
    for (const auto& entry : r.unevaluable) {
      std::string rule = unevaluable_rule(entry);
      if (!seen.insert(rule).second) continue;
      ++run.unevaluable;
      ++run.fatal;
      std::string location = unevaluable_location(entry);
      std::string hint = (location.empty() ? std::string() : "Fundstelle: " + location + " · ") +
                         "Technische Meldung: " + first_chars(entry, 300);
      push_finding_text(run.findings, Severity::Error, rule, layer, std::nullopt,
                        "Diese Regel konnte nicht ausgewertet werden – die XML ist an dieser Stelle vermutlich "
                        "strukturell fehlerhaft (z. B. ein Element ist mehrfach vorhanden, das nur einmal "
                        "vorkommen darf). Die Gültigkeit ist daher nicht bestätigt.",
                        hint);
    }
  }
}

OfficialRun run_official_rules(const InvoiceFormat& format, std::string_view xml) {
  return run_official_rules(format, xml, OfficialRunSettings{});
}

OfficialRun run_official_rules(const InvoiceFormat& format, std::string_view xml, const OfficialRunSettings& settings) {
  OfficialRun run;
  Applicability which = official_rule_sets(format);

  // The rule worker starts first when a slot is free and compiles or
  // evaluates while this thread checks the schema; the two are independent.
  // Otherwise the schema check comes first and the worker waits for a slot.
  // The time limit counts from the end of the schema check.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Named members, not a structured binding: the lambda below captures the sender.
  auto channel = make_one_shot<OutcomeList>();
  auto& sender = channel.first;
  auto& receiver = channel.second;
  std::optional<std::string> reason;
  bool started = false;
  const std::string limit_text =
      "Zeitlimit von " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings.limit).count()) +
      " s überschritten";
  auto launch = [&] {  // with a slot taken
    auto start = std::make_unique<WorkerStart>(
        WorkerStart{settings.worker, std::move(sender), which.keys, std::string(xml), cancel});
    if (auto os_error = start_worker(std::move(start))) {
      release_slot();
      reason = os_error;
    } else {
      started = true;
    }
  };
  if (!which.note && acquire_slot(std::chrono::steady_clock::now())) launch();

  XsdCheck schema = run_xsd_check(xml);
  run.xsd = std::move(schema.xsd);
  run.xsdErrors = schema.xsdErrors;
  run.findings = std::move(schema.findings);

  if (which.note) {
    run.note = std::move(which.note);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + settings.limit;
  if (!started && !reason) {
    if (acquire_slot(deadline)) launch();
    else reason = limit_text;
  }
  std::optional<OutcomeList> outcomes;
  if (started) {
    switch (receiver.wait_until(deadline, outcomes)) {
      case ReceiveStatus::Received: break;
      case ReceiveStatus::TimedOut: reason = limit_text; break;
      case ReceiveStatus::SenderGone: reason = "interner Fehler der Regelauswertung"; break;
    }
  }
  if (reason) {
    // Stops a worker that overran the limit instead of leaving it running.
    cancel->store(true);
    run.note = "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: " + *reason;
    run.timedOut = reason->rfind("Zeitlimit", 0) == 0;
    push_finding(run.findings, Severity::Warning, "SCHEMATRON", Layer::Cen, std::nullopt, fill(kNotFinished, *reason));
    return run;
  }
  record_outcomes(run, format, *outcomes);
  return run;
}

nlohmann::json to_json(const OfficialRun& r) {
  nlohmann::json j = nlohmann::json::object();
  j["applied"] = r.applied;
  j["ruleSets"] = r.ruleSets;
  j["note"] = r.note ? nlohmann::json(*r.note) : nlohmann::json(nullptr);
  j["fatal"] = r.fatal;
  j["warnings"] = r.warnings;
  j["evaluated"] = r.evaluated;
  j["unevaluable"] = r.unevaluable;
  j["timedOut"] = r.timedOut;
  j["xsd"] = r.xsd ? nlohmann::json(*r.xsd) : nlohmann::json(nullptr);
  j["xsdErrors"] = r.xsdErrors;
  return j;
}

}  // namespace lr
