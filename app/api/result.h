#pragma once
// The per-document check answer: a Result made from the document's view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/docs/docs.h"
#include "core/conformance/conformance.h"
#include "core/finding/finding.h"

namespace lr {

// Also the last line of every plain-text report.
inline constexpr std::string_view kResultScope =
    "Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. Das "
    "Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die Erbringung der "
    "Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder Rechtsberatung.";

// Texts of the summaries are present only when they hold at least one character.
struct PartySummary {
  std::optional<std::string> country;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> vatId;
};

struct TotalsSummary {
  std::optional<std::string> gross;    // BT-112
  std::optional<std::string> net;      // BT-109
  std::optional<std::string> payable;  // BT-115
  std::optional<std::string> tax;      // BT-110
};

// The invoice condensed for the answer; amounts and dates as written.
struct InvoiceSummary {
  PartySummary buyer;
  std::optional<std::string> buyerReference;
  std::optional<std::string> currency;
  std::optional<std::string> dueDate;
  std::string format;  // the format's display label
  std::optional<std::string> issueDate;
  std::uint64_t lineCount = 0;
  std::optional<std::string> number;
  std::optional<std::string> orderReference;
  std::optional<std::string> profile;
  PartySummary seller;
  TotalsSummary totals;
  std::optional<std::string> typeCode;
};

// One entry of "files": the PDF part's, then the XML part's.
struct FileEntry {
  std::string name;
  std::optional<std::string> path;
  std::string sha256;
  std::uint64_t size = 0;
  PartSource source = PartSource::File;
};

struct Result {
  std::string title;
  DocKind kind = DocKind::Empty;
  std::vector<FileEntry> files;
  std::optional<std::string> pairNote;
  std::optional<MailInfo> email;  // its path is not part of the answer
  // The verdict: code, status, title, text and check rows of the conformance report.
  ConformanceReport conformance;
  ValidationSummary summary;
  Findings findings;
  std::optional<std::vector<std::string>> ruleSets;  // absent without an official run
  std::optional<InvoiceSummary> invoice;
  // Only on request: the whole invoice model (absent without invoice data)
  // and the XML display text (absent without an XML part).
  bool withInvoiceData = false;
  std::optional<Invoice> invoiceData;
  bool withXmlText = false;
  std::optional<std::string> xmlText;
  std::string report;  // the plain-text report
};

// The three booleans of the verdict.
bool xml_check_passed(ResultCode code);
bool file_check_passed(ResultCode code);
bool en16931_data(ResultCode code);

PartySummary party_summary(const Party& party);
InvoiceSummary invoice_summary(const Invoice& invoice);
// The file entries of the view's PDF and XML parts, in this order.
std::vector<FileEntry> file_entries(const DocView& view);

// full adds the invoice data, xml the XML text.
Result result_of(const Document& doc, bool full, bool xml);
Result result_from_view(const DocView& view, bool full, bool xml);

// The JSON form of the answer; objects list their members in byte order.
nlohmann::json to_json(const Result& result);

}  // namespace lr
