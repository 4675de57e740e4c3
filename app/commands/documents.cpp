// Document commands: open, attach, close, the PDF bytes, the start files, the
// files inside a document and the comparison with the PDF's text.
#include <algorithm>

#include "app/commands/commands.h"
#include "app/commands/dispatch.h"
#include "app/docs/docs.h"
#include "app/prefs/settings.h"
#include "core/compare/compare.h"
#include "core/xml/sniff.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view kNoDocument = "Dokument nicht gefunden";
constexpr std::string_view kNoPdf = "Keine PDF vorhanden";

}  // namespace

// Files that fail do not reject the call: the answer carries the opened documents and the errors
// side by side. Only a bad argument is a rejection.
CommandAnswer open_paths(AppState& state, CommandCall& call) {
  auto texts = arg_texts(call, "paths");
  if (!texts) return Rejection{texts.error()};
  std::vector<fs::path> paths(texts->begin(), texts->end());
  // Read and checked without any lock: other documents stay usable.
  LoadOutcome outcome = load_documents(state.docs.next_id, paths, state.validate);
  json docs = json::array();
  {
    std::lock_guard lock(state.docs.documents_mutex);
    for (auto& doc : outcome.documents) {
      // The view has to be built before the document is moved into the map. The id is copied for
      // the same reason: the key must not refer into the object being moved.
      docs.push_back(to_json(document_view(doc)));
      const auto id = doc.id;
      state.docs.documents.insert_or_assign(id, std::move(doc));
    }
  }
  json errors = json::array();
  for (const auto& e : outcome.errors) {
    json entry = json::object();
    entry["message"] = e.message;
    entry["path"] = e.path;
    errors.push_back(std::move(entry));
  }
  // The documents are open all the same; the front end shows the notice.
  if (!docs.empty())
    if (auto error = remember_opened_files(*texts))
      errors.push_back({{"message", *error}, {"path", display_path(recent_files_path())}});
  // Moves both arrays out, so the question whether any document opened has to be asked before this
  // line.
  return json{{"docs", std::move(docs)}, {"errors", std::move(errors)}};
}

CommandAnswer attach_file(AppState& state, CommandCall& call) {
  auto id = arg_u32(call, "id");
  if (!id) return Rejection{id.error()};
  auto path = arg_text(call, "path");
  if (!path) return Rejection{path.error()};
  auto bytes = read_input_file(fs::path(*path));
  if (!bytes) return Rejection{bytes.error()};

  // The check may take up to a minute and a half: it runs on a copy of the
  // document, without the map lock, so the window's commands never wait for it.
  std::lock_guard attach(state.attach_mutex);
  // The attach lock stays held to the end. Without it, two attachments to one document would start
  // from the same copy, and the later write would drop the earlier part. The documents lock is
  // taken inside it, so code that holds the documents lock must not wait for the attach lock.
  Document doc;
  {
    std::lock_guard lock(state.docs.documents_mutex);
    auto it = state.docs.documents.find(*id);
    if (it == state.docs.documents.end()) return Rejection{std::string(kNoDocument)};
    doc = it->second;
  }
  // The PDF marker decides first; the XML check runs only on files without it.
  const bool pdf = has_pdf_marker(*bytes);
  if (!pdf && !sniff_xml_kind(*bytes)) return Rejection{"Die Datei ist weder PDF noch Rechnungs-XML."};
  // Has to come before the bytes are moved into one of the set_ calls below.
  FileInfo info = make_file_info(fs::path(*path), *bytes);
  if (pdf) {
    // Embedded XML belongs to the PDF being replaced, so it goes together with its validation and
    // its error. XML with another source stays beside the new PDF.
    if (doc.xml && doc.xml->source == PartSource::Embedded) {
      doc.xml.reset();
      doc.validation.reset();
      doc.xmlError.reset();
    }
    // A message here means the PDF was not taken. Only the copy was changed, so the stored
    // document stays as it was.
    if (auto unread = set_pdf_part(doc, std::move(info), std::move(*bytes), state.validate))
      return Rejection{std::move(*unread)};
  } else {
    set_xml_part(doc, std::move(info), std::move(*bytes), state.validate);
  }
  doc.pairNote.reset();
  json view;
  {
    std::lock_guard lock(state.docs.documents_mutex);
    // Looked up again because the map may have changed since the first lock was released, which
    // makes the earlier iterator unusable.
    auto it = state.docs.documents.find(*id);
    // Closed while it was checked: the change has nowhere to go.
    if (it == state.docs.documents.end()) return Rejection{std::string(kNoDocument)};
    view = to_json(document_view(doc));
    it->second = std::move(doc);
  }
  // Storing the recent files may fail without effect on the answer; the document is attached by
  // now.
  remember_opened_files({*path});
  return view;
}

CommandAnswer close_doc(AppState& state, CommandCall& call) {
  auto id = arg_u32(call, "id");
  if (!id) return Rejection{id.error()};
  std::lock_guard lock(state.docs.documents_mutex);
  // Erasing an unknown id does nothing, so closing twice also answers null. An attach_file still
  // checking this document finds it gone and rejects.
  state.docs.documents.erase(*id);
  return json(nullptr);
}

CommandAnswer pdf_bytes(AppState& state, CommandCall& call) {
  auto id = arg_u32(call, "id");
  if (!id) return Rejection{id.error()};
  std::string copy;
  {
    std::lock_guard lock(state.docs.documents_mutex);
    auto it = state.docs.documents.find(*id);
    if (it == state.docs.documents.end()) return Rejection{std::string(kNoDocument)};
    if (!it->second.pdf) return Rejection{std::string(kNoPdf)};
    // Copied so that the document can be closed or replaced while the answer is on its way.
    copy = it->second.pdf->bytes;
  }
  return RawBytes{std::move(copy)};
}

CommandAnswer startup_files(AppState& state, CommandCall&) {
  std::vector<std::string> files;
  {
    std::lock_guard lock(state.startup.mutex);
    // The swap empties the shared list, so the files are handed out once and a second call gets an
    // empty list.
    files.swap(state.startup.files);
  }
  return json(files);
}

// A folder that is not set or cannot be resolved gives an empty list, not an error. Sorting gives
// the page a fixed order.
CommandAnswer demo_files(AppState& state, CommandCall&) {
  if (!state.sample_invoices_dir) return json::array();
  std::error_code ec;
  const fs::path dir = fs::canonical(*state.sample_invoices_dir, ec);
  if (ec) return json::array();
  auto files = list_files_with_extension(dir);
  std::sort(files.begin(), files.end());
  return json(files);
}

// Hands out copies, so the result stays valid after the lock ends and the document is closed. The
// index plays no part for "doc-pdf" and "invoice-xml".
Expected<FoundFile> find_document(Docs& docs, std::uint32_t id, std::string_view source, std::uint64_t index) {
  std::lock_guard lock(docs.documents_mutex);
  auto it = docs.documents.find(id);
  if (it == docs.documents.end()) return fail(std::string(kNoDocument));
  const Document& doc = it->second;
  if (source == "doc-pdf") {
    if (!doc.pdf) return fail(std::string(kNoPdf));
    return FoundFile{doc.pdf->file_info.name, doc.pdf->bytes};
  }
  if (source == "invoice-xml") {
    if (!doc.xml) return fail(std::string("Keine XML vorhanden"));
    return FoundFile{doc.xml->file_info.name, doc.xml->bytes};
  }
  const std::string missing = "Anlage nicht gefunden";
  if (source == "pdf") {
    if (!doc.pdf) return fail(std::string(kNoPdf));
    if (!doc.pdf->info || index >= doc.pdf->info->attachments.size()) return fail(missing);
    const auto& file = doc.pdf->info->attachments[index];
    // The attachment is listed but its content was not taken out; the stored reason becomes the
    // error.
    if (file.notExtracted) return fail(*file.notExtracted);
    return FoundFile{file.name, file.content};
  }
  if (!doc.validation) return fail(std::string("Keine Rechnungsdaten"));
  const Invoice& invoice = doc.validation->invoice;
  if (index >= invoice.attachments.size() || !invoice.attachments[index].hasContent) return fail(missing);
  // attachmentContents has entries only for attachments with content, so the index must be
  // translated by counting those before it. With content, none, content and index 2, k becomes 1,
  // the second entry.
  std::size_t k = 0;
  for (std::size_t i = 0; i < index; ++i)
    if (invoice.attachments[i].hasContent) ++k;
  if (k >= invoice.attachmentContents.size()) return fail(missing);
  const auto& a = invoice.attachments[index];
  // Falls back from the file name to the id and then to a number counted from one: index 2 gives
  // "anlage-3".
  std::string name = a.filename ? *a.filename : a.id ? *a.id : "anlage-" + std::to_string(index + 1);
  return FoundFile{std::move(name), invoice.attachmentContents[k]};
}

CommandAnswer compare_pdf(AppState& state, CommandCall& call) {
  auto id = arg_u32(call, "id");
  if (!id) return Rejection{id.error()};
  auto pages = arg_texts(call, "pages");
  if (!pages) return Rejection{pages.error()};
  // The invoice is copied under the lock and compared without it.
  std::optional<Invoice> invoice;
  {
    std::lock_guard lock(state.docs.documents_mutex);
    auto it = state.docs.documents.find(*id);
    if (it == state.docs.documents.end()) return Rejection{std::string(kNoDocument)};
    if (!it->second.validation) return Rejection{"Keine strukturierten Rechnungsdaten vorhanden"};
    invoice = it->second.validation->invoice;
  }
  // The invoice is set on every path that gets here, since the others returned above.
  return to_json(compare_invoice_with_pdf(*invoice, *pages));
}

}  // namespace lr
