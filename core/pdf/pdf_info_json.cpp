/*
 * Writes the PDF analysis record as JSON, with keys named like the fields. The overload for
 * PdfInfo builds the whole and calls the other two for each attachment and each check.
 */
#include <nlohmann/json.hpp>

#include "core/pdf/pdf_info.h"

namespace lr {

namespace {

// Both branches are wrapped because a string and nullptr have no common type; the key thus stays
// present even without a value.
nlohmann::json opt(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

}  // namespace

nlohmann::json to_json(const EmbeddedFile& f) {
  // nlohmann makes an object of a braced list only if each element is a pair starting with a
  // string; otherwise it becomes an array.
  return {{"name", f.name},
          {"description", opt(f.description)},
          {"mime", opt(f.mime)},
          {"size", f.size},
          {"sha256", f.sha256},
          {"afRelationship", opt(f.afRelationship)},
          {"inAf", f.inAf},
          {"isInvoiceXml", f.isInvoiceXml},
          {"notExtracted", opt(f.notExtracted)}};
}

nlohmann::json to_json(const PdfaCheck& c) {
  return {{"id", c.id}, {"clause", c.clause}, {"label", c.label}, {"status", to_text(c.status)}, {"detail", c.detail}};
}

nlohmann::json to_json(const PdfInfo& i) {
  // Started as an explicit array, since a default json is null and a PDF without attachments
  // should give [].
  nlohmann::json attachments = nlohmann::json::array();
  for (const auto& f : i.attachments) attachments.push_back(to_json(f));
  nlohmann::json checks = nlohmann::json::array();
  for (const auto& c : i.pdfaChecks) checks.push_back(to_json(c));
  nlohmann::json j = {{"pdfVersion", i.pdfVersion},
                      {"pages", i.pages},
                      {"encrypted", i.encrypted},
                      {"title", opt(i.title)},
                      {"producer", opt(i.producer)},
                      {"creator", opt(i.creator)},
                      {"pdfaPart", opt(i.pdfaPart)},
                      {"pdfaConformance", opt(i.pdfaConformance)},
                      {"fxDocumentType", opt(i.fxDocumentType)},
                      {"fxDocumentFileName", opt(i.fxDocumentFileName)},
                      {"fxVersion", opt(i.fxVersion)},
                      {"fxConformanceLevel", opt(i.fxConformanceLevel)},
                      {"fxNamespace", opt(i.fxNamespace)},
                      {"hasJavascript", i.hasJavascript},
                      {"attachments", std::move(attachments)},
                      {"xmp", opt(i.xmp)},
                      {"pdfaChecks", std::move(checks)}};
  // A position in the attachments array above, valid because that loop keeps the order and skips
  // none.
  j["invoiceAttachment"] = i.invoiceAttachment ? nlohmann::json(*i.invoiceAttachment) : nlohmann::json(nullptr);
  return j;
}

}  // namespace lr
