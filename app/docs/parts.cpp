#include <algorithm>

#include "app/docs/docs.h"
#include "app/readers/readers.h"
#include "core/lib/digest.h"
#include "core/lib/enum_text.h"
#include "core/pdf/embedded.h"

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

constexpr EnumTexts<PartSource> kPartSources{{
    {PartSource::File, "file"},
    {PartSource::Embedded, "embedded"},
}};

}  // namespace

std::string_view to_text(PartSource s) { return enum_to_text(kPartSources, s); }
std::optional<PartSource> part_source_from_text(std::string_view text) { return enum_from_text(kPartSources, text); }

namespace {

// Peak memory of validate_document beyond its input, per byte of XML and for
// any invoice. bench/hostile_bench: an invoice of 66 MB in short notes, 2.5
// million nodes, peaks near 1 GB above the idle process with its inputs.
constexpr std::uint64_t kCheckBytesPerXmlByte = 13;
constexpr std::uint64_t kCheckBaseBytes = std::uint64_t{16} << 20;
// Reading a PDF: the reader's objects per stored byte, and the embedded files
// it inflates: deflate makes at most about 1032 bytes of one, and the files of
// one PDF are loaded up to kMaxEmbeddedTotalBytes together.
constexpr std::uint64_t kReadBytesPerPdfByte = 4;
constexpr std::uint64_t kInflateRatio = 1032;

// The reservation of one step: the caller's grant resized to the step's need,
// else one of the step's own.
class StepGrant {
 public:
  StepGrant(MemoryBudget::Grant* outer, std::uint64_t bytes) {
    if (outer) outer->resize(bytes);
    else own_ = memory_budget().acquire(bytes);
  }

 private:
  MemoryBudget::Grant own_;
};

Expected<ValidationResult> run_validation(const XmlValidator& validate, std::string_view bytes) {
  if (validate) return validate(bytes);
  return validate_document(bytes);
}

}  // namespace

std::uint64_t check_reservation(std::uint64_t xml_bytes) { return kCheckBaseBytes + kCheckBytesPerXmlByte * xml_bytes; }

std::uint64_t pdf_read_reservation(std::uint64_t pdf_bytes) {
  const auto inflated = [&](std::uint64_t cap) {
    return pdf_bytes > cap / kInflateRatio ? cap : pdf_bytes * kInflateRatio;
  };
  // The check of the invoice XML it may bring is reserved as well: a read
  // admitted alone would otherwise hold its inflated files while it waits.
  const std::uint64_t xml = inflated(kMaxEmbeddedFileBytes);
  return kReadBytesPerPdfByte * pdf_bytes + inflated(kMaxEmbeddedTotalBytes) + xml + check_reservation(xml);
}

std::uint64_t document_bytes(const Document& doc) {
  std::uint64_t n = 0;
  if (doc.pdf) {
    n += doc.pdf->bytes.size();
    if (doc.pdf->info)
      for (const EmbeddedFile& a : doc.pdf->info->attachments) n += a.content.size();
  }
  if (doc.xml) n += doc.xml->bytes.size();
  if (doc.validation) n += doc.validation->xmlText.size();
  return n;
}

void check_document(Document& doc, const XmlValidator& validate, MemoryBudget::Grant* grant) {
  doc.validation.reset();
  doc.xmlError.reset();
  if (!doc.xml) return;
  const StepGrant step(grant, document_bytes(doc) + check_reservation(doc.xml->bytes.size()));
  auto result = run_validation(validate, doc.xml->bytes);
  if (result) doc.validation = std::move(result).value();
  else doc.xmlError = std::move(result.error());
}

std::optional<std::string> set_pdf_part(Document& doc, FileInfo file, std::string bytes, const XmlValidator& validate,
                                        MemoryBudget::Grant* grant) {
  const auto with = readers();
  if (!with) return with.error();
  std::optional<StepGrant> step;  // the read's, given back before the check takes its own
  step.emplace(grant, document_bytes(doc) + bytes.size() + pdf_read_reservation(bytes.size()));
  auto read = (*with)->read_pdf(bytes);
  step.reset();
  bool xml_changed = false;
  PdfPart part{std::move(file), std::move(bytes), std::nullopt, std::nullopt};
  if (!read) {
    part.error = std::move(read.error());
  } else {
    PdfInfo& info = read.value();
    if (!doc.xml && info.invoiceAttachment && *info.invoiceAttachment < info.attachments.size()) {
      const EmbeddedFile& a = info.attachments[*info.invoiceAttachment];
      FileInfo fi{a.name, std::nullopt, a.size, a.sha256.empty() ? sha256_hex(a.content) : a.sha256};
      doc.xml = XmlPart{std::move(fi), a.content, PartSource::Embedded};
      xml_changed = true;
    }
    part.info = std::move(info);
  }
  doc.pdf = std::move(part);
  // The XML part is the same bytes as before when the PDF did not bring one:
  // checking it again would only repeat the same (possibly long) validation.
  const bool checked = doc.validation.has_value() || doc.xmlError.has_value();
  if (xml_changed || !doc.xml || !checked) check_document(doc, validate, grant);
  return std::nullopt;
}

void set_xml_part(Document& doc, FileInfo file, std::string bytes, const XmlValidator& validate,
                  MemoryBudget::Grant* grant) {
  doc.xml = XmlPart{std::move(file), std::move(bytes), PartSource::File};
  check_document(doc, validate, grant);
}

DocKind document_kind(const Document& doc) {
  if (!doc.pdf) return doc.xml ? DocKind::Xml : DocKind::Empty;
  if (!doc.xml) return DocKind::Pdf;
  return doc.xml->source == PartSource::Embedded ? DocKind::Zugferd : DocKind::Pair;
}

}  // namespace lr
