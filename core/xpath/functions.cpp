// Built-in function table, argument conversion, and the functions on
// sequences, booleans, nodes and function items.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/xpath/exprs.h"
#include "core/xpath/functions.h"

namespace lr::xpath::detail {

// ---------------------------------------------------------------- Args

void Args::seq(std::size_t i, Seq& out) {
  // Arguments come in one of two forms: expressions evaluated on demand against c_, or finished
  // sequences in values_. In the first form every access evaluates argument i again, so a function
  // that needs the items twice keeps them in a local sequence. Callers rely on the items being
  // appended, not on out being replaced.
  if (exprs_) {
    (*exprs_)[i]->eval(c_, out);
    return;
  }
  const Seq& v = (*values_)[i];
  out.insert(out.end(), v.begin(), v.end());
}

void Args::atomized(std::size_t i, Seq& out) {
  // Remembers where this argument starts, because out may already hold items from the caller that
  // must not be atomized. Each non-atomic item is then replaced in place, so the number of items
  // stays the same.
  std::size_t from = out.size();
  seq(i, out);
  for (std::size_t k = from; k < out.size(); ++k)
    if (!out[k].is_atomic()) out[k] = atomize_one(out[k]);
}

// Fetches an argument that may hold at most one item. The return value is false for the empty
// sequence, and out is then left alone in the values_ form; two or more items raise XPTY0004.
bool Args::one(std::size_t i, Item& out) {
  if (exprs_) return (*exprs_)[i]->one(c_, out);
  const Seq& v = (*values_)[i];
  if (v.empty()) return false;
  if (v.size() > 1)
    raise("XPTY0004", "Erwartet wird höchstens ein Wert, das Argument hat " + std::to_string(v.size()) + ".");
  out = v[0];
  return true;
}

// Like one(), but a node is replaced by its atomized value. False still means only "empty"; a
// wrong count raises inside one().
bool Args::atom_opt(std::size_t i, Item& out) {
  if (!one(i, out)) return false;
  if (!out.is_atomic()) out = atomize_one(out);
  return true;
}

// The variant for mandatory arguments: empty becomes an error here instead of a return value. The
// message counts arguments from 1, so index 0 is reported as argument 1.
Item Args::atom(std::size_t i) {
  Item v;
  if (!atom_opt(i, v))
    raise("XPTY0004", "Die leere Folge ist als Argument " + std::to_string(i + 1) + " nicht erlaubt.");
  return v;
}

// Hands the question to the expression itself where there is one, so that no result sequence has
// to be built here just to get a truth value.
bool Args::ebv(std::size_t i) {
  if (exprs_) return (*exprs_)[i]->ebv(c_);
  return ebv_of((*values_)[i]);
}

// Calls f on the items until it returns true, then stops. fn:exists and fn:head use this to look
// no further than the first item; for an empty argument f is never called and the result is false.
bool Args::any(std::size_t i, FnRef<bool(const Item&)> f) {
  if (exprs_) return (*exprs_)[i]->any(c_, f);
  for (const Item& it : (*values_)[i])
    if (f(it)) return true;
  return false;
}

// Returns a view instead of a copy. The view points either into the document or into holder, so
// the caller must keep holder alive and unchanged for as long as it uses the text. nullopt stands
// for the empty sequence, which callers can thus tell apart from a zero-length string.
std::optional<std::string_view> Args::opt_str(std::size_t i, Item& holder) {
  Item it;
  if (!one(i, it)) return std::nullopt;
  if (it.is_node()) {
    xml::NodeKind k = it.doc()->kind(it.node_id());
    // Comments and processing instructions carry their text directly as their value, so the view
    // can go straight into the document without a buffer.
    if (k == xml::NodeKind::Comment || k == xml::NodeKind::ProcessingInstruction) return it.doc()->value(it.node_id());
    std::string buf;
    std::string_view v = node_string_view(it.doc(), it.node_id(), buf);
    // The text was assembled in buf, which dies with this function, so it moves into holder. The
    // view has to be taken again from holder: moving a short string copies its characters to a new
    // address, and the old view would dangle.
    if (!buf.empty() && v.data() == buf.data()) {
      holder = Item::untyped(std::move(buf));
      return holder.str();
    }
    return v;
  }
  if (it.is_function()) raise("FOTY0013", "Eine Funktion kann nicht atomisiert werden.");
  // Numbers, dates and other non-string values are not converted silently: passing 5 where a
  // string is expected raises XPTY0004. Nodes never get this far, since they returned above.
  if (!is_stringish(it.type())) raise("XPTY0004", "Erwartet wird eine Zeichenkette, nicht " + it.type_name() + ".");
  holder = std::move(it);
  return holder.str();
}

// For mandatory strings. The lifetime rule of opt_str applies unchanged: the returned view may
// point into holder.
std::string_view Args::req_str(std::size_t i, Item& holder) {
  auto v = opt_str(i, holder);
  if (!v) raise("XPTY0004", "Die leere Folge ist als Argument " + std::to_string(i + 1) + " nicht erlaubt.");
  return *v;
}

// For functions that treat the empty sequence like a zero-length string; after this call the two
// can no longer be told apart.
std::string_view Args::str(std::size_t i, Item& holder) {
  auto v = opt_str(i, holder);
  return v ? *v : std::string_view();
}

// Untyped values, typically from nodes, are cast to xs:double, while a real xs:string is refused.
// An attribute with the value 5 therefore works as a number, but the string literal '5' raises
// XPTY0004.
double Args::dbl(std::size_t i) {
  Item v = atom(i);
  if (v.type() == Type::UntypedAtomic) v = cast_to(v, Type::Double);
  if (!is_numeric(v.type())) raise("XPTY0004", "Erwartet wird eine Zahl, nicht " + v.type_name() + ".");
  return to_double(v);
}

// Untyped input is cast to xs:integer; an xs:double such as 7.0 is refused even though its value
// is whole. The check for big integers must precede int_value(), because the result has to fit in
// 64 bits.
std::int64_t Args::integer(std::size_t i) {
  Item v = atom(i);
  if (v.type() == Type::UntypedAtomic) v = cast_to(v, Type::Integer);
  if (!is_integer_type(v.type())) raise("XPTY0004", "Erwartet wird eine ganze Zahl, nicht " + v.type_name() + ".");
  if (v.is_big_integer()) raise("FOAR0002", "Die ganze Zahl ist zu groß.");
  return v.int_value();
}

// The empty sequence and a non-function item end in the same error, so callers may cast the object
// of the result to FunctionObj without a further check.
Item Args::function(std::size_t i) {
  Item v;
  if (!one(i, v) || !v.is_function())
    raise("XPTY0004", "Erwartet wird eine Funktion als Argument " + std::to_string(i + 1) + ".");
  return v;
}

// ---------------------------------------------------------------- helpers

const Item& context_item_of(Args& a) {
  // The focus holds a pointer that is null when there is no context item. The returned reference
  // points at that item, so it must not outlive the focus; node_arg copies it.
  const Focus& f = a.ctx().focus;
  if (!f.item) raise("XPDY0002", "Es gibt kein Kontextelement.");
  return *f.item;
}

bool node_arg(Args& a, std::size_t i, Item& out) {
  // An omitted argument and an empty one differ: name() falls back to the context item, while
  // name(()) makes this function return false and lets the caller choose its own empty result.
  if (a.size() <= i) {
    out = context_item_of(a);
    if (!out.is_node()) raise("XPTY0004", "Das Kontextelement ist kein Knoten.");
    return true;
  }
  if (!a.one(i, out)) return false;
  if (!out.is_node()) raise("XPTY0004", "Erwartet wird ein Knoten, nicht " + out.type_name() + ".");
  return true;
}

// An omitted collation is accepted, but an argument that is present and empty raises through
// req_str. sort_impl does its own check because it allows the empty sequence there.
void check_collation(Args& a, std::size_t i) {
  if (a.size() <= i) return;
  Item h;
  std::string_view c = a.req_str(i, h);
  if (c != "http://www.w3.org/2005/xpath-functions/collation/codepoint")
    raise("FOCH0002", "Nur die Codepoint-Kollation wird unterstützt, nicht „" + std::string(c.substr(0, 80)) + "“.");
}

// ---------------------------------------------------------------- table

namespace {

// by_name maps a key from key_of to positions in all. One name may have several entries, which
// find_builtin then tells apart by arity.
struct Table {
  std::vector<Builtin> all;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name;
};

std::string key_of(std::string_view ns, std::string_view local) {
  std::string k(ns);
  // The separator keeps the two parts distinct: without it, namespace "ab" with name "c" and
  // namespace "a" with name "bc" would share one key.
  k += '}';
  k += local;
  return k;
}

const Table& table() {
  // Built on first use, and the language guarantees that concurrent first calls wait for one
  // initialisation. Afterwards the table is const, so the Builtin pointers handed out by
  // find_builtin and all_builtins stay valid until the program ends.
  static const Table t = [] {
    Table t;
    register_core_functions(t.all);
    register_string_functions(t.all);
    register_numeric_functions(t.all);
    // Indexing starts only after the three register functions have run, so functions of one name
    // are found together whichever of them added them, in order of registration.
    for (std::size_t i = 0; i < t.all.size(); ++i) t.by_name[key_of(t.all[i].ns, t.all[i].name)].push_back(i);
    return t;
  }();
  return t;
}

}  // namespace

const Builtin* find_builtin(std::string_view ns, std::string_view local, int arity) {
  const Table& t = table();
  auto it = t.by_name.find(key_of(ns, local));
  if (it == t.by_name.end()) return nullptr;
  for (std::size_t i : it->second) {
    const Builtin& b = t.all[i];
    // A negative max_arity means no upper limit. The first entry that fits wins, so if two arity
    // ranges of one name overlapped, the order of registration would decide.
    if (arity >= b.min_arity && (b.max_arity < 0 || arity <= b.max_arity)) return &b;
  }
  return nullptr;
}

// Ignores arity: a call with the wrong number of arguments gets true here and nullptr from
// find_builtin, which lets a caller distinguish the two mistakes.
bool builtin_name_exists(std::string_view ns, std::string_view local) {
  return table().by_name.count(key_of(ns, local)) > 0;
}

std::vector<const Builtin*> all_builtins() {
  std::vector<const Builtin*> v;
  for (const Builtin& b : table().all) v.push_back(&b);
  return v;
}

// ---------------------------------------------------------------- core functions

namespace {

constexpr std::string_view kFn = kFnNamespace;

void push_bool(Seq& out, bool b) { out.push_back(Item::boolean(b)); }

// Declared ahead because deep_equal_items descends into nodes, while the definition follows below
// it.
bool deep_equal_nodes(const xml::Document* da, xml::NodeId a, const xml::Document* db, xml::NodeId b);

bool deep_equal_items(const Item& x, const Item& y, std::int32_t tz) {
  // This test comes first so that a function on either side raises an error instead of counting as
  // merely unequal to a node or an atomic value.
  if (x.is_function() || y.is_function()) raise("FOTY0015", "Funktionen können nicht verglichen werden.");
  // Nothing is atomized for the comparison: a node never equals an atomic value, even when the
  // texts agree.
  if (x.is_node() != y.is_node()) return false;
  if (x.is_node()) return deep_equal_nodes(x.doc(), x.node_id(), y.doc(), y.node_id());
  // This is the same equality that fn:distinct-values uses, so two atomic values count as equal in
  // both functions or in neither.
  return atomic_equal_for_distinct(x, y, tz);
}

bool deep_equal_nodes(const xml::Document* da, xml::NodeId a, const xml::Document* db, xml::NodeId b) {
  using xml::NodeKind;
  NodeKind ka = da->kind(a), kb = db->kind(b);
  if (ka != kb) return false;
  // Compares local name and namespace but not the prefix: p:a and q:a match when both prefixes are
  // bound to the same URI.
  auto same_name = [&]() {
    return da->local_name(a) == db->local_name(b) && da->namespace_uri(a) == db->namespace_uri(b);
  };
  switch (ka) {
    case NodeKind::Text:
    case NodeKind::Comment: return da->value(a) == db->value(b);
    case NodeKind::Attribute: return same_name() && da->value(a) == db->value(b);
    case NodeKind::ProcessingInstruction: return da->local_name(a) == db->local_name(b) && da->value(a) == db->value(b);
    case NodeKind::Element:
    case NodeKind::Document: {
      if (ka == NodeKind::Element) {
        if (!same_name()) return false;
        // Attribute order does not matter, hence the search by name below. Equal counts are
        // required first, because the loop only proves that each attribute of a has a partner in
        // b; an extra one in b would go unnoticed.
        if (da->attribute_count(a) != db->attribute_count(b)) return false;
        for (xml::NodeId x : da->attributes(a)) {
          bool found = false;
          for (xml::NodeId y : db->attributes(b))
            if (da->local_name(x) == db->local_name(y) && da->namespace_uri(x) == db->namespace_uri(y)) {
              // Attribute names are unique within an element, so the first match by name decides.
              // A different value leaves found false and the search ends.
              found = da->value(x) == db->value(y);
              break;
            }
          if (!found) return false;
        }
      }
      // Keeps just element and text children. A comment or processing instruction inside an
      // element therefore does not affect the result, although two such nodes compared directly do
      // have their values checked.
      auto significant = [](const xml::Document* d, xml::NodeId p) {
        std::vector<xml::NodeId> v;
        for (xml::NodeId c : d->children(p)) {
          NodeKind k = d->kind(c);
          if (k == NodeKind::Element || k == NodeKind::Text) v.push_back(c);
        }
        return v;
      };
      auto ca = significant(da, a), cb = significant(db, b);
      if (ca.size() != cb.size()) return false;
      // Children are compared pairwise in order, and each level of the tree adds one level of
      // recursion.
      for (std::size_t i = 0; i < ca.size(); ++i)
        if (!deep_equal_nodes(da, ca[i], db, cb[i])) return false;
      return true;
    }
  }
  return false;
}

std::string node_name_text(const xml::Document* d, xml::NodeId n) {
  xml::NodeKind k = d->kind(n);
  if (k == xml::NodeKind::ProcessingInstruction) return std::string(d->local_name(n));
  // Document, text and comment nodes have no name and yield the empty string.
  if (k != xml::NodeKind::Element && k != xml::NodeKind::Attribute) return {};
  std::string_view p = d->prefix(n);
  if (p.empty()) return std::string(d->local_name(n));
  return std::string(p) + ":" + std::string(d->local_name(n));
}

// fn:path runs for every failed assert, often on thousands of siblings of one
// parent: the last position found per parent and kind of step is kept per
// thread, and a later sibling counts on from there instead of from the first.
// Entries belong to one loaded document (its serial number, never reused).
struct PositionMemo {
  std::uint64_t doc = 0;
  xml::NodeId parent = xml::kNoNode, node = xml::kNoNode;
  std::uint32_t kind = 0, a = 0, b = 0;
  std::size_t pos = 0;
};
// One table per thread, so no locking is needed. Two parents that fall into the same slot
// overwrite each other, which costs a recount but cannot give a wrong position, as the entry is
// compared in full before use.
thread_local PositionMemo t_positions[64];

// Climbs from n to the document node, collecting one step per level, and joins the steps in
// reverse at the end. A doc_serial of 0 switches the position memo off.
std::string path_of(const xml::Document* d, xml::NodeId n, std::uint64_t doc_serial) {
  using xml::NodeKind;
  std::vector<std::string> parts;
  xml::NodeId cur = n;
  while (cur != xml::kNoNode) {
    NodeKind k = d->kind(cur);
    xml::NodeId parent = d->parent(cur);
    if (k == NodeKind::Document) break;
    // Yields the 1-based position of cur among the siblings that same accepts. The numbers a and b
    // must identify that selection, for an element its name and namespace ids; otherwise an entry
    // for a different name could be taken for this one.
    auto position = [&](auto same, std::uint32_t a = 0, std::uint32_t b = 0) {
      std::size_t before = 0;
      // A node without a parent has no siblings to count and takes position 1.
      if (parent == xml::kNoNode) return std::to_string(before + 1);
      xml::NodeId from = d->first_child(parent);
      PositionMemo* memo = nullptr;
      if (doc_serial != 0) {
        // The mask 63 matches the 64 entries of the table; if one changes, the other must too. b
        // is left out of the slot number but is still compared below.
        memo = &t_positions[(parent * 31u + a + static_cast<std::uint32_t>(k)) & 63u];
        // memo->node < cur works because ids grow in document order among siblings, so the
        // remembered node lies before cur. For an earlier or equal node the count starts again at
        // the first child.
        if (memo->doc == doc_serial && memo->parent == parent && memo->kind == static_cast<std::uint32_t>(k) &&
            memo->a == a && memo->b == b && memo->node < cur) {
          // pos includes the remembered node itself, so counting goes on behind it. If that node
          // was the 3rd match and cur is the next one, before starts at 3, the loop adds nothing
          // and the result is 4.
          before = memo->pos;
          from = d->next_sibling(memo->node);
        }
      }
      for (xml::NodeId s = from; s != cur && s != xml::kNoNode; s = d->next_sibling(s))
        if (same(s)) ++before;
      // Stored even after a full count, so the next later sibling of the same kind profits from
      // it.
      if (memo) *memo = {doc_serial, parent, cur, static_cast<std::uint32_t>(k), a, b, before + 1};
      return std::to_string(before + 1);
    };
    switch (k) {
      case NodeKind::Element: {
        std::string step = "Q{" + std::string(d->namespace_uri(cur)) + "}" + std::string(d->local_name(cur));
        // Comparing interned ids spares a string comparison per sibling. Only elements with the
        // same name and namespace count: in a, b, a the last element becomes Q{}a[2], not [3].
        xml::StringId ln = d->local_name_id(cur), ns = d->namespace_id(cur);
        step += "[" +
                position(
                    [&](xml::NodeId s) {
                      return d->kind(s) == NodeKind::Element && d->local_name_id(s) == ln && d->namespace_id(s) == ns;
                    },
                    ln, ns) +
                "]";
        parts.push_back(step);
        break;
      }
      case NodeKind::Attribute:
        // An attribute needs no position, since its name is already unique within the element. The
        // Q{} form appears only when there is a namespace.
        if (d->namespace_uri(cur).empty()) parts.push_back("@" + std::string(d->local_name(cur)));
        else parts.push_back("@Q{" + std::string(d->namespace_uri(cur)) + "}" + std::string(d->local_name(cur)));
        break;
      case NodeKind::Text:
        parts.push_back("text()[" + position([&](xml::NodeId s) { return d->kind(s) == NodeKind::Text; }) + "]");
        break;
      case NodeKind::Comment:
        parts.push_back("comment()[" + position([&](xml::NodeId s) { return d->kind(s) == NodeKind::Comment; }) + "]");
        break;
      case NodeKind::ProcessingInstruction: {
        std::string_view target = d->local_name(cur);
        parts.push_back("processing-instruction(" + std::string(target) + ")[" +
                        position(
                            [&](xml::NodeId s) {
                              return d->kind(s) == NodeKind::ProcessingInstruction && d->local_name(s) == target;
                            },
                            d->local_name_id(cur)) +
                        "]");
        break;
      }
      default: break;
    }
    cur = parent;
  }
  // Nothing was collected because n is the document node itself.
  if (parts.empty()) return "/";
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += "/" + *it;
  return out;
}

Item make_qname(std::string prefix, std::string uri, std::string local) {
  return Item::object(Type::QName, new QNameObj(std::move(prefix), std::move(uri), std::move(local)));
}

// Untyped values get an error code of their own and are not cast. The reference points into the
// object held by v, so v has to live as long as it is used.
const QNameObj& qname_of(const Item& v) {
  if (v.type() == Type::UntypedAtomic) raise("XPTY0117", "Ein untypisierter Wert ist kein xs:QName.");
  if (v.type() != Type::QName) raise("XPTY0004", "Erwartet wird ein xs:QName, nicht " + v.type_name() + ".");
  return *static_cast<const QNameObj*>(v.object());
}

// Shared by fn:sum and fn:avg, which differ only in the empty case and the final division.
void sum_impl(Args& a, Seq& out, bool average) {
  Scratch s(a.ctx());
  a.atomized(0, *s);
  if (s->empty()) {
    // The average of nothing is the empty sequence, whereas the sum of nothing is the second
    // argument or, without one, the integer 0. That second argument is evaluated only here, so an
    // error in it does not show when there are items to add.
    if (average) return;
    if (a.size() > 1) {
      Item z;
      if (a.atom_opt(1, z)) out.push_back(z);
      return;
    }
    out.push_back(Item::integer(0));
    return;
  }
  std::int32_t tz = a.ctx().implicit_tz;
  Item acc;
  bool first = true;
  bool durations = false;
  // The item is copied on purpose: the cast below changes only the copy and leaves the scratch
  // sequence as it is.
  for (Item v : *s) {
    if (v.type() == Type::UntypedAtomic) v = cast_to(v, Type::Double);
    Type t = v.type();
    bool num = is_numeric(t);
    bool dur = t == Type::YearMonthDuration || t == Type::DayTimeDuration;
    if (!num && !dur) raise("FORG0006", "Summiert werden können nur Zahlen oder Dauern, nicht " + v.type_name() + ".");
    // The first value becomes the start of the sum instead of being added to 0, which keeps its
    // type and lets durations work, as they cannot be added to a number.
    if (first) {
      durations = dur;
      acc = v;
      first = false;
      continue;
    }
    // Numbers of different types may mix, but numbers and durations may not, nor may the two kinds
    // of duration: their sum would have no single type.
    if (durations != dur || (dur && t != acc.type()))
      raise("FORG0006", "Die Werte haben keinen gemeinsamen Typ zum Summieren.");
    acc = arithmetic(Arith::Add, acc, v, tz);
    // Reports progress to the context once per addition, so that long sums are accounted for
    // there.
    a.ctx().tick();
  }
  // Divides by the number of items, which cannot be zero here because the empty case has returned.
  // For (1, 2) that is 3 divided by 2, or 1.5.
  if (average) acc = arithmetic(Arith::Div, acc, Item::integer(static_cast<std::int64_t>(s->size())), tz);
  out.push_back(acc);
}

void minmax_impl(Args& a, Seq& out, bool max) {
  check_collation(a, 1);
  Scratch s(a.ctx());
  a.atomized(0, *s);
  if (s->empty()) return;
  std::int32_t tz = a.ctx().implicit_tz;
  // Promote to a common type first.
  bool any_double = false, any_float = false, any_decimal = false, any_num = false, any_other = false, nan = false;
  // This first pass casts untyped values in place and only collects which types occur, since the
  // common type is not known until the last item has been seen.
  for (Item& v : *s) {
    if (v.type() == Type::UntypedAtomic) v = cast_to(v, Type::Double);
    Type t = v.type();
    if (is_numeric(t)) {
      any_num = true;
      any_double |= t == Type::Double;
      any_float |= t == Type::Float;
      any_decimal |= t == Type::Decimal;
      // NaN is merely noted here. Returning at once would skip the type check of the items that
      // follow and hide an error in them.
      if ((t == Type::Double || t == Type::Float) && std::isnan(v.double_value())) nan = true;
    } else {
      any_other = true;
      if (!(is_stringish(t) || t == Type::Boolean || is_calendar(t) || t == Type::YearMonthDuration ||
            t == Type::DayTimeDuration || t == Type::HexBinary || t == Type::Base64Binary))
        raise("FORG0006", "Werte des Typs " + v.type_name() + " haben keine Ordnung.");
    }
  }
  if (any_num && any_other) raise("FORG0006", "Die Werte haben keinen gemeinsamen Typ.");
  // Promotion only across decimal, float and double; items of derived types
  // keep their own type (the maximum of an xs:int and an xs:short is one of them).
  if (any_num) {
    for (Item& v : *s) {
      // The widest type present wins, in the order double, float, decimal. For (1, 2.5) only
      // any_decimal is set, so 1 becomes the decimal 1; with a double among the items everything
      // becomes a double.
      if (any_double) v = Item::dbl(to_double(v));
      else if (any_float) v = Item::flt(static_cast<float>(to_double(v)));
      else if (any_decimal && is_integer_type(v.type())) v = Item::decimal(to_decimal(v));
    }
  }
  if (any_num) {
    // A single NaN decides the result. It must be handled before the comparison loop, as NaN has
    // no place in an order. Its type follows the promotion above.
    if (nan) {
      out.push_back(any_double ? Item::dbl(NAN) : Item::flt(NAN));
      return;
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < s->size(); ++i) {
    int c = atomic_order((*s)[i], (*s)[best], tz);
    // The comparison is strict, so among equal values the first one is kept.
    if (max ? c > 0 : c < 0) best = i;
  }
  Item r = (*s)[best];
  if (r.type() == Type::AnyURI && any_other) {
    // anyURI and string mixed compare as strings and yield a string
    bool mixed = false;
    for (const Item& v : *s) mixed |= v.type() != Type::AnyURI;
    if (mixed) r = r.with_type(Type::String);
  }
  out.push_back(r);
}

// Positions are rounded with floor(x + 0.5). For start 1.5 and length 2.6 this gives rs = 2 and rl
// = 3, hence end = 5 and the items 2, 3 and 4.
void subsequence_impl(Args& a, Seq& out) {
  Scratch s(a.ctx());
  a.seq(0, *s);
  double start = a.dbl(1);
  double rs = std::floor(start + 0.5);
  bool bounded = a.size() > 2;
  double rl = bounded ? std::floor(a.dbl(2) + 0.5) : 0;
  // A NaN in either argument selects nothing. Infinite values need no case of their own: minus
  // infinity plus infinity makes end NaN, and p < end is then false for each item.
  if (std::isnan(rs) || std::isnan(rl)) return;
  double end = rs + rl;
  for (std::size_t i = 0; i < s->size(); ++i) {
    double p = static_cast<double>(i + 1);
    // Positions before 1 use up length without delivering anything: start 0 with length 3 gives
    // end = 3 and so only items 1 and 2.
    if (p >= rs && (!bounded || p < end)) out.push_back((*s)[i]);
  }
}

void sort_impl(Args& a, Seq& out) {
  if (a.size() > 1) {
    Item coll;
    // Fetched as an item first because an empty collation argument is allowed and means the
    // default; only a value that is present gets checked.
    if (a.one(1, coll)) {
      Item h;
      std::string_view c = a.str(1, h);
      if (c != "http://www.w3.org/2005/xpath-functions/collation/codepoint")
        raise("FOCH0002", "Nur die Codepoint-Kollation wird unterstützt.");
    }
  }
  Scratch s(a.ctx());
  a.seq(0, *s);
  // Keys are computed once per item before sorting, so a key function runs exactly once for each
  // item and not once per comparison.
  std::vector<Seq> keys(s->size());
  Item key_fn;
  bool has_key = a.size() > 2;
  if (has_key) key_fn = a.function(2);
  for (std::size_t i = 0; i < s->size(); ++i) {
    if (has_key) {
      std::vector<Seq> args{Seq{(*s)[i]}};
      Seq r;
      call_function_item(a.ctx(), key_fn, args, r, a.site());
      for (Item& v : r)
        if (!v.is_atomic()) v = atomize_one(v);
      keys[i] = std::move(r);
    } else {
      Seq r;
      atomize_into((*s)[i], r);
      keys[i] = std::move(r);
    }
    for (Item& v : keys[i])
      if (v.type() == Type::UntypedAtomic) v = v.with_type(Type::String);
  }
  std::int32_t tz = a.ctx().implicit_tz;
  // Compares two keys item by item, and the first difference decides. std::stable_sort needs a
  // consistent strict order from this, which is why NaN is treated separately.
  auto less_key = [&](const Seq& x, const Seq& y) {
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
      const Item& p = x[i];
      const Item& q = y[i];
      bool pn = (p.type() == Type::Double || p.type() == Type::Float) && std::isnan(p.double_value());
      bool qn = (q.type() == Type::Double || q.type() == Type::Float) && std::isnan(q.double_value());
      // NaN equals NaN and is smaller than any other value. Two NaNs move on to the next key item;
      // otherwise the side with the NaN comes first.
      if (pn || qn) {
        if (pn && qn) continue;
        return pn;
      }
      int c = atomic_order(p, q, tz);
      if (c != 0) return c < 0;
    }
    // When one key is a prefix of the other, the shorter one comes first, so items with an empty
    // key lead the result.
    return x.size() < y.size();
  };
  std::vector<std::size_t> idx(s->size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  // Sorts indices instead of items, so keys and items keep matching positions. The stable variant
  // preserves the input order of items with equal keys.
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t i, std::size_t j) { return less_key(keys[i], keys[j]); });
  for (std::size_t i : idx) out.push_back((*s)[i]);
}

// Calls f with one argument, which is a whole sequence and need not be a single item. The result
// is appended to out, so fn:for-each can pass its own output directly.
void call1(Args& a, const Item& f, Seq arg, Seq& out) {
  std::vector<Seq> local(1);
  local[0] = std::move(arg);
  call_function_item(a.ctx(), f, local, out, a.site());
}

}  // namespace

// In the rows below, the first flag after the hint is set on functions that read the focus, and
// the second only on functions that deliver at most one item. Rows for plain truth values end with
// a second lambda that returns the bool directly; both lambdas of a row must give the same answer.
void register_core_functions(std::vector<Builtin>& t) {
  // booleans
  t.push_back({kFn, "true", 0, 0, [](Args&, Seq& out) { push_bool(out, true); }, Hint::Boolean, false, true,
               [](Args&) { return true; }});
  t.push_back({kFn, "false", 0, 0, [](Args&, Seq& out) { push_bool(out, false); }, Hint::Boolean, false, true,
               [](Args&) { return false; }});
  t.push_back({kFn, "boolean", 1, 1, [](Args& a, Seq& out) { push_bool(out, a.ebv(0)); }, Hint::Boolean, false, true,
               [](Args& a) { return a.ebv(0); }});
  t.push_back({kFn, "not", 1, 1, [](Args& a, Seq& out) { push_bool(out, !a.ebv(0)); }, Hint::Boolean, false, true,
               [](Args& a) { return !a.ebv(0); }});

  // sequences
  t.push_back({kFn, "exists", 1, 1,
               [](Args& a, Seq& out) { push_bool(out, a.any(0, [](const Item&) { return true; })); }, Hint::Boolean,
               false, true, [](Args& a) { return a.any(0, [](const Item&) { return true; }); }});
  t.push_back({kFn, "empty", 1, 1,
               [](Args& a, Seq& out) { push_bool(out, !a.any(0, [](const Item&) { return true; })); }, Hint::Boolean,
               false, true, [](Args& a) { return !a.any(0, [](const Item&) { return true; }); }});
  t.push_back({kFn, "count", 1, 1,
               [](Args& a, Seq& out) {
                 // a.expr(0) is null when the arguments are finished values, so it is tested
                 // before kind(). The kind check is also what makes the cast to RangeExpr valid.
                 if (a.expr(0) && a.expr(0)->kind() == ExprKind::Range) {
                   // The length of a range needs no materialised range.
                   auto* r = static_cast<const RangeExpr*>(a.expr(0));
                   out.push_back(make_integer(r->length(a.ctx())));
                   return;
                 }
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 out.push_back(Item::integer(static_cast<std::int64_t>(s->size())));
               },
               Hint::Integer, false, true});
  t.push_back({kFn, "sum", 1, 2, [](Args& a, Seq& out) { sum_impl(a, out, false); }, Hint::Numeric, false, true});
  t.push_back({kFn, "avg", 1, 1, [](Args& a, Seq& out) { sum_impl(a, out, true); }, Hint::Numeric, false, true});
  t.push_back({kFn, "max", 1, 2, [](Args& a, Seq& out) { minmax_impl(a, out, true); }, Hint::Atomic, false, true});
  t.push_back({kFn, "min", 1, 2, [](Args& a, Seq& out) { minmax_impl(a, out, false); }, Hint::Atomic, false, true});
  t.push_back({kFn, "data", 0, 1,
               [](Args& a, Seq& out) {
                 if (a.size() == 0) {
                   atomize_into(context_item_of(a), out);
                   return;
                 }
                 a.atomized(0, out);
               },
               Hint::Atomic, true});
  t.push_back({kFn, "reverse", 1, 1, [](Args& a, Seq& out) {
                 // Only the newly added part may be turned round: with x already in out and the
                 // argument (1, 2, 3), the result is x, 3, 2, 1.
                 std::size_t from = out.size();
                 a.seq(0, out);
                 std::reverse(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
               }});
  t.push_back({kFn, "head", 1, 1,
               [](Args& a, Seq& out) {
                 // Returning true from the callback ends the walk after one item. An empty
                 // argument never reaches the callback and leaves out unchanged.
                 a.any(0, [&](const Item& it) {
                   out.push_back(it);
                   return true;
                 });
               },
               Hint::Any, false, true});
  t.push_back({kFn, "tail", 1, 1, [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 // The size check also covers the empty sequence, for which begin() + 1 would lie
                 // past the end.
                 if (s->size() > 1) out.insert(out.end(), s->begin() + 1, s->end());
               }});
  t.push_back({kFn, "subsequence", 2, 3, subsequence_impl});
  t.push_back({kFn, "insert-before", 3, 3, [](Args& a, Seq& out) {
                 Scratch s(a.ctx()), ins(a.ctx());
                 a.seq(0, *s);
                 std::int64_t pos = a.integer(1);
                 a.seq(2, *ins);
                 // Clamping before the subtraction keeps pos - 1 from overflowing at the smallest
                 // integer. With three items, position -2 inserts at the front, and position 10
                 // gives min(9, 3) = 3 and appends.
                 if (pos < 1) pos = 1;
                 std::size_t p =
                     static_cast<std::size_t>(std::min<std::int64_t>(pos - 1, static_cast<std::int64_t>(s->size())));
                 out.insert(out.end(), s->begin(), s->begin() + static_cast<std::ptrdiff_t>(p));
                 out.insert(out.end(), ins->begin(), ins->end());
                 out.insert(out.end(), s->begin() + static_cast<std::ptrdiff_t>(p), s->end());
               }});
  t.push_back({kFn, "remove", 2, 2, [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 std::int64_t pos = a.integer(1);
                 for (std::size_t i = 0; i < s->size(); ++i)
                   if (static_cast<std::int64_t>(i + 1) != pos) out.push_back((*s)[i]);
               }});
  t.push_back({kFn, "unordered", 1, 1, [](Args& a, Seq& out) { a.seq(0, out); }});
  t.push_back({kFn, "distinct-values", 1, 2, [](Args& a, Seq& out) {
                 check_collation(a, 1);
                 Scratch s(a.ctx());
                 a.atomized(0, *s);
                 std::int32_t tz = a.ctx().implicit_tz;
                 struct H {
                   // unused
                   std::int32_t tz;
                   std::size_t operator()(const Item& i) const { return atomic_hash_for_distinct(i, tz); }
                 };
                 struct E {
                   std::int32_t tz;
                   bool operator()(const Item& x, const Item& y) const { return atomic_equal_for_distinct(x, y, tz); }
                 };
                 std::unordered_set<Item, H, E> seen(16, H{tz}, E{tz});
                 // insert() reports whether the value is new, so the first of several equal values
                 // is kept and the input order survives. Hash and equality receive the same time
                 // zone, since equal dates must also hash alike.
                 for (const Item& v : *s)
                   if (seen.insert(v).second) out.push_back(v);
               }});
  t.push_back({kFn, "index-of", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Scratch s(a.ctx());
                 a.atomized(0, *s);
                 Item search = a.atom(1);
                 std::int32_t tz = a.ctx().implicit_tz;
                 for (std::size_t i = 0; i < s->size(); ++i) {
                   const Item& v = (*s)[i];
                   bool eq = false;
                   try {
                     // Untyped values on either side are treated as strings, so an untyped 10 does
                     // not match the number 10.
                     Item x = v.type() == Type::UntypedAtomic ? v.with_type(Type::String) : v;
                     Item y = search.type() == Type::UntypedAtomic ? search.with_type(Type::String) : search;
                     eq = value_compare(x, y, Cmp::Eq, tz);
                   } catch (const XError&) {
                     // Values that cannot be compared count as different instead of ending the
                     // search: looking for 10 in (10, 'a', 10) yields 1 and 3.
                     eq = false;
                   }
                   if (eq) out.push_back(Item::integer(static_cast<std::int64_t>(i + 1)));
                 }
               },
               Hint::Integer});
  t.push_back({kFn, "deep-equal", 2, 3,
               [](Args& a, Seq& out) {
                 check_collation(a, 2);
                 Scratch x(a.ctx()), y(a.ctx());
                 a.seq(0, *x);
                 a.seq(1, *y);
                 // Sequences of different length are unequal at once. The loop also stops at the
                 // first difference, so a function item behind it raises no error.
                 bool eq = x->size() == y->size();
                 for (std::size_t i = 0; eq && i < x->size(); ++i)
                   eq = deep_equal_items((*x)[i], (*y)[i], a.ctx().implicit_tz);
                 push_bool(out, eq);
               },
               Hint::Boolean, false, true});
  t.push_back({kFn, "zero-or-one", 1, 1,
               [](Args& a, Seq& out) {
                 std::size_t from = out.size();
                 a.seq(0, out);
                 // Counts only what this call has added, as out may hold earlier items. Evaluating
                 // straight into out saves a copy; in the error case the exception discards the
                 // result.
                 if (out.size() - from > 1) raise("FORG0003", "fn:zero-or-one erhielt mehr als einen Wert.");
               },
               Hint::Any, false, true});
  t.push_back({kFn, "one-or-more", 1, 1, [](Args& a, Seq& out) {
                 std::size_t from = out.size();
                 a.seq(0, out);
                 if (out.size() == from) raise("FORG0004", "fn:one-or-more erhielt die leere Folge.");
               }});
  t.push_back({kFn, "exactly-one", 1, 1,
               [](Args& a, Seq& out) {
                 std::size_t from = out.size();
                 a.seq(0, out);
                 if (out.size() - from != 1) raise("FORG0005", "fn:exactly-one erhielt nicht genau einen Wert.");
               },
               Hint::Any, false, true});

  // nodes
  t.push_back({kFn, "name", 0, 1,
               [](Args& a, Seq& out) {
                 Item n;
                 if (!node_arg(a, 0, n)) {
                   out.push_back(Item::string(""));
                   return;
                 }
                 out.push_back(Item::string(node_name_text(n.doc(), n.node_id())));
               },
               Hint::String, true, true});
  t.push_back({kFn, "local-name", 0, 1,
               [](Args& a, Seq& out) {
                 Item n;
                 if (!node_arg(a, 0, n)) {
                   out.push_back(Item::string(""));
                   return;
                 }
                 out.push_back(Item::string(std::string(n.doc()->local_name(n.node_id()))));
               },
               Hint::String, true, true});
  t.push_back({kFn, "namespace-uri", 0, 1,
               [](Args& a, Seq& out) {
                 Item n;
                 if (!node_arg(a, 0, n)) {
                   out.push_back(Item::string("", Type::AnyURI));
                   return;
                 }
                 out.push_back(Item::string(std::string(n.doc()->namespace_uri(n.node_id())), Type::AnyURI));
               },
               Hint::String, true, true});
  t.push_back(
      {kFn, "node-name", 0, 1,
       [](Args& a, Seq& out) {
         Item n;
         if (!node_arg(a, 0, n)) return;
         const xml::Document* d = n.doc();
         xml::NodeKind k = d->kind(n.node_id());
         // Document, text and comment nodes have no name and return the empty sequence, unlike
         // fn:name, which gives an empty string for them.
         if (k != xml::NodeKind::Element && k != xml::NodeKind::Attribute && k != xml::NodeKind::ProcessingInstruction)
           return;
         out.push_back(make_qname(std::string(d->prefix(n.node_id())), std::string(d->namespace_uri(n.node_id())),
                                  std::string(d->local_name(n.node_id()))));
       },
       Hint::Atomic, true, true});
  t.push_back({kFn, "nilled", 0, 1,
               [](Args& a, Seq& out) {
                 Item n;
                 if (!node_arg(a, 0, n)) return;
                 // An element always answers false; for other kinds of node the result is the
                 // empty sequence.
                 if (n.doc()->is_element(n.node_id())) push_bool(out, false);
               },
               Hint::Boolean, true, true});
  t.push_back({kFn, "root", 0, 1,
               [](Args& a, Seq& out) {
                 Item n;
                 if (!node_arg(a, 0, n)) return;
                 out.push_back(Item::node(n.doc(), n.doc()->root()));
               },
               Hint::Nodes, true, true});
  t.push_back({kFn, "path", 0, 1,
               [](Args& a, Seq& out) {
                 Item n;
                 if (!node_arg(a, 0, n)) return;
                 const DocIndex* index = a.ctx().doc_index(n.doc());
                 // The serial number ties memo entries to one loaded document. Without an index
                 // there is none, and 0 makes path_of count without the memo.
                 out.push_back(Item::string(path_of(n.doc(), n.node_id(), index ? index->serial : 0)));
               },
               Hint::String, true, true});
  t.push_back({kFn, "has-children", 0, 1,
               [](Args& a, Seq& out) {
                 Item n;
                 if (!node_arg(a, 0, n)) {
                   push_bool(out, false);
                   return;
                 }
                 push_bool(out, n.doc()->first_child(n.node_id()) != xml::kNoNode);
               },
               Hint::Boolean, true, true});
  t.push_back({kFn, "generate-id", 0, 1,
               [](Args& a, Seq& out) {
                 Item n;
                 if (!node_arg(a, 0, n)) {
                   out.push_back(Item::string(""));
                   return;
                 }
                 std::size_t h = std::hash<const void*>()(n.doc()) % 1000003u;
                 out.push_back(Item::string("d" + std::to_string(h) + "n" + std::to_string(n.node_id())));
               },
               Hint::String, true, true});
  t.push_back(
      {kFn, "lang", 1, 2,
       [](Args& a, Seq& out) {
         Item h;
         std::string test = std::string(a.str(0, h));
         Item n;
         if (!node_arg(a, 1, n)) {
           push_bool(out, false);
           return;
         }
         const xml::Document* d = n.doc();
         // Climbs from the node itself to the root; the nearest element with an xml:lang attribute
         // decides. A mismatch there ends the search, and outer declarations are not consulted.
         for (xml::NodeId p = n.node_id(); p != xml::kNoNode; p = d->parent(p)) {
           if (!d->is_element(p)) continue;
           for (xml::NodeId at : d->attributes(p)) {
             if (d->local_name(at) == "lang" && d->namespace_uri(at) == "http://www.w3.org/XML/1998/namespace") {
               std::string v(d->value(at));
               auto lower = [](std::string s) {
                 for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                 return s;
               };
               std::string lv = lower(v), lt = lower(test);
               // Accepts the same language or a more specific one, ignoring case. Testing en
               // against en-US compares en-us with en and finds the hyphen at index 2; eng fails
               // because its next character is not a hyphen.
               push_bool(out, lv == lt ||
                                  (lv.size() > lt.size() && lv.compare(0, lt.size(), lt) == 0 && lv[lt.size()] == '-'));
               return;
             }
           }
         }
         push_bool(out, false);
       },
       Hint::Boolean, true, true});
  t.push_back({kFn, "innermost", 1, 1,
               [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 for (const Item& it : *s)
                   if (!it.is_node()) raise("XPTY0004", "Erwartet werden Knoten.");
                 // In document order a descendant comes after its ancestor, so for each node only
                 // the later ones have to be searched.
                 sort_nodes(*s);
                 for (std::size_t i = 0; i < s->size(); ++i) {
                   const Item& x = (*s)[i];
                   bool has_desc = false;
                   for (std::size_t j = i + 1; j < s->size() && !has_desc; ++j) {
                     const Item& y = (*s)[j];
                     // Node ids have meaning only within their own document; without this check
                     // equal ids from two documents would be confused.
                     if (y.doc() != x.doc()) continue;
                     for (xml::NodeId p = y.doc()->parent(y.node_id()); p != xml::kNoNode; p = y.doc()->parent(p))
                       if (p == x.node_id()) {
                         has_desc = true;
                         break;
                       }
                   }
                   if (!has_desc) out.push_back(x);
                 }
               },
               Hint::Nodes});
  t.push_back({kFn, "outermost", 1, 1,
               [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 for (const Item& it : *s)
                   if (!it.is_node()) raise("XPTY0004", "Erwartet werden Knoten.");
                 // Document order brings ancestors first, so when a node is reached, its topmost
                 // selected ancestor has already been delivered.
                 sort_nodes(*s);
                 for (const Item& x : *s) {
                   bool has_anc = false;
                   for (const Item& y : out) {
                     if (y.doc() != x.doc()) continue;
                     for (xml::NodeId p = x.doc()->parent(x.node_id()); p != xml::kNoNode; p = x.doc()->parent(p))
                       if (p == y.node_id()) {
                         has_anc = true;
                         break;
                       }
                     if (has_anc) break;
                   }
                   if (!has_anc) out.push_back(x);
                 }
               },
               Hint::Nodes});
  // errors and diagnostics
  t.push_back({kFn, "error", 0, 3, [](Args& a, Seq&) {
                 std::string code = "FOER0000";
                 std::string msg = "fn:error wurde aufgerufen.";
                 if (a.size() > 0) {
                   Item q;
                   // Only the local part of the QName becomes the error code. An empty first
                   // argument keeps the default FOER0000.
                   if (a.atom_opt(0, q)) code = qname_of(q).local;
                 }
                 if (a.size() > 1) {
                   Item h;
                   msg = std::string(a.str(1, h));
                 }
                 raise(code, msg);
               }});
  t.push_back({kFn, "trace", 1, 2, [](Args& a, Seq& out) { a.seq(0, out); }});

  // QNames
  t.push_back({kFn, "QName", 2, 2,
               [](Args& a, Seq& out) {
                 Item h1, h2;
                 std::string uri(a.str(0, h1));
                 std::string lex(a.req_str(1, h2));
                 auto colon = lex.find(':');
                 std::string prefix = colon == std::string::npos ? "" : lex.substr(0, colon);
                 std::string local = colon == std::string::npos ? lex : lex.substr(colon + 1);
                 // The text must be valid as it stands, so surrounding blanks are rejected and not
                 // trimmed. With a:b:c the split at the first colon leaves b:c as the local part,
                 // which is no NCName and fails.
                 bool ok = castable_to(Item::string(local), Type::NCName) && lex == collapse_ws(lex) &&
                           (colon == std::string::npos || castable_to(Item::string(prefix), Type::NCName));
                 if (!ok) raise("FOCA0002", "„" + lex.substr(0, 80) + "“ ist kein gültiger QName.");
                 if (!prefix.empty() && uri.empty()) raise("FOCA0002", "Ein Präfix verlangt einen Namensraum.");
                 out.push_back(make_qname(prefix, uri, local));
               },
               Hint::Atomic, false, true});
  t.push_back({kFn, "prefix-from-QName", 1, 1,
               [](Args& a, Seq& out) {
                 Item q;
                 if (!a.atom_opt(0, q)) return;
                 const QNameObj& o = qname_of(q);
                 // A name without a prefix gives the empty sequence, not an empty string.
                 if (!o.prefix.empty()) out.push_back(Item::string(o.prefix, Type::NCName));
               },
               Hint::String, false, true});
  t.push_back({kFn, "local-name-from-QName", 1, 1,
               [](Args& a, Seq& out) {
                 Item q;
                 if (!a.atom_opt(0, q)) return;
                 out.push_back(Item::string(qname_of(q).local, Type::NCName));
               },
               Hint::String, false, true});
  t.push_back({kFn, "namespace-uri-from-QName", 1, 1,
               [](Args& a, Seq& out) {
                 Item q;
                 if (!a.atom_opt(0, q)) return;
                 out.push_back(Item::string(qname_of(q).uri, Type::AnyURI));
               },
               Hint::String, false, true});
  t.push_back({kFn, "resolve-QName", 2, 2,
               [](Args& a, Seq& out) {
                 Item h;
                 auto lex = a.opt_str(0, h);
                 if (!lex) return;
                 Item e;
                 if (!a.one(1, e) || !e.is_node() || !e.doc()->is_element(e.node_id()))
                   raise("XPTY0004", "fn:resolve-QName verlangt ein Element.");
                 // Blanks are collapsed here, whereas fn:QName rejects them.
                 std::string s = collapse_ws(*lex);
                 auto colon = s.find(':');
                 std::string prefix = colon == std::string::npos ? "" : s.substr(0, colon);
                 std::string local = colon == std::string::npos ? s : s.substr(colon + 1);
                 if (!castable_to(Item::string(local), Type::NCName) ||
                     (!prefix.empty() && !castable_to(Item::string(prefix), Type::NCName)))
                   raise("FOCA0002", "„" + s + "“ ist kein gültiger QName.");
                 // The empty prefix asks for the default namespace. If none is declared, the name
                 // simply has no namespace; a missing declaration is an error only for a real
                 // prefix.
                 auto uri = e.doc()->lookup_namespace(e.node_id(), prefix);
                 if (!uri && !prefix.empty()) raise("FONS0004", "Das Präfix „" + prefix + "“ ist nicht deklariert.");
                 out.push_back(make_qname(prefix, uri ? std::string(*uri) : "", local));
               },
               Hint::Atomic, false, true});
  t.push_back({kFn, "namespace-uri-for-prefix", 2, 2,
               [](Args& a, Seq& out) {
                 Item h;
                 // An empty sequence and an empty string both ask for the default namespace.
                 std::string prefix(a.str(0, h));
                 Item e;
                 if (!a.one(1, e) || !e.is_node() || !e.doc()->is_element(e.node_id()))
                   raise("XPTY0004", "Erwartet wird ein Element.");
                 auto uri = e.doc()->lookup_namespace(e.node_id(), prefix);
                 if (uri && !uri->empty()) out.push_back(Item::string(std::string(*uri), Type::AnyURI));
               },
               Hint::String, false, true});
  t.push_back({kFn, "in-scope-prefixes", 1, 1, [](Args& a, Seq& out) {
                 Item e;
                 if (!a.one(0, e) || !e.is_node() || !e.doc()->is_element(e.node_id()))
                   raise("XPTY0004", "Erwartet wird ein Element.");
                 // The prefix xml is bound in every document without a declaration, so it is added
                 // by hand.
                 out.push_back(Item::string("xml", Type::NCName));
                 // An entry with an empty URI cancels a declaration, as xmlns="" does, and its
                 // prefix is not in scope.
                 for (const auto& d : e.doc()->in_scope_namespaces(e.node_id()))
                   if (!d.uri.empty()) out.push_back(Item::string(std::string(d.prefix), Type::NCName));
               }});

  // function items
  t.push_back({kFn, "function-arity", 1, 1,
               [](Args& a, Seq& out) {
                 Item f = a.function(0);
                 out.push_back(Item::integer(static_cast<const FunctionObj*>(f.object())->arity));
               },
               Hint::Integer, false, true});
  t.push_back(
      {kFn, "function-name", 1, 1,
       [](Args& a, Seq& out) {
         Item f = a.function(0);
         auto* fo = static_cast<const FunctionObj*>(f.object());
         // Only functions from the built-in table report a name; others yield the empty sequence.
         if (!fo->builtin || fo->name.empty()) return;
         std::string prefix = fo->builtin->ns == kFnNamespace ? "fn" : fo->builtin->ns == kXsNamespace ? "xs" : "math";
         out.push_back(make_qname(prefix, std::string(fo->builtin->ns), std::string(fo->builtin->name)));
       },
       Hint::Atomic, false, true});
  t.push_back({kFn, "function-lookup", 2, 2, [](Args& a, Seq& out) {
                 Item q = a.atom(0);
                 const QNameObj& o = qname_of(q);
                 std::int64_t arity = a.integer(1);
                 const Builtin* b = find_builtin(o.uri, o.local, static_cast<int>(arity));
                 // An unknown name or an unsuitable arity is no error here: the caller receives
                 // the empty sequence and can test for it.
                 if (!b) return;
                 auto* f = new FunctionObj();
                 Item item = Item::object(Type::Function, f);
                 f->builtin = b;
                 f->builtin_arity = static_cast<int>(arity);
                 f->arity = static_cast<int>(arity);
                 f->name = o.local;
                 out.push_back(std::move(item));
               }});
  t.push_back({kFn, "for-each", 2, 2, [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 Item f = a.function(1);
                 for (const Item& it : *s) call1(a, f, Seq{it}, out);
               }});
  t.push_back({kFn, "filter", 2, 2, [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 Item f = a.function(1);
                 for (const Item& it : *s) {
                   // The answer goes into a sequence of its own because it only decides about the
                   // item and must not reach out.
                   Seq r;
                   call1(a, f, Seq{it}, r);
                   // The result is not converted to a truth value: anything other than exactly one
                   // xs:boolean is an error, including the empty sequence.
                   if (r.size() != 1 || r[0].type() != Type::Boolean)
                     raise("XPTY0004", "Die Filterfunktion muss genau einen xs:boolean liefern.");
                   if (r[0].bool_value()) out.push_back(it);
                 }
               }});
  t.push_back({kFn, "fold-left", 3, 3, [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 Seq acc;
                 a.seq(1, acc);
                 Item f = a.function(2);
                 std::vector<Seq> args(2);
                 for (const Item& it : *s) {
                   // Swapping passes the accumulator on without copying it. Afterwards acc holds
                   // leftovers of the previous round, which must be cleared because the call
                   // appends. Subtracting over (1, 2, 3) from 0 gives ((0 - 1) - 2) - 3 = -6.
                   args[0].swap(acc);
                   args[1].assign(1, it);
                   acc.clear();
                   call_function_item(a.ctx(), f, args, acc, a.site());
                 }
                 out.insert(out.end(), acc.begin(), acc.end());
               }});
  t.push_back({kFn, "fold-right", 3, 3, [](Args& a, Seq& out) {
                 Scratch s(a.ctx());
                 a.seq(0, *s);
                 Seq acc;
                 a.seq(1, acc);
                 Item f = a.function(2);
                 std::vector<Seq> args(2);
                 // Runs from the last item to the first and passes the item before the
                 // accumulator, the reverse of fn:fold-left. Subtraction over (1, 2, 3) with start
                 // 0 gives 1 - (2 - (3 - 0)) = 2.
                 for (auto it = s->rbegin(); it != s->rend(); ++it) {
                   args[0].assign(1, *it);
                   args[1].swap(acc);
                   acc.clear();
                   call_function_item(a.ctx(), f, args, acc, a.site());
                 }
                 out.insert(out.end(), acc.begin(), acc.end());
               }});
  t.push_back({kFn, "for-each-pair", 3, 3, [](Args& a, Seq& out) {
                 Scratch x(a.ctx()), y(a.ctx());
                 a.seq(0, *x);
                 a.seq(1, *y);
                 Item f = a.function(2);
                 // Surplus items of the longer sequence are ignored, and if one sequence is empty
                 // the function is never called.
                 std::size_t n = std::min(x->size(), y->size());
                 for (std::size_t i = 0; i < n; ++i) {
                   std::vector<Seq> args{Seq{(*x)[i]}, Seq{(*y)[i]}};
                   call_function_item(a.ctx(), f, args, out, a.site());
                 }
               }});
  t.push_back({kFn, "sort", 1, 3, sort_impl});

  // context
  t.push_back({kFn, "position", 0, 0,
               [](Args& a, Seq& out) {
                 // Called only for its check: without a context item it raises XPDY0002, and the
                 // position would have no meaning.
                 context_item_of(a);
                 out.push_back(Item::integer(a.ctx().focus.pos));
               },
               Hint::Integer, true, true});
  t.push_back({kFn, "last", 0, 0,
               [](Args& a, Seq& out) {
                 context_item_of(a);
                 out.push_back(Item::integer(a.ctx().focus.size));
               },
               Hint::Integer, true, true});
  t.push_back({kFn, "default-collation", 0, 0,
               [](Args&, Seq& out) {
                 // Must remain the same URI that check_collation and sort_impl accept, so that
                 // passing this result back as a collation argument works.
                 out.push_back(Item::string("http://www.w3.org/2005/xpath-functions/collation/codepoint"));
               },
               Hint::String, false, true});
  t.push_back({kFn, "default-language", 0, 0,
               [](Args&, Seq& out) { out.push_back(Item::string("de", Type::Language)); }, Hint::String, false, true});
}

}  // namespace lr::xpath::detail
