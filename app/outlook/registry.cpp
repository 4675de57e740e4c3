/*
 * Turns raw registry bytes into UTF-8 text and numbers and back, and wraps a registry so that
 * chosen calls fail. Text is written through utf8_to_utf16 and read back through utf16le_to_utf8;
 * both put U+FFFD in place of malformed input instead of failing. The fault wrapper passes calls
 * on to the inner registry unless an entry in its list matches, and wraps the keys it hands out so
 * that their calls are checked too. Those keys refer to the wrapper's own list, so the wrapper
 * must outlive them.
 */
#include "app/outlook/registry.h"

#include <algorithm>

namespace lr::reg {

namespace {

// Appends one code point as one to four bytes: U+20AC becomes E2 82 AC. Surrogates are not checked
// here, so the caller has to replace unpaired ones first.
void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Folds A to Z only, so names differing in the case of an umlaut stay different. Texts of unequal
// length never match.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return low(x) == low(y);
  });
}

class FaultyKey final : public Key {
 public:
  FaultyKey(std::unique_ptr<Key> inner, std::string path, const std::vector<Fault>& faults)
      : inner_(std::move(inner)), path_(std::move(path)), faults_(faults) {}
  Status query(std::string_view name, Value& out) override {
    if (Status s = fault(Op::Query, name)) return s;
    return inner_->query(name, out);
  }
  Status enum_value(std::uint32_t index, Value& out) override {
    // Enumeration passes no value name, so only a fault with an empty name can match it.
    if (Status s = fault(Op::EnumValue, {})) return s;
    return inner_->enum_value(index, out);
  }
  Status enum_key(std::uint32_t index, std::string& name) override {
    if (Status s = fault(Op::EnumKey, {})) return s;
    return inner_->enum_key(index, name);
  }
  Status set(std::string_view name, std::uint32_t type, std::string_view data) override {
    if (Status s = fault(Op::Set, name)) return s;
    return inner_->set(name, type, data);
  }
  Status remove_value(std::string_view name) override {
    if (Status s = fault(Op::RemoveValue, name)) return s;
    return inner_->remove_value(name);
  }

 private:
  Status fault(Op op, std::string_view name) const {
    // The first matching entry decides. The path is compared as it was given to open or create,
    // without the root, so one entry covers that path below every root.
    for (const Fault& f : faults_)
      if (f.op == op && ascii_iequal(f.path, path_) && (f.name.empty() || ascii_iequal(f.name, name))) return f.status;
    return kSuccess;
  }
  std::unique_ptr<Key> inner_;
  std::string path_;
  const std::vector<Fault>& faults_;
};

class FaultyRegistry final : public Registry {
 public:
  FaultyRegistry(Registry& inner, std::vector<Fault> faults) : inner_(inner), faults_(std::move(faults)) {}
  Status open(Root root, std::string_view path, std::uint32_t access, std::unique_ptr<Key>& out) override {
    return wrap(Op::Open, path, inner_.open(root, path, access, out), out);
  }
  Status create(Root root, std::string_view path, std::uint32_t access, std::unique_ptr<Key>& out) override {
    // Checked before the inner call, so an injected failure leaves no key behind.
    if (Status s = fault(Op::Create, path)) return s;
    return wrap(Op::Create, path, inner_.create(root, path, access, out), out);
  }
  Status delete_tree(Root root, std::string_view path) override {
    if (Status s = fault(Op::DeleteTree, path)) return s;
    return inner_.delete_tree(root, path);
  }

 private:
  Status fault(Op op, std::string_view path) const {
    for (const Fault& f : faults_)
      if (f.op == op && ascii_iequal(f.path, path)) return f.status;
    return kSuccess;
  }
  Status wrap(Op op, std::string_view path, Status s, std::unique_ptr<Key>& out) {
    // An open fault replaces only a success: if the inner registry already failed, its own status
    // is kept. The key just opened is closed again.
    if (op == Op::Open && s == kSuccess) {
      if (Status f = fault(Op::Open, path)) {
        out.reset();
        return f;
      }
    }
    if (s == kSuccess) out = std::make_unique<FaultyKey>(std::move(out), std::string(path), faults_);
    return s;
  }
  Registry& inner_;
  std::vector<Fault> faults_;
};

}  // namespace

// Holds inner by reference, so inner must outlive the result.
std::unique_ptr<Registry> faulty_registry(Registry& inner, std::vector<Fault> faults) {
  return std::make_unique<FaultyRegistry>(inner, std::move(faults));
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  const std::size_t n = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = unit(i);
    // A high and a low surrogate join into one code point: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      put_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Uses up one unit only, so a valid character right after a stray surrogate is kept.
      put_utf8(out, 0xFFFD);
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; 0 marks a byte that cannot start a character, such as a
    // continuation byte.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above U+10FFFF. C0 80, for instance, decodes
    // to 0, which is below 0x80.
    if (ok && ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
               (c >= 0xD800 && c <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out += u'\uFFFD';
      // Moves on by one byte, not by the announced length: E2 82 at the end of the text gives two
      // U+FFFD.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Low byte first, then two zero bytes as terminator: "A" becomes 41 00 00 00.
std::string sz_data(std::string_view utf8) {
  std::string out;
  for (char16_t u : utf8_to_utf16(utf8)) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  out.append(2, '\0');
  return out;
}

std::string dword_data(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// On false, out is left as it was.
bool value_text(const Value& v, std::string& out) {
  if (v.type != kSz && v.type != kExpandSz && v.type != kMultiSz) return false;
  std::string text = utf16le_to_utf8(v.data);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // The trailing NULs are gone by now, so "a", NUL, "b", NUL, NUL reads as two lines without an
  // empty one at the end.
  if (v.type == kMultiSz) std::replace(text.begin(), text.end(), '\0', '\n');
  out = std::move(text);
  return true;
}

// The same number 513 is 01 02 00 00 as kDword and 00 00 02 01 as kDwordBigEndian.
bool value_number(const Value& v, std::uint32_t& out) {
  if (v.data.size() != 4 || (v.type != kDword && v.type != kDwordBigEndian)) return false;
  const auto b = [&](int i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(v.data[static_cast<std::size_t>(i)]));
  };
  out = v.type == kDword ? (b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24) : (b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24);
  return true;
}

}  // namespace lr::reg
