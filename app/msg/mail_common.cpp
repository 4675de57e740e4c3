/*
 * Turns what a mail reader finds in one attachment into a list entry and, for an invoice of
 * permitted size, a candidate with its bytes; the readers' date text and fallback names are made
 * here too. Attachments of nested messages land in the same MailRead, told apart by message_no on
 * the candidate.
 */
#include "app/msg/mail.h"
#include "core/xml/sniff.h"
#include "core/lib/text.h"

namespace lr {

namespace {

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

std::string date_time_text(long long year, int month, int day, int hour, int minute, int second) {
  std::string y = std::to_string(year);
  // Year 812 becomes "0812", keeping the field four digits wide.
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  return y + "-" + two(month) + "-" + two(day) + "T" + two(hour) + ":" + two(minute) + ":" + two(second);
}

std::string default_attachment_name(const MailInfo& info) {
  return "anhang-" + std::to_string(info.attachments.size() + 1);
}

void add_mail_attachment(MailRead& out, std::string name, std::string mime, std::string content,
                         std::uint64_t message_no) {
  // NUL and the other C0 controls are no part of a name one can show or save
  // under; the rest of it stays.
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  // Must come before the push below: with two entries listed the name is "anhang-3".
  if (name.empty()) name = default_attachment_name(out.info);
  bool invoice = has_pdf_marker(content);
  if (!invoice && (ascii_lower(name).ends_with(".xml") || mime.find("xml") != std::string::npos))
    invoice = sniff_xml_kind(content).has_value();
  const bool used = invoice && content.size() <= kMaxMailAttachmentBytes;
  out.info.attachments.push_back({name, std::move(mime), content.size(), used});
  if (used) out.candidates.push_back({std::move(name), std::move(content), message_no});
}

}  // namespace lr
