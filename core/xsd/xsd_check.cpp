#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <array>
#include <climits>
#include <unordered_map>
#include <vector>

#include "core/xsd/loader.h"
#include "core/xsd/xsd.h"

namespace lr {
namespace {

// Limits of the validator's reader; the invoice parser has checked the text
// already, these only keep the libxml2 tree bounded.
constexpr unsigned kMaxDepth = 256;
constexpr std::uint64_t kMaxNodes = 2'000'000;

struct PrefixRow {
  std::string_view uri;
  std::string_view prefix;
};
constexpr std::array<PrefixRow, 7> kPrefixes{{
    {"urn:un:unece:uncefact:data:standard:QualifiedDataType:100", "qdt"},
    {"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100", "udt"},
    {"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100", "rsm"},
    {"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100", "ram"},
    {"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2", "cbc"},
    {"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2", "cac"},
    {"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2", "ext"},
}};

std::string_view prefix_of(std::string_view uri) {
  for (const auto& p : kPrefixes)
    if (p.uri == uri) return p.prefix;
  return {};
}

struct RootRow {
  std::string_view local;
  std::string_view uri;
  SchemaKind kind;
};
constexpr std::array<RootRow, 3> kRoots{{
    {"Invoice", "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", SchemaKind::UblInvoice},
    {"CreditNote", "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2",
     SchemaKind::UblCreditNote},
    {"CrossIndustryInvoice", "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
     SchemaKind::Cii},
}};

// Validation-rule codes of libxml2's schema errors.
std::string_view cvc_code(int code) {
  switch (code) {
    case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1: return "cvc-datatype-valid.1.2.1";
    case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2: return "cvc-datatype-valid.1.2.2";
    case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_3: return "cvc-datatype-valid.1.2.3";
    case XML_SCHEMAV_CVC_TYPE_3_1_1: return "cvc-type.3.1.1";
    case XML_SCHEMAV_CVC_TYPE_3_1_2: return "cvc-type.3.1.2";
    case XML_SCHEMAV_CVC_FACET_VALID: return "cvc-facet-valid";
    case XML_SCHEMAV_CVC_LENGTH_VALID: return "cvc-length-valid";
    case XML_SCHEMAV_CVC_MINLENGTH_VALID: return "cvc-minLength-valid";
    case XML_SCHEMAV_CVC_MAXLENGTH_VALID: return "cvc-maxLength-valid";
    case XML_SCHEMAV_CVC_MININCLUSIVE_VALID: return "cvc-minInclusive-valid";
    case XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID: return "cvc-maxInclusive-valid";
    case XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID: return "cvc-minExclusive-valid";
    case XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID: return "cvc-maxExclusive-valid";
    case XML_SCHEMAV_CVC_TOTALDIGITS_VALID: return "cvc-totalDigits-valid";
    case XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID: return "cvc-fractionDigits-valid";
    case XML_SCHEMAV_CVC_PATTERN_VALID: return "cvc-pattern-valid";
    case XML_SCHEMAV_CVC_ENUMERATION_VALID: return "cvc-enumeration-valid";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_1: return "cvc-complex-type.1";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1: return "cvc-complex-type.2.1";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_2: return "cvc-complex-type.2.2";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_3: return "cvc-complex-type.2.3";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_4:
    case XML_SCHEMAV_ELEMENT_CONTENT: return "cvc-complex-type.2.4";
    case XML_SCHEMAV_CVC_ELT_1: return "cvc-elt.1";
    case XML_SCHEMAV_CVC_ELT_2: return "cvc-elt.2";
    case XML_SCHEMAV_CVC_ELT_3_1: return "cvc-elt.3.1";
    case XML_SCHEMAV_CVC_ELT_3_2_1: return "cvc-elt.3.2.1";
    case XML_SCHEMAV_CVC_ELT_3_2_2: return "cvc-elt.3.2.2";
    case XML_SCHEMAV_CVC_ELT_4_1: return "cvc-elt.4.1";
    case XML_SCHEMAV_CVC_ELT_4_2: return "cvc-elt.4.2";
    case XML_SCHEMAV_CVC_ELT_4_3: return "cvc-elt.4.3";
    case XML_SCHEMAV_CVC_ELT_5_1_1: return "cvc-elt.5.1.1";
    case XML_SCHEMAV_CVC_ELT_5_1_2: return "cvc-elt.5.1.2";
    case XML_SCHEMAV_CVC_ELT_5_2_1: return "cvc-elt.5.2.1";
    case XML_SCHEMAV_CVC_ELT_5_2_2_1: return "cvc-elt.5.2.2.1";
    case XML_SCHEMAV_CVC_ELT_5_2_2_2_1: return "cvc-elt.5.2.2.2.1";
    case XML_SCHEMAV_CVC_ELT_5_2_2_2_2: return "cvc-elt.5.2.2.2.2";
    case XML_SCHEMAV_CVC_ELT_6: return "cvc-elt.6";
    case XML_SCHEMAV_CVC_ELT_7: return "cvc-elt.7";
    case XML_SCHEMAV_CVC_ATTRIBUTE_1: return "cvc-attribute.1";
    case XML_SCHEMAV_CVC_ATTRIBUTE_2: return "cvc-attribute.2";
    case XML_SCHEMAV_CVC_ATTRIBUTE_3: return "cvc-attribute.3";
    case XML_SCHEMAV_CVC_ATTRIBUTE_4: return "cvc-attribute.4";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_1: return "cvc-complex-type.3.1";
    // libxml2 files an attribute outside the declared ones under 3.2.1; it is
    // the "attribute not allowed" case.
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_1:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_2: return "cvc-complex-type.3.2.2";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_4: return "cvc-complex-type.4";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_5_1: return "cvc-complex-type.5.1";
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_5_2: return "cvc-complex-type.5.2";
    case XML_SCHEMAV_CVC_AU: return "cvc-au";
    case XML_SCHEMAV_CVC_TYPE_1: return "cvc-type.1";
    case XML_SCHEMAV_CVC_TYPE_2: return "cvc-type.2";
    case XML_SCHEMAV_CVC_IDC: return "cvc-identity-constraint";
    case XML_SCHEMAV_CVC_WILDCARD: return "cvc-wildcard";
    default: return {};
  }
}

std::string trim_copy(std::string_view s) {
  const auto ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// libxml2 writes names as "{uri}local"; the customary prefixes read better.
std::string prefix_names(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      const auto close = text.find('}', i + 1);
      if (close != std::string_view::npos) {
        const auto prefix = prefix_of(text.substr(i + 1, close - i - 1));
        if (!prefix.empty()) {
          out.append(prefix).push_back(':');
          i = close + 1;
          continue;
        }
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Brings a libxml2 message into the form "[code] detail": the element or
// attribute the error names stands first in quotes, and an unexpected element
// is reported as "not allowed".
std::string describe(int code, std::string_view raw) {
  std::string msg = prefix_names(trim_copy(raw));
  constexpr std::string_view elem = "Element '";
  constexpr std::string_view attr = "', attribute '";
  if (msg.starts_with(elem)) {
    const auto end_elem = msg.find('\'', elem.size());
    if (end_elem != std::string::npos && msg.compare(end_elem, attr.size(), attr) == 0) {
      const auto a0 = end_elem + attr.size();
      const auto a1 = msg.find('\'', a0);
      if (a1 != std::string::npos) {
        msg = "Attribute '" + msg.substr(a0, a1 - a0) + "' of element '" +
              msg.substr(elem.size(), end_elem - elem.size()) + "'" + msg.substr(a1 + 1);
      }
    }
  }
  if (code == XML_SCHEMAV_ELEMENT_CONTENT) {
    constexpr std::string_view unexpected = "This element is not expected.";
    const auto at = msg.find(unexpected);
    if (at != std::string::npos) msg.replace(at, unexpected.size(), "This element is not allowed here.");
  }
  const auto c = cvc_code(code);
  if (c.empty()) return msg;
  return "[" + std::string(c) + "] " + msg;
}

// The attribute an error names ("Element 'e', attribute '{uri}a': ..."), as a
// location step: libxml2 reports such errors at the element.
std::optional<std::string> attribute_step(std::string_view raw) {
  constexpr std::string_view elem = "Element '";
  constexpr std::string_view attr = "', attribute '";
  if (!raw.starts_with(elem)) return std::nullopt;
  const auto end_elem = raw.find('\'', elem.size());
  if (end_elem == std::string_view::npos || raw.substr(end_elem, attr.size()) != attr)
    return std::nullopt;
  const auto a0 = end_elem + attr.size();
  const auto a1 = raw.find('\'', a0);
  if (a1 == std::string_view::npos) return std::nullopt;
  std::string_view name = raw.substr(a0, a1 - a0);
  std::string step = "@";
  if (name.starts_with("{")) {
    const auto close = name.find('}');
    if (close == std::string_view::npos) return std::nullopt;
    const auto prefix = prefix_of(name.substr(1, close - 1));
    if (!prefix.empty()) step.append(prefix).push_back(':');
    name.remove_prefix(close + 1);
  }
  step += name;
  return step;
}

// Location paths: "/rsm:CrossIndustryInvoice/ram:X[2]/@currencyID".
class PathBuilder {
 public:
  std::string path(const xmlNode* node) {
    std::vector<std::string> steps;
    if (node && node->type == XML_ATTRIBUTE_NODE) {
      steps.push_back("@" + qualified(node));
      node = node->parent;
    }
    for (; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
      std::string step = qualified(node);
      const auto pos = position(node);
      if (pos != 1) step += "[" + std::to_string(pos) + "]";
      steps.push_back(std::move(step));
    }
    std::string out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) out += "/" + *it;
    return out;
  }

 private:
  static bool same_name(const xmlNode* a, const xmlNode* b) {
    if (a->type != XML_ELEMENT_NODE || xmlStrcmp(a->name, b->name) != 0) return false;
    const xmlChar* ua = a->ns ? a->ns->href : nullptr;
    const xmlChar* ub = b->ns ? b->ns->href : nullptr;
    return (ua == nullptr && ub == nullptr) || (ua && ub && xmlStrcmp(ua, ub) == 0);
  }

  static std::string qualified(const xmlNode* n) {
    std::string out;
    if (n->ns && n->ns->href) {
      const auto p = prefix_of(reinterpret_cast<const char*>(n->ns->href));
      if (!p.empty()) out.append(p).push_back(':');
    }
    out += reinterpret_cast<const char*>(n->name);
    return out;
  }

  // Errors arrive in document order, so walking back to the nearest sibling
  // already numbered keeps long sibling lists linear.
  std::uint64_t position(const xmlNode* n) {
    if (auto it = known_.find(n); it != known_.end()) return it->second;
    std::uint64_t before = 0;
    std::uint64_t base = 0;
    for (const xmlNode* s = n->prev; s; s = s->prev) {
      if (!same_name(s, n)) continue;
      if (auto it = known_.find(s); it != known_.end()) {
        base = it->second;
        break;
      }
      ++before;
    }
    const auto pos = base + before + 1;
    known_.emplace(n, pos);
    return pos;
  }

  std::unordered_map<const xmlNode*, std::uint64_t> known_;
};

// The invoice text as parsed for the validator: root name seen early, node
// and depth limits, no document type declaration.
struct InstanceParse {
  startElementNsSAX2Func start = nullptr;
  endElementNsSAX2Func end = nullptr;
  charactersSAXFunc characters = nullptr;
  charactersSAXFunc cdata = nullptr;
  commentSAXFunc comment = nullptr;
  processingInstructionSAXFunc pi = nullptr;

  std::uint64_t nodes = 0;
  unsigned depth = 0;
  bool in_text = false;
  bool has_dtd = false;
  std::optional<std::string> limit;  // why parsing was stopped
  std::optional<std::pair<std::string, std::string>> root;  // local name, namespace
};

InstanceParse& state(void* ctx) {
  return *static_cast<InstanceParse*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

bool count(void* ctx, std::uint64_t n) {
  auto& st = state(ctx);
  st.nodes += n;
  if (st.nodes <= kMaxNodes) return true;
  if (!st.limit) st.limit = "Das Dokument hat mehr als 2000000 Knoten.";
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
  return false;
}

void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nb_ns,
              const xmlChar** ns, int nb_attr, int nb_def, const xmlChar** attrs) {
  auto& st = state(ctx);
  st.in_text = false;
  if (!st.root) {
    try {
      st.root.emplace(reinterpret_cast<const char*>(local),
                      uri ? reinterpret_cast<const char*>(uri) : "");
    } catch (...) {
      xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
      return;
    }
  }
  if (++st.depth > kMaxDepth) {
    if (!st.limit) st.limit = "Das Dokument ist tiefer als 256 Ebenen verschachtelt.";
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    return;
  }
  if (!count(ctx, 1 + static_cast<std::uint64_t>(nb_attr > 0 ? nb_attr : 0))) return;
  st.start(ctx, local, prefix, uri, nb_ns, ns, nb_attr, nb_def, attrs);
}

void on_end(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
  auto& st = state(ctx);
  st.in_text = false;
  if (st.depth > 0) --st.depth;
  st.end(ctx, local, prefix, uri);
}

void on_characters(void* ctx, const xmlChar* ch, int len) {
  auto& st = state(ctx);
  // libxml2 hands one text in chunks; count the node once.
  if (!st.in_text && !count(ctx, 1)) return;
  st.in_text = true;
  st.characters(ctx, ch, len);
}

void on_cdata(void* ctx, const xmlChar* ch, int len) {
  auto& st = state(ctx);
  st.in_text = false;
  if (!count(ctx, 1)) return;
  st.cdata(ctx, ch, len);
}

void on_comment(void* ctx, const xmlChar* text) {
  auto& st = state(ctx);
  st.in_text = false;
  if (!count(ctx, 1)) return;
  st.comment(ctx, text);
}

void on_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
  auto& st = state(ctx);
  st.in_text = false;
  if (!count(ctx, 1)) return;
  st.pi(ctx, target, data);
}

void on_internal_subset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  state(ctx).has_dtd = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

struct ParsedInstance {
  xmlDocPtr doc = nullptr;  // set when well-formed and within limits
  InstanceParse st;
  std::string fault;        // not well-formed: the parser's description
  ~ParsedInstance() {
    if (doc) xmlFreeDoc(doc);
  }
};

void parse_instance(std::string_view xml, ParsedInstance& out) {
  if (xml.size() > static_cast<std::size_t>(INT_MAX)) {
    out.st.limit = "Das Dokument ist zu groß.";
    return;
  }
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(xml.data(), static_cast<int>(xml.size()));
  if (!ctxt) {
    out.st.limit = "Der XML-Leser konnte nicht angelegt werden.";
    return;
  }
  // The text is already decoded to UTF-8, whatever its declaration says.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_IGNORE_ENC);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  auto& st = out.st;
  xmlSAXHandler* sax = ctxt->sax;
  st.start = sax->startElementNs;
  st.end = sax->endElementNs;
  st.characters = sax->characters;
  st.cdata = sax->cdataBlock;
  st.comment = sax->comment;
  st.pi = sax->processingInstruction;
  sax->startElementNs = on_start;
  sax->endElementNs = on_end;
  sax->characters = on_characters;
  sax->ignorableWhitespace = on_characters;
  sax->cdataBlock = on_cdata;
  sax->comment = on_comment;
  sax->processingInstruction = on_pi;
  sax->internalSubset = on_internal_subset;
  sax->externalSubset = nullptr;
  ctxt->_private = &st;
  {
    ScopedLoadMode nothing(false);
    xmlParseDocument(ctxt);
  }
  if (ctxt->wellFormed && !st.limit && !st.has_dtd) {
    out.doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
  } else {
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    if (err && err->message) {
      out.fault = trim_copy(err->message);
      if (err->line > 0) out.fault += " (Zeile " + std::to_string(err->line) + ")";
    } else {
      out.fault = "unbekannter Fehler";
    }
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  xmlFreeParserCtxt(ctxt);
}

struct ValidationRun {
  SchemaErrorTally* tally;
  PathBuilder paths;
  std::optional<std::string> internal;  // the validator's own failure
  bool failed = false;                   // our side could not keep up
};

void record_schema_error(ValidationRun& run, xmlErrorPtr err) {
  if (!err || err->level == XML_ERR_WARNING) return;
  const std::string_view raw = err->message ? err->message : "";
  if (err->code == XML_SCHEMAV_INTERNAL || err->domain != XML_FROM_SCHEMASV) {
    if (!run.internal) run.internal = trim_copy(raw);
    return;
  }
  std::optional<std::string> location;
  if (err->node) {
    const auto* node = static_cast<const xmlNode*>(err->node);
    location = run.paths.path(node);
    if (node->type == XML_ELEMENT_NODE)
      if (auto step = attribute_step(raw)) *location += "/" + *step;
  }
  run.tally->add(describe(err->code, raw), location);
}

// Called from C code: nothing may propagate out of it.
void on_schema_error(void* ctx, xmlErrorPtr err) {
  auto& run = *static_cast<ValidationRun*>(ctx);
  try {
    record_schema_error(run, err);
  } catch (...) {
    run.internal = "Speicher für die Fehlerliste erschöpft";
    run.failed = true;
  }
}

}  // namespace

XsdCheck run_xsd_check(std::string_view xml) {
  XsdCheck out;
  ensure_libxml_ready();
  ParsedInstance parsed;
  parse_instance(xml, parsed);
  if (parsed.st.has_dtd || !parsed.st.root) return out;
  const RootRow* root = nullptr;
  for (const auto& r : kRoots)
    if (parsed.st.root->first == r.local && parsed.st.root->second == r.uri) root = &r;
  if (!root) return out;

  auto cannot = [&](const std::string& why) {
    push_finding(out.findings, Severity::Error, "XSD", Layer::Xsd, std::nullopt,
                 "Schemaprüfung nicht möglich: " + why);
  };
  SchemaSetSlot& slot = schema_set(root->kind);
  if (slot.error) {
    cannot(*slot.error);
    return out;
  }
  if (parsed.st.limit) {
    cannot("Schemaprüfung abgebrochen: " + *parsed.st.limit);
    return out;
  }

  SchemaErrorTally tally;
  if (!parsed.doc) {
    tally.add("Die XML ist nicht wohlgeformt: " + parsed.fault, std::nullopt);
  } else {
    ValidationRun run{&tally, {}, std::nullopt};
    int rc = 0;
    {
      std::lock_guard lock(slot.mutex);
      xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(static_cast<xmlSchemaPtr>(slot.schema));
      if (!vctxt) {
        rc = -1;
      } else {
        xmlSchemaSetValidStructuredErrors(vctxt, on_schema_error, &run);
        ScopedLoadMode nothing(false);
        rc = xmlSchemaValidateDoc(vctxt, parsed.doc);
        xmlSchemaFreeValidCtxt(vctxt);
      }
    }
    if (rc < 0 || run.failed) {
      cannot("Schemaprüfung abgebrochen: " +
             run.internal.value_or("interner Fehler des Schemaprüfers"));
      return out;
    }
  }
  tally.close();
  out.xsd = std::string(schema_kind_name(root->kind));
  out.xsdErrors = tally.counted();
  out.findings = std::move(tally.findings());
  return out;
}

// ---- turning errors into findings ----

std::pair<std::string, std::string> translate_schema_error(std::string_view message) {
  std::string code;
  std::string detail;
  const auto close = message.find(']');
  if (message.starts_with("[") && close != std::string_view::npos) {
    code = std::string(message.substr(1, close - 1));
    detail = trim_copy(message.substr(close + 1));
  } else {
    detail = std::string(message);
  }
  if (detail.ends_with(")")) {
    const auto cut = detail.rfind(" (/");
    if (cut != std::string::npos) detail.resize(cut);
  }
  std::string name;
  if (const auto q = detail.find('\''); q != std::string::npos) {
    const auto q2 = detail.find('\'', q + 1);
    name = detail.substr(q + 1, q2 == std::string::npos ? std::string::npos : q2 - q - 1);
  }
  std::string rule = code.empty() ? "XSD" : code;
  auto starts = [&](std::string_view p) { return std::string_view(code).starts_with(p); };
  std::string text;
  if (code == "cvc-elt.1") {
    text = "Element „" + name + "“ ist im Schema nicht deklariert.";
  } else if (code == "cvc-complex-type.4") {
    text = "Pflichtattribut fehlt: " + detail;
  } else if (code == "cvc-complex-type.2.4") {
    text = detail.find("is not allowed") != std::string::npos
               ? "Element „" + name +
                     "“ ist an dieser Stelle nicht erlaubt – falsche Reihenfolge, falscher "
                     "Namensraum oder ein im Schema unbekanntes Element."
               : "Ein Pflichtelement fehlt oder der Inhalt ist unvollständig: " + detail;
  } else if (code == "cvc-complex-type.3.2.2") {
    text = "Attribut „" + name + "“ ist hier nicht erlaubt.";
  } else if (starts("cvc-datatype-valid") || starts("cvc-type") || starts("cvc-simple-type")) {
    text = "Ungültiger Wert für den Datentyp: " + detail;
  } else if (starts("cvc-enumeration")) {
    text = "Wert ist nicht in der zulässigen Werteliste: " + detail;
  } else if (starts("cvc-pattern")) {
    text = "Wert entspricht nicht dem vorgeschriebenen Format: " + detail;
  } else {
    text = detail;
  }
  return {std::move(rule), std::move(text)};
}

bool SchemaErrorTally::suppressed(std::string_view location) const {
  if (seen_.empty()) return false;
  for (std::size_t n = 0; n <= location.size(); ++n)
    if (seen_.find(location.substr(0, n)) != seen_.end()) return true;
  return false;
}

void SchemaErrorTally::add(std::string_view message, std::optional<std::string_view> location) {
  auto [rule, text] = translate_schema_error(message);
  // Errors below an element already reported are consequences of it.
  const std::string_view loc = location.value_or(std::string_view{});
  if (rule == "cvc-elt.1" && suppressed(loc)) return;
  // An error without location covers everything after it.
  if (seen_.find(loc) == seen_.end()) seen_.emplace(loc);
  ++counted_;
  if (counted_ > kListed) return;
  std::optional<std::string> hint;
  if (location) hint = "Fundstelle: " + std::string(*location);
  push_finding(findings_, Severity::Error, rule, Layer::Xsd, std::nullopt, std::move(text), hint);
}

void SchemaErrorTally::close() {
  if (counted_ <= kListed) return;
  push_finding(findings_, Severity::Error, "XSD", Layer::Xsd, std::nullopt,
               "Weitere " + std::to_string(counted_ - kListed) +
                   " Schemaverstöße nicht einzeln aufgeführt.");
}

}  // namespace lr
