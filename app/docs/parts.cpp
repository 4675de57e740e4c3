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
// Reading a PDF: qpdf's objects per byte it parses (the stored bytes and the
// object streams unpacked) and per object of its cross-reference table, and,
// besides the embedded files the reader tells of, its own bounded unpacking:
// page contents up to 16 MiB for the colour check, held twice while one is
// appended.
constexpr std::uint64_t kReadBytesPerPdfByte = 4;
constexpr std::uint64_t kReadBaseBytes = std::uint64_t{32} << 20;
// qpdf 11.3 keeps about 1.7 KB for an object of four small numbers, measured
// with bench/make_budget_pdfs.py: 200,000 of them in one object stream hold
// 339 MB once parsed; a bare number holds 0.6 KB, a dictionary of two 1.2 KB.
constexpr std::uint64_t kReadBytesPerObject = 1792;
// And 76 bytes for each entry of its cross-reference table, which the open
// builds: 5 million declared by a compressed stream of a 51 KB file hold
// 382 MB before any object is read.
constexpr std::uint64_t kReadBytesPerXrefEntry = 80;

// The reservation of one step: the caller's grant resized to the step's need,
// else one of the step's own.
class StepGrant {
 public:
  StepGrant(MemoryBudget::Grant* outer, std::uint64_t bytes) : grant_(outer ? outer : &own_) {
    if (outer) outer->resize(bytes);
    else own_ = memory_budget().acquire(bytes);
  }
  StepGrant(const StepGrant&) = delete;
  StepGrant& operator=(const StepGrant&) = delete;

  // Raises the reservation to bytes, waiting its turn; never lowers it.
  void grow(std::uint64_t bytes) {
    if (bytes > grant_->bytes()) grant_->resize(bytes);
  }

 private:
  MemoryBudget::Grant own_;
  MemoryBudget::Grant* grant_;
};

Expected<ValidationResult> run_validation(const XmlValidator& validate, std::string_view bytes) {
  if (validate) return validate(bytes);
  return validate_document(bytes);
}

}  // namespace

std::uint64_t check_reservation(std::uint64_t xml_bytes) { return kCheckBaseBytes + kCheckBytesPerXmlByte * xml_bytes; }

std::uint64_t pdf_read_reservation(std::uint64_t pdf_bytes, const PdfReadNeed& need, bool takes_xml) {
  std::uint64_t n = kReadBaseBytes + kReadBytesPerPdfByte * (pdf_bytes + need.objectStreams) +
                    kReadBytesPerXrefEntry * need.xrefEntries + kReadBytesPerObject * need.objects + need.files;
  // The check of the invoice XML it brings (copied into the document) is
  // reserved before the files are unpacked: a read that waited for the
  // check's share later would wait holding them.
  if (takes_xml && need.invoiceXml > 0) n += need.invoiceXml + check_reservation(need.invoiceXml);
  return n;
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
  // The read starts on its base reservation and raises it each time the
  // reader tells of more before it holds it; the check that follows sizes
  // the reservation anew from the invoice XML the read brought.
  const std::uint64_t held = document_bytes(doc) + bytes.size();
  const bool takes_xml = !doc.xml;
  const auto need = [&](const PdfReadNeed& told) { return held + pdf_read_reservation(bytes.size(), told, takes_xml); };
  std::optional<StepGrant> step;
  step.emplace(grant, need({}));
  auto read = (*with)->read_pdf(bytes, [&](const PdfReadNeed& told) { step->grow(need(told)); });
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
