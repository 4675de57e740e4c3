#pragma once
// One record for every judgement on a document: own rules, official rule sets,
// the schema check and the PDF container checks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lr {

struct Finding {
  std::string severity;  // "error", "warning" or "info"
  std::string rule;
  std::string layer;
  std::optional<std::string> bt;
  std::string message;
  std::optional<std::string> hint;
};

using Findings = std::vector<Finding>;

struct ValidationSummary {
  unsigned errors = 0;
  unsigned warnings = 0;
  unsigned infos = 0;
  std::string status;  // "error", "warning" or "ok"
  std::string scope;   // JSON key "ruleSet"
};

void push_finding(Findings& list, std::string_view severity, std::string_view rule,
                  std::string_view layer, std::optional<std::string_view> bt, std::string message,
                  std::optional<std::string_view> hint = std::nullopt);
void push_finding_text(Findings& list, std::string_view severity, std::string_view rule,
                       std::string_view layer, std::optional<std::string_view> bt,
                       std::string_view message, std::optional<std::string_view> hint = std::nullopt);
void push_container_finding(Findings& list, std::string_view severity, std::string_view rule,
                            std::string_view layer, std::string message,
                            std::optional<std::string_view> hint = std::nullopt);

ValidationSummary summarize_findings(const Findings& list);
// The fixed statement of what the checks cover.
const std::string& scope_statement();

// "comfort", "en-16931", "EN_16931" -> "EN 16931"; "basic-wl" -> "BASIC WL".
std::string normalize_conformance_level(std::string_view level);

nlohmann::json to_json(const Finding& f);
nlohmann::json to_json(const ValidationSummary& s);

}  // namespace lr
