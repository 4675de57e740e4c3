#pragma once
// The layered conformance report of one document: technical check rows, a
// verdict with German title and text, and the result code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/entry/validate_document.h"
#include "core/pdf/pdf_info.h"
#include "core/validate/finding.h"

namespace lr {

struct ConformanceCheck {
  std::string id;      // "xml", "profile", "xsd", "rules", "pdfa", "xmp", "embed"
  std::string label;
  std::string status;  // "ok", "warn", "fail", "skip"
  std::string detail;
};

struct ConformanceReport {
  std::string status;  // "valid", "limited", "invalid"
  std::string title;
  std::string text;
  std::vector<ConformanceCheck> checks;
  bool xmlAuthoritative = false;
  std::string code;
};

// kind: "pdf", "xml", "pair", "zugferd" or "empty".
ConformanceReport build_conformance(std::string_view kind, const ValidationResult* validation,
                                    const std::optional<std::string>& xml_error, const PdfInfo* pdf,
                                    const Findings& findings);

nlohmann::json to_json(const ConformanceCheck& c);
nlohmann::json to_json(const ConformanceReport& r);

}  // namespace lr
