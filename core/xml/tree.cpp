#include "core/xml/tree.h"

#include "core/xml/parse_error.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/dict.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace lr::xml {

namespace {
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::uint32_t kKindShift = 29;
}  // namespace

namespace {

// Open-addressing table for pointer keys: the parser hands out names from its
// dictionary, so equal names arrive as equal pointers.
template <class Key, class Hash>
class PointerTable {
 public:
  PointerTable() : slots_(256) {}
  // Empties the table without touching its slots: entries of older
  // generations count as free, so a reused table costs nothing to clear.
  void reset() {
    count_ = 0;
    if (slots_.size() > 4096) {  // a document with very many names: do not keep its table
      std::vector<Slot>(256).swap(slots_);
      generation_ = 1;
      return;
    }
    if (++generation_ == 0) {  // wrapped: clear for real once
      std::fill(slots_.begin(), slots_.end(), Slot{});
      generation_ = 1;
    }
  }
  const std::uint32_t* find(const Key& k) const {
    for (std::size_t i = Hash()(k) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.generation != generation_) return nullptr;
      if (s.key == k) return &s.value;
    }
  }
  void insert(const Key& k, std::uint32_t v) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    put(k, v);
    ++count_;
  }

 private:
  struct Slot {
    Key key{};
    std::uint32_t value = 0;
    std::uint32_t generation = 0;
  };
  void put(const Key& k, std::uint32_t v) {
    std::size_t i = Hash()(k) & (slots_.size() - 1);
    while (slots_[i].generation == generation_) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {k, v, generation_};
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::uint32_t live = generation_;
    generation_ = 1;
    for (const Slot& s : old)
      if (s.generation == live) put(s.key, s.value);
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::uint32_t generation_ = 1;
};

std::size_t mix(std::uintptr_t v) {
  v *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(v ^ (v >> 29));
}

}  // namespace

struct Document::StringIndex {
  std::once_flag once;
  std::vector<std::pair<std::string_view, StringId>> sorted;
};

Document::Document() : index_(std::make_unique<StringIndex>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

NodeId Document::document_element() const {
  for (NodeId c : children(0))
    if (is_element(c)) return c;
  return kNoNode;
}

NodeId Document::last_child(NodeId n) const {
  NodeId last = kNoNode;
  for (NodeId c = first_child(n); c != kNoNode; c = next_sibling(c)) last = c;
  return last;
}

NodeId Document::previous_sibling(NodeId n) const {
  NodeId p = nodes_[n].parent;
  if (p == kNoNode || kind(n) == NodeKind::Attribute) return kNoNode;
  NodeId prev = kNoNode;
  for (NodeId c = first_child(p); c != n && c != kNoNode; c = next_sibling(c)) prev = c;
  return prev;
}

StringId Document::find_string(std::string_view s) const {
  auto& sorted = index_->sorted;
  std::call_once(index_->once, [&] {
    sorted.reserve(strings_.size());
    for (StringId i = 0; i < strings_.size(); ++i) sorted.emplace_back(strings_[i], i);
    std::sort(sorted.begin(), sorted.end());
  });
  auto it =
      std::lower_bound(sorted.begin(), sorted.end(), s, [](const auto& e, std::string_view v) { return e.first < v; });
  return it != sorted.end() && it->first == s ? it->second : kNoString;
}

std::string_view Document::value(NodeId n) const {
  switch (kind(n)) {
    case NodeKind::Document:
    case NodeKind::Element: return {};
    default: return std::string_view(text_.data() + nodes_[n].a, nodes_[n].b);
  }
}

void Document::append_string_value(NodeId n, std::string& out) const {
  NodeKind k = kind(n);
  if (k != NodeKind::Element && k != NodeKind::Document) {
    out.append(value(n));
    return;
  }
  const NodeId end = nodes_[n].end;
  for (NodeId i = n + 1; i < end; ++i)
    if (kind(i) == NodeKind::Text) out.append(text_.data() + nodes_[i].a, nodes_[i].b);
}

std::string Document::string_value(NodeId n) const {
  std::string s;
  append_string_value(n, s);
  return s;
}

std::vector<NamespaceDecl> Document::in_scope_namespaces(NodeId element) const {
  std::vector<NamespaceDecl> out;
  if (!is_element(element)) return out;
  std::vector<StringId> seen;
  for (std::uint32_t s = nodes_[element].a; s != kNoNode; s = scopes_[s].parent) {
    const Scope& sc = scopes_[s];
    for (std::uint32_t i = sc.first; i < sc.first + sc.count; ++i) {
      const Decl& d = decls_[i];
      if (std::find(seen.begin(), seen.end(), d.prefix) != seen.end()) continue;
      seen.push_back(d.prefix);
      if (d.uri == kNoString && d.prefix != kNoString) continue;  // undeclared prefix
      out.push_back({str(d.prefix), str(d.uri)});
    }
  }
  return out;
}

std::optional<std::string_view> Document::lookup_prefix(NodeId element, std::string_view uri) const {
  if (uri == kXmlNamespace) return std::string_view("xml");
  if (!is_element(element)) return std::nullopt;
  StringId want = find_uri_id(uri);
  if (want == kNoString) return std::nullopt;
  // Nearest declaration first; a prefix redeclared closer in is shadowed.
  for (std::uint32_t s = nodes_[element].a; s != kNoNode; s = scopes_[s].parent) {
    const Scope& sc = scopes_[s];
    for (std::uint32_t i = sc.first; i < sc.first + sc.count; ++i) {
      if (decls_[i].uri != want) continue;
      if (!shadowed(element, s, decls_[i].prefix)) return str(decls_[i].prefix);
    }
  }
  return std::nullopt;
}

StringId Document::find_uri_id(std::string_view uri) const {
  // Few namespace declarations per document: a linear look is cheapest.
  for (const Decl& d : decls_)
    if (d.uri != kNoString && strings_[d.uri] == uri) return d.uri;
  return kNoString;
}

bool Document::shadowed(NodeId element, std::uint32_t scope, StringId prefix) const {
  for (std::uint32_t s = nodes_[element].a; s != scope; s = scopes_[s].parent) {
    const Scope& sc = scopes_[s];
    for (std::uint32_t i = sc.first; i < sc.first + sc.count; ++i)
      if (decls_[i].prefix == prefix) return true;
  }
  return false;
}

std::optional<std::string_view> Document::lookup_namespace(NodeId element, std::string_view prefix) const {
  if (prefix == "xml") return kXmlNamespace;
  for (const NamespaceDecl& d : in_scope_namespaces(element))
    if (d.prefix == prefix) return d.uri;
  return std::nullopt;
}

std::size_t Document::memory_bytes() const {
  std::size_t n = nodes_.capacity() * sizeof(Node) + text_.capacity() + names_.capacity() * sizeof(QName) +
                  strings_.capacity() * sizeof(std::string_view) + scopes_.capacity() * sizeof(Scope) +
                  decls_.capacity() * sizeof(Decl);
  n += index_->sorted.capacity() * sizeof(index_->sorted[0]);
  for (std::string_view v : strings_) n += v.size() + 1;
  return n;
}

// Builds a Document from libxml2 SAX2 events.
class TreeBuilder {
 public:
  explicit TreeBuilder(Document& d);

  // One libxml2 run over text; first_code gets the number of its first error.
  static Expected<Document> parse(std::string_view text, std::size_t max_nodes, int& first_code);

  void init() {
    ptr_ids_.reset();
    by_content_.reset();
    names_.reset();
    d_.names_.push_back({kNoString, kNoString, kNoString});
    d_.nodes_.push_back({kNoNode, 0, 0, 0, 0, 1});
    open_.push_back(0);
    scope_stack_.push_back(kNoNode);
  }

  xmlParserCtxtPtr ctxt = nullptr;
  bool dtd_seen = false;
  bool too_many_nodes = false;
  std::string first_error;
  int first_code = 0;  // libxml2's number of the first error

  static TreeBuilder& self(void* ctx) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    return *static_cast<TreeBuilder*>(c->_private);
  }

  void start_element(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nb_ns, const xmlChar** ns,
                     int nb_attr, const xmlChar** attrs) {
    close_text();
    if (!reserve(1 + static_cast<std::size_t>(nb_attr))) return;
    std::uint32_t scope = scope_stack_.back();
    if (nb_ns > 0) {
      Document::Scope sc{scope, static_cast<std::uint32_t>(d_.decls_.size()), static_cast<std::uint32_t>(nb_ns)};
      for (int i = 0; i < nb_ns; ++i) {
        const char* p = reinterpret_cast<const char*>(ns[2 * i]);
        const char* u = reinterpret_cast<const char*>(ns[2 * i + 1]);
        d_.decls_.push_back({p ? intern(p) : kNoString, (u && *u) ? intern(u) : kNoString});
      }
      scope = static_cast<std::uint32_t>(d_.scopes_.size());
      d_.scopes_.push_back(sc);
    }
    NodeId id = static_cast<NodeId>(d_.nodes_.size());
    d_.nodes_.push_back({open_.back(), 0, make_kind_name(NodeKind::Element, name(local, prefix, uri)), scope,
                         static_cast<std::uint32_t>(nb_attr), line()});
    for (int i = 0; i < nb_attr; ++i) {
      const xmlChar** a = attrs + 5 * i;
      const char* vb = reinterpret_cast<const char*>(a[3]);
      const char* ve = reinterpret_cast<const char*>(a[4]);
      auto off = static_cast<std::uint32_t>(d_.text_.size());
      d_.text_.append(vb, static_cast<std::size_t>(ve - vb));
      NodeId aid = static_cast<NodeId>(d_.nodes_.size());
      d_.nodes_.push_back({id, aid + 1, make_kind_name(NodeKind::Attribute, name(a[0], a[1], a[2])), off,
                           static_cast<std::uint32_t>(ve - vb), line()});
    }
    open_.push_back(id);
    scope_stack_.push_back(scope);
  }

  void end_element() {
    close_text();
    NodeId id = open_.back();
    d_.nodes_[id].end = static_cast<NodeId>(d_.nodes_.size());
    open_.pop_back();
    scope_stack_.pop_back();
  }

  void characters(const xmlChar* ch, int len) {
    if (len <= 0) return;
    if (open_text_ != kNoNode) {
      d_.text_.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
      d_.nodes_[open_text_].b += static_cast<std::uint32_t>(len);
      return;
    }
    if (!reserve(1)) return;
    open_text_ = static_cast<NodeId>(d_.nodes_.size());
    auto off = static_cast<std::uint32_t>(d_.text_.size());
    d_.text_.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
    d_.nodes_.push_back({open_.back(), open_text_ + 1, make_kind_name(NodeKind::Text, 0), off,
                         static_cast<std::uint32_t>(len), line()});
  }

  void leaf(NodeKind k, const xmlChar* target, const xmlChar* data) {
    close_text();
    if (!reserve(1)) return;
    std::uint32_t nm = 0;
    if (target) nm = name(target, nullptr, nullptr);
    auto off = static_cast<std::uint32_t>(d_.text_.size());
    std::size_t len = data ? std::strlen(reinterpret_cast<const char*>(data)) : 0;
    d_.text_.append(reinterpret_cast<const char*>(data), len);
    NodeId id = static_cast<NodeId>(d_.nodes_.size());
    d_.nodes_.push_back({open_.back(), id + 1, make_kind_name(k, nm), off, static_cast<std::uint32_t>(len), line()});
  }

  void finish() {
    close_text();
    d_.nodes_[0].end = static_cast<NodeId>(d_.nodes_.size());
    // A copy costs a second array for a moment: only worth it for much spare room.
    if (d_.text_.capacity() > d_.text_.size() + d_.text_.size() / 4 + 4096) d_.text_.shrink_to_fit();
    if (d_.nodes_.capacity() > d_.nodes_.size() + d_.nodes_.size() / 4 + 256) d_.nodes_.shrink_to_fit();
  }

  void stop() { xmlStopParser(ctxt); }

 private:
  static std::uint32_t make_kind_name(NodeKind k, std::uint32_t name) {
    return (static_cast<std::uint32_t>(k) << kKindShift) | name;
  }

  std::uint32_t line() const {
    return ctxt && ctxt->input ? static_cast<std::uint32_t>(std::max(ctxt->input->line, 0)) : 0;
  }

  bool reserve(std::size_t more) {
    if (d_.nodes_.size() + more > kMaxXmlNodes) {
      too_many_nodes = true;
      stop();
      return false;
    }
    return true;
  }

  // Indentation ("\n" or "\r\n" and blanks or tabs) repeats between all
  // elements: store each form once.
  void close_text() {
    if (open_text_ == kNoNode) return;
    auto& n = d_.nodes_[open_text_];
    open_text_ = kNoNode;
    if (n.b == 0 || n.b > kIndentMax || n.a + n.b != d_.text_.size()) return;
    const char* p = d_.text_.data() + n.a;
    std::size_t i = 0;
    int form = 0;
    if (p[0] == '\n') {
      i = 1;
    } else if (n.b >= 2 && p[0] == '\r' && p[1] == '\n') {
      i = 2;
      form = 1;
    } else {
      return;
    }
    if (i < n.b) {
      if (p[i] == '\t') form += 2;
      else if (p[i] != ' ') return;
    }
    const char fill = form >= 2 ? '\t' : ' ';
    for (std::size_t k = i; k < n.b; ++k)
      if (p[k] != fill) return;
    std::uint32_t& known = indent_[form][n.b];
    if (known == 0) {
      known = n.a + 1;  // 0 means unknown
    } else {
      d_.text_.resize(n.a);
      n.a = known - 1;
    }
  }

  StringId intern(const char* s) {
    if (const std::uint32_t* id = ptr_ids_.find(s)) return *id;
    // A new pointer: equal text under another pointer must keep one id, so
    // that equal ids always mean equal names.
    std::string_view sv(s);
    const std::size_t h = std::hash<std::string_view>()(sv);
    StringId id = kNoString;
    for (const std::uint32_t* known = by_content_.find(h); known; known = nullptr) {
      if (d_.strings_[*known] == sv) id = *known;
    }
    if (id == kNoString) {
      id = static_cast<StringId>(d_.strings_.size());
      d_.strings_.push_back(sv);
      // A colliding hash keeps the first string; the rare second one just gets
      // no content check, which only matters if the dictionary ever repeated it.
      if (!by_content_.find(h)) by_content_.insert(h, id);
    }
    ptr_ids_.insert(s, id);
    return id;
  }

  struct NameKey {
    const xmlChar *local = nullptr, *prefix = nullptr, *uri = nullptr;
    bool operator==(const NameKey&) const = default;
  };
  struct NameKeyHash {
    std::size_t operator()(const NameKey& k) const {
      auto v = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
      return mix(v(k.local) ^ (v(k.uri) * 31) ^ (v(k.prefix) * 131));
    }
  };
  struct PtrHash {
    std::size_t operator()(const char* p) const { return mix(reinterpret_cast<std::uintptr_t>(p)); }
  };

  std::uint32_t name(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    NameKey key{local, prefix, uri};
    if (const std::uint32_t* id = names_.find(key)) return *id;
    auto c = [](const xmlChar* p) { return reinterpret_cast<const char*>(p); };
    Document::QName q{intern(c(local)), uri && *uri ? intern(c(uri)) : kNoString,
                      prefix && *prefix ? intern(c(prefix)) : kNoString};
    auto id = static_cast<std::uint32_t>(d_.names_.size());
    d_.names_.push_back(q);
    names_.insert(key, id);
    return id;
  }

  Document& d_;
  std::vector<NodeId> open_;
  std::vector<std::uint32_t> scope_stack_;
  NodeId open_text_ = kNoNode;
  static constexpr std::size_t kIndentMax = 128;
  std::uint32_t indent_[4][kIndentMax + 1] = {};
  // Reused by every parse on this thread (parsing never nests).
  struct Tables;
  static Tables& tables();
  PointerTable<const char*, PtrHash>& ptr_ids_;
  struct HashHash {
    std::size_t operator()(std::size_t h) const { return h; }
  };
  PointerTable<std::size_t, HashHash>& by_content_;
  PointerTable<NameKey, NameKeyHash>& names_;
};

struct TreeBuilder::Tables {
  PointerTable<const char*, PtrHash> ptr_ids;
  PointerTable<std::size_t, HashHash> by_content;
  PointerTable<NameKey, NameKeyHash> names;
};

TreeBuilder::Tables& TreeBuilder::tables() {
  thread_local Tables t;
  return t;
}

TreeBuilder::TreeBuilder(Document& d)
    : d_(d), ptr_ids_(tables().ptr_ids), by_content_(tables().by_content), names_(tables().names) {
  init();
}

namespace {

void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nb_ns, const xmlChar** ns,
              int nb_attr, int, const xmlChar** attrs) {
  TreeBuilder::self(ctx).start_element(local, prefix, uri, nb_ns, ns, nb_attr, attrs);
}
void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { TreeBuilder::self(ctx).end_element(); }
void on_chars(void* ctx, const xmlChar* ch, int len) { TreeBuilder::self(ctx).characters(ch, len); }
void on_comment(void* ctx, const xmlChar* v) { TreeBuilder::self(ctx).leaf(NodeKind::Comment, nullptr, v); }
void on_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
  TreeBuilder::self(ctx).leaf(NodeKind::ProcessingInstruction, target, data);
}
void on_dtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto& b = TreeBuilder::self(ctx);
  b.dtd_seen = true;
  b.stop();
}
void on_entity_decl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  on_dtd(ctx, nullptr, nullptr, nullptr);
}

// Whether the parser raised its fault within a document type declaration, or
// on meeting one as markup where none may be: in the root element, as markup
// it cannot place, or after the root, as extra content. Other faults leave the
// input at "<!DOCTYPE" too (a "<" in an attribute value, a start tag broken
// off there); they belong to what stands before it.
bool at_doctype(xmlParserCtxtPtr c, int code) {
  if (c->inSubset != 0 || c->instate == XML_PARSER_DTD) return true;
  const bool misplaced_markup = (code == XML_ERR_INTERNAL_ERROR && c->instate == XML_PARSER_CONTENT) ||
                                (code == XML_ERR_DOCUMENT_END && c->instate == XML_PARSER_EPILOG);
  if (!misplaced_markup) return false;
  constexpr std::string_view kDoctype = "<!DOCTYPE";
  const xmlParserInputPtr in = c->input;
  return in && in->cur && in->end && in->end - in->cur >= static_cast<std::ptrdiff_t>(kDoctype.size()) &&
         std::memcmp(in->cur, kDoctype.data(), kDoctype.size()) == 0;
}

void on_error(void* ctx, xmlErrorPtr err) {
  if (!err || err->level < XML_ERR_ERROR) return;
  auto& b = TreeBuilder::self(ctx);
  if (at_doctype(b.ctxt, err->code)) b.dtd_seen = true;
  if (!b.first_error.empty()) return;
  b.first_error = describe_parse_error(*err);
  b.first_code = err->code;
}

thread_local std::string* t_error_sink = nullptr;

// Messages that libxml2 raises without a parser handler, such as a failed
// input conversion, would otherwise be printed on standard error.
void on_stray_error(void*, xmlErrorPtr err) {
  if (!err || err->level < XML_ERR_ERROR || !t_error_sink || !t_error_sink->empty()) return;
  try {
    *t_error_sink = describe_parse_error(*err);
  } catch (...) {
  }
}
void on_generic_error(void*, const char*, ...) {}

}  // namespace

ScopedXmlErrorSink::ScopedXmlErrorSink(std::string& first) : saved_(t_error_sink) { t_error_sink = &first; }
ScopedXmlErrorSink::~ScopedXmlErrorSink() { t_error_sink = saved_; }

void init_xml_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // The handlers are per thread in libxml2: set the defaults that threads
    // take on their first use of the library, and this thread's own.
    xmlThrDefSetStructuredErrorFunc(nullptr, on_stray_error);
    xmlThrDefSetGenericErrorFunc(nullptr, on_generic_error);
  });
  // Threads that used libxml2 before the defaults were set keep their own
  // handlers; every parse passes here, so set them for this thread each time.
  xmlSetStructuredErrorFunc(nullptr, on_stray_error);
  xmlSetGenericErrorFunc(nullptr, on_generic_error);
}

MarkupScan scan_markup(std::string_view text) {
  MarkupScan scan;
  const char* p = text.data();
  const std::size_t n = text.size();
  auto find = [&](std::size_t from, std::string_view what) {
    const auto at = text.find(what, from);
    return at == std::string_view::npos ? n : at + what.size();
  };
  bool text_open = false;  // character data since the last node, one text node
  std::size_t i = 0;
  while (i < n) {
    if (p[i] != '<') {
      text_open = true;
      const void* lt = std::memchr(p + i, '<', n - i);
      i = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - p) : n;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<![CDATA[")) {  // joins the surrounding text
      text_open = true;
      i = find(i + 9, "]]>");
      continue;
    }
    if (text_open) ++scan.max_nodes;
    text_open = false;
    if (rest.starts_with("<!--")) {
      ++scan.max_nodes;
      // The comment ends at its first "--", which must be followed by ">".
      const auto dashes = text.find("--", i + 4);
      if (dashes != std::string_view::npos && dashes + 2 < n && p[dashes + 2] != '>' && !scan.hyphen_cut) {
        // Cut after the whole character that follows the hyphens, so that
        // the shortened text still shows the same fault at the same place.
        std::size_t cut = dashes + 3;
        while (cut < n && (static_cast<unsigned char>(p[cut]) & 0xC0) == 0x80) ++cut;
        scan.hyphen_cut = cut;
        scan.hyphen_nodes = scan.max_nodes;
      }
      i = find(i + 4, "-->");
    } else if (rest.starts_with("<?")) {
      ++scan.max_nodes;
      i = find(i + 2, "?>");
    } else if (rest.starts_with("</") || rest.starts_with("<!")) {
      i = find(i + 2, ">");
    } else {
      // A start tag: its attributes are the "=" outside quoted values.
      std::size_t attributes = 0;
      char quote = 0;
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        const char c = p[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          ++attributes;
        } else if (c == '>' || c == '<') {
          break;
        }
      }
      if (attributes > kMaxXmlAttributes) {
        const auto line = 1 + std::count(p, p + i, '\n');
        scan.refusal = "Die XML-Datei enthält in Zeile " + std::to_string(line) + " ein Element mit " +
                       std::to_string(attributes) + " Attributen; verarbeitet werden höchstens " +
                       std::to_string(kMaxXmlAttributes) + " Attribute je Element.";
        return scan;
      }
      scan.max_nodes += 1 + attributes;
      i = j < n && p[j] == '>' ? j + 1 : j;
    }
  }
  if (text_open) ++scan.max_nodes;
  return scan;
}

Expected<Document> TreeBuilder::parse(std::string_view text, std::size_t max_nodes, int& first_code) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = on_start;
  sax.endElementNs = on_end;
  sax.characters = on_chars;
  sax.ignorableWhitespace = on_chars;
  sax.cdataBlock = on_chars;
  sax.comment = on_comment;
  sax.processingInstruction = on_pi;
  sax.internalSubset = on_dtd;
  sax.externalSubset = on_dtd;
  sax.entityDecl = on_entity_decl;
  sax.serror = on_error;

  Document doc;
  // Reserved once: growing by doubling would hold old and new arrays at once.
  doc.nodes_.reserve(std::min(max_nodes, kMaxXmlNodes) + 1);
  doc.text_.reserve(text.size() + 16);  // entity expansion never grows the text
  TreeBuilder builder(doc);
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  if (!ctxt) return fail("XML ist nicht wohlgeformt: Parser konnte nicht angelegt werden");
  ctxt->_private = &builder;
  if (ctxt->dict) {
    xmlDictReference(ctxt->dict);
    doc.dict_ = std::shared_ptr<void>(ctxt->dict, [](void* d) { xmlDictFree(static_cast<xmlDictPtr>(d)); });
  }
  ctxt->userData = ctxt;  // callbacks receive the context and find the builder in _private
  builder.ctxt = ctxt;
  // IGNORE_ENC: the text is UTF-8 whatever its declaration says.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC | XML_PARSE_NOCDATA);
  int rc = 0;
  {
    ScopedXmlErrorSink stray(builder.first_error);
    // In pieces, so that the parser's input buffer never holds a copy of the
    // whole text.
    constexpr std::size_t kPiece = 1 << 20;
    std::size_t at = 0;
    do {
      const std::size_t len = std::min(kPiece, text.size() - at);
      const bool last = at + len == text.size();
      rc = xmlParseChunk(ctxt, text.data() + at, static_cast<int>(len), last ? 1 : 0);
      at += len;
      if (rc != 0 || ctxt->instate == XML_PARSER_EOF) break;
    } while (at < text.size());
  }
  bool well_formed = ctxt->wellFormed && ctxt->nsWellFormed && rc == 0;
  xmlFreeParserCtxt(ctxt);
  first_code = builder.first_code;

  if (builder.dtd_seen)
    return fail(
        "Die XML-Datei enthält eine DTD. DTDs werden aus Sicherheitsgründen (XXE) nicht "
        "verarbeitet – R-Udizododen benötigen keine DTD.");
  if (builder.too_many_nodes)
    return fail("XML ist nicht wohlgeformt: mehr als " + std::to_string(kMaxXmlNodes) + " Knoten");
  if (!well_formed || !builder.first_error.empty()) {
    std::string why = builder.first_error.empty() ? "Dokument unvollständig" : builder.first_error;
    return fail("XML ist nicht wohlgeformt: " + why);
  }
  builder.finish();
  if (doc.document_element() == kNoNode) return fail("XML ist nicht wohlgeformt: kein Wurzelelement");
  return doc;
}

Expected<Document> parse_xml_no_dtd(std::string_view text) {
  init_xml_library();
  if (text.size() > kMaxXmlTextBytes) {
    return fail("XML-Datei ist zu groß (" + std::to_string(text.size() / 1048576) + " MB, Grenze " +
                std::to_string(kMaxXmlTextBytes / 1048576) + " MB)");
  }
  if (text.empty()) return fail("Die XML-Datei ist leer.");
  MarkupScan scan = scan_markup(text);
  if (scan.refusal) return fail(*scan.refusal);
  int first_code = 0;
  if (scan.hyphen_cut) {
    // Up to the cut the parse runs exactly as over the whole text; its answer
    // stands when the "--" is what it stops at. Otherwise an earlier fault or a
    // misjudged comment: the whole text is parsed, and libxml2 stops at an
    // earlier fault before it reaches the comment.
    auto head = TreeBuilder::parse(text.substr(0, *scan.hyphen_cut), scan.hyphen_nodes, first_code);
    if (!head && first_code == XML_ERR_HYPHEN_IN_COMMENT) return head;
  }
  return TreeBuilder::parse(text, scan.max_nodes, first_code);
}

}  // namespace lr::xml
