#include "core/pdf/embedded.h"

#include <algorithm>
#include <exception>

#include "core/lib/digest.h"
#include "core/lib/text.h"
#include "core/xml/sniff.h"
#include "core/xml/decode.h"

namespace lr {

namespace {

std::optional<QPDFObjGen> indirect_id(const PdfObject& o) {
  if (!o.isIndirect()) return std::nullopt;
  return o.getObjGen();
}

// Reads the file dictionary under id into file; false when it is no
// embedded file at all.
bool read_file_dict(QPDF& doc, QPDFObjGen id, const std::string& key, EmbeddedFile& file, PdfObject& stream) {
  PdfObject fd = doc.getObject(id);
  if (!fd.isDictionary()) return false;
  if (auto uf = dict_text_string(fd, "UF")) {
    file.name = *uf;
  } else if (auto f = dict_text_string(fd, "F")) {
    file.name = *f;
  } else {
    file.name = key;
  }
  file.description = dict_text_string(fd, "Desc");
  if (auto rel = dict_get_resolved(fd, "AFRelationship"); rel && !rel->isIndirect()) {
    if (auto b = name_bytes(*rel)) file.afRelationship = xml::utf8_lossy(*b);
  }
  auto ef = dict_get_resolved(fd, "EF");
  if (!ef || !ef->isDictionary()) return false;
  auto s = dict_has(*ef, "UF") ? dict_get_resolved(*ef, "UF") : dict_get_resolved(*ef, "F");
  if (!s || !s->isStream()) return false;
  stream = *s;
  if (auto sub = dict_get_resolved(stream, "Subtype")) {
    // qpdf already undoes the #xx escapes of names while parsing; a second
    // pass would decode "#2341" into "A" where the file wrote "#41".
    if (auto b = name_bytes(*sub)) file.mime = xml::utf8_lossy(*b);
  }
  return true;
}

// An embedded file found, before its content is unpacked.
struct PendingFile {
  EmbeddedFile file;
  PdfObject stream;
  std::uint64_t stored = 0;    // length of the stored bytes
  std::uint64_t expected = 0;  // what unpacking them is expected to hold
};

// What one filter makes of a byte at most: deflate about 1032 bytes, a 9-bit
// LZW code at most 4096, a run-length pair 128 from 2, ASCII85's "z" four.
// qpdf passes the stored bytes on where it cannot undo a filter.
std::uint64_t filter_ratio(std::string_view name) {
  if (name == "FlateDecode" || name == "Fl") return 1032;
  if (name == "LZWDecode" || name == "LZW") return 3641;
  if (name == "RunLengthDecode" || name == "RL") return 64;
  if (name == "ASCII85Decode" || name == "A85") return 4;
  return 1;
}
// Deflated XML and text, unpacked, are a few times their stored size.
constexpr std::uint64_t kTypicalRatio = 8;

std::uint64_t times_within(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  if (b != 0 && a > limit / b) return limit;
  return std::min(a * b, limit);
}

// The most the filters of stream can make of one stored byte.
std::uint64_t filters_ratio(const PdfObject& stream, std::uint64_t limit) {
  std::uint64_t ratio = 1;
  auto f = dict_get_resolved(stream, "Filter");
  if (!f) return ratio;
  try {
    if (f->isArray()) {
      for (int i = 0; i < f->getArrayNItems(); ++i)
        ratio = times_within(ratio, filter_ratio(name_text(f->getArrayItem(i)).value_or("")), limit);
    } else {
      ratio = filter_ratio(name_text(*f).value_or(""));
    }
  } catch (const std::exception&) {
  }
  return ratio;
}

std::optional<std::uint64_t> declared_size(const PdfObject& stream) {
  try {
    auto params = dict_get_resolved(stream, "Params");
    if (!params || !params->isDictionary()) return std::nullopt;
    auto size = dict_get_resolved(*params, "Size");
    if (!size || !size->isInteger() || size->getIntValue() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size->getIntValue());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Unpacks the file's content within the limits; total counts the bytes of
// the files loaded so far. allow is asked before the content grows beyond
// what is expected of it.
void load_content(PendingFile& p, std::uint64_t& total, const EmbeddedLimits& limits, const OutputAllowance& allow) {
  EmbeddedFile& file = p.file;
  std::optional<std::string_view> own_note;
  const std::uint64_t stored = p.stored;
  std::string content;
  if (stored > limits.perFile) {
    own_note = kNoteTooLarge;
  } else if (dict_has(p.stream, "Filter")) {
    DecodedStream d = decode_stream(p.stream, limits.perFile, allow);
    if (d.status != DecodeStatus::Ok) {
      own_note = kNoteUnpack;
    } else {
      content = std::move(d.bytes);
    }
  } else {
    auto raw = stored_stream_prefix(p.stream, limits.perFile, allow);
    if (!raw) {
      own_note = kNoteUnpack;
    } else {
      content = std::move(*raw);
    }
  }
  if (own_note) {
    file.size = stored;
    file.notExtracted = std::string(total > limits.total ? kNoteTotal : *own_note);
    return;
  }
  total += content.size();
  file.size = content.size();
  if (total > limits.total) {
    file.notExtracted = std::string(kNoteTotal);
    return;
  }
  file.sha256 = sha256_hex(content);
  file.content = std::move(content);
}

}  // namespace

void walk_name_tree(QPDF& doc, const PdfObject& node, NameTreeWalk& walk, int depth) {
  if (depth > kNameTreeMaxDepth || walk.entries.size() > kNameTreeEntryLimit) return;
  if (walk.nodes >= kNameTreeNodeBudget) return;
  ++walk.nodes;
  if (node.isIndirect() && !walk.visited.insert(node.getObjGen()).second) return;
  try {
    if (auto names = dict_get_resolved(node, "Names"); names && names->isArray()) {
      int n = names->getArrayNItems();
      for (int i = 0; i + 1 < n; i += 2) {
        PdfObject k = names->getArrayItem(i);
        PdfObject v = names->getArrayItem(i + 1);
        NameTreeEntry e;
        if (auto b = string_or_name_bytes(k)) e.key = pdf_text_string(*b);
        e.id = indirect_id(v);
        walk.entries.push_back(std::move(e));
      }
    }
    if (auto kids = dict_get_resolved(node, "Kids"); kids && kids->isArray()) {
      int n = kids->getArrayNItems();
      for (int i = 0; i < n; ++i) {
        PdfObject kid = kids->getArrayItem(i);
        if (kid.isDictionary()) walk_name_tree(doc, kid, walk, depth + 1);
      }
    }
  } catch (const std::exception&) {
  }
}

namespace {

// The embedded files of the name tree and /AF, their streams not unpacked.
std::vector<PendingFile> find_embedded_files(QPDF& doc, const PdfObject& catalog, const EmbeddedLimits& limits) {
  std::vector<QPDFObjGen> af_order;
  std::set<QPDFObjGen> af_set;
  try {
    if (auto af = dict_get_resolved(catalog, "AF"); af && af->isArray()) {
      int n = af->getArrayNItems();
      for (int i = 0; i < n; ++i) {
        PdfObject item = af->getArrayItem(i);
        if (!item.isIndirect()) continue;
        if (af_set.insert(item.getObjGen()).second) af_order.push_back(item.getObjGen());
      }
    }
  } catch (const std::exception&) {
  }

  NameTreeWalk walk;
  try {
    if (auto names = dict_get_resolved(catalog, "Names"); names && names->isDictionary()) {
      if (auto ef = dict_get_resolved(*names, "EmbeddedFiles"); ef && ef->isDictionary()) {
        walk_name_tree(doc, *ef, walk, 0);
      }
    }
  } catch (const std::exception&) {
  }

  std::set<QPDFObjGen> in_tree;
  for (const auto& e : walk.entries) {
    if (e.id) in_tree.insert(*e.id);
  }
  for (const auto& id : af_order) {
    if (!in_tree.count(id)) walk.entries.push_back({std::string(), id});
  }

  std::vector<PendingFile> pending;
  std::set<QPDFObjGen> taken;
  for (const auto& e : walk.entries) {
    if (!e.id || !taken.insert(*e.id).second) continue;
    try {
      PendingFile p;
      if (!read_file_dict(doc, *e.id, e.key, p.file, p.stream)) continue;
      p.file.inAf = af_set.count(*e.id) > 0;
      p.stored = stored_stream_length(p.stream).value_or(0);
      if (p.stored <= limits.perFile) p.expected = expected_unpacked_size(p.stream, p.stored, limits.perFile);
      pending.push_back(std::move(p));
    } catch (const std::exception&) {
    }
  }
  return pending;
}

// The files are loaded one after the other, and those beyond the total are
// dropped: at once they hold at most the total and one file more.
std::uint64_t most_at_once(const EmbeddedLimits& limits) { return limits.total + limits.perFile; }

// The first of n files (file(i)) named with the invoice names in their order
// that accepted takes; the order choose_invoice_xml ranks the files in.
template <class File, class Accepted>
std::optional<std::size_t> first_by_invoice_name(std::size_t n, const File& file, const Accepted& accepted) {
  for (const char* wanted : kInvoiceXmlNames) {
    for (std::size_t i = 0; i < n; ++i)
      if (ascii_eq_ignore_case(file(i).name, wanted) && accepted(file(i))) return i;
  }
  return std::nullopt;
}

// The file that choose_invoice_xml is expected to take, judged by names and
// types alone before any content is unpacked.
std::optional<std::size_t> expected_invoice_xml(const std::vector<PendingFile>& pending) {
  const auto file = [&](std::size_t i) -> const EmbeddedFile& { return pending[i].file; };
  if (auto named = first_by_invoice_name(pending.size(), file, [](const EmbeddedFile&) { return true; })) return named;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const EmbeddedFile& f = pending[i].file;
    if (ascii_lower(f.name).ends_with(".xml") || (f.mime && ascii_lower(*f.mime).find("xml") != std::string::npos))
      return i;
  }
  return std::nullopt;
}

std::uint64_t expected_of(const std::vector<PendingFile>& pending, const EmbeddedLimits& limits) {
  std::uint64_t files = 0;
  for (const PendingFile& p : pending) files = std::min(most_at_once(limits), files + p.expected);
  return files;
}

}  // namespace

std::vector<EmbeddedFile> collect_embedded_files(QPDF& doc, const PdfObject& catalog, EmbeddedLimits limits,
                                                 const UnpackHook& told) {
  std::vector<PendingFile> pending = find_embedded_files(doc, catalog, limits);
  std::uint64_t expected = expected_of(pending, limits);
  const std::optional<std::size_t> invoice = expected_invoice_xml(pending);
  std::uint64_t invoice_xml = invoice ? pending[*invoice].expected : 0;
  if (told && !pending.empty()) told(expected, invoice_xml);

  std::vector<EmbeddedFile> out;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    PendingFile& p = pending[i];
    std::uint64_t allowed = p.expected;
    const OutputAllowance allow = [&](std::uint64_t reach) {
      if (reach <= allowed) return allowed;
      // Doubled, so that a stream far beyond its estimate asks a few times only.
      const std::uint64_t more = std::min(limits.perFile, std::max(reach, 2 * allowed));
      expected = std::min(most_at_once(limits), expected + (more - allowed));
      allowed = more;
      if (invoice == i) invoice_xml = allowed;
      if (told) told(expected, invoice_xml);
      return allowed;
    };
    try {
      load_content(p, total, limits, allow);
      out.push_back(std::move(p.file));
    } catch (const std::exception&) {
    }
  }
  return out;
}

std::uint64_t expected_unpacked_size(const PdfObject& stream, std::uint64_t stored, std::uint64_t limit) {
  const std::uint64_t ratio = filters_ratio(stream, limit);
  const std::uint64_t most = times_within(stored, ratio, limit);
  if (auto size = declared_size(stream)) return std::min(*size, most);
  return std::min(times_within(stored, std::min(ratio, kTypicalRatio), limit), most);
}

std::string decode_name_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && i + 2 < text.size()) {
      int hi = hex_digit_value(text[i + 1]);
      int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        append_utf8(out, static_cast<char32_t>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<std::size_t> choose_invoice_xml(std::vector<EmbeddedFile>& files) {
  std::optional<std::size_t> chosen = first_by_invoice_name(
      files.size(), [&](std::size_t i) -> const EmbeddedFile& { return files[i]; },
      [](const EmbeddedFile& f) { return sniff_xml_kind(f.content).has_value(); });
  for (std::size_t i = 0; i < files.size() && !chosen; ++i) {
    if (sniff_xml_kind(files[i].content)) chosen = i;
  }
  if (chosen) files[*chosen].isInvoiceXml = true;
  return chosen;
}

}  // namespace lr
