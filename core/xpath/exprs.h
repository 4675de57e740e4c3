#pragma once
// Expression tree of a compiled program. Nodes are owned by the program's
// arena and never change after compilation, so one tree serves many threads.

#include <memory>
#include <string>
#include <vector>

#include "core/xpath/internal.h"

namespace lr::xpath::detail {

enum class Axis : std::uint8_t {
  Child,
  Descendant,
  Attribute,
  Self,
  DescendantOrSelf,
  FollowingSibling,
  Following,
  Parent,
  Ancestor,
  PrecedingSibling,
  Preceding,
  AncestorOrSelf,
  Namespace
};

inline bool is_reverse(Axis a) {
  return a == Axis::Parent || a == Axis::Ancestor || a == Axis::PrecedingSibling || a == Axis::Preceding ||
         a == Axis::AncestorOrSelf;
}

struct NodeTest {
  enum Kind : std::uint8_t { Name, AnyKind, Text, Comment, PI, Element, Attribute, Document };
  Kind kind = Name;
  bool any_local = false;  // "*" or "prefix:*"
  bool any_ns = false;     // "*" or "*:local"
  std::string local;
  std::string ns;                 // namespace URI; empty for no namespace
  std::string pi_target;          // processing-instruction("x")
  bool has_name = false;          // element(name) / attribute(name) / PI with target
  NodeTest* inner = nullptr;      // document-node(element(...))
  int cache = 0;                  // number of the test within its program
  std::uint32_t name_number = 0;  // process-wide number of the name; 0 for none

  bool matches(Ctx& c, const xml::Document* d, xml::NodeId n, xml::NodeKind principal) const;
  // The same with the name already looked up (resolve_names).
  bool matches_with(Ctx& c, const xml::Document* d, xml::NodeId n, xml::NodeKind principal, const NameIds* ids) const;
  bool is_plain_element_name() const { return kind == Name && !any_local && !any_ns; }
};

struct SeqType {
  enum class Occ : std::uint8_t { One, Opt, Star, Plus };
  enum class K : std::uint8_t { AnyItem, Atomic, Node, Function, Empty, Map, Array };
  K k = K::AnyItem;
  Occ occ = Occ::One;
  Type atomic = Type::AnyAtomic;
  NodeTest node;      // for K::Node (kind AnyKind for node())
  int fn_arity = -1;  // -1: function(*)
  std::vector<SeqType> fn_params;
  std::vector<SeqType> fn_result;  // zero or one entry

  bool matches_item(Ctx& c, const Item& it) const;
  bool matches(Ctx& c, const Seq& s) const;
  std::string text() const;
};

// Process-wide number of the name a test looks for.
std::uint32_t intern_test_name(const NodeTest& t);

// Whether every value of type a is also of type b.
bool seqtype_subtype(const SeqType& a, const SeqType& b);

// Applies the function coercion rules of a declared parameter or result type.
void coerce(Ctx& c, Seq& s, const SeqType& t, const char* role);

// ---------------------------------------------------------------- leaves

struct LiteralExpr final : Expr {
  Item value;
  void eval(Ctx&, Seq& out) const override { out.push_back(value); }
  bool one(Ctx&, Item& out) const override {
    out = value;
    return true;
  }
  bool ebv(Ctx& c) const override;
  bool any(Ctx&, FnRef<bool(const Item&)> f) const override { return f(value); }
  ExprKind kind() const override { return ExprKind::Literal; }
};

struct EmptyExpr final : Expr {
  void eval(Ctx&, Seq&) const override {}
  bool ebv(Ctx&) const override { return false; }
  bool one(Ctx&, Item&) const override { return false; }
  bool any(Ctx&, FnRef<bool(const Item&)>) const override { return false; }
  ExprKind kind() const override { return ExprKind::Empty; }
};

struct ContextItemExpr final : Expr {
  void eval(Ctx& c, Seq& out) const override;
  bool one(Ctx& c, Item& out) const override;
  bool ebv(Ctx& c) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  ExprKind kind() const override { return ExprKind::ContextItem; }
};

struct RootExpr final : Expr {
  void eval(Ctx& c, Seq& out) const override;
  bool one(Ctx& c, Item& out) const override;
  ExprKind kind() const override { return ExprKind::Root; }
};

struct PositionExpr final : Expr {
  bool last = false;
  void eval(Ctx& c, Seq& out) const override;
  bool one(Ctx& c, Item& out) const override;
  ExprKind kind() const override { return last ? ExprKind::Last : ExprKind::Position; }
};

struct VarRefExpr final : Expr {
  int slot = 0;
  std::string name;
  const Seq& value(Ctx& c) const;
  void eval(Ctx& c, Seq& out) const override;
  bool one(Ctx& c, Item& out) const override;
  bool ebv(Ctx& c) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  ExprKind kind() const override { return ExprKind::Var; }
};

// ---------------------------------------------------------------- control

struct SequenceExpr final : Expr {
  std::vector<ExprPtr> items;
  void eval(Ctx& c, Seq& out) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  ExprKind kind() const override { return ExprKind::Sequence; }
  void children(std::vector<Expr**>& out) override {
    for (auto& e : items) out.push_back(&e);
  }
};

struct LetExpr final : Expr {
  int slot = 0;
  ExprPtr value = nullptr, body = nullptr;
  void bind(Ctx& c) const;
  void eval(Ctx& c, Seq& out) const override;
  bool ebv(Ctx& c) const override;
  bool one(Ctx& c, Item& out) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  void stream(Ctx& c, FnRef<void(const Item&)> f) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&value);
    out.push_back(&body);
  }
};

struct ForExpr final : Expr {
  int slot = 0;
  ExprPtr in = nullptr, body = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&in);
    out.push_back(&body);
  }
};

struct QuantifiedExpr final : Expr {
  bool every = false;
  int slot = 0;
  ExprPtr in = nullptr, body = nullptr;
  void eval(Ctx& c, Seq& out) const override { out.push_back(Item::boolean(ebv(c))); }
  bool ebv(Ctx& c) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&in);
    out.push_back(&body);
  }
};

struct IfExpr final : Expr {
  ExprPtr cond = nullptr, then_ = nullptr, else_ = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  bool ebv(Ctx& c) const override;
  bool one(Ctx& c, Item& out) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&cond);
    out.push_back(&then_);
    out.push_back(&else_);
  }
};

struct LogicExpr final : Expr {
  bool is_and = true;
  std::vector<ExprPtr> ops;
  void eval(Ctx& c, Seq& out) const override { out.push_back(Item::boolean(ebv(c))); }
  bool ebv(Ctx& c) const override;
  void children(std::vector<Expr**>& out) override {
    for (auto& e : ops) out.push_back(&e);
  }
};

// ---------------------------------------------------------------- operators

struct GeneralCmpExpr final : Expr {
  Cmp op = Cmp::Eq;
  ExprPtr l = nullptr, r = nullptr;
  void eval(Ctx& c, Seq& out) const override { out.push_back(Item::boolean(ebv(c))); }
  bool ebv(Ctx& c) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&l);
    out.push_back(&r);
  }
};

struct ValueCmpExpr final : Expr {
  Cmp op = Cmp::Eq;
  ExprPtr l = nullptr, r = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  bool ebv(Ctx& c) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&l);
    out.push_back(&r);
  }
};

struct NodeCmpExpr final : Expr {
  enum Op : std::uint8_t { Is, Before, After } op = Is;
  ExprPtr l = nullptr, r = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&l);
    out.push_back(&r);
  }
};

struct RangeExpr final : Expr {
  ExprPtr l = nullptr, r = nullptr;
  // Number of integers in the range, computed from its bounds.
  Decimal length(Ctx& c) const;
  void eval(Ctx& c, Seq& out) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  ExprKind kind() const override { return ExprKind::Range; }
  void children(std::vector<Expr**>& out) override {
    out.push_back(&l);
    out.push_back(&r);
  }
};

struct ArithExpr final : Expr {
  Arith op = Arith::Add;
  ExprPtr l = nullptr, r = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  bool one(Ctx& c, Item& out) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&l);
    out.push_back(&r);
  }
};

struct UnaryExpr final : Expr {
  bool minus = true;
  ExprPtr e = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  void children(std::vector<Expr**>& out) override { out.push_back(&e); }
};

struct SetOpExpr final : Expr {
  enum Op : std::uint8_t { Union, Intersect, Except } op = Union;
  ExprPtr l = nullptr, r = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  bool ebv(Ctx& c) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&l);
    out.push_back(&r);
  }
};

struct TypeExpr final : Expr {
  enum Op : std::uint8_t { InstanceOf, Treat } op = InstanceOf;
  ExprPtr e = nullptr;
  SeqType type;
  void eval(Ctx& c, Seq& out) const override;
  void children(std::vector<Expr**>& out) override { out.push_back(&e); }
};

struct StaticNs final : NsResolver {
  std::shared_ptr<const StaticContext::NamespaceTable> ns;  // the compiling context's
  std::optional<std::string> resolve(std::string_view prefix) const override;
};

struct CastExpr final : Expr {
  bool castable = false;
  bool allow_empty = false;
  Type target = Type::String;
  ExprPtr e = nullptr;
  const StaticNs* ns = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  bool one(Ctx& c, Item& out) const override;
  void children(std::vector<Expr**>& out) override { out.push_back(&e); }
};

// ---------------------------------------------------------------- paths

struct AxisStepExpr final : Expr {
  Axis axis = Axis::Child;
  NodeTest test;
  std::vector<ExprPtr> preds;
  // The first predicate is tested node by node during the walk: a forward
  // axis and a predicate that never asks for the context size.
  bool first_pred_inline = false;

  // Nodes of the step from one context node, in document order.
  void apply(Ctx& c, const xml::Document* d, xml::NodeId n, Seq& out) const;
  // The same nodes handed to f one by one, in document order.
  void apply_each(Ctx& c, const xml::Document* d, xml::NodeId n, FnRef<void(const Item&)> f) const;
  bool apply_any(Ctx& c, const xml::Document* d, xml::NodeId n, FnRef<bool(const Item&)> f) const;
  void eval(Ctx& c, Seq& out) const override;
  bool ebv(Ctx& c) const override;
  bool one(Ctx& c, Item& out) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  void stream(Ctx& c, FnRef<void(const Item&)> f) const override;
  ExprKind kind() const override { return ExprKind::AxisStep; }
  void children(std::vector<Expr**>& out) override {
    for (auto& e : preds) out.push_back(&e);
  }
};

// E1/E2/.../En: first is E1, steps are E2..En.
struct PathExpr final : Expr {
  ExprPtr first = nullptr;
  std::vector<ExprPtr> steps;
  bool all_axis = false;  // every step is an axis step
  // Per step: it reads its focus only to find the root (such as "(/a | /b)[$x]"
  // after "//"), so every node of one document gives it the same value.
  std::vector<bool> root_only;
  // Per step: it reads its context item but never position() or last(), so
  // it can run on the nodes of the step before as they come.
  std::vector<bool> item_focus_only;

  void eval(Ctx& c, Seq& out) const override;
  bool ebv(Ctx& c) const override;
  bool one(Ctx& c, Item& out) const override;
  bool any(Ctx& c, FnRef<bool(const Item&)> f) const override;
  void stream(Ctx& c, FnRef<void(const Item&)> f) const override;
  ExprKind kind() const override { return ExprKind::Path; }
  void children(std::vector<Expr**>& out) override {
    out.push_back(&first);
    for (auto& e : steps) out.push_back(&e);
  }

 private:
  bool any_from(Ctx& c, std::size_t level, const Item& it, FnRef<bool(const Item&)> f) const;
  // Runs steps [from, until) on cur; their result ends in cur.
  void eval_steps(Ctx& c, std::size_t from, std::size_t until, Seq& cur, Seq& next) const;
  // Steps i and i + 1 from the one node in cur, the nodes of step i handed
  // to step i + 1 as they come; false when that does not apply.
  bool eval_step_pair(Ctx& c, std::size_t i, std::size_t until, const Seq& cur, Seq& next) const;
};

struct FilterExpr final : Expr {
  ExprPtr base = nullptr;
  std::vector<ExprPtr> preds;
  void eval(Ctx& c, Seq& out) const override;
  ExprKind kind() const override { return ExprKind::Filter; }
  void children(std::vector<Expr**>& out) override {
    out.push_back(&base);
    for (auto& e : preds) out.push_back(&e);
  }
};

struct SimpleMapExpr final : Expr {
  ExprPtr l = nullptr, r = nullptr;
  void eval(Ctx& c, Seq& out) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&l);
    out.push_back(&r);
  }
};

// Keeps the items of `s` (in order, positions 1..n) that satisfy predicate p.
void apply_predicate(Ctx& c, const Expr* p, Seq& s);

// Whether e reads the focus at most to find the root of the context node.
bool reads_focus_only_for_root(const Expr* e);

// "descendant-or-self::node()/attribute::name" without predicates, which
// the document's attribute index answers.
bool is_descendant_attribute_pair(const Expr* dos, const Expr* attribute);

// ---------------------------------------------------------------- functions

struct CallExpr final : Expr {
  const Builtin* fn = nullptr;
  std::vector<ExprPtr> args;
  void eval(Ctx& c, Seq& out) const override;
  bool ebv(Ctx& c) const override;
  ExprKind kind() const override { return ExprKind::Call; }
  void children(std::vector<Expr**>& out) override {
    for (auto& e : args) out.push_back(&e);
  }
};

// A function item from a named reference (fn:abs#1) or a partial application.
struct FunctionRefExpr final : Expr {
  const Builtin* fn = nullptr;
  int arity = 0;
  std::vector<ExprPtr> args;  // partial application; nullptr marks "?"
  void eval(Ctx& c, Seq& out) const override;
  void children(std::vector<Expr**>& out) override {
    for (auto& e : args)
      if (e) out.push_back(&e);
  }
};

struct DynamicCallExpr final : Expr {
  ExprPtr fn = nullptr;
  std::vector<ExprPtr> args;  // nullptr marks "?"
  void eval(Ctx& c, Seq& out) const override;
  void children(std::vector<Expr**>& out) override {
    out.push_back(&fn);
    for (auto& e : args)
      if (e) out.push_back(&e);
  }
};

struct InlineFunctionExpr final : Expr {
  std::vector<int> param_slots;
  std::vector<SeqType> param_types;  // K::AnyItem with Occ::Star when undeclared
  std::vector<bool> param_typed;
  std::vector<std::string> param_names;
  bool has_result_type = false;
  SeqType result_type;
  ExprPtr body = nullptr;
  int frame_size = 0;
  std::vector<std::pair<int, int>> captures;  // outer slot -> inner slot

  void eval(Ctx& c, Seq& out) const override;
  ExprKind kind() const override { return ExprKind::Inline; }
  void children(std::vector<Expr**>& out) override { out.push_back(&body); }
};

}  // namespace lr::xpath::detail
