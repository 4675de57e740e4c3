#pragma once
// Shared internals of the XPath engine: the error exception, the type system,
// the evaluation context and the expression tree.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/xpath/value.h"
#include "core/xpath/xpath.h"

namespace lr::xpath::detail {

// ---------------------------------------------------------------- errors

struct XError {
  std::string code;
  std::string message;
  std::uint32_t start = 0, end = 0;
  bool has_span = false;
};

[[noreturn]] void raise(std::string_view code, std::string message);
[[noreturn]] void raise_at(std::string_view code, std::string message, std::uint32_t start, std::uint32_t end);

// Callable reference without allocation, for callbacks during iteration.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FnRef>>>
  FnRef(F&& f)
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// ---------------------------------------------------------------- types

using Seq = Sequence;

Type type_parent(Type t);  // AnyAtomic for primitives; Node/Function for themselves
Type primitive_type(Type t);
bool derives_from(Type t, Type base);
std::string_view type_local_name(Type t);  // "decimal"; empty for non-atomic
std::optional<Type> atomic_type_by_name(std::string_view local);
inline bool is_integer_type(Type t) { return t >= Type::Integer && t <= Type::PositiveInteger; }
inline bool is_numeric(Type t) { return t >= Type::Decimal && t <= Type::Float; }
inline bool is_string_family(Type t) { return t >= Type::String && t <= Type::ENTITY; }
inline bool is_stringish(Type t) { return is_string_family(t) || t == Type::UntypedAtomic || t == Type::AnyURI; }
inline bool is_calendar(Type t) { return t >= Type::DateTime && t <= Type::GMonth; }
inline bool is_duration(Type t) { return t >= Type::Duration && t <= Type::DayTimeDuration; }

// Numbers
Decimal to_decimal(const Item& numeric);  // integer or decimal item
double to_double(const Item& numeric);    // any numeric item
Item make_integer(const Decimal& v);
std::string format_double(double v);
std::string format_float(float v);
// Parses the lexical form of xs:double/xs:float (after whitespace collapse).
std::optional<double> parse_double_lexical(std::string_view s);

// Atomization (no schema types: a node becomes xs:untypedAtomic).
void atomize_into(const Item& it, Seq& out);
Item atomize_one(const Item& it);
// String value of a node without copying when the text is contiguous.
std::string_view node_string_view(const xml::Document* doc, xml::NodeId n, std::string& buf);

// Namespace resolution for casts to xs:QName.
struct NsResolver {
  virtual ~NsResolver() = default;
  virtual std::optional<std::string> resolve(std::string_view prefix) const = 0;
};

// Casting with the standard rules; raises FORG0001, XPTY0004, FOCA0002...
Item cast_to(const Item& v, Type target, const NsResolver* ns = nullptr);
bool castable_to(const Item& v, Type target, const NsResolver* ns = nullptr);
std::string canonical_string(const Item& v);  // atomic value cast to xs:string
std::string collapse_ws(std::string_view s);
std::string_view trim_ws(std::string_view s);

// Comparisons
enum class Cmp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
// Result of a three-way comparison c (-1, 0, 1; 2 for unordered, NaN) under op.
bool apply_cmp(int c, Cmp op);
// Value comparison of two atomic values (untypedAtomic compares as string).
bool value_compare(const Item& a, const Item& b, Cmp op, std::int32_t implicit_tz_minutes);
// One pair of a general comparison, with the untypedAtomic conversions.
bool general_compare_pair(const Item& a, const Item& b, Cmp op, std::int32_t implicit_tz_minutes);
// Equality used by distinct-values, index-of and deep-equal: NaN equals NaN,
// incomparable types are simply unequal.
bool atomic_equal_for_distinct(const Item& a, const Item& b, std::int32_t implicit_tz_minutes);
std::size_t atomic_hash_for_distinct(const Item& a, std::int32_t implicit_tz_minutes);
// Three-way order for fn:sort / min / max; raises XPTY0004 when incomparable.
int atomic_order(const Item& a, const Item& b, std::int32_t implicit_tz_minutes);

// Arithmetic
enum class Arith : std::uint8_t { Add, Sub, Mul, Div, IDiv, Mod };
Item arithmetic(Arith op, const Item& a, const Item& b, std::int32_t implicit_tz_minutes);
Item negate(const Item& a);

// Calendar and duration values (datetime.cpp)
std::optional<Item> parse_calendar(Type t, std::string_view s);
std::optional<Item> parse_duration(Type t, std::string_view s);
std::string format_calendar(const Item& v);
std::string format_duration(const Item& v);
Item make_calendar(Type t, const DateTimeObj& fields);
Item make_duration(Type t, std::int64_t months, Decimal seconds);
Item cast_calendar(const Item& v, Type target);                                        // between calendar types
int compare_calendar(const Item& a, const Item& b, std::int32_t implicit_tz_minutes);  // same type
bool calendar_equal(const Item& a, const Item& b, std::int32_t implicit_tz_minutes);
Decimal calendar_seconds(const DateTimeObj& v, std::int32_t implicit_tz_minutes);  // on the timeline
int compare_duration(const Item& a, const Item& b);                                // yearMonth or dayTime pairs
bool duration_equal(const Item& a, const Item& b);
Item calendar_arith(Arith op, const Item& a, const Item& b, std::int32_t implicit_tz_minutes);
std::int64_t days_from_civil(std::int64_t y, int m, int d);
void civil_from_days(std::int64_t z, std::int64_t& y, int& m, int& d);
int days_in_month(std::int64_t y, int m);

// ---------------------------------------------------------------- evaluation

struct Program_Impl;
class Expr;
struct InlineFunctionExpr;
struct Builtin;

struct Focus {
  const Item* item = nullptr;  // absent when null
  std::int64_t pos = 0;
  std::int64_t size = 0;
};

struct Slot {
  Seq value;
  const Expr* pending = nullptr;  // let value not evaluated yet
  Item pending_item;              // focus of the pending let
  Focus pending_focus;
  bool has_pending_item = false;
  bool ready = false;
};

struct Frame {
  std::vector<Slot> slots;
};

// A function item: a built-in with some arguments already bound (partial
// application) or an inline function with its captured variables.
struct FunctionObj final : Obj {
  const Builtin* builtin = nullptr;
  int builtin_arity = 0;
  const InlineFunctionExpr* inline_fn = nullptr;
  std::shared_ptr<const Program_Impl> owner;  // keeps the expression tree alive
  std::vector<Seq> captured;                  // inline: captured variables
  // partial application: arguments fixed so far; placeholders stay empty
  std::vector<std::optional<Seq>> bound;
  std::string name;  // for function-name(); empty for anonymous
  int arity = 0;
  // A reference to a context-dependent built-in (fn:name#0) keeps the focus
  // it was made in.
  bool keeps_focus = false;
  bool has_focus_item = false;
  Item focus_item;
  std::int64_t focus_pos = 0, focus_size = 0;
};

class Ctx;

class Scratch {
 public:
  explicit Scratch(Ctx& c);
  ~Scratch();
  Seq& operator*() { return *s_; }
  Seq* operator->() { return s_; }

 private:
  Ctx& c_;
  Seq* s_;
};

struct NameIds {
  std::uint64_t run = 0;  // the run that filled the entry
  const void* owner = nullptr;
  const xml::Document* doc = nullptr;
  xml::StringId local = xml::kNoString, ns = xml::kNoString;
  bool missing = false;  // the document never uses the name
};

// Elements and attributes of a document by expanded name, each list in
// document order, so a descendant step with a name test (or "//@name") is
// two binary searches. Built once when
// the engine loads a document; immutable afterwards.
struct DocIndex {
  std::uint64_t serial = 0;  // unique for the life of the process
  std::unordered_map<std::uint64_t, std::vector<xml::NodeId>> elements;
  std::unordered_map<std::uint64_t, std::vector<xml::NodeId>> attributes;
  static std::uint64_t key(xml::StringId local, xml::StringId ns) { return (std::uint64_t(local) << 32) | ns; }
};
const DocIndex* find_doc_index(const xml::Document* d);

struct NodeTest;
const NameIds* resolve_names(Ctx& c, const NodeTest& t, const xml::Document* d);

class Ctx {
 public:
  Focus focus;
  Frame* frame = nullptr;
  const Program_Impl* prog = nullptr;
  const std::shared_ptr<const Program_Impl>* prog_owner = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::int32_t implicit_tz = 0;  // minutes
  int depth = 0;
  std::uintptr_t stack_limit = 0;  // lowest usable stack address
  std::vector<std::unique_ptr<Seq>> pool;
  std::size_t pool_used = 0;
  std::vector<std::unique_ptr<Frame>> frame_pool;
  // Names looked up by the node tests of this run: the thread's table of 32,
  // whose entries count only when filled by this run (run_id).
  NameIds* names = nullptr;
  std::uint64_t run_id = 0;
  const xml::Document* index_doc = nullptr;
  const DocIndex* index = nullptr;
  const DocIndex* doc_index(const xml::Document* d) {
    if (d != index_doc) {
      index_doc = d;
      index = find_doc_index(d);
    }
    return index;
  }
  std::optional<Item> now;  // current dateTime, fixed for the run

  void tick() {
    if (++ticks_ >= 512) {
      ticks_ = 0;
      check_cancel();
    }
  }
  void check_cancel();
  void check_stack();  // raises XPDY0130 when the stack runs low

 private:
  std::uint32_t ticks_ = 0;
};

inline Scratch::Scratch(Ctx& c) : c_(c) {
  if (c.pool_used == c.pool.size()) c.pool.push_back(std::make_unique<Seq>());
  s_ = c.pool[c.pool_used++].get();
}
inline Scratch::~Scratch() {
  s_->clear();
  if (s_->capacity() > 4096) Seq().swap(*s_);
  --c_.pool_used;
}

// Hints about what an expression yields, known at compile time.
enum class Hint : std::uint8_t { Any, Boolean, Nodes, Numeric, Integer, String, Atomic };

enum class ExprKind : std::uint8_t {
  Other,
  Literal,
  ContextItem,
  Var,
  Path,
  AxisStep,
  Filter,
  Call,
  Sequence,
  Empty,
  Root,
  Inline,
  Position,
  Last,
  Range,
};

class Expr {
 public:
  virtual ~Expr() = default;
  virtual void eval(Ctx& c, Seq& out) const = 0;
  virtual bool ebv(Ctx& c) const;
  // At most one item: false when empty, XPTY0004 for more than one.
  virtual bool one(Ctx& c, Item& out) const;
  // Calls f for items until it returns true; order and duplicates are free.
  virtual bool any(Ctx& c, FnRef<bool(const Item&)> f) const;
  // Calls f for every item of eval()'s result, in its order, with the same
  // errors; paths whose last step starts from one node hand their nodes
  // over without collecting them first.
  virtual void stream(Ctx& c, FnRef<void(const Item&)> f) const;
  virtual ExprKind kind() const { return ExprKind::Other; }
  // Child expressions, for compile-time passes.
  virtual void children(std::vector<Expr**>& out) { (void)out; }

  std::uint32_t start = 0, end = 0;
  Hint hint = Hint::Any;
  bool uses_focus = false;  // reads the context item, position or size
  bool uses_last = false;   // reads the context size (last())
  bool uses_position = false;
  bool max_one = false;  // never yields more than one item
};

using ExprPtr = Expr*;

// Evaluates an expression with its span attached to errors raised inside.
[[noreturn]] void rethrow_with_span(XError& e, const Expr* x);

// Bounds on what data can make a run build: sequences, and texts that split
// into one item per piece. A crafted invoice field must end in an error,
// not in gigabytes of items.
inline constexpr std::size_t kMaxSequenceItems = 25000000;
inline constexpr std::size_t kMaxSplitInputBytes = 1 << 20;
void check_sequence_size(std::size_t items);
inline void check_sequence_size(const Seq& s) { check_sequence_size(s.size()); }

bool ebv_of(const Seq& s);                            // raises FORG0006
bool one_atomized(Ctx& c, const Expr* e, Item& out);  // atomized zero-or-one
void eval_atomized(Ctx& c, const Expr* e, Seq& out);
void sort_nodes(Seq& s);  // document order, duplicates removed
bool nodes_sorted(const Seq& s);

// Calls a function item with evaluated arguments.
void call_function_item(Ctx& c, const Item& fn, std::vector<Seq>& args, Seq& out, const Expr* site);

// ---------------------------------------------------------------- built-ins

class Args {
 public:
  Args(Ctx& c, const std::vector<ExprPtr>* exprs, std::vector<Seq>* values, const Expr* site)
      : c_(c), exprs_(exprs), values_(values), site_(site) {}
  std::size_t size() const { return exprs_ ? exprs_->size() : values_->size(); }
  Ctx& ctx() { return c_; }
  const Expr* site() const { return site_; }
  const Expr* expr(std::size_t i) const { return exprs_ ? (*exprs_)[i] : nullptr; }

  void seq(std::size_t i, Seq& out);
  void atomized(std::size_t i, Seq& out);
  bool one(std::size_t i, Item& out);       // zero-or-one item
  bool atom_opt(std::size_t i, Item& out);  // atomized zero-or-one
  Item atom(std::size_t i);                 // atomized exactly one
  bool ebv(std::size_t i);
  bool any(std::size_t i, FnRef<bool(const Item&)> f);
  // xs:string? argument: empty sequence gives "". holder keeps the text alive.
  std::string_view str(std::size_t i, Item& holder);
  std::optional<std::string_view> opt_str(std::size_t i, Item& holder);
  // xs:string argument that must be present: the empty sequence is XPTY0004.
  std::string_view req_str(std::size_t i, Item& holder);
  double dbl(std::size_t i);            // xs:double, promoted
  std::int64_t integer(std::size_t i);  // xs:integer that fits 64 bits
  Item function(std::size_t i);         // a function item

 private:
  Ctx& c_;
  const std::vector<ExprPtr>* exprs_;
  std::vector<Seq>* values_;
  const Expr* site_;
};

using BuiltinImpl = void (*)(Args& a, Seq& out);
using BuiltinEbv = bool (*)(Args& a);

struct Builtin {
  std::string_view ns;
  std::string_view name;
  int min_arity;
  int max_arity;  // -1: any number
  BuiltinImpl impl;
  Hint hint = Hint::Any;
  bool focus = false;  // uses the focus when called with fewer than min+1 args (0-arg forms)
  bool max_one = false;
  BuiltinEbv ebv = nullptr;  // boolean functions answer a test without a sequence
};

const Builtin* find_builtin(std::string_view ns, std::string_view local, int arity);
bool builtin_name_exists(std::string_view ns, std::string_view local);
std::vector<const Builtin*> all_builtins();

// ---------------------------------------------------------------- program

struct NodeTest;

struct Program_Impl {
  Program_Impl();
  ~Program_Impl();
  std::uint64_t serial = 0;  // unique for the life of the process
  std::vector<std::unique_ptr<Expr>> arena;
  std::vector<std::unique_ptr<NodeTest>> kind_tests;
  std::unique_ptr<NsResolver> ns_resolver;
  Expr* root = nullptr;
  int slot_count = 0;
  std::vector<std::string> external_names;  // slot i (< size) holds external variable i
  std::string text;
};

}  // namespace lr::xpath::detail
