#include "core/xml/tree.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace lr::xml {

namespace {
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::uint32_t kKindShift = 29;
}  // namespace

struct Document::StringIndex {
  std::unordered_map<std::string_view, StringId> ids;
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

NodeId Document::first_child(NodeId n) const {
  NodeKind k = kind(n);
  if (k != NodeKind::Element && k != NodeKind::Document) return kNoNode;
  NodeId c = n + 1 + attribute_count(n);
  return c < nodes_[n].end ? c : kNoNode;
}

NodeId Document::last_child(NodeId n) const {
  NodeId last = kNoNode;
  for (NodeId c = first_child(n); c != kNoNode; c = next_sibling(c)) last = c;
  return last;
}

NodeId Document::next_sibling(NodeId n) const {
  NodeId p = nodes_[n].parent;
  if (p == kNoNode || kind(n) == NodeKind::Attribute) return kNoNode;
  NodeId s = nodes_[n].end;
  return s < nodes_[p].end ? s : kNoNode;
}

NodeId Document::previous_sibling(NodeId n) const {
  NodeId p = nodes_[n].parent;
  if (p == kNoNode || kind(n) == NodeKind::Attribute) return kNoNode;
  NodeId prev = kNoNode;
  for (NodeId c = first_child(p); c != n && c != kNoNode; c = next_sibling(c)) prev = c;
  return prev;
}

StringId Document::find_string(std::string_view s) const {
  auto it = index_->ids.find(s);
  return it == index_->ids.end() ? kNoString : it->second;
}

std::string_view Document::value(NodeId n) const {
  switch (kind(n)) {
    case NodeKind::Document:
    case NodeKind::Element:
      return {};
    default:
      return std::string_view(text_.data() + nodes_[n].a, nodes_[n].b);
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
  for (const NamespaceDecl& d : in_scope_namespaces(element))
    if (d.uri == uri) return d.prefix;
  return std::nullopt;
}

std::optional<std::string_view> Document::lookup_namespace(NodeId element,
                                                           std::string_view prefix) const {
  if (prefix == "xml") return kXmlNamespace;
  for (const NamespaceDecl& d : in_scope_namespaces(element))
    if (d.prefix == prefix) return d.uri;
  return std::nullopt;
}

std::size_t Document::memory_bytes() const {
  std::size_t n = nodes_.capacity() * sizeof(Node) + text_.capacity() +
                  names_.capacity() * sizeof(QName) + strings_.capacity() * sizeof(std::string_view) +
                  scopes_.capacity() * sizeof(Scope) + decls_.capacity() * sizeof(Decl);
  for (const auto& s : string_store_) n += s.capacity() + sizeof(std::string);
  n += index_->ids.size() * (sizeof(std::string_view) + sizeof(StringId) + 2 * sizeof(void*));
  return n;
}

// Builds a Document from libxml2 SAX2 events.
class TreeBuilder {
 public:
  explicit TreeBuilder(Document& d) : d_(d) {
    d_.names_.push_back({kNoString, kNoString, kNoString});
    d_.nodes_.push_back({kNoNode, 0, 0, 0, 0, 1});
    open_.push_back(0);
    scope_stack_.push_back(kNoNode);
  }

  xmlParserCtxtPtr ctxt = nullptr;
  bool dtd_seen = false;
  bool too_many_nodes = false;
  std::string first_error;

  static TreeBuilder& self(void* ctx) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    return *static_cast<TreeBuilder*>(c->_private);
  }

  void start_element(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nb_ns,
                     const xmlChar** ns, int nb_attr, const xmlChar** attrs) {
    close_text();
    if (!reserve(1 + static_cast<std::size_t>(nb_attr))) return;
    std::uint32_t scope = scope_stack_.back();
    if (nb_ns > 0) {
      Document::Scope sc{scope, static_cast<std::uint32_t>(d_.decls_.size()),
                         static_cast<std::uint32_t>(nb_ns)};
      for (int i = 0; i < nb_ns; ++i) {
        const char* p = reinterpret_cast<const char*>(ns[2 * i]);
        const char* u = reinterpret_cast<const char*>(ns[2 * i + 1]);
        d_.decls_.push_back({p ? intern(p) : kNoString, (u && *u) ? intern(u) : kNoString});
      }
      scope = static_cast<std::uint32_t>(d_.scopes_.size());
      d_.scopes_.push_back(sc);
    }
    NodeId id = static_cast<NodeId>(d_.nodes_.size());
    d_.nodes_.push_back({open_.back(), 0, make_kind_name(NodeKind::Element, name(local, prefix, uri)),
                         scope, static_cast<std::uint32_t>(nb_attr), line()});
    for (int i = 0; i < nb_attr; ++i) {
      const xmlChar** a = attrs + 5 * i;
      const char* vb = reinterpret_cast<const char*>(a[3]);
      const char* ve = reinterpret_cast<const char*>(a[4]);
      auto off = static_cast<std::uint32_t>(d_.text_.size());
      d_.text_.append(vb, static_cast<std::size_t>(ve - vb));
      NodeId aid = static_cast<NodeId>(d_.nodes_.size());
      d_.nodes_.push_back({id, aid + 1, make_kind_name(NodeKind::Attribute, name(a[0], a[1], a[2])),
                           off, static_cast<std::uint32_t>(ve - vb), line()});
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
    d_.nodes_.push_back({open_.back(), id + 1, make_kind_name(k, nm), off,
                         static_cast<std::uint32_t>(len), line()});
  }

  void finish() {
    close_text();
    d_.nodes_[0].end = static_cast<NodeId>(d_.nodes_.size());
    d_.text_.shrink_to_fit();
    d_.nodes_.shrink_to_fit();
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

  // Whitespace runs between elements repeat endlessly (indentation): share them.
  void close_text() {
    if (open_text_ == kNoNode) return;
    auto& n = d_.nodes_[open_text_];
    open_text_ = kNoNode;
    if (n.b > 64 || n.a + n.b != d_.text_.size()) return;
    std::string_view s(d_.text_.data() + n.a, n.b);
    if (s.find_first_not_of(" \t\r\n") != std::string_view::npos) return;
    auto [it, inserted] = ws_.try_emplace(std::string(s), n.a);
    if (!inserted) {
      d_.text_.resize(n.a);
      n.a = it->second;
    }
  }

  StringId intern(const char* s) {
    auto cached = ptr_cache_.find(s);
    if (cached != ptr_cache_.end()) return cached->second;
    std::string_view sv(s);
    auto it = d_.index_->ids.find(sv);
    StringId id;
    if (it != d_.index_->ids.end()) {
      id = it->second;
    } else {
      d_.string_store_.emplace_back(sv);
      std::string_view stored = d_.string_store_.back();
      id = static_cast<StringId>(d_.strings_.size());
      d_.strings_.push_back(stored);
      d_.index_->ids.emplace(stored, id);
    }
    // libxml2 hands out names from its dictionary, so pointers repeat.
    ptr_cache_.emplace(s, id);
    return id;
  }

  std::uint32_t name(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    NameKey key{local, prefix, uri};
    auto it = name_cache_.find(key);
    if (it != name_cache_.end()) return it->second;
    auto c = [](const xmlChar* p) { return reinterpret_cast<const char*>(p); };
    Document::QName q{intern(c(local)), uri && *uri ? intern(c(uri)) : kNoString,
                      prefix && *prefix ? intern(c(prefix)) : kNoString};
    std::uint32_t id = 0;
    auto found = std::find_if(d_.names_.begin(), d_.names_.end(), [&](const Document::QName& n) {
      return n.local == q.local && n.ns == q.ns && n.prefix == q.prefix;
    });
    if (found != d_.names_.end()) {
      id = static_cast<std::uint32_t>(found - d_.names_.begin());
    } else {
      id = static_cast<std::uint32_t>(d_.names_.size());
      d_.names_.push_back(q);
    }
    name_cache_.emplace(key, id);
    return id;
  }

  struct NameKey {
    const xmlChar *local, *prefix, *uri;
    bool operator==(const NameKey&) const = default;
  };
  struct NameKeyHash {
    std::size_t operator()(const NameKey& k) const {
      auto h = std::hash<const void*>();
      return h(k.local) ^ (h(k.prefix) * 31) ^ (h(k.uri) * 131);
    }
  };

  Document& d_;
  std::vector<NodeId> open_;
  std::vector<std::uint32_t> scope_stack_;
  NodeId open_text_ = kNoNode;
  std::unordered_map<std::string, std::uint32_t> ws_;
  std::unordered_map<const char*, StringId> ptr_cache_;
  std::unordered_map<NameKey, std::uint32_t, NameKeyHash> name_cache_;
};

namespace {

void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nb_ns,
              const xmlChar** ns, int nb_attr, int, const xmlChar** attrs) {
  TreeBuilder::self(ctx).start_element(local, prefix, uri, nb_ns, ns, nb_attr, attrs);
}
void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  TreeBuilder::self(ctx).end_element();
}
void on_chars(void* ctx, const xmlChar* ch, int len) { TreeBuilder::self(ctx).characters(ch, len); }
void on_comment(void* ctx, const xmlChar* v) {
  TreeBuilder::self(ctx).leaf(NodeKind::Comment, nullptr, v);
}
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
void on_error(void* ctx, xmlErrorPtr err) {
  if (!err || err->level < XML_ERR_ERROR) return;
  auto& b = TreeBuilder::self(ctx);
  if (!b.first_error.empty()) return;
  std::string msg = err->message ? err->message : "unbekannter Fehler";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  b.first_error = "Zeile " + std::to_string(err->line) + ", Spalte " + std::to_string(err->int2) +
                  ": " + msg;
}

}  // namespace

Expected<Document> parse_xml_no_dtd(std::string_view text) {
  if (text.size() > kMaxXmlTextBytes) {
    return fail("XML-Datei ist zu groß (" + std::to_string(text.size() / 1048576) + " MB, Grenze " +
                std::to_string(kMaxXmlTextBytes / 1048576) + " MB)");
  }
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
  TreeBuilder builder(doc);
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  if (!ctxt) return fail("XML ist nicht wohlgeformt: Parser konnte nicht angelegt werden");
  ctxt->_private = &builder;
  ctxt->userData = ctxt;  // callbacks receive the context and find the builder in _private
  builder.ctxt = ctxt;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC |
                              XML_PARSE_NOCDATA);
  // The text is UTF-8 whatever its declaration says.
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  int rc = xmlParseChunk(ctxt, text.data(), static_cast<int>(text.size()), 1);
  bool well_formed = ctxt->wellFormed && ctxt->nsWellFormed && rc == 0;
  xmlFreeParserCtxt(ctxt);

  if (builder.dtd_seen || builder.first_error.find("DTD") != std::string::npos)
    return fail(
        "Die XML-Datei enthält eine DTD. DTDs werden aus Sicherheitsgründen (XXE) nicht "
        "verarbeitet – R-Udizododen benötigen keine DTD.");
  if (builder.too_many_nodes)
    return fail("XML ist nicht wohlgeformt: mehr als " + std::to_string(kMaxXmlNodes) +
                " Knoten");
  if (!well_formed || !builder.first_error.empty()) {
    std::string why = builder.first_error.empty() ? "Dokument unvollständig" : builder.first_error;
    return fail("XML ist nicht wohlgeformt: " + why);
  }
  builder.finish();
  if (doc.document_element() == kNoNode)
    return fail("XML ist nicht wohlgeformt: kein Wurzelelement");
  return doc;
}

}  // namespace lr::xml
