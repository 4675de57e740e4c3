#include "app/docs/docs.h"
#include "core/lib/digest.h"
#include "core/pdf/read_pdf.h"

namespace lr {

std::uint32_t IdCounter::take() {
  std::lock_guard lock(mutex_);
  return ++last_;
}

std::uint32_t IdCounter::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

namespace {

Expected<ValidationResult> run_validation(const XmlValidator& validate, std::string_view bytes) {
  if (validate) return validate(bytes);
  return validate_document(bytes);
}

}  // namespace

void check_document(Document& doc, const XmlValidator& validate) {
  doc.validation.reset();
  doc.xmlError.reset();
  if (!doc.xml) return;
  auto result = run_validation(validate, doc.xml->bytes);
  if (result) doc.validation = std::move(result).value();
  else doc.xmlError = std::move(result.error());
}

void set_pdf_part(Document& doc, FileInfo file, std::string bytes, const XmlValidator& validate) {
  auto read = read_pdf(bytes);
  bool xml_changed = false;
  PdfPart part{std::move(file), std::move(bytes), std::nullopt, std::nullopt};
  if (!read) {
    part.error = std::move(read.error());
  } else {
    PdfInfo& info = read.value();
    if (!doc.xml && info.invoiceAttachment && *info.invoiceAttachment < info.attachments.size()) {
      const EmbeddedFile& a = info.attachments[*info.invoiceAttachment];
      FileInfo fi{a.name, std::nullopt, a.size, a.sha256.empty() ? sha256_hex(a.content) : a.sha256};
      doc.xml = XmlPart{std::move(fi), a.content, std::string(kSourceEmbedded)};
      xml_changed = true;
    }
    part.info = std::move(info);
  }
  doc.pdf = std::move(part);
  // The XML part is the same bytes as before when the PDF did not bring one:
  // checking it again would only repeat the same (possibly long) validation.
  const bool checked = doc.validation.has_value() || doc.xmlError.has_value();
  if (xml_changed || !doc.xml || !checked) check_document(doc, validate);
}

void set_xml_part(Document& doc, FileInfo file, std::string bytes, const XmlValidator& validate) {
  doc.xml = XmlPart{std::move(file), std::move(bytes), std::string(kSourceFile)};
  check_document(doc, validate);
}

DocKind document_kind(const Document& doc) {
  if (!doc.pdf) return doc.xml ? DocKind::Xml : DocKind::Empty;
  if (!doc.xml) return DocKind::Pdf;
  return doc.xml->source == kSourceEmbedded ? DocKind::Zugferd : DocKind::Pair;
}

}  // namespace lr
