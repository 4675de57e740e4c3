#pragma once
// One record for every judgement on a document: own rules, official rule sets,
// the schema check and the PDF container checks. Kept small so that every
// layer can name findings without pulling in the checks themselves.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lr {

enum class Severity { Error, Warning, Info, Count_ };

std::string_view to_text(Severity s);  // "error", "warning", "info"
std::optional<Severity> severity_from_text(std::string_view text);

// The check layer a finding belongs to; its text is the German title shown.
enum class Layer {
  Mandatory,    // "Pflichtangaben"
  Format,       // "Format"
  CodeLists,    // "Codelisten"
  Profile,      // "Profil"
  Calculation,  // "Rechenregeln"
  Vat,          // "Umsatzsteuer"
  XRechnung,    // "XRechnung"
  LeitwegId,    // "Leitweg-ID"
  Cen,          // "EN 16931 (CEN)"
  Kosit,        // "XRechnung (KoSIT)"
  Xsd,          // "XML-Schema (XSD)"
  Hybrid,       // "Hybrid"
  Pdfa,         // "PDF/A-3"
  Count_
};

std::string_view to_text(Layer l);
std::optional<Layer> layer_from_text(std::string_view text);

struct Finding {
  Severity severity = Severity::Info;
  std::string rule;
  Layer layer = Layer::Format;
  std::optional<std::string> bt;
  std::string message;
  std::optional<std::string> hint;
  bool subLine = false;  // found on a sub-line of an invoice line
};

// The layer as shown: its text, with " (Unterposition)" for a sub-line.
std::string layer_text(const Finding& f);

using Findings = std::vector<Finding>;

// The outcome of one check row or check group.
enum class CheckStatus { Ok, Warn, Fail, Skip, Count_ };
std::string_view to_text(CheckStatus s);  // "ok", "warn", "fail", "skip"
std::optional<CheckStatus> check_status_from_text(std::string_view text);

enum class SummaryStatus { Ok, Warning, Error, Count_ };
std::string_view to_text(SummaryStatus s);  // "ok", "warning", "error"

struct ValidationSummary {
  unsigned errors = 0;
  unsigned warnings = 0;
  unsigned infos = 0;
  SummaryStatus status = SummaryStatus::Ok;
  std::string scope;  // JSON key "ruleSet"
};

void push_finding(Findings& list, Severity severity, std::string_view rule, Layer layer,
                  std::optional<std::string_view> bt, std::string message,
                  std::optional<std::string_view> hint = std::nullopt);
void push_finding_text(Findings& list, Severity severity, std::string_view rule, Layer layer,
                       std::optional<std::string_view> bt, std::string_view message,
                       std::optional<std::string_view> hint = std::nullopt);
void push_container_finding(Findings& list, Severity severity, std::string_view rule, Layer layer, std::string message,
                            std::optional<std::string_view> hint = std::nullopt);

// Counts by severity; `scope` is the statement of what the checks cover.
ValidationSummary summarize_findings(const Findings& list, std::string scope);

nlohmann::json to_json(const Finding& f);
nlohmann::json to_json(const ValidationSummary& s);

}  // namespace lr
