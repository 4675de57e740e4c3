/*
 * Turns paths and raw file bytes into the facts the loader works from: readable error texts,
 * display names, file facts and the kind of input. Recognition goes by content as well as by
 * extension, so callers read the bytes first and then ask what they are. A second group of
 * functions picks per-user folders for attachments and cleans file names. Attachments noted after
 * writing are kept in a mutex-guarded map, which the later clean-up uses to delete just those
 * files that have not changed since.
 */
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/docs/docs.h"
#include "app/readers/readers.h"
#include "core/sys/files.h"
#include "core/lib/digest.h"
#include "core/xml/sniff.h"
#include "core/lib/text.h"
#include "core/xml/decode.h"

namespace lr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCompoundSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
constexpr std::string_view kPdfMarker = "%PDF-";
// Bounds the part of a file that is lower-cased and searched for mail headers, so a large file
// costs no more than a small one.
constexpr std::size_t kMailHeadBytes = 4096;
constexpr std::size_t kMaxSanitizedChars = 150;
// The system's limit for one file name; non-ASCII names reach it first.
constexpr std::size_t kMaxSanitizedBytes = 255;

std::string path_failure(const fs::path& path, std::error_code err) {
  return display_path(path) + ": " + os_error_text(err);
}

// Whole units of 1,048,576 bytes, rounded down: 10,485,759 bytes are shown as 9 MB.
std::string too_large(const fs::path& path, std::uint64_t size) {
  return display_path(path) + " ist zu groß (" + std::to_string(size / 1048576) + " MB).";
}

std::string_view head(std::string_view bytes, std::size_t n) { return bytes.substr(0, std::min(n, bytes.size())); }

// The extension eml decides alone, whatever the content. Otherwise the text must start with a MIME
// version line, or with one of the listed headers and also have a content-type line within the
// head. The second condition keeps plain text that happens to begin with "From:" or "Date:" from
// passing as a mail.
bool looks_like_mail(const fs::path& path, std::string_view bytes) {
  if (const auto ext = file_extension(path); ext && ascii_eq_ignore_case(*ext, "eml")) return true;
  const std::string lowered = ascii_lower(head(bytes, kMailHeadBytes));
  if (lowered.starts_with("mime-version:")) return true;
  static constexpr std::string_view kHeaders[] = {
      "return-path:", "received:", "from:", "delivered-to:", "x-", "message-id:", "date:"};
  for (std::string_view h : kHeaders)
    if (lowered.starts_with(h)) return lowered.find("\ncontent-type:") != std::string::npos;
  return false;
}

}  // namespace

// The operating system's wording would be English; the common cases get a
// German text, the rest keep the system's description.
std::string os_error_text(std::error_code err) {
  using std::errc;
  // The program's own errors carry German texts already.
  if (err.category() == user_file_category()) return err.message();
  if (err == errc::no_such_file_or_directory) return "Datei oder Ordner nicht gefunden";
  if (err == errc::permission_denied || err == errc::operation_not_permitted) return "Zugriff verweigert";
  if (err == errc::not_a_directory) return "Ein Teil des Pfades ist kein Ordner";
  if (err == errc::too_many_symbolic_link_levels) return "Zu viele symbolische Verknüpfungen";
  if (err == errc::filename_too_long) return "Der Pfad ist zu lang";
  if (err == errc::is_a_directory) return "Der Pfad ist ein Ordner";
  if (err == errc::io_error) return "Ein-/Ausgabefehler";
  if (err == errc::no_space_on_device || is_quota_exceeded(err)) return "Kein Speicherplatz mehr frei";
  if (err == errc::read_only_file_system) return "Der Datenträger ist schreibgeschützt";
  return std::system_category().message(err.value());
}

std::string display_path(const fs::path& path) { return xml::utf8_lossy(path.native()); }

// The text after the last dot, case kept: "a.tar.gz" gives "gz". A name whose only dot comes
// first, such as ".profile", has no extension, while "name." has an empty one, which is not the
// same as nullopt.
std::optional<std::string> file_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

Expected<std::string> read_input_file(const fs::path& path) {
  auto bytes = read_regular_file(path, kMaxInputFileBytes);
  if (bytes) return std::move(*bytes);
  const FileReadError& e = bytes.error();
  switch (e.kind) {
    case FileReadError::Kind::NotAFile: return fail(display_path(path) + " ist keine Datei.");
    case FileReadError::Kind::TooLarge: return fail(too_large(path, e.size));
    case FileReadError::Kind::System: break;
  }
  return fail(path_failure(path, e.code));
}

// Empty when the path names no file, as with a trailing slash or "..".
std::string file_name_text(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "..") return {};
  return xml::utf8_lossy(name.native());
}

FileInfo make_file_info(const fs::path& path, std::string_view bytes) {
  return FileInfo{file_name_text(path), path, bytes.size(), sha256_hex(bytes)};
}

bool is_msg_file(const fs::path& path, std::string_view bytes) {
  if (bytes.size() < 512 || !bytes.starts_with(kCompoundSignature)) return false;
  const auto ext = file_extension(path);
  if (ext && ascii_eq_ignore_case(*ext, "msg")) return true;
  // Without the readers the mail's branch says why they are missing.
  const auto with = readers();
  return !with || (*with)->is_outlook_message(bytes);
}

// The order of the tests decides when several fit. A file that begins with the PDF marker is not
// taken for a mail even if it is named .eml. The xml extension comes last, so a file whose content
// is not recognised as XML still counts as invoice XML by its name.
InputKind recognise_input(const fs::path& path, std::string_view bytes) {
  if (is_msg_file(path, bytes)) return InputKind::OutlookMessage;
  if (looks_like_mail(path, bytes) && !bytes.starts_with(kPdfMarker)) return InputKind::Email;
  if (has_pdf_marker(bytes)) return InputKind::Pdf;
  if (sniff_xml_kind(bytes)) return InputKind::InvoiceXml;
  if (const auto ext = file_extension(path); ext && ascii_eq_ignore_case(*ext, "xml")) return InputKind::InvoiceXml;
  return InputKind::Refused;
}

std::string sanitize_file_name(std::string_view name) {
  const std::string text = xml::utf8_lossy(name);
  std::vector<UChar32> cps;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // U8_NEXT yields a negative value for an ill-formed sequence; the replacement character stands
    // in for it.
    if (c < 0) c = 0xFFFD;
    const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (control || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|')
      c = '_';
    cps.push_back(c);
  }
  auto trimmed = [](UChar32 c) { return c == '.' || u_isUWhiteSpace(c); };
  std::size_t b = 0, e = cps.size();
  while (b < e && trimmed(cps[b])) ++b;
  while (e > b && trimmed(cps[e - 1])) --e;
  // Counts code points from the first one kept, not bytes.
  e = std::min(e, b + kMaxSanitizedChars);
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    std::string piece;
    append_utf8(piece, static_cast<char32_t>(cps[i]));
    // Stops before a character that would not fit, so none is cut in half. With three-byte
    // characters the limit is reached after 85 of them, well before 150.
    if (out.size() + piece.size() > kMaxSanitizedBytes) break;
    out += piece;
  }
  // A name of nothing but dots and spaces is trimmed to nothing and gets this fallback.
  return out.empty() ? std::string("datei") : out;
}

// Looks at the folder itself, not its subfolders, in whatever order the system lists the entries.
// A folder that cannot be opened gives an empty list, and an error midway ends the list with what
// was found so far.
std::vector<std::string> list_files_with_extension(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto ext = file_extension(it->path());
    if (!ext || xml::utf8_lossy(*ext) != *ext) continue;
    const std::string lower = ascii_lower(*ext);
    if (lower == "pdf" || lower == "xml" || lower == "eml" || lower == "msg") out.push_back(display_path(it->path()));
  }
  return out;
}

fs::path user_temp_dir() {
  // Per-user locations only: a shared temporary folder with a predictable
  // name could be prepared by another user.
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); runtime && is_private_dir(*runtime)) return *runtime;
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache;
  if (auto home = absolute_env("HOME")) return *home / ".cache";
  return private_temp_path();
}

Expected<fs::path> make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (const std::error_code made = create_owner_dir(dir)) return fail(path_failure(dir, made));
  // Checked after creation, so the test applies to the folder as it now stands on disk.
  if (!is_private_dir(dir))
    return fail("Der Ordner " + display_path(dir) +
                " gehört einem anderen Benutzer oder ist für andere lesbar und wird nicht verwendet.");
  return dir;
}

fs::path stored_attachments_dir() { return user_temp_dir() / "lorva-rudizodod-abgelegt"; }

bool in_stored_attachments_dir(const fs::path& path) {
  // Component by component, so a sibling whose name merely begins with the
  // folder's name is outside.
  auto components = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& c : p)
      if (!c.empty() && c != ".") out.push_back(c);
    return out;
  };
  const auto dir = components(stored_attachments_dir());
  const auto inner = components(path);
  // The size test must come first, as std::equal reads as many components from inner as dir has.
  // The folder itself counts as inside.
  return inner.size() >= dir.size() && std::equal(dir.begin(), dir.end(), inner.begin());
}

fs::path opened_attachments_dir() { return user_temp_dir() / "lorva-rudizodod-anlagen"; }

namespace {
struct WrittenFile {
  fs::file_time_type time;
  std::uintmax_t size = 0;
};
std::mutex opened_mutex;
std::map<fs::path, WrittenFile> opened_files;
}  // namespace

// Call this once the file is completely written: a later write changes its time or size, and the
// clean-up would then keep it. A file whose time or size cannot be read is not noted and so stays
// on disk. Noting a path again replaces its earlier entry.
void note_opened_attachment(const fs::path& path) {
  std::error_code ec1, ec2;
  WrittenFile w{fs::last_write_time(path, ec1), fs::file_size(path, ec2)};
  if (ec1 || ec2) return;
  std::lock_guard lock(opened_mutex);
  opened_files[path] = w;
}

void remove_opened_attachments() {
  const fs::path root = opened_attachments_dir();
  std::lock_guard lock(opened_mutex);
  for (const auto& [path, written] : opened_files) {
    std::error_code ec1, ec2;
    const auto time = fs::last_write_time(path, ec1);
    const auto size = fs::file_size(path, ec2);
    // A file edited or replaced since it was noted differs in time or size and is kept.
    if (!ec1 && !ec2 && time == written.time && size == written.size) fs::remove(path, ec1);
  }
  // Kept files are forgotten too, so a second call does not consider them again.
  opened_files.clear();
  // Empty folders only, deepest first; remove() refuses a folder with content.
  std::error_code ec;
  std::vector<fs::path> dirs;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) dirs.push_back(it->path());
  // A folder sorts before what lies beneath it, so descending order puts "a/b" ahead of "a" and
  // the parent is empty by its turn.
  std::sort(dirs.rbegin(), dirs.rend());
  for (const auto& d : dirs) fs::remove(d, ec);
  fs::remove(root, ec);
}

}  // namespace lr
