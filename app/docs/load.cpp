#include <algorithm>

#include "app/docs/docs.h"
#include "core/lib/digest.h"
#include "core/xml/sniff.h"
#include "core/lib/text.h"
#include "core/xml/decode.h"

namespace lr {

namespace fs = std::filesystem;

namespace {

struct LoadedFile {
  FileInfo file_info;
  std::string bytes;
};

struct FileGroup {
  std::vector<LoadedFile> pdfs;
  std::vector<LoadedFile> xmls;
  std::optional<MailInfo> mail;
};

// File name without its last extension, lower-cased; the key by which a PDF
// and an XML are taken to belong together.
std::string stem_of(const std::string& name) {
  const std::size_t sep = name.find_last_of("/\\");
  std::string last = sep == std::string::npos ? name : name.substr(sep + 1);
  if (last == "..") return {};
  const std::size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot != 0) last.resize(dot);
  return unicode_lower(xml::utf8_lossy(last));
}

std::size_t count_of(const std::vector<std::string>& stems, const std::string& stem) {
  return static_cast<std::size_t>(std::count(stems.begin(), stems.end(), stem));
}

Document new_document(IdCounter& counter, const FileGroup& group) {
  Document doc;
  doc.id = counter.take();
  if (group.mail) doc.email = group.mail;
  return doc;
}

void add_group_documents(IdCounter& counter, FileGroup& group, const XmlValidator& validate,
                         const DocumentSink& out) {
  if (group.pdfs.size() == 1 && group.xmls.size() == 1) {
    Document doc = new_document(counter, group);
    LoadedFile& pdf = group.pdfs.front();
    LoadedFile& xml = group.xmls.front();
    if (stem_of(pdf.file_info.name) == stem_of(xml.file_info.name))
      doc.pairNote = std::string(kPairNoteName);
    else
      doc.pairNote = std::string(group.mail ? kPairNoteMessage : kPairNoteTogether);
    // XML first: the separate file wins over an XML embedded in the PDF.
    set_xml_part(doc, std::move(xml.file_info), std::move(xml.bytes), validate);
    set_pdf_part(doc, std::move(pdf.file_info), std::move(pdf.bytes), validate);
    out(std::move(doc));
    return;
  }

  std::vector<std::string> pdf_stems, xml_stems;
  for (const LoadedFile& f : group.pdfs) pdf_stems.push_back(stem_of(f.file_info.name));
  for (const LoadedFile& f : group.xmls) xml_stems.push_back(stem_of(f.file_info.name));
  std::vector<bool> xml_taken(group.xmls.size(), false);

  for (std::size_t i = 0; i < group.pdfs.size(); ++i) {
    Document doc = new_document(counter, group);
    const std::string& stem = pdf_stems[i];
    if (!group.xmls.empty() && count_of(pdf_stems, stem) == 1 && count_of(xml_stems, stem) == 1) {
      for (std::size_t j = 0; j < group.xmls.size(); ++j) {
        if (xml_taken[j] || xml_stems[j] != stem) continue;
        xml_taken[j] = true;
        set_xml_part(doc, std::move(group.xmls[j].file_info), std::move(group.xmls[j].bytes), validate);
        doc.pairNote = std::string(kPairNoteName);
        break;
      }
    }
    set_pdf_part(doc, std::move(group.pdfs[i].file_info), std::move(group.pdfs[i].bytes), validate);
    out(std::move(doc));
  }
  for (std::size_t j = 0; j < group.xmls.size(); ++j) {
    if (xml_taken[j]) continue;
    Document doc = new_document(counter, group);
    set_xml_part(doc, std::move(group.xmls[j].file_info), std::move(group.xmls[j].bytes), validate);
    out(std::move(doc));
  }
}

inline constexpr std::string_view kMsgUnreadable = "Die Outlook-Nachricht (.msg) konnte nicht gelesen werden.";
inline constexpr std::string_view kEmlUnreadable = "Die E-Mail-Datei konnte nicht gelesen werden.";
inline constexpr std::string_view kNoAttachments = "Die E-Mail enthält keine Anhänge.";
inline constexpr std::string_view kNoInvoice = "Die E-Mail enthält keine Rechnung (PDF oder XML). Anhänge: ";

// The groups of one mail, one per message number in the order met; or the
// failure text when the mail brings no invoice.
std::optional<std::string> add_mail_groups(const fs::path& path, MailRead mail, std::vector<FileGroup>& groups) {
  mail.info.fileName = file_name_text(path);
  mail.info.path = display_path(path);
  if (mail.candidates.empty()) {
    if (mail.info.attachments.empty()) return std::string(kNoAttachments);
    std::string names;
    for (const MailAttachment& a : mail.info.attachments) names += (names.empty() ? "" : ", ") + a.name;
    return std::string(kNoInvoice) + names;
  }
  const std::size_t first = groups.size();
  std::vector<std::uint64_t> numbers;
  for (MailCandidate& c : mail.candidates) {
    const auto at = std::find(numbers.begin(), numbers.end(), c.message_no);
    const std::size_t index = first + static_cast<std::size_t>(at - numbers.begin());
    if (at == numbers.end()) {
      numbers.push_back(c.message_no);
      groups.push_back(FileGroup{.mail = mail.info});
    }
    FileInfo info{c.name, std::nullopt, c.bytes.size(), sha256_hex(c.bytes)};
    auto& list = has_pdf_marker(c.bytes) ? groups[index].pdfs : groups[index].xmls;
    list.push_back({std::move(info), std::move(c.bytes)});
  }
  return std::nullopt;
}

}  // namespace

LoadOutcome load_documents(IdCounter& counter, const std::vector<fs::path>& paths, const XmlValidator& validate) {
  LoadOutcome outcome;
  outcome.errors = load_documents_each(
      counter, paths, [&](Document doc) { outcome.documents.push_back(std::move(doc)); }, validate);
  return outcome;
}

std::vector<OpenError> load_documents_each(IdCounter& counter, const std::vector<fs::path>& paths,
                                           const DocumentSink& sink, const XmlValidator& validate) {
  LoadOutcome outcome;
  FileGroup loose;
  std::vector<FileGroup> mail_groups;  // after the loose group, in path order

  for (const fs::path& path : paths) {
    auto bytes = read_input_file(path);
    if (!bytes) {
      outcome.errors.push_back({display_path(path), std::move(bytes.error())});
      continue;
    }
    const InputKind recognised = recognise_input(path, *bytes);
    switch (recognised) {
      case InputKind::Pdf:
        loose.pdfs.push_back({make_file_info(path, *bytes), std::move(*bytes)});
        break;
      case InputKind::InvoiceXml:
        loose.xmls.push_back({make_file_info(path, *bytes), std::move(*bytes)});
        break;
      case InputKind::OutlookMessage:
      case InputKind::Email: {
        const bool outlook = recognised == InputKind::OutlookMessage;
        std::optional<MailRead> mail = outlook ? read_msg(*bytes) : read_eml(*bytes);
        // The mail's bytes are not needed once its attachments are copied out.
        bytes->clear();
        bytes->shrink_to_fit();
        if (!mail) {
          outcome.errors.push_back({display_path(path), std::string(outlook ? kMsgUnreadable : kEmlUnreadable)});
          break;
        }
        if (auto failure = add_mail_groups(path, std::move(*mail), mail_groups))
          outcome.errors.push_back({display_path(path), std::move(*failure)});
        break;
      }
      case InputKind::Refused:
        outcome.errors.push_back({display_path(path), std::string(kRefusedMessage)});
        break;
    }
  }

  add_group_documents(counter, loose, validate, sink);
  for (FileGroup& g : mail_groups) add_group_documents(counter, g, validate, sink);
  return std::move(outcome.errors);
}

}  // namespace lr
