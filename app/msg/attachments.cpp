/*
 * Lists a mail's attachments, keeping the bytes only of likely invoices within the size limit.
 */
#include "app/msg/mail.h"
#include "core/lib/sniff.h"
#include "core/lib/text.h"

namespace lr {

// Counts those already listed, so call it before adding: after two, "anhang-3".
std::string default_attachment_name(const MailInfo& info) {
  return "anhang-" + std::to_string(info.attachments.size() + 1);
}

void add_mail_attachment(MailRead& out, std::string name, std::string mime, std::string content,
                         std::uint64_t message_no) {
  bool invoice = has_pdf_marker(content);
  // Sniffed only if name or type suggests XML; a PDF marker suffices alone.
  if (!invoice && (ascii_lower(name).ends_with(".xml") || mime.find("xml") != std::string::npos))
    invoice = sniff_xml_kind(content).has_value();
  const bool used = invoice && content.size() <= kMaxMailAttachmentBytes;
  // Copies the name, since the candidate below still needs it.
  out.info.attachments.push_back({name, std::move(mime), content.size(), used});
  if (used) out.candidates.push_back({std::move(name), std::move(content), message_no});
}

}  // namespace lr
