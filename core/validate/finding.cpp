/*
 * Builds findings, condenses a list of them into a summary, and turns both into JSON. The push
 * functions funnel into push_finding, which appends to the caller's list, so findings keep their
 * insertion order. The summary counts severities, derives one status and attaches a scope text
 * that is built once per process. Separately, free-form profile names are reduced to one canonical
 * spelling so that they can be compared as strings.
 */
#include "core/validate/finding.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "core/artefacts/embedded.h"

namespace lr {

// The views are copied into the finding's own strings, so the caller's buffers need to live only
// until this returns.
void push_finding(Findings& list, std::string_view severity, std::string_view rule,
                  std::string_view layer, std::optional<std::string_view> bt, std::string message,
                  std::optional<std::string_view> hint) {
  Finding f;
  f.severity = severity;
  f.rule = rule;
  f.layer = layer;
  if (bt) f.bt = std::string(*bt);
  f.message = std::move(message);
  if (hint) f.hint = std::string(*hint);
  list.push_back(std::move(f));
}

void push_finding_text(Findings& list, std::string_view severity, std::string_view rule,
                       std::string_view layer, std::optional<std::string_view> bt,
                       std::string_view message, std::optional<std::string_view> hint) {
  push_finding(list, severity, rule, layer, bt, std::string(message), hint);
}

void push_container_finding(Findings& list, std::string_view severity, std::string_view rule,
                            std::string_view layer, std::string message,
                            std::optional<std::string_view> hint) {
  push_finding(list, severity, rule, layer, std::nullopt, std::move(message), hint);
}

ValidationSummary summarize_findings(const Findings& list) {
  ValidationSummary s;
  for (const auto& f : list) {
    // Matching is exact and case-sensitive; any other severity is counted nowhere and cannot
    // affect the status.
    if (f.severity == "error") ++s.errors;
    else if (f.severity == "warning") ++s.warnings;
    else if (f.severity == "info") ++s.infos;
  }
  // The worst severity wins: 0 errors and 2 warnings give "warning", while infos alone leave "ok".
  s.status = s.errors > 0 ? "error" : s.warnings > 0 ? "warning" : "ok";
  s.scope = scope_statement();
  return s;
}

const std::string& scope_statement() {
  // Names the versions of the rule texts actually carried, not fixed numbers.
  static const std::string text = [] {
    const auto& v = embedded_versions();
    return "XML-Schemaprüfung (UBL 2.1 bzw. UN/CEFACT CII D16B – ohne profilspezifische "
           "FeRD-Schemata); eigene Ausführung der veröffentlichten Schematron-Regeln EN 16931 " +
           v.en16931 + " (CEN) und XRechnung " + v.xrechnungSchematron + " für XRechnung " +
           v.xrechnung +
           " (KoSIT) – in Sonderfällen sind Abweichungen vom offiziellen Validator möglich; bei "
           "ZUGFeRD/Factur-X Teilprüfung ausgewählter PDF/A-3-Anforderungen (ISO 19005-3); "
           "ergänzt um LORVA-Plausibilitätsprüfungen";
  }();
  return text;
}

std::string normalize_conformance_level(std::string_view level) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(level.data(), static_cast<int32_t>(level.size())));
  // The root locale keeps the result independent of the host's language; Turkish rules would turn
  // the i of "basic" into a dotted capital and break the comparisons below.
  u.toUpper(icu::Locale::getRoot());
  icu::UnicodeString mapped;
  for (int32_t i = 0; i < u.length(); ++i) {
    const char16_t c = u.charAt(i);
    mapped.append(c == u'-' || c == u'_' ? char16_t(u' ') : c);
  }
  // Trimming follows the separator mapping, so outer hyphens and underscores go too: "_comfort-"
  // ends as "COMFORT". Inner runs of spaces stay.
  int32_t b = 0, e = mapped.length();
  while (b < e && u_isUWhiteSpace(mapped.char32At(b))) b = mapped.moveIndex32(b, 1);
  while (e > b) {
    const int32_t prev = mapped.moveIndex32(e, -1);
    if (!u_isUWhiteSpace(mapped.char32At(prev))) break;
    e = prev;
  }
  std::string out;
  mapped.tempSubStringBetween(b, e).toUTF8String(out);
  // "en-16931" already reads "EN 16931" here, so only aliases and spellings without a separator
  // need mapping. Unknown levels return uppercased, blank input returns empty.
  if (out == "EN16931" || out == "COMFORT") return "EN 16931";
  if (out == "BASICWL") return "BASIC WL";
  return out;
}

nlohmann::json to_json(const Finding& f) {
  nlohmann::json j = nlohmann::json::object();
  j["severity"] = f.severity;
  j["rule"] = f.rule;
  j["layer"] = f.layer;
  // An unset optional leaves its key out instead of writing null.
  if (f.bt) j["bt"] = *f.bt;
  j["message"] = f.message;
  if (f.hint) j["hint"] = *f.hint;
  return j;
}

nlohmann::json to_json(const ValidationSummary& s) {
  nlohmann::json j = nlohmann::json::object();
  j["errors"] = s.errors;
  j["warnings"] = s.warnings;
  j["infos"] = s.infos;
  j["status"] = s.status;
  j["ruleSet"] = s.scope;
  return j;
}

}  // namespace lr
