// The registry of the Linux build: one JSON file in the per-user
// configuration folder, read and written whole under an exclusive lock for
// every call, so several processes see one another's changes as they would
// in the registry. Names compare ignoring case (simple upper-case mapping,
// as the registry does) and keep the case they were created with; values
// keep their type number and raw bytes, whatever the type; subkeys
// enumerate in name order, values in the order they were first set.
#ifndef _WIN32

#include <algorithm>
#include <iterator>
#include <map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

#include "app/outlook/registry.h"
#include "app/prefs/config.h"
#include "core/sys/files.h"

namespace lr::reg {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Answered for a store that exists but cannot be read or understood. Calls stop on it before they
// change anything, so such a file is not overwritten.
constexpr Status kRegistryCorrupt = 1015;  // ERROR_REGISTRY_CORRUPT
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr int kMaxDepth = 512;            // the registry's own nesting limit
constexpr std::size_t kMaxKeyName = 255;  // UTF-16 units of one key name

// A key that owns its whole subtree by value. Pointers to subkeys or values go stale once the
// vector holding them grows or shrinks.
struct Node {
  std::string name;
  std::vector<Value> values;
  std::vector<Node> keys;  // sorted by fold(name)
};

// Upper-cases code point by code point, the way registry names compare.
std::string fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    // Moves i past the bytes it read, which is what ends the loop.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    // Ill-formed bytes count as U+FFFD, so two names that differ only in such bytes can compare
    // equal.
    if (c < 0) c = 0xFFFD;
    // One code point maps to one code point, so "ß" stays as it is and does not match "SS".
    c = u_toupper(c);
    char buf[4];
    int32_t len = 0;
    UBool err = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, c, err);
    (void)err;  // an upper-case code point always fits
    out.append(buf, static_cast<std::size_t>(len));
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Read as unsigned char so that the shift gives an index from 0 to 15 for bytes above 0x7F as
  // well.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Reverses to_hex and takes either case: "1F" gives 1 << 4 | 15 = 31. Odd lengths and other
// characters fail, and out may then hold the bytes decoded so far.
bool from_hex(std::string_view hex, std::string& out) {
  if (hex.size() % 2) return false;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nib(hex[i]), lo = nib(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

// Data goes out as hex because JSON strings must be UTF-8 and registry data may be any bytes.
// Arrays keep the order of values and subkeys, which enumeration by index relies on.
json node_to_json(const Node& n) {
  json values = json::array();
  for (const Value& v : n.values) values.push_back({{"name", v.name}, {"type", v.type}, {"data", to_hex(v.data)}});
  json keys = json::array();
  for (const Node& k : n.keys) keys.push_back(node_to_json(k));
  return {{"name", n.name}, {"values", std::move(values)}, {"keys", std::move(keys)}};
}

// Accepts a node only if every member is there with the right type; one bad value or subkey
// rejects the whole tree. A root counts as depth 0, and the limit bounds the recursion. On failure
// n may be half filled and must be dropped.
bool node_from_json(const json& j, Node& n, int depth) {
  if (depth > kMaxDepth || !j.is_object()) return false;
  const auto name = j.find("name");
  const auto values = j.find("values");
  const auto keys = j.find("keys");
  if (name == j.end() || !name->is_string() || values == j.end() || !values->is_array() || keys == j.end() ||
      !keys->is_array())
    return false;
  n.name = name->get<std::string>();
  for (const json& v : *values) {
    // The number is checked at 64 bits before it is narrowed, so a type above 0xFFFFFFFF is
    // refused and not cut down to another type. Negative numbers and fractions fail as well.
    if (!v.is_object() || !v.contains("name") || !v["name"].is_string() || !v.contains("type") ||
        !v["type"].is_number_unsigned() || v["type"].get<std::uint64_t>() > 0xFFFFFFFFu || !v.contains("data") ||
        !v["data"].is_string())
      return false;
    Value val{v["name"].get<std::string>(), v["type"].get<std::uint32_t>(), {}};
    if (!from_hex(v["data"].get<std::string>(), val.data)) return false;
    n.values.push_back(std::move(val));
  }
  for (const json& k : *keys) {
    Node child;
    if (!node_from_json(k, child, depth + 1)) return false;
    n.keys.push_back(std::move(child));
  }
  return true;
}

// An empty path gives no parts, which means the root itself. Doubled or trailing backslashes give
// empty parts, "A\" becoming "A" and "", and valid_parts turns those down.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size() && !path.empty()) {
    const std::size_t end = path.find('\\', start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// ClassesRoot has no tree of its own; find, create and delete_tree turn it into a path below one
// of the two others before they ask for a root.
std::string root_name(Root r) { return r == Root::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

// Scans all subkeys, so a lookup does not depend on their sort order. The pointer is good only
// until n.keys changes.
Node* child(Node& n, std::string_view name) {
  const std::string f = fold(name);
  for (Node& k : n.keys)
    if (fold(k.name) == f) return &k;
  return nullptr;
}

Value* find_value(Node& n, std::string_view name) {
  const std::string f = fold(name);
  for (Value& v : n.values)
    if (fold(v.name) == f) return &v;
  return nullptr;
}

// The store's lock file, its folder made first. A folder that is not
// privately ours is still used: the lock file then opens or fails on the
// system's own terms.
fs::path lock_file_of(const fs::path& store) {
  ensure_private_dir(store.parent_path());
  return store.string() + ".lock";
}

// The whole store, loaded for one call under the lock.
class Session {
 public:
  // The lock is taken before the file is read and is held as long as the Session lives, so
  // reading, changing and saving form one step towards other processes.
  explicit Session(const fs::path& file) : file_(file), lock_(lock_file_of(file)) { load(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Status status() const { return status_; }
  // Creates an empty root on first use, so a new store needs no setup. The name inside that node
  // stays empty; the member name in the JSON object tells the roots apart.
  Node& root(Root r) { return tree_[root_name(r)]; }

  // The node at path below root, or nullptr.
  Node* find(Root r, const std::vector<std::string>& parts) {
    if (r == Root::ClassesRoot) {
      // The merged class view: the user's classes first, then the machine's.
      for (Root base : {Root::CurrentUser, Root::LocalMachine}) {
        std::vector<std::string> full = {"Software", "Classes"};
        full.insert(full.end(), parts.begin(), parts.end());
        // The first hit counts alone: for a key that exists in both places, only the user's values
        // and subkeys are seen, without mixing in the machine's.
        if (Node* n = find(base, full)) return n;
      }
      return nullptr;
    }
    Node* n = &root(r);
    for (const std::string& p : parts) {
      n = child(*n, p);
      if (!n) return nullptr;
    }
    return n;
  }

  // Writes the whole tree, not just the change. If writing fails, the change is lost with this
  // Session and the caller gets kCantWrite.
  Status save() {
    json j = json::object();
    for (auto& [name, node] : tree_) j[name] = node_to_json(node);
    const auto written = write_user_file(file_, j.dump(1));
    return written ? kSuccess : kCantWrite;
  }

 private:
  void load() {
    // Never through a link, never waiting on a pipe in the file's place.
    const auto text = read_user_file(file_, kMaxFileBytes);
    if (!text) {
      const FileReadError& e = text.error();
      // Only a file that does not exist counts as an empty registry. Any other read error must
      // not, or the next save would replace the contents with an almost empty tree.
      if (e.kind != FileReadError::Kind::System || e.code != std::errc::no_such_file_or_directory)
        status_ = kRegistryCorrupt;
      return;
    }
    // Parsing without exceptions: malformed text comes back as a discarded value, tested next.
    const json j = json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      status_ = kRegistryCorrupt;
      return;
    }
    for (const auto& [name, node] : j.items()) {
      Node n;
      if (!node_from_json(node, n, 0)) {
        // Roots read before the bad one stay in tree_, so callers must look at status() before
        // using it.
        status_ = kRegistryCorrupt;
        return;
      }
      tree_[name] = std::move(n);
    }
  }

  fs::path file_;
  FileLock lock_;
  Status status_ = kSuccess;
  std::map<std::string, Node> tree_;
};

// The length is counted in UTF-16 units, so a character beyond U+FFFF counts twice. An empty list
// passes, as it names the root.
bool valid_parts(const std::vector<std::string>& parts) {
  for (const std::string& p : parts)
    if (p.empty() || utf8_to_utf16(p).size() > kMaxKeyName) return false;
  return true;
}

// Holds a path and access rights but no data: each permitted call loads the store again and looks
// the path up. A key deleted meanwhile answers kKeyDeleted and works again once it is re-created.
// One opened through ClassesRoot can move from the machine's key to the user's when the latter
// appears.
class FileKey final : public Key {
 public:
  FileKey(fs::path file, Root root, std::vector<std::string> parts, std::uint32_t access)
      : file_(std::move(file)), root_(root), parts_(std::move(parts)), access_(access) {}

  Status query(std::string_view name, Value& out) override {
    // Rights are tested before the file is touched. kWrite (0x20006) lacks bit 0x0001, so a key
    // opened with it alone cannot read values.
    if (!(access_ & kQueryValue)) return kAccessDenied;
    return with_node(false, [&](Node& n) {
      Value* v = find_value(n, name);
      if (!v) return kFileNotFound;
      out = *v;
      return kSuccess;
    });
  }
  // The index applies to the store as it is at this call. If value 0 is removed between two calls,
  // the former value 1 becomes 0, and a loop counting upwards skips it.
  Status enum_value(std::uint32_t index, Value& out) override {
    if (!(access_ & kQueryValue)) return kAccessDenied;
    return with_node(false, [&](Node& n) {
      if (index >= n.values.size()) return kNoMoreItems;
      out = n.values[index];
      return kSuccess;
    });
  }
  Status enum_key(std::uint32_t index, std::string& name) override {
    if (!(access_ & kEnumerateSubKeys)) return kAccessDenied;
    return with_node(false, [&](Node& n) {
      if (index >= n.keys.size()) return kNoMoreItems;
      name = n.keys[index].name;
      return kSuccess;
    });
  }
  Status set(std::string_view name, std::uint32_t type, std::string_view data) override {
    if (!(access_ & kSetValue)) return kAccessDenied;
    return with_node(true, [&](Node& n) {
      // An existing value keeps its place and the spelling of its name; only type and data are
      // replaced. A new one goes to the end.
      if (Value* v = find_value(n, name)) {
        v->type = type;
        v->data = std::string(data);
      } else {
        n.values.push_back(Value{std::string(name), type, std::string(data)});
      }
      return kSuccess;
    });
  }
  Status remove_value(std::string_view name) override {
    if (!(access_ & kSetValue)) return kAccessDenied;
    return with_node(true, [&](Node& n) {
      const std::string f = fold(name);
      const auto it = std::find_if(n.values.begin(), n.values.end(), [&](const Value& v) { return fold(v.name) == f; });
      // A failing status also keeps with_node from writing the file.
      if (it == n.values.end()) return kFileNotFound;
      n.values.erase(it);
      return kSuccess;
    });
  }

 private:
  // Runs f on this key's node while the lock is held and saves only when f succeeds and writes is
  // true. The node dies with the Session on return, so f must copy out what it needs.
  template <class F>
  Status with_node(bool writes, F&& f) {
    Session s(file_);
    if (s.status() != kSuccess) return s.status();
    Node* n = s.find(root_, parts_);
    // The path existed when this key was handed out, so its absence now means it was deleted
    // since.
    if (!n) return kKeyDeleted;
    const Status st = f(*n);
    if (st == kSuccess && writes) return s.save();
    return st;
  }
  fs::path file_;
  Root root_;
  std::vector<std::string> parts_;
  std::uint32_t access_;
};

class FileRegistry final : public Registry {
 public:
  explicit FileRegistry(fs::path file) : file_(std::move(file)) {}

  Status open(Root root, std::string_view path, std::uint32_t access, std::unique_ptr<Key>& out) override {
    // Cleared first, so the caller holds no old key after a failure.
    out.reset();
    const auto parts = split_path(path);
    if (!valid_parts(parts)) return kFileNotFound;
    Session s(file_);
    if (s.status() != kSuccess) return s.status();
    if (!s.find(root, parts)) return kFileNotFound;
    // The rights asked for are only stored here; each later call on the key tests them.
    out = std::make_unique<FileKey>(file_, root, parts, access);
    return kSuccess;
  }

  Status create(Root root, std::string_view path, std::uint32_t access, std::unique_ptr<Key>& out) override {
    out.reset();
    auto parts = split_path(path);
    if (!valid_parts(parts) || parts.size() > static_cast<std::size_t>(kMaxDepth)) return kInvalidParameter;
    Session s(file_);
    if (s.status() != kSuccess) return s.status();
    Root base = root;
    if (root == Root::ClassesRoot) {
      // A class key that exists for the user or the machine is opened through the merged view.
      // Only a missing one is created, and then below the current user's Software\Classes.
      if (s.find(root, parts)) {
        out = std::make_unique<FileKey>(file_, root, parts, access);
        return kSuccess;
      }
      base = Root::CurrentUser;
      parts.insert(parts.begin(), {"Software", "Classes"});
    }
    Node* n = &s.root(base);
    bool changed = false;
    for (const std::string& p : parts) {
      Node* c = child(*n, p);
      if (!c) {
        const std::string f = fold(p);
        // Inserting before the first greater name keeps enumeration in name order: "beta" lands
        // between "Alpha" and "Gamma". Only the children of n move, so n itself stays valid.
        const auto at = std::find_if(n->keys.begin(), n->keys.end(), [&](const Node& k) { return fold(k.name) > f; });
        c = &*n->keys.insert(at, Node{p, {}, {}});
        changed = true;
      }
      n = c;
    }
    // Saved once for the whole path, and not at all when every key was already there. If saving
    // fails, out stays empty.
    if (changed)
      if (Status st = s.save(); st != kSuccess) return st;
    out = std::make_unique<FileKey>(file_, base, parts, access);
    return kSuccess;
  }

  Status delete_tree(Root root, std::string_view path) override {
    auto parts = split_path(path);
    // A root cannot be deleted, since there is no parent to remove it from.
    if (parts.empty()) return kInvalidParameter;
    if (!valid_parts(parts)) return kFileNotFound;
    Session s(file_);
    if (s.status() != kSuccess) return s.status();
    if (root == Root::ClassesRoot) {
      // Deletes where the merged view finds the key.
      std::vector<std::string> user = {"Software", "Classes"};
      user.insert(user.end(), parts.begin(), parts.end());
      // If neither side has the key, the machine's is taken and the lookup below answers
      // kFileNotFound.
      root = s.find(Root::CurrentUser, user) ? Root::CurrentUser : Root::LocalMachine;
      parts = std::move(user);
    }
    const std::string last = parts.back();
    parts.pop_back();
    Node* parent = s.find(root, parts);
    if (!parent) return kFileNotFound;
    const std::string f = fold(last);
    const auto it =
        std::find_if(parent->keys.begin(), parent->keys.end(), [&](const Node& k) { return fold(k.name) == f; });
    if (it == parent->keys.end()) return kFileNotFound;
    // Subkeys and values are held by value, so erasing this node removes everything below it.
    parent->keys.erase(it);
    return s.save();
  }

 private:
  fs::path file_;
};

}  // namespace

// Touches no file yet; the store is first read when a call is made.
std::unique_ptr<Registry> file_registry(const std::filesystem::path& file) {
  return std::make_unique<FileRegistry>(file);
}

Registry& system_registry() {
  // The file is looked up anew at every call: the configuration folder
  // follows the environment.
  class ConfigRegistry final : public Registry {
   public:
    Status open(Root r, std::string_view p, std::uint32_t a, std::unique_ptr<Key>& out) override {
      // The registry object lives only for this call, but the key it returns has its own copy of
      // the file path. A key already open therefore stays with its file even if the configuration
      // folder changes later.
      return file_registry(config_dir() / "registry.json")->open(r, p, a, out);
    }
    Status create(Root r, std::string_view p, std::uint32_t a, std::unique_ptr<Key>& out) override {
      return file_registry(config_dir() / "registry.json")->create(r, p, a, out);
    }
    Status delete_tree(Root r, std::string_view p) override {
      return file_registry(config_dir() / "registry.json")->delete_tree(r, p);
    }
  };
  static ConfigRegistry registry;
  return registry;
}

std::string os_error_text(Status status) {
  // The German system texts of the codes that the store answers.
  static const std::map<Status, std::string> kTexts = {
      {kFileNotFound, "Das System kann die angegebene Datei nicht finden."},
      {kAccessDenied, "Zugriff verweigert"},
      {kInvalidParameter, "Falscher Parameter."},
      {kMoreData, "Weitere Daten sind verfügbar."},
      {kNoMoreItems, "Es sind keine weiteren Daten vorhanden."},
      {kBadKey, "Der Konfigurationsregistrierungsschlüssel ist ungültig."},
      {kCantWrite,
       "Eine E/A-Operation, die von der Registrierung initiiert wurde, konnte nicht wiederhergestellt "
       "werden."},
      {kRegistryCorrupt, "Die Struktur einer Datei, die Registrierungsdaten enthält, ist beschädigt."},
      {kKeyDeleted, "Unzulässiger Vorgang für einen Registrierungsschlüssel, der zum Löschen markiert wurde."},
  };
  // Codes not in the table, 0 included, get the general text, and the number still tells them
  // apart: 5 gives "Zugriff verweigert (os error 5)".
  const auto it = kTexts.find(status);
  std::string text = it != kTexts.end() ? it->second : "Unbekannter Fehler";
  return text + " (os error " + std::to_string(status) + ")";
}

}  // namespace lr::reg

#endif
