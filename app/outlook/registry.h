#pragma once
// The Windows registry as the Outlook add-in code needs it, behind one small
// interface: advapi32 on Windows, a file in the per-user configuration folder
// elsewhere. Names are UTF-8 here and UTF-16 in the registry; value data is
// the raw bytes with the registry's own type number. Every call answers a
// Windows status code, so both implementations fail alike.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lr::reg {

using Status = long;
inline constexpr Status kSuccess = 0;            // ERROR_SUCCESS
inline constexpr Status kFileNotFound = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr Status kAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr Status kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr Status kMoreData = 234;         // ERROR_MORE_DATA
inline constexpr Status kNoMoreItems = 259;      // ERROR_NO_MORE_ITEMS
inline constexpr Status kBadKey = 1010;          // ERROR_BADKEY
inline constexpr Status kCantWrite = 1013;       // ERROR_REGISTRY_IO_FAILED
inline constexpr Status kKeyDeleted = 1018;      // ERROR_KEY_DELETED

// Value types.
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kSz = 1;
inline constexpr std::uint32_t kExpandSz = 2;
inline constexpr std::uint32_t kBinary = 3;
inline constexpr std::uint32_t kDword = 4;
inline constexpr std::uint32_t kDwordBigEndian = 5;
inline constexpr std::uint32_t kMultiSz = 7;
inline constexpr std::uint32_t kQword = 11;

// Access rights, the registry's own bits.
inline constexpr std::uint32_t kQueryValue = 0x0001;
inline constexpr std::uint32_t kSetValue = 0x0002;
inline constexpr std::uint32_t kCreateSubKey = 0x0004;
inline constexpr std::uint32_t kEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t kRead = 0x20019;
inline constexpr std::uint32_t kWrite = 0x20006;
inline constexpr std::uint32_t kAllAccess = 0xF003F;

enum class Root { CurrentUser, LocalMachine, ClassesRoot };

struct Value {
  std::string name;  // UTF-8; empty: the key's unnamed value
  std::uint32_t type = kNone;
  std::string data;  // raw bytes as stored
};

// An open key; the destructor closes it.
class Key {
 public:
  virtual ~Key() = default;
  // Type and data of one value.
  virtual Status query(std::string_view name, Value& out) = 0;
  // The value at index in the registry's order; kNoMoreItems past the end.
  virtual Status enum_value(std::uint32_t index, Value& out) = 0;
  // The name of the subkey at index; kNoMoreItems past the end.
  virtual Status enum_key(std::uint32_t index, std::string& name) = 0;
  virtual Status set(std::string_view name, std::uint32_t type, std::string_view data) = 0;
  virtual Status remove_value(std::string_view name) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // path: "\"-separated below the root; empty opens the root itself.
  virtual Status open(Root root, std::string_view path, std::uint32_t access, std::unique_ptr<Key>& out) = 0;
  // Creates missing keys (persistent) along path, or opens an existing one.
  virtual Status create(Root root, std::string_view path, std::uint32_t access, std::unique_ptr<Key>& out) = 0;
  // Deletes the key with all its values and subkeys.
  virtual Status delete_tree(Root root, std::string_view path) = 0;
};

// The registry of this machine and user: the system's on Windows, on other
// systems the file "registry.json" in the per-user configuration folder.
Registry& system_registry();

// A registry kept in the file at path, as the Linux build uses it.
std::unique_ptr<Registry> file_registry(const std::filesystem::path& file);

// The registry functions that fail on demand, for tests of failure paths.
enum class Op { Open, Create, DeleteTree, Query, EnumValue, EnumKey, Set, RemoveValue };
struct Fault {
  Op op;
  std::string path;  // key path the call concerns, compared ignoring ASCII case
  std::string name;  // for value calls: the value's name; empty matches every name
  Status status;
};
std::unique_ptr<Registry> faulty_registry(Registry& inner, std::vector<Fault> faults);

// UTF-16 LE text with its terminating NUL, as REG_SZ data is written.
std::string sz_data(std::string_view utf8);
std::string dword_data(std::uint32_t v);
// The text of REG_SZ/REG_EXPAND_SZ/REG_MULTI_SZ data: UTF-16 LE (an odd last
// byte ignored, unpaired surrogates U+FFFD), trailing NULs removed; in
// REG_MULTI_SZ each remaining NUL becomes a line feed. Other types: none.
bool value_text(const Value& v, std::string& out);
// The number of REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN data of
// exactly four bytes.
bool value_number(const Value& v, std::uint32_t& out);
// UTF-16 LE bytes to UTF-8, keeping NULs; an odd last byte is ignored.
std::string utf16le_to_utf8(std::string_view bytes);
// UTF-8 to UTF-16; a byte that is not valid UTF-8 becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);

// The system's message for a status code, trailing white space removed,
// then " (os error N)".
std::string os_error_text(Status status);

}  // namespace lr::reg
