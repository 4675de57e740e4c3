/*
 * Turns a rule set into compiled XPath programs and runs them over a document. prepare_rule_set
 * compiles a context per rule and a boolean test per assert, each with its bindings in front, and
 * keeps compile errors as values. evaluate_rule_set then walks patterns, rules and asserts by
 * index, so the prepared vectors must keep the shape of the set. Failed tests become hits and
 * expressions that cannot run become unevaluable entries, while cancellation, a missing document
 * or an unusable path program fails the whole run.
 */
#include "core/schematron/evaluate.h"

#include "core/schematron/bind.h"
#include "core/schematron/rewrite.h"
#include "core/sys/thread.h"

namespace lr {
namespace {

using xpath::NodeRef;

std::string error_text(const xpath::Error& e) { return e.to_string(); }

}  // namespace

// Splits at a "|" that lies outside quotes, parentheses and brackets, so "a[b|c] | /d" becomes
// "//(a[b|c]) | /d". Empty parts are dropped.
std::string context_expression(std::string_view context) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  int depth = 0;
  char quote = 0;
  for (std::size_t i = 0; i < context.size(); ++i) {
    char c = context[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == '|' && depth == 0) {
      parts.push_back(context.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(context.substr(start));
  std::string out;
  for (auto part : parts) {
    std::string p(trim_ws(part));
    if (p.empty()) continue;
    if (!out.empty()) out += " | ";
    if (p.front() == '/') out += p;
    else out += "//(" + p + ")";
  }
  return out;
}

// Three passes whose order matters. Removing the braced URIs first keeps their slashes away from
// the later passes: "/Q{ns}Invoice[1]" becomes "/QInvoice[1]", then "/Invoice[1]", then
// "/Invoice".
std::string clean_location(std::string_view path) {
  std::string s;
  bool braced = false;
  for (char c : path) {
    if (braced) {
      if (c == '}') braced = false;
    } else if (c == '{') {
      braced = true;
    } else if (c != '}') {
      s += c;
    }
  }
  std::string t;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == 'Q') {
      t += '/';
      ++i;
    } else {
      t += s[i];
    }
  }
  std::string u;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Matches the closing bracket too, so "[1]" goes and "[12]" stays. The loop's own increment
    // skips the third character.
    if (t.compare(i, 3, "[1]") == 0) {
      i += 2;
      continue;
    }
    u += t[i];
  }
  return u;
}

std::string rule_let_prefix(const CompiledRule& rule) {
  if (rule.lets.empty()) return {};
  std::string out = "let ";
  for (std::size_t i = 0; i < rule.lets.size(); ++i) {
    if (i) out += ", ";
    out += "$" + rule.lets[i].name + " := (" + rule.lets[i].value + ")";
  }
  return out + " return ";
}

namespace {

std::vector<PreparedRule> prepare_pattern(const CompiledRuleSet& s, const std::vector<CompiledRule>& pattern,
                                          const xpath::StaticContext& ctx) {
  std::vector<PreparedRule> rules;
  for (const auto& rule : pattern) {
    std::string joined = context_expression(rule.context);
    // The context is bound to global lets and functions only; the lets of the rule are added to
    // its asserts.
    std::string text = bind_expression(s, {joined}) + joined;
    PreparedRule pr{xpath::compile(text, ctx), {}};
    const std::string lets = rule_let_prefix(rule);
    for (const auto& a : rule.asserts) {
      // The rule's let values are scanned along with the test, so globals used only by a let are
      // bound as well. The globals stand before the rule's lets, which can therefore use them.
      std::vector<std::string_view> inputs{a.test};
      for (const auto& l : rule.lets) inputs.push_back(l.value);
      std::string expr = bind_expression(s, inputs) + lets + "boolean(" + a.test + ")";
      auto program = xpath::compile(expr, ctx);
      // The program carries the text from here on; expr is kept only for reporting a failed
      // compile.
      if (program) expr.clear();
      pr.asserts.push_back({std::move(expr), std::move(program)});
    }
    rules.push_back(std::move(pr));
  }
  return rules;
}

}  // namespace

PreparedRuleSet prepare_rule_set(CompiledRuleSet set) {
  xpath::StaticContext ctx;
  // An empty prefix would set a default element namespace, which the rules
  // are not written for.
  for (const auto& ns : set.namespaces)
    if (!ns.prefix.empty()) ctx.declare_namespace(ns.prefix, ns.uri);
  ctx.declare_namespace("xs", xpath::kXsNamespace);

  PreparedRuleSet p{std::move(set), xpath::compile("path(.)", ctx), {}};
  // Refers to the set at its final place inside p; the parameter has been moved from.
  const CompiledRuleSet& s = p.set;
  // Sized before the thread starts: each side then assigns its own elements and the vector never
  // reallocates, so no lock is needed.
  p.patterns.resize(s.patterns.size());
  // The patterns holding the second half of the asserts compile on a thread
  // of their own: a set's first compile lies on the way of a cold check.
  std::size_t total = 0;
  for (const auto& pattern : s.patterns)
    for (const auto& rule : pattern) total += rule.asserts.size();
  // First pattern for the helper thread; whole patterns are added until half the asserts are
  // reached. With 10, 30 and 20 asserts the sum goes 10, 40 and stops, so the helper gets the
  // third pattern.
  std::size_t split = 0;
  for (std::size_t asserts = 0; split < s.patterns.size() && 2 * asserts < total; ++split)
    for (const auto& rule : s.patterns[split]) asserts += rule.asserts.size();
  const auto compile_range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) p.patterns[i] = prepare_pattern(s, s.patterns[i], ctx);
  };
  auto helper = JoinableThread::start(nullptr, kRuleCompileStack, [&] { compile_range(split, s.patterns.size()); });
  // If the thread could not be started, this one compiles everything.
  compile_range(0, helper ? split : s.patterns.size());
  // The helper writes into p through references, so it has to finish before p is returned.
  if (helper) helper->join();
  return p;
}

// Copies and compiles the set on each call; for repeated runs, prepare it once and use the
// overloads below.
RuleSetOutcome evaluate_rule_set(const CompiledRuleSet& set, std::string_view xml, const std::atomic<bool>* cancel) {
  return evaluate_rule_set(prepare_rule_set(set), xml, cancel);
}

Expected<RuleDocument> load_rule_document(std::string_view xml) {
  auto loaded = xpath::load_document(xml);
  if (!loaded) return fail("XML für Regelprüfung nicht lesbar: " + loaded.error());
  return RuleDocument(std::move(*loaded));
}

RuleSetOutcome evaluate_rule_set(const PreparedRuleSet& prepared, std::string_view xml,
                                 const std::atomic<bool>* cancel) {
  auto loaded = load_rule_document(xml);
  if (!loaded) return fail(loaded.error());
  return evaluate_rule_set(prepared, *loaded, cancel);
}

RuleSetOutcome evaluate_rule_set(const PreparedRuleSet& prepared, const RuleDocument& doc,
                                 const std::atomic<bool>* cancel) {
  if (!doc) return fail("Dokument fehlt");
  if (!prepared.path) return fail(error_text(prepared.path.error()));
  const xpath::Program& path = **prepared.path;

  const xpath::RunOptions run{nullptr, cancel};
  // Relaxed order is enough, since the flag alone is read and no other data depends on it. The
  // engine gets the same flag through run and can stop within an expression.
  const auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
  // A path that cannot be computed gives an empty location, so the hit itself is still reported.
  const auto location = [&](NodeRef node) {
    auto s = path.evaluate_string(node, run);
    return s ? clean_location(*s) : std::string();
  };
  const NodeRef root{doc.get(), doc->root()};

  RuleSetResult result;
  const CompiledRuleSet& set = prepared.set;
  for (std::size_t p = 0; p < set.patterns.size(); ++p) {
    // Nodes taken by an earlier rule of the pattern; one bit per node of the
    // document (a hash set costs tens of bytes per node of a huge document).
    std::vector<bool> handled(doc->size());
    for (std::size_t r = 0; r < set.patterns[p].size(); ++r) {
      if (cancelled()) return fail("Regelprüfung abgebrochen");
      const CompiledRule& rule = set.patterns[p][r];
      const PreparedRule& pr = prepared.patterns[p][r];
      // A rule without a usable context takes no nodes, so they stay open to later rules of the
      // pattern.
      if (!pr.context) {
        result.unevaluable.push_back("Kontext " + rule.context + ": " + error_text(pr.context.error()));
        continue;
      }
      // Node ids only: a context such as "//*[not(*)]" may select millions.
      auto selected = (*pr.context)->evaluate_nodes(root, run);
      if (!selected) {
        if (selected.error().cancelled()) return fail("Regelprüfung abgebrochen");
        result.unevaluable.push_back("Kontext " + rule.context + ": " + error_text(selected.error()));
        continue;
      }
      // The nodes this rule takes, kept in place of the selection (no second list).
      std::vector<xml::NodeId>& nodes = *selected;
      // Compacts in place; kept never passes i, so no unread entry is overwritten. With 7 already
      // taken, the ids 4, 7, 9 become 4, 9.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const xml::NodeId id = nodes[i];
        if (handled[id]) continue;
        // Set before the asserts are looked at, so a rule takes its nodes even if it has no
        // asserts or none that compiled.
        handled[id] = true;
        nodes[kept++] = id;
      }
      nodes.resize(kept);
      if (nodes.empty()) continue;

      for (std::size_t a = 0; a < rule.asserts.size(); ++a) {
        const CompiledAssert& as = rule.asserts[a];
        const PreparedAssert& pa = pr.asserts[a];
        // Reported once per assert, not once per node.
        if (!pa.program) {
          result.unevaluable.push_back(as.id + ": " + error_text(pa.program.error()) + " in " +
                                       first_chars(pa.text(), 600));
          continue;
        }
        std::uint64_t failed = 0, unevaluable = 0;
        for (const xml::NodeId id : nodes) {
          const NodeRef node{doc.get(), id};
          // Counts attempts, including those that end in an error.
          ++result.evaluated;
          auto ok = (*pa.program)->evaluate_boolean(node, run);
          if (!ok) {
            if (ok.error().cancelled()) return fail("Regelprüfung abgebrochen");
            if (++unevaluable <= kListedHitsPerAssert)
              result.unevaluable.push_back(as.id + ": " + error_text(ok.error()) + " @ " + location(node) + " in " +
                                           first_chars(pa.text(), 900));
          } else if (!*ok && ++failed <= kListedHitsPerAssert) {
            result.hits.push_back({as.id, as.flag, as.text, location(node)});
          }
        }
        // One closing entry without a location stands for the hits not listed: were the limit 5, 7
        // failures would give five located hits and one with the count 2.
        if (failed > kListedHitsPerAssert)
          result.hits.push_back({as.id, as.flag, as.text, {}, failed - kListedHitsPerAssert});
      }
    }
  }
  return result;
}

}  // namespace lr
