#include "app/api/check.h"

#include <array>

#include "app/api/result.h"

namespace lr {

namespace {

using json = nlohmann::json;

struct CodeText {
  std::string_view code;
  std::string_view text;
};

// In rank order; the index is the rank.
constexpr std::array<CodeText, 8> kCodes{{
    {"passed",
     "Technische Prüfung: keine Fehler im geprüften Umfang (XML-Schema und ausgeführte Regeln, bei "
     "ZUGFeRD auch geprüfte PDF/A-3-Anforderungen, Kennzeichnung und Einbettung)."},
    {"passed_pdf_defect", "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3)."},
    {"passed_container_defect",
     "XML-Prüfung bestanden – ZUGFeRD-Datei fehlerhaft (Kennzeichnung oder Einbettung der XML)."},
    {"incomplete",
     "Keine Fehler gefunden, aber nicht alle vorgesehenen Prüfungen konnten ausgeführt werden – kein "
     "abschließendes Ergebnis."},
    {"profile_not_checked",
     "Profil erkannt, durch dieses Programm nicht vollständig geprüft (z. B. MINIMUM, BASIC WL, "
     "ZUGFeRD 1.0) – kein abschließendes Prüfurteil."},
    {"failed", "Technische Prüfung: Fehler festgestellt (Regelverstöße oder Schemafehler der XML)."},
    {"xml_unreadable", "Die Rechnungs-XML ist fehlerhaft oder hat kein unterstütztes Format."},
    {"no_einvoice", "Keine strukturierten Rechnungsdaten enthalten (z. B. reine PDF)."},
}};

}  // namespace

std::pair<std::uint32_t, std::string> result_code_rank(std::string_view code) {
  for (std::uint32_t i = 0; i + 1 < kCodes.size(); ++i)
    if (kCodes[i].code == code) return {i, std::string(code)};
  return {7, std::string(code)};
}

json result_code_texts() {
  json out = json::object();
  for (const auto& c : kCodes) out[std::string(c.code)] = c.text;
  return out;
}

IdCounter& api_doc_counter() {
  static IdCounter counter;
  return counter;
}

json overall_code(const json& results) {
  if (!results.is_array()) return nullptr;
  bool any = false;
  std::pair<std::uint32_t, std::string> worst;
  for (const json& r : results) {
    if (!r.is_object()) continue;
    const auto res = r.find("result");
    if (res == r.end() || !res->is_object()) continue;
    const auto code = res->find("code");
    if (code == res->end() || !code->is_string()) continue;
    auto ranked = result_code_rank(code->get_ref<const std::string&>());
    // On equal rank the later result wins.
    if (!any || ranked.first >= worst.first) worst = std::move(ranked);
    any = true;
  }
  if (!any) return nullptr;
  return worst.second;
}

namespace {

json response_of(json results, const std::vector<OpenError>& load_errors) {
  json errors = json::array();
  for (const OpenError& e : load_errors) errors.push_back({{"path", e.path}, {"message", e.message}});
  json response = json::object();
  response["apiVersion"] = kApiVersion;
  response["program"] = {{"name", kProgramTitle}, {"version", kProgramVersion}};
  response["overall"] = overall_code(results);
  response["results"] = std::move(results);
  response["errors"] = std::move(errors);
  return response;
}

}  // namespace

std::string pretty_json(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

json check_response(LoadOutcome outcome, bool full, bool xml) {
  json results = json::array();
  for (Document& doc : outcome.documents) {
    results.push_back(result_to_json(doc, full, xml));
    doc = Document{};  // the bytes are not needed any more; keeps a large run small
  }
  return response_of(std::move(results), outcome.errors);
}

json check_paths(const std::vector<std::filesystem::path>& paths, bool full, bool xml) {
  // Each document is rendered and dropped as soon as it is checked.
  json results = json::array();
  auto errors = load_documents_each(api_doc_counter(), paths,
                                    [&](Document doc) { results.push_back(result_to_json(doc, full, xml)); });
  return response_of(std::move(results), errors);
}

}  // namespace lr
