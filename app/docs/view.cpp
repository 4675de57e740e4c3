/*
 * Builds the view of a loaded document and writes it as JSON. document_view gathers the validation
 * findings, adds the load errors and the PDF container's findings, works out kind, conformance and
 * summary, and takes over the remaining parts; the to_json overloads then write the result, with
 * null for what is absent. The order inside document_view matters: the conformance needs the
 * container findings while they are still a separate list, and the summary needs the list after
 * merging and filtering.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/docs/docs.h"
#include "core/conformance/conformance.h"
#include "core/model/invoice_json.h"
#include "core/official/official_run.h"
#include "core/pdf/container.h"
#include "core/validate/scope.h"
#include "core/xml/decode.h"

namespace lr {

namespace {

using nlohmann::json;

// 4 MiB (4 * 1024 * 1024 bytes). It limits only raw bytes shown without a validation; a
// validation's own text is passed on whole.
constexpr std::size_t kMaxDisplayBytes = 4194304;

PdfView pdf_view(const PdfPart& p) {
  PdfView v{p.file_info, p.info, p.error};
  // Swapping with an empty temporary gives the content's memory back at once, whereas clear() may
  // keep the capacity.
  if (v.info)
    for (EmbeddedFile& f : v.info->attachments) std::string().swap(f.content);  // the view shows facts only
  return v;
}

XmlView xml_view(const XmlPart& x, const std::optional<ValidationResult>& validation) {
  // The cut counts bytes, so it can fall inside a multi-byte character, which then reaches
  // utf8_lossy incomplete.
  std::string text =
      validation ? validation->xmlText
                 : xml::utf8_lossy(std::string_view(x.bytes).substr(0, std::min(kMaxDisplayBytes, x.bytes.size())));
  return {x.file_info, x.source, std::move(text)};
}

// The first hit wins: invoice number, PDF name, XML name, then a fixed word. A PDF with a separate
// XML is therefore named after the PDF when there is no number.
std::string title_of(const Document& doc) {
  if (doc.validation && doc.validation->invoice.number) return *doc.validation->invoice.number;
  if (doc.pdf) return doc.pdf->file_info.name;
  if (doc.xml) return doc.xml->file_info.name;
  return "Dokument";
}

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

json path_json(const std::optional<std::filesystem::path>& p) { return p ? json(display_path(*p)) : json(nullptr); }

json pdf_json(const PdfView& p) {
  json info = nullptr;
  json xmp = nullptr;
  if (p.info) {
    info = to_json(*p.info);
    info.erase("xmp");  // given once, as the part's own member
    xmp = opt(p.info->xmp);
  }
  return {{"error", opt(p.error)},          {"info", std::move(info)}, {"name", p.file.name},
          {"path", path_json(p.file.path)}, {"sha256", p.file.sha256}, {"size", p.file.size},
          {"xmp", std::move(xmp)}};
}

json xml_json(const XmlView& x) {
  return {{"name", x.file.name}, {"path", path_json(x.file.path)}, {"sha256", x.file.sha256},
          {"size", x.file.size}, {"source", to_text(x.source)},    {"text", x.text}};
}

}  // namespace

DocView document_view(const Document& doc) {
  DocView view;
  // This is a copy, so the appending and erasing below leave doc.validation as it was.
  view.findings = doc.validation ? doc.validation->findings : Findings{};

  const PdfInfo* pdf_info = doc.pdf && doc.pdf->info ? &*doc.pdf->info : nullptr;
  Findings container;
  // XML from a source other than the PDF itself says nothing about the container, so those checks
  // are skipped. A PDF without any XML is still checked, with standard, profile and identifier
  // left empty when there is no validation.
  if (pdf_info && (!doc.xml || doc.xml->source == PartSource::Embedded)) {
    std::optional<InvoiceStandard> standard;
    std::optional<std::string> profile, identifier;
    if (doc.validation) {
      standard = doc.validation->invoice.format.standard;
      profile = doc.validation->invoice.format.profile;
      identifier = doc.validation->invoice.format.customizationId;
    }
    container = container_findings(*pdf_info, standard, profile, identifier);
  }

  Findings& findings = view.findings;
  // The error is kept twice: here as a finding, so that it counts in the summary, and below as the
  // view's own xmlError.
  if (doc.xmlError) push_finding_text(findings, Severity::Error, "XML", Layer::Format, std::nullopt, *doc.xmlError);
  // A PDF that could not be read and brings no XML leaves nothing checked;
  // without a finding of its own its summary would read "ok".
  if (doc.pdf && doc.pdf->error && !doc.xml)
    push_finding_text(findings, Severity::Error, "PDF", Layer::Format, std::nullopt, *doc.pdf->error);

  view.kind = document_kind(doc);
  view.conformance =
      build_conformance(view.kind, doc.validation ? &*doc.validation : nullptr, doc.xmlError, pdf_info, container);

  // The elements are moved out, so container must not be read after this line.
  findings.insert(findings.end(), std::make_move_iterator(container.begin()), std::make_move_iterator(container.end()));
  // "OK" may stand only alone. A list of "OK" plus one container defect loses the "OK" and keeps
  // the defect; a list with nothing but "OK" stays unchanged.
  const bool any_other = std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.rule != "OK"; });
  if (any_other) std::erase_if(findings, [](const Finding& f) { return f.rule == "OK"; });

  view.summary = summarize_findings(findings, scope_statement());
  view.email = doc.email;
  view.id = doc.id;
  if (doc.validation) {
    view.invoice = doc.validation->invoice;
    view.official = doc.validation->official;
  }
  view.pairNote = doc.pairNote;
  if (doc.pdf) view.pdf = pdf_view(*doc.pdf);
  view.title = title_of(doc);
  if (doc.xml) view.xml = xml_view(*doc.xml, doc.validation);
  view.xmlError = doc.xmlError;
  return view;
}

json to_json(const MailInfo& m) {
  json attachments = json::array();
  for (const MailAttachment& a : m.attachments)
    attachments.push_back({{"mime", a.mime}, {"name", a.name}, {"size", a.size}, {"used", a.used}});
  return {{"attachments", std::move(attachments)},
          {"date", opt(m.date)},
          {"fileName", m.fileName},
          {"from", opt(m.from)},
          {"path", opt(m.path)},
          {"subject", opt(m.subject)},
          {"to", opt(m.to)}};
}

// The keys are the same for each document, so a reader tests for null, not for a missing key.
// Findings keep their order: validation, load errors, container.
json to_json(const DocView& v) {
  json list = json::array();
  for (const Finding& f : v.findings) list.push_back(to_json(f));
  return {{"conformance", to_json(v.conformance)},
          {"email", v.email ? to_json(*v.email) : json(nullptr)},
          {"findings", std::move(list)},
          {"id", v.id},
          {"invoice", v.invoice ? to_json(*v.invoice) : json(nullptr)},
          {"kind", to_text(v.kind)},
          {"official", v.official ? to_json(*v.official) : json(nullptr)},
          {"pairNote", opt(v.pairNote)},
          {"pdf", v.pdf ? pdf_json(*v.pdf) : json(nullptr)},
          {"summary", to_json(v.summary)},
          {"title", v.title},
          {"xml", v.xml ? xml_json(*v.xml) : json(nullptr)},
          {"xmlError", opt(v.xmlError)}};
}

}  // namespace lr
