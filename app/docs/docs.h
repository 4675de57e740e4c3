#pragma once
// Document intake: the records of an opened invoice (at most one PDF part and
// one XML part with the check of its XML), reading and recognising input
// files, loading with grouping and pairing, the part setters and the JSON
// view of a document.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/msg/mail.h"
#include "core/conformance/conformance.h"
#include "core/entry/validate_document.h"
#include "core/lib/expected.h"
#include "core/pdf/pdf_info.h"
#include "core/pdf/read_need.h"
#include "core/sys/memory_budget.h"

namespace lr {

// ---- records -------------------------------------------------------------

struct FileInfo {
  std::string name;                           // last path component, lossy UTF-8
  std::optional<std::filesystem::path> path;  // absent for a part cut out of a mail
  std::uint64_t size = 0;
  std::string sha256;
};

// Where a part comes from: a file of its own or the PDF it is embedded in (an
// XML part only; a PDF part is always a file).
enum class PartSource { File, Embedded, Count_ };
std::string_view to_text(PartSource s);  // "file", "embedded"
std::optional<PartSource> part_source_from_text(std::string_view text);

struct XmlPart {
  FileInfo file_info;
  std::string bytes;
  PartSource source = PartSource::File;
};

struct PdfPart {
  FileInfo file_info;
  std::string bytes;
  std::optional<PdfInfo> info;       // the XMP packet is info->xmp
  std::optional<std::string> error;  // exactly one of info and error
};

struct Document {
  std::optional<PdfPart> pdf;
  std::optional<XmlPart> xml;
  std::optional<ValidationResult> validation;
  std::optional<std::string> xmlError;
  std::optional<MailInfo> email;
  std::optional<std::string> pairNote;
  std::uint32_t id = 0;
};

struct OpenError {
  std::string path;  // display form
  std::string message;
};

struct LoadOutcome {
  std::vector<Document> documents;
  std::vector<OpenError> errors;
};

// Numbers documents: the first id taken is 1; ids are never reused.
class IdCounter {
 public:
  std::uint32_t take();
  std::uint32_t last() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t last_ = 0;
};

// The desktop window's open documents. The counter and the map have separate
// locks; no code path holds both.
struct Docs {
  IdCounter next_id;
  std::mutex documents_mutex;
  std::map<std::uint32_t, Document> documents;
};

// The pairing notes.
inline constexpr std::string_view kPairNoteName =
    "PDF und XML aufgrund des Dateinamens zusammen angezeigt; Zusammengehörigkeit nicht bestätigt";
inline constexpr std::string_view kPairNoteMessage =
    "PDF und XML als einziges Dateipaar dieser Nachricht zusammen angezeigt; Zusammengehörigkeit "
    "nicht bestätigt";
inline constexpr std::string_view kPairNoteTogether =
    "PDF und XML gemeinsam geöffnet und zusammen angezeigt; Zusammengehörigkeit nicht bestätigt";

// ---- reading and recognising files ----------------------------------------

inline constexpr std::uint64_t kMaxInputFileBytes = 268435456;

// The check of an invoice XML; validate_document unless a caller swaps it.
// A load may call it from several threads at once.
using XmlValidator = std::function<Expected<ValidationResult>(std::string_view)>;

// German description of a system error number.
std::string os_error_text(std::error_code err);

// Path as text with invalid sequences replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Text after the last full stop of the last component, unless that full stop
// opens the name; compare it with ascii_eq_ignore_case.
std::optional<std::string> file_extension(const std::filesystem::path& path);
// Last component as text; empty when the path has none.
std::string file_name_text(const std::filesystem::path& path);

// Whole file, at most kMaxInputFileBytes, or the German message for an OpenError.
Expected<std::string> read_input_file(const std::filesystem::path& path);
FileInfo make_file_info(const std::filesystem::path& path, std::string_view bytes);

enum class InputKind { OutlookMessage, Email, Pdf, InvoiceXml, Refused };
inline constexpr std::string_view kRefusedMessage = "Weder PDF, Rechnungs-XML (UBL/CII) noch E-Mail (.eml/.msg).";

bool is_msg_file(const std::filesystem::path& path, std::string_view bytes);
InputKind recognise_input(const std::filesystem::path& path, std::string_view bytes);

// A name from outside made safe to store: no separators or controls, no
// leading/trailing blanks or dots, at most 150 characters, never empty.
std::string sanitize_file_name(std::string_view name);

// Entries of a folder with the extension pdf, xml, eml or msg (any case),
// in listing order; empty when the folder cannot be listed.
std::vector<std::string> list_files_with_extension(const std::filesystem::path& folder);

// Per-user base for temporary folders: XDG_RUNTIME_DIR when it is private,
// else the XDG cache folder, as a last resort a folder of this user in the
// system's temporary folder (make_private_dir checks owner and mode).
std::filesystem::path user_temp_dir();
// Creates dir (mode 0700) when missing and refuses one that another user owns
// or others can read.
Expected<std::filesystem::path> make_private_dir(const std::filesystem::path& dir);

// The folder for stored attachments (inside the per-user temporary folder)
// and the component-wise test whether a path lies inside it.
std::filesystem::path stored_attachments_dir();
bool in_stored_attachments_dir(const std::filesystem::path& path);

// The folder where attachments are written to be opened by another program.
std::filesystem::path opened_attachments_dir();
// Remembers a file written there, with its time and size as written.
void note_opened_attachment(const std::filesystem::path& path);
// Removes the files written there that are unchanged since, then the folders
// left empty. A file the user changed (or one this run did not write) stays.
void remove_opened_attachments();

// ---- loading, parts and the view ------------------------------------------

// How many documents of one load are checked at the same time: kAutoThreads
// takes as many as the machine has cores, at most as many as rule workers
// may run; 1 checks them one after the other on the calling thread. The
// documents, their ids and their order are the same either way.
inline constexpr unsigned kAutoThreads = 0;
unsigned load_threads();

// Never fails as a whole: each path that cannot be used becomes an OpenError.
LoadOutcome load_documents(IdCounter& counter, const std::vector<std::filesystem::path>& paths,
                           const XmlValidator& validate = {}, unsigned threads = kAutoThreads);
// The same, handing each document to `sink` (on the calling thread, in order)
// as soon as it and those before it are checked instead of keeping them all:
// a large run then holds only the few documents being checked at a time.
using DocumentSink = std::function<void(Document)>;
std::vector<OpenError> load_documents_each(IdCounter& counter, const std::vector<std::filesystem::path>& paths,
                                           const DocumentSink& sink, const XmlValidator& validate = {},
                                           unsigned threads = kAutoThreads);

// Reading a PDF and checking an XML reserve their memory from the process's
// budget first (see memory_budget) and wait their turn while it is spent:
// through `grant` when the caller holds one for the whole document (it is
// resized to each step's need and left at that), else each step takes its own.
//
// Reads the PDF; takes its embedded invoice XML only when the document has no
// XML part. An XML part that is already checked is not checked again.
// Without the PDF readers (their module missing or not loading) the document
// stays as it was and the answer is the German message why: the file could
// not be read, which says nothing about the invoice.
[[nodiscard]] std::optional<std::string> set_pdf_part(Document& doc, FileInfo file, std::string bytes,
                                                      const XmlValidator& validate = {},
                                                      MemoryBudget::Grant* grant = nullptr);
// Replaces any XML part (an embedded one too) and checks it.
void set_xml_part(Document& doc, FileInfo file, std::string bytes, const XmlValidator& validate = {},
                  MemoryBudget::Grant* grant = nullptr);
void check_document(Document& doc, const XmlValidator& validate = {}, MemoryBudget::Grant* grant = nullptr);

// What a check of an XML of xml_bytes needs besides its input (measured:
// bench/hostile_bench). What reading a PDF of pdf_bytes needs besides its
// bytes: a base before the reader has told anything, then qpdf's objects and
// what the reader tells it will unpack (need), with the check of the file
// taken as the invoice XML when takes_xml. The read starts on the base and
// grows its reservation each time the reader tells of more: once the
// cross-reference table is read, before the embedded files are unpacked, and
// while one unpacks to more than its dictionary said.
std::uint64_t check_reservation(std::uint64_t xml_bytes);
std::uint64_t pdf_read_reservation(std::uint64_t pdf_bytes, const PdfReadNeed& need = {}, bool takes_xml = true);
// The bytes a document holds: its files, the embedded files and the XML text.
std::uint64_t document_bytes(const Document& doc);

DocKind document_kind(const Document& doc);

// ---- the view of a checked document ----------------------------------------

// The PDF part as shown: its file facts and what reading it gave. The
// embedded files carry no contents; the XMP packet is info->xmp.
struct PdfView {
  FileInfo file;
  std::optional<PdfInfo> info;
  std::optional<std::string> error;
};

struct XmlView {
  FileInfo file;
  PartSource source = PartSource::File;
  std::string text;  // the XML as display text
};

// Everything the front ends show of one document, computed afresh from its
// current state: the final findings (validation, XML error, container), the
// conformance report and the summary made from them.
struct DocView {
  ConformanceReport conformance;
  std::optional<MailInfo> email;
  Findings findings;
  std::uint32_t id = 0;
  std::optional<Invoice> invoice;
  DocKind kind = DocKind::Empty;
  std::optional<OfficialRun> official;
  std::optional<std::string> pairNote;
  std::optional<PdfView> pdf;
  ValidationSummary summary;
  std::string title;
  std::optional<XmlView> xml;
  std::optional<std::string> xmlError;
};

DocView document_view(const Document& doc);

// The JSON form for the front ends; objects list their members in byte order.
nlohmann::json to_json(const MailInfo& mail);
nlohmann::json to_json(const DocView& view);

}  // namespace lr
