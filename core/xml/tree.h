#pragma once
// Read-only XML tree. All nodes of a document live in one array in document
// order, so a node is its index: identity, document order and hashing are
// integer operations. An element is followed directly by its attribute nodes,
// then by its descendants; subtree_end() is one past its last descendant, so
// a descendant walk is an index range. Names are interned per document.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lib/expected.h"

namespace lr::xml {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

// Interned string id of a document (names, prefixes, namespace URIs).
using StringId = std::uint32_t;
inline constexpr StringId kNoString = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t { Document, Element, Attribute, Text, Comment, ProcessingInstruction };

struct NamespaceDecl {
  std::string_view prefix;  // empty for the default namespace
  std::string_view uri;     // empty for an undeclaration (xmlns="")
};

class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  std::size_t size() const { return nodes_.size(); }
  NodeId root() const { return 0; }
  NodeId document_element() const;  // kNoNode when there is none

  NodeKind kind(NodeId n) const { return static_cast<NodeKind>(nodes_[n].kind_name >> 29); }
  bool is_element(NodeId n) const { return kind(n) == NodeKind::Element; }
  NodeId parent(NodeId n) const { return nodes_[n].parent; }  // an attribute's parent is its element
  NodeId subtree_end(NodeId n) const { return nodes_[n].end; }
  bool is_ancestor_or_self(NodeId a, NodeId n) const { return a <= n && n < nodes_[a].end; }

  // Children exclude attributes. first_child/next_sibling return kNoNode at the end.
  std::uint32_t attribute_count(NodeId n) const { return is_element(n) ? nodes_[n].b : 0; }
  NodeId first_child(NodeId n) const {
    const NodeKind k = kind(n);
    if (k != NodeKind::Element && k != NodeKind::Document) return kNoNode;
    const NodeId c = n + 1 + attribute_count(n);
    return c < nodes_[n].end ? c : kNoNode;
  }
  NodeId last_child(NodeId n) const;  // linear in the number of children
  NodeId next_sibling(NodeId n) const {
    const NodeId p = nodes_[n].parent;
    if (p == kNoNode || kind(n) == NodeKind::Attribute) return kNoNode;
    const NodeId s = nodes_[n].end;
    return s < nodes_[p].end ? s : kNoNode;
  }
  NodeId previous_sibling(NodeId n) const;  // linear in the number of earlier siblings

  class ChildIterator {
   public:
    ChildIterator(const Document* d, NodeId n) : d_(d), n_(n) {}
    NodeId operator*() const { return n_; }
    ChildIterator& operator++() {
      n_ = d_->next_sibling(n_);
      return *this;
    }
    bool operator!=(const ChildIterator& o) const { return n_ != o.n_; }

   private:
    const Document* d_;
    NodeId n_;
  };
  struct ChildRange {
    const Document* d;
    NodeId first;
    ChildIterator begin() const { return {d, first}; }
    ChildIterator end() const { return {d, kNoNode}; }
  };
  ChildRange children(NodeId n) const { return {this, first_child(n)}; }

  struct AttrRange {
    NodeId first, last;  // [first, last)
    struct It {
      NodeId n;
      NodeId operator*() const { return n; }
      It& operator++() {
        ++n;
        return *this;
      }
      bool operator!=(const It& o) const { return n != o.n; }
    };
    It begin() const { return {first}; }
    It end() const { return {last}; }
  };
  AttrRange attributes(NodeId n) const { return {n + 1, n + 1 + attribute_count(n)}; }

  // Names of elements and attributes; for a processing instruction the
  // target is its local name. Empty for other nodes.
  std::string_view local_name(NodeId n) const { return str(name_of(n).local); }
  std::string_view namespace_uri(NodeId n) const { return str(name_of(n).ns); }
  std::string_view prefix(NodeId n) const { return str(name_of(n).prefix); }
  StringId local_name_id(NodeId n) const { return name_of(n).local; }
  StringId namespace_id(NodeId n) const { return name_of(n).ns; }
  // Id of a string the document uses as a name, prefix or URI; kNoString when
  // it never does (then no node can have that name).
  StringId find_string(std::string_view s) const;
  std::string_view str(StringId id) const { return id == kNoString ? std::string_view() : strings_[id]; }

  // Text of a text node, value of an attribute, content of a comment, data of
  // a processing instruction; empty for elements and the document node.
  std::string_view value(NodeId n) const;
  // XPath string value: concatenated descendant text for elements and the
  // document node, value() for the others.
  std::string string_value(NodeId n) const;
  void append_string_value(NodeId n, std::string& out) const;

  std::uint32_t line(NodeId n) const { return nodes_[n].line; }

  // Namespace declarations in scope at an element, nearest first, shadowed
  // prefixes left out (the implicit xml prefix is not listed).
  std::vector<NamespaceDecl> in_scope_namespaces(NodeId element) const;
  // Prefix bound to uri at the element: "xml" for the XML namespace, else the
  // nearest declaration of that URI; nullopt when none binds it.
  std::optional<std::string_view> lookup_prefix(NodeId element, std::string_view uri) const;
  std::optional<std::string_view> lookup_namespace(NodeId element, std::string_view prefix) const;
  // Elements with equal scope ids see the same namespace declarations.
  std::uint32_t scope_id(NodeId element) const { return is_element(element) ? nodes_[element].a : kNoNode; }

  std::size_t memory_bytes() const;

 private:
  friend class TreeBuilder;
  friend Expected<Document> parse_xml_no_dtd(std::string_view text);
  struct Node {
    std::uint32_t parent;
    std::uint32_t end;
    std::uint32_t kind_name;  // kind in the top 3 bits, index into names_ below
    std::uint32_t a;          // element: namespace scope; others: offset into text_
    std::uint32_t b;          // element: attribute count; others: length in text_
    std::uint32_t line;
  };
  struct QName {
    StringId local, ns, prefix;
  };
  struct Scope {
    std::uint32_t parent;        // kNoNode for none
    std::uint32_t first, count;  // range in decls_
  };
  struct Decl {
    StringId prefix, uri;
  };

  StringId find_uri_id(std::string_view uri) const;
  bool shadowed(NodeId element, std::uint32_t scope, StringId prefix) const;
  const QName& name_of(NodeId n) const { return names_[nodes_[n].kind_name & 0x1FFFFFFFu]; }

  std::vector<Node> nodes_;
  std::string text_;
  std::vector<QName> names_;               // names_[0] is the empty name
  std::vector<std::string_view> strings_;  // point into the parser's name dictionary
  struct StringIndex;                      // sorted strings for find_string, built on first use
  std::unique_ptr<StringIndex> index_;
  std::shared_ptr<void> dict_;  // keeps the name dictionary alive
  std::vector<Scope> scopes_;
  std::vector<Decl> decls_;
};

inline constexpr std::size_t kMaxXmlTextBytes = 67108864;
inline constexpr std::size_t kMaxXmlNodes = 20000000;
// libxml2 compares each attribute of a start tag with all earlier ones, so a
// tag with tens of thousands of attributes costs minutes; invoices use a few.
inline constexpr std::size_t kMaxXmlAttributes = 1000;

// Sets libxml2 up once per process; its first initialisation is not safe to
// race. Parsing calls it; a program may call it early on its main thread.
// libxml2's own messages never reach standard error: those raised outside a
// parser's handlers go to the parse running on the thread (see
// ScopedXmlErrorSink), else nowhere.
void init_xml_library();

// While alive, libxml2 messages of this thread that no parser handler takes
// land in `first` ("Zeile L, Spalte C: text"; only the first is kept).
class ScopedXmlErrorSink {
 public:
  explicit ScopedXmlErrorSink(std::string& first);
  ~ScopedXmlErrorSink();
  ScopedXmlErrorSink(const ScopedXmlErrorSink&) = delete;
  ScopedXmlErrorSink& operator=(const ScopedXmlErrorSink&) = delete;

 private:
  std::string* saved_;
};

// What the tree parse refuses before libxml2 sees the text: a start tag with
// more than kMaxXmlAttributes attributes. Also counts the nodes the tree will
// have at most, so that the parse reserves its node array once, and finds the
// first comment with "--" inside: libxml2 copies the whole comment read so far
// for each such "--", so only the text up to the first one is handed to it.
struct MarkupScan {
  std::size_t max_nodes = 1;
  std::optional<std::string> refusal;     // the German error text
  std::optional<std::size_t> hyphen_cut;  // text length that still holds the first "--" fault
  std::size_t hyphen_nodes = 1;           // max_nodes of that shorter text
};
MarkupScan scan_markup(std::string_view text);

// Parses UTF-8 text (whatever its declaration says) with document type
// declarations refused, no entity resolution beyond the predefined entities
// and character references, no network, at most kMaxXmlNodes nodes.
Expected<Document> parse_xml_no_dtd(std::string_view text);

}  // namespace lr::xml
