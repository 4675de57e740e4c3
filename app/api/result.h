#pragma once
// The per-document check answer: a Result made from the document's view.

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/docs/docs.h"

namespace lr {

// Also the last line of every plain-text report.
inline constexpr std::string_view kResultScope =
    "Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. Das "
    "Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die Erbringung der "
    "Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder Rechtsberatung.";

// full adds invoiceData, xml adds xmlText.
nlohmann::json result_to_json(const Document& doc, bool full, bool xml);

// The Result from a view alone; members missing from the view count as null.
nlohmann::json result_from_view(const DocView& view, bool full, bool xml);

// country, email, name, vatId of a party of the invoice JSON; all null when
// the party is absent.
nlohmann::json party_summary(const nlohmann::json& party);

// The file entries of the view's pdf and xml objects, in this order.
nlohmann::json file_info_json(const DocView& view);

}  // namespace lr
