#pragma once
// The analysis record of one PDF container. It owns all its texts and
// contents; nothing refers back to the PDF bytes or to qpdf.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/pdfa/check.h"

namespace lr {

struct EmbeddedFile {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> mime;
  std::uint64_t size = 0;
  std::string sha256;  // empty when the content was not loaded
  std::optional<std::string> afRelationship;
  bool inAf = false;
  bool isInvoiceXml = false;
  std::optional<std::string> notExtracted;
  std::string content;  // decoded bytes; never written to JSON
};

struct PdfInfo {
  std::string pdfVersion;
  std::uint64_t pages = 0;
  bool encrypted = false;
  std::optional<std::string> title;
  std::optional<std::string> producer;
  std::optional<std::string> creator;
  std::optional<std::string> pdfaPart;
  std::optional<std::string> pdfaConformance;
  std::optional<std::string> fxDocumentType;
  std::optional<std::string> fxDocumentFileName;
  std::optional<std::string> fxVersion;
  std::optional<std::string> fxConformanceLevel;
  std::optional<std::string> fxNamespace;
  bool hasJavascript = false;
  std::vector<EmbeddedFile> attachments;
  std::optional<std::size_t> invoiceAttachment;
  std::optional<std::string> xmp;
  std::vector<PdfaCheck> pdfaChecks;
};

// Absent values are written as null; the content of embedded files is left out.
nlohmann::json to_json(const EmbeddedFile& f);
nlohmann::json to_json(const PdfaCheck& c);
nlohmann::json to_json(const PdfInfo& info);

}  // namespace lr
