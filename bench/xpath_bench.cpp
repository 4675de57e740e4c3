// XPath engine figures over the four embedded rule texts and the sample
// corpus: compile time of every rule expression, run time per invoice of
// EN 16931 plus XRechnung, and agreement of the failed asserts with the
// reference results in oracle.jsonl.
//
//   build/bench/xpath_bench ../shared/corpus

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_util.h"
#include "core/artefacts/embedded.h"
#include "core/schematron/bind.h"
#include "core/schematron/rule_set.h"
#include "core/xpath/xpath.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock is monotonic, so a change of the system time during a run cannot distort or
// negate a figure.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// "a | b" at bracket depth zero becomes "//(a) | //(b)"; absolute parts stay.
std::string context_expression(std::string_view ctx) {
  // One pass over the characters tracks the open quote and the bracket depth, so a bar inside a
  // string or a predicate does not split. "cbc:ID | /ubl:Invoice" gives "//(cbc:ID) |
  // /ubl:Invoice", while "a[b | c]" stays one part and gives "//(a[b | c])".
  std::vector<std::string> parts;
  std::string cur;
  char quote = 0;
  int depth = 0;
  for (char c : ctx) {
    // Inside a string literal only the same quote character ends it; brackets and bars there are
    // plain text. A doubled quote closes and reopens the literal at once, which leaves the state
    // right.
    if (quote) {
      if (c == quote) quote = 0;
      cur += c;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    else if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') --depth;
    if (c == '|' && depth == 0) {
      parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  // The last part has no bar after it, so it is added here; a context without any bar is this one
  // part.
  parts.push_back(cur);
  std::string out;
  for (std::string p : parts) {
    while (!p.empty() && std::isspace(static_cast<unsigned char>(p.front()))) p.erase(0, 1);
    while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back()))) p.pop_back();
    // Blank parts are dropped, since "//()" would otherwise get into the expression.
    if (p.empty()) continue;
    if (!out.empty()) out += " | ";
    // A rule context matches nodes at any depth, but run_set evaluates from the document root,
    // hence the "//" before relative parts. The parentheses keep the whole part together as one
    // step.
    out += p[0] == '/' ? p : "//(" + p + ")";
  }
  return out;
}

// A null program marks an assert that did not compile; run_set passes over it. Id and flag are
// joined as "id:flag" to compare with the reference.
struct Assert {
  std::string id, flag;
  lr::xpath::ProgramPtr program;
};
// With a null context the rule and its asserts are skipped, and its nodes stay free for later
// rules of the pattern.
struct Rule {
  lr::xpath::ProgramPtr context;
  std::vector<Assert> asserts;
};
// Outer vector: patterns; inner vector: the rules of one pattern in source order. That order must
// be kept, because the first rule that selects a node claims it.
struct RuleSet {
  std::string key;
  std::vector<std::vector<Rule>> patterns;
  std::size_t expressions = 0, failures = 0;
  double compile_ms = 0;
};

// Works in three steps: assemble all texts, compile them under the clock, then rebuild the pattern
// and rule structure from the flat list. If the Schematron text itself does not compile, the set
// comes back without patterns and the reason is in `errors`.
RuleSet prepare(const std::string& key, std::vector<std::string>& errors) {
  RuleSet rs;
  rs.key = key;
  auto text = lr::rule_set_text(key);
  auto set = lr::compile_schematron(*text, lr::rule_set_include_text());
  if (!set) {
    errors.push_back(key + ": " + set.error());
    return rs;
  }
  lr::xpath::StaticContext sc;
  for (const auto& ns : set->namespaces) sc.declare_namespace(ns.prefix, ns.uri);
  sc.declare_namespace("xs", lr::xpath::kXsNamespace);
  // Build every text first so that only compilation is timed.
  struct Pending {
    std::size_t pattern;
    bool context;
    std::string id, flag, text;
  };
  // Each rule puts its context first and its asserts directly after it; the rebuilding loop below
  // relies on this order.
  std::vector<Pending> texts;
  for (std::size_t p = 0; p < set->patterns.size(); ++p) {
    for (const auto& rule : set->patterns[p]) {
      std::string ctx = context_expression(rule.context);
      texts.push_back({p, true, "", "", lr::bind_expression(*set, {ctx}) + ctx});
      std::string lets;
      // Lets are folded into every assert of the rule: a = 1 and b = $a become "let $a := (1), $b
      // := ($a) return boolean(...)". A later let can therefore use an earlier one.
      for (const auto& l : rule.lets) lets += (lets.empty() ? "let $" : ", $") + l.name + " := (" + l.value + ")";
      if (!lets.empty()) lets += " return ";
      for (const auto& a : rule.asserts) {
        // The let values are part of the assembled text too, so they are handed to bind_expression
        // along with the test.
        std::vector<std::string_view> exprs{a.test};
        for (const auto& l : rule.lets) exprs.push_back(l.value);
        texts.push_back({p, false, a.id, a.flag, lr::bind_expression(*set, exprs) + lets + "boolean(" + a.test + ")"});
      }
    }
  }
  // Sized up front so that a pattern without rules keeps its place and the stored indexes stay
  // valid.
  rs.patterns.resize(set->patterns.size());
  auto t0 = Clock::now();
  std::vector<lr::xpath::Result<lr::xpath::ProgramPtr>> programs;
  programs.reserve(texts.size());
  for (const auto& t : texts) programs.push_back(lr::xpath::compile(t.text, sc));
  rs.compile_ms = ms_since(t0);
  // programs[i] belongs to texts[i]; both lists must keep the same length and order.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Pending& t = texts[i];
    ++rs.expressions;
    if (!programs[i]) {
      ++rs.failures;
      errors.push_back(key + " " + (t.context ? "Kontext" : t.id) + ": " + programs[i].error().to_string() + " in " +
                       t.text.substr(0, 300));
    }
    auto& rules = rs.patterns[t.pattern];
    if (t.context) {
      // The rule is added even when its context failed to compile. Otherwise back() below would
      // attach its asserts to the rule before it.
      rules.push_back({programs[i] ? *programs[i] : nullptr, {}});
    } else {
      rules.back().asserts.push_back({t.id, t.flag, programs[i] ? *programs[i] : nullptr});
    }
  }
  return rs;
}

// Failed asserts as "id:flag", one per context node; unevaluable count aside.
std::vector<std::string> run_set(const RuleSet& rs, const lr::xml::Document& doc, std::size_t& unevaluable,
                                 std::vector<std::string>* notes) {
  std::vector<std::string> hits;
  lr::xpath::NodeRef root{&doc, doc.root()};
  for (const auto& rules : rs.patterns) {
    // Fresh for each pattern: within a pattern a node goes to the first rule that selects it,
    // while other patterns may test the same node again.
    std::unordered_set<lr::xpath::NodeRef, lr::xpath::NodeRefHash> handled;
    for (const auto& rule : rules) {
      if (!rule.context) continue;
      auto nodes = rule.context->evaluate(root);
      if (!nodes) {
        // A context that fails counts once, whereas a failing assert counts once for each node it
        // is tried on.
        ++unevaluable;
        if (notes) notes->push_back("Kontext: " + nodes.error().to_string());
        continue;
      }
      std::vector<lr::xpath::NodeRef> mine;
      // insert() reports true only for a node not seen before in this pattern, which also removes
      // duplicates within one result.
      for (const auto& it : *nodes)
        if (it.is_node() && handled.insert(it.as_node()).second) mine.push_back(it.as_node());
      if (mine.empty()) continue;
      for (const auto& a : rule.asserts) {
        if (!a.program) continue;
        for (const auto& n : mine) {
          auto ok = a.program->evaluate_boolean(n);
          if (!ok) {
            ++unevaluable;
            if (notes) notes->push_back(a.id + ": " + ok.error().to_string());
          } else if (!*ok) {
            // One entry per node: an assert that fails on two nodes is listed twice, and the
            // comparison in main counts both.
            hits.push_back(a.id + ":" + a.flag);
          }
        }
      }
    }
  }
  // main compares this list with a sorted reference and feeds it to set_difference, which needs
  // sorted input.
  std::sort(hits.begin(), hits.end());
  return hits;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path corpus = argc > 1 ? argv[1] : "../shared/corpus";
  bool verbose = argc > 2 && std::string(argv[2]) == "-v";

  std::vector<std::string> errors;
  std::map<std::string, RuleSet> sets;
  double compile_total = 0;
  std::size_t expr_total = 0, fail_total = 0;
  // The run loop builds these same keys from family and syntax, so the names must match in both
  // places.
  for (const char* key : {"en16931-ubl", "en16931-cii", "xrechnung-ubl", "xrechnung-cii"}) {
    RuleSet rs = prepare(key, errors);
    compile_total += rs.compile_ms;
    expr_total += rs.expressions;
    fail_total += rs.failures;
    std::printf("compile %-14s %5zu expressions %8.1f ms, %zu errors\n", key, rs.expressions, rs.compile_ms,
                rs.failures);
    sets.emplace(key, std::move(rs));
  }
  std::printf("compile all rule texts: %zu expressions in %.1f ms, %zu errors\n", expr_total, compile_total,
              fail_total);
  for (std::size_t i = 0; i < errors.size() && i < 20; ++i) std::printf("  %s\n", errors[i].c_str());

  // Reference results
  std::map<std::string, nlohmann::json> oracle;
  {
    std::ifstream in(corpus / "oracle.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      // Exceptions are off: a malformed line yields a value that is not an object and is skipped.
      // If a file occurs twice, the later line wins.
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.contains("file")) oracle[j["file"].get<std::string>()] = j;
    }
  }

  std::vector<double> run_ms;
  double slowest_ms = 0;
  std::string slowest;
  std::size_t files = 0, compared = 0, agree = 0, unevaluable_total = 0;
  std::vector<std::string> disagreements;
  std::vector<fs::path> paths;
  for (auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file() && e.path().extension() == ".xml") paths.push_back(e.path());
  // Directory order is unspecified; sorting makes the output and the choice of every n-th file
  // repeatable.
  std::sort(paths.begin(), paths.end());
  // LR_BENCH_EVERY=n takes every n-th invoice only (for slow profilers).
  if (const char* every = std::getenv("LR_BENCH_EVERY")) {
    // Zero or non-numeric text becomes 1, as a step of 0 would never end the loop. With n = 3, ten
    // files give indexes 0, 3, 6 and 9.
    std::size_t n = std::max(1, std::atoi(every));
    std::vector<fs::path> some;
    for (std::size_t i = 0; i < paths.size(); i += n) some.push_back(paths[i]);
    paths.swap(some);
  }
  for (const auto& p : paths) {
    std::string xml = lr::bench::read_file(p);
    auto doc = lr::xpath::load_document(xml);
    if (!doc) continue;
    const lr::xml::Document& d = **doc;
    lr::xml::NodeId root = d.document_element();
    if (root == lr::xml::kNoNode) continue;
    std::string_view local = d.local_name(root);
    std::string syntax;
    if (local == "Invoice" || local == "CreditNote") syntax = "ubl";
    else if (local == "CrossIndustryInvoice") syntax = "cii";
    else continue;
    ++files;
    std::string rel = fs::relative(p, corpus).string();
    // count() comes first because operator[] alone would insert an empty entry for an unknown
    // file.
    const nlohmann::json* ref = oracle.count(rel) ? &oracle[rel] : nullptr;
    // Best of three runs, so that other load on the machine counts less.
    std::map<std::string, std::vector<std::string>> got;
    std::size_t unevaluable = 0;
    std::vector<std::string> notes;
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
      auto t0 = Clock::now();
      // Reset in each round, so that counts and notes are those of the last round and not the sum
      // of three.
      unevaluable = 0;
      notes.clear();
      for (const char* family : {"en16931-", "xrechnung-"}) {
        std::string key = family + syntax;
        got[key] = run_set(sets[key], d, unevaluable, verbose ? &notes : nullptr);
      }
      best = std::min(best, ms_since(t0));
    }
    run_ms.push_back(best);
    if (best > slowest_ms) {
      slowest_ms = best;
      slowest = rel + " (" + std::to_string(d.size()) + " nodes)";
    }
    unevaluable_total += unevaluable;
    // Invoices without reference results still count in the timings, but not in the comparison.
    if (!ref || !ref->contains("failed")) continue;
    bool same = true;
    for (const auto& [key, hits] : got) {
      std::string ref_key =
          (key.rfind("en16931", 0) == 0 ? "EN16931-" : "XRechnung-") + std::string(syntax == "ubl" ? "UBL" : "CII");
      const auto& f = (*ref)["failed"];
      // A rule set that the reference does not list, or whose list has a "!dynamic" entry, is left
      // out and does not count against the invoice.
      if (!f.contains(ref_key)) continue;
      std::vector<std::string> want = f[ref_key].get<std::vector<std::string>>();
      bool dynamic =
          std::any_of(want.begin(), want.end(), [](const std::string& s) { return s.rfind("!dynamic", 0) == 0; });
      if (dynamic) continue;
      std::sort(want.begin(), want.end());
      if (want != hits) {
        same = false;
        std::vector<std::string> missing, extra;
        // Repeats matter here: if the reference has an entry twice and the run once, one is
        // reported as missing. "-" marks entries only in the reference, "+" those only in this
        // run.
        std::set_difference(want.begin(), want.end(), hits.begin(), hits.end(), std::back_inserter(missing));
        std::set_difference(hits.begin(), hits.end(), want.begin(), want.end(), std::back_inserter(extra));
        std::string msg = rel + " " + ref_key + ":";
        for (auto& m : missing) msg += " -" + m;
        for (auto& x : extra) msg += " +" + x;
        disagreements.push_back(msg);
      }
    }
    ++compared;
    if (same) ++agree;
    if (verbose && !notes.empty())
      for (std::size_t i = 0; i < notes.size() && i < 3; ++i) std::printf("  %s: %s\n", rel.c_str(), notes[i].c_str());
  }
  // Needed for the median and maximum read by position below; with an even count the upper of the
  // two middle values is taken, index 2 of 4.
  std::sort(run_ms.begin(), run_ms.end());
  if (!run_ms.empty()) {
    std::printf("run EN 16931 + XRechnung on %zu invoices: median %.2f ms, max %.2f ms (best of 3, parsing excluded)\n",
                run_ms.size(), run_ms[run_ms.size() / 2], run_ms.back());
    std::printf("slowest: %s\n", slowest.c_str());
  }
  std::printf("unevaluable entries: %zu\n", unevaluable_total);
  std::printf("reference comparison: %zu of %zu invoices agree\n", agree, compared);
  for (std::size_t i = 0; i < disagreements.size() && i < (verbose ? 200u : 15u); ++i)
    std::printf("  %s\n", disagreements[i].c_str());
  // The exit status stays 0 with compile errors or disagreements too; they show only in the
  // printed figures.
  return 0;
}
