#pragma once
// Items of the XPath data model: nodes of an lr::xml::Document, atomic values
// and function items. An item is a small value; strings, big numbers and
// other bulky payloads sit in a shared immutable object, so copying an item
// never copies text.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/num/decimal.h"
#include "core/xml/tree.h"

namespace lr::xpath {

// Node identity: equal for the same node of the same document across runs,
// ordered by document order within a document.
struct NodeRef {
  const xml::Document* doc = nullptr;
  xml::NodeId id = xml::kNoNode;

  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

struct NodeRefHash {
  std::size_t operator()(const NodeRef& n) const noexcept { return std::hash<const void*>()(n.doc) * 31u + n.id; }
};

// Item types. The atomic types form the XML Schema derivation tree; see
// type_parent() in the engine.
enum class Type : std::uint8_t {
  Node,
  Function,
  // atomic
  AnyAtomic,
  UntypedAtomic,
  String,
  NormalizedString,
  Token,
  Language,
  NMTOKEN,
  Name,
  NCName,
  ID,
  IDREF,
  ENTITY,
  AnyURI,
  QName,
  NOTATION,
  Boolean,
  Decimal,
  Integer,
  NonPositiveInteger,
  NegativeInteger,
  Long,
  Int,
  Short,
  Byte,
  NonNegativeInteger,
  UnsignedLong,
  UnsignedInt,
  UnsignedShort,
  UnsignedByte,
  PositiveInteger,
  Double,
  Float,
  Duration,
  YearMonthDuration,
  DayTimeDuration,
  DateTime,
  DateTimeStamp,
  Date,
  Time,
  GYearMonth,
  GYear,
  GMonthDay,
  GDay,
  GMonth,
  HexBinary,
  Base64Binary,
  Numeric,  // the union type xs:numeric; never the type of a value
  Count_
};

// Shared immutable payload of an item.
struct Obj {
  Obj() = default;
  Obj(const Obj&) {}  // a copy is a new object with its own count
  Obj& operator=(const Obj&) { return *this; }
  virtual ~Obj() = default;
  mutable std::atomic<std::uint32_t> refs{0};
};

class ObjRef {
 public:
  ObjRef() = default;
  explicit ObjRef(const Obj* p) : p_(p) {
    if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  ObjRef(const ObjRef& o) : ObjRef(o.p_) {}
  ObjRef(ObjRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ObjRef& operator=(ObjRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ObjRef() {
    if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
  }
  const Obj* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  const Obj* p_ = nullptr;
};

struct StringObj final : Obj {
  explicit StringObj(std::string v) : s(std::move(v)) {}
  std::string s;
};
struct DecimalObj final : Obj {
  explicit DecimalObj(Decimal v) : d(std::move(v)) {}
  Decimal d;
};
struct QNameObj final : Obj {
  QNameObj(std::string p, std::string u, std::string l)
      : prefix(std::move(p)), uri(std::move(u)), local(std::move(l)) {}
  std::string prefix, uri, local;
};
// Calendar values: all seven date/time types share this record; fields a
// type does not have stay at their defaults.
struct DateTimeObj final : Obj {
  std::int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0;
  Decimal second;  // with fraction
  bool has_tz = false;
  int tz_minutes = 0;  // offset from UTC
};
struct DurationObj final : Obj {
  std::int64_t months = 0;
  Decimal seconds;  // same sign as months when both are non-zero
};

class Item {
 public:
  Item() = default;  // an empty xs:string; prefer the factories

  static Item node(const xml::Document* doc, xml::NodeId id) {
    Item it(Type::Node);
    it.doc_ = doc;
    it.node_ = id;
    return it;
  }
  static Item node(NodeRef n) { return node(n.doc, n.id); }
  static Item string(std::string s, Type t = Type::String) {
    Item it(t);
    it.obj_ = ObjRef(new StringObj(std::move(s)));
    return it;
  }
  static Item untyped(std::string s) { return string(std::move(s), Type::UntypedAtomic); }
  static Item boolean(bool b) {
    Item it(Type::Boolean);
    it.i_ = b;
    return it;
  }
  static Item integer(std::int64_t v, Type t = Type::Integer) {
    Item it(t);
    it.i_ = v;
    return it;
  }
  // An integer of any size; stays inline when it fits 64 bits.
  static Item integer(const Decimal& v, Type t = Type::Integer);
  static Item decimal(Decimal v) {
    Item it(Type::Decimal);
    it.obj_ = ObjRef(new DecimalObj(std::move(v)));
    return it;
  }
  static Item dbl(double v) {
    Item it(Type::Double);
    it.d_ = v;
    return it;
  }
  static Item flt(float v) {
    Item it(Type::Float);
    it.d_ = v;
    return it;
  }
  static Item object(Type t, const Obj* o) {
    Item it(t);
    it.obj_ = ObjRef(o);
    return it;
  }

  Type type() const { return type_; }
  // The same value labelled with another type of its family (xs:int as
  // xs:integer, xs:NCName as xs:string...).
  Item with_type(Type t) const {
    Item it = *this;
    it.type_ = t;
    return it;
  }
  bool is_node() const { return type_ == Type::Node; }
  bool is_function() const { return type_ == Type::Function; }
  bool is_atomic() const { return type_ > Type::Function; }

  NodeRef as_node() const { return {doc_, node_}; }
  const xml::Document* doc() const { return doc_; }
  xml::NodeId node_id() const { return node_; }

  // Payload access by type family (callers check type() first).
  bool bool_value() const { return i_ != 0; }
  bool is_big_integer() const { return obj_ && is_integer_payload(); }
  std::int64_t int_value() const { return i_; }  // inline integers only
  Decimal integer_value() const;                 // any integer
  const Decimal& decimal_value() const { return static_cast<const DecimalObj*>(obj_.get())->d; }
  double double_value() const { return d_; }
  // Text of string-like types (string family, untypedAtomic, anyURI,
  // hex/base64 in canonical form).
  std::string_view str() const {
    return obj_ ? std::string_view(static_cast<const StringObj*>(obj_.get())->s) : std::string_view();
  }
  const Obj* object() const { return obj_.get(); }

  // XPath string value: a node's string value or an atomic value cast to
  // xs:string. Function items have none (empty text).
  std::string string_value() const;
  // Name of the type as written in XPath, e.g. "xs:decimal", "node()".
  std::string type_name() const;

 private:
  explicit Item(Type t) : type_(t) {}
  bool is_integer_payload() const { return type_ >= Type::Integer && type_ <= Type::PositiveInteger; }

  Type type_ = Type::String;
  xml::NodeId node_ = 0;
  union {
    std::int64_t i_ = 0;
    double d_;
    const xml::Document* doc_;
  };
  ObjRef obj_;
};

using Sequence = std::vector<Item>;

}  // namespace lr::xpath
