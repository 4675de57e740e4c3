#include <algorithm>

#include "app/docs/docs.h"
#include "core/conformance/conformance.h"
#include "core/model/invoice_json.h"
#include "core/official/official_run.h"
#include "core/pdf/container.h"
#include "core/xml/decode.h"

namespace lr {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxDisplayBytes = 4194304;

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

json path_json(const std::optional<std::filesystem::path>& p) { return p ? json(display_path(*p)) : json(nullptr); }

json mail_json(const MailInfo& m) {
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

json pdf_json(const PdfPart& p) {
  json info = nullptr;
  json xmp = nullptr;
  if (p.info) {
    info = to_json(*p.info);
    info.erase("xmp");  // given once, as the part's own member
    xmp = opt(p.info->xmp);
  }
  return {{"error", opt(p.error)}, {"info", std::move(info)},         {"name", p.file_info.name},
          {"path", path_json(p.file_info.path)}, {"sha256", p.file_info.sha256}, {"size", p.file_info.size},
          {"xmp", std::move(xmp)}};
}

json xml_json(const XmlPart& x, const std::optional<ValidationResult>& validation) {
  std::string text = validation
                         ? validation->xmlText
                         : xml::utf8_lossy(std::string_view(x.bytes).substr(0, std::min(kMaxDisplayBytes, x.bytes.size())));
  return {{"name", x.file_info.name},     {"path", path_json(x.file_info.path)},
          {"sha256", x.file_info.sha256}, {"size", x.file_info.size},
          {"source", x.source},           {"text", std::move(text)}};
}

std::string title_of(const Document& doc) {
  if (doc.validation && doc.validation->invoice.number) return *doc.validation->invoice.number;
  if (doc.pdf) return doc.pdf->file_info.name;
  if (doc.xml) return doc.xml->file_info.name;
  return "Dokument";
}

}  // namespace

DocView document_view(const Document& doc) {
  Findings findings = doc.validation ? doc.validation->findings : Findings{};

  const PdfInfo* pdf_info = doc.pdf && doc.pdf->info ? &*doc.pdf->info : nullptr;
  Findings container;
  if (pdf_info && (!doc.xml || doc.xml->source == kSourceEmbedded)) {
    std::optional<std::string> standard, profile, identifier;
    if (doc.validation) {
      standard = doc.validation->invoice.format.standard;
      profile = doc.validation->invoice.format.profile;
      identifier = doc.validation->invoice.format.customizationId;
    }
    container = container_findings(*pdf_info, standard, profile, identifier);
  }

  if (doc.xmlError) push_finding_text(findings, "error", "XML", "Format", std::nullopt, *doc.xmlError);
  // A PDF that could not be read and brings no XML leaves nothing checked;
  // without a finding of its own its summary would read "ok".
  if (doc.pdf && doc.pdf->error && !doc.xml)
    push_finding_text(findings, "error", "PDF", "Format", std::nullopt, *doc.pdf->error);

  const std::string_view kind = document_kind(doc);
  ConformanceReport conformance =
      build_conformance(kind, doc.validation ? &*doc.validation : nullptr, doc.xmlError, pdf_info, container);

  findings.insert(findings.end(), std::make_move_iterator(container.begin()), std::make_move_iterator(container.end()));
  const bool any_other = std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.rule != "OK"; });
  if (any_other) std::erase_if(findings, [](const Finding& f) { return f.rule == "OK"; });

  json list = json::array();
  for (const Finding& f : findings) list.push_back(to_json(f));

  return {{"conformance", to_json(conformance)},
          {"email", doc.email ? mail_json(*doc.email) : json(nullptr)},
          {"findings", std::move(list)},
          {"id", doc.id},
          {"invoice", doc.validation ? to_json(doc.validation->invoice) : json(nullptr)},
          {"kind", std::string(kind)},
          {"official", doc.validation ? to_json(doc.validation->official) : json(nullptr)},
          {"pairNote", opt(doc.pairNote)},
          {"pdf", doc.pdf ? pdf_json(*doc.pdf) : json(nullptr)},
          {"summary", to_json(summarize_findings(findings))},
          {"title", title_of(doc)},
          {"xml", doc.xml ? xml_json(*doc.xml, doc.validation) : json(nullptr)},
          {"xmlError", opt(doc.xmlError)}};
}

}  // namespace lr
