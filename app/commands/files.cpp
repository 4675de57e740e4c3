// File dialogs, attachments of open documents and files dropped onto the window.
#include <chrono>
#include <fstream>

#include "app/commands/commands.h"
#include "app/commands/dispatch.h"
#include "app/docs/docs.h"
#include "core/lib/file_name.h"
#include "core/lib/text.h"
#include "core/sys/files.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// 256 MiB. A drop of exactly this size is still taken.
constexpr std::uint64_t kMaxDropBytes = 268435456;

// The file types opened directly; the front end holds the same list.
constexpr std::string_view kOpenExt[] = {"pdf", "png", "jpg",  "jpeg", "gif",  "bmp", "tif", "tiff", "webp",
                                         "txt", "csv", "docx", "xlsx", "pptx", "odt", "ods", "odp"};

std::string system_error_text(const std::error_code& ec) { return os_error_text(ec); }

// The file of an open document that a call names by "id", "source" and "index".
struct CalledFile {
  // The three naming values stay beside the file because open_attachment builds its folder from
  // them.
  std::uint32_t id;
  std::string source;
  std::uint64_t index;
  FoundFile file;
};
// Reports the first argument that fails, in the order id, source, index. The bytes are a copy, so
// the document may be closed while a dialog is open.
Expected<CalledFile> called_file(AppState& state, CommandCall& call) {
  auto id = arg_u32(call, "id");
  if (!id) return fail(id.error());
  auto source = arg_text(call, "source");
  if (!source) return fail(source.error());
  auto index = arg_u64(call, "index");
  if (!index) return fail(index.error());
  auto file = find_document(state.docs, *id, *source, *index);
  if (!file) return fail(file.error());
  return CalledFile{*id, std::string(*source), *index, std::move(*file)};
}

Expected<std::string> write_chosen(const std::string& path, std::string_view bytes) {
  // The user chose this place: a file there is replaced, with the usual rights.
  auto written = write_file_atomic(fs::path(path), bytes, static_cast<fs::perms>(0644));
  if (!written) return fail(system_error_text(written.error()));
  return path;
}

// Asks for a place with the save dialog and writes there; null when cancelled.
CommandAnswer save_chosen(AppState& state, const SaveDialog& dialog, std::string_view bytes) {
  // Needs a desktop; both callers answer null beforehand when there is none.
  auto chosen = state.desktop->pick_save_path(dialog);
  if (!chosen) return json(nullptr);
  auto saved = write_chosen(*chosen, bytes);
  if (!saved) return Rejection{saved.error()};
  return json(*saved);
}

// An empty file gives an empty text, one that cannot be opened gives nullopt, which compares
// unequal to any bytes.
std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// One folder per origin keeps attachments of the same name apart: document 3, source "pdf" and
// index 0 give "3-pdf-0". The source is free text from the page, since find_document accepts any
// value, so it passes through safe_file_name before it becomes part of a path.
fs::path opened_attachments_dir_for(std::uint32_t id, std::string_view source, std::uint64_t index) {
  return opened_attachments_dir() / (std::to_string(id) + "-" + safe_file_name(source) + "-" + std::to_string(index));
}

CommandAnswer pick_files(AppState& state, CommandCall& call) {
  auto multiple = arg_bool(call, "multiple");
  if (!multiple) return Rejection{multiple.error()};
  if (!state.desktop) return json::array();
  OpenDialog dialog;
  dialog.title = "R-Udizodod öffnen";
  dialog.multiple = *multiple;
  // Both spellings are listed because some file dialogs match patterns by case. A mixed form such
  // as "Pdf" can still be reached through the second filter.
  dialog.filters = {{"R-Udizododen (PDF, XML, E-Mail)", {"pdf", "xml", "eml", "msg", "PDF", "XML", "EML", "MSG"}},
                    {"Alle Dateien", {"*"}}};
  return json(state.desktop->pick_files(dialog));
}

CommandAnswer save_text_file(AppState& state, CommandCall& call) {
  auto title = arg_text(call, "title");
  if (!title) return Rejection{title.error()};
  auto name = arg_text(call, "name");
  if (!name) return Rejection{name.error()};
  auto content = arg_text(call, "content");
  if (!content) return Rejection{content.error()};
  // Null stands for no window as well as for a cancelled dialog.
  if (!state.desktop) return json(nullptr);
  return save_chosen(state, SaveDialog{*title, safe_file_name(*name), {}}, *content);
}

CommandAnswer save_attachment(AppState& state, CommandCall& call) {
  auto called = called_file(state, call);
  if (!called) return Rejection{called.error()};
  if (!state.desktop) return json(nullptr);
  return save_chosen(state, SaveDialog{"Anlage speichern", safe_file_name(called->file.name), {}}, called->file.bytes);
}

CommandAnswer open_attachment(AppState& state, CommandCall& call) {
  auto called = called_file(state, call);
  if (!called) return Rejection{called.error()};

  // The type is judged on the cleaned name, the one written to disk, so the check and the opened
  // file cannot differ.
  const std::string name = safe_file_name(called->file.name);
  // The last dot counts: "rechnung.pdf.exe" has the type "exe" and is refused. A name without a
  // dot is refused as well, even "pdf"; its whole text then serves only for the message.
  const auto dot = name.rfind('.');
  const std::string type = unicode_lower(dot == std::string::npos ? name : name.substr(dot + 1));
  const bool allowed =
      dot != std::string::npos && std::find(std::begin(kOpenExt), std::end(kOpenExt), type) != std::end(kOpenExt);
  if (!allowed)
    return Rejection{"Dateien vom Typ „." + type +
                     "“ werden aus Sicherheitsgründen nicht direkt geöffnet. Bitte über „Speichern“ ablegen und vor "
                     "dem Öffnen prüfen."};

  auto root = make_private_dir(opened_attachments_dir());
  if (!root) return Rejection{root.error()};
  const fs::path folder = opened_attachments_dir_for(called->id, called->source, called->index);
  std::error_code ec;
  // Reports no error when the folder is left from an earlier opening, so its files can be compared
  // below.
  fs::create_directories(folder, ec);
  if (ec) return Rejection{system_error_text(ec)};

  // A copy from an earlier opening may still be open in another program, or
  // changed there: an equal file is opened again, a different one is kept and
  // the new copy gets a numbered name.
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  // "plan.v2.pdf" splits into "plan.v2" and ".pdf", so the second copy is "plan.v2 (2).pdf".
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  fs::path target;
  // Tries the plain name, then the numbers 2 to 100, and stops at the first name that yields a
  // target.
  for (int n = 1; n <= 100 && target.empty(); ++n) {
    std::string file = n == 1 ? name : stem;
    if (n > 1) file.append(" (").append(std::to_string(n)).append(")").append(ext);
    const fs::path candidate = folder / file;
    auto written = write_new_file(candidate, called->file.bytes);
    if (written) {
      note_opened_attachment(candidate);
      target = candidate;
    } else if (written.error() == std::errc::file_exists) {
      // A file that differs or cannot be read leaves the target empty, and the next number is
      // tried.
      if (read_whole(candidate) == called->file.bytes) target = candidate;
    } else {
      return Rejection{system_error_text(written.error())};
    }
  }
  if (target.empty()) return Rejection{"Die Anlage konnte nicht abgelegt werden: zu viele Kopien im Ordner."};
  if (state.desktop)
    if (auto error = state.desktop->open_with_default(target.string()))
      return Rejection{"Die Anlage konnte nicht mit dem zugeordneten Programm geöffnet werden: " + *error};
  // Reached without a desktop too; the copy is then stored but not opened.
  return json(nullptr);
}

CommandAnswer drop_save(AppState&, CommandCall& call) {
  // The body holds nothing but the file's bytes, so the name travels in a header.
  auto* raw = std::get_if<RawBytes>(&call.payload);
  if (!raw) return Rejection{"Keine Dateidaten erhalten."};
  if (raw->bytes.size() > kMaxDropBytes) return Rejection{"Die Datei ist zu groß."};

  std::string name = "datei";
  if (auto it = call.headers.find("x-name"); it != call.headers.end()) {
    bool clean = true;
    // The header is expected as percent-encoded ASCII: "%C3%A4.pdf" passes and decodes to "ä.pdf",
    // while a raw byte from 0x7F up or a control character other than tab leaves the name "datei".
    for (unsigned char c : it->second)
      if ((c < 0x20 && c != '\t') || c >= 0x7F) clean = false;
    // Decoding has to come first: "%2F" turns into a slash only then, and the cleaning must see
    // it.
    if (clean) name = sanitize_file_name(percent_decode(it->second));
  }

  auto root = make_private_dir(stored_attachments_dir());
  if (!root) return Rejection{root.error()};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge number when cast;
  // it starts from 0 instead.
  std::uint64_t n = nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
  // Two drops within one clock tick: the second takes the next free number.
  for (int attempt = 0; attempt < 1000; ++attempt, ++n) {
    // Each drop gets its own folder, so files of the same name do not meet and the name needs no
    // number.
    const fs::path folder = *root / std::to_string(n);
    if (const std::error_code made = create_owner_dir(folder, false)) {
      // Only a folder that exists already moves on to the next number; other errors end the search
      // at once.
      if (made == std::errc::file_exists) continue;
      return Rejection{os_error_text(made)};
    }
    const fs::path target = folder / name;
    auto written = write_new_file(target, raw->bytes);
    if (!written) return Rejection{system_error_text(written.error())};
    return json(display_path(target));
  }
  // Reached only after 1000 numbers in a row were taken.
  return Rejection{"Die Datei konnte nicht abgelegt werden."};
}

}  // namespace lr
