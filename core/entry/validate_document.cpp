#include "core/entry/validate_document.h"

#include <map>

#include "core/invoice/parse_invoice.h"
#include "core/validate/own_rules.h"
#include "core/validate/scope.h"
#include "core/xml/decode.h"

namespace lr {

namespace {

// The official set that judges an own "BR-" rule: national rules belong to the
// XRechnung set, all others to EN 16931. Own findings of a family are dropped
// only when that set ran to the end; a failed or timed-out set decides nothing.
bool covering_set_completed(std::string_view rule, const OfficialRun& run) {
  const std::string_view family = rule.starts_with("BR-DE-") ? "xrechnung-" : "en16931-";
  for (const std::string& key : run.completedKeys)
    if (key.starts_with(family)) return true;
  return false;
}

}  // namespace

Findings merge_findings(Findings own, Findings official, const OfficialRun& run) {
  Findings merged;
  if (!run.applied) {
    merged = std::move(own);
    merged.insert(merged.end(), std::make_move_iterator(official.begin()), std::make_move_iterator(official.end()));
    return merged;
  }

  // Own wording for an official finding only where both sides report the rule
  // exactly once, so the two refer to the same fault. With several findings
  // of one rule (per-line rules) the pairing is unknown: the official text stays.
  std::map<std::string, std::pair<unsigned, const Finding*>> own_by_rule;
  for (const Finding& f : own) {
    if (!f.rule.starts_with("BR-")) continue;
    auto& [count, last] = own_by_rule[f.rule];
    ++count;
    last = &f;
  }
  std::map<std::string, unsigned> official_count;
  for (const Finding& f : official) ++official_count[f.rule];

  for (Finding& f : official) {
    auto it = own_by_rule.find(f.rule);
    if (it == own_by_rule.end() || it->second.first != 1 || official_count[f.rule] != 1) continue;
    std::string hint = "Offizieller Regeltext: " + f.message;
    if (f.hint && !f.hint->empty()) hint += " \u00B7 " + *f.hint;
    f.hint = std::move(hint);
    f.message = it->second.second->message;
  }

  for (Finding& f : own)
    if (!f.rule.starts_with("BR-") || !covering_set_completed(f.rule, run)) merged.push_back(std::move(f));
  merged.insert(merged.end(), std::make_move_iterator(official.begin()), std::make_move_iterator(official.end()));
  return merged;
}

Expected<ValidationResult> validate_document(std::string_view bytes) {
  return validate_document(bytes, OfficialRunSettings{});
}

Expected<ValidationResult> validate_document(std::string_view bytes, const OfficialRunSettings& settings) {
  auto text = xml::decode_xml_bytes(bytes);
  if (!text) return fail(text.error());
  auto invoice = parse_invoice(*text);
  if (!invoice) return fail(invoice.error());

  ValidationResult result;
  result.invoice = std::move(*invoice);
  Findings own = check_plausibility(result.invoice);
  result.official = run_official_rules(result.invoice.format, *text, settings);
  Findings official = std::move(result.official.findings);
  result.official.findings.clear();
  result.findings = merge_findings(std::move(own), std::move(official), result.official);
  result.summary = summarize_findings(result.findings, scope_statement());
  result.xmlText = std::move(*text);
  return result;
}

}  // namespace lr
