/*
 * Compiles the embedded schema texts into libxml2 schema sets and keeps each set in a process-wide
 * slot. A request for a kind picks its cell, whose once flag runs load_schema_set, and that drives
 * libxml2's schema parser through compile_embedded_schema. The parser asks the installed entity
 * loader for its documents, and the loader answers according to the thread-local t_loader, which
 * ScopedLoadMode switches for the length of a scope. A load mode has an effect only once
 * ensure_libxml_ready has installed that loader.
 */
#include "core/xml/tree.h"
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>

#include <array>
#include <cstring>

#include "core/artefacts/embedded.h"
#include "core/lib/enum_text.h"
#include "core/xsd/loader.h"
#include "core/xsd/xsd.h"

namespace lr {
namespace {

struct KindRow {
  SchemaKind kind;
  std::string_view name;
  std::string_view entry;
  std::string_view trimmed;  // folder of the trimmed set; empty: none
};

constexpr EnumTable<SchemaKind, KindRow, &KindRow::kind> kKinds{{
    {SchemaKind::UblInvoice, "UBL 2.1 Invoice", "ubl/maindoc/UBL-Invoice-2.1.xsd", "invoice"},
    {SchemaKind::UblCreditNote, "UBL 2.1 CreditNote", "ubl/maindoc/UBL-CreditNote-2.1.xsd", "creditnote"},
    {SchemaKind::Cii, "UN/CEFACT CII D16B", "cii/CrossIndustryInvoice_100pD16B.xsd", ""},
}};

const KindRow& row(SchemaKind kind) { return kKinds[kind]; }

// Which texts the entity loader may hand out on the current thread.
enum class LoadMode { Default, EmbeddedSchemas, Nothing };

// The loader callback has no user pointer, so a load passes its policy in and gets its refusal
// back through this per-thread state.
struct LoaderState {
  LoadMode mode = LoadMode::Default;
  std::string_view trimmed;            // texts of this trimmed set instead of the carried ones
  std::optional<std::string> refusal;  // first refusal during a schema load
};
thread_local LoaderState t_loader;
xmlExternalEntityLoader g_previous_loader = nullptr;

bool names_network(std::string_view url) {
  for (std::string_view scheme : {"http:", "https:", "ftp:"}) {
    if (url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? b + 32 : b);
        }))
      return true;
  }
  return false;
}

xmlParserInputPtr load_embedded(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  switch (t_loader.mode) {
    case LoadMode::Default: return g_previous_loader ? g_previous_loader(url, id, ctxt) : nullptr;
    case LoadMode::Nothing: return nullptr;
    case LoadMode::EmbeddedSchemas: break;
  }
  const std::string_view location = url ? url : "";
  if (names_network(location)) {
    // A later refusal in the same load does not replace this one, which compile_embedded_schema
    // prefers to libxml2's own message.
    if (!t_loader.refusal) t_loader.refusal = "Netzwerkzugriff abgelehnt: " + std::string(location);
    return nullptr;
  }
  auto text = resolve_embedded_schema(location, t_loader.trimmed);
  if (!text) {
    if (!t_loader.refusal) t_loader.refusal = text.error();
    return nullptr;
  }
  xmlParserInputBufferPtr buf =
      xmlParserInputBufferCreateMem(text->data(), static_cast<int>(text->size()), XML_CHAR_ENCODING_NONE);
  if (!buf) return nullptr;
  xmlParserInputPtr in = xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE);
  if (!in) {
    // The input stream takes over the buffer only on success, so after a failure it has to be
    // freed here.
    xmlFreeParserInputBuffer(buf);
    return nullptr;
  }
  // The document's location is the base against which its imports resolve.
  in->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
  return in;
}

// Called from C code: nothing may propagate out of it.
xmlParserInputPtr embedded_loader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  try {
    return load_embedded(url, id, ctxt);
  } catch (...) {
    return nullptr;
  }
}

struct SlotCell {
  std::once_flag once;
  SchemaSetSlot slot;
};

// The whole sets, then the trimmed ones.
using SlotCells = std::array<SlotCell, 2 * kClosedSetSize<SchemaKind>>;
// A kind's whole set sits at its enum value and its trimmed set kClosedSetSize places further on:
// with three kinds, UblCreditNote has cells 1 and 4.
SlotCells& cells() {
  // Never destroyed: compiled sets live for the whole process.
  static auto* c = new SlotCells();
  return *c;
}

// An empty target string means that nothing is recorded yet, so the first error above warning
// level stays. A message "x\n" from a.xsd is stored as "a.xsd: x".
void collect_first_error(void* ctx, xmlErrorPtr err) {
  auto* out = static_cast<std::string*>(ctx);
  if (!err || err->level == XML_ERR_WARNING || !out->empty()) return;
  std::string msg = err->message ? err->message : "unbekannter Fehler";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  if (err->file && *err->file) msg = std::string(err->file) + ": " + msg;
  *out = std::move(msg);
}

}  // namespace

void ensure_libxml_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    xml::init_xml_library();
    xmlSchemaInitTypes();
    // Installed once for the process; threads not inside a schema load keep
    // the previous behaviour.
    g_previous_loader = xmlGetExternalEntityLoader();
    // The previous loader has to be read before this call; otherwise Default mode would make
    // embedded_loader call itself without end.
    xmlSetExternalEntityLoader(embedded_loader);
  });
}

// saved_ is an int because LoadMode is known to this source alone. Opening a scope leaves trimmed
// as it is, while closing one clears it along with the refusal.
ScopedLoadMode::ScopedLoadMode(bool embedded_schemas) : saved_(static_cast<int>(t_loader.mode)) {
  t_loader.mode = embedded_schemas ? LoadMode::EmbeddedSchemas : LoadMode::Nothing;
  t_loader.refusal.reset();
}
ScopedLoadMode::~ScopedLoadMode() {
  t_loader.mode = static_cast<LoadMode>(saved_);
  t_loader.trimmed = {};
  t_loader.refusal.reset();
}
std::optional<std::string> ScopedLoadMode::refusal() const { return t_loader.refusal; }

Expected<void*> compile_embedded_schema(const std::string& url, std::string_view trimmed) {
  ensure_libxml_ready();
  std::string description;
  xmlSchemaPtr schema = nullptr;
  {
    // The trimmed folder is set inside the scope because the destructor clears it, and the refusal
    // has to be read before the scope ends for the same reason.
    ScopedLoadMode mode(true);
    t_loader.trimmed = trimmed;
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(url.c_str());
    if (pctxt) {
      xmlSchemaSetParserStructuredErrors(pctxt, collect_first_error, &description);
      schema = xmlSchemaParse(pctxt);
      xmlSchemaFreeParserCtxt(pctxt);
    }
    // The resolver's own text says more than the loader's "failed to load".
    if (!schema && mode.refusal()) description = *mode.refusal();
  }
  // The caller now owns the set. Errors collected for a schema that compiled all the same are
  // dropped.
  if (schema) return static_cast<void*>(schema);
  if (description.empty()) description = "unbekannter Fehler";
  return fail(std::move(description));
}

std::string_view schema_kind_name(SchemaKind kind) { return row(kind).name; }
std::string_view schema_entry_path(SchemaKind kind) { return row(kind).entry; }

Expected<std::string_view> resolve_embedded_schema(std::string_view location, std::string_view trimmed) {
  const auto cut = location.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? location : location.substr(cut + 1);
  if (!name.empty()) {
    const std::string_view folder = trimmed.empty() ? std::string_view("xsd") : trimmed;
    for (const auto& f : trimmed.empty() ? embedded_files() : trimmed_schema_files()) {
      const auto slash = f.path.find_last_of('/');
      // The length test makes folder.size() a valid index, and the slash test keeps the folder
      // "invoice" from matching a path under "invoices/". Where two files share a name, the first
      // in table order wins.
      if (f.path.size() <= folder.size() || !f.path.starts_with(folder) || f.path[folder.size()] != '/') continue;
      if (f.path.substr(slash + 1) == name) return f.bytes;
    }
  }
  return fail("Schema nicht eingebettet: " + std::string(location));
}

namespace {

// Sets either schema or error. A recorded failure counts as the one run of the once flag, so later
// requests get the same error without a new attempt.
void load_schema_set(SchemaKind kind, std::string_view trimmed, SchemaSetSlot& slot) {
  auto compiled = compile_embedded_schema(std::string(kSchemaBase) + std::string(row(kind).entry), trimmed);
  if (compiled) {
    slot.schema = *compiled;
    return;
  }
  slot.error = "Schema " + std::string(row(kind).name) + " konnte nicht geladen werden: " + compiled.error();
}

}  // namespace

SchemaSetSlot& schema_set(SchemaKind kind) {
  auto& cell = cells()[static_cast<std::size_t>(kind)];
  std::call_once(cell.once, [&] { load_schema_set(kind, {}, cell.slot); });
  return cell.slot;
}

SchemaSetSlot& trimmed_schema_set(SchemaKind kind) {
  const std::string_view trimmed = row(kind).trimmed;
  // A kind without a trimmed folder, here Cii, shares slot and mutex with its whole set, so
  // nothing is compiled twice.
  if (trimmed.empty()) return schema_set(kind);
  auto& cell = cells()[kClosedSetSize<SchemaKind> + static_cast<std::size_t>(kind)];
  std::call_once(cell.once, [&] { load_schema_set(kind, trimmed, cell.slot); });
  return cell.slot;
}

}  // namespace lr
