#include "core/model/access.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/codes/codes.h"

namespace lr {

namespace {

bool is_element(const Document& doc, NodeId n) { return doc.kind(n) == xml::NodeKind::Element; }

std::string subtree_text(const Document& doc, NodeId element) {
  return doc.string_value(element);
}

// Position of e among its parent's children of the same local name. With a
// cache the parent's children are counted once for all of them.
std::pair<unsigned, unsigned> sibling_position(const Document& doc, NodeId parent, NodeId e,
                                               PathCache* cache) {
  if (cache) {
    auto it = cache->positions.find(e);
    if (it != cache->positions.end()) return it->second;
    std::unordered_map<xml::StringId, unsigned> counts;
    std::vector<std::pair<NodeId, unsigned>> seen;
    for (NodeId c : doc.children(parent)) {
      if (!is_element(doc, c)) continue;
      seen.emplace_back(c, ++counts[doc.local_name_id(c)]);
    }
    for (auto [c, k] : seen) cache->positions[c] = {k, counts[doc.local_name_id(c)]};
    return cache->positions[e];
  }
  xml::StringId name = doc.local_name_id(e);
  unsigned k = 0, count = 0;
  for (NodeId c : doc.children(parent)) {
    if (!is_element(doc, c) || doc.local_name_id(c) != name) continue;
    ++count;
    if (c == e) k = count;
  }
  return {k, count};
}

}  // namespace

std::string_view trim_ws(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t begin = 0, end = static_cast<int32_t>(s.size());
  while (begin < end) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

bool name_matches(std::string_view step, std::string_view local_name) {
  while (true) {
    size_t bar = step.find('|');
    std::string_view alt = step.substr(0, bar);
    size_t colon = alt.find(':');
    if (colon != std::string_view::npos) alt = alt.substr(colon + 1);
    if (alt == local_name) return true;
    if (bar == std::string_view::npos) return false;
    step = step.substr(bar + 1);
  }
}

std::vector<NodeId> find_all(const Document& doc, NodeId node, std::string_view step) {
  std::vector<NodeId> out;
  for (NodeId c : doc.children(node))
    if (is_element(doc, c) && name_matches(step, doc.local_name(c))) out.push_back(c);
  return out;
}

std::optional<NodeId> find_first(const Document& doc, NodeId node, std::string_view step) {
  for (NodeId c : doc.children(node))
    if (is_element(doc, c) && name_matches(step, doc.local_name(c))) return c;
  return std::nullopt;
}

std::vector<NodeId> find_path(const Document& doc, NodeId node, std::string_view path) {
  std::vector<NodeId> current{node};
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view step =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    pos = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
    if (step.empty()) continue;
    std::vector<NodeId> next;
    for (NodeId n : current)
      for (NodeId c : doc.children(n))
        if (is_element(doc, c) && name_matches(step, doc.local_name(c))) next.push_back(c);
    if (next.empty()) return next;
    current = std::move(next);
  }
  return current;
}

Text node_text(const Document& doc, NodeId element) {
  std::string all = subtree_text(doc, element);
  std::string_view t = trim_ws(all);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Text raw_text_at(const Document& doc, NodeId node, std::string_view path) {
  auto found = find_path(doc, node, path);
  if (found.empty()) return std::nullopt;
  return subtree_text(doc, found.front());
}

Text attribute_value(const Document& doc, NodeId element, std::string_view local_name) {
  if (!is_element(doc, element)) return std::nullopt;
  for (NodeId a : doc.attributes(element)) {
    if (doc.local_name(a) != local_name) continue;
    std::string_view v = trim_ws(doc.value(a));
    if (v.empty()) return std::nullopt;
    return std::string(v);
  }
  return std::nullopt;
}

std::string element_path(const Document& doc, NodeId element, PathCache* cache) {
  // Collect the ancestors up to the first one whose path is known.
  std::vector<NodeId> chain;
  std::string prefix_path;
  for (NodeId n = element; n != xml::kNoNode && is_element(doc, n); n = doc.parent(n)) {
    if (cache) {
      auto it = cache->paths.find(n);
      if (it != cache->paths.end()) {
        prefix_path = it->second;
        break;
      }
    }
    chain.push_back(n);
  }
  std::string path = std::move(prefix_path);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    NodeId e = *it;
    path += '/';
    std::string_view uri = doc.namespace_uri(e);
    if (!uri.empty()) {
      auto prefix = doc.lookup_prefix(e, uri);
      if (prefix && !prefix->empty()) {
        path += *prefix;
        path += ':';
      }
    }
    path += doc.local_name(e);
    NodeId parent = doc.parent(e);
    if (parent != xml::kNoNode && is_element(doc, parent)) {
      auto [k, count] = sibling_position(doc, parent, e, cache);
      if (count >= 2) path += "[" + std::to_string(k) + "]";
    }
    if (cache) cache->paths.emplace(e, path);
  }
  return path;
}

void push_field(FieldRecorder& rec, std::string_view bt, std::string value, const Document& doc,
                NodeId element) {
  rec.fields.push_back(BtField{std::string(bt), std::string(bt_label(bt)), std::move(value),
                               element_path(doc, element, &rec.paths), rec.context});
}

Text read_bt_field(FieldRecorder& rec, const Document& doc, NodeId node, std::string_view path,
                   std::string_view bt) {
  auto found = find_path(doc, node, path);
  if (found.empty()) return std::nullopt;
  Text t = node_text(doc, found.front());
  if (t) push_field(rec, bt, *t, doc, found.front());
  return t;
}

std::optional<Identifier> read_identifier(FieldRecorder& rec, const Document& doc, NodeId element,
                                          std::string_view bt) {
  Text t = node_text(doc, element);
  if (!t) return std::nullopt;
  Text scheme = attribute_value(doc, element, "schemeID");
  push_field(rec, bt, scheme ? *t + "  [" + *scheme + "]" : *t, doc, element);
  return Identifier{std::move(*t), std::move(scheme)};
}

}  // namespace lr
