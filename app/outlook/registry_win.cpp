// The registry of the Windows build: advapi32, 64-bit native view.
#ifdef _WIN32

#include <windows.h>

#include "app/outlook/registry.h"

namespace lr::reg {

namespace {

// Implements the registry interface on the Win32 calls, taking and giving UTF-8 text while the
// system works in UTF-16. A registry object opens or creates a key and hands back an owning
// wrapper, through which values are read, listed, written and removed. Names are widened on the
// way in and narrowed on the way out, while value data passes through as raw bytes with its type
// number. System status codes go back to the caller unchanged, and a separate function turns such
// a code into readable text.
std::wstring wide(std::string_view utf8) {
  const std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

// Splits each unit into low byte, then high byte, the order the decoder expects: U+20AC becomes AC
// 20. The length is explicit, so no terminating zero is needed.
std::string narrow(const wchar_t* s, std::size_t n) {
  std::string bytes;
  bytes.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    bytes += static_cast<char>(s[i] & 0xFF);
    bytes += static_cast<char>((s[i] >> 8) & 0xFF);
  }
  return utf16le_to_utf8(bytes);
}

HKEY root_key(Root r) {
  switch (r) {
    case Root::LocalMachine: return HKEY_LOCAL_MACHINE;
    case Root::ClassesRoot: return HKEY_CLASSES_ROOT;
    case Root::CurrentUser: break;
  }
  return HKEY_CURRENT_USER;
}

// Owns the handle and closes it on destruction; a copy would close the same handle twice, hence no
// copying.
class WinKey final : public Key {
 public:
  explicit WinKey(HKEY key) : key_(key) {}
  ~WinKey() override { RegCloseKey(key_); }
  WinKey(const WinKey&) = delete;
  WinKey& operator=(const WinKey&) = delete;

  // Asks for the size first, then reads. A 6-byte value succeeds on the first round with no buffer
  // and got = 6, so the second round reads into 6 bytes. An empty value is done in the first
  // round. Out changes only on success.
  Status query(std::string_view name, Value& out) override {
    const std::wstring n = wide(name);
    DWORD type = 0, size = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string data(size, '\0');
      DWORD got = size;
      const LONG s = RegQueryValueExW(key_, n.c_str(), nullptr, &type,
                                      size ? reinterpret_cast<BYTE*>(data.data()) : nullptr, &got);
      if (s == ERROR_SUCCESS && (size || got == 0)) {
        data.resize(got);
        out = Value{std::string(name), type, std::move(data)};
        return kSuccess;
      }
      if (s != ERROR_MORE_DATA && s != ERROR_SUCCESS) return s;
      size = got;  // the value grew in between, or only its size was asked
    }
    return kMoreData;
  }

  Status enum_value(std::uint32_t index, Value& out) override {
    DWORD max_name = 0, max_data = 0;
    LONG s = RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name, &max_data,
                              nullptr, nullptr);
    if (s != ERROR_SUCCESS) return s;
    for (int attempt = 0; attempt < 8; ++attempt) {
      // The reported longest name leaves out the terminating zero, hence the extra character.
      std::wstring name(max_name + 1, L'\0');
      std::string data(max_data, '\0');
      DWORD name_len = max_name + 1, data_len = max_data, type = 0;
      s = RegEnumValueW(key_, index, name.data(), &name_len, nullptr, &type,
                        max_data ? reinterpret_cast<BYTE*>(data.data()) : nullptr, &data_len);
      if (s == ERROR_SUCCESS) {
        data.resize(max_data ? data_len : 0);
        // Without a buffer the call succeeds but delivers only the size, so a value that appeared
        // or grew since the query needs another round.
        if (!max_data && data_len) {
          max_data = data_len;
          continue;
        }
        out = Value{narrow(name.data(), name_len), type, std::move(data)};
        return kSuccess;
      }
      if (s != ERROR_MORE_DATA) return s;
      // The status does not tell which buffer was too small, so both grow: a name limit of 10
      // becomes 84.
      max_name = max_name * 2 + 64;
      max_data = data_len > max_data ? data_len : max_data * 2 + 64;
    }
    return kMoreData;
  }

  Status enum_key(std::uint32_t index, std::string& name) override {
    // Key names have at most 255 characters, plus the terminating zero.
    wchar_t buf[256];
    DWORD len = 256;
    const LONG s = RegEnumKeyExW(key_, index, buf, &len, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_SUCCESS) name = narrow(buf, len);
    return s;
  }

  // Stores exactly the bytes given; for string types the caller's data must already include the
  // UTF-16 terminating zero.
  Status set(std::string_view name, std::uint32_t type, std::string_view data) override {
    return RegSetValueExW(key_, wide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
  }

  Status remove_value(std::string_view name) override { return RegDeleteValueW(key_, wide(name).c_str()); }

 private:
  HKEY key_;
};

class WinRegistry final : public Registry {
 public:
  Status open(Root root, std::string_view path, std::uint32_t access, std::unique_ptr<Key>& out) override {
    // Drops any earlier key first, so after a failure out is null.
    out.reset();
    HKEY key = nullptr;
    const LONG s = RegOpenKeyExW(root_key(root), wide(path).c_str(), 0, access, &key);
    if (s == ERROR_SUCCESS) out = std::make_unique<WinKey>(key);
    return s;
  }
  Status create(Root root, std::string_view path, std::uint32_t access, std::unique_ptr<Key>& out) override {
    out.reset();
    HKEY key = nullptr;
    // Opens the key if it already exists; the caller is not told which happened.
    const LONG s = RegCreateKeyExW(root_key(root), wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                   nullptr, &key, nullptr);
    if (s == ERROR_SUCCESS) out = std::make_unique<WinKey>(key);
    return s;
  }
  Status delete_tree(Root root, std::string_view path) override {
    if (path.empty()) return kInvalidParameter;  // would empty the root itself
    return RegDeleteTreeW(root_key(root), wide(path).c_str());
  }
};

}  // namespace

Registry& system_registry() {
  static WinRegistry registry;
  return registry;
}

std::string os_error_text(Status status) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system writes a pointer through this argument, hence the cast and the
  // LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
  // supplied.
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? narrow(buf, n) : std::string();
  if (buf) LocalFree(buf);
  // System messages usually end in a line break, which would split the text from the code appended
  // below.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '\t'))
    text.pop_back();
  return text + " (os error " + std::to_string(status) + ")";
}

}  // namespace lr::reg

#endif
