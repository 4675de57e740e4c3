/*
 * Registers the Outlook add-in for the current user, removes it again and works out its state, all
 * through the registry interface passed in. Switching on first checks policy and the DLL, then
 * clears Outlook's lists of disabled add-ins, writes the COM class under two class roots and last
 * the add-in key; switching off deletes these and leaves a mark that preselect_check honours. The
 * status is computed afresh from the registry and the add-in's own report, so the commands change
 * things first and read the status last. CodeBase values are built in one place, which the repair
 * of existing entries reuses.
 */
#include "app/outlook/addin.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/prefs/addin_report.h"
#include "core/lib/text.h"
#include "core/sys/process.h"

namespace lr::outlook {

namespace fs = std::filesystem;
using json = nlohmann::json;
using reg::Root;

namespace {

constexpr std::string_view kCategory = "{62C8FE65-4EBB-45E7-B440-6E39B2CDBF29}";
constexpr std::string_view kFriendlyName = "LORVA | Z-Adazezav Ezizoz";
constexpr std::string_view kDescription =
    "R-Udizododen (XRechnung, ZUGFeRD) direkt aus Outlook prüfen – LORVA EDV GmbH";
// Has to stay in lower case, because disabled_item_is_addin looks for it in text it has
// lower-cased.
constexpr std::string_view kMatchText = "lorvaedv.rudizodod";
constexpr std::string_view kVerbatim = "\\\\?\\";
// The prefix above after its backslashes have become slashes. Both are four characters long, which
// codebase_from_path relies on when it cuts the converted prefix off.
constexpr std::string_view kVerbatimUri = "//?/";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Folds every failure into null, so callers treat a key that is absent and one that may not be
// opened alike.
std::unique_ptr<reg::Key> open_key(reg::Registry& r, Root root, std::string_view path, std::uint32_t access) {
  std::unique_ptr<reg::Key> key;
  if (r.open(root, path, access, key) != reg::kSuccess) key.reset();
  return key;
}

std::optional<reg::Value> query(reg::Key& key, std::string_view name) {
  reg::Value v;
  if (key.query(name, v) != reg::kSuccess) return std::nullopt;
  return v;
}

// Enumerates the values of key in index order, passing over a value that
// could not be read whole. Ends when the registry says there are no more,
// and also at an error about the key itself: stepping on would never end.
template <class F>
void for_each_value(reg::Key& key, F&& f) {
  for (std::uint32_t i = 0;; ++i) {
    reg::Value v;
    const reg::Status s = key.enum_value(i, v);
    if (s == reg::kMoreData) continue;
    if (s != reg::kSuccess) return;
    // A callback ends the walk by returning true; one that wants to see all values returns false.
    if (f(v)) return;
  }
}

bool dword_is_one(const std::optional<reg::Value>& v) {
  std::uint32_t n = 0;
  return v && reg::value_number(*v, n) && n == 1;
}

// --- CodeBase ---

std::size_t utf16_units(std::string_view s) { return reg::utf8_to_utf16(s).size(); }

// Whether s is valid UTF-8: converting it makes no U+FFFD that was not there.
bool valid_utf8(std::string_view s) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t given = 0;
  // Counts the replacement characters already present, so that only additional ones betray bad
  // bytes: one genuine U+FFFD gives 1 on both sides, while a stray byte 0xFF beside it raises the
  // converted count above 1.
  for (auto at = s.find(kReplacement); at != std::string_view::npos; at = s.find(kReplacement, at + 1)) ++given;
  const std::u16string u = reg::utf8_to_utf16(s);
  return static_cast<std::size_t>(std::count(u.begin(), u.end(), u'\uFFFD')) == given;
}

bool reserved_device_name(std::string_view name) {
  std::string_view base = name;
  // The two cuts together leave what stands before the first dot: "con.tar.gz" becomes "con.tar",
  // then "con". Trailing blanks go next, so "NUL .txt" is caught as well.
  if (const auto dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  if (const auto dot = base.find('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  const std::string upper = [&] {
    std::string u(base);
    for (char& c : u)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
  }();
  if (upper == "AUX" || upper == "NUL" || upper == "PRN" || upper == "CON") return true;
  // COM1 to COM9 and LPT1 to LPT9 are reserved; "COM0" and "COM10" pass, the latter because of its
  // length.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// Whether "\\?\X:\..." names the same file without its prefix.
bool short_form_is_same(std::string_view path) {
  // The caller has already checked for a drive letter and colon after the prefix, so cutting six
  // characters below stays in range. Length is measured in UTF-16 units, as Windows counts it,
  // with the prefix still included.
  if (!valid_utf8(path) || utf16_units(path) > 260) return false;
  std::string_view rest = path.substr(kVerbatim.size() + 2);
  // Without its prefix a bare "C:" would mean the current directory of that drive, not its root,
  // so a backslash must follow.
  if (rest.empty() || rest.front() != '\\') return false;
  rest.remove_prefix(1);
  if (rest.empty()) return true;  // the root of the drive
  std::size_t start = 0;
  while (true) {
    const std::size_t end = rest.find('\\', start);
    const std::string_view name =
        rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Windows normalises ordinary paths but takes prefixed ones literally. An empty component (a
    // doubled or trailing backslash), "." or ".." would therefore lead elsewhere once the prefix
    // is gone.
    if (name.empty() || name == "." || name == ".." || utf16_units(name) > 255) return false;
    for (char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\"<>*/:?\\|").find(c) != std::string_view::npos)
        return false;
    // Trailing blanks and dots are stripped from an ordinary path, and device names are redirected
    // to the device; only the prefixed form reaches files named like that.
    if (name.back() == ' ' || name.back() == '.' || reserved_device_name(name)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Percent-encodes what may not stand in a URI path: everything but the
// unreserved and sub-delimiter characters, ":", "@" and "/". Letters beyond
// ASCII stay as they are, as a .NET CodeBase allows.
std::string encode_uri_path(std::string_view s) {
  static constexpr std::string_view kKeep = "-._~!$&'()*+,;=:@/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // The percent sign is not among the kept characters, so a literal one becomes "%25" and
    // decode_uri_path can restore it. A blank becomes "%20" and "#" becomes "%23", which would
    // otherwise start a fragment.
    if (c >= 0x80 || (c < 0x80 && (std::isalnum(c) || kKeep.find(ch) != std::string_view::npos))) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Reverses encode_uri_path byte by byte. A percent sign without two hex digits after it is copied
// as it stands, so "50%" and "%zz" come through unchanged.
std::string decode_uri_path(std::string_view s) {
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && nib(s[i + 1]) >= 0 && nib(s[i + 2]) >= 0) {
      out += static_cast<char>(nib(s[i + 1]) << 4 | nib(s[i + 2]));
      // Skips the two digits; the loop's own step passes the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// What the repair writes for a CodeBase that holds "//?/".
std::string repaired_codebase(std::string_view text) {
  constexpr std::string_view kVerbatimForm = "file://///?/";
  if (text.starts_with(kVerbatimForm)) {
    std::string path(kVerbatim);
    for (char c : decode_uri_path(text.substr(kVerbatimForm.size()))) path += c == '/' ? '\\' : c;
    return codebase_from_path(path);
  }
  // In other spellings each "//?/" is simply dropped and the rest copied without re-encoding. The
  // scan moves on through the original text, so a sequence formed by joining the remaining pieces
  // is not matched.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kVerbatimUri.size()) == kVerbatimUri) {
      i += kVerbatimUri.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

template <class T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

reg::Status set_text(reg::Key& key, std::string_view name, std::string_view text) {
  return key.set(name, reg::kSz, reg::sz_data(text));
}

}  // namespace

// Version "16.0" and list "DisabledItems" give
// "Software\Microsoft\Office\16.0\Outlook\Resiliency\DisabledItems".
std::string resiliency_key(std::string_view version, std::string_view list) {
  return cat({"Software\\Microsoft\\Office\\", version, "\\Outlook\\Resiliency\\", list});
}

std::optional<fs::path> program_folder() {
  const auto exe = executable_path();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

// --- registration ---

std::optional<fs::path> find_outlook_addin_dll(const std::optional<fs::path>& program_folder) {
  if (!program_folder) return std::nullopt;
  const fs::path p = *program_folder / "Outlook" / fs::path(std::string(kDllName));
  // With an error code the status query reports a missing file or a denied folder here instead of
  // throwing; both then count as no DLL.
  std::error_code ec;
  const auto st = fs::status(p, ec);
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  return p;
}

// The result is empty for a missing key, a missing value and a value that is no number.
// preselect_check opens the key itself to tell the first case from the others.
std::optional<std::uint32_t> read_addin_load_behavior(reg::Registry& r) {
  const auto key = open_key(r, Root::CurrentUser, kAddinKey, reg::kRead);
  if (!key) return std::nullopt;
  const auto v = query(*key, "LoadBehavior");
  std::uint32_t n = 0;
  if (!v || !reg::value_number(*v, n)) return std::nullopt;
  return n;
}

std::string codebase_from_path(std::string_view path) {
  std::string_view p = path;
  // Set for a prefixed path whose short form would name something else, and for prefixed paths
  // without a drive letter, such as "\\?\UNC\server\share".
  bool keeps_prefix = false;
  if (p.starts_with(kVerbatim) && p.size() >= kVerbatim.size() + 2 && is_letter(p[kVerbatim.size()]) &&
      p[kVerbatim.size() + 1] == ':') {
    if (short_form_is_same(p)) p.remove_prefix(kVerbatim.size());
    else keeps_prefix = true;
  } else if (p.starts_with(kVerbatim)) {
    keeps_prefix = true;
  }
  // Invalid text becomes U+FFFD, as it would in UTF-16.
  std::string text = reg::utf16le_to_utf8(reg::sz_data(p));
  text.resize(text.size() - 1);  // the terminating NUL
  for (char& c : text)
    if (c == '\\') c = '/';
  // The prefix is left out of the encoding, since its question mark would otherwise turn into
  // "%3F" and the path would no longer be recognised as prefixed.
  if (keeps_prefix) return "file:///" + std::string(kVerbatimUri) + encode_uri_path(text.substr(kVerbatimUri.size()));
  // A path of this system's own (Linux) already begins with its root "/".
  if (text.starts_with("/") && !path.starts_with("\\")) return "file://" + encode_uri_path(text);
  return "file:///" + encode_uri_path(text);
}

// Each step runs only while the status is still success, so the first failure ends the writing and
// is what the caller gets. Everything goes under the current user's root, which needs no
// administrator rights.
reg::Status register_addin_com_class(reg::Registry& r, std::string_view class_root, std::string_view dll_path) {
  const std::string codebase = codebase_from_path(dll_path);
  const std::string class_key = cat({class_root, "\\CLSID\\", kClsid});
  std::unique_ptr<reg::Key> cls, progid, key;
  reg::Status s = r.create(Root::CurrentUser, class_key, reg::kAllAccess, cls);
  // An empty name addresses the default value of a key.
  if (s == reg::kSuccess) s = set_text(*cls, "", kProgId);
  if (s == reg::kSuccess) s = r.create(Root::CurrentUser, class_key + "\\ProgId", reg::kAllAccess, progid);
  if (s == reg::kSuccess) s = set_text(*progid, "", kProgId);
  if (s == reg::kSuccess)
    s = r.create(Root::CurrentUser, cat({class_key, "\\Implemented Categories\\", kCategory}), reg::kAllAccess, key);
  // The category key only has to exist and gets no value; its handle is released before the
  // variable is reused.
  key.reset();
  // The unversioned key must come first, as it names mscoree.dll, the .NET loader that COM starts
  // for this class. Both keys then carry the same class, assembly, runtime and CodeBase values for
  // that loader to read.
  for (std::string_view sub : {std::string_view("InprocServer32"), std::string_view("InprocServer32\\1.0.0.0")}) {
    if (s != reg::kSuccess) break;
    s = r.create(Root::CurrentUser, cat({class_key, "\\", sub}), reg::kAllAccess, key);
    if (s == reg::kSuccess && sub == "InprocServer32") {
      s = set_text(*key, "", "mscoree.dll");
      if (s == reg::kSuccess) s = set_text(*key, "ThreadingModel", "Both");
    }
    if (s == reg::kSuccess) s = set_text(*key, "Class", kComClass);
    if (s == reg::kSuccess) s = set_text(*key, "Assembly", kAssembly);
    if (s == reg::kSuccess) s = set_text(*key, "RuntimeVersion", kRuntimeVersion);
    if (s == reg::kSuccess) s = set_text(*key, "CodeBase", codebase);
    key.reset();
  }
  return s;
}

// Results are ignored on purpose of completeness: a part that is already absent must not keep the
// others from being removed. The ProgId is deleted under one class root only, since registration
// writes it only there.
void unregister_outlook_addin(reg::Registry& r) {
  r.delete_tree(Root::CurrentUser, kAddinKey);
  r.delete_tree(Root::CurrentUser, cat({kClassesRoot, "\\", kProgId}));
  r.delete_tree(Root::CurrentUser, cat({kClassesRoot, "\\CLSID\\", kClsid}));
  r.delete_tree(Root::CurrentUser, cat({kClassesRoot32, "\\CLSID\\", kClsid}));
  for (std::string_view v : kOfficeVersions)
    if (auto key = open_key(r, Root::CurrentUser, resiliency_key(v, "DoNotDisableAddinList"), reg::kWrite))
      key->remove_value(kProgId);
}

// Records that the add-in was switched off, which preselect_check reads later. Clearing the mark
// opens the key without creating it, so a user who has none does not get an empty one.
void set_addin_switched_off(reg::Registry& r, bool switched_off) {
  std::unique_ptr<reg::Key> key;
  if (switched_off) {
    if (r.create(Root::CurrentUser, kUserKey, reg::kAllAccess, key) == reg::kSuccess)
      key->set(kSwitchedOffValue, reg::kDword, reg::dword_data(1));
  } else if ((key = open_key(r, Root::CurrentUser, kUserKey, reg::kWrite))) {
    key->remove_value(kSwitchedOffValue);
  }
}

void repair_addin_codebases(reg::Registry& r) {
  for (std::string_view root : {kClassesRoot, kClassesRoot32}) {
    for (std::string_view sub : {std::string_view("InprocServer32"), std::string_view("InprocServer32\\1.0.0.0")}) {
      const auto key = open_key(r, Root::CurrentUser, cat({root, "\\CLSID\\", kClsid, "\\", sub}),
                                reg::kRead | reg::kSetValue | reg::kCreateSubKey);
      if (!key) continue;
      const auto v = query(*key, "CodeBase");
      std::string text;
      if (!v || !reg::value_text(*v, text) || text.find(kVerbatimUri) == std::string::npos) continue;
      const std::string repaired = repaired_codebase(text);
      // A path that has to keep its prefix is rebuilt to the same text, so nothing is written for
      // it.
      if (repaired != text) set_text(*key, "CodeBase", repaired);
    }
  }
}

// --- policy and resiliency lists ---

bool addin_blocked_by_policy(reg::Registry& r) {
  // The first blocking key decides, whether it belongs to the user or the machine; an entry that
  // allows the add-in settles only its own key, and the search goes on.
  for (Root root : {Root::CurrentUser, Root::LocalMachine}) {
    for (std::string_view version : kOfficeVersions) {
      const std::string path = cat({"Software\\Policies\\Microsoft\\Office\\", version, "\\Outlook\\Resiliency"});
      const auto key = open_key(r, root, path, reg::kRead);
      if (!key) continue;
      if (const auto list = open_key(r, root, path + "\\AddinList", reg::kRead)) {
        if (const auto v = query(*list, kProgId)) {
          std::string text;
          std::uint32_t n = 0;
          // The policy value may be stored as text or as a number. Both are compared as text, so
          // the string "0" and the number 0 block alike.
          bool named = reg::value_text(*v, text);
          if (!named && reg::value_number(*v, n)) {
            text = std::to_string(n);
            named = true;
          }
          if (named) {
            if (text == "0") return true;
            continue;  // named and allowed here: RestrictToList of this key does not apply
          }
        }
      }
      // Reached when the add-in is not in the list or its entry is neither text nor number: a
      // restricted list then shuts it out.
      if (dword_is_one(query(*key, "RestrictToList"))) return true;
    }
  }
  return false;
}

// Treats the whole binary value as UTF-16LE and searches the result, so the position of the name
// within the data does not matter.
bool disabled_item_is_addin(std::string_view data) {
  return unicode_lower(reg::utf16le_to_utf8(data)).find(kMatchText) != std::string::npos;
}

bool addin_in_disabled_items(reg::Registry& r) {
  for (std::string_view version : kOfficeVersions) {
    const auto key = open_key(r, Root::CurrentUser, resiliency_key(version, "DisabledItems"), reg::kRead);
    if (!key) continue;
    bool found = false;
    // The assignment is also the return value, which ends the walk at the first match.
    for_each_value(*key, [&](const reg::Value& v) { return found = disabled_item_is_addin(v.data); });
    if (found) return true;
  }
  return false;
}

// --- status ---

json to_json(const OutlookAddinStatus& s) {
  // A json object keeps its members sorted by key, the order the record is
  // always written in.
  return json{{"state", s.state},
              {"enabled", s.enabled},
              {"loadBehavior", or_null(s.loadBehavior)},
              {"connected", or_null(s.connected)},
              {"ribbonLoaded", or_null(s.ribbonLoaded)},
              {"outlookVersion", or_null(s.outlookVersion)},
              {"bits", or_null(s.bits)},
              {"lastError", or_null(s.lastError)},
              {"performanceException", s.performanceException},
              {"newOutlookInstalled", s.newOutlookInstalled},
              {"newOutlookActive", s.newOutlookActive},
              {"outlookInstalled", s.outlookInstalled},
              {"dllAvailable", s.dllAvailable}};
}

OutlookAddinStatus outlook_addin_status(reg::Registry& r, const std::optional<fs::path>& folder,
                                        const fs::path& config) {
  OutlookAddinStatus s;
  const auto load_behavior = read_addin_load_behavior(r);
  const AddinReport report = read_addin_report(config);

  if (const auto key = open_key(r, Root::CurrentUser,
                                "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                "AppModel\\Repository\\Packages",
                                reg::kRead)) {
    // Stops at the first matching package or when the enumeration ends; a name that could not be
    // read whole is passed over.
    for (std::uint32_t i = 0; !s.newOutlookInstalled; ++i) {
      std::string name;
      const reg::Status st = key->enum_key(i, name);
      if (st == reg::kMoreData) continue;
      if (st != reg::kSuccess) break;
      s.newOutlookInstalled = name.starts_with("Microsoft.OutlookForWindows_");
    }
  }
  if (const auto key =
          open_key(r, Root::CurrentUser, "Software\\Microsoft\\Office\\16.0\\Outlook\\Preferences", reg::kRead))
    s.newOutlookActive = dword_is_one(query(*key, "UseNewOutlook"));

  s.connected = report.connected;
  s.ribbonLoaded = report.ribbonLoaded;
  // The order is the precedence: the first obstacle found names the state. A policy outweighs
  // everything, and the report counts only once the registry lets the add-in load. LoadBehavior 2
  // gives "blocked" even if an earlier report says connected; 3 with a connection but no ribbon
  // gives "no_menu".
  if (addin_blocked_by_policy(r)) s.state = "policy";
  else if (!load_behavior) s.state = "off";
  else if (*load_behavior != 3 || addin_in_disabled_items(r)) s.state = "blocked";
  else if (!report.connected) s.state = "pending";
  else if (!report.ribbonLoaded) s.state = "no_menu";
  else s.state = "loaded";
  s.outlookVersion = report.outlookVersion;
  s.bits = report.bits;
  s.lastError = report.lastError;

  for (std::string_view version : kOfficeVersions) {
    const auto key = open_key(r, Root::CurrentUser, resiliency_key(version, "DoNotDisableAddinList"), reg::kRead);
    if (!key) continue;
    if (const auto v = query(*key, kProgId); v && v->type <= reg::kQword) {
      s.performanceException = true;
      break;
    }
  }
  s.dllAvailable = find_outlook_addin_dll(folder).has_value();
  // Either trace suffices: the program's registered path for the machine or its COM class in the
  // merged class view.
  s.outlookInstalled =
      open_key(r, Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OUTLOOK.EXE",
               reg::kRead) != nullptr ||
      open_key(r, Root::ClassesRoot, "Outlook.Application\\CLSID", reg::kRead) != nullptr;
  s.enabled = load_behavior.has_value();
  s.loadBehavior = load_behavior;
  return s;
}

// --- switch and commands ---

std::variant<OutlookAddinStatus, std::string> set_outlook_addin(reg::Registry& r, const std::optional<fs::path>& folder,
                                                                bool on, const fs::path& config) {
  // The report is removed before the status is read, so that the answer does not rest on what an
  // earlier Outlook session left there.
  if (!on) {
    unregister_outlook_addin(r);
    set_addin_switched_off(r, true);
    remove_addin_report(config);
    return outlook_addin_status(r, folder, config);
  }
  // Both refusals come before the first write, so a blocked or incomplete installation leaves the
  // registry as it was.
  if (addin_blocked_by_policy(r)) return std::string(kPolicyText);
  const auto dll = find_outlook_addin_dll(folder);
  if (!dll) return std::string(kMissingText);

  for (std::string_view version : kOfficeVersions) {
    if (const auto key =
            open_key(r, Root::CurrentUser, resiliency_key(version, "DisabledItems"), reg::kRead | reg::kWrite)) {
      // Deleting while enumerating would shift the indexes under the walk.
      std::vector<std::string> doomed;
      for_each_value(*key, [&](const reg::Value& v) {
        if (disabled_item_is_addin(v.data)) doomed.push_back(v.name);
        return false;
      });
      for (const std::string& name : doomed) key->remove_value(name);
    }
    if (const auto key = open_key(r, Root::CurrentUser, resiliency_key(version, "CrashingAddinList"), reg::kWrite))
      key->remove_value(kProgId);
  }

  // u8string yields UTF-8 whatever the system code page, the encoding the registry helpers expect;
  // the cast only turns char8_t into char.
  const std::string dll_text = reinterpret_cast<const char*>(dll->u8string().c_str());
  std::unique_ptr<reg::Key> key;
  reg::Status s = r.create(Root::CurrentUser, cat({kClassesRoot, "\\", kProgId, "\\CLSID"}), reg::kAllAccess, key);
  if (s == reg::kSuccess) s = set_text(*key, "", kClsid);
  key.reset();
  if (s == reg::kSuccess) s = register_addin_com_class(r, kClassesRoot, dll_text);
  if (s == reg::kSuccess) s = register_addin_com_class(r, kClassesRoot32, dll_text);
  if (s == reg::kSuccess) s = r.create(Root::CurrentUser, kAddinKey, reg::kAllAccess, key);
  if (s == reg::kSuccess) s = set_text(*key, "FriendlyName", kFriendlyName);
  if (s == reg::kSuccess) s = set_text(*key, "Description", kDescription);
  // Written last, after the class it depends on is complete: 3 tells Outlook to load the add-in at
  // startup, and it is the value the status check expects.
  if (s == reg::kSuccess) s = key->set("LoadBehavior", reg::kDword, reg::dword_data(3));
  key.reset();
  // Returns before the switched-off mark is cleared, so after a failed registration an earlier
  // choice to switch off still stands.
  if (s != reg::kSuccess) return std::string(kRegisterFailedText) + reg::os_error_text(s);

  set_addin_switched_off(r, false);
  remove_addin_report(config);
  return outlook_addin_status(r, folder, config);
}

// Withdraws the exemption from Outlook's disabling of slow add-ins for each listed version, then
// reads the status, whose performanceException reflects the removal.
OutlookAddinStatus outlook_clear_exception(reg::Registry& r, const std::optional<fs::path>& folder,
                                           const fs::path& config) {
  for (std::string_view version : kOfficeVersions)
    if (const auto key = open_key(r, Root::CurrentUser, resiliency_key(version, "DoNotDisableAddinList"), reg::kWrite))
      key->remove_value(kProgId);
  return outlook_addin_status(r, folder, config);
}

// Gives 0 when nothing speaks against preselecting the add-in, 3 when it is switched off, disabled
// or blocked, and 4 when the question cannot be answered for this user.
int preselect_check(reg::Registry& r, const SessionUsers& users) {
  if (!users.session || users.session->empty() || !users.process) return 4;
  // The current user's registry belongs to the account running the process. If another account is
  // logged on to the session, for instance after elevation, the values below would describe the
  // wrong person.
  if (unicode_lower(*users.session) != unicode_lower(*users.process)) return 4;
  const auto load_behavior = read_addin_load_behavior(r);
  // A key without a readable LoadBehavior is undecidable, while a missing key passes on: an add-in
  // that was not registered before can still end in 0.
  if (open_key(r, Root::CurrentUser, kAddinKey, reg::kRead) && !load_behavior) return 4;
  if (load_behavior && *load_behavior != 3) return 3;
  if (const auto key = open_key(r, Root::CurrentUser, kUserKey, reg::kRead))
    if (dword_is_one(query(*key, kSwitchedOffValue))) return 3;
  if (addin_in_disabled_items(r)) return 3;
  for (std::string_view version : kOfficeVersions)
    if (const auto key = open_key(r, Root::CurrentUser, resiliency_key(version, "CrashingAddinList"), reg::kRead))
      if (query(*key, kProgId)) return 3;
  return addin_blocked_by_policy(r) ? 3 : 0;
}

}  // namespace lr::outlook
