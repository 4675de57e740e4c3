#include "core/finding/finding.h"

#include <nlohmann/json.hpp>

#include "core/lib/enum_text.h"

namespace lr {

namespace {

constexpr EnumTexts<Severity> kSeverities{{
    {Severity::Error, "error"},
    {Severity::Warning, "warning"},
    {Severity::Info, "info"},
}};

constexpr EnumTexts<CheckStatus> kCheckStatuses{{
    {CheckStatus::Ok, "ok"},
    {CheckStatus::Warn, "warn"},
    {CheckStatus::Fail, "fail"},
    {CheckStatus::Skip, "skip"},
}};

constexpr EnumTexts<SummaryStatus> kSummaryStatuses{{
    {SummaryStatus::Ok, "ok"},
    {SummaryStatus::Warning, "warning"},
    {SummaryStatus::Error, "error"},
}};

constexpr EnumTexts<Layer> kLayers{{
    {Layer::Mandatory, "Pflichtangaben"},
    {Layer::Format, "Format"},
    {Layer::CodeLists, "Codelisten"},
    {Layer::Profile, "Profil"},
    {Layer::Calculation, "Rechenregeln"},
    {Layer::Vat, "Umsatzsteuer"},
    {Layer::XRechnung, "XRechnung"},
    {Layer::LeitwegId, "Leitweg-ID"},
    {Layer::Cen, "EN 16931 (CEN)"},
    {Layer::Kosit, "XRechnung (KoSIT)"},
    {Layer::Xsd, "XML-Schema (XSD)"},
    {Layer::Hybrid, "Hybrid"},
    {Layer::Pdfa, "PDF/A-3"},
}};

}  // namespace

std::string_view to_text(Severity s) { return enum_to_text(kSeverities, s); }
std::optional<Severity> severity_from_text(std::string_view text) { return enum_from_text(kSeverities, text); }
std::string_view to_text(Layer l) { return enum_to_text(kLayers, l); }
std::optional<Layer> layer_from_text(std::string_view text) { return enum_from_text(kLayers, text); }

std::string_view to_text(CheckStatus s) { return enum_to_text(kCheckStatuses, s); }
std::optional<CheckStatus> check_status_from_text(std::string_view text) {
  return enum_from_text(kCheckStatuses, text);
}
std::string_view to_text(SummaryStatus s) { return enum_to_text(kSummaryStatuses, s); }

std::string layer_text(const Finding& f) {
  std::string text(to_text(f.layer));
  if (f.subLine) text += " (Unterposition)";
  return text;
}

void push_finding(Findings& list, Severity severity, std::string_view rule, Layer layer,
                  std::optional<std::string_view> bt, std::string message, std::optional<std::string_view> hint) {
  Finding f;
  f.severity = severity;
  f.rule = rule;
  f.layer = layer;
  if (bt) f.bt = std::string(*bt);
  f.message = std::move(message);
  if (hint) f.hint = std::string(*hint);
  list.push_back(std::move(f));
}

void push_finding_text(Findings& list, Severity severity, std::string_view rule, Layer layer,
                       std::optional<std::string_view> bt, std::string_view message,
                       std::optional<std::string_view> hint) {
  push_finding(list, severity, rule, layer, bt, std::string(message), hint);
}

void push_container_finding(Findings& list, Severity severity, std::string_view rule, Layer layer, std::string message,
                            std::optional<std::string_view> hint) {
  push_finding(list, severity, rule, layer, std::nullopt, std::move(message), hint);
}

ValidationSummary summarize_findings(const Findings& list, std::string scope) {
  ValidationSummary s;
  for (const auto& f : list) {
    switch (f.severity) {
      case Severity::Error: ++s.errors; break;
      case Severity::Warning: ++s.warnings; break;
      case Severity::Info: ++s.infos; break;
      case Severity::Count_: break;
    }
  }
  s.status = s.errors > 0 ? SummaryStatus::Error : s.warnings > 0 ? SummaryStatus::Warning : SummaryStatus::Ok;
  s.scope = std::move(scope);
  return s;
}

nlohmann::json to_json(const Finding& f) {
  nlohmann::json j = nlohmann::json::object();
  j["severity"] = to_text(f.severity);
  j["rule"] = f.rule;
  j["layer"] = layer_text(f);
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
  j["status"] = to_text(s.status);
  j["ruleSet"] = s.scope;
  return j;
}

}  // namespace lr
