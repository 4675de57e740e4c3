#include "core/pdf/embedded.h"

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

void load_content(const PdfObject& stream, EmbeddedFile& file, std::uint64_t& total, const EmbeddedLimits& limits) {
  std::optional<std::string_view> own_note;
  std::uint64_t stored = stored_stream_length(stream).value_or(0);
  std::string content;
  if (stored > limits.perFile) {
    own_note = kNoteTooLarge;
  } else if (dict_has(stream, "Filter")) {
    DecodedStream d = decode_stream(stream, limits.perFile);
    if (d.status != DecodeStatus::Ok) {
      own_note = kNoteUnpack;
    } else {
      content = std::move(d.bytes);
    }
  } else {
    auto raw = stored_stream_prefix(stream, limits.perFile);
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

std::vector<EmbeddedFile> collect_embedded_files(QPDF& doc, const PdfObject& catalog, EmbeddedLimits limits) {
  std::vector<EmbeddedFile> out;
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

  std::uint64_t total = 0;
  std::set<QPDFObjGen> taken;
  for (const auto& e : walk.entries) {
    if (!e.id || !taken.insert(*e.id).second) continue;
    try {
      EmbeddedFile file;
      PdfObject stream;
      if (!read_file_dict(doc, *e.id, e.key, file, stream)) continue;
      file.inAf = af_set.count(*e.id) > 0;
      load_content(stream, file, total, limits);
      out.push_back(std::move(file));
    } catch (const std::exception&) {
    }
  }
  return out;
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
  std::optional<std::size_t> chosen;
  for (const char* wanted : kInvoiceXmlNames) {
    for (std::size_t i = 0; i < files.size() && !chosen; ++i) {
      if (ascii_eq_ignore_case(files[i].name, wanted) && sniff_xml_kind(files[i].content)) chosen = i;
    }
    if (chosen) break;
  }
  for (std::size_t i = 0; i < files.size() && !chosen; ++i) {
    if (sniff_xml_kind(files[i].content)) chosen = i;
  }
  if (chosen) files[*chosen].isInvoiceXml = true;
  return chosen;
}

}  // namespace lr
