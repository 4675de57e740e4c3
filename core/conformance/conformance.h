#pragma once
// The layered conformance report of one document: technical check rows, a
// verdict with German title and text, and the result code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/entry/validate_document.h"
#include "core/finding/finding.h"
#include "core/pdf/pdf_info.h"

namespace lr {

// What a document is made of.
enum class DocKind { Pdf, Xml, Pair, Zugferd, Empty, Count_ };
std::string_view to_text(DocKind k);  // "pdf", "xml", "pair", "zugferd", "empty"
std::optional<DocKind> doc_kind_from_text(std::string_view text);

enum class ConformanceStatus { Valid, Limited, Invalid, Count_ };
std::string_view to_text(ConformanceStatus s);  // "valid", "limited", "invalid"

// In rank order: a later code is a worse result.
enum class ResultCode {
  Passed,
  PassedPdfDefect,
  PassedContainerDefect,
  Incomplete,
  ProfileNotChecked,
  Failed,
  XmlUnreadable,
  NoEinvoice,
  Count_
};
std::string_view to_text(ResultCode c);  // "passed", "passed_pdf_defect", ...
std::optional<ResultCode> result_code_from_text(std::string_view text);
constexpr std::uint32_t result_code_rank(ResultCode c) { return static_cast<std::uint32_t>(c); }

struct ConformanceCheck {
  std::string id;  // "xml", "profile", "xsd", "rules", "pdfa", "xmp", "embed"
  std::string label;
  CheckStatus status = CheckStatus::Ok;
  std::string detail;
};

struct ConformanceReport {
  ConformanceStatus status = ConformanceStatus::Invalid;
  std::string title;
  std::string text;
  std::vector<ConformanceCheck> checks;
  bool xmlAuthoritative = false;
  ResultCode code = ResultCode::NoEinvoice;
};

// What the result code of a document rests on.
struct VerdictFacts {
  bool structuredData = false;    // an invoice XML was found (or given)
  bool xmlReadable = false;       // and it was read and checked
  bool profileChecked = false;    // its profile is one the rules fully check
  bool schemaFault = false;       // schema errors, or the schema check failed
  bool noSchema = false;          // no schema fits the root element
  bool nothingEvaluated = false;  // the official rules ran but evaluated nothing
  unsigned ruleErrors = 0;        // errors outside the schema layer
  unsigned ruleWarnings = 0;      // warnings of the official rule sets
  bool anyWarning = false;
  bool rulesApplied = false;
  std::uint64_t unevaluable = 0;
  // Rows of a hybrid PDF.
  bool pdfaFailed = false;
  bool xmpFailed = false;
  bool embedFailed = false;

  bool structureFault() const { return schemaFault || noSchema || nothingEvaluated; }
};

// container: the PDF container findings alone.
VerdictFacts verdict_facts(DocKind kind, const ValidationResult* validation,
                           const std::optional<std::string>& xml_error, const PdfInfo* pdf, const Findings& container);
ResultCode decide_result(const VerdictFacts& facts);

// The facts, the decision and its German wording with the check rows.
ConformanceReport build_conformance(DocKind kind, const ValidationResult* validation,
                                    const std::optional<std::string>& xml_error, const PdfInfo* pdf,
                                    const Findings& container);

nlohmann::json to_json(const ConformanceCheck& c);
nlohmann::json to_json(const ConformanceReport& r);

}  // namespace lr
