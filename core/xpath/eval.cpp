// Evaluation of the expression tree.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/xpath/exprs.h"

namespace lr::xpath::detail {

namespace {

// Evaluates a tree of XPath expressions by recursive calls: an expression appends its result to a
// sequence through eval, or answers a narrower question through ebv, one, any or stream, where
// overrides can stop early or avoid copies. State travels in Ctx, whose focus and frame are
// swapped for nested evaluations and put back by guards, also when an XError passes. Paths feed
// nodes from step to step and merge them into document order where several start nodes meet. Let
// variables other than literals are evaluated on first read. Errors thrown without a source range
// get one from the innermost expression that catches them.
constexpr std::int64_t kMaxRange = 5000000;
constexpr int kMaxCallDepth = 5000;

// Puts the saved focus back on scope exit, also when an XError unwinds the stack, so code that
// sets c.focus for a nested evaluation can leave from any point.
struct FocusGuard {
  Ctx& c;
  Focus saved;
  explicit FocusGuard(Ctx& cc) : c(cc), saved(cc.focus) {}
  ~FocusGuard() { c.focus = saved; }
};

[[noreturn]] void no_context() { raise("XPDY0002", "Es gibt kein Kontextelement."); }

// The reference points at whatever the focus points at and holds as long as that item stays in
// place; take a copy to keep it longer.
const Item& context_item(Ctx& c) {
  if (!c.focus.item) no_context();
  return *c.focus.item;
}

bool node_less(const Item& a, const Item& b) {
  // Nodes of different documents are ordered by document address. That says nothing about the
  // documents, but it stays the same while they are loaded, which sorting needs. std::less gives a
  // total order for unrelated pointers, which a plain < does not promise.
  if (a.doc() != b.doc()) return std::less<const void*>()(a.doc(), b.doc());
  return a.node_id() < b.node_id();
}

// An integer is compared in 64 bits, and a big integer counts as no match for a position. A double
// 2.0 matches position 2, while 2.5 and NaN match none.
bool numeric_equals_position(const Item& v, std::int64_t pos) {
  Type t = v.type();
  if (is_integer_type(t)) return !v.is_big_integer() && v.int_value() == pos;
  if (t == Type::Decimal) return v.decimal_value() == Decimal(pos);
  return v.double_value() == static_cast<double>(pos);
}

// Walks an axis from node n. In axis order, reverse axes go nearest first;
// otherwise every axis goes in document order. f returns true to stop.
template <class F>
bool walk_axis(const xml::Document* d, xml::NodeId n, Axis axis, bool axis_order, F&& f) {
  using xml::NodeKind;
  NodeKind k = d->kind(n);
  bool container = k == NodeKind::Element || k == NodeKind::Document;
  switch (axis) {
    case Axis::Self: return f(n);
    case Axis::Child:
      if (!container) return false;
      for (xml::NodeId c = d->first_child(n); c != xml::kNoNode; c = d->next_sibling(c))
        if (f(c)) return true;
      return false;
    case Axis::DescendantOrSelf:
      // The start node is offered first, whatever its kind; the descendant walk below adds the
      // rest. For a text node the result is the node itself alone.
      if (f(n)) return true;
      [[fallthrough]];
    case Axis::Descendant: {
      if (!container) return false;
      // Node ids run in document order, and a subtree fills the ids from n up to, but not
      // including, subtree_end. An element 5 with attribute 6, child 7 and text 8 has the end 9:
      // the loop visits 7 and 8, as attributes share the id range without being descendants.
      xml::NodeId end = d->subtree_end(n);
      for (xml::NodeId i = n + 1; i < end; ++i) {
        if (d->kind(i) == NodeKind::Attribute) continue;
        if (f(i)) return true;
      }
      return false;
    }
    case Axis::Attribute: {
      if (k != NodeKind::Element) return false;
      for (xml::NodeId a : d->attributes(n))
        if (f(a)) return true;
      return false;
    }
    case Axis::Parent: {
      xml::NodeId p = d->parent(n);
      return p != xml::kNoNode && f(p);
    }
    case Axis::Ancestor:
    case Axis::AncestorOrSelf: {
      // Document order wants the outermost ancestor first, but parent links lead outwards, so the
      // chain has to be stored before f is called. The fixed array covers 256 levels; deeper ones
      // spill into the vector.
      xml::NodeId chain[256];
      std::vector<xml::NodeId> more;
      std::size_t count = 0;
      xml::NodeId p = axis == Axis::AncestorOrSelf ? n : d->parent(n);
      if (axis_order) {
        for (; p != xml::kNoNode; p = d->parent(p))
          if (f(p)) return true;
        return false;
      }
      for (; p != xml::kNoNode; p = d->parent(p)) {
        if (count < 256) chain[count++] = p;
        else more.push_back(p);
      }
      // The vector holds the outermost ancestors, so it is read first, and backwards. With 300
      // ancestors, chain has the nearest 256 and more the other 44; the root is the last entry of
      // more and comes out first.
      for (auto it = more.rbegin(); it != more.rend(); ++it)
        if (f(*it)) return true;
      for (std::size_t i = count; i-- > 0;)
        if (f(chain[i])) return true;
      return false;
    }
    case Axis::FollowingSibling: {
      if (k == NodeKind::Attribute) return false;
      for (xml::NodeId s = d->next_sibling(n); s != xml::kNoNode; s = d->next_sibling(s))
        if (f(s)) return true;
      return false;
    }
    case Axis::PrecedingSibling: {
      xml::NodeId p = d->parent(n);
      if (k == NodeKind::Attribute || p == xml::kNoNode) return false;
      if (!axis_order) {
        for (xml::NodeId s = d->first_child(p); s != n && s != xml::kNoNode; s = d->next_sibling(s))
          if (f(s)) return true;
        return false;
      }
      // The siblings are collected forwards and handed out backwards, so that a predicate counts
      // the nearest one as position 1.
      std::vector<xml::NodeId> sibs;
      for (xml::NodeId s = d->first_child(p); s != n && s != xml::kNoNode; s = d->next_sibling(s)) sibs.push_back(s);
      for (auto it = sibs.rbegin(); it != sibs.rend(); ++it)
        if (f(*it)) return true;
      return false;
    }
    case Axis::Following: {
      // Descendants do not belong to the following axis, so a container starts behind its subtree.
      // Other kinds start at the next id; for an attribute that takes in the content of its owner
      // element.
      xml::NodeId start = container ? d->subtree_end(n) : n + 1;
      xml::NodeId total = static_cast<xml::NodeId>(d->size());
      for (xml::NodeId i = start; i < total; ++i) {
        if (d->kind(i) == NodeKind::Attribute) continue;
        if (f(i)) return true;
      }
      return false;
    }
    case Axis::Preceding: {
      // The ids below n include the ancestors of n, which the preceding axis leaves out along with
      // attributes. Since ancestors are elements or documents, the ancestry test is spared for
      // other kinds.
      auto skip = [&](xml::NodeId i) {
        if (d->kind(i) == NodeKind::Attribute) return true;
        NodeKind ik = d->kind(i);
        if ((ik == NodeKind::Element || ik == NodeKind::Document) && d->is_ancestor_or_self(i, n)) return true;
        return false;
      };
      if (axis_order) {
        // The test comes before the decrement, so id 0 is still visited and the loop also holds
        // for an unsigned id.
        for (xml::NodeId i = n; i-- > 0;)
          if (!skip(i) && f(i)) return true;
        return false;
      }
      for (xml::NodeId i = 0; i < n; ++i)
        if (!skip(i) && f(i)) return true;
      return false;
    }
    // The namespace axis is treated as empty, not as an error.
    case Axis::Namespace: return false;
  }
  return false;
}

// A bare name means attributes on the attribute axis and elements on the others; matches_with
// compares the kind of the node with this value.
xml::NodeKind principal_kind(Axis a) {
  return a == Axis::Attribute ? xml::NodeKind::Attribute : xml::NodeKind::Element;
}

// Quick refusal for name tests the document can never satisfy.
bool name_absent(Ctx& c, const NodeTest& t, const xml::Document* d);

// Counts one nested function call for the life of the object. Two limits apply, a number of calls
// and the stack space, because calls differ in how much stack they use.
struct CallDepth {
  Ctx& c;
  explicit CallDepth(Ctx& cc) : c(cc) {
    if (++c.depth > kMaxCallDepth) {
      // A constructor that throws runs no destructor, so the refused call is taken off the count
      // by hand. Depth 5000 still passes, 5001 raises.
      --c.depth;
      raise("XPDY0130", "Die Rekursion ist zu tief.");
    }
    c.check_stack();
  }
  ~CallDepth() { --c.depth; }
};

}  // namespace

// ---------------------------------------------------------------- basics

void raise(std::string_view code, std::string message) {
  XError e;
  e.code = std::string(code);
  e.message = std::move(message);
  throw e;
}

// Sets the source range at once. rethrow_with_span then leaves it alone, so the wider range of an
// enclosing expression does not replace it.
void raise_at(std::string_view code, std::string message, std::uint32_t start, std::uint32_t end) {
  XError e;
  e.code = std::string(code);
  e.message = std::move(message);
  e.start = start;
  e.end = end;
  e.has_span = true;
  throw e;
}

// Call this inside a catch block: the bare throw passes on the exception being handled, and
// without one it ends the program. Since the callers catch by reference, the range written to e
// travels with it. The first range set stays, so the innermost expression is reported.
void rethrow_with_span(XError& e, const Expr* x) {
  if (!e.has_span) {
    e.start = x->start;
    e.end = x->end;
    e.has_span = true;
  }
  throw;
}

void Ctx::check_cancel() {
  // A relaxed load is enough, because no other data is read on the strength of the flag; a
  // cancellation is noticed at one of the next checks.
  if (cancel && cancel->load(std::memory_order_relaxed)) raise("LRXP0001", "Die Auswertung wurde abgebrochen.");
}

void Ctx::check_stack() {
  // The address of the current frame serves as the measure of depth. The stack is taken to grow
  // towards lower addresses, so an address below stack_limit means too little room. A limit of 0
  // turns the check off.
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (stack_limit && here < stack_limit) raise("XPDY0130", "Die Auswertung ist zu tief verschachtelt.");
}

void check_sequence_size(std::size_t items) {
  if (items > kMaxSequenceItems)
    raise("XPDY0130", "Die Folge ist zu lang (mehr als " + std::to_string(kMaxSequenceItems) + " Einträge).");
}

// The first item decides the route. A leading node makes the sequence true whatever follows; after
// any other leading item, a second item is an error. So (node, 1) is true, while (1, node) raises
// FORG0006.
bool ebv_of(const Seq& s) {
  if (s.empty()) return false;
  const Item& f = s[0];
  if (f.is_node()) return true;
  if (s.size() > 1) raise("FORG0006", "Eine Folge aus mehreren atomaren Werten hat keinen Wahrheitswert.");
  Type t = f.type();
  if (t == Type::Boolean) return f.bool_value();
  if (is_stringish(t)) return !f.str().empty();
  if (is_integer_type(t)) return f.is_big_integer() || f.int_value() != 0;
  if (t == Type::Decimal) return !f.decimal_value().is_zero();
  if (t == Type::Double || t == Type::Float) {
    double d = f.double_value();
    // NaN is unequal to 0, so it needs a test of its own to count as false.
    return !(d == 0 || std::isnan(d));
  }
  raise("FORG0006", "Ein Wert des Typs " + f.type_name() + " hat keinen Wahrheitswert.");
}

bool Expr::ebv(Ctx& c) const {
  Scratch s(c);
  eval(c, *s);
  return ebv_of(*s);
}

void Expr::stream(Ctx& c, FnRef<void(const Item&)> f) const {
  Scratch s(c);
  eval(c, *s);
  for (const Item& it : *s) f(it);
}

// Returns false and leaves out untouched for an empty result, which callers turn into an empty
// result of their own.
bool Expr::one(Ctx& c, Item& out) const {
  Scratch s(c);
  eval(c, *s);
  if (s->empty()) return false;
  if (s->size() > 1)
    raise_at("XPTY0004", "Erwartet wird höchstens ein Wert, die Folge hat " + std::to_string(s->size()) + ".", start,
             end);
  out = (*s)[0];
  return true;
}

// f returns true to stop, and that becomes the result. This version evaluates everything before
// the first call of f; overrides may call f during evaluation, and errors that lie behind the
// stopping item are then not raised.
bool Expr::any(Ctx& c, FnRef<bool(const Item&)> f) const {
  Scratch s(c);
  eval(c, *s);
  for (const Item& it : *s)
    if (f(it)) return true;
  return false;
}

bool one_atomized(Ctx& c, const Expr* e, Item& out) {
  if (!e->one(c, out)) return false;
  if (!out.is_atomic()) out = atomize_one(out);
  return true;
}

void eval_atomized(Ctx& c, const Expr* e, Seq& out) {
  // out may already hold results of the caller, so atomizing starts at the first item appended
  // here.
  std::size_t from = out.size();
  e->eval(c, out);
  for (std::size_t i = from; i < out.size(); ++i)
    if (!out[i].is_atomic()) out[i] = atomize_one(out[i]);
}

// The order must be strictly ascending, so two equal neighbours fail the test. sort_nodes depends
// on that: a sequence that passes needs neither sorting nor removal of duplicates.
bool nodes_sorted(const Seq& s) {
  for (std::size_t i = 1; i < s.size(); ++i)
    if (!node_less(s[i - 1], s[i])) return false;
  return true;
}

// Expects nodes only. unique drops equal neighbours, so it has to follow the sort: nodes 4, 2, 4
// of one document become 2, 4, 4 and then 2, 4.
void sort_nodes(Seq& s) {
  if (nodes_sorted(s)) return;
  std::sort(s.begin(), s.end(), node_less);
  s.erase(std::unique(s.begin(), s.end(),
                      [](const Item& a, const Item& b) { return a.doc() == b.doc() && a.node_id() == b.node_id(); }),
          s.end());
}

// ---------------------------------------------------------------- node tests

namespace {

// Interned ids of a name test's name in one document, shared by the runs of
// a thread: a rule set runs hundreds of programs on the same document, and
// looking the names up again in every run would cost more than the steps.
// An entry is valid for one process-wide name number and one loaded
// document, identified by a serial number that is never reused.
struct SharedNameIds {
  std::uint32_t name = 0;
  std::uint64_t doc = 0;
  xml::StringId local = xml::kNoString, ns = xml::kNoString;
  bool missing = false;
};
// Each thread has its own table, so no lock is needed. Name numbers 1 and 4097 share slot 1 and
// displace each other. Name 0 marks an unused slot, as interned numbers start at 1.
thread_local SharedNameIds t_names[4096];

// A name that is not among the strings of the document cannot occur on a node of it, and missing
// lets callers skip the walk. An empty namespace is not missing: it maps to kNoString, the id then
// compared with that of the node.
void lookup_names(const NodeTest& t, const xml::Document* d, NameIds& e) {
  e.local = t.any_local ? xml::kNoString : d->find_string(t.local);
  e.ns = t.ns.empty() ? xml::kNoString : d->find_string(t.ns);
  e.missing = (!t.any_local && e.local == xml::kNoString) || (!t.any_ns && !t.ns.empty() && e.ns == xml::kNoString);
}

}  // namespace

// The numbers hold for the whole process and all threads, hence the static map under a mutex. The
// first name gets 1, because size() is read before the insertion; 0 stays free for tests without a
// number.
std::uint32_t intern_test_name(const NodeTest& t) {
  static std::mutex m;
  static std::unordered_map<std::string, std::uint32_t> names;
  std::string key = std::string(t.any_local ? "*" : "") + (t.any_ns ? "*" : "") + "{" + t.ns + "}" + t.local;
  std::lock_guard<std::mutex> lock(m);
  return names.emplace(key, static_cast<std::uint32_t>(names.size() + 1)).first->second;
}

// Null means that the test has no name to compare. Otherwise the result points into one of 32
// entries in the context and holds until a test with the same low five bits in cache, or another
// document, takes the entry over.
const NameIds* resolve_names(Ctx& c, const NodeTest& t, const xml::Document* d) {
  if (!(t.kind == NodeTest::Name || t.kind == NodeTest::Element || t.kind == NodeTest::Attribute)) return nullptr;
  if (t.any_local && t.any_ns) return nullptr;
  NameIds& e = c.names[static_cast<unsigned>(t.cache) & 31u];
  // The address of the test alone would not do: a later run can have a different test at the same
  // address, and one test can meet several documents.
  if (e.run == c.run_id && e.owner == &t && e.doc == d) return &e;
  e.run = c.run_id;
  e.owner = &t;
  e.doc = d;
  const DocIndex* idx = c.doc_index(d);
  // Without an index there is no serial number to key the shared table with, so the strings are
  // searched directly.
  if (!idx || t.name_number == 0) {
    lookup_names(t, d, e);
    return &e;
  }
  SharedNameIds& g = t_names[t.name_number & 4095u];
  if (g.name == t.name_number && g.doc == idx->serial) {
    e.local = g.local;
    e.ns = g.ns;
    e.missing = g.missing;
    return &e;
  }
  lookup_names(t, d, e);
  g = {t.name_number, idx->serial, e.local, e.ns, e.missing};
  return &e;
}

bool NodeTest::matches(Ctx& c, const xml::Document* d, xml::NodeId n, xml::NodeKind principal) const {
  return matches_with(c, d, n, principal, resolve_names(c, *this, d));
}

bool NodeTest::matches_with(Ctx& c, const xml::Document* d, xml::NodeId n, xml::NodeKind principal,
                            const NameIds* e) const {
  using xml::NodeKind;
  NodeKind k = d->kind(n);
  // A null e means that the kind alone decides. Otherwise interned ids are compared, which spares
  // comparing strings for each node.
  auto names_match = [&]() {
    if (!e) return true;
    if (e->missing) return false;
    if (!any_local && d->local_name_id(n) != e->local) return false;
    if (!any_ns && d->namespace_id(n) != e->ns) return false;
    return true;
  };
  switch (kind) {
    case Name: return k == principal && names_match();
    case AnyKind: return true;
    case Text: return k == NodeKind::Text;
    case Comment: return k == NodeKind::Comment;
    case PI: return k == NodeKind::ProcessingInstruction && (!has_name || d->local_name(n) == pi_target);
    case Element: return k == NodeKind::Element && names_match();
    case Attribute: return k == NodeKind::Attribute && names_match();
    // With an inner test the document must have exactly one element child, which matches, and no
    // text child; comments and processing instructions may stand beside it. ok holds the verdict
    // on the last element, which is enough because a second element fails the count.
    case Document: {
      if (k != NodeKind::Document) return false;
      if (!inner) return true;
      int elements = 0;
      bool ok = false;
      for (xml::NodeId ch : d->children(n)) {
        NodeKind ck = d->kind(ch);
        if (ck == NodeKind::Element) {
          ++elements;
          ok = inner->matches(c, d, ch, NodeKind::Element);
        } else if (ck == NodeKind::Text) {
          return false;
        }
      }
      return elements == 1 && ok;
    }
  }
  return false;
}

namespace {
bool name_absent(Ctx& c, const NodeTest& t, const xml::Document* d) {
  const NameIds* e = resolve_names(c, t, d);
  return e && e->missing;
}

// Calls f(node) for the nodes of the axis that pass the test, in axis order
// or document order. Plain element names use the document index for
// descendants and compare interned ids directly elsewhere.
template <class F>
bool enumerate_step(Ctx& c, const AxisStepExpr& s, const xml::Document* d, xml::NodeId n, bool axis_order, F&& f) {
  using xml::NodeKind;
  const NodeTest& t = s.test;
  const NameIds* ids = resolve_names(c, t, d);
  if (ids && ids->missing) return false;
  bool plain = t.kind == NodeTest::Name && !t.any_local && !t.any_ns;
  if (plain) {
    // Copied before f runs, for the same reason as own below.
    const xml::StringId L = ids->local, N = ids->ns;
    NodeKind k = d->kind(n);
    bool container = k == NodeKind::Element || k == NodeKind::Document;
    // The axes handled here run forwards, so axis order equals document order and axis_order need
    // not be asked. The others go to walk_axis.
    switch (s.axis) {
      case Axis::Child:
        if (!container) return false;
        for (xml::NodeId ch = d->first_child(n); ch != xml::kNoNode; ch = d->next_sibling(ch))
          if (d->kind(ch) == NodeKind::Element && d->local_name_id(ch) == L && d->namespace_id(ch) == N && f(ch))
            return true;
        return false;
      case Axis::Attribute:
        if (k != NodeKind::Element) return false;
        for (xml::NodeId at : d->attributes(n))
          if (d->local_name_id(at) == L && d->namespace_id(at) == N && f(at)) return true;
        return false;
      case Axis::Descendant:
      case Axis::DescendantOrSelf: {
        if (s.axis == Axis::DescendantOrSelf && k == NodeKind::Element && d->local_name_id(n) == L &&
            d->namespace_id(n) == N && f(n))
          return true;
        if (!container) return false;
        if (const DocIndex* idx = c.doc_index(d)) {
          auto it = idx->elements.find(DocIndex::key(L, N));
          if (it == idx->elements.end()) return false;
          const auto& v = it->second;
          // The list must be ascending. upper_bound leaves out n itself, which was dealt with
          // above, and lower_bound stops before the end of the subtree: for ids 3, 8, 12, 20 with
          // n = 8 and end 15, only 12 is visited.
          auto lo = std::upper_bound(v.begin(), v.end(), n);
          auto hi = std::lower_bound(lo, v.end(), d->subtree_end(n));
          for (auto p = lo; p != hi; ++p) {
            c.tick();
            if (f(*p)) return true;
          }
          return false;
        }
        xml::NodeId end = d->subtree_end(n);
        for (xml::NodeId i = n + 1; i < end; ++i) {
          c.tick();
          if (d->kind(i) == NodeKind::Element && d->local_name_id(i) == L && d->namespace_id(i) == N && f(i))
            return true;
        }
        return false;
      }
      default: break;
    }
  }
  xml::NodeKind pk = principal_kind(s.axis);
  // A copy: predicates run by f may look up other names into the same entry.
  const NameIds own = ids ? *ids : NameIds{};
  const NameIds* names = ids ? &own : nullptr;
  // Long walks (every node of a large document) stay cancellable.
  return walk_axis(d, n, s.axis, axis_order, [&](xml::NodeId m) {
    c.tick();
    return t.matches_with(c, d, m, pk, names) && f(m);
  });
}
}  // namespace

// ---------------------------------------------------------------- leaves

bool LiteralExpr::ebv(Ctx&) const {
  Seq s{value};
  return ebv_of(s);
}

void ContextItemExpr::eval(Ctx& c, Seq& out) const { out.push_back(context_item(c)); }
bool ContextItemExpr::one(Ctx& c, Item& out) const {
  out = context_item(c);
  return true;
}
bool ContextItemExpr::ebv(Ctx& c) const {
  const Item& it = context_item(c);
  if (it.is_node()) return true;
  Seq s{it};
  return ebv_of(s);
}
bool ContextItemExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const { return f(context_item(c)); }

namespace {
Item root_of(Ctx& c, const Expr* e) {
  const Item& it = context_item(c);
  if (!it.is_node()) raise_at("XPTY0020", "Das Kontextelement ist kein Knoten.", e->start, e->end);
  const xml::Document* d = it.doc();
  // Every node of a tree descends from its node 0: no walk up the ancestors,
  // which would cost the depth for each context node.
  const xml::NodeId r = d->root();
  // A tree can have a root of another kind, such as a lone element; asking for the document root
  // is then an error and does not yield that node.
  if (d->kind(r) != xml::NodeKind::Document)
    raise_at("XPDY0050", "Die Wurzel ist kein Dokumentknoten.", e->start, e->end);
  return Item::node(d, r);
}
}  // namespace

void RootExpr::eval(Ctx& c, Seq& out) const { out.push_back(root_of(c, this)); }
bool RootExpr::one(Ctx& c, Item& out) const {
  out = root_of(c, this);
  return true;
}

void PositionExpr::eval(Ctx& c, Seq& out) const {
  Item it;
  one(c, it);
  out.push_back(it);
}
bool PositionExpr::one(Ctx& c, Item& out) const {
  if (!c.focus.item) raise_at("XPDY0002", "Es gibt kein Kontextelement.", start, end);
  // The numbers are whatever the code that set the focus put there. Some places set the size to 0
  // where the expression is known not to read it, so that knowledge has to hold.
  out = Item::integer(last ? c.focus.size : c.focus.pos);
  return true;
}

namespace {
// Evaluates a variable on its first read and keeps the value, so an unread variable costs nothing
// and raises nothing. The expression runs under the focus of its binding: in let $x := position(),
// later reads inside a predicate still give the position at the let.
const Seq& force(Ctx& c, Slot& s, const Expr* site) {
  if (!s.ready) {
    if (!s.pending) raise_at("XPDY0002", "Die Variable hat keinen Wert.", site->start, site->end);
    FocusGuard g(c);
    c.focus = s.pending_focus;
    // The item that the saved focus points to may have changed or gone since the binding, so the
    // copy in the slot takes its place.
    if (s.has_pending_item) c.focus.item = &s.pending_item;
    const Expr* e = s.pending;
    s.pending = nullptr;  // a failure leaves the slot unusable rather than looping
    // Built aside, so that a failure halfway leaves no partial sequence in the slot.
    Seq tmp;
    e->eval(c, tmp);
    s.value = std::move(tmp);
    s.ready = true;
  }
  return s.value;
}
}  // namespace

// The reference points into the slot and holds until the slot is bound again.
const Seq& VarRefExpr::value(Ctx& c) const { return force(c, c.frame->slots[static_cast<std::size_t>(slot)], this); }

void VarRefExpr::eval(Ctx& c, Seq& out) const {
  const Seq& v = value(c);
  out.insert(out.end(), v.begin(), v.end());
}
bool VarRefExpr::one(Ctx& c, Item& out) const {
  const Seq& v = value(c);
  if (v.empty()) return false;
  if (v.size() > 1)
    raise_at("XPTY0004", "Erwartet wird höchstens ein Wert, $" + name + " hat " + std::to_string(v.size()) + ".", start,
             end);
  out = v[0];
  return true;
}
bool VarRefExpr::ebv(Ctx& c) const { return ebv_of(value(c)); }
bool VarRefExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const {
  const Seq& v = value(c);
  for (const Item& it : v)
    if (f(it)) return true;
  return false;
}

// ---------------------------------------------------------------- control

void SequenceExpr::eval(Ctx& c, Seq& out) const {
  for (const Expr* e : items) e->eval(c, out);
}
// Passes f on from operand to operand, so operands behind the stopping item are not evaluated.
bool SequenceExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const {
  for (const Expr* e : items)
    if (e->any(c, f)) return true;
  return false;
}

// Has to run before the body. The old value is dropped because a let inside a loop binds the same
// slot again, and a ready flag left set would give the value of the previous round.
void LetExpr::bind(Ctx& c) const {
  Slot& s = c.frame->slots[static_cast<std::size_t>(slot)];
  s.value.clear();
  s.ready = false;
  // These values are stored at once: they need no focus, and deferring them would cost more than
  // evaluating them.
  if (value->kind() == ExprKind::Literal || value->kind() == ExprKind::Empty) {
    value->eval(c, s.value);
    s.ready = true;
    s.pending = nullptr;
    return;
  }
  s.pending = value;
  s.pending_focus = c.focus;
  s.has_pending_item = c.focus.item != nullptr;
  // The item is copied because the focus points into a sequence that may be rewritten before the
  // variable is read; apply_predicate, for one, moves items about in place.
  if (s.has_pending_item) s.pending_item = *c.focus.item;
}

void LetExpr::eval(Ctx& c, Seq& out) const {
  bind(c);
  body->eval(c, out);
}
bool LetExpr::ebv(Ctx& c) const {
  bind(c);
  return body->ebv(c);
}
bool LetExpr::one(Ctx& c, Item& out) const {
  bind(c);
  return body->one(c, out);
}
void LetExpr::stream(Ctx& c, FnRef<void(const Item&)> f) const {
  bind(c);
  body->stream(c, f);
}
bool LetExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const {
  bind(c);
  return body->any(c, f);
}

// The input is complete before the slot is first written. The body then runs to its end for one
// item before the next takes the slot, so results come in input order. Checking the size after
// each round stops nested loops before they fill the memory.
void ForExpr::eval(Ctx& c, Seq& out) const {
  Scratch in_seq(c);
  in->eval(c, *in_seq);
  Slot& s = c.frame->slots[static_cast<std::size_t>(slot)];
  for (const Item& it : *in_seq) {
    s.value.clear();
    s.value.push_back(it);
    s.ready = true;
    s.pending = nullptr;
    body->eval(c, out);
    check_sequence_size(out);
    c.tick();
  }
}

bool QuantifiedExpr::ebv(Ctx& c) const {
  Slot& s = c.frame->slots[static_cast<std::size_t>(slot)];
  // Both quantifiers are one search: some looks for an item whose body is true, every for one
  // whose body is false. For every $x in (1, 2, 3) satisfies $x < 2, item 2 ends the search and
  // the result is false. Empty input finds nothing, so every is true and some is false.
  bool found = in->any(c, [&](const Item& it) {
    s.value.clear();
    s.value.push_back(it);
    s.ready = true;
    s.pending = nullptr;
    c.tick();
    bool b = body->ebv(c);
    return every ? !b : b;
  });
  return every ? !found : found;
}

// The branch not chosen is not evaluated and so raises nothing. The methods below hand their own
// question to the branch, which keeps its short cuts.
void IfExpr::eval(Ctx& c, Seq& out) const { (cond->ebv(c) ? then_ : else_)->eval(c, out); }
bool IfExpr::ebv(Ctx& c) const { return (cond->ebv(c) ? then_ : else_)->ebv(c); }
bool IfExpr::one(Ctx& c, Item& out) const { return (cond->ebv(c) ? then_ : else_)->one(c, out); }
bool IfExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const { return (cond->ebv(c) ? then_ : else_)->any(c, f); }

bool LogicExpr::ebv(Ctx& c) const {
  // Left to right, stopping as soon as one operand decides.
  for (const Expr* e : ops) {
    bool v = e->ebv(c);
    if (is_and && !v) return false;
    if (!is_and && v) return true;
  }
  // Reached when no operand decided: all were true for an and, all false for an or.
  return is_and;
}

// ---------------------------------------------------------------- comparisons

namespace {

// Mirrors the operator for exchanged operands: 3 < x becomes x > 3. The operators left to the
// default are returned unchanged.
Cmp swap_cmp(Cmp op) {
  switch (op) {
    case Cmp::Lt: return Cmp::Gt;
    case Cmp::Le: return Cmp::Ge;
    case Cmp::Gt: return Cmp::Lt;
    case Cmp::Ge: return Cmp::Le;
    default: return op;
  }
}

// One pair of a general comparison where x may be a node: a node compared
// with a string or number needs no copy of its text.
bool compare_general(Ctx& c, const Item& x, const Item& y, Cmp op) {
  if (x.is_node() && y.is_atomic()) {
    xml::NodeKind k = x.doc()->kind(x.node_id());
    // Comments and processing instructions atomize to strings, not to untyped values, so the short
    // cuts for untyped text below would be wrong for them.
    if (k != xml::NodeKind::Comment && k != xml::NodeKind::ProcessingInstruction) {
      Type ty = y.type();
      if (is_string_family(ty) || ty == Type::AnyURI || ty == Type::UntypedAtomic) {
        std::string buf;
        std::string_view v = node_string_view(x.doc(), x.node_id(), buf);
        // compare promises no more than a sign, so the result is reduced to -1, 0 or 1 before
        // apply_cmp sees it.
        int r = v.compare(y.str());
        return apply_cmp(r < 0 ? -1 : (r > 0 ? 1 : 0), op);
      }
      if (ty == Type::Double || (is_numeric(ty) && ty != Type::Float)) {
        std::string buf;
        std::string_view v = node_string_view(x.doc(), x.node_id(), buf);
        // Untyped text compared with a number is read as a double, and white space around it does
        // not count, so a node with the text 7 between blanks equals 7.
        std::string_view t = trim_ws(v);
        auto d = parse_double_lexical(t);
        if (!d) {
          // Let the general rules raise the conversion error.
          return general_compare_pair(atomize_one(x), y, op, c.implicit_tz);
        }
        return general_compare_pair(Item::dbl(*d), y, op, c.implicit_tz);
      }
    }
  }
  // The conditional produces a temporary here, which the const reference keeps alive until the
  // function ends.
  const Item& a = x.is_atomic() ? x : atomize_one(x);
  if (y.is_atomic()) return general_compare_pair(a, y, op, c.implicit_tz);
  return general_compare_pair(a, atomize_one(y), op, c.implicit_tz);
}

}  // namespace

bool GeneralCmpExpr::ebv(Ctx& c) const {
  try {
    // With a literal on one side the other side need not be collected first, and any can stop at
    // the first pair that holds. A literal on the left changes sides, and the operator must be
    // mirrored with it.
    if (r->kind() == ExprKind::Literal) {
      const Item& lit = static_cast<const LiteralExpr*>(r)->value;
      return l->any(c, [&](const Item& x) { return compare_general(c, x, lit, op); });
    }
    if (l->kind() == ExprKind::Literal) {
      const Item& lit = static_cast<const LiteralExpr*>(l)->value;
      Cmp sw = swap_cmp(op);
      return r->any(c, [&](const Item& x) { return compare_general(c, x, lit, sw); });
    }
    Scratch rs(c);
    eval_atomized(c, r, *rs);
    // No pair can be formed with an empty side, so the left operand is not evaluated.
    if (rs->empty()) return false;
    const Seq& right = *rs;
    return l->any(c, [&](const Item& x) {
      // A single right value can use the route that avoids copying the node text. With several,
      // the left item is atomized once and reused for the inner loop.
      if (x.is_node() && right.size() == 1) return compare_general(c, x, right[0], op);
      Item a = x.is_atomic() ? x : atomize_one(x);
      for (const Item& y : right)
        if (general_compare_pair(a, y, op, c.implicit_tz)) return true;
      return false;
    });
  } catch (XError& e) {
    rethrow_with_span(e, this);
  }
}

// An empty operand gives an empty result, not false; ebv below answers false for both.
void ValueCmpExpr::eval(Ctx& c, Seq& out) const {
  try {
    Item a, b;
    if (!one_atomized(c, l, a)) return;
    if (!one_atomized(c, r, b)) return;
    out.push_back(Item::boolean(value_compare(a, b, op, c.implicit_tz)));
  } catch (XError& e) {
    rethrow_with_span(e, this);
  }
}

bool ValueCmpExpr::ebv(Ctx& c) const {
  try {
    Item a, b;
    if (!one_atomized(c, l, a)) return false;
    if (!one_atomized(c, r, b)) return false;
    return value_compare(a, b, op, c.implicit_tz);
  } catch (XError& e) {
    rethrow_with_span(e, this);
  }
}

// An empty side ends the work before the kinds are checked, so an empty sequence against a number
// raises nothing when the empty side is on the left.
void NodeCmpExpr::eval(Ctx& c, Seq& out) const {
  Item a, b;
  if (!l->one(c, a)) return;
  if (!r->one(c, b)) return;
  if (!a.is_node() || !b.is_node()) raise_at("XPTY0004", "Knotenvergleiche verlangen Knoten.", start, end);
  bool res = false;
  switch (op) {
    case Is: res = a.doc() == b.doc() && a.node_id() == b.node_id(); break;
    case Before: res = node_less(a, b); break;
    case After: res = node_less(b, a); break;
  }
  out.push_back(Item::boolean(res));
}

// ---------------------------------------------------------------- arithmetic

namespace {
// An untyped bound is cast, but other types must already be integers: a double 3.0 raises even
// though its value is whole.
Item range_bound(const Item& v0, const Expr* e) {
  Item v = v0.type() == Type::UntypedAtomic ? cast_to(v0, Type::Integer) : v0;
  if (!is_integer_type(v.type()))
    raise_at("XPTY0004", "Die Grenzen von „to“ müssen ganze Zahlen sein, nicht " + v.type_name() + ".", e->start,
             e->end);
  return v;
}
}  // namespace

// Gives the count without building the range. Decimals are used because the difference of two
// 64-bit bounds can exceed 64 bits. 3 to 7 gives 7 - 3 + 1 = 5.
Decimal RangeExpr::length(Ctx& c) const {
  Item a, b;
  if (!one_atomized(c, l, a) || !one_atomized(c, r, b)) return Decimal();
  Decimal x = range_bound(a, l).integer_value(), y = range_bound(b, r).integer_value();
  if (x > y) return Decimal();
  return y - x + Decimal(1);
}

bool RangeExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const {
  // Lazy: a comparison with a long range stops at the first match.
  Item a, b;
  if (!one_atomized(c, l, a) || !one_atomized(c, r, b)) return false;
  Item from = range_bound(a, l), to = range_bound(b, r);
  if (from.is_big_integer() || to.is_big_integer()) {
    for (Decimal i = from.integer_value(), y = to.integer_value(); i <= y; i = i + Decimal(1)) {
      c.tick();
      if (f(Item::integer(i))) return true;
    }
    return false;
  }
  std::int64_t t = to.int_value();
  for (std::int64_t i = from.int_value(); i <= t; ++i) {
    c.tick();
    if (f(Item::integer(i))) return true;
    // Leaves before ++i, which would overflow if the bound is the largest 64-bit integer.
    if (i == t) break;
  }
  return false;
}

void RangeExpr::eval(Ctx& c, Seq& out) const {
  Item a, b;
  if (!one_atomized(c, l, a)) return;
  if (!one_atomized(c, r, b)) return;
  Item from = range_bound(a, l), to = range_bound(b, r);
  if (from.is_big_integer() || to.is_big_integer()) {
    // Bounds beyond 64 bits: fine as long as the range itself is short.
    Decimal x = from.integer_value(), y = to.integer_value();
    if (x > y) return;
    // The length is one more than the difference, so a difference of 5000000 is already refused
    // and at most 5000000 values pass.
    if (y - x >= Decimal(kMaxRange))
      raise_at("XPDY0130", "Der Bereich ist zu groß (höchstens " + std::to_string(kMaxRange) + " Werte).", start, end);
    for (Decimal i = x; i <= y; i = i + Decimal(1)) out.push_back(Item::integer(i));
    return;
  }
  std::int64_t f = from.int_value(), t = to.int_value();
  if (f > t) return;
  // Computed in double because t - f could overflow for bounds near both ends of the 64-bit range.
  // Once this check has passed, the integer subtraction below fits.
  if (static_cast<double>(t) - static_cast<double>(f) >= static_cast<double>(kMaxRange))
    raise_at("XPDY0130", "Der Bereich ist zu groß (höchstens " + std::to_string(kMaxRange) + " Werte).", start, end);
  out.reserve(out.size() + static_cast<std::size_t>(t - f + 1));
  for (std::int64_t i = f;; ++i) {
    out.push_back(Item::integer(i));
    if (i == t) break;
  }
}

void ArithExpr::eval(Ctx& c, Seq& out) const {
  Item v;
  if (one(c, v)) out.push_back(std::move(v));
}

// An empty left operand ends the work before the right one is evaluated, so an error on the right
// is then not raised.
bool ArithExpr::one(Ctx& c, Item& out) const {
  try {
    Item a, b;
    if (!one_atomized(c, l, a)) return false;
    if (!one_atomized(c, r, b)) return false;
    out = arithmetic(op, a, b, c.implicit_tz);
    return true;
  } catch (XError& e) {
    rethrow_with_span(e, this);
  }
}

void UnaryExpr::eval(Ctx& c, Seq& out) const {
  try {
    Item a;
    if (!one_atomized(c, e, a)) return;
    if (minus) {
      out.push_back(negate(a));
      return;
    }
    // The plus sign changes nothing but untyped values, yet it must still refuse whatever is not a
    // number. For the minus sign the type rules are left to negate.
    if (a.type() == Type::UntypedAtomic) a = cast_to(a, Type::Double);
    if (!is_numeric(a.type())) raise("XPTY0004", "Das Vorzeichen ist für " + a.type_name() + " nicht definiert.");
    out.push_back(a);
  } catch (XError& x) {
    rethrow_with_span(x, this);
  }
}

// ---------------------------------------------------------------- set operators

void SetOpExpr::eval(Ctx& c, Seq& out) const {
  Scratch a(c), b(c);
  l->eval(c, *a);
  r->eval(c, *b);
  // Both operands are checked before they are combined, since the ordering and the node references
  // below expect nodes.
  for (const Seq* s : {&*a, &*b})
    for (const Item& it : *s)
      if (!it.is_node())
        raise_at("XPTY0004", "Mengenoperatoren verlangen Knoten, nicht " + it.type_name() + ".", start, end);
  if (op == Union) {
    a->insert(a->end(), b->begin(), b->end());
    sort_nodes(*a);
    out.insert(out.end(), a->begin(), a->end());
    return;
  }
  sort_nodes(*a);
  sort_nodes(*b);
  std::unordered_set<NodeRef, NodeRefHash> right;
  for (const Item& it : *b) right.insert(it.as_node());
  for (const Item& it : *a) {
    bool in = right.count(it.as_node()) > 0;
    // One test serves both operators: intersect keeps nodes found on the right, except keeps those
    // not found. For 1, 2, 3 against 2, intersect gives 2 and except gives 1 and 3. The left side
    // is already sorted without duplicates, so the output is too.
    if ((op == Intersect) == in) out.push_back(it);
  }
}

bool SetOpExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const {
  // A union can pass on the nodes of its operands as they come. A node on both sides can then
  // reach f twice, and document order is not kept, so f must bear both. The other operators need
  // the whole right side first.
  if (op != Union) return Expr::any(c, f);
  auto check = [&](const Item& it) {
    if (!it.is_node())
      raise_at("XPTY0004", "Mengenoperatoren verlangen Knoten, nicht " + it.type_name() + ".", start, end);
    return f(it);
  };
  return l->any(c, check) || r->any(c, check);
}

bool SetOpExpr::ebv(Ctx& c) const {
  if (op != Union) return Expr::ebv(c);
  return any(c, [](const Item&) { return true; });
}

// ---------------------------------------------------------------- types

void TypeExpr::eval(Ctx& c, Seq& out) const {
  Scratch s(c);
  e->eval(c, *s);
  bool ok = type.matches(c, *s);
  if (op == InstanceOf) {
    out.push_back(Item::boolean(ok));
    return;
  }
  // The sequence is passed on unchanged or refused; unlike a cast, nothing is converted.
  if (!ok) raise_at("XPDY0050", "Der Wert hat nicht den Typ " + type.text() + ".", start, end);
  out.insert(out.end(), s->begin(), s->end());
}

std::optional<std::string> StaticNs::resolve(std::string_view prefix) const {
  // Searched from the end, so a later binding hides an earlier one of the same prefix. An unbound
  // empty prefix means no namespace, while any other unbound prefix gives nullopt.
  for (auto it = ns->rbegin(); it != ns->rend(); ++it)
    if (it->first == prefix) return it->second;
  if (prefix.empty()) return std::string();
  return std::nullopt;
}

// castable turns a wrong number of items or an unsuitable source type into an answer, where a cast
// raises. Errors from evaluating or atomizing the operand are raised in both cases.
bool CastExpr::one(Ctx& c, Item& out) const {
  try {
    Scratch s(c);
    eval_atomized(c, e, *s);
    if (s->size() > 1) {
      if (castable) {
        out = Item::boolean(false);
        return true;
      }
      raise("XPTY0004", "Umgewandelt werden kann nur ein einzelner Wert.");
    }
    if (s->empty()) {
      if (castable) {
        out = Item::boolean(allow_empty);
        return true;
      }
      // With allow_empty the empty sequence casts to itself, which is reported by returning false
      // so that eval appends nothing.
      if (allow_empty) return false;
      raise("XPTY0004", "Die leere Folge kann nicht umgewandelt werden.");
    }
    const Item& v = (*s)[0];
    if (target == Type::QName &&
        !(v.type() == Type::QName || is_string_family(v.type()) || v.type() == Type::UntypedAtomic)) {
      if (castable) {
        out = Item::boolean(false);
        return true;
      }
      raise("XPTY0004", "Nach xs:QName umgewandelt werden können nur Zeichenketten.");
    }
    if (castable) {
      out = Item::boolean(castable_to(v, target, ns));
      return true;
    }
    out = cast_to(v, target, ns);
    return true;
  } catch (XError& x) {
    rethrow_with_span(x, this);
  }
}

void CastExpr::eval(Ctx& c, Seq& out) const {
  Item v;
  if (one(c, v)) out.push_back(std::move(v));
}

// ---------------------------------------------------------------- predicates

void apply_predicate(Ctx& c, const Expr* p, Seq& s) {
  if (s.empty()) return;
  // Fixed before filtering, so last() means the original length throughout. It is at least 1 here,
  // which s.back() below depends on.
  const std::int64_t n = static_cast<std::int64_t>(s.size());
  // A numeric predicate names a position, counted from 1. On (a, b, c) the value 2 keeps b; 0, 2.5
  // and NaN leave nothing.
  auto keep_position = [&](const Item& v) {
    for (std::int64_t i = 0; i < n; ++i)
      if (numeric_equals_position(v, i + 1)) {
        Item keep = s[static_cast<std::size_t>(i)];
        s.clear();
        s.push_back(std::move(keep));
        return;
      }
    s.clear();
  };
  if (p->kind() == ExprKind::Literal) {
    const Item& v = static_cast<const LiteralExpr*>(p)->value;
    if (is_numeric(v.type())) {
      keep_position(v);
      return;
    }
    if (!p->ebv(c)) s.clear();
    return;
  }
  if (p->kind() == ExprKind::Last) {
    Item keep = s.back();
    s.clear();
    s.push_back(std::move(keep));
    return;
  }
  // Without use of the focus the predicate has the same value for all items, so one evaluation is
  // enough: a single number picks a position, anything else keeps all items or none.
  if (!p->uses_focus) {
    Scratch v(c);
    p->eval(c, *v);
    if (v->size() == 1 && is_numeric((*v)[0].type())) {
      Item pos = (*v)[0];
      keep_position(pos);
      return;
    }
    if (!ebv_of(*v)) s.clear();
    return;
  }
  FocusGuard g(c);
  // These hints are taken to exclude a numeric result, so the truth value alone decides and its
  // short cuts apply. Otherwise the result must be looked at, because a single number is a
  // position test.
  bool boolean = p->hint == Hint::Boolean || p->hint == Hint::Nodes;
  std::size_t w = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    c.focus = {&s[static_cast<std::size_t>(i)], i + 1, n};
    bool keep;
    if (boolean) {
      keep = p->ebv(c);
    } else {
      Scratch v(c);
      p->eval(c, *v);
      if (v->size() == 1 && is_numeric((*v)[0].type())) keep = numeric_equals_position((*v)[0], i + 1);
      else keep = ebv_of(*v);
    }
    // Kept items move forward in place. w does not pass i, so only items already tested are
    // overwritten and the current focus item stays intact. Keeping the first and third of four
    // items copies the third to second place, and resize then cuts to two.
    if (keep) {
      if (w != static_cast<std::size_t>(i)) s[w] = s[static_cast<std::size_t>(i)];
      ++w;
    }
    c.tick();
  }
  s.resize(w);
}

// ---------------------------------------------------------------- axis steps

namespace {

// The first predicate of a step for one candidate at its position, as
// apply_predicate decides it for a predicate that reads the focus but never
// the context size.
bool inline_predicate_keeps(Ctx& c, const Expr* p, const Item& it, std::int64_t pos) {
  FocusGuard g(c);
  // The candidates are still being found, so their number is unknown and the size is set to 0. The
  // predicate must not read last().
  c.focus = {&it, pos, 0};
  bool keep;
  if (p->hint == Hint::Boolean || p->hint == Hint::Nodes) {
    keep = p->ebv(c);
  } else {
    Scratch v(c);
    p->eval(c, *v);
    if (v->size() == 1 && is_numeric((*v)[0].type())) keep = numeric_equals_position((*v)[0], pos);
    else keep = ebv_of(*v);
  }
  c.tick();
  return keep;
}

}  // namespace

// Appends the nodes that the step finds from one start node. Several predicates run one after the
// other over stored candidates, because the second counts positions among the survivors of the
// first.
void AxisStepExpr::apply(Ctx& c, const xml::Document* d, xml::NodeId n, Seq& out) const {
  if (preds.empty()) {
    enumerate_step(c, *this, d, n, false, [&](xml::NodeId m) {
      out.push_back(Item::node(d, m));
      return false;
    });
    return;
  }
  if (first_pred_inline && preds.size() == 1) {
    apply_each(c, d, n, [&](const Item& it) { out.push_back(it); });
    return;
  }
  Scratch cand(c);
  std::size_t done = 0;
  if (first_pred_inline) {
    std::int64_t pos = 0;
    enumerate_step(c, *this, d, n, true, [&](xml::NodeId m) {
      Item it = Item::node(d, m);
      if (inline_predicate_keeps(c, preds[0], it, ++pos)) cand->push_back(it);
      return false;
    });
    // The first predicate has been applied during the walk. Running it again would count positions
    // among its survivors and drop further nodes.
    done = 1;
  } else {
    // The walk goes in axis order because positions count away from the start node: on a reverse
    // axis, 1 is the nearest node.
    enumerate_step(c, *this, d, n, true, [&](xml::NodeId m) {
      cand->push_back(Item::node(d, m));
      return false;
    });
  }
  for (std::size_t k = done; k < preds.size(); ++k) {
    apply_predicate(c, preds[k], *cand);
    if (cand->empty()) return;
  }
  // On a reverse axis the predicates have counted nearest first, so the survivors are turned round
  // into document order. From the fourth child, preceding-sibling::* gives the candidates 3, 2, 1
  // and, if all are kept, the output 1, 2, 3.
  if (is_reverse(axis)) out.insert(out.end(), cand->rbegin(), cand->rend());
  else out.insert(out.end(), cand->begin(), cand->end());
}

// Calls apply for the cases it cannot stream, while apply calls this for a single inline
// predicate. The conditions in the two methods must stay complementary, or they would call each
// other without end.
void AxisStepExpr::apply_each(Ctx& c, const xml::Document* d, xml::NodeId n, FnRef<void(const Item&)> f) const {
  if (preds.empty() || (first_pred_inline && preds.size() == 1)) {
    std::int64_t pos = 0;
    enumerate_step(c, *this, d, n, !preds.empty(), [&](xml::NodeId m) {
      Item it = Item::node(d, m);
      if (preds.empty() || inline_predicate_keeps(c, preds[0], it, ++pos)) f(it);
      return false;
    });
    return;
  }
  Scratch s(c);
  apply(c, d, n, *s);
  for (const Item& it : *s) f(it);
}

bool AxisStepExpr::apply_any(Ctx& c, const xml::Document* d, xml::NodeId n, FnRef<bool(const Item&)> f) const {
  // Without predicates f runs during the walk and can end it. With predicates the result of the
  // step is complete before f sees the first node.
  if (preds.empty()) return enumerate_step(c, *this, d, n, false, [&](xml::NodeId m) { return f(Item::node(d, m)); });
  if (name_absent(c, test, d)) return false;
  Scratch s(c);
  apply(c, d, n, *s);
  for (const Item& it : *s)
    if (f(it)) return true;
  return false;
}

namespace {
const Item& context_node(Ctx& c, const Expr* e) {
  const Item& it = context_item(c);
  if (!it.is_node()) raise_at("XPTY0020", "Das Kontextelement ist kein Knoten.", e->start, e->end);
  return it;
}
}  // namespace

void AxisStepExpr::eval(Ctx& c, Seq& out) const {
  const Item& it = context_node(c, this);
  apply(c, it.doc(), it.node_id(), out);
}

bool AxisStepExpr::ebv(Ctx& c) const {
  return any(c, [](const Item&) { return true; });
}

bool AxisStepExpr::one(Ctx& c, Item& out) const {
  const Item& it = context_node(c, this);
  bool found = false;
  // The callback lets the walk go on after the first node, because a second one must raise. No
  // sequence of all the nodes is needed to find that out.
  apply_any(c, it.doc(), it.node_id(), [&](const Item& n) {
    if (found) raise_at("XPTY0004", "Erwartet wird höchstens ein Knoten, der Schritt liefert mehrere.", start, end);
    out = n;
    found = true;
    return false;
  });
  return found;
}

bool AxisStepExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const {
  const Item& it = context_node(c, this);
  return apply_any(c, it.doc(), it.node_id(), f);
}

void AxisStepExpr::stream(Ctx& c, FnRef<void(const Item&)> f) const {
  const Item& it = context_node(c, this);
  apply_each(c, it.doc(), it.node_id(), f);
}

// ---------------------------------------------------------------- paths

bool reads_focus_only_for_root(const Expr* e) {
  // True if the focus serves only to find the document root, so that all nodes of one document
  // give the same value. /a/b qualifies, while b/c depends on the node itself.
  if (!e->uses_focus) return true;
  switch (e->kind()) {
    case ExprKind::Root: return true;
    // Later steps, like the predicates of a filter, run under a focus of their own, so it is
    // enough to examine where the expression begins.
    case ExprKind::Path: return reads_focus_only_for_root(static_cast<const PathExpr*>(e)->first);
    case ExprKind::Filter: return reads_focus_only_for_root(static_cast<const FilterExpr*>(e)->base);
    case ExprKind::Sequence:
      for (const Expr* item : static_cast<const SequenceExpr*>(e)->items)
        if (!reads_focus_only_for_root(item)) return false;
      return true;
    default: break;
  }
  if (const auto* set = dynamic_cast<const SetOpExpr*>(e))
    return reads_focus_only_for_root(set->l) && reads_focus_only_for_root(set->r);
  return false;
}

bool is_descendant_attribute_pair(const Expr* dos, const Expr* attribute) {
  // Recognises //@id as it stands in a step list: descendant-or-self::node() without predicates,
  // then an attribute step with a plain name and no predicates. One search in the attribute index
  // can answer both.
  if (dos->kind() != ExprKind::AxisStep || attribute->kind() != ExprKind::AxisStep) return false;
  const auto* d = static_cast<const AxisStepExpr*>(dos);
  const auto* a = static_cast<const AxisStepExpr*>(attribute);
  return d->axis == Axis::DescendantOrSelf && d->test.kind == NodeTest::AnyKind && d->preds.empty() &&
         a->axis == Axis::Attribute && a->test.is_plain_element_name() && a->preds.empty();
}

namespace {

bool one_document(const Seq& s) {
  for (const Item& it : s)
    if (it.doc() != s.front().doc()) return false;
  return true;
}

// Attribute nodes named by `test` on n and its descendants, in document
// order; false when the document has no index.
bool indexed_attributes(Ctx& c, const NodeTest& test, const xml::Document* d, xml::NodeId n, FnRef<bool(xml::NodeId)> f,
                        bool& stopped) {
  // There are two answers: the return value tells whether an index exists, and stopped whether f
  // ended the search. A name unknown to the document is a valid empty answer, so it returns true
  // and the caller does not fall back to a walk.
  const DocIndex* idx = c.doc_index(d);
  if (!idx) return false;
  stopped = false;
  const NameIds* ids = resolve_names(c, test, d);
  if (ids && ids->missing) return true;
  // ids is read without a null check, which requires a test with a plain name; the callers
  // establish that through is_descendant_attribute_pair.
  auto it = idx->attributes.find(DocIndex::key(ids->local, ids->ns));
  if (it == idx->attributes.end()) return true;
  const auto& v = it->second;
  // An element's attributes follow it directly, inside its subtree.
  auto lo = std::upper_bound(v.begin(), v.end(), n);
  auto hi = std::lower_bound(lo, v.end(), d->subtree_end(n));
  for (auto p = lo; p != hi; ++p) {
    c.tick();
    if (f(*p)) {
      stopped = true;
      return true;
    }
  }
  return true;
}

}  // namespace

namespace {

// The result of a step that is not an axis step: nodes in document order,
// or only other values.
void finish_expression_step(const Expr* st, Seq& next) {
  // Repeated atomic values stay, while sort_nodes removes repeated nodes. An empty result passes
  // through.
  bool nodes = false, others = false;
  for (const Item& x : next) (x.is_node() ? nodes : others) = true;
  if (nodes && others)
    raise_at("XPTY0018", "Ein Pfadschritt liefert Knoten und andere Werte gemischt.", st->start, st->end);
  if (nodes) sort_nodes(next);
}

}  // namespace

void PathExpr::eval(Ctx& c, Seq& out) const {
  Scratch cur(c), next(c);
  first->eval(c, *cur);
  // The result ends up in cur; next is the spare buffer.
  eval_steps(c, 0, steps.size(), *cur, *next);
  if (out.empty()) std::swap(out, *cur);  // the nodes move over whole; no second copy of a long result
  else out.insert(out.end(), cur->begin(), cur->end());
}

void PathExpr::stream(Ctx& c, FnRef<void(const Item&)> f) const {
  const std::size_t n = steps.size();
  const Expr* last_step = n ? steps[n - 1] : nullptr;
  // The final step can be streamed if it is an axis step, but not as the second half of a
  // descendant and attribute pair: eval_steps can use the index only when it gets both halves.
  if (!last_step || last_step->kind() != ExprKind::AxisStep ||
      (n > 1 && is_descendant_attribute_pair(steps[n - 2], last_step))) {
    Expr::stream(c, f);
    return;
  }
  Scratch cur(c), next(c);
  first->eval(c, *cur);
  eval_steps(c, 0, n - 1, *cur, *next);
  if (cur->size() != 1) {
    // Several starting nodes need the merge into document order.
    eval_steps(c, n - 1, n, *cur, *next);
    for (const Item& it : *cur) f(it);
    return;
  }
  const Item& start_node = (*cur)[0];
  if (!start_node.is_node())
    raise_at("XPTY0019", "Links von „/“ steht ein Wert des Typs " + start_node.type_name() + ", kein Knoten.", start,
             last_step->start);
  static_cast<const AxisStepExpr*>(last_step)->apply_each(c, start_node.doc(), start_node.node_id(), f);
}

// Runs the steps from the first index up to, but not including, the second. At the top of each
// round cur holds the input and next is empty; on return cur holds the result. A pair handled at
// once uses up two steps, hence the extra ++i in those branches.
void PathExpr::eval_steps(Ctx& c, std::size_t from, std::size_t until, Seq& cur_ref, Seq& next_ref) const {
  Seq* cur = &cur_ref;
  Seq* next = &next_ref;
  for (std::size_t i = from; i < until; ++i) {
    // Once nothing is left, the later steps are not evaluated and raise nothing.
    if (cur->empty()) return;
    const Expr* st = steps[i];
    for (const Item& it : *cur)
      if (!it.is_node())
        raise_at("XPTY0019", "Links von „/“ steht ein Wert des Typs " + it.type_name() + ", kein Knoten.", start,
                 st->start);
    if (i + 1 < until && is_descendant_attribute_pair(st, steps[i + 1])) {
      const NodeTest& test = static_cast<const AxisStepExpr*>(steps[i + 1])->test;
      bool indexed = true, stopped = false;
      for (const Item& it : *cur) {
        indexed = indexed_attributes(
            c, test, it.doc(), it.node_id(),
            [&](xml::NodeId a) {
              next->push_back(Item::node(it.doc(), a));
              return false;
            },
            stopped);
        // One document without an index rules out the short cut for the whole input: what was
        // gathered is dropped and the pair runs as ordinary steps.
        if (!indexed) break;
      }
      if (indexed) {
        check_sequence_size(*next);
        // The subtrees of several start nodes can overlap and then give the same attribute twice.
        // A single start node gives them in index order, without repeats.
        if (cur->size() > 1) sort_nodes(*next);
        std::swap(*cur, *next);
        next->clear();
        ++i;
        continue;
      }
      next->clear();
    }
    if (eval_step_pair(c, i, until, *cur, *next)) {
      std::swap(*cur, *next);
      next->clear();
      ++i;
      continue;
    }
    if (st->kind() == ExprKind::AxisStep) {
      auto* ax = static_cast<const AxisStepExpr*>(st);
      for (const Item& it : *cur) {
        ax->apply(c, it.doc(), it.node_id(), *next);
        check_sequence_size(*next);
        c.tick();
      }
      // Different start nodes can reach the same node, as two siblings do on the parent axis.
      if (cur->size() > 1) sort_nodes(*next);
    } else {
      FocusGuard g(c);
      const std::int64_t n = static_cast<std::int64_t>(cur->size());
      bool done = false;
      if (root_only[i] && n > 1 && one_document(*cur)) {
        // Every node gives the same value: one evaluation serves all when
        // it yields nodes (repeated values need the loop below).
        c.focus = {&(*cur)[0], 1, n};
        st->eval(c, *next);
        c.tick();
        // Also true for an empty result, and rightly so: the loop below would find nothing either.
        done = std::all_of(next->begin(), next->end(), [](const Item& x) { return x.is_node(); });
        // If the step yields one string for three nodes, the result must be three strings, so the
        // trial value is dropped and the loop starts afresh.
        if (!done) next->clear();
      }
      for (std::int64_t k = 0; k < n && !done; ++k) {
        c.focus = {&(*cur)[static_cast<std::size_t>(k)], k + 1, n};
        st->eval(c, *next);
        check_sequence_size(*next);
        c.tick();
      }
      finish_expression_step(st, *next);
    }
    std::swap(*cur, *next);
    next->clear();
  }
}

// Runs two steps at once: the nodes of steps[i] go one by one into steps[i + 1] without being
// stored as a sequence. If the pair does not qualify it returns false with next untouched, and the
// caller runs steps[i] by itself. After true, both steps are done.
bool PathExpr::eval_step_pair(Ctx& c, std::size_t i, std::size_t until, const Seq& cur, Seq& next) const {
  // Only a step without predicates: it raises nothing, so the errors of the
  // step after it come in the same order as when run one after the other.
  if (i + 1 >= until || cur.size() != 1 || steps[i]->kind() != ExprKind::AxisStep || !item_focus_only[i + 1])
    return false;
  const auto* ax = static_cast<const AxisStepExpr*>(steps[i]);
  if (!ax->preds.empty()) return false;
  // Keeps a descendant and attribute pair together for the index. In x//@id the middle step
  // belongs with @id and must not be joined to x.
  if (i + 2 < until && is_descendant_attribute_pair(steps[i + 1], steps[i + 2])) return false;
  const xml::Document* d = cur[0].doc();
  const xml::NodeId from = cur[0].node_id();
  const Expr* st = steps[i + 1];
  if (st->kind() == ExprKind::AxisStep) {
    const auto* next_ax = static_cast<const AxisStepExpr*>(st);
    std::size_t count = 0;
    ax->apply_each(c, d, from, [&](const Item& it) {
      next_ax->apply(c, d, it.node_id(), next);
      check_sequence_size(next);
      c.tick();
      ++count;
    });
    // Results from different intermediate nodes can repeat or interleave; a single intermediate
    // node leaves nothing to merge.
    if (count > 1) sort_nodes(next);
    return true;
  }
  FocusGuard g(c);
  if (root_only[i + 1]) {
    // As in eval_steps: one evaluation serves every node when it yields nodes.
    Item first;
    std::int64_t count = 0;
    // This walk only counts the nodes and copies the first, since the item handed to the callback
    // does not outlive the call. For a single node, or a result that is not all nodes, the axis is
    // walked again below.
    ax->apply_each(c, d, from, [&](const Item& it) {
      if (count++ == 0) first = it;
    });
    if (count == 0) return true;
    if (count > 1) {
      c.focus = {&first, 1, count};
      st->eval(c, next);
      c.tick();
      if (std::all_of(next.begin(), next.end(), [](const Item& x) { return x.is_node(); })) {
        finish_expression_step(st, next);
        return true;
      }
      next.clear();
    }
  }
  std::int64_t pos = 0;
  ax->apply_each(c, d, from, [&](const Item& it) {
    c.focus = {&it, ++pos, 0};  // the step reads neither position nor size
    st->eval(c, next);
    check_sequence_size(next);
    c.tick();
  });
  finish_expression_step(st, next);
  return true;
}

// Searches depth first: one node is followed through the remaining steps before the next is looked
// at, so an early match ends the search without the whole axis being walked. f can meet the same
// node by several ways and out of document order.
bool PathExpr::any_from(Ctx& c, std::size_t level, const Item& it, FnRef<bool(const Item&)> f) const {
  if (level == steps.size()) return f(it);
  const Expr* st = steps[level];
  if (!it.is_node())
    raise_at("XPTY0019", "Links von „/“ steht ein Wert des Typs " + it.type_name() + ", kein Knoten.", start,
             st->start);
  c.tick();
  if (level + 1 < steps.size() && is_descendant_attribute_pair(st, steps[level + 1])) {
    bool stopped = false;
    const NodeTest& test = static_cast<const AxisStepExpr*>(steps[level + 1])->test;
    // The index answers two steps, so the search goes on two levels further. Without an index f
    // has not been called yet, and the step below can start from the beginning.
    if (indexed_attributes(
            c, test, it.doc(), it.node_id(),
            [&](xml::NodeId a) { return any_from(c, level + 2, Item::node(it.doc(), a), f); }, stopped))
      return stopped;
  }
  if (st->kind() == ExprKind::AxisStep) {
    auto* ax = static_cast<const AxisStepExpr*>(st);
    return ax->apply_any(c, it.doc(), it.node_id(), [&](const Item& n) { return any_from(c, level + 1, n, f); });
  }
  // The callback runs with the caller's focus, so the step's results are
  // collected before the focus is given back.
  Scratch s(c);
  {
    FocusGuard g(c);
    // Position and size are not the true ones; any sends paths whose expression steps read them to
    // the full evaluation instead.
    c.focus = {&it, 1, 1};
    st->eval(c, *s);
  }
  for (const Item& n : *s)
    if (any_from(c, level + 1, n, f)) return true;
  return false;
}

bool PathExpr::any(Ctx& c, FnRef<bool(const Item&)> f) const {
  // Steps that read position() or last() need the whole input of the step.
  for (const Expr* st : steps)
    if (st->kind() != ExprKind::AxisStep && (st->uses_position || st->uses_last)) return Expr::any(c, f);
  return first->any(c, [&](const Item& it) { return any_from(c, 0, it, f); });
}

bool PathExpr::ebv(Ctx& c) const {
  // If the result consists of nodes, the first one settles the answer. Other results need the
  // whole sequence, as their truth depends on both count and value.
  if (hint == Hint::Nodes) return any(c, [](const Item&) { return true; });
  return Expr::ebv(c);
}

// Does not build on any, which can deliver one node several times. The evaluation in Expr::one
// removes duplicates first, so a node reached by two ways still counts as one.
bool PathExpr::one(Ctx& c, Item& out) const { return Expr::one(c, out); }

void FilterExpr::eval(Ctx& c, Seq& out) const {
  Scratch s(c);
  base->eval(c, *s);
  for (const Expr* p : preds) {
    // Positions count over the whole base result, not for each start node: (//a)[1] is at most one
    // node, while //a[1] can give one for each parent.
    apply_predicate(c, p, *s);
    if (s->empty()) return;
  }
  out.insert(out.end(), s->begin(), s->end());
}

// Unlike a path step, this accepts any items on the left, keeps the order of the results and
// leaves duplicates in.
void SimpleMapExpr::eval(Ctx& c, Seq& out) const {
  Scratch s(c);
  l->eval(c, *s);
  FocusGuard g(c);
  const std::int64_t n = static_cast<std::int64_t>(s->size());
  for (std::int64_t k = 0; k < n; ++k) {
    c.focus = {&(*s)[static_cast<std::size_t>(k)], k + 1, n};
    r->eval(c, out);
    check_sequence_size(out);
    c.tick();
  }
}

// ---------------------------------------------------------------- functions

void CallExpr::eval(Ctx& c, Seq& out) const {
  try {
    // The builtin gets the argument expressions here; call_function_item passes it finished
    // sequences instead.
    Args a(c, &args, nullptr, this);
    fn->impl(a, out);
  } catch (XError& e) {
    rethrow_with_span(e, this);
  }
}

bool CallExpr::ebv(Ctx& c) const {
  if (fn->ebv) {
    try {
      Args a(c, &args, nullptr, this);
      return fn->ebv(a);
    } catch (XError& e) {
      rethrow_with_span(e, this);
    }
  }
  // This fallback needs no try of its own, because eval already adds the source range to errors.
  Scratch s(c);
  eval(c, *s);
  return ebv_of(*s);
}

namespace {
std::string builtin_display_name(const Builtin* b) {
  if (b->ns == kFnNamespace) return "fn:" + std::string(b->name);
  if (b->ns == kXsNamespace) return "xs:" + std::string(b->name);
  if (b->ns == "http://www.w3.org/2005/xpath-functions/math") return "math:" + std::string(b->name);
  return "Q{" + std::string(b->ns) + "}" + std::string(b->name);
}
}  // namespace

void FunctionRefExpr::eval(Ctx& c, Seq& out) const {
  auto* f = new FunctionObj();
  Item item = Item::object(Type::Function, f);
  f->builtin = fn;
  f->builtin_arity = arity;
  f->name = builtin_display_name(fn);
  // The function item can be kept beyond the evaluation that made it, so it shares in the
  // ownership of the program.
  f->owner = *c.prog_owner;
  // At its smallest arity such a builtin takes its input from the focus, so the focus is fixed
  // when the reference is made and not when it is called. If there is none now, the later call
  // runs without one too.
  if (fn->focus && arity == fn->min_arity) {
    f->keeps_focus = true;
    if (c.focus.item) {
      f->has_focus_item = true;
      f->focus_item = *c.focus.item;
      f->focus_pos = c.focus.pos;
      f->focus_size = c.focus.size;
    }
  }
  if (args.empty()) {
    f->arity = arity;
  } else {
    int remaining = 0;
    for (const Expr* a : args) {
      // A null argument is a placeholder that stays open in bound. For the arguments (A, ?) bound
      // holds A and one open place, and the arity is 1.
      if (!a) {
        f->bound.emplace_back();
        ++remaining;
      } else {
        Seq v;
        a->eval(c, v);
        f->bound.emplace_back(std::move(v));
      }
    }
    f->arity = remaining;
    f->name.clear();
  }
  out.push_back(std::move(item));
}

void DynamicCallExpr::eval(Ctx& c, Seq& out) const {
  try {
    Item f;
    if (!fn->one(c, f) || !f.is_function())
      raise_at("XPTY0004", "Aufgerufen werden kann nur eine Funktion.", fn->start, fn->end);
    bool partial = std::any_of(args.begin(), args.end(), [](const Expr* a) { return a == nullptr; });
    // The arguments are evaluated before their number is compared with the arity, so an error
    // inside an argument comes ahead of a wrong count.
    std::vector<Seq> vals(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
      if (args[i]) args[i]->eval(c, vals[i]);
    auto* fo = static_cast<const FunctionObj*>(f.object());
    if (static_cast<int>(args.size()) != fo->arity)
      raise_at("XPTY0004",
               "Die Funktion erwartet " + std::to_string(fo->arity) + " Argumente, nicht " +
                   std::to_string(args.size()) + ".",
               start, end);
    if (partial) {
      auto* nf = new FunctionObj();
      nf->builtin = fo->builtin;
      nf->builtin_arity = fo->builtin_arity;
      nf->inline_fn = fo->inline_fn;
      nf->owner = fo->owner;
      nf->captured = fo->captured;
      nf->keeps_focus = fo->keeps_focus;
      nf->has_focus_item = fo->has_focus_item;
      nf->focus_item = fo->focus_item;
      nf->focus_pos = fo->focus_pos;
      nf->focus_size = fo->focus_size;
      Item item = Item::object(Type::Function, nf);
      std::vector<std::optional<Seq>> bound;
      std::size_t k = 0;
      if (fo->bound.empty()) {
        for (std::size_t i = 0; i < args.size(); ++i)
          bound.push_back(args[i] ? std::optional<Seq>(std::move(vals[i])) : std::nullopt);
      } else {
        // The arguments fill the open places from left to right, and a placeholder leaves its
        // place open. Bound (A, open, open) called with (?, B) becomes (A, open, B) with arity 1.
        for (const auto& b : fo->bound) {
          if (b) {
            bound.push_back(b);
          } else {
            bound.push_back(args[k] ? std::optional<Seq>(std::move(vals[k])) : std::nullopt);
            ++k;
          }
        }
      }
      nf->bound = std::move(bound);
      nf->arity = static_cast<int>(std::count(args.begin(), args.end(), nullptr));
      nf->name.clear();
      out.push_back(std::move(item));
      return;
    }
    call_function_item(c, f, vals, out, this);
  } catch (XError& e) {
    rethrow_with_span(e, this);
  }
}

void InlineFunctionExpr::eval(Ctx& c, Seq& out) const {
  auto* f = new FunctionObj();
  Item item = Item::object(Type::Function, f);
  f->inline_fn = this;
  f->owner = *c.prog_owner;
  f->arity = static_cast<int>(param_slots.size());
  f->captured.reserve(captures.size());
  // Copying evaluates captured variables that are still pending. It has to happen now, because a
  // call's frame is emptied and reused once that call ends.
  for (const auto& capture : captures)
    f->captured.push_back(force(c, c.frame->slots[static_cast<std::size_t>(capture.first)], this));
  out.push_back(std::move(item));
}

// The sequences in args may be moved away or coerced in place, so a caller must fill them anew for
// another call. fn must stay alive throughout, as bound values, captured values and the program
// owner are read from its object.
void call_function_item(Ctx& c, const Item& fn, std::vector<Seq>& args, Seq& out, const Expr* site) {
  auto* f = static_cast<const FunctionObj*>(fn.object());
  if (static_cast<int>(args.size()) != f->arity)
    raise("XPTY0004", "Die Funktion erwartet " + std::to_string(f->arity) + " Argumente, nicht " +
                          std::to_string(args.size()) + ".");
  std::vector<Seq> merged;
  std::vector<Seq>* full = &args;
  if (!f->bound.empty()) {
    std::size_t k = 0;
    // The open places take the arguments in order: bound (A, open) with the argument B gives (A,
    // B). The arity check above ensures that args has an entry for each open place.
    for (const auto& b : f->bound) {
      if (b) merged.push_back(*b);
      else merged.push_back(std::move(args[k++]));
    }
    full = &merged;
  }
  CallDepth depth(c);
  c.tick();
  if (f->builtin) {
    FocusGuard g(c);
    // A builtin with a fixed focus gets that one, or none if none was stored; the others run under
    // the focus of the caller.
    if (f->keeps_focus) {
      c.focus = Focus{};
      if (f->has_focus_item) c.focus = {&f->focus_item, f->focus_pos, f->focus_size};
    }
    Args a(c, nullptr, full, site);
    f->builtin->impl(a, out);
    return;
  }
  const InlineFunctionExpr* fe = f->inline_fn;
  // Frames are reused from the run's pool, so a call allocates nothing
  // once the pool is warm.
  struct Lease {
    Ctx& c;
    Frame* f;
    explicit Lease(Ctx& cc) : c(cc) {
      if (c.frame_pool.empty()) {
        f = new Frame();
      } else {
        f = c.frame_pool.back().release();
        c.frame_pool.pop_back();
      }
    }
    // The slots are reset when the frame goes back, also after an error, so that the next call
    // does not take an old value for a ready one.
    ~Lease() {
      for (Slot& s : f->slots) {
        s.value.clear();
        s.pending = nullptr;
        s.ready = false;
        s.has_pending_item = false;
      }
      c.frame_pool.emplace_back(f);
    }
  } lease(c);
  Frame& frame = *lease.f;
  // A frame from the pool may be larger than this function needs; it grows on demand and does not
  // shrink.
  if (frame.slots.size() < static_cast<std::size_t>(fe->frame_size))
    frame.slots.resize(static_cast<std::size_t>(fe->frame_size));
  for (std::size_t i = 0; i < fe->captures.size(); ++i) {
    Slot& s = frame.slots[static_cast<std::size_t>(fe->captures[i].second)];
    s.value.assign(f->captured[i].begin(), f->captured[i].end());
    s.ready = true;
  }
  for (std::size_t i = 0; i < fe->param_slots.size(); ++i) {
    Seq& v = (*full)[i];
    if (fe->param_typed[i]) coerce(c, v, fe->param_types[i], "Argument");
    Slot& s = frame.slots[static_cast<std::size_t>(fe->param_slots[i])];
    s.value.assign(v.begin(), v.end());
    s.ready = true;
  }
  Frame* saved_frame = c.frame;
  FocusGuard g(c);
  // The body has no context item, so reading it there raises XPDY0002 and does not reach the item
  // of the caller.
  c.focus = Focus{};
  c.frame = &frame;
  // Declared after lease and so destroyed before it: the caller's frame is back in c when this one
  // returns to the pool.
  struct Restore {
    Ctx& c;
    Frame* f;
    const std::shared_ptr<const Program_Impl>* owner;
    ~Restore() {
      c.frame = f;
      c.prog_owner = owner;
    }
  } restore{c, saved_frame, c.prog_owner};
  // Functions made in the body belong to the program of this function.
  c.prog_owner = &f->owner;
  if (!fe->has_result_type) {
    fe->body->eval(c, out);
    return;
  }
  // Collected apart from out, so that coerce sees the result of this call and not what the caller
  // already holds there.
  Seq result;
  fe->body->eval(c, result);
  coerce(c, result, fe->result_type, "Ergebnis");
  out.insert(out.end(), result.begin(), result.end());
}

// ---------------------------------------------------------------- sequence types

bool SeqType::matches_item(Ctx& c, const Item& it) const {
  switch (k) {
    case K::AnyItem: return true;
    case K::Empty: return false;
    case K::Atomic: return it.is_atomic() && derives_from(it.type(), atomic);
    case K::Node: {
      if (!it.is_node()) return false;
      if (node.kind == NodeTest::AnyKind) return true;
      xml::NodeKind nk = it.doc()->kind(it.node_id());
      return node.matches(c, it.doc(), it.node_id(),
                          nk == xml::NodeKind::Attribute ? xml::NodeKind::Attribute : xml::NodeKind::Element);
    }
    case K::Function: {
      if (!it.is_function()) return false;
      // A negative arity stands for any function, whatever its signature.
      if (fn_arity < 0) return true;
      auto* f = static_cast<const FunctionObj*>(it.object());
      if (f->arity != fn_arity) return false;
      const InlineFunctionExpr* fe = f->inline_fn;
      if (!fe || !f->bound.empty()) return true;  // built-ins: only the arity is known
      // Parameters are contravariant, the result covariant.
      for (int i = 0; i < fn_arity; ++i)
        if (fe->param_typed[static_cast<std::size_t>(i)] &&
            !seqtype_subtype(fn_params[static_cast<std::size_t>(i)], fe->param_types[static_cast<std::size_t>(i)]))
          return false;
      if (!fn_result.empty()) {
        SeqType any;
        any.occ = Occ::Star;
        const SeqType& actual = fe->has_result_type ? fe->result_type : any;
        if (!seqtype_subtype(actual, fn_result[0])) return false;
      }
      return true;
    }
    case K::Map:
    // No item is recognised as a map or an array, so these types match nothing but an empty
    // sequence that the occurrence allows.
    case K::Array: return false;
  }
  return false;
}

bool seqtype_subtype(const SeqType& a, const SeqType& b) {
  using K = SeqType::K;
  using Occ = SeqType::Occ;
  // The empty sequence fits a type that permits zero items, whatever its item type.
  if (a.k == K::Empty) return b.k == K::Empty || b.occ == Occ::Opt || b.occ == Occ::Star;
  if (b.k == K::Empty) return false;
  // The occurrence of a fits if b permits every count that a permits. One fits all four, and
  // everything fits Star, but Opt does not fit Plus, because it permits none.
  auto occ_ok = [](Occ x, Occ y) {
    if (y == Occ::Star || x == y) return true;
    if (x == Occ::One) return true;
    return false;
  };
  if (!occ_ok(a.occ, b.occ)) return false;
  switch (b.k) {
    case K::AnyItem: return true;
    case K::Atomic: return a.k == K::Atomic && derives_from(a.atomic, b.atomic);
    case K::Node:
      if (a.k != K::Node) return false;
      if (b.node.kind == NodeTest::AnyKind) return true;
      if (a.node.kind != b.node.kind) return false;
      if (!b.node.has_name && (b.node.kind == NodeTest::Element || b.node.kind == NodeTest::Attribute)) return true;
      return a.node.has_name == b.node.has_name && a.node.local == b.node.local && a.node.ns == b.node.ns;
    case K::Function:
      if (a.k != K::Function) return false;
      if (b.fn_arity < 0) return true;
      if (a.fn_arity != b.fn_arity) return false;
      // Parameters are compared the other way round: a function that takes item() can stand where
      // one taking xs:string is asked for, but not the reverse.
      for (std::size_t i = 0; i < a.fn_params.size(); ++i)
        if (!seqtype_subtype(b.fn_params[i], a.fn_params[i])) return false;
      return a.fn_result.empty() || b.fn_result.empty() || seqtype_subtype(a.fn_result[0], b.fn_result[0]);
    default: return false;
  }
}

bool SeqType::matches(Ctx& c, const Seq& s) const {
  if (k == K::Empty) return s.empty();
  // The count is settled before the items are looked at. An empty sequence passes Opt and Star,
  // since no item is left that could fail.
  switch (occ) {
    case Occ::One:
      if (s.size() != 1) return false;
      break;
    case Occ::Opt:
      if (s.size() > 1) return false;
      break;
    case Occ::Plus:
      if (s.empty()) return false;
      break;
    case Occ::Star: break;
  }
  for (const Item& it : s)
    if (!matches_item(c, it)) return false;
  return true;
}

// The text is coarse: any node test reads node(), and a function type loses its signature. The
// empty sequence returns early because it takes no occurrence sign.
std::string SeqType::text() const {
  std::string t;
  switch (k) {
    case K::AnyItem: t = "item()"; break;
    case K::Empty: return "empty-sequence()";
    case K::Atomic: t = "xs:" + std::string(type_local_name(atomic)); break;
    case K::Node: t = "node()"; break;
    case K::Function: t = "function(*)"; break;
    case K::Map: t = "map(*)"; break;
    case K::Array: t = "array(*)"; break;
  }
  switch (occ) {
    case Occ::Opt: t += "?"; break;
    case Occ::Star: t += "*"; break;
    case Occ::Plus: t += "+"; break;
    default: break;
  }
  return t;
}

// Changes s in place until it fits t, or raises with role at the head of the message. Atomic types
// are converted item by item; the check at the end then covers the number of items and, for the
// remaining types, the items themselves.
void coerce(Ctx& c, Seq& s, const SeqType& t, const char* role) {
  if (t.k == SeqType::K::Function) {
    // Function coercion checks the arity; the types are checked by the calls.
    SeqType loose = t;
    // With -1 matches accepts any arity and tests only the count and that the items are functions.
    // The arity loop reads the function objects only while ok holds, since the cast would be
    // invalid for other items.
    loose.fn_arity = -1;
    bool ok = loose.matches(c, s);
    if (ok && t.fn_arity >= 0)
      for (const Item& it : s) ok = ok && static_cast<const FunctionObj*>(it.object())->arity == t.fn_arity;
    if (!ok) raise("XPTY0004", std::string(role) + ": erwartet wird " + t.text() + ".");
    return;
  }
  if (t.k == SeqType::K::Atomic) {
    for (Item& it : s) {
      if (!it.is_atomic()) it = atomize_one(it);
      Type ty = it.type();
      // Untyped values are cast to the required type: an untyped 5 becomes an integer for
      // xs:integer. Numeric covers several types, and there double is used.
      if (ty == Type::UntypedAtomic && t.atomic != Type::AnyAtomic && t.atomic != Type::UntypedAtomic) {
        Type target = t.atomic == Type::Numeric ? Type::Double : t.atomic;
        it = cast_to(it, target);
        continue;
      }
      if (derives_from(ty, t.atomic)) continue;
      // Numbers are promoted upwards, for example integer to double or decimal to float. A double
      // is not narrowed to float and falls through to the error.
      if ((t.atomic == Type::Double || t.atomic == Type::Float) && is_numeric(ty) &&
          !(t.atomic == Type::Float && ty == Type::Double)) {
        it = t.atomic == Type::Double ? Item::dbl(to_double(it)) : Item::flt(static_cast<float>(to_double(it)));
        continue;
      }
      if (t.atomic == Type::String && ty == Type::AnyURI) {
        it = it.with_type(Type::String);
        continue;
      }
      raise("XPTY0004", std::string(role) + ": erwartet wird " + t.text() + ", nicht " + it.type_name() + ".");
    }
  }
  if (!t.matches(c, s)) {
    std::string got =
        s.empty() ? "die leere Folge" : (s.size() == 1 ? s[0].type_name() : std::to_string(s.size()) + " Werte");
    raise("XPTY0004", std::string(role) + ": erwartet wird " + t.text() + ", nicht " + got + ".");
  }
}

}  // namespace lr::xpath::detail
