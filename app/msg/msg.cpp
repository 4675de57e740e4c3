// The Outlook message reader: the compound file on libgsf, the message
// storages and property streams read here.
#include <gsf/gsf.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "app/msg/mail.h"
#include "core/lib/text.h"
#include "core/xml/decode.h"

namespace lr {

namespace {

constexpr std::string_view kAttachPrefix = "__attach_version1.0_#";
constexpr std::size_t kMinAttachNameLength = 21;
constexpr std::string_view kPropertiesStream = "__properties_version1.0";
constexpr std::size_t kPropertiesHeader = 32;
constexpr std::size_t kPropertyEntry = 16;
constexpr long long kFiletimeTicksPerSecond = 10000000;
constexpr long long kFiletimeEpochOffset = 11644473600;  // seconds from 1601 to 1970

// The reader keeps each storage's children in a sorted list and walks the
// directory tree by recursion: both grow with the entries of one file, so a
// directory with more entries than a real message ever has is refused first.
constexpr std::size_t kMaxDirectoryEntries = 8192;
constexpr std::size_t kDirEntryBytes = 128;
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

std::uint32_t le32(std::string_view b, std::size_t off) {
  if (off + 4 > b.size()) return 0xFFFFFFFF;
  return static_cast<std::uint32_t>(static_cast<uint8_t>(b[off])) | static_cast<uint8_t>(b[off + 1]) << 8 |
         static_cast<uint8_t>(b[off + 2]) << 16 | static_cast<std::uint32_t>(static_cast<uint8_t>(b[off + 3])) << 24;
}

// Counts the used entries along the directory's sector chain, following the
// allocation table as the format lays it down, every sector at most once.
// False when there are too many, or the header is beyond what the reader
// handles safely; a chain that breaks off is left for the reader to judge.
bool directory_within_bounds(std::string_view b) {
  if (b.size() < 512) return true;  // the reader refuses it
  const unsigned shift = static_cast<uint8_t>(b[0x1E]) | static_cast<uint8_t>(b[0x1F]) << 8;
  if (shift < 7 || shift > 16) return false;
  const std::size_t sector_size = std::size_t{1} << shift;
  const std::size_t sectors = (b.size() - std::min(b.size(), sector_size)) / sector_size;
  const std::size_t per_fat_sector = sector_size / 4;
  auto sector_offset = [&](std::uint32_t n) { return (static_cast<std::size_t>(n) + 1) * sector_size; };

  // FAT sector numbers: 109 in the header, then the DIFAT chain.
  std::vector<std::uint32_t> fat_sectors;
  for (std::size_t i = 0; i < 109; ++i) fat_sectors.push_back(le32(b, 0x4C + 4 * i));
  std::vector<bool> seen(sectors, false);
  for (std::uint32_t d = le32(b, 0x44); d < sectors && !seen[d] && fat_sectors.size() <= sectors;) {
    seen[d] = true;
    for (std::size_t i = 0; i + 1 < per_fat_sector; ++i) fat_sectors.push_back(le32(b, sector_offset(d) + 4 * i));
    d = le32(b, sector_offset(d) + 4 * (per_fat_sector - 1));
  }
  auto next = [&](std::uint32_t n) -> std::uint32_t {
    const std::size_t index = n / per_fat_sector;
    if (index >= fat_sectors.size() || fat_sectors[index] >= sectors) return 0xFFFFFFFF;
    return le32(b, sector_offset(fat_sectors[index]) + 4 * (n % per_fat_sector));
  };

  // The root entry has no siblings. libgsf reads entries hung there anyway,
  // without a parent, and never frees them.
  if (const std::uint32_t first = le32(b, 0x30); first < sectors) {
    const std::size_t root = sector_offset(first);
    for (std::size_t link : {root + 0x44, root + 0x48}) {
      const std::uint32_t sibling = link + 4 <= b.size() ? le32(b, link) : kNoStream;
      if (sibling != kNoStream && sibling != 0) return false;
    }
  }

  std::fill(seen.begin(), seen.end(), false);
  std::size_t entries = 0;
  for (std::uint32_t s = le32(b, 0x30); s <= kLastRegularSector && s < sectors && !seen[s]; s = next(s)) {
    seen[s] = true;
    for (std::size_t off = sector_offset(s); off + kDirEntryBytes <= sector_offset(s) + sector_size;
         off += kDirEntryBytes)
      if (off + kDirEntryBytes <= b.size() && b[off + 66] != 0 && ++entries > kMaxDirectoryEntries) return false;
  }
  return true;
}

void init_gsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // The library describes every defect of a broken file on standard error;
    // a broken file is reported to the user in German instead.
    for (const char* domain : {"libgsf", "libgsf:msole"})
      g_log_set_handler(
          domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR),
          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

// Entry names compare as the compound-file format does: upper-cased code
// point by code point.
std::string fold_name(std::string_view name) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto n = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) c = 0xFFFD;
    append_utf8(out, static_cast<char32_t>(u_toupper(c)));
  }
  return out;
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

}  // namespace

// Every entry met is opened once and kept, with the folded names of a
// storage's children, so that lookups cost no new scan of a storage.
struct CompoundFile::Impl {
  struct Node {
    GsfInput* input = nullptr;  // owned; the root's is the GsfInfile itself
    bool storage = false;
    bool listed = false;
    std::vector<std::string> names;                  // as stored
    std::unordered_map<std::string, int> by_folded;  // first index of each folded name
  };

  GsfInput* source = nullptr;
  gsf_off_t source_size = 0;
  std::unordered_map<std::string, Node> nodes;  // key: folded path without leading slash

  ~Impl() {
    for (auto& [key, node] : nodes)
      if (node.input) g_object_unref(node.input);
    if (source) g_object_unref(source);
  }

  void list(Node& node) {
    if (node.listed) return;
    node.listed = true;
    if (!node.storage) return;
    GsfInfile* dir = GSF_INFILE(node.input);
    const int count = gsf_infile_num_children(dir);
    for (int i = 0; i < count; ++i) {
      const char* name = gsf_infile_name_by_index(dir, i);
      node.names.emplace_back(name ? name : "");
      node.by_folded.emplace(fold_name(node.names.back()), i);
    }
  }

  // The node of a path; null when some component is missing.
  Node* find(std::string_view path) {
    std::string key;
    Node* node = &nodes.at("");
    for (std::string_view part : split_path(path)) {
      if (!node->storage) return nullptr;
      list(*node);
      const std::string folded = fold_name(part);
      const auto hit = node->by_folded.find(folded);
      if (hit == node->by_folded.end()) return nullptr;
      const int index = hit->second;
      GsfInfile* dir = GSF_INFILE(node->input);
      key += (key.empty() ? "" : "/") + folded;
      auto [it, fresh] = nodes.try_emplace(key);
      if (fresh) {
        GsfInput* child = gsf_infile_child_by_index(dir, index);
        if (!child) {
          nodes.erase(it);
          return nullptr;
        }
        it->second.input = child;
        it->second.storage = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
      }
      node = &it->second;
    }
    return node;
  }
};

CompoundFile::CompoundFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

std::optional<CompoundFile> CompoundFile::open(std::string_view bytes) {
  if (!directory_within_bounds(bytes)) return std::nullopt;
  init_gsf();
  auto impl = std::make_unique<Impl>();
  impl->source =
      gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), static_cast<gsf_off_t>(bytes.size()), FALSE);
  if (!impl->source) return std::nullopt;
  impl->source_size = static_cast<gsf_off_t>(bytes.size());
  GError* err = nullptr;
  GsfInfile* root = gsf_infile_msole_new(impl->source, &err);
  if (err) g_error_free(err);
  if (!root) return std::nullopt;
  Impl::Node& node = impl->nodes[""];
  node.input = GSF_INPUT(root);
  node.storage = true;
  return CompoundFile(std::move(impl));
}

CompoundFile::Kind CompoundFile::lookup(std::string_view path) const {
  const Impl::Node* node = impl_->find(path);
  if (!node) return Kind::None;
  return node->storage ? Kind::Storage : Kind::Stream;
}

std::vector<CompoundFile::Entry> CompoundFile::children(std::string_view path) const {
  std::vector<Entry> out;
  Impl::Node* node = impl_->find(path);
  if (!node || !node->storage) return out;
  impl_->list(*node);
  std::string base;
  for (std::string_view part : split_path(path)) base += "/" + std::string(part);
  // Copied: looking the children up below may grow the node table.
  const std::vector<std::string> names = node->names;
  for (const std::string& name : names) {
    const std::string child = std::string(base).append("/").append(name);
    out.push_back({name, lookup(child), child});
  }
  return out;
}

std::optional<std::string> CompoundFile::read(std::string_view path) const {
  Impl::Node* node = impl_->find(path);
  if (!node || node->storage) return std::nullopt;
  const gsf_off_t size = gsf_input_size(node->input);
  // A stream is made of the file's own sectors: a larger declared size is a lie.
  if (size < 0 || size > impl_->source_size) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (size == 0) return out;
  if (gsf_input_seek(node->input, 0, G_SEEK_SET)) return std::nullopt;
  if (!gsf_input_read(node->input, static_cast<size_t>(size), reinterpret_cast<guint8*>(out.data())))
    return std::nullopt;
  return out;
}

namespace {

std::string join(std::string_view storage, std::string_view name) {
  std::string s(storage);
  if (!s.empty() && s.back() != '/') s += '/';
  if (s.empty()) s = "/";
  return s + std::string(name);
}

std::optional<std::string> trimmed(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::string t(trim_ws(text));
  if (t.empty()) return std::nullopt;
  return t;
}

// Civil date of days since 1970-01-01 (proleptic Gregorian).
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string filetime_text(std::uint64_t ticks) {
  const long long seconds = static_cast<long long>(ticks / kFiletimeTicksPerSecond) - kFiletimeEpochOffset;
  long long days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  long long y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  return date_time_text(y, static_cast<int>(m), static_cast<int>(d), static_cast<int>(rest / 3600),
                        static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)) +
         "+00:00";
}

std::optional<std::string> message_date(const CompoundFile& file) {
  const auto props = read_msg_stream(file, join("", kPropertiesStream));
  if (!props) return std::nullopt;
  for (std::string_view tag : {std::string_view("\x40\x00\x39\x00", 4), std::string_view("\x40\x00\x06\x0E", 4)}) {
    for (std::size_t off = kPropertiesHeader; off + kPropertyEntry <= props->size(); off += kPropertyEntry) {
      if (std::string_view(*props).substr(off, 4) != tag) continue;
      std::uint64_t ticks = 0;
      for (int i = 7; i >= 0; --i) ticks = ticks << 8 | static_cast<uint8_t>((*props)[off + 8 + i]);
      return filetime_text(ticks);
    }
  }
  return std::nullopt;
}

std::optional<std::string> sender(const CompoundFile& file) {
  auto address = read_msg_string(file, "", "5D01");
  if (!address) address = read_msg_string(file, "", "0C1F");
  // An Exchange-internal address has no at sign and says nothing to a reader.
  if (address && address->find('@') == std::string::npos) address.reset();
  auto name = read_msg_string(file, "", "0C1A");
  if (!name) name = read_msg_string(file, "", "0042");
  if (name && address) return *name == *address ? *address : *name + " <" + *address + ">";
  return name ? name : address;
}

}  // namespace

bool is_outlook_message(std::string_view bytes) {
  const auto file = CompoundFile::open(bytes);
  return file && file->lookup(join("", kPropertiesStream)) != CompoundFile::Kind::None;
}

std::optional<std::string> read_msg_stream(const CompoundFile& file, std::string_view path) { return file.read(path); }

std::optional<std::string> read_msg_string(const CompoundFile& file, std::string_view storage, std::string_view tag) {
  const std::string base = join(storage, "__substg1.0_") + std::string(tag);
  if (auto unicode = read_msg_stream(file, base + "001F"))
    if (auto text = trimmed(utf16_lossy_text(*unicode, true))) return text;
  if (auto eight = read_msg_stream(file, base + "001E"))
    if (auto text = trimmed(xml::utf8_lossy(*eight))) return text;
  return std::nullopt;
}

std::vector<std::string> msg_attachment_storages(const CompoundFile& file, std::string_view storage) {
  std::vector<std::string> out;
  for (const CompoundFile::Entry& e : file.children(storage)) {
    if (e.kind != CompoundFile::Kind::Storage || e.name.size() < kMinAttachNameLength ||
        !ascii_eq_ignore_case(std::string_view(e.name).substr(0, kAttachPrefix.size()), kAttachPrefix))
      continue;
    std::string path = e.path;
    std::replace(path.begin(), path.end(), '\\', '/');
    out.push_back(std::move(path));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void read_msg_file(const CompoundFile& file, std::string_view storage, MailRead& out, int depth,
                   std::uint64_t message_no, std::uint64_t& counter) {
  for (const std::string& attach : msg_attachment_storages(file, storage)) {
    const std::string embedded = join(attach, "__substg1.0_3701000D");
    if (file.lookup(embedded) == CompoundFile::Kind::Storage) {
      if (depth < kMaxMailDepth) {
        ++counter;
        read_msg_file(file, embedded, out, depth + 1, counter, counter);
      }
      continue;
    }
    std::optional<std::string> name = read_msg_string(file, attach, "3707");
    if (!name) name = read_msg_string(file, attach, "3704");
    if (!name) name = read_msg_string(file, attach, "3001");
    const std::optional<std::string> mime = read_msg_string(file, attach, "370E");
    std::string content = read_msg_stream(file, join(attach, "__substg1.0_37010102")).value_or(std::string());
    add_mail_attachment(out, name ? std::move(*name) : default_attachment_name(out.info),
                        mime ? unicode_lower(*mime) : std::string(), std::move(content), message_no);
  }
}

std::optional<MailRead> read_msg(std::string_view bytes) {
  const auto file = CompoundFile::open(bytes);
  if (!file) return std::nullopt;
  MailRead out;
  out.info.subject = read_msg_string(*file, "", "0037");
  out.info.to = read_msg_string(*file, "", "0E04");
  out.info.from = sender(*file);
  out.info.date = message_date(*file);
  std::uint64_t counter = 0;
  read_msg_file(*file, "", out, 0, 0, counter);
  return out;
}

}  // namespace lr
