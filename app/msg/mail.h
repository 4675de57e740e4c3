#pragma once
// Mail readers: the facts of a mail file (.eml on GMime, Outlook .msg on
// libgsf), the list of its attachments and the attachments that are invoice
// files, also from messages attached to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lr {

struct MailAttachment {
  std::string name;
  std::string mime;  // lower case "type/subtype", empty when the mail gives none
  std::uint64_t size = 0;
  bool used = false;
};

struct MailInfo {
  std::string fileName;
  std::optional<std::string> path;
  std::optional<std::string> subject;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> date;  // RFC 3339
  std::vector<MailAttachment> attachments;
};

// An invoice attachment handed to the loader. message_no is 0 for the mail
// itself and 1, 2, 3 … for attached messages in the order met, depth first.
struct MailCandidate {
  std::string name;
  std::string bytes;
  std::uint64_t message_no = 0;
};

struct MailRead {
  MailInfo info;  // fileName and path are the caller's to fill
  std::vector<MailCandidate> candidates;
};

// Attached messages are read down to this depth (the mail itself is 0).
inline constexpr int kMaxMailDepth = 3;
// An attachment larger than this is listed but not used.
inline constexpr std::uint64_t kMaxMailAttachmentBytes = 268435456;

// ---- Internet mail (.eml) ---------------------------------------------------

// The mail facts, attachments and candidates of a mail in Internet message
// format; nullopt when the bytes are no message or exceed the reader's bounds
// (nesting, number of parts, size of a header block). Attachment contents are
// the transfer-decoded bytes unchanged, whatever charset a text part names.
std::optional<MailRead> read_eml(std::string_view bytes);

// ---- Outlook message (.msg) -------------------------------------------------

// The few operations asked of a compound-file reader. Paths are
// "/"-separated; "" and "/" stand for the root. Entry names are compared as
// the compound-file format does (case-insensitive). A failed lookup or read is
// an absent entry.
class CompoundFile {
 public:
  enum class Kind { None, Stream, Storage };
  struct Entry {
    std::string name;
    Kind kind = Kind::None;
    std::string path;
  };

  // nullopt when the bytes do not open as a compound file. The bytes must
  // outlive the returned object.
  static std::optional<CompoundFile> open(std::string_view bytes);
  CompoundFile(CompoundFile&&) noexcept;
  CompoundFile& operator=(CompoundFile&&) noexcept;
  ~CompoundFile();

  Kind lookup(std::string_view path) const;
  std::vector<Entry> children(std::string_view path) const;
  std::optional<std::string> read(std::string_view path) const;

  struct Impl;

 private:
  explicit CompoundFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether a compound file's root holds "__properties_version1.0".
bool is_outlook_message(std::string_view bytes);

// A string property (tag: four upper-case hex digits) of a storage: the
// Unicode stream, else the 8-bit one; trimmed, nullopt when empty or absent.
std::optional<std::string> read_msg_string(const CompoundFile& file, std::string_view storage, std::string_view tag);
std::optional<std::string> read_msg_stream(const CompoundFile& file, std::string_view path);
// Paths of the attachment storages of a storage, in byte order.
std::vector<std::string> msg_attachment_storages(const CompoundFile& file, std::string_view storage);
// The attachment walk of one message storage; calls itself for embedded
// messages down to kMaxMailDepth.
void read_msg_file(const CompoundFile& file, std::string_view storage, MailRead& out, int depth,
                   std::uint64_t message_no, std::uint64_t& counter);
// Opens the compound file, reads the facts of the root message and walks its
// attachments; nullopt when the bytes do not open as a compound file.
std::optional<MailRead> read_msg(std::string_view bytes);

// ---- shared by both readers -------------------------------------------------

// Lists one attachment and hands it on as a candidate when it is a PDF (by its
// marker) or an invoice XML (name or media type pointing to XML, and the root
// recognised) of at most kMaxMailAttachmentBytes. The name loses its control
// characters (U+0000 to U+001F); "anhang-N" when nothing else remains.
void add_mail_attachment(MailRead& out, std::string name, std::string mime, std::string content,
                         std::uint64_t message_no);
// "YYYY-MM-DDThh:mm:ss" of a date and time; the caller adds the zone.
std::string date_time_text(long long year, int month, int day, int hour, int minute, int second);
// "anhang-N" for the next attachment of the list.
std::string default_attachment_name(const MailInfo& info);

}  // namespace lr
