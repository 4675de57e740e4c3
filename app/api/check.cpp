/*
 * Turns loaded documents into a CheckResponse and writes that as JSON. Documents come in either
 * through check_paths, which loads them itself, or through check_response, which takes an outcome
 * loaded before; both make their entries with result_of. The overall code is not stored in the
 * response: to_json derives it from the results when it writes the answer.
 */
#include "app/api/check.h"

#include <nlohmann/json.hpp>

#include "core/lib/enum_text.h"
#include "lr_version.h"

namespace lr {

namespace {

using json = nlohmann::json;

// These rows serve both the lookup of one sentence and the list of result_code_texts, so a code
// without a row would be missing from that list.
constexpr EnumTexts<ResultCode> kSentences{{
    {ResultCode::Passed,
     "Technische Prüfung: keine Fehler im geprüften Umfang (XML-Schema und ausgeführte Regeln, bei "
     "ZUGFeRD auch geprüfte PDF/A-3-Anforderungen, Kennzeichnung und Einbettung)."},
    {ResultCode::PassedPdfDefect, "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3)."},
    {ResultCode::PassedContainerDefect,
     "XML-Prüfung bestanden – ZUGFeRD-Datei fehlerhaft (Kennzeichnung oder Einbettung der XML)."},
    {ResultCode::Incomplete,
     "Keine Fehler gefunden, aber nicht alle vorgesehenen Prüfungen konnten ausgeführt werden – kein "
     "abschließendes Ergebnis."},
    {ResultCode::ProfileNotChecked,
     "Profil erkannt, durch dieses Programm nicht vollständig geprüft (z. B. MINIMUM, BASIC WL, "
     "ZUGFeRD 1.0) – kein abschließendes Prüfurteil."},
    {ResultCode::Failed, "Technische Prüfung: Fehler festgestellt (Regelverstöße oder Schemafehler der XML)."},
    {ResultCode::XmlUnreadable, "Die Rechnungs-XML ist fehlerhaft oder hat kein unterstütztes Format."},
    {ResultCode::NoEinvoice, "Keine strukturierten Rechnungsdaten enthalten (z. B. reine PDF)."},
}};

}  // namespace

std::string_view result_code_sentence(ResultCode code) { return enum_to_text(kSentences, code); }

json result_code_texts() {
  json out = json::object();
  // The key is the same to_text form that "overall" and the verdict's "code" use, so a reader of
  // the answer can look the sentence up by the code.
  for (const auto& [code, sentence] : kSentences) out[std::string(to_text(code))] = sentence;
  return out;
}

IdCounter& api_doc_counter() {
  // Made at the first call and kept until the process ends, so repeated calls of check_paths share
  // one counter.
  static IdCounter counter;
  return counter;
}

std::optional<ResultCode> overall_code(const std::vector<Result>& results) {
  std::optional<ResultCode> worst;
  // A higher rank is worse. With ranks 2, 5, 5, 1 the third result's code is returned, because >=
  // lets an equal rank replace the earlier one.
  for (const Result& r : results)
    if (!worst || result_code_rank(r.conformance.code) >= result_code_rank(*worst)) worst = r.conformance.code;
  return worst;
}

CheckResponse check_response(LoadOutcome outcome, bool full, bool xml) {
  CheckResponse response;
  for (Document& doc : outcome.documents) {
    response.results.push_back(result_of(doc, full, xml));
    doc = Document{};  // the bytes are not needed any more; keeps a large run small
  }
  response.errors = std::move(outcome.errors);
  return response;
}

CheckResponse check_paths(const std::vector<std::filesystem::path>& paths, bool full, bool xml, unsigned threads) {
  // Each document is rendered and dropped as soon as it is checked.
  CheckResponse response;
  // The callback appends to the local response without a lock, so its calls must come one after
  // another and end before load_documents_each returns.
  response.errors = load_documents_each(
      api_doc_counter(), paths, [&](const Document& doc) { response.results.push_back(result_of(doc, full, xml)); }, {},
      threads);
  return response;
}

std::string pretty_json(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

json to_json(const CheckResponse& response) {
  json results = json::array();
  for (const Result& r : response.results) results.push_back(to_json(r));
  json errors = json::array();
  for (const OpenError& e : response.errors) errors.push_back({{"path", e.path}, {"message", e.message}});
  // Load errors do not count here: if no path could be loaded, "overall" is null and only "errors"
  // has entries.
  const auto overall = overall_code(response.results);
  json out = json::object();
  out["apiVersion"] = kApiVersion;
  out["program"] = {{"name", kProgramTitle}, {"version", kProgramVersion}};
  out["overall"] = overall ? json(to_text(*overall)) : json(nullptr);
  out["results"] = std::move(results);
  out["errors"] = std::move(errors);
  return out;
}

}  // namespace lr
