#pragma once
// Tree access for the invoice readers: steps match elements by local name only
// ("cac:Party|ram:X" - prefixes and namespaces are ignored), and every value a
// reader takes is recorded as a BtField with label, element path and line context.

#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/lib/text.h"
#include "core/model/invoice.h"
#include "core/xml/tree.h"

namespace lr {

using xml::Document;
using xml::NodeId;

// Element paths of one document, memoised: readers record many fields under
// the same ancestors, and sibling positions must not be recounted per field.
struct PathCache {
  std::unordered_map<NodeId, std::string> paths;
  // element -> (1-based position among same-named siblings, their count)
  std::unordered_map<NodeId, std::pair<unsigned, unsigned>> positions;
  // (namespace id, scope id) -> "prefix:" or "" as written in paths
  std::unordered_map<std::uint64_t, std::string> prefixes;
};

struct FieldRecorder {
  std::vector<BtField> fields;
  Text context;  // line position text while a line is read
  PathCache paths;
};

bool name_matches(std::string_view step, std::string_view local_name);
std::vector<NodeId> find_all(const Document& doc, NodeId node, std::string_view step);
std::optional<NodeId> find_first(const Document& doc, NodeId node, std::string_view step);
std::vector<NodeId> find_path(const Document& doc, NodeId node, std::string_view path);
// Trimmed text of the whole subtree; nullopt when empty.
Text node_text(const Document& doc, NodeId element);
// Untrimmed subtree text of the first element reached; nullopt when none is reached.
Text raw_text_at(const Document& doc, NodeId node, std::string_view path);
Text attribute_value(const Document& doc, NodeId element, std::string_view local_name);

void push_field(FieldRecorder& rec, std::string_view bt, std::string value, const Document& doc, NodeId element);
Text read_bt_field(FieldRecorder& rec, const Document& doc, NodeId node, std::string_view path, std::string_view bt);
std::optional<Identifier> read_identifier(FieldRecorder& rec, const Document& doc, NodeId element, std::string_view bt);

// The xs:boolean true of a charge indicator: "true" in any letter case, or "1".
bool is_charge_indicator(std::string_view text);

// "/Invoice/cac:InvoiceLine[2]/cbc:ID" with the document's own prefixes.
std::string element_path(const Document& doc, NodeId element, PathCache* cache = nullptr);

}  // namespace lr
