#include "app/api/report.h"

#include <string_view>
#include <vector>

#include "app/api/check.h"
#include "app/api/result.h"

namespace lr {

namespace {

using json = nlohmann::json;

constexpr std::string_view kDash = "–";

// The member when it is a text (the empty text included), else the fallback.
std::string text_or(const json& v, const char* key, std::string_view fallback) {
  if (v.is_object()) {
    const auto it = v.find(key);
    if (it != v.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

const json& member(const json& v, const char* key) {
  static const json null_value = nullptr;
  if (!v.is_object()) return null_value;
  const auto it = v.find(key);
  return it == v.end() ? null_value : *it;
}

std::string_view check_marker(const json& check) {
  const json& s = member(check, "status");
  if (s.is_string()) {
    const auto& t = s.get_ref<const std::string&>();
    if (t == "ok") return "[OK]    ";
    if (t == "fail") return "[FEHLER]";
    if (t == "warn") return "[HINWEIS]";
  }
  return "[--]    ";
}

std::string_view severity_word(const json& finding) {
  const json& s = member(finding, "severity");
  if (s.is_string()) {
    const auto& t = s.get_ref<const std::string&>();
    if (t == "error") return "Fehler";
    if (t == "warning") return "Hinweis";
  }
  return "Info";
}

bool is_ok_note(const json& finding) {
  const json& rule = member(finding, "rule");
  return rule.is_string() && rule.get_ref<const std::string&>() == "OK";
}

std::string file_list(const json& files) {
  std::string out;
  if (!files.is_array()) return out;
  bool first = true;
  for (const json& f : files) {
    if (!first) out += " + ";
    first = false;
    out += text_or(f, "name", "");
    const json& source = member(f, "source");
    if (source.is_string() && source.get_ref<const std::string&>() == "embedded") out += " (eingebettet)";
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& l : lines) size += l.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string build_report(const json& result) {
  std::vector<std::string> lines;
  lines.push_back(std::string(kProgramTitle) + " " + std::string(kProgramVersion) + " – Prüfbericht");
  lines.emplace_back();
  lines.push_back("Datei:      " + file_list(member(result, "files")));

  if (member(result, "pairNote").is_string()) lines.push_back("Hinweis:    " + text_or(result, "pairNote", ""));

  const json& email = member(result, "email");
  if (!email.is_null())
    lines.push_back("E-Mail:     " + text_or(email, "subject", "(ohne Betreff)") + " – von " +
                    text_or(email, "from", "?"));

  const json& invoice = member(result, "invoice");
  if (!invoice.is_null()) {
    const json& seller = member(invoice, "seller");
    const json& vat = member(seller, "vatId");
    lines.push_back("Rechnung:   " + text_or(invoice, "number", kDash) + " vom " + text_or(invoice, "issueDate", kDash));
    lines.push_back("Steller:    " + text_or(seller, "name", kDash) +
                    (vat.is_string() ? ", USt-IdNr. " + vat.get<std::string>() : std::string()));
    lines.push_back("Empfänger:  " + text_or(member(invoice, "buyer"), "name", kDash));
    lines.push_back("Zahlbetrag: " + text_or(member(invoice, "totals"), "payable", kDash) + " " +
                    text_or(invoice, "currency", ""));
    lines.push_back("Format:     " + text_or(invoice, "format", kDash));
  }

  const json& verdict = member(result, "result");
  lines.emplace_back();
  lines.push_back("ERGEBNIS:   " + text_or(verdict, "title", ""));
  lines.push_back(text_or(verdict, "text", ""));
  lines.emplace_back();
  lines.push_back("Prüfpunkte:");
  const json& checks = member(result, "checks");
  if (checks.is_array())
    for (const json& c : checks)
      lines.push_back("  " + std::string(check_marker(c)) + " " + text_or(c, "label", "") + " – " +
                      text_or(c, "detail", ""));

  const json& findings = member(result, "findings");
  if (findings.is_array()) {
    std::vector<std::string> listed;
    for (const json& f : findings) {
      if (is_ok_note(f)) continue;
      const json& bt = member(f, "bt");
      listed.push_back("  - [" + std::string(severity_word(f)) + "] " + text_or(f, "rule", "") +
                       (bt.is_string() ? " (" + bt.get<std::string>() + ")" : std::string()) + ": " +
                       text_or(f, "message", ""));
    }
    if (!listed.empty()) {
      lines.emplace_back();
      lines.push_back("Befunde (" + std::to_string(listed.size()) + "):");
      for (auto& l : listed) lines.push_back(std::move(l));
    }
  }

  const json& rule_sets = member(result, "ruleSets");
  if (rule_sets.is_array() && !rule_sets.empty()) {
    std::string names;
    bool first = true;
    for (const json& n : rule_sets) {
      if (!n.is_string()) continue;
      if (!first) names += "; ";
      first = false;
      names += n.get_ref<const std::string&>();
    }
    lines.emplace_back();
    lines.push_back("Regelstand: " + names);
  }

  lines.emplace_back();
  lines.emplace_back(kResultScope);
  return join_lines(lines);
}

std::string results_to_text(const json& results) {
  static const std::string separator = [] {
    std::string s = "\n\n";
    for (int i = 0; i < 40; ++i) s += "─";
    return s + "\n\n";
  }();
  std::string out;
  if (!results.is_array()) return out;
  bool first = true;
  for (const json& r : results) {
    const json& report = member(r, "report");
    if (!report.is_string()) continue;
    if (!first) out += separator;
    first = false;
    out += report.get_ref<const std::string&>();
  }
  return out;
}

std::string errors_to_text(const json& errors) {
  std::string out;
  if (!errors.is_array()) return out;
  for (const json& e : errors)
    out += "\nFehler: " + text_or(e, "path", "") + " – " + text_or(e, "message", "");
  return out;
}

std::string response_to_text(const json& response) {
  return results_to_text(member(response, "results")) + errors_to_text(member(response, "errors"));
}

}  // namespace lr
