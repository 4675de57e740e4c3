/*
 * Picks the KoSIT scenario by splitting the invoice's BT-24 text into a fixed prefix and a
 * remainder, then matching remainder and document kind exactly against a constant table. The
 * scenario found carries a view of a severity table, which the override lookup searches by rule
 * id. There is no mutable state, and the views point to static storage, so a returned scenario
 * stays valid and can be used from several threads.
 */
#include "core/official/kosit.h"

#include <array>

namespace lr {
namespace {

constexpr std::string_view kPrefix = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
constexpr std::string_view kCvdSuffix = "#compliant#urn:xeinkauf.de:kosit:xrechnung:cvd_0.9";
constexpr std::string_view kExtensionSuffix = "#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0";

// Shared tail of the CII tables. It expands to bare initializers without a trailing comma, so it
// can be spliced into a braced list.
#define LR_CII_BLOCK                                                                                      \
  {"CII-SR-452", Severity::Error}, {"CII-SR-453", Severity::Error}, {"CII-SR-454", Severity::Error},      \
      {"CII-SR-465", Severity::Error}, {"CII-SR-466", Severity::Error}, {"CII-SR-475", Severity::Info}, { \
    "CII-SR-476", Severity::Info                                                                          \
  }

constexpr KositOverride kXrUblInvoice[] = {
    {"BR-CL-23", Severity::Warning}, {"BR-CL-21", Severity::Warning}, {"UBL-CR-646", Severity::Error}};
constexpr KositOverride kXrUblCreditNote[] = {{"BR-CL-23", Severity::Warning}, {"BR-CL-21", Severity::Warning}};
constexpr KositOverride kXrCii[] = {{"BR-CL-23", Severity::Warning}, {"BR-CL-21", Severity::Warning}, LR_CII_BLOCK};
// Serves invoices and credit notes alike, so UBL-CR-646 is an error for both here, whereas the
// plain XRechnung tables raise it for invoices only.
constexpr KositOverride kCvdUbl[] = {{"BR-CL-13", Severity::Info},
                                     {"BR-CL-23", Severity::Warning},
                                     {"BR-CL-21", Severity::Warning},
                                     {"UBL-CR-646", Severity::Error}};
constexpr KositOverride kCvdCii[] = {
    {"BR-CL-13", Severity::Info}, {"BR-CL-23", Severity::Warning}, {"BR-CL-21", Severity::Warning}, LR_CII_BLOCK};
// UBL-CR-646 drops to Info here, while the other tables that list it make it an error.
constexpr KositOverride kExtUblInvoice[] = {{"BR-CL-21", Severity::Info},   {"BR-CL-23", Severity::Warning},
                                            {"BR-CL-24", Severity::Info},   {"BR-CL-10", Severity::Info},
                                            {"BR-CL-11", Severity::Info},   {"BR-CL-25", Severity::Info},
                                            {"BR-CL-26", Severity::Info},   {"BR-CO-16", Severity::Info},
                                            {"UBL-CR-470", Severity::Info}, {"UBL-CR-646", Severity::Info}};
constexpr KositOverride kExtCii[] = {{"BR-CL-23", Severity::Warning}, {"BR-CL-21", Severity::Info},
                                     {"BR-CL-11", Severity::Info},    {"BR-CL-10", Severity::Info},
                                     {"BR-CL-24", Severity::Info},    {"BR-CL-25", Severity::Info},
                                     {"BR-CL-26", Severity::Info},    LR_CII_BLOCK};

#undef LR_CII_BLOCK

enum class DocKind { UblInvoice, UblCreditNote, Cii };

// One row per scenario and document kind; a missing row means no scenario.
struct Row {
  std::string_view suffix;
  std::string_view title;
  DocKind kind;
  std::span<const KositOverride> overrides;
};

// The extension has no credit note row, so such a document gets no scenario. The array size must
// grow with each added row.
const std::array<Row, 8> kRows{{
    {"", "XRechnung", DocKind::UblInvoice, kXrUblInvoice},
    {"", "XRechnung", DocKind::UblCreditNote, kXrUblCreditNote},
    {"", "XRechnung", DocKind::Cii, kXrCii},
    {kCvdSuffix, "XRechnung CVD", DocKind::UblInvoice, kCvdUbl},
    {kCvdSuffix, "XRechnung CVD", DocKind::UblCreditNote, kCvdUbl},
    {kCvdSuffix, "XRechnung CVD", DocKind::Cii, kCvdCii},
    {kExtensionSuffix, "XRechnung Extension", DocKind::UblInvoice, kExtUblInvoice},
    {kExtensionSuffix, "XRechnung Extension", DocKind::Cii, kExtCii},
}};

// CII is decided by syntax alone; UBL also needs the exact document name, compared
// case-sensitively.
std::optional<DocKind> doc_kind(const InvoiceFormat& f) {
  if (f.syntax == InvoiceSyntax::Cii) return DocKind::Cii;
  if (f.syntax != InvoiceSyntax::Ubl) return std::nullopt;
  if (f.document == "Invoice") return DocKind::UblInvoice;
  if (f.document == "CreditNote") return DocKind::UblCreditNote;
  return std::nullopt;
}

}  // namespace

std::optional<KositScenario> kosit_severity(const InvoiceFormat& format) {
  // The KoSIT tool compares the identifier as written, so surrounding white
  // space already leads to no scenario.
  const Text& id = format.customizationIdRaw ? format.customizationIdRaw : format.customizationId;
  // This test also guarantees that the substr below starts within the text. For kPrefix +
  // kCvdSuffix in CII, the remainder is kCvdSuffix and the result is "XRechnung CVD" with kCvdCii.
  if (!id || !std::string_view(*id).starts_with(kPrefix)) return std::nullopt;
  const std::string_view suffix = std::string_view(*id).substr(kPrefix.size());
  const auto kind = doc_kind(format);
  if (!kind) return std::nullopt;
  for (const auto& r : kRows)
    if (r.suffix == suffix && r.kind == *kind) return KositScenario{r.title, r.overrides};
  return std::nullopt;
}

// An empty result means the scenario does not regrade the rule; record_outcomes then keeps the
// severity taken from the hit's flag.
std::optional<Severity> kosit_override(const KositScenario& scenario, std::string_view rule) {
  for (const auto& o : scenario.overrides)
    if (o.rule == rule) return o.severity;
  return std::nullopt;
}

}  // namespace lr
