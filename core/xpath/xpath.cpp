// Public face of the engine: static context, compilation, the program
// cache, runs and documents.

#include "core/xpath/xpath.h"

#include <atomic>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/sys/thread.h"
#include "core/xpath/exprs.h"
#include "core/xpath/parser.h"

namespace lr::xpath {

namespace detail {
Program_Impl::Program_Impl() = default;
Program_Impl::~Program_Impl() = default;
}  // namespace detail

namespace {

using namespace detail;

// Counts entries, not bytes; texts that failed to compile take up places too.
constexpr std::size_t kCacheCapacity = 20000;

// An error without a span of its own is laid over the whole text: for a text of 12 bytes it
// becomes 0-12.
Error to_error(const XError& e, std::size_t text_len) {
  Error r;
  r.code = e.code;
  r.message = e.message;
  if (e.has_span) {
    r.start = e.start;
    r.end = e.end;
  } else {
    r.start = 0;
    r.end = static_cast<std::uint32_t>(text_len);
  }
  return r;
}

// Lowest address this thread's stack may reach before a run refuses to go
// deeper; a margin stays free for error handling and the sanitizers.
std::uintptr_t stack_limit() {
  // Worked out once per thread. A stack of 8 MiB keeps a quarter free, so the limit lies 2 MiB
  // above its low end; one of 512 KiB keeps the minimum of 256 KiB. An unknown or too small stack
  // gives 0, a limit no address can fall below.
  thread_local std::uintptr_t limit = [] {
    const auto stack = current_thread_stack();
    if (!stack) return std::uintptr_t(0);
    std::size_t margin = std::max<std::size_t>(256 * 1024, stack->size / 4);
    if (stack->size <= margin) return std::uintptr_t(0);
    return stack->low + margin;
  }();
  return limit;
}

// Lends the thread's spare sequences to one run and takes them back at its end. A run nested in
// another finds the spare list empty and fills its own; whichever pool comes back while the list
// is empty is kept, a later one dies with its Ctx. The lease must be declared after the Ctx it
// refers to.
struct PoolLease {
  Ctx& c;
  explicit PoolLease(Ctx& cc) : c(cc) { c.pool.swap(spare()); }
  ~PoolLease() {
    if (spare().empty()) spare().swap(c.pool);
  }
  static std::vector<std::unique_ptr<Seq>>& spare() {
    thread_local std::vector<std::unique_ptr<Seq>> s;
    return s;
  }
};

}  // namespace

std::string Error::to_string() const {
  // Each search restarts at the front, so separators sharing a space, as in " @ @ ", are both
  // caught. The quotes put around the sign keep a replaced spot from matching again, which ends
  // the loop.
  std::string msg = message;
  // The text must never contain " @ ", which separates fields elsewhere.
  for (std::size_t p; (p = msg.find(" @ ")) != std::string::npos;) msg.replace(p, 3, " „@“ ");
  return code + " [" + std::to_string(start) + "-" + std::to_string(end) + "]: " + msg;
}

StaticContext::StaticContext() {
  namespaces_ =
      std::make_shared<const NamespaceTable>(NamespaceTable{{"xml", "http://www.w3.org/XML/1998/namespace"},
                                                            {"xs", std::string(kXsNamespace)},
                                                            {"fn", std::string(kFnNamespace)},
                                                            {"math", "http://www.w3.org/2005/xpath-functions/math"},
                                                            {"map", "http://www.w3.org/2005/xpath-functions/map"},
                                                            {"array", "http://www.w3.org/2005/xpath-functions/array"},
                                                            {"err", "http://www.w3.org/2005/xqt-errors"}});
}

// Rebinding a prefix replaces its old entry, an empty URI only removes it, and an empty prefix is
// ignored. The change is made on a copy, because the current table may be shared with other
// holders.
void StaticContext::declare_namespace(std::string_view prefix, std::string_view uri) {
  if (prefix.empty()) return;
  auto table = std::make_shared<NamespaceTable>(*namespaces_);
  for (auto it = table->begin(); it != table->end(); ++it)
    if (it->first == prefix) {
      table->erase(it);
      break;
    }
  if (!uri.empty()) table->emplace_back(std::string(prefix), std::string(uri));
  namespaces_ = std::move(table);
}

void StaticContext::declare_variable(std::string_view name) {
  for (const auto& v : variables_)
    if (v == name) return;
  variables_.emplace_back(name);
}

// Entries are written in declaration order, so equal bindings declared in another order give
// another key, which costs a second compilation but never a wrong hit.
std::string StaticContext::key() const {
  std::string k;
  for (const auto& [p, u] : *namespaces_) {
    k += p;
    k += '=';
    k += u;
    k += '\x1f';
  }
  k += '\x1e';
  for (const auto& v : variables_) {
    k += v;
    k += '\x1f';
  }
  return k;
}

Result<ProgramPtr> compile(std::string_view text, const StaticContext& context) {
  static std::atomic<std::uint64_t> serials{0};
  auto impl = std::make_shared<Program_Impl>();
  impl->serial = ++serials;
  // The parser reads the program's own copy, so the caller's text may go away after the call.
  impl->text = std::string(text);
  try {
    impl->root = parse_program(impl->text, context, *impl);
  } catch (const XError& e) {
    return Unexpected<Error>{to_error(e, text.size())};
  } catch (const std::exception& x) {
    XError e;
    e.code = "XPST0003";
    e.message = std::string("Interner Fehler beim Übersetzen: ") + x.what();
    return Unexpected<Error>{to_error(e, text.size())};
  }
  return ProgramPtr(std::make_shared<const Program>(std::move(impl)));
}

// Keeps recently used results, errors included, under context key plus text. The map and the order
// list hold the same keys, with the latest used in front; each map entry stores its list position,
// so a hit needs no search through the list.
Result<ProgramPtr> compile_cached(std::string_view text, const StaticContext& context) {
  struct Cache {
    std::mutex m;
    std::list<std::string> order;
    std::unordered_map<std::string, std::pair<Result<ProgramPtr>, std::list<std::string>::iterator>> map;
  };
  static Cache cache;
  std::string key = context.key();
  key += '\x1d';
  key.append(text);
  {
    std::lock_guard<std::mutex> lock(cache.m);
    auto it = cache.map.find(key);
    if (it != cache.map.end()) {
      // Splicing relinks the node without invalidating the stored iterator.
      cache.order.splice(cache.order.begin(), cache.order, it->second.second);
      return it->second.first;
    }
  }
  // Compiled without the lock, so a long parse does not hold up other threads. Two threads may
  // therefore compile the same text at once.
  Result<ProgramPtr> r = compile(text, context);
  std::lock_guard<std::mutex> lock(cache.m);
  // Another thread may have stored this key meanwhile. Its result wins; pushing the key again
  // would leave a second list node without a map entry of its own.
  auto it = cache.map.find(key);
  if (it != cache.map.end()) return it->second.first;
  cache.order.push_front(key);
  cache.map.emplace(key, std::make_pair(r, cache.order.begin()));
  while (cache.map.size() > kCacheCapacity) {
    // The map entry goes first, since the erase still reads the key from the list node. Callers
    // holding an evicted program keep it alive through their pointer.
    cache.map.erase(cache.order.back());
    cache.order.pop_back();
  }
  return r;
}

Program::Program(std::shared_ptr<const detail::Program_Impl> impl) : impl_(std::move(impl)) {}
const std::string& Program::text() const { return impl_->text; }
Program::~Program() = default;

namespace {

// Shared frame of the evaluating members: sets up the context from memory the thread reuses, binds
// the external variables, calls body and turns exceptions into an error result.
template <class F>
auto run(const std::shared_ptr<const Program_Impl>& impl, const Item* context, const RunOptions& options, F&& body)
    -> Result<decltype(body(std::declval<Ctx&>()))> {
  Ctx c;
  PoolLease lease(c);
  thread_local NameIds run_names[32];
  thread_local std::uint64_t runs = 0;
  c.names = run_names;
  c.run_id = ++runs;
  c.prog = impl.get();
  c.prog_owner = &impl;
  c.cancel = options.cancel;
  c.stack_limit = stack_limit();
  // The frame of the main expression is reused by the thread's next run.
  thread_local std::vector<Frame> spare_frames;
  Frame frame;
  if (!spare_frames.empty()) {
    frame = std::move(spare_frames.back());
    spare_frames.pop_back();
  }
  // Runs on every exit, exceptions included, so the next run finds no values or pending state from
  // this one. Slots are reset rather than removed to keep their storage, and at most four frames
  // are kept per thread.
  struct ReturnFrame {
    Frame& f;
    ~ReturnFrame() {
      for (Slot& s : f.slots) {
        s.value.clear();
        s.pending = nullptr;
        s.ready = false;
        s.has_pending_item = false;
        s.pending_item = Item();
      }
      if (spare_frames.size() < 4) spare_frames.push_back(std::move(f));
    }
  } give_back{frame};
  // Only ever grows: a reused frame may have more slots than this program needs, all reset by its
  // previous run.
  if (frame.slots.size() < static_cast<std::size_t>(impl->slot_count))
    frame.slots.resize(static_cast<std::size_t>(impl->slot_count));
  c.frame = &frame;
  Item ctx_item;
  if (context) {
    // The focus points at this local copy, with position 1 and size 1. Without a context item the
    // focus stays as Ctx initialised it.
    ctx_item = *context;
    c.focus = {&ctx_item, 1, 1};
  }
  try {
    // Slot i belongs to external_names[i], so external variables fill the first slots. Supplied
    // variables the program does not name are ignored.
    for (std::size_t i = 0; i < impl->external_names.size(); ++i) {
      const Seq* v = nullptr;
      if (options.variables)
        for (const auto& [name, value] : *options.variables)
          if (name == impl->external_names[i]) v = &value;
      if (!v) raise_at("XPDY0002", "Für die Variable $" + impl->external_names[i] + " fehlt ein Wert.", 0, 0);
      frame.slots[i].value = *v;
      frame.slots[i].ready = true;
    }
    c.check_cancel();
    return body(c);
  } catch (const XError& e) {
    return Unexpected<Error>{to_error(e, impl->text.size())};
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler must come before the general one, or
    // exhausted memory would be reported as FOER0000.
    XError e;
    e.code = "XPDY0130";
    e.message = "Für die Auswertung reicht der Speicher nicht.";
    return Unexpected<Error>{to_error(e, impl->text.size())};
  } catch (const std::exception& x) {
    // A library fault must not end the process; it becomes an error of the run.
    XError e;
    e.code = "FOER0000";
    e.message = std::string("Interner Fehler der Auswertung: ") + x.what();
    return Unexpected<Error>{to_error(e, impl->text.size())};
  }
}

}  // namespace

Result<Sequence> Program::evaluate(const Item* context, const RunOptions& options) const {
  return run(impl_, context, options, [&](Ctx& c) {
    Sequence out;
    impl_->root->eval(c, out);
    return out;
  });
}

Result<Sequence> Program::evaluate(NodeRef context, const RunOptions& options) const {
  Item it = Item::node(context);
  return evaluate(&it, options);
}

Result<bool> Program::evaluate_boolean(NodeRef context, const RunOptions& options) const {
  Item it = Item::node(context);
  return run(impl_, &it, options, [&](Ctx& c) { return impl_->root->ebv(c); });
}

// Only the first item counts: ('a', 'b') gives "a", and an empty result gives empty text.
Result<std::string> Program::evaluate_string(NodeRef context, const RunOptions& options) const {
  Item it = Item::node(context);
  return run(impl_, &it, options, [&](Ctx& c) {
    Sequence out;
    impl_->root->eval(c, out);
    if (out.empty()) return std::string();
    if (out[0].is_function()) raise("FOTY0014", "Eine Funktion hat keinen Zeichenkettenwert.");
    return out[0].string_value();
  });
}

// Items are filtered as they stream by, without building the sequence here. Atomic values and
// nodes of other documents are dropped, as a bare id means nothing outside its document, but they
// still count towards the size limit.
Result<std::vector<xml::NodeId>> Program::evaluate_nodes(NodeRef context, const RunOptions& options) const {
  Item it = Item::node(context);
  return run(impl_, &it, options, [&](Ctx& c) {
    std::vector<xml::NodeId> out;
    std::size_t items = 0;
    impl_->root->stream(c, [&](const Item& x) {
      check_sequence_size(++items);
      if (x.is_node() && x.doc() == context.doc) out.push_back(x.node_id());
    });
    return out;
  });
}

Result<bool> effective_boolean_value(const Sequence& seq) {
  try {
    return ebv_of(seq);
  } catch (const XError& e) {
    // There is no program text here, so an error without a span gets 0-0.
    return Unexpected<Error>{to_error(e, 0)};
  }
}

namespace {

// Documents loaded by the engine, with their indexes. An entry lives exactly
// as long as its document, so an address is never mistaken for another.
struct IndexRegistry {
  std::shared_mutex m;
  std::unordered_map<const xml::Document*, const DocIndex*> map;
  // Counts removals, so that a thread's remembered answer for an address
  // is known to be stale once a document went away.
  std::atomic<std::uint64_t> removals{0};
};
// Never destroyed: worker threads may still drop documents while the
// process exits.
IndexRegistry& registry() {
  static auto* r = new IndexRegistry;
  return *r;
}

// Keeps a document and its index in one object. The registry stores the addresses of both members,
// so the object must stay where it was built.
struct IndexedDocument {
  xml::Document doc;
  DocIndex index;
  explicit IndexedDocument(xml::Document d) : doc(std::move(d)) {
    static std::atomic<std::uint64_t> serials{0};
    index.serial = ++serials;
    // Ids are visited in ascending order, so every list in the index is sorted by id.
    for (xml::NodeId n = 0; n < doc.size(); ++n) {
      const xml::NodeKind k = doc.kind(n);
      if (k == xml::NodeKind::Element)
        index.elements[DocIndex::key(doc.local_name_id(n), doc.namespace_id(n))].push_back(n);
      else if (k == xml::NodeKind::Attribute)
        index.attributes[DocIndex::key(doc.local_name_id(n), doc.namespace_id(n))].push_back(n);
    }
    // Registered only once the index is complete, so no thread can look up a half-filled one.
    std::unique_lock lock(registry().m);
    registry().map[&doc] = &index;
  }
  ~IndexedDocument() {
    std::unique_lock lock(registry().m);
    registry().map.erase(&doc);
    registry().removals.fetch_add(1, std::memory_order_release);
  }
};

}  // namespace

namespace detail {
const DocIndex* find_doc_index(const xml::Document* d) {
  // A thread runs many programs on one document in a row.
  thread_local const xml::Document* last_doc = nullptr;
  thread_local const DocIndex* last_index = nullptr;
  thread_local std::uint64_t last_removals = 0;
  // Read before the lookup on purpose. If a removal raises the count from 4 to 5 in between, 4 is
  // remembered and the next call looks the address up again.
  const std::uint64_t removals = registry().removals.load(std::memory_order_acquire);
  if (d == last_doc && removals == last_removals) return last_index;
  std::shared_lock lock(registry().m);
  auto it = registry().map.find(d);
  last_doc = d;
  last_index = it == registry().map.end() ? nullptr : it->second;
  last_removals = removals;
  return last_index;
}
}  // namespace detail

Expected<std::shared_ptr<const xml::Document>> load_document(std::string_view xml_text) {
  auto doc = xml::parse_xml_no_dtd(xml_text);
  if (!doc) return fail(doc.error());
  auto holder = std::make_shared<IndexedDocument>(std::move(*doc));
  // The returned pointer shows only the document but shares ownership of the holder, so the last
  // release also destroys the index and its registry entry.
  return std::shared_ptr<const xml::Document>(holder, &holder->doc);
}

}  // namespace lr::xpath
