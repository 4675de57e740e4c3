/*
 * Finds elements by slash-separated paths of local names, reads their text and records it with the
 * place it came from. The finders share name_matches, so a prefix in a step is ignored.
 * read_bt_field and read_identifier take a value through node_text and hand it to push_field,
 * which adds the label, the element path and the recorder's current context. Building that path
 * fills the recorder's PathCache, whose entries are not renewed here, so a recorder serves one
 * document that stays unchanged meanwhile.
 */
#include "core/model/access.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/codes/codes.h"

namespace lr {

namespace {

bool is_element(const Document& doc, NodeId n) { return doc.kind(n) == xml::NodeKind::Element; }

std::string subtree_text(const Document& doc, NodeId element) { return doc.string_value(element); }

// Position of e among its parent's children of the same local name, and
// their count. Small parents are scanned; a parent with many children (the
// lines of an invoice) is counted once into the cache, so paths stay linear.
std::pair<unsigned, unsigned> sibling_position(const Document& doc, NodeId parent, NodeId e, PathCache* cache) {
  constexpr unsigned kScanLimit = 64;
  if (cache) {
    auto it = cache->positions.find(e);
    if (it != cache->positions.end()) return it->second;
  }
  const xml::StringId name = doc.local_name_id(e);
  unsigned k = 0, count = 0, children = 0;
  // Once a parent shows a 65th element child of whatever name, the scan is given up and all its
  // children are counted below. Without a cache there is nowhere to keep that work, so the scan
  // runs to the end.
  for (NodeId c : doc.children(parent)) {
    if (!is_element(doc, c)) continue;
    if (++children > kScanLimit && cache) break;
    if (doc.local_name_id(c) != name) continue;
    ++count;
    if (c == e) k = count;
  }
  if (children <= kScanLimit || !cache) return {k, count};
  std::unordered_map<xml::StringId, unsigned> counts;
  std::vector<std::pair<NodeId, unsigned>> seen;
  for (NodeId c : doc.children(parent)) {
    if (!is_element(doc, c)) continue;
    // The position is known at once, but the count only after the last child, hence the second
    // loop. Children named A, B, A are seen as 1, 1, 2 and stored as {1, 2}, {1, 1}, {2, 2}.
    seen.emplace_back(c, ++counts[doc.local_name_id(c)]);
  }
  for (auto [c, pos] : seen) cache->positions[c] = {pos, counts[doc.local_name_id(c)]};
  return cache->positions[e];
}

void append_segment(const Document& doc, NodeId e, PathCache* cache, std::string& path) {
  path += '/';
  std::string_view uri = doc.namespace_uri(e);
  if (!uri.empty()) {
    // Run only on a cache miss or without a cache. A namespace with an empty prefix is written
    // without a colon.
    auto written = [&] {
      auto prefix = doc.lookup_prefix(e, uri);
      return prefix && !prefix->empty() ? std::string(*prefix) + ":" : std::string();
    };
    if (cache) {
      // The same namespace may carry another prefix elsewhere in the document, so the scope id
      // fills the lower half of the key.
      std::uint64_t key = (std::uint64_t{doc.namespace_id(e)} << 32) | doc.scope_id(e);
      auto it = cache->prefixes.find(key);
      if (it == cache->prefixes.end()) it = cache->prefixes.emplace(key, written()).first;
      path += it->second;
    } else {
      path += written();
    }
  }
  path += doc.local_name(e);
  NodeId parent = doc.parent(e);
  if (parent != xml::kNoNode && is_element(doc, parent)) {
    auto [k, count] = sibling_position(doc, parent, e, cache);
    // A sole child of its name gets no index; two of them give [1] and [2]. The count goes by
    // local name, whatever the namespace.
    if (count >= 2) {
      path += '[';
      path += std::to_string(k);
      path += ']';
    }
  }
}

std::optional<NodeId> first_on_path(const Document& doc, NodeId node, std::string_view path);

}  // namespace

bool name_matches(std::string_view step, std::string_view local_name) {
  // For "cac:Party|ram:X" the rounds compare "Party", then "X"; an alternative with no bar behind
  // it is the last.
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
  // Each step replaces the set by its matching children, which keeps document order. A path that
  // is empty or only slashes returns node itself.
  std::vector<NodeId> current{node};
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view step = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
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
  // Most elements hold a single text node: trim it in place, copy once.
  NodeId first = doc.first_child(element);
  if (first != xml::kNoNode && doc.next_sibling(first) == xml::kNoNode && doc.kind(first) == xml::NodeKind::Text) {
    std::string_view t = trim_ws(doc.value(first));
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  std::string all = subtree_text(doc, element);
  std::string_view t = trim_ws(all);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Text raw_text_at(const Document& doc, NodeId node, std::string_view path) {
  auto found = first_on_path(doc, node, path);
  if (!found) return std::nullopt;
  return subtree_text(doc, *found);
}

Text attribute_value(const Document& doc, NodeId element, std::string_view local_name) {
  if (!is_element(doc, element)) return std::nullopt;
  for (NodeId a : doc.attributes(element)) {
    if (doc.local_name(a) != local_name) continue;
    std::string_view v = trim_ws(doc.value(a));
    // The first attribute of that name decides; a blank one counts as absent.
    if (v.empty()) return std::nullopt;
    return std::string(v);
  }
  return std::nullopt;
}

bool is_charge_indicator(std::string_view t) {
  if (t == "1") return true;
  if (t.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "true"[i]) return false;
  }
  return true;
}

std::string element_path(const Document& doc, NodeId element, PathCache* cache) {
  if (!is_element(doc, element)) return {};
  // Paths of ancestors are shared by many recorded values and are memoised;
  // the element's own segment is appended fresh.
  std::vector<NodeId> chain;
  std::string path;
  // Climbs until an ancestor's path is known or the parent is no element; chain then holds the
  // missing ancestors, innermost first.
  for (NodeId n = doc.parent(element); n != xml::kNoNode && is_element(doc, n); n = doc.parent(n)) {
    if (cache) {
      auto it = cache->paths.find(n);
      if (it != cache->paths.end()) {
        path = it->second;
        break;
      }
    }
    chain.push_back(n);
  }
  // Going outermost first makes path a full ancestor path after each segment, ready to be stored:
  // "/Invoice", then "/Invoice/cac:InvoiceLine[2]".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    append_segment(doc, *it, cache, path);
    if (cache) cache->paths.emplace(*it, path);
  }
  append_segment(doc, element, cache, path);
  return path;
}

void push_field(FieldRecorder& rec, std::string_view bt, std::string value, const Document& doc, NodeId element) {
  // The context is taken as it stands now, so a line's position must be set before its fields are
  // read.
  rec.fields.push_back(BtField{std::string(bt), std::string(bt_label(bt)), std::move(value),
                               element_path(doc, element, &rec.paths), rec.context});
}

namespace {

// First element that find_path would return, without building the lists: a
// depth-first walk over the steps visits matches in document order.
std::optional<NodeId> first_on_path(const Document& doc, NodeId node, std::string_view path) {
  std::string_view steps[16];
  std::size_t n = 0;
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t slash = path.find('/', pos);
    std::string_view step = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    pos = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
    if (step.empty()) continue;
    if (n == 16) {  // longer than any reader path: take the general walk
      auto all = find_path(doc, node, path);
      return all.empty() ? std::nullopt : std::optional<NodeId>(all.front());
    }
    steps[n++] = step;
  }
  if (n == 0) return node;
  NodeId at[16];
  std::size_t depth = 0;
  // at[d] is the child being tried for steps[d]; entries deeper than depth are stale until the
  // walk goes down again.
  at[0] = doc.first_child(node);
  while (true) {
    NodeId c = at[depth];
    if (c == xml::kNoNode) {
      // This level is used up, so the element above it was a dead end and gives way to its next
      // sibling. If only the second of two Party elements has an ID, "Party/ID" fails under the
      // first, steps back and succeeds under the second.
      if (depth == 0) return std::nullopt;
      --depth;
      at[depth] = doc.next_sibling(at[depth]);
      continue;
    }
    if (is_element(doc, c) && name_matches(steps[depth], doc.local_name(c))) {
      if (depth + 1 == n) return c;
      ++depth;
      at[depth] = doc.first_child(c);
      continue;
    }
    at[depth] = doc.next_sibling(c);
  }
}

}  // namespace

Text read_bt_field(FieldRecorder& rec, const Document& doc, NodeId node, std::string_view path, std::string_view bt) {
  auto found = first_on_path(doc, node, path);
  if (!found) return std::nullopt;
  // Only the first element on the path counts: if it is blank, nothing is recorded and no later
  // match is tried.
  Text t = node_text(doc, *found);
  if (t) push_field(rec, bt, *t, doc, *found);
  return t;
}

std::optional<Identifier> read_identifier(FieldRecorder& rec, const Document& doc, NodeId element,
                                          std::string_view bt) {
  Text t = node_text(doc, element);
  if (!t) return std::nullopt;
  Text scheme = attribute_value(doc, element, "schemeID");
  // The record joins both parts into one text, as in "123  [0088]", while the returned Identifier
  // keeps them apart. It has to be made before the moves below empty them.
  push_field(rec, bt, scheme ? *t + "  [" + *scheme + "]" : *t, doc, element);
  return Identifier{std::move(*t), std::move(scheme)};
}

}  // namespace lr
