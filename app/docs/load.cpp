#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "app/docs/docs.h"
#include "app/readers/readers.h"
#include "core/lib/digest.h"
#include "core/sys/memory_budget.h"
#include "core/sys/ordered_pool.h"
#include "core/xml/sniff.h"
#include "core/lib/text.h"
#include "core/official/official_run.h"
#include "core/xml/decode.h"
#include "core/xml/tree.h"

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

// One document to make: its shell (id, mail facts, pair note) and the parts
// to set, XML first so that a separate file wins over an XML embedded in the
// PDF. Jobs are planned in order, ids included, and may then run at once.
struct DocumentJob {
  Document doc;
  std::optional<LoadedFile> xml;
  std::optional<LoadedFile> pdf;
};

DocumentJob new_job(IdCounter& counter, const FileGroup& group) {
  DocumentJob job;
  job.doc.id = counter.take();
  if (group.mail) job.doc.email = group.mail;
  return job;
}

void plan_group_documents(IdCounter& counter, FileGroup& group, std::vector<DocumentJob>& out) {
  if (group.pdfs.size() == 1 && group.xmls.size() == 1) {
    DocumentJob job = new_job(counter, group);
    LoadedFile& pdf = group.pdfs.front();
    LoadedFile& xml = group.xmls.front();
    if (stem_of(pdf.file_info.name) == stem_of(xml.file_info.name)) job.doc.pairNote = std::string(kPairNoteName);
    else job.doc.pairNote = std::string(group.mail ? kPairNoteMessage : kPairNoteTogether);
    job.xml = std::move(xml);
    job.pdf = std::move(pdf);
    out.push_back(std::move(job));
    return;
  }

  std::vector<std::string> pdf_stems, xml_stems;
  for (const LoadedFile& f : group.pdfs) pdf_stems.push_back(stem_of(f.file_info.name));
  for (const LoadedFile& f : group.xmls) xml_stems.push_back(stem_of(f.file_info.name));
  std::vector<bool> xml_taken(group.xmls.size(), false);

  for (std::size_t i = 0; i < group.pdfs.size(); ++i) {
    DocumentJob job = new_job(counter, group);
    const std::string& stem = pdf_stems[i];
    if (!group.xmls.empty() && count_of(pdf_stems, stem) == 1 && count_of(xml_stems, stem) == 1) {
      for (std::size_t j = 0; j < group.xmls.size(); ++j) {
        if (xml_taken[j] || xml_stems[j] != stem) continue;
        xml_taken[j] = true;
        job.xml = std::move(group.xmls[j]);
        job.doc.pairNote = std::string(kPairNoteName);
        break;
      }
    }
    job.pdf = std::move(group.pdfs[i]);
    out.push_back(std::move(job));
  }
  for (std::size_t j = 0; j < group.xmls.size(); ++j) {
    if (xml_taken[j]) continue;
    DocumentJob job = new_job(counter, group);
    job.xml = std::move(group.xmls[j]);
    out.push_back(std::move(job));
  }
}

// A file read from disk gets its digest later, on the thread of its job.
FileInfo unhashed_file_info(const fs::path& path, std::string_view bytes) {
  return FileInfo{file_name_text(path), path, bytes.size(), {}};
}

void complete_file_info(LoadedFile& f) {
  if (f.file_info.sha256.empty()) f.file_info.sha256 = sha256_hex(f.bytes);
}

// A checked document and the memory it holds until it is handed on.
struct CheckedDocument {
  Document doc;
  MemoryBudget::Grant grant;
};

// The jobs of one load ask the memory budget in their order: one that went
// ahead would finish first and hold its document, outside the running checks,
// until those before it are handed on.
class InTurn {
 public:
  MemoryBudget::Grant acquire(std::size_t job, std::uint64_t bytes) {
    {
      std::unique_lock lock(mutex_);
      turn_.wait(lock, [&] { return next_ == job; });
    }
    // The next job's turn comes once this one is served, also on a throw.
    struct Pass {
      InTurn& t;
      ~Pass() {
        std::lock_guard lock(t.mutex_);
        ++t.next_;
        t.turn_.notify_all();
      }
    } pass{*this};
    return memory_budget().acquire(bytes);
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_ = 0;
};

CheckedDocument run_job(DocumentJob& job, std::size_t index, InTurn& turn, const XmlValidator& validate) {
  // The first step's need, reserved in turn before any work starts; a PDF's
  // read grows it as the reader tells its need, before the job's next step.
  // The budget serves the oldest reservation's growth first, so the jobs of
  // one load still end in their order.
  std::uint64_t need = (job.xml ? job.xml->bytes.size() : 0) + (job.pdf ? job.pdf->bytes.size() : 0);
  if (job.xml) need += check_reservation(job.xml->bytes.size());
  else if (job.pdf) need += pdf_read_reservation(job.pdf->bytes.size());
  CheckedDocument out{std::move(job.doc), turn.acquire(index, need)};
  Document& doc = out.doc;
  if (job.xml) {
    complete_file_info(*job.xml);
    set_xml_part(doc, std::move(job.xml->file_info), std::move(job.xml->bytes), validate, &out.grant);
  }
  if (job.pdf) {
    complete_file_info(*job.pdf);
    // Never refused here: without the readers the intake made every PDF an error.
    (void)set_pdf_part(doc, std::move(job.pdf->file_info), std::move(job.pdf->bytes), validate, &out.grant);
  }
  job = DocumentJob{};
  // Until it is handed on in order, the document keeps what it holds, but
  // the check that the hand-over waits for must not wait for it.
  out.grant.resize(std::min(out.grant.bytes(), document_bytes(doc)));
  out.grant.finish();
  return out;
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
    FileInfo info{c.name, std::nullopt, c.bytes.size(), {}};  // digest taken by the job
    auto& list = has_pdf_marker(c.bytes) ? groups[index].pdfs : groups[index].xmls;
    list.push_back({std::move(info), std::move(c.bytes)});
  }
  return std::nullopt;
}

}  // namespace

unsigned load_threads() { return batch_threads(max_rule_workers()); }

LoadOutcome load_documents(IdCounter& counter, const std::vector<fs::path>& paths, const XmlValidator& validate,
                           unsigned threads) {
  LoadOutcome outcome;
  outcome.errors = load_documents_each(
      counter, paths, [&](Document doc) { outcome.documents.push_back(std::move(doc)); }, validate, threads);
  return outcome;
}

std::vector<OpenError> load_documents_each(IdCounter& counter, const std::vector<fs::path>& paths,
                                           const DocumentSink& sink, const XmlValidator& validate, unsigned threads) {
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
    // PDFs and mails need the readers; without them such a file could not be
    // read: an error for the file, never a document whose verdict would come
    // from the install.
    const bool needs_readers =
        recognised == InputKind::Pdf || recognised == InputKind::OutlookMessage || recognised == InputKind::Email;
    if (needs_readers && !readers()) {
      outcome.errors.push_back({display_path(path), readers().error()});
      continue;
    }
    switch (recognised) {
      case InputKind::Pdf: loose.pdfs.push_back({unhashed_file_info(path, *bytes), std::move(*bytes)}); break;
      case InputKind::InvoiceXml: loose.xmls.push_back({unhashed_file_info(path, *bytes), std::move(*bytes)}); break;
      case InputKind::OutlookMessage:
      case InputKind::Email: {
        const bool outlook = recognised == InputKind::OutlookMessage;
        const Readers& with = **readers();
        std::optional<MailRead> mail = outlook ? with.read_msg(*bytes) : with.read_eml(*bytes);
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
      case InputKind::Refused: outcome.errors.push_back({display_path(path), std::string(kRefusedMessage)}); break;
    }
  }

  std::vector<DocumentJob> jobs;
  plan_group_documents(counter, loose, jobs);
  for (FileGroup& g : mail_groups) plan_group_documents(counter, g, jobs);
  // Parsers and the schema loader are set up before any worker uses them.
  xml::init_xml_library();
  InTurn turn;
  for_each_ordered<CheckedDocument>(
      jobs.size(), threads == kAutoThreads ? load_threads() : threads,
      [&](std::size_t i) { return run_job(jobs[i], i, turn, validate); },
      [&](CheckedDocument checked) { sink(std::move(checked.doc)); });
  return std::move(outcome.errors);
}

}  // namespace lr
