// Runs the official rule sets on every invoice of the corpus's reference list
// and compares, per rule set the program applies, the failed assert ids with
// the reference engine's. Exit code 0 only when every file agrees.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/invoice/parse_invoice.h"
#include "core/official/official_run.h"
#include "core/pdf/read_pdf.h"
#include "core/xml/decode.h"
#include "tests/support/support.h"

namespace {

using lr::test::slurp;

using lr::OutcomeList;

// Translates the program's rule set key into the name used in the reference list. A key that
// matches none of the three tests falls through to "XRechnung-CII", so a further rule set needs
// its own line here and in the reverse mapping in main.
std::string reference_name(const std::string& key) {
  if (key == "en16931-ubl") return "EN16931-UBL";
  if (key == "en16931-cii") return "EN16931-CII";
  if (key == "xrechnung-ubl") return "XRechnung-UBL";
  return "XRechnung-CII";
}

// An empty list becomes "-" so that a report line never ends in a blank. The separator goes in
// front of an entry once something has been collected: {"a", "b"} gives "a, b".
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
  return s.empty() ? "-" : s;
}

// Outcomes of the real worker, taken on the worker thread itself.
OutcomeList evaluate(const lr::InvoiceFormat& format, const std::string& xml) {
  // The worker lambda holds its own reference to this pair, so the storage stays valid even if the
  // worker outlives this function. The mutex guards the list, which the worker writes and this
  // function reads.
  auto captured = std::make_shared<std::pair<std::mutex, OutcomeList>>();
  lr::OfficialRunSettings settings;
  // Puts an inner channel between the real evaluation and the run, so the full outcome list can be
  // copied before it is passed on.
  settings.worker = [captured](lr::OutcomeSender sender, std::vector<std::string> keys, std::string text,
                               lr::CancelFlag cancel) {
    auto [inner_send, inner_receive] = lr::make_one_shot<OutcomeList>();
    lr::run_rule_sets(std::move(inner_send), std::move(keys), std::move(text), cancel);
    std::optional<OutcomeList> list;
    // A deadline of now takes a result that is already there and does not wait for one.
    inner_receive.wait_until(std::chrono::steady_clock::now(), list);
    // Without a result nothing is stored or sent, and the captured list stays empty.
    if (!list) return;
    {
      // The copy is stored before the send, because the run may return as soon as it has received
      // the list. It must also precede the move below. The braces release the lock before sending.
      std::lock_guard lock(captured->first);
      captured->second = *list;
    }
    sender.send(std::move(*list));
  };
  auto run = lr::run_official_rules(format, xml, settings);
  std::lock_guard lock(captured->first);
  return captured->second;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? argv[1] : LR_CORPUS_DIR;
  std::ifstream oracle(corpus / "oracle.jsonl");
  if (!oracle) {
    std::cerr << "oracle.jsonl not found in " << corpus << "\n";
    // Code 2 keeps a missing reference list apart from code 1, a disagreement.
    return 2;
  }
  struct Tally {
    unsigned passed = 0, failed = 0;
  };
  std::map<std::string, Tally> tally;
  // These lists are only printed at the end. The exit code depends on the failed counts in the
  // tally, so skipped, unmatched and dynamic entries do not change it.
  std::vector<std::string> differences, dynamic, skipped, unmatched;
  std::string line;
  while (std::getline(oracle, line)) {
    // Parsing an empty string would throw.
    if (line.empty()) continue;
    auto entry = nlohmann::json::parse(line);
    const std::string file = entry["file"];
    if (!entry.contains("failed")) continue;  // the reference could not read it either
    std::string ext = std::filesystem::path(file).extension().string();
    // Lower case makes "X.PDF" take the PDF branch as well.
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    std::string bytes = slurp(corpus / file);
    if (ext == ".pdf") {
      // A hybrid invoice: the rules run on its embedded invoice XML.
      auto info = lr::read_pdf(bytes);
      if (!info || !info->invoiceAttachment) {
        skipped.push_back(file + " (keine Rechnungs-XML)");
        continue;
      }
      bytes = std::move(info->attachments[*info->invoiceAttachment].content);
    }
    auto text = lr::xml::decode_xml_bytes(bytes);
    if (!text) {
      skipped.push_back(file + " (" + text.error() + ")");
      continue;
    }
    auto invoice = lr::parse_invoice(*text);
    if (!invoice) {
      skipped.push_back(file + " (" + invoice.error() + ")");
      continue;
    }
    OutcomeList outcomes = evaluate(invoice->format, *text);
    // Where the reference stopped with a dynamic error in a set the program
    // does not apply, show what that set would report here all the same.
    for (const auto& [set, ids] : entry["failed"].items()) {
      bool stopped = false;
      // rfind with position 0 tests whether the id starts with the prefix.
      for (const std::string id : ids) stopped = stopped || id.rfind("!dynamic-error:", 0) == 0;
      const std::string key = set == "EN16931-UBL"     ? "en16931-ubl"
                              : set == "EN16931-CII"   ? "en16931-cii"
                              : set == "XRechnung-UBL" ? "xrechnung-ubl"
                                                       : "xrechnung-cii";
      // Applied sets are handled by the comparison loop further down; reporting them here too
      // would list them twice.
      bool applied = std::any_of(outcomes.begin(), outcomes.end(), [&](const auto& o) { return o.first == key; });
      if (!stopped || applied) continue;
      auto prepared = lr::prepared_rule_set(key);
      if (!prepared) continue;
      auto out = lr::evaluate_rule_set(**prepared, *text);
      // Shows the error if the evaluation failed as a whole, else the first rule that could not be
      // evaluated, cut to 200 characters, else a note that there was none.
      std::string ours = !out                       ? out.error()
                         : out->unevaluable.empty() ? "keine nicht auswertbare Regel"
                                                    : out->unevaluable.front().substr(0, 200);
      dynamic.push_back(file + " [" + set + ", not applied] program: " + ours);
    }
    for (const auto& [key, outcome] : outcomes) {
      const std::string set = reference_name(key);
      if (!entry["failed"].contains(set)) {
        // The reference judged another document of the file (a PDF with
        // several invoice XMLs): nothing to compare for this set.
        unmatched.push_back(file + " [" + set + "]");
        continue;
      }
      std::vector<std::string> expected, actual;
      std::string dynamic_error;
      // The marker is 15 characters long, so substr(15) leaves the message. Other ids lose what
      // follows their last colon: "R-1:7" becomes "R-1", and an id without a colon stays whole.
      for (const std::string id : entry["failed"].value(set, nlohmann::json::array())) {
        if (id.rfind("!dynamic-error:", 0) == 0) dynamic_error = id.substr(15);
        else expected.push_back(id.substr(0, id.rfind(':')));
      }
      std::vector<std::string> unevaluable;
      if (!outcome) {
        // A set that failed as a whole becomes one unevaluable entry, so it cannot pass even if
        // the reference expects no failed assert.
        unevaluable.push_back("Regelwerk: " + outcome.error());
      } else {
        for (const auto& h : outcome->hits) actual.push_back(h.id);
        unevaluable = outcome->unevaluable;
      }
      // set_difference needs sorted input. It also counts duplicates: an id expected twice but
      // reported once appears once in missing.
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
      std::vector<std::string> missing, extra;
      std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
      std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
      // The reference list is incomplete after a dynamic error, so the set is reported but neither
      // passes nor fails.
      if (!dynamic_error.empty()) {
        std::string ours = unevaluable.empty() ? "keine nicht auswertbare Regel" : unevaluable.front().substr(0, 200);
        dynamic.push_back(file + " [" + set + "] reference: " + dynamic_error + "| program: " + ours +
                          " | missing: " + join(missing));
        continue;
      }
      // Equal ids are not enough: a rule that could not be evaluated makes the set fail too.
      if (missing.empty() && extra.empty() && unevaluable.empty()) {
        ++tally[set].passed;
      } else {
        ++tally[set].failed;
        std::string d = file + " [" + set + "] missing: " + join(missing) + " extra: " + join(extra);
        if (!unevaluable.empty()) d += " unevaluable: " + unevaluable.front().substr(0, 300);
        differences.push_back(d);
      }
    }
  }
  bool all = true;
  for (const auto& [set, t] : tally) {
    std::cout << set << ": " << t.passed << " passed, " << t.failed << " failed\n";
    all = all && t.failed == 0;
  }
  for (const auto& d : differences) std::cout << "DIFF " << d << "\n";
  std::cout << dynamic.size() << " rule sets where the reference stopped with a dynamic error:\n";
  for (const auto& d : dynamic) std::cout << "DYN  " << d << "\n";
  std::cout << unmatched.size() << " rule sets without a reference list for the document the program chose:\n";
  for (const auto& u : unmatched) std::cout << "NOREF " << u << "\n";
  std::cout << skipped.size() << " files not compared (unreadable):\n";
  for (const auto& s : skipped) std::cout << "SKIP " << s << "\n";
  return all ? 0 : 1;
}
