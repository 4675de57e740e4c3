/*
 * Keeps one row for each kind of refusal and answers the questions about code, status and message
 * from it. api_error_json builds the answer's body from the kind's code and a message that the
 * caller supplies; the HTTP status is not part of it and has to be fetched with http_status.
 */
#include "app/server/api_error.h"

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "app/prefs/consent.h"
#include "core/lib/enum_text.h"

namespace lr {

namespace {

struct ErrorRow {
  ApiErrorKind kind;
  // Not unique: `input` stands for 400 and 431, `ui` for 503 and 504, so the code alone does not
  // give back the kind.
  std::string_view code;
  unsigned status;
  // Empty for Input, HeaderTooLarge and Compose, whose callers must bring their own text.
  std::string_view message;
};

// In the order of the enum, so a kind's row is found by its value.
constexpr EnumTable<ApiErrorKind, ErrorRow, &ErrorRow::kind> kErrors{{
    {ApiErrorKind::Input, "input", 400, {}},
    {ApiErrorKind::HeaderTooLarge, "input", 431, {}},
    {ApiErrorKind::Auth, "auth", 401, "Zugriffsschlüssel fehlt oder ist falsch (siehe api.json)."},
    {ApiErrorKind::Host, "host", 403, "Nur Zugriffe auf 127.0.0.1 sind erlaubt."},
    {ApiErrorKind::Browser, "browser", 403, "Zugriffe aus Webbrowsern sind nicht erlaubt."},
    {ApiErrorKind::Terms, "terms", 403, kTermsMessage},
    {ApiErrorKind::NotFound, "not_found", 404,
     "Unbekannter Endpunkt. Beschreibung: GET /api-infos oder GET /api/v1/openapi.json"},
    {ApiErrorKind::BodyTooLarge, "size", 413, "Die Anfrage ist zu groß."},
    // The front end's own words.
    {ApiErrorKind::Compose, "compose", 500, {}},
    {ApiErrorKind::Internal, "internal", 500, "Die Anfrage konnte nicht bearbeitet werden."},
    {ApiErrorKind::Busy, "busy", 503, "Es laufen bereits mehrere Prüfungen – bitte gleich noch einmal versuchen."},
    {ApiErrorKind::UiNotReady, "ui", 503, "Die Oberfläche des Programms ist noch nicht bereit."},
    {ApiErrorKind::UiTimeout, "ui", 504, "Die Oberfläche des Programms hat nicht rechtzeitig geantwortet."},
}};

// Refers into the constant table, so the views taken from a row stay valid for the whole run.
constexpr const ErrorRow& row(ApiErrorKind kind) { return kErrors[kind]; }

}  // namespace

std::string_view to_text(ApiErrorKind kind) { return row(kind).code; }
unsigned http_status(ApiErrorKind kind) { return row(kind).status; }
std::string_view default_message(ApiErrorKind kind) { return row(kind).message; }

// An empty message is written as it is; default_message is not filled in here.
nlohmann::json api_error_json(ApiErrorKind kind, std::string_view message) {
  return {{"apiVersion", kApiVersion}, {"error", to_text(kind)}, {"message", message}};
}

}  // namespace lr
