/*
 * Checks the official rule run from the choice of rule sets to the finished report. The first
 * tests call the choice and the recording of outcomes directly, with results made by hand; the
 * later ones go through run_official_rules with a replaced worker, which gets a one-shot sender,
 * the keys, the XML and a cancel flag. Live workers are counted for the whole process and the fake
 * ones refer to local variables of their test, so a test whose workers outlast their run waits for
 * a count of zero before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

#include <pthread.h>
#include <thread>

#include "core/artefacts/embedded.h"
#include "core/official/official_run.h"
#include "core/sys/process.h"

namespace lr {
namespace {

using namespace std::chrono_literals;

using Syntax = InvoiceSyntax;
using Standard = InvoiceStandard;

// The defaults describe a complete EN 16931 invoice; a case names only what differs from that.
InvoiceFormat format(Syntax syntax, Standard standard = Standard::En16931, bool capable = true) {
  InvoiceFormat f;
  f.syntax = syntax;
  f.document = "Invoice";
  f.standard = standard;
  f.einvoiceCapable = capable;
  return f;
}

TEST(OfficialRun, WhichRuleSetsApply) {
  // The syntax decides here, not the standard: this format counts as capable and still gets the
  // ZUGFeRD 1.0 note, while the next one has the same standard in CII syntax and gets the note on
  // its profile.
  auto zf1 = format(Syntax::Zugferd1, Standard::Zugferd1);
  auto basic_wl = format(Syntax::Cii, Standard::Zugferd1, false);
  basic_wl.profile = "BASIC WL";
  // With no profile set, the note names the standard in its place.
  auto minimum_no_profile = format(Syntax::Cii, Standard::ZugferdFacturX, false);
  struct Case {
    InvoiceFormat f;
    std::vector<std::string> keys;
    std::optional<std::string> note;
  } cases[] = {
      {zf1, {}, "ZUGFeRD 1.0 ist nicht EN 16931-konform – die offiziellen Regeln sind nicht anwendbar."},
      {basic_wl,
       {},
       "Profil BASIC WL: Die Regeln der EN 16931 gelten nur für vollständige R-Udizododen und werden daher nicht "
       "angewendet."},
      {minimum_no_profile,
       {},
       "Profil ZUGFeRD / Factur-X: Die Regeln der EN 16931 gelten nur für vollständige R-Udizododen und werden "
       "daher nicht angewendet."},
      {format(Syntax::Ubl, Standard::En16931, false), {"en16931-ubl"}, std::nullopt},
      {format(Syntax::Ubl, Standard::XRechnung), {"en16931-ubl", "xrechnung-ubl"}, std::nullopt},
      {format(Syntax::Cii, Standard::XRechnung), {"en16931-cii", "xrechnung-cii"}, std::nullopt},
      {format(Syntax::Cii, Standard::ZugferdFacturX), {"en16931-cii"}, std::nullopt},
  };
  // The CEN set comes before the XRechnung set, and the order of the keys is compared too. The UBL
  // case shows that a false einvoiceCapable does not keep the rules from a UBL invoice.
  for (const auto& c : cases) {
    auto a = official_rule_sets(c.f);
    EXPECT_EQ(a.keys, c.keys) << to_text(c.f.syntax);
    EXPECT_EQ(a.note, c.note) << to_text(c.f.syntax);
  }
}

// Makes a hit as the rule evaluation would report it. An empty location leaves the "Fundstelle"
// part out of the finding's hint.
SchematronHit hit(std::string id, std::string flag, std::string text, std::string location = "/Invoice") {
  return {std::move(id), std::move(flag), std::move(text), std::move(location)};
}

TEST(OfficialRun, ResultFindings) {
  auto f = format(Syntax::Ubl, Standard::XRechnung);
  f.customizationId = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
  // The raw value has to match the XRechnung id exactly for the severities to be lowered; the test
  // with a trailing line break further down shows the other case.
  f.customizationIdRaw = *f.customizationId;
  RuleSetResult cen;
  cen.evaluated = 10;
  // The id in brackets and the signs after it are cut from the message. BT-24 is the first term in
  // the text, so it becomes the finding's bt, not BT-1.
  cen.hits = {hit("BR-01", "fatal", "  [BR-01]- : Eine Rechnung (BT-24) muss BT-1 haben."),
              hit("BR-CL-21", "fatal", "[BR-CL-21]-Item classification (BT-158)", ""),
              hit("BR-CL-21", "fatal", "Klasse BT-158", "/Invoice/InvoiceLine[2]"),
              hit("R-W", "warning", "BT-x first, then BG-2 and BT-3"),
              hit("R-I", "", "Gruppe BG-25 Zeile"),
              hit("R-O", "information", "ohne Bezug")};
  // Two entries for BR-99 make one finding with the first entry's text. The name before the
  // message may hold a colon itself, as in "Kontext cac:A", so it does not end at the first colon.
  cen.unevaluable = {"BR-99: XPTY0004 [0-3]: Fehler @ /Invoice/InvoiceLine[2] in boolean(x) @ y",
                     "BR-99: XPTY0004 [0-3]: Fehler in boolean(x)", "Kontext cac:A: XPST0003 [0-1]: kaputt",
                     "Kontext cac:B: XPST0003 [0-1]: kaputt", "BR-98: " + std::string(400, 'x')};
  RuleSetResult xr;
  xr.evaluated = 5;
  // The same rule id in another rule set counts again: four different names above and this one
  // make five.
  xr.unevaluable = {"BR-99: XPTY0004 [0-3]: Fehler in boolean(x)"};
  OutcomeList outcomes;
  outcomes.emplace_back("en16931-ubl", RuleSetOutcome(cen));
  outcomes.emplace_back("xrechnung-ubl", RuleSetOutcome(xr));

  OfficialRun run;
  record_outcomes(run, f, outcomes);
  EXPECT_TRUE(run.applied);
  EXPECT_EQ(run.ruleSets,
            (std::vector<std::string>{rule_set_display_name("en16931-ubl"), rule_set_display_name("xrechnung-ubl")}));
  EXPECT_EQ(run.evaluated, 15u);
  // BR-01 error; BR-CL-21 twice lowered to warning; R-W warning; 4 + 1 unevaluable rules.
  EXPECT_EQ(run.fatal, 1u + 5u);
  EXPECT_EQ(run.warnings, 3u);
  // Rules that could not be evaluated are counted here and also among the fatal ones, since the
  // invoice's validity stays open.
  EXPECT_EQ(run.unevaluable, 5u);

  const auto& fs = run.findings;
  // Six hits, four unevaluable names of the first set and one of the second. Findings stand set by
  // set, hits before unevaluable rules.
  ASSERT_EQ(fs.size(), 11u);
  EXPECT_EQ(to_text(fs[0].severity), "error");
  EXPECT_EQ(fs[0].rule, "BR-01");
  EXPECT_EQ(to_text(fs[0].layer), "EN 16931 (CEN)");
  EXPECT_EQ(fs[0].message, "Eine Rechnung (BT-24) muss BT-1 haben.");
  EXPECT_EQ(fs[0].bt, "BT-24");
  EXPECT_EQ(fs[0].hint, "Fundstelle: /Invoice");
  const std::string kosit = "Schweregrad laut KoSIT-Prüfszenario „XRechnung“ angepasst (CEN: Fehler).";
  EXPECT_EQ(to_text(fs[1].severity), "warning");
  EXPECT_EQ(fs[1].message, "Item classification (BT-158)");
  EXPECT_EQ(fs[1].hint, kosit);
  // The parts of a hint are joined by a middle dot, the location first.
  EXPECT_EQ(fs[2].hint, "Fundstelle: /Invoice/InvoiceLine[2] · " + kosit);
  EXPECT_EQ(to_text(fs[3].severity), "warning");
  EXPECT_FALSE(fs[3].bt);  // first "BT-" has no digits; "BG-" is not tried
  // Both an empty flag and "information" end up as info and add to neither the fatal nor the
  // warning count.
  EXPECT_EQ(to_text(fs[4].severity), "info");
  EXPECT_EQ(fs[4].bt, "BG-25");
  EXPECT_EQ(to_text(fs[5].severity), "info");

  const std::string unevaluable_text =
      "Diese Regel konnte nicht ausgewertet werden – die XML ist an dieser Stelle vermutlich strukturell fehlerhaft "
      "(z. B. ein Element ist mehrfach vorhanden, das nur einmal vorkommen darf). Die Gültigkeit ist daher nicht "
      "bestätigt.";
  EXPECT_EQ(fs[6].rule, "BR-99");
  EXPECT_EQ(fs[6].message, unevaluable_text);
  // The location is taken out of the technical message and put in front, while the message itself
  // stays whole.
  EXPECT_EQ(fs[6].hint, "Fundstelle: /Invoice/InvoiceLine[2] · Technische Meldung: " + cen.unevaluable[0]);
  EXPECT_EQ(fs[7].rule, "Kontext cac:A");
  EXPECT_EQ(fs[8].rule, "Kontext cac:B");
  EXPECT_EQ(fs[8].hint, "Technische Meldung: " + cen.unevaluable[3]);
  EXPECT_EQ(fs[9].rule, "BR-98");
  // The technical message is cut to 300 characters: "BR-98: " takes seven, so 293 of the 400 x
  // remain.
  EXPECT_EQ(*fs[9].hint, "Technische Meldung: " + cen.unevaluable[4].substr(0, 300));
  EXPECT_EQ(fs[10].rule, "BR-99");
  EXPECT_EQ(to_text(fs[10].layer), "XRechnung (KoSIT)");
}

TEST(OfficialRun, UnlistedFailuresCountButMakeOneFinding) {
  RuleSetResult cen;
  cen.hits = {hit("BR-01", "fatal", "[BR-01] Text"), hit("BR-01", "fatal", "[BR-01] Text", "")};
  // An entry with unlisted set stands for that many failures and is not counted itself: 1 + 70
  // gives 71, not 72.
  cen.hits.back().unlisted = 70;
  OutcomeList outcomes;
  outcomes.emplace_back("en16931-ubl", RuleSetOutcome(cen));
  OfficialRun run;
  record_outcomes(run, format(Syntax::Ubl, Standard::En16931), outcomes);
  EXPECT_EQ(run.fatal, 71u);
  ASSERT_EQ(run.findings.size(), 2u);
  EXPECT_EQ(run.findings[1].message, "Text");
  EXPECT_EQ(run.findings[1].hint, "Weitere 70 Fundstellen dieser Regel nicht einzeln aufgeführt.");
}

TEST(OfficialRun, FailedRuleSetAndBt24) {
  auto f = format(Syntax::Cii, Standard::XRechnung);
  f.customizationId = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
  // The added line break makes the raw value differ from the id. That alone gives a finding for
  // BT-24, which comes first in the list.
  f.customizationIdRaw = *f.customizationId + "\n";
  OutcomeList outcomes;
  // A rule set that fails as a whole does not stop the run. It is left out of ruleSets, counts as
  // one unevaluable and leaves a warning that the check is incomplete.
  outcomes.emplace_back("en16931-cii", RuleSetOutcome(fail("kaputt")));
  RuleSetResult xr;
  xr.hits = {hit("BR-CL-21", "fatal", "x")};  // no scenario: the raw BT-24 is not exact
  outcomes.emplace_back("xrechnung-cii", RuleSetOutcome(xr));
  OfficialRun run;
  record_outcomes(run, f, outcomes);
  EXPECT_TRUE(run.applied);
  EXPECT_EQ(run.ruleSets, std::vector<std::string>{rule_set_display_name("xrechnung-cii")});
  EXPECT_EQ(run.unevaluable, 1u);
  EXPECT_EQ(run.fatal, 2u);
  ASSERT_EQ(run.findings.size(), 3u);
  EXPECT_EQ(run.findings[0].rule, "BT-24");
  EXPECT_EQ(run.findings[0].bt, "BT-24");
  EXPECT_EQ(to_text(run.findings[0].layer), "XRechnung (KoSIT)");
  EXPECT_EQ(run.findings[1].rule, "SCHEMATRON");
  EXPECT_EQ(to_text(run.findings[1].severity), "warning");
  EXPECT_EQ(run.findings[1].message,
            "Regelwerk konnte nicht angewendet werden: kaputt – die Prüfung ist unvollständig.");
  // Without the XRechnung scenario BR-CL-21 keeps its severity as an error; in the test with the
  // exact id it became a warning.
  EXPECT_EQ(to_text(run.findings[2].severity), "error");
}

// Fake workers: the run must end with the German texts whatever the worker does.
struct FakeCase {
  const char* name;
  RuleWorker worker;
  bool timed_out;
  std::string reason;
};

// Three ways to give no answer: running past the limit, throwing, and returning without a send.
// Only the first counts as a timeout; the other two are reported as an internal error. None of
// them may look like an applied check.
TEST(OfficialRun, WorkerThatDoesNotAnswer) {
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> named{false};
  FakeCase cases[] = {
      {"slow",
       [&](OutcomeSender, std::vector<std::string>, std::string, CancelFlag cancel) {
         char name[32] = {};
         // The thread's name can be read only from inside the worker. Linux allows 15 characters,
         // and "regelpruefung" has 13.
         pthread_getname_np(pthread_self(), name, sizeof name);
         named = std::string(name) == "regelpruefung";
         while (!cancel->load()) std::this_thread::sleep_for(1ms);
         // Set only after the loop has seen the flag, so it proves that the run passed its
         // cancellation on to the worker.
         saw_cancel = true;
       },
       true, "Zeitlimit von 1 s überschritten"},
      {"throwing",
       [](OutcomeSender, std::vector<std::string>, std::string, CancelFlag) { throw std::runtime_error("x"); }, false,
       "interner Fehler der Regelauswertung"},
      {"silent", [](OutcomeSender, std::vector<std::string>, std::string, CancelFlag) {}, false,
       "interner Fehler der Regelauswertung"},
  };
  for (auto& c : cases) {
    OfficialRunSettings settings{1s, c.worker};
    auto run = run_official_rules(format(Syntax::Ubl), "<x/>", settings);
    EXPECT_EQ(run.timedOut, c.timed_out) << c.name;
    EXPECT_FALSE(run.applied);
    EXPECT_TRUE(run.ruleSets.empty());
    // The same reason appears in the note after a colon and in the finding in brackets.
    EXPECT_EQ(run.note, "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: " + c.reason) << c.name;
    ASSERT_EQ(run.findings.size(), 1u);
    EXPECT_EQ(to_text(run.findings[0].severity), "warning");
    EXPECT_EQ(run.findings[0].rule, "SCHEMATRON");
    EXPECT_EQ(to_text(run.findings[0].layer), "EN 16931 (CEN)");
    EXPECT_EQ(run.findings[0].message, "Die offizielle Regelprüfung konnte nicht abgeschlossen werden (" + c.reason +
                                           "). Es gibt daher keine abschließende Bewertung.");
  }
  EXPECT_TRUE(named);
  // The overrunning worker was told to stop and has ended.
  for (auto end = std::chrono::steady_clock::now() + 60s;
       live_rule_workers() != 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  // Read only after the wait above: the run returns at its time limit, perhaps before the worker
  // has noticed the flag. The wait has a limit of its own, so a stuck worker fails the test
  // instead of hanging it.
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(live_rule_workers(), 0u);
}

TEST(OfficialRun, LiveWorkersAreCapped) {
  // Workers that ignore cancellation hold their places until released.
  std::atomic<bool> release{false};
  // Counts the workers that really began, which can be fewer than the runs.
  std::atomic<unsigned> started{0};
  RuleWorker stubborn = [&](OutcomeSender, std::vector<std::string>, std::string, CancelFlag) {
    ++started;
    while (!release) std::this_thread::sleep_for(1ms);
  };
  // Two runs more than there are places. With a cap of 4, six runs start, four workers begin and
  // the other two runs find no place; all six report a timeout.
  const unsigned cap = max_rule_workers();
  std::vector<std::future<OfficialRun>> runs;
  for (unsigned i = 0; i < cap + 2; ++i)
    runs.push_back(std::async(std::launch::async, [&] {
      return run_official_rules(format(Syntax::Ubl), "<x/>", OfficialRunSettings{1s, stubborn});
    }));
  for (auto& r : runs) EXPECT_TRUE(r.get().timedOut);
  EXPECT_EQ(started.load(), cap);
  // A run that has timed out does not free its place; the place stays taken until the worker
  // itself returns.
  EXPECT_EQ(live_rule_workers(), cap);
  // From here the workers can end. They read release and started by reference, so the test must
  // not return while one is still alive.
  release = true;
  for (auto end = std::chrono::steady_clock::now() + 60s;
       live_rule_workers() != 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(live_rule_workers(), 0u);
}

TEST(OfficialRun, AnswersArriveInKeyOrder) {
  // An empty result stands for a rule set that ran without hits, which is enough for the run to
  // count as applied.
  RuleWorker echo = [](OutcomeSender s, std::vector<std::string> keys, std::string, CancelFlag) {
    OutcomeList list;
    for (auto& k : keys) list.emplace_back(k, RuleSetOutcome(RuleSetResult{}));
    s.send(std::move(list));
  };
  auto run = run_official_rules(format(Syntax::Ubl, Standard::XRechnung), "<x/>", OfficialRunSettings{1s, echo});
  EXPECT_TRUE(run.applied);
  EXPECT_FALSE(run.timedOut);
  EXPECT_FALSE(run.note);
  EXPECT_EQ(run.ruleSets.size(), 2u);
  EXPECT_FALSE(run.xsd);  // no schema set for an unknown root
}

// Environment variables pass to a child process, so parent and child agree on one mark file
// through this one.
constexpr char kMarkVar[] = "LR_TEST_WORKER_EXIT_MARK";

// At program end the rule workers are ended and joined before the
// libraries' own exit code runs: a worker idling after its run leaves, and
// what it frees on its way out (its thread-local objects) is done before the
// process is gone.
TEST(OfficialRun, ProgramEndJoinsTheWorkers) {
  // In this style the child starts the test program afresh and runs this test from its beginning,
  // instead of going on from a fork of a process that has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The check runs again in a new process, which finds the mark's name in kMarkVar.
  if (!std::getenv(kMarkVar)) {
    // Only the parent gets here. Were the child to build the name from its own process id, the
    // parent would look for the wrong file.
    const auto name = "lr-worker-exit-" + std::to_string(current_process_id());
    ::setenv(kMarkVar, (std::filesystem::temp_directory_path() / name).c_str(), 1);
  }
  const std::filesystem::path mark = std::getenv(kMarkVar);
  // Removes a mark left by an earlier run, which would otherwise let the test pass without any
  // join.
  std::filesystem::remove(mark);
  EXPECT_EXIT(
      {
        RuleWorker tidy = [](OutcomeSender s, std::vector<std::string> keys, std::string, CancelFlag) {
          // Its destructor runs when the worker thread ends, not when the worker function returns.
          // The 200 ms make the difference visible: a program end that did not wait for the thread
          // would be over before the mark is written.
          struct Leaving {
            ~Leaving() {
              std::this_thread::sleep_for(200ms);
              std::ofstream(std::getenv(kMarkVar)) << "fertig";
            }
          };
          // Built when the first job on this thread reaches the line, and kept while the thread
          // idles afterwards.
          thread_local Leaving leaving;
          (void)leaving;
          OutcomeList list;
          for (auto& k : keys) list.emplace_back(k, RuleSetOutcome(RuleSetResult{}));
          s.send(std::move(list));
        };
        const auto run = run_official_rules(format(Syntax::Ubl), "<x/>", OfficialRunSettings{1s, tidy});
        std::exit(run.applied ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Looked at in the parent once the child is gone, so the file can only come from a worker that
  // finished leaving.
  EXPECT_TRUE(std::filesystem::exists(mark));
  std::filesystem::remove(mark);
}

}  // namespace
}  // namespace lr
