/*
 * Checks an invoice text against the schema set that fits its root element and turns the
 * validator's errors into German findings. A first, short parse reads only the root name, which
 * selects the set; a second parse streams the whole text through libxml2's validator without
 * building a tree. On the way, parser events pass through TextJoin, then the validator's plug,
 * which calls the handlers here and the validation itself. Those handlers enforce the size limits
 * and keep OpenPath current, so that an error reported in between can be given a location. Each
 * error is reworded by describe, then translated, counted and listed by SchemaErrorTally, which
 * has to be closed before its findings are taken.
 */
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/artefacts/embedded.h"
#include "core/lib/enum_text.h"
#include "core/xml/tree.h"
#include "core/xsd/loader.h"
#include "core/xsd/xsd.h"

namespace lr {
namespace {

// Limits of the validator's reader; the invoice parser has checked the text
// already, these only keep the libxml2 tree bounded.
constexpr unsigned kMaxDepth = 256;
constexpr std::uint64_t kMaxNodes = 2'000'000;

// These prefixes are used for output whatever prefixes the invoice itself declares, so messages
// and locations read the same for every sender.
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

// Returns an empty view for a namespace not listed, such as those of the UBL roots Invoice and
// CreditNote. Location steps then carry the bare local name, while prefix_names leaves the "{uri}"
// in place.
std::string_view prefix_of(std::string_view uri) {
  for (const auto& p : kPrefixes)
    if (p.uri == uri) return p.prefix;
  return {};
}

// A root counts only when local name and namespace both match, so an Invoice element from another
// namespace selects no set.
struct RootRow {
  std::string_view local;
  std::string_view uri;
  SchemaKind kind;
};
constexpr EnumTable<SchemaKind, RootRow, &RootRow::kind> kRoots{{
    {"Invoice", "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", SchemaKind::UblInvoice},
    {"CreditNote", "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2", SchemaKind::UblCreditNote},
    {"CrossIndustryInvoice", "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100", SchemaKind::Cii},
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
    // Both codes end up under one rule id, which covers unexpected elements as well as missing
    // ones. translate_schema_error tells the two apart by the wording that describe leaves in the
    // message.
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
    // An empty result makes describe leave out the "[code]" part, and the finding then gets the
    // general rule id "XSD".
    default: return {};
  }
}

std::string trim_copy(std::string_view s) {
  const auto ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  // Without this exit, a text of blanks only would send npos into the length arithmetic below.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// libxml2 writes names as "{uri}local"; the customary prefixes read better.
std::string prefix_names(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A known name is replaced as a whole: "{…CommonBasicComponents-2}ID" becomes "cbc:ID". For an
    // unknown namespace or a brace without its partner, the brace is copied like any other
    // character and the scan goes on behind it.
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
  // Names are shortened before the message is taken apart, so the element and attribute cut out
  // below already carry their prefixes.
  std::string msg = prefix_names(trim_copy(raw));
  constexpr std::string_view kElem = "Element '";
  constexpr std::string_view kAttr = "', attribute '";
  if (msg.starts_with(kElem)) {
    const auto end_elem = msg.find('\'', kElem.size());
    // kAttr begins with the quote that closes the element name, which is why the comparison starts
    // at end_elem and not behind it.
    if (end_elem != std::string::npos && msg.compare(end_elem, kAttr.size(), kAttr) == 0) {
      const auto a0 = end_elem + kAttr.size();
      const auto a1 = msg.find('\'', a0);
      if (a1 != std::string::npos) {
        // translate_schema_error takes the first quoted name as the one at fault, so the attribute
        // has to come first. "Element 'cbc:ID', attribute 'x': …" becomes "Attribute 'x' of
        // element 'cbc:ID': …", with everything from the colon on kept.
        msg = "Attribute '" + msg.substr(a0, a1 - a0) + "' of element '" +
              msg.substr(kElem.size(), end_elem - kElem.size()) + "'" + msg.substr(a1 + 1);
      }
    }
  }
  if (code == XML_SCHEMAV_ELEMENT_CONTENT) {
    constexpr std::string_view kUnexpected = "This element is not expected.";
    const auto at = msg.find(kUnexpected);
    // translate_schema_error looks for "is not allowed" to recognise an unexpected element. A
    // change to this wording alone would turn such errors into reports of a missing mandatory
    // element.
    if (at != std::string::npos) msg.replace(at, kUnexpected.size(), "This element is not allowed here.");
  }
  const auto c = cvc_code(code);
  if (c.empty()) return msg;
  std::string out;
  out.reserve(c.size() + 3 + msg.size());
  return out.append("[").append(c).append("] ").append(msg);
}

// The attribute an error names ("Element 'e', attribute '{uri}a': ..."), as a
// location step: libxml2 reports such errors at the element.
std::optional<std::string> attribute_step(std::string_view raw) {
  constexpr std::string_view kElem = "Element '";
  constexpr std::string_view kAttr = "', attribute '";
  // Works on the raw message, where a qualified name still has the form "{uri}local". An error
  // that names no attribute in this position gives nullopt, and the location then stays at the
  // element.
  if (!raw.starts_with(kElem)) return std::nullopt;
  const auto end_elem = raw.find('\'', kElem.size());
  if (end_elem == std::string_view::npos || raw.substr(end_elem, kAttr.size()) != kAttr) return std::nullopt;
  const auto a0 = end_elem + kAttr.size();
  const auto a1 = raw.find('\'', a0);
  if (a1 == std::string_view::npos) return std::nullopt;
  std::string_view name = raw.substr(a0, a1 - a0);
  std::string step = "@";
  if (name.starts_with("{")) {
    const auto close = name.find('}');
    if (close == std::string_view::npos) return std::nullopt;
    const auto prefix = prefix_of(name.substr(1, close - 1));
    // An attribute in an unlisted namespace loses its uri and appears by local name alone; one
    // without a namespace, such as currencyID, gives "@currencyID".
    if (!prefix.empty()) step.append(prefix).push_back(':');
    name.remove_prefix(close + 1);
  }
  step += name;
  return step;
}

// Location paths: "/rsm:CrossIndustryInvoice/ram:X[2]/@currencyID", kept
// while the text streams through the validator: one step per open element,
// numbered among the earlier siblings of the same name.
class OpenPath {
 public:
  void push(const xmlChar* local, const xmlChar* uri) {
    // An element that has ended but is still on the path must go first; otherwise the new element
    // would be counted and placed as its child instead of its sibling.
    settle();
    // The key keeps the namespace, so elements with the same local name from different namespaces
    // are numbered separately. Without a namespace it is "}local", a form that location() rebuilds
    // from the message.
    std::string key = uri ? reinterpret_cast<const char*>(uri) : "";
    key.push_back('}');
    key += reinterpret_cast<const char*>(local);
    // The counter lives in the parent and goes away with it, so numbering starts afresh under each
    // parent. The second cac:InvoiceLine below Invoice raises its counter from 1 to 2 and gets the
    // step "cac:InvoiceLine[2]"; the first stays without a number.
    const std::uint64_t pos = open_.empty() ? 1 : ++open_.back().children[key];
    std::string step;
    if (uri) {
      const auto p = prefix_of(reinterpret_cast<const char*>(uri));
      if (!p.empty()) step.append(p).push_back(':');
    }
    step += reinterpret_cast<const char*>(local);
    if (pos != 1) step.append("[").append(std::to_string(pos)).append("]");
    open_.push_back({std::move(key), std::move(step), {}});
  }
  // The validator reports on an element after its end tag has passed the
  // parser: the element leaves the path only with the next event.
  void pop() {
    // With two end tags in a row, the second call removes the inner element and marks the outer
    // one, so at most one ended element is ever left on the path.
    settle();
    closing_ = true;
  }
  void settle() {
    if (closing_ && !open_.empty()) open_.pop_back();
    closing_ = false;
  }
  // The path of the element an error names ("Element '{uri}local': ..."):
  // some errors on an element are raised while its child is open. Without a
  // name, the innermost element.
  std::optional<std::string> location(std::string_view raw) const {
    if (open_.empty()) return std::nullopt;
    // Stays at the full depth when the message names no element or one that is not open, which
    // gives the path of the innermost element.
    std::size_t end = open_.size();
    constexpr std::string_view kElem = "Element '";
    if (raw.starts_with(kElem)) {
      std::string_view name = raw.substr(kElem.size());
      name = name.substr(0, name.find('\''));
      // Dropping the leading brace from "{uri}local" gives the key form "uri}local" used by push,
      // and a plain "local" becomes "}local".
      std::string key = name.starts_with("{") ? std::string(name.substr(1)) : "}" + std::string(name);
      // The search runs from the inside out, so of several open elements with the same name the
      // innermost is taken.
      for (std::size_t i = open_.size(); i > 0; --i)
        if (open_[i - 1].key == key) {
          end = i;
          break;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < end; ++i) out.append("/").append(open_[i].step);
    return out;
  }

 private:
  struct Open {
    std::string key;  // "uri}local"
    std::string step;
    std::unordered_map<std::string, std::uint64_t> children;
  };
  std::vector<Open> open_;
  bool closing_ = false;
};

struct ValidationRun {
  SchemaErrorTally* tally;
  OpenPath path;
  // The first such message is kept. A value here means that the error list cannot be relied on as
  // complete, so run_xsd_check reports a failed check instead of the tally.
  std::optional<std::string> internal;  // the validator's own failure
  bool failed = false;                  // our side could not keep up
};

// The invoice text as the validator sees it: node and depth limits, no
// document type declaration, no tree: libxml2's validator takes the parser's
// events directly.
struct InstanceParse {
  ValidationRun* run = nullptr;
  std::uint64_t nodes = 0;
  unsigned depth = 0;
  bool in_text = false;
  bool has_dtd = false;
  std::optional<std::string> limit;  // why parsing was stopped
};

// The handlers receive the parser context as ctx, because that was the parser's user data when the
// plug took them over. The run's own state hangs on its _private field.
InstanceParse& state(void* ctx) { return *static_cast<InstanceParse*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

void stop(void* ctx) { xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx)); }

// Adds n nodes and stops the parser once the total passes kMaxNodes; exactly 2000000 nodes are
// still accepted. The first limit that was hit keeps its text. A false result tells the caller to
// leave its handler at once.
bool count(void* ctx, std::uint64_t n) {
  auto& st = state(ctx);
  st.nodes += n;
  if (st.nodes <= kMaxNodes) return true;
  if (!st.limit) st.limit = "Das Dokument hat mehr als 2000000 Knoten.";
  stop(ctx);
  return false;
}

// Called from C code: nothing may propagate out of the handlers.
void on_start(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int nb_attr,
              int, const xmlChar**) {
  auto& st = state(ctx);
  st.in_text = false;
  // The root is level 1, so level 256 passes and the start tag of level 257 stops the parse.
  if (++st.depth > kMaxDepth) {
    if (!st.limit) st.limit = "Das Dokument ist tiefer als 256 Ebenen verschachtelt.";
    stop(ctx);
    return;
  }
  // Attributes count as nodes of their own: an element with three attributes adds 4.
  if (!count(ctx, 1 + static_cast<std::uint64_t>(nb_attr > 0 ? nb_attr : 0))) return;
  try {
    st.run->path.push(local, uri);
  } catch (...) {
    st.run->failed = true;
    stop(ctx);
  }
}

void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto& st = state(ctx);
  st.in_text = false;
  if (st.depth > 0) --st.depth;
  // Marks the element as ended without removing it, since the validator judges its content only
  // after this handler has returned.
  st.run->path.pop();
}

void on_characters(void* ctx, const xmlChar*, int) {
  auto& st = state(ctx);
  // Text after an end tag belongs to the parent, so the ended child has to leave the path before
  // the validator looks at the text.
  st.run->path.settle();
  // libxml2 hands one text in chunks; count the node once.
  if (!st.in_text && !count(ctx, 1)) return;
  st.in_text = true;
}

void on_other(void* ctx) {
  auto& st = state(ctx);
  st.run->path.settle();
  // A comment, processing instruction or CDATA section splits the text around it, so the text that
  // follows counts as a new node.
  st.in_text = false;
  count(ctx, 1);
}
void on_cdata(void* ctx, const xmlChar*, int) { on_other(ctx); }
void on_comment(void* ctx, const xmlChar*) { on_other(ctx); }
void on_pi(void* ctx, const xmlChar*, const xmlChar*) { on_other(ctx); }

void on_internal_subset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  state(ctx).has_dtd = true;
  stop(ctx);
}

void record_schema_error(ValidationRun& run, xmlErrorPtr err) {
  if (!err || err->level == XML_ERR_WARNING) return;
  const std::string_view raw = err->message ? err->message : "";
  // Only errors of the schema validation domain say something about the invoice. Anything else,
  // and an internal error of the validator, means that the check itself went wrong and is kept out
  // of the tally.
  if (err->code == XML_SCHEMAV_INTERNAL || err->domain != XML_FROM_SCHEMASV) {
    if (!run.internal) run.internal = trim_copy(raw);
    return;
  }
  // The raw message is needed here, since location() compares full namespace names that describe
  // replaces by prefixes.
  std::optional<std::string> location = run.path.location(raw);
  if (location)
    if (auto step = attribute_step(raw)) location->append("/").append(*step);
  run.tally->add(describe(err->code, raw), location);
}

void on_schema_error(void* ctx, xmlErrorPtr err) {
  auto& run = *static_cast<ValidationRun*>(ctx);
  try {
    record_schema_error(run, err);
  } catch (...) {
    run.internal = "Speicher für die Fehlerliste erschöpft";
    run.failed = true;
  }
}

// Root element name and namespace, read from the head of the text alone.
struct Prolog {
  std::optional<std::pair<std::string, std::string>> root;
  bool has_dtd = false;
};

void on_prolog_root(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int, int,
                    const xmlChar**) {
  auto* c = static_cast<xmlParserCtxtPtr>(ctx);
  try {
    static_cast<Prolog*>(c->_private)
        ->root.emplace(reinterpret_cast<const char*>(local), uri ? reinterpret_cast<const char*>(uri) : "");
  } catch (...) {
  }
  // The start tag of the root is all that is wanted, so the rest of the text is left to the
  // validating parse.
  xmlStopParser(c);
}
void on_prolog_dtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* c = static_cast<xmlParserCtxtPtr>(ctx);
  static_cast<Prolog*>(c->_private)->has_dtd = true;
  xmlStopParser(c);
}
void ignore_error(void*, xmlErrorPtr) {}

Prolog read_prolog(std::string_view xml) {
  Prolog out;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Without this mark, libxml2 would ignore the namespace-aware startElementNs handler. The fields
  // left at zero mean that no other events are delivered and no tree is built.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = on_prolog_root;
  sax.internalSubset = on_prolog_dtd;
  sax.externalSubset = on_prolog_dtd;
  sax.serror = ignore_error;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  if (!ctxt) return out;
  ctxt->_private = &out;
  ctxt->userData = ctxt;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC);
  std::string stray;
  xml::ScopedXmlErrorSink sink(stray);
  ScopedLoadMode nothing(false);
  constexpr std::size_t kPiece = 65536;
  // Feeds pieces of 64 KiB until the root or a document type declaration has been seen, so even a
  // large invoice is usually decided by its first piece. An empty text never enters the loop and
  // leaves root unset.
  for (std::size_t at = 0; at < xml.size() && !out.root && !out.has_dtd; at += kPiece) {
    const std::size_t len = std::min(kPiece, xml.size() - at);
    // The last argument tells the parser that the text ends with this piece. Stopping the parser
    // from a handler also leads out of the loop here.
    if (xmlParseChunk(ctxt, xml.data() + at, static_cast<int>(len), at + len == xml.size() ? 1 : 0) != 0) break;
    if (ctxt->instate == XML_PARSER_EOF) break;
  }
  xmlFreeParserCtxt(ctxt);
  return out;
}

// libxml2's validator appends every piece of a text that the parser hands
// over to what it holds so far, measuring the whole each time: quadratic for
// a long text. It is given each run of text in one piece instead, by handlers
// between the parser and the validator's plug.
struct TextJoin {
  // A copy of the plug's handlers, to which the join functions pass events on. kind says which
  // handler the collected text is meant for, and None means that nothing is waiting.
  xmlSAXHandler inner{};  // the plug's handlers
  enum Kind { None, Chars, Blanks, Cdata } kind = None;
  std::string text;
  xmlParserCtxtPtr parser = nullptr;
  bool failed = false;
};
// The ctx passed to the join functions belongs to the validator's plug and not to this code, so
// they find their state through this pointer. It is set only while stream_validate runs the
// parser.
thread_local TextJoin* t_join = nullptr;

void flush_text(void* ctx) {
  TextJoin& j = *t_join;
  if (j.kind == TextJoin::None) return;
  const auto* p = reinterpret_cast<const xmlChar*>(j.text.data());
  // The length fits an int: stream_validate refuses texts above INT_MAX bytes, and without a
  // document type declaration, references do not expand beyond their source.
  const int len = static_cast<int>(j.text.size());
  const auto kind = j.kind;
  j.kind = TextJoin::None;
  if (kind == TextJoin::Chars && j.inner.characters) j.inner.characters(ctx, p, len);
  if (kind == TextJoin::Blanks && j.inner.ignorableWhitespace) j.inner.ignorableWhitespace(ctx, p, len);
  if (kind == TextJoin::Cdata && j.inner.cdataBlock) j.inner.cdataBlock(ctx, p, len);
  j.text.clear();
  // clear() keeps the capacity, so after a run above 1 MiB the buffer is swapped for an empty one;
  // smaller buffers are reused for the next text.
  if (j.text.capacity() > (1u << 20)) std::string().swap(j.text);
}

void add_text(void* ctx, TextJoin::Kind kind, const xmlChar* ch, int len) {
  TextJoin& j = *t_join;
  // A change of kind ends the run, because character data, blanks and CDATA go to different
  // handlers and their order has to be kept.
  if (j.kind != kind) flush_text(ctx);
  j.kind = kind;
  try {
    j.text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len > 0 ? len : 0));
  } catch (...) {
    j.failed = true;
    // ctx is the plug's data here, so the parser has to be reached through the pointer stored in
    // TextJoin.
    xmlStopParser(j.parser);
  }
}

void join_chars(void* ctx, const xmlChar* ch, int len) { add_text(ctx, TextJoin::Chars, ch, len); }
void join_blanks(void* ctx, const xmlChar* ch, int len) { add_text(ctx, TextJoin::Blanks, ch, len); }
void join_cdata(void* ctx, const xmlChar* ch, int len) { add_text(ctx, TextJoin::Cdata, ch, len); }
void join_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nb_ns,
                const xmlChar** ns, int nb_attr, int nb_def, const xmlChar** attrs) {
  // Collected text comes before this tag in the document, so it has to reach the validator first;
  // otherwise it would be judged as content of the new element.
  flush_text(ctx);
  t_join->inner.startElementNs(ctx, local, prefix, uri, nb_ns, ns, nb_attr, nb_def, attrs);
}
void join_end(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
  flush_text(ctx);
  t_join->inner.endElementNs(ctx, local, prefix, uri);
}
void join_comment(void* ctx, const xmlChar* text) {
  flush_text(ctx);
  if (t_join->inner.comment) t_join->inner.comment(ctx, text);
}
void join_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
  flush_text(ctx);
  if (t_join->inner.processingInstruction) t_join->inner.processingInstruction(ctx, target, data);
}

struct Validated {
  InstanceParse st;
  bool well_formed = false;
  std::string fault;  // not well-formed: the parser's description
};

// Parses the text once with the validator plugged into the parser's events.
// Large text nodes are allowed as in the tree parse, so that a long note is no
// parse fault here.
bool stream_validate(std::string_view xml, xmlSchemaValidCtxtPtr vctxt, ValidationRun& run, Validated& out) {
  auto& st = out.st;
  st.run = &run;
  // libxml2 takes the length as an int, so a longer text is refused before the cast.
  if (xml.size() > static_cast<std::size_t>(INT_MAX)) {
    st.limit = "Das Dokument ist zu groß.";
    return true;
  }
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(xml.data(), static_cast<int>(xml.size()));
  if (!ctxt) {
    st.limit = "Der XML-Leser konnte nicht angelegt werden.";
    return true;
  }
  // The text is already decoded to UTF-8, whatever its declaration says.
  xmlCtxtUseOptions(ctxt,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  xmlSAXHandler* sax = ctxt->sax;
  // The handlers have to be in place before xmlSchemaSAXPlug is called, since the plug takes over
  // the block as it finds it and calls these handlers from its own.
  sax->startElementNs = on_start;
  sax->endElementNs = on_end;
  sax->characters = on_characters;
  sax->ignorableWhitespace = on_characters;
  sax->cdataBlock = on_cdata;
  sax->comment = on_comment;
  sax->processingInstruction = on_pi;
  sax->internalSubset = on_internal_subset;
  sax->externalSubset = nullptr;
  // No tree: the default handlers would build one.
  sax->startDocument = nullptr;
  sax->endDocument = nullptr;
  sax->startElement = nullptr;
  sax->endElement = nullptr;
  sax->reference = nullptr;
  ctxt->_private = &st;
  // Replaces both the handler block and the user data of the parser. From here on ctxt->sax is the
  // plug's block, and that block is the one TextJoin wraps.
  xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(vctxt, &ctxt->sax, &ctxt->userData);
  if (!plug) {
    xmlFreeParserCtxt(ctxt);
    return false;
  }
  TextJoin join;
  join.inner = *ctxt->sax;
  join.parser = ctxt;
  // Starts as a copy of the plug's block, so events not overridden below reach the plug directly.
  xmlSAXHandler outer = *ctxt->sax;
  outer.startElementNs = join_start;
  outer.endElementNs = join_end;
  outer.characters = join_chars;
  outer.ignorableWhitespace = join_blanks;
  outer.cdataBlock = join_cdata;
  outer.comment = join_comment;
  outer.processingInstruction = join_pi;
  xmlSAXHandler* plugged = ctxt->sax;
  ctxt->sax = &outer;
  {
    std::string stray;
    xml::ScopedXmlErrorSink sink(stray);
    // With this mode the entity loader returns nothing on this thread, so the invoice cannot pull
    // in any other document while it is parsed.
    ScopedLoadMode nothing(false);
    TextJoin* saved = t_join;
    t_join = &join;
    xmlParseDocument(ctxt);
    t_join = saved;
  }
  // outer lives on this stack frame, so the parser must not keep pointing to it once the parse is
  // over.
  ctxt->sax = plugged;
  if (join.failed) run.failed = true;
  // Gives the parser its own handler block back before it is freed.
  xmlSchemaSAXUnplug(plug);
  out.well_formed = ctxt->wellFormed && !st.has_dtd;
  if (!out.well_formed) {
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    if (err && err->message) {
      out.fault = trim_copy(err->message);
      // The suffix reads like " (Zeile 12)". translate_schema_error cuts a trailing bracket only
      // if it begins with "(/", so the line number survives into the finding.
      if (err->line > 0) out.fault += " (Zeile " + std::to_string(err->line) + ")";
    } else {
      out.fault = "unbekannter Fehler";
    }
  }
  // xmlFreeParserCtxt does not free a document held by the context, so one that exists has to be
  // released separately.
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return true;
}

}  // namespace

bool needs_whole_schema_set(std::string_view xml) {
  // A plain search of the text, which also hits words in comments or values. Such a hit costs
  // compile time for the whole set and nothing else.
  for (std::string_view word : kWholeSetElementWords)
    if (xml.find(word) != std::string_view::npos) return true;
  if (xml.find("XMLSchema-instance") != std::string_view::npos) return true;
  // xmlns="…&#…;…" may spell any namespace, the xsi one too.
  for (auto at = xml.find("xmlns"); at != std::string_view::npos; at = xml.find("xmlns", at + 5)) {
    // Looks for the value behind the name: in xmlns:a="urn&#58;x" the first hit is the opening
    // quote, and the ampersand before the matching quote decides. A hit on "<" or ">" first means
    // that this was no declaration with a value.
    auto q = xml.find_first_of("\"'<>", at);
    if (q == std::string_view::npos || (xml[q] != '"' && xml[q] != '\'')) continue;
    const auto end = xml.find(xml[q], q + 1);
    // Without a closing quote the rest of the text is searched, which again leans towards the
    // whole set.
    if (xml.substr(q + 1, end == std::string_view::npos ? std::string_view::npos : end - q - 1).find('&') !=
        std::string_view::npos)
      return true;
  }
  return false;
}

XsdCheck run_xsd_check(std::string_view xml) { return run_xsd_check(xml, SchemaSetChoice::Fitting); }

XsdCheck run_xsd_check(std::string_view xml, SchemaSetChoice choice) {
  XsdCheck out;
  ensure_libxml_ready();
  const Prolog prolog = read_prolog(xml);
  // Returns an empty result, with no kind name and no finding, as happens below for a root that
  // matches none of the three kinds.
  if (prolog.has_dtd || !prolog.root) return out;
  const RootRow* root = nullptr;
  for (const auto& r : kRoots)
    if (prolog.root->first == r.local && prolog.root->second == r.uri) root = &r;
  if (!root) return out;

  // Adds a finding but leaves xsd unset and xsdErrors at 0, so a caller can tell a check that
  // could not run from one that found nothing.
  auto cannot = [&](const std::string& why) {
    push_finding(out.findings, Severity::Error, "XSD", Layer::Xsd, std::nullopt, "Schemaprüfung nicht möglich: " + why);
  };
  // Fitting lets the text decide, while Whole and Trimmed skip that test. For CII the trimmed
  // choice leads to the whole set as well.
  const bool whole =
      choice == SchemaSetChoice::Whole || (choice == SchemaSetChoice::Fitting && needs_whole_schema_set(xml));
  SchemaSetSlot& slot = whole ? schema_set(root->kind) : trimmed_schema_set(root->kind);
  // Read without the mutex: the slot's error is written only under the once flag, and that run has
  // finished when the slot is returned.
  if (slot.error) {
    cannot(*slot.error);
    return out;
  }

  SchemaErrorTally tally;
  ValidationRun run{&tally, {}, std::nullopt};
  Validated parsed;
  bool ran = false;
  {
    // Held from the creation of the validation context until it is freed, so checks against the
    // same set run one after another, while those against different sets can overlap.
    std::lock_guard lock(slot.mutex);
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(static_cast<xmlSchemaPtr>(slot.schema));
    if (vctxt) {
      xmlSchemaSetValidStructuredErrors(vctxt, on_schema_error, &run);
      ran = stream_validate(xml, vctxt, run, parsed);
      xmlSchemaFreeValidCtxt(vctxt);
    }
  }
  // Has to come before the test for well-formedness, because stream_validate also clears
  // well_formed when it meets a document type declaration.
  if (parsed.st.has_dtd) return out;
  // Also ahead of the well-formedness test: a text refused for its size was never parsed, so
  // well_formed is still false and there is no parser message to show.
  if (parsed.st.limit) {
    cannot("Schemaprüfung abgebrochen: " + *parsed.st.limit);
    return out;
  }
  if (!parsed.well_formed) {
    // Errors found before the fault are of no use: the text is not XML.
    SchemaErrorTally fault;
    // The message has no "[code]", so it becomes a finding under the rule "XSD" without a
    // location, and the result counts exactly one error.
    fault.add("Die XML ist nicht wohlgeformt: " + parsed.fault, std::nullopt);
    fault.close();
    out.xsd = std::string(schema_kind_name(root->kind));
    out.xsdErrors = fault.counted();
    out.findings = std::move(fault.findings());
    return out;
  }
  if (!ran || run.failed || run.internal) {
    cannot("Schemaprüfung abgebrochen: " + run.internal.value_or("interner Fehler des Schemaprüfers"));
    return out;
  }
  // Adds the line about unlisted errors, so it has to come before the findings are moved out.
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
  // "[cvc-elt.1] Element 'x': …" splits into the code "cvc-elt.1" and the trimmed rest. A message
  // without a leading bracket is taken over whole and leaves the code empty.
  if (message.starts_with("[") && close != std::string_view::npos) {
    code = std::string(message.substr(1, close - 1));
    detail = trim_copy(message.substr(close + 1));
  } else {
    detail = std::string(message);
  }
  if (detail.ends_with(")")) {
    // Cuts a location path from the end, so "text (/a/b)" becomes "text". Other closing brackets
    // stay.
    const auto cut = detail.rfind(" (/");
    if (cut != std::string::npos) detail.resize(cut);
  }
  std::string name;
  if (const auto q = detail.find('\''); q != std::string::npos) {
    const auto q2 = detail.find('\'', q + 1);
    // Takes the first quoted name, or the rest of the text when the closing quote is missing.
    // describe has arranged the message so that this is the element or attribute at fault.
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
    // Codes without a wording of their own, such as those for lengths, ranges and digits, pass on
    // libxml2's text unchanged.
    text = detail;
  }
  return {std::move(rule), std::move(text)};
}

bool SchemaErrorTally::suppressed(std::string_view location) const {
  if (seen_.empty()) return false;
  // Tries the leading parts of the location from the empty string up to its full length. The empty
  // string is what add stores for an error without a location, which is how such an error covers
  // all that follow.
  for (std::size_t n = 0; n <= location.size(); ++n)
    if (seen_.find(location.substr(0, n)) != seen_.end()) return true;
  return false;
}

void SchemaErrorTally::add(std::string_view message, std::optional<std::string_view> location) {
  auto [rule, text] = translate_schema_error(message);
  // Errors below an element already reported are consequences of it.
  const std::string_view loc = location.value_or(std::string_view{});
  // The test comes before the location is stored, or the error would suppress itself. Only
  // undeclared elements are dropped this way; errors under other rules count even below an element
  // already reported.
  if (rule == "cvc-elt.1" && suppressed(loc)) return;
  // An error without location covers everything after it.
  if (seen_.find(loc) == seen_.end()) seen_.emplace(loc);
  // Counting and remembering locations go on past the listing limit, so the total and the
  // suppression stay right for errors that are no longer listed.
  ++counted_;
  if (counted_ > kListed) return;
  std::optional<std::string> hint;
  if (location) hint = "Fundstelle: " + std::string(*location);
  push_finding(findings_, Severity::Error, rule, Layer::Xsd, std::nullopt, std::move(text), hint);
}

void SchemaErrorTally::close() {
  // With 53 counted errors, 50 are listed and one more finding says that 3 are not. A second call
  // would add that line again.
  if (counted_ <= kListed) return;
  push_finding(findings_, Severity::Error, "XSD", Layer::Xsd, std::nullopt,
               "Weitere " + std::to_string(counted_ - kListed) + " Schemaverstöße nicht einzeln aufgeführt.");
}

}  // namespace lr
