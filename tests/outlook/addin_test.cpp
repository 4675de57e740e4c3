// The Outlook add-in on the file-backed registry: registration, CodeBase,
// the start-up repair, policy and resiliency lists, status, switch and probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/outlook/addin.h"

namespace {

namespace fs = std::filesystem;
using namespace lr;
using namespace lr::outlook;
using reg::Root;
using json = nlohmann::json;

const std::string kDll = "LorvaEDV.RUdizodod.OutlookAddin.dll";
const std::string kClsKey = "Software\\Classes\\CLSID\\{7E3B5C1A-4F2D-4B8E-9A61-3C5D2E8F0B47}";
// The same class in the part of the registry that 32-bit programs see on 64-bit Windows. Switching
// the add-in on writes both places, so tests check both.
const std::string kClsKey32 = "Software\\Classes\\Wow6432Node\\CLSID\\{7E3B5C1A-4F2D-4B8E-9A61-3C5D2E8F0B47}";
const std::string kProgIdKey = "Software\\Classes\\LorvaEDV.RUdizodod.OutlookAddin";
const std::string kPolicy16 = "Software\\Policies\\Microsoft\\Office\\16.0\\Outlook\\Resiliency";
const std::string kPolicy15 = "Software\\Policies\\Microsoft\\Office\\15.0\\Outlook\\Resiliency";
// A std::string copy, so it can be joined with other strings and passed to the helpers below.
const std::string kProg(kProgId);

// sz_data ends the text with a two-byte NUL, which is cut off here so that pieces can be joined
// into larger blobs. "AB" gives 6 bytes there and 4 here.
std::string u16(std::string_view s) {  // UTF-16 LE without a terminating NUL
  std::string d = reg::sz_data(s);
  return d.substr(0, d.size() - 2);
}

// Gives each test its own temporary directory with a config folder, a program folder holding the
// DLL, and an empty registry file. The helpers work on whatever store_ points to at the time of
// the call, so a test can swap the registry and go on using them.
class Addin : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and templ holds the real
    // name afterwards.
    std::string templ = (fs::temp_directory_path() / "lr-outlook-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    config_ = dir_ / "config";
    program_ = dir_ / "program";
    fs::create_directories(config_);
    fs::create_directories(program_ / "Outlook");
    // The file must exist for the add-in to be found. Tests about a missing DLL delete it again.
    std::ofstream(program_ / "Outlook" / kDll) << "MZ";
    store_ = reg::file_registry(dir_ / "registry.json");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates the key if needed and overwrites a value of the same name. A failed ASSERT leaves only
  // this helper: the failure is recorded, but the calling test runs on.
  void put(Root root, const std::string& path, const std::string& name, std::uint32_t type, const std::string& data) {
    std::unique_ptr<reg::Key> k;
    ASSERT_EQ(store_->create(root, path, reg::kAllAccess, k), reg::kSuccess);
    ASSERT_EQ(k->set(name, type, data), reg::kSuccess);
  }
  void put(const std::string& path, const std::string& name, std::uint32_t type, const std::string& data) {
    put(Root::CurrentUser, path, name, type, data);
  }
  // Makes a key without values, for cases where the mere presence of a key has to be told apart
  // from a value in it.
  void make_key(const std::string& path) {
    std::unique_ptr<reg::Key> k;
    ASSERT_EQ(store_->create(Root::CurrentUser, path, reg::kAllAccess, k), reg::kSuccess);
  }
  // Any failure to open counts as absent, not just a missing key.
  bool exists(const std::string& path, Root root = Root::CurrentUser) {
    std::unique_ptr<reg::Key> k;
    return store_->open(root, path, reg::kRead, k) == reg::kSuccess;
  }
  // A missing key and a missing value both give nullopt; use exists() where the difference
  // matters.
  std::optional<reg::Value> get(const std::string& path, const std::string& name) {
    std::unique_ptr<reg::Key> k;
    reg::Value v;
    if (store_->open(Root::CurrentUser, path, reg::kRead, k) != reg::kSuccess || k->query(name, v) != reg::kSuccess)
      return std::nullopt;
    return v;
  }
  // Also gives nullopt when the value is there but value_text cannot turn its type into text.
  std::optional<std::string> text(const std::string& path, const std::string& name) {
    const auto v = get(path, name);
    std::string t;
    if (!v || !reg::value_text(*v, t)) return std::nullopt;
    return t;
  }
  // Names come in enumeration order, and several tests compare that order. A missing key gives an
  // empty list, so an empty result does not prove that the key exists.
  std::vector<std::string> value_names(const std::string& path) {
    std::vector<std::string> names;
    std::unique_ptr<reg::Key> k;
    reg::Value v;
    if (store_->open(Root::CurrentUser, path, reg::kRead, k) == reg::kSuccess)
      for (std::uint32_t i = 0; k->enum_value(i, v) == reg::kSuccess; ++i) names.push_back(v.name);
    return names;
  }
  // Replaces the add-in's report with exactly these bytes. Binary mode keeps them unchanged, and
  // malformed content is allowed on purpose.
  void report(const std::string& content) {
    std::ofstream(config_ / "outlook-addin.json", std::ios::binary) << content;
  }
  OutlookAddinStatus status() { return outlook_addin_status(*store_, program_, config_); }
  // A refusal comes back as text in the variant. std::get then throws, which ends the test at this
  // call.
  OutlookAddinStatus switch_on() {
    return std::get<OutlookAddinStatus>(set_outlook_addin(*store_, program_, true, config_));
  }

  fs::path dir_, config_, program_;
  // Table tests replace this with a new registry file for each case, so nothing carries over from
  // the case before.
  std::unique_ptr<reg::Registry> store_;
};

// --- registration ---

TEST(CodeBase, FormsOfThePath) {
  const std::string dll = "\\Outlook\\" + kDll;
  // With "C:\" (3), this name (250) and the Outlook folder plus file name (44) the path has 297
  // characters. That exceeds the classic Windows limit of 260, so the long-path prefix has to
  // stay.
  const std::string long_dir(250, 'a');
  struct Case {
    std::string path, codebase;
  };
  // The prefix is dropped only where the short form names the same file. Device names are
  // recognised in any case, with an extension and with a blank before the dot, while COM10 is an
  // ordinary name. Blank, # and % are encoded, ü stays as it is, and an invalid UTF-8 byte becomes
  // the replacement character EF BF BD.
  for (const Case& c : std::vector<Case>{
           {"\\\\?\\C:\\Apps\\Viewer" + dll, "file:///C:/Apps/Viewer/Outlook/" + kDll},
           {"C:\\Apps\\Viewer" + dll, "file:///C:/Apps/Viewer/Outlook/" + kDll},
           // The short form would name the device, so the prefix stays.
           {"\\\\?\\C:\\Apps\\CON" + dll, "file://///?/C:/Apps/CON/Outlook/" + kDll},
           {"\\\\?\\C:\\Apps\\con.txt" + dll, "file://///?/C:/Apps/con.txt/Outlook/" + kDll},
           {"\\\\?\\C:\\Apps\\lpt9 .x.y" + dll, "file://///?/C:/Apps/lpt9%20.x.y/Outlook/" + kDll},
           {"\\\\?\\C:\\Apps\\COM10" + dll, "file:///C:/Apps/COM10/Outlook/" + kDll},
           {"\\\\?\\C:\\Apps\\Punkt." + dll, "file://///?/C:/Apps/Punkt./Outlook/" + kDll},
           {"\\\\?\\C:\\Apps\\..\\x" + dll, "file://///?/C:/Apps/../x/Outlook/" + kDll},
           {"\\\\?\\C:\\" + long_dir + dll, "file://///?/C:/" + long_dir + "/Outlook/" + kDll},
           {"\\\\?\\UNC\\server\\share" + dll, "file://///?/UNC/server/share/Outlook/" + kDll},
           {"\\\\server\\share\\Viewer" + dll, "file://///server/share/Viewer/Outlook/" + kDll},
           // Characters that would end or change a URI path are encoded.
           {"C:\\Program Files\\Viewer" + dll, "file:///C:/Program%20Files/Viewer/Outlook/" + kDll},
           {"C:\\Rechnungen #1\\100%" + dll, "file:///C:/Rechnungen%20%231/100%25/Outlook/" + kDll},
           {"C:\\Prüfung" + dll, "file:///C:/Prüfung/Outlook/" + kDll},
           {"C:\\a\xff" + dll, "file:///C:/a\xEF\xBF\xBD/Outlook/" + kDll},
           // A path of the Linux build.
           {"/opt/lorva/Outlook/" + kDll, "file:///opt/lorva/Outlook/" + kDll},
       })
    EXPECT_EQ(codebase_from_path(c.path), c.codebase) << c.path;
}

// The result is the path that was asked for, even if it is a link: the target is checked but not
// returned.
TEST_F(Addin, FindsTheAddinFileOnlyAsAFile) {
  EXPECT_FALSE(find_outlook_addin_dll(std::nullopt));
  EXPECT_EQ(find_outlook_addin_dll(program_), program_ / "Outlook" / kDll);
  const fs::path other = dir_ / "other";
  // Creates a directory with the DLL's name, which must not count as the file.
  fs::create_directories(other / "Outlook" / kDll);
  EXPECT_FALSE(find_outlook_addin_dll(other));
  const fs::path linked = dir_ / "linked";
  fs::create_directories(linked / "Outlook");
  fs::create_symlink(program_ / "Outlook" / kDll, linked / "Outlook" / kDll);
  EXPECT_EQ(find_outlook_addin_dll(linked), linked / "Outlook" / kDll);
  // Removing the target leaves the link dangling, and a link to nothing is not a find.
  fs::remove(program_ / "Outlook" / kDll);
  EXPECT_FALSE(find_outlook_addin_dll(linked));
}

TEST_F(Addin, LoadBehaviorOnlyFromFourByteNumbers) {
  // With no add-in key at all the answer is empty, not 0.
  EXPECT_FALSE(read_addin_load_behavior(*store_));
  struct Case {
    std::uint32_t type;
    std::string data;
    std::optional<std::uint32_t> expected;
  };
  // The data must have the number type and exactly four bytes. Two or eight bytes under the DWORD
  // type are refused, neither padded nor cut. The explicit string lengths keep the NUL bytes,
  // which a plain literal would lose.
  for (const Case& c : std::vector<Case>{{reg::kDword, reg::dword_data(3), 3},
                                         {reg::kDwordBigEndian, std::string("\0\0\0\3", 4), 3},
                                         {reg::kSz, reg::sz_data("3"), std::nullopt},
                                         {reg::kDword, std::string("\3\0", 2), std::nullopt},
                                         {reg::kDword, std::string("\3\0\0\0\0\0\0\0", 8), std::nullopt},
                                         {reg::kQword, std::string("\3\0\0\0\0\0\0\0", 8), std::nullopt}}) {
    // Each case overwrites the same value, so the empty results after the first two cases also
    // show that no earlier number is kept.
    put(std::string(kAddinKey), "LoadBehavior", c.type, c.data);
    EXPECT_EQ(read_addin_load_behavior(*store_), c.expected) << c.type << " " << c.data.size();
  }
}

TEST_F(Addin, ComClassIsWrittenWholeAndAgainAlike) {
  const std::string path = "C:\\Apps\\Viewer\\Outlook\\" + kDll;
  ASSERT_EQ(register_addin_com_class(*store_, "Software\\Classes", path), reg::kSuccess);
  // The second call must succeed on existing keys and leave the same values, since a user may
  // switch the add-in on repeatedly.
  ASSERT_EQ(register_addin_com_class(*store_, "Software\\Classes", path), reg::kSuccess);
  EXPECT_EQ(text(kClsKey, ""), kProg);
  EXPECT_EQ(text(kClsKey + "\\ProgId", ""), kProg);
  EXPECT_TRUE(exists(kClsKey + "\\Implemented Categories\\{62C8FE65-4EBB-45E7-B440-6E39B2CDBF29}"));
  // The empty name is the key's default value. The version subkey checked below has neither that
  // nor ThreadingModel.
  const std::vector<std::string> full = {"", "ThreadingModel", "Class", "Assembly", "RuntimeVersion", "CodeBase"};
  EXPECT_EQ(value_names(kClsKey + "\\InprocServer32"), full);
  EXPECT_EQ(value_names(kClsKey + "\\InprocServer32\\1.0.0.0"),
            (std::vector<std::string>{"Class", "Assembly", "RuntimeVersion", "CodeBase"}));
  EXPECT_EQ(text(kClsKey + "\\InprocServer32", ""), "mscoree.dll");
  EXPECT_EQ(text(kClsKey + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(text(kClsKey + "\\InprocServer32\\1.0.0.0", "CodeBase"), "file:///C:/Apps/Viewer/Outlook/" + kDll);
  // Compares the raw bytes, so the terminating NUL is checked along with the text.
  EXPECT_EQ(get(kClsKey + "\\InprocServer32", "Class")->data, reg::sz_data(std::string(kComClass)));
  // One call writes under the classes root it was given and nowhere else; the 32-bit place needs a
  // call of its own.
  EXPECT_FALSE(exists(kClsKey32));
}

TEST_F(Addin, ComClassStopsAtTheFirstFailureAndKeepsWhatItWrote) {
  // Wraps the real registry and makes one operation fail: creating the version subkey returns
  // error 5. Everything else reaches store_, where the test can look at what was written.
  auto faulty = reg::faulty_registry(*store_, {{reg::Op::Create, kClsKey + "\\InprocServer32\\1.0.0.0", "", 5}});
  EXPECT_EQ(register_addin_com_class(*faulty, "Software\\Classes", "C:\\x.dll"), 5);
  EXPECT_EQ(text(kClsKey + "\\ProgId", ""), kProg);
  // All six values are present because InprocServer32 is filled before its version subkey is
  // created. There is no rollback after the failure.
  EXPECT_EQ(value_names(kClsKey + "\\InprocServer32").size(), 6u);
  EXPECT_FALSE(exists(kClsKey + "\\InprocServer32\\1.0.0.0"));
}

TEST_F(Addin, UnregisterRemovesTheFourTreesAndNothingElse) {
  unregister_outlook_addin(*store_);  // nothing there: no failure
  // Must come before the entries below: switching on clears the disabled and crashing lists and
  // the switched-off mark, so entries put earlier would be gone before the call under test.
  switch_on();
  // Foreign content inside the add-in's own trees goes with them, because the trees are removed
  // whole.
  put(kClsKey + "\\Foreign", "x", reg::kDword, reg::dword_data(1));
  put(std::string(kAddinKey), "Foreign", reg::kSz, reg::sz_data("x"));
  put(resiliency_key("15.0", "DoNotDisableAddinList"), kProg, reg::kDword, reg::dword_data(1));
  put(resiliency_key("15.0", "DoNotDisableAddinList"), "Other", reg::kDword, reg::dword_data(1));
  put(resiliency_key("16.0", "DisabledItems"), "1", reg::kBinary, u16(kProg));
  put(resiliency_key("16.0", "CrashingAddinList"), kProg, reg::kDword, reg::dword_data(1));
  set_addin_switched_off(*store_, true);
  unregister_outlook_addin(*store_);
  for (const std::string& k : {std::string(kAddinKey), kProgIdKey, kClsKey, kClsKey32}) EXPECT_FALSE(exists(k)) << k;
  // The exemption list is shared with other add-ins, so only this add-in's value is taken out and
  // the key stays.
  EXPECT_EQ(value_names(resiliency_key("15.0", "DoNotDisableAddinList")), std::vector<std::string>{"Other"});
  // Unregistering leaves Outlook's own disabled and crashing entries alone, and the user's mark
  // too. Cleaning those lists belongs to switching on.
  EXPECT_TRUE(get(resiliency_key("16.0", "DisabledItems"), "1"));
  EXPECT_TRUE(get(resiliency_key("16.0", "CrashingAddinList"), kProg));
  EXPECT_TRUE(get(std::string(kUserKey), std::string(kSwitchedOffValue)));
}

TEST_F(Addin, SwitchedOffMark) {
  // Clearing a mark that was never set must not create the user key.
  set_addin_switched_off(*store_, false);
  EXPECT_FALSE(exists(std::string(kUserKey)));
  set_addin_switched_off(*store_, true);
  set_addin_switched_off(*store_, true);
  const auto v = get(std::string(kUserKey), std::string(kSwitchedOffValue));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, reg::kDword);
  EXPECT_EQ(v->data, reg::dword_data(1));
  set_addin_switched_off(*store_, false);
  EXPECT_FALSE(get(std::string(kUserKey), std::string(kSwitchedOffValue)));
  // Clearing deletes the value and leaves the key in place.
  EXPECT_TRUE(exists(std::string(kUserKey)));
}

TEST_F(Addin, RepairAtStartKeepsThePrefixWhereThePathNeedsIt) {
  struct Case {
    std::string stored, repaired;
  };
  const std::vector<Case> cases = {
      {"file://///?/C:/Programme/Outlook/x.dll", "file:///C:/Programme/Outlook/x.dll"},
      // Without the prefix this would name the device CON.
      {"file://///?/C:/Apps/CON/Outlook/x.dll", "file://///?/C:/Apps/CON/Outlook/x.dll"},
      {"file://///?/UNC/server/share/x.dll", "file://///?/UNC/server/share/x.dll"},
      {"file://///?/C:/Program Files/x.dll", "file:///C:/Program%20Files/x.dll"},
      {"file://///?/C:/Program%20Files/x.dll", "file:///C:/Program%20Files/x.dll"},
      {"file:///C:/x.dll", "file:///C:/x.dll"},
      {"x//?/y//?/z", "xyz"},
  };
  for (const Case& c : cases) {
    // The code base is stored in four places: the two class keys and the version subkey of each.
    // All are reset before every case, so a place the repair skips would show the stored form.
    for (const std::string& key : {kClsKey + "\\InprocServer32", kClsKey + "\\InprocServer32\\1.0.0.0",
                                   kClsKey32 + "\\InprocServer32", kClsKey32 + "\\InprocServer32\\1.0.0.0"})
      put(key, "CodeBase", reg::kSz, reg::sz_data(c.stored));
    repair_addin_codebases(*store_);
    for (const std::string& key : {kClsKey + "\\InprocServer32", kClsKey + "\\InprocServer32\\1.0.0.0",
                                   kClsKey32 + "\\InprocServer32", kClsKey32 + "\\InprocServer32\\1.0.0.0"})
      EXPECT_EQ(text(key, "CodeBase"), c.repaired) << key << " " << c.stored;
  }
  // A value of another type is left alone.
  put(kClsKey + "\\InprocServer32", "CodeBase", reg::kBinary, u16("file://///?/C:/x.dll"));
  repair_addin_codebases(*store_);
  EXPECT_EQ(get(kClsKey + "\\InprocServer32", "CodeBase")->type, reg::kBinary);
}

TEST_F(Addin, RepairWithoutRegistrationCreatesNothing) {
  repair_addin_codebases(*store_);
  // Checks the topmost key, so not even a parent of the class key may be created by a repair that
  // finds nothing.
  EXPECT_FALSE(exists("Software"));
}

// --- policy and resiliency lists ---

TEST_F(Addin, PolicyPairs) {
  // One registry value to set up. The root is part of it because policies are read from the user's
  // and the machine's hive.
  struct Entry {
    Root root;
    std::string key, name;
    std::uint32_t type;
    std::string data;
  };
  const std::string list16 = kPolicy16 + "\\AddinList";
  // Added to many rows to show which of the two settings decides: on its own it blocks, so a row
  // that has it and is still not blocked was released by the list entry.
  const Entry restrict16{Root::CurrentUser, kPolicy16, "RestrictToList", reg::kDword, reg::dword_data(1)};
  auto listed = [&](std::uint32_t type, std::string data) {
    return Entry{Root::CurrentUser, list16, kProg, type, std::move(data)};
  };
  struct Case {
    std::string what;
    std::vector<Entry> entries;
    bool blocked;
  };
  // A list entry that reads as exactly "0" blocks. Other readable text, even "00" or an empty one,
  // releases the add-in despite RestrictToList. An entry whose type has no text form is ignored,
  // so RestrictToList decides, and there the DWORD 1 blocks while 0, 2 and text do not. One
  // blocking place is enough: "1" for the user does not outweigh "0" for the machine.
  const std::vector<Case> cases = {
      {"nothing", {}, false},
      {"text 0", {listed(reg::kSz, reg::sz_data("0"))}, true},
      {"dword 0", {listed(reg::kDword, reg::dword_data(0))}, true},
      {"big-endian 0", {listed(reg::kDwordBigEndian, std::string(4, '\0'))}, true},
      {"multi 0", {listed(reg::kMultiSz, reg::sz_data("0") + std::string(2, '\0'))}, true},
      {"expand 0", {listed(reg::kExpandSz, reg::sz_data("0"))}, true},
      {"text 1 beats restrict", {listed(reg::kSz, reg::sz_data("1")), restrict16}, false},
      {"text 2", {listed(reg::kSz, reg::sz_data("2")), restrict16}, false},
      {"text 00", {listed(reg::kSz, reg::sz_data("00")), restrict16}, false},
      {"text blank 0", {listed(reg::kSz, reg::sz_data(" 0")), restrict16}, false},
      {"empty text", {listed(reg::kSz, reg::sz_data("")), restrict16}, false},
      {"dword 1", {listed(reg::kDword, reg::dword_data(1)), restrict16}, false},
      {"qword: restrict decides", {listed(reg::kQword, std::string(8, '\0')), restrict16}, true},
      {"binary: restrict decides", {listed(reg::kBinary, std::string(4, '\0')), restrict16}, true},
      {"type 12 has no form", {listed(12, reg::sz_data("0")), restrict16}, true},
      {"qword alone", {listed(reg::kQword, std::string(8, '\0'))}, false},
      {"restrict 1", {restrict16}, true},
      {"restrict 0", {{Root::CurrentUser, kPolicy16, "RestrictToList", reg::kDword, reg::dword_data(0)}}, false},
      {"restrict 2", {{Root::CurrentUser, kPolicy16, "RestrictToList", reg::kDword, reg::dword_data(2)}}, false},
      {"restrict text", {{Root::CurrentUser, kPolicy16, "RestrictToList", reg::kSz, reg::sz_data("1")}}, false},
      {"machine 0 after user 1",
       {listed(reg::kSz, reg::sz_data("1")), {Root::LocalMachine, list16, kProg, reg::kSz, reg::sz_data("0")}},
       true},
      {"user 15.0", {{Root::CurrentUser, kPolicy15 + "\\AddinList", kProg, reg::kSz, reg::sz_data("0")}}, true},
      {"machine restrict 15.0",
       {{Root::LocalMachine, kPolicy15, "RestrictToList", reg::kDword, reg::dword_data(1)}},
       true},
      {"other version",
       {{Root::CurrentUser, "Software\\Policies\\Microsoft\\Office\\14.0\\Outlook\\Resiliency", "RestrictToList",
         reg::kDword, reg::dword_data(1)}},
       false},
      {"name in other case",
       {{Root::CurrentUser, list16, "lorvaedv.rudizodod.outlookaddin", reg::kSz, reg::sz_data("0")}},
       true},
  };
  for (const Case& c : cases) {
    // The case name becomes the file name, so names must be unique and valid in a path; two equal
    // names would share one registry.
    store_ = reg::file_registry(dir_ / (c.what + ".json"));
    for (const Entry& e : c.entries) put(e.root, e.key, e.name, e.type, e.data);
    EXPECT_EQ(addin_blocked_by_policy(*store_), c.blocked) << c.what;
  }
}

TEST(DisabledItems, Blobs) {
  struct Case {
    std::string what, data;
    bool addin;
  };
  // The length is given because the bytes contain NUL. Eight bytes keep the text behind them at an
  // even offset, where its UTF-16 units line up.
  const std::string record = std::string("\x02\x00\x00\x00\x48\x00\x00\x00", 8);
  // The blob is searched as UTF-16 text without regard to case, for the first two parts of the
  // add-in's name. Thus "rudizodod.outlookaddin" alone is no match, and neither is the right name
  // in eight-bit characters. A left-over last byte or a broken surrogate must not stop the search.
  const std::vector<Case> cases = {
      {"path in a record", record + u16("C:\\Apps\\Outlook\\" + kDll) + std::string(2, '\0') + u16("x"), true},
      {"capitals", u16("LORVAEDV.RUDIZODOD.OUTLOOKADDIN"), true},
      {"text with NUL", reg::sz_data("lorvaedv.rudizodod"), true},
      {"odd length", u16("LorvaEDV.RUdizodod") + "x", true},
      {"only part of it", u16("rudizodod.outlookaddin"), false},
      {"empty", "", false},
      {"eight-bit text", "lorvaedv.rudizodod", false},
      {"unpaired surrogate before it", std::string("\x00\xD8", 2) + u16("LorvaEDV.RUdizodod"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(disabled_item_is_addin(c.data), c.addin) << c.what;
}

TEST_F(Addin, DisabledItemsOfEitherVersion) {
  EXPECT_FALSE(addin_in_disabled_items(*store_));
  // An entry for another add-in must not count, although the key now exists.
  put(resiliency_key("16.0", "DisabledItems"), "a", reg::kBinary, u16("anderes.addin"));
  EXPECT_FALSE(addin_in_disabled_items(*store_));
  // Found under the older version key and with a text type: neither the version nor the value type
  // limits the search.
  put(resiliency_key("15.0", "DisabledItems"), "b", reg::kSz, reg::sz_data(kDll));
  EXPECT_TRUE(addin_in_disabled_items(*store_));
  // Values that cannot be read are passed over, and the walk ends.
  auto faulty =
      reg::faulty_registry(*store_, {{reg::Op::EnumValue, resiliency_key("15.0", "DisabledItems"), "", 1018}});
  // The one matching entry cannot be read now, so the answer is no. A walk that retried the same
  // index after an error would never return.
  EXPECT_FALSE(addin_in_disabled_items(*faulty));
}

// --- status ---

// The add-in's report and the registry file are per-user files: a pipe or a
// link in their place is passed by without waiting, as if there were none.
TEST_F(Addin, ReportOrRegistrySwappedForAPipeOrLinkIsPassedBy) {
  // With this value and no usable report the state is "pending", which makes a report that was
  // wrongly read visible.
  put(std::string(kAddinKey), "LoadBehavior", reg::kDword, reg::dword_data(3));
  // Opening a pipe for reading normally blocks until a writer appears, so the status runs on its
  // own thread and a hang becomes a failed test. The 60 seconds pass only in that case.
  auto status_in_time = [&](const fs::path& fifo) -> std::optional<OutlookAddinStatus> {
    auto asked = std::async(std::launch::async, [&] { return status(); });
    if (asked.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return asked.get();
    ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));  // fails instead of hanging
    // The thread must have finished before returning, as it uses the fixture. Opening the pipe for
    // reading and writing above lets a blocked reader go on, and closing it gives that reader the
    // end of the file.
    asked.wait();
    return std::nullopt;
  };
  const fs::path report_file = config_ / "outlook-addin.json";
  ASSERT_EQ(::mkfifo(report_file.c_str(), 0600), 0);
  auto s = status_in_time(report_file);
  ASSERT_TRUE(s) << "blocked on the pipe";
  EXPECT_EQ(s->state, "pending");

  fs::remove(report_file);
  const fs::path elsewhere = dir_ / "fremd.json";
  // A valid report that would give "loaded" if the link were followed.
  std::ofstream(elsewhere) << R"({"connected":"t","ribbonLoaded":"x"})";
  fs::create_symlink(elsewhere, report_file);
  EXPECT_EQ(status().state, "pending");

  const fs::path registry_fifo = dir_ / "pipe-registry.json";
  ASSERT_EQ(::mkfifo(registry_fifo.c_str(), 0600), 0);
  // The load behaviour was stored in the previous registry, so only the timely return is checked
  // here, not the state.
  store_ = reg::file_registry(registry_fifo);
  ASSERT_TRUE(status_in_time(registry_fifo)) << "blocked on the registry pipe";
  // The pipe must still be there: reading the status may not replace it with a regular registry
  // file.
  EXPECT_TRUE(fs::is_fifo(registry_fifo));
}

TEST_F(Addin, StatusCases) {
  struct Case {
    std::string what;
    // Runs after the registry has been swapped. The lambdas reach store_ through the fixture, so
    // they write to the new one.
    std::function<void()> arrange;
    std::string state;
  };
  const std::string full =
      R"({"connected":"2026-11-05T09:14:03Z","ribbonLoaded":"x","outlookVersion":"16.0","bits":64})";
  auto lb = [&](std::uint32_t n) { put(std::string(kAddinKey), "LoadBehavior", reg::kDword, reg::dword_data(n)); };
  // The rows show the order of precedence: policy first, then a load behaviour of 2 or a disabled
  // entry, then the report. The first rows use a full report that would otherwise give "loaded".
  // An empty string counts as present, so two empty members give "loaded", while a member of the
  // wrong type counts as missing.
  const std::vector<Case> cases = {
      {"nothing", [] {}, "off"},
      {"policy wins",
       [&] {
         lb(3);
         report(full);
         put(kPolicy16, "RestrictToList", reg::kDword, reg::dword_data(1));
       },
       "policy"},
      {"load behaviour 2",
       [&] {
         lb(2);
         report(full);
       },
       "blocked"},
      {"disabled by Outlook",
       [&] {
         lb(3);
         report(full);
         put(resiliency_key("16.0", "DisabledItems"), "1", reg::kBinary, u16(kProg));
       },
       "blocked"},
      {"no report", [&] { lb(3); }, "pending"},
      {"connected only",
       [&] {
         lb(3);
         report(R"({"connected":"t"})");
       },
       "no_menu"},
      {"connected empty",
       [&] {
         lb(3);
         report(R"({"connected":"","ribbonLoaded":""})");
       },
       "loaded"},
      {"connected not text",
       [&] {
         lb(3);
         report(R"({"connected":true,"ribbonLoaded":"x"})");
       },
       "pending"},
      {"loaded",
       [&] {
         lb(3);
         report(full);
       },
       "loaded"},
  };
  for (const Case& c : cases) {
    store_ = reg::file_registry(dir_ / (c.what + ".json"));
    // The report lies in the config folder, not in the registry, so a new registry alone would
    // leave the previous case's report in force.
    fs::remove(config_ / "outlook-addin.json");
    c.arrange();
    EXPECT_EQ(status().state, c.state) << c.what;
  }
  // The last one: every member taken from its source.
  const OutlookAddinStatus s = status();
  // Relies on the "loaded" row being last in the table, because its registry and report are still
  // in place here.
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.loadBehavior, 3u);
  EXPECT_EQ(s.connected, "2026-11-05T09:14:03Z");
  EXPECT_EQ(s.bits, 64u);
  EXPECT_TRUE(s.dllAvailable);
  // Availability comes from the program folder alone; without one it is false, whatever the
  // registry says.
  EXPECT_FALSE(outlook_addin_status(*store_, std::nullopt, config_).dllAvailable);
}

TEST_F(Addin, ReportMembersCountOnlyWithTheirType) {
  struct Case {
    std::string content;
    std::optional<std::string> connected, version;
    std::optional<std::uint64_t> bits;
  };
  // Each member is judged by itself: 64.0 is not an integer, so bits is dropped while connected is
  // kept. A negative number is refused as well. If the text as a whole is not one JSON object,
  // because of a byte order mark, trailing characters or an array, nothing is taken from it. White
  // space around the object is allowed.
  const std::vector<Case> cases = {
      {R"({"connected":"c","outlookVersion":"16","bits":64,"other":1})", "c", "16", 64},
      {R"({"connected":"c","bits":64.0})", "c", std::nullopt, std::nullopt},
      {R"({"bits":-1,"outlookVersion":16})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"bits":"64"})", std::nullopt, std::nullopt, std::nullopt},
      {"\xEF\xBB\xBF{\"connected\":\"c\"}", std::nullopt, std::nullopt, std::nullopt},
      {R"({"connected":"c"} x)", std::nullopt, std::nullopt, std::nullopt},
      {R"(["c"])", std::nullopt, std::nullopt, std::nullopt},
      {"kein JSON", std::nullopt, std::nullopt, std::nullopt},
      {"  {\"connected\":\"c\"}\n", "c", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    report(c.content);
    const OutlookAddinStatus s = status();
    EXPECT_EQ(s.connected, c.connected) << c.content;
    EXPECT_EQ(s.outlookVersion, c.version) << c.content;
    EXPECT_EQ(s.bits, c.bits) << c.content;
    // No load behaviour is set in this test, so the report alone never makes the add-in count as
    // switched on.
    EXPECT_EQ(s.state, "off");
  }
}

TEST_F(Addin, StatusProbesOfOutlookItself) {
  OutlookAddinStatus s = status();
  EXPECT_FALSE(s.newOutlookInstalled || s.newOutlookActive || s.outlookInstalled || s.performanceException);
  const std::string packages =
      "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";
  // Near misses first: the package name in lower case, the switch as text instead of a number, and
  // an exemption of a type that does not count. Each must leave its flag false.
  make_key(packages + "\\microsoft.outlookforwindows_1.0_x64");
  put("Software\\Microsoft\\Office\\16.0\\Outlook\\Preferences", "UseNewOutlook", reg::kSz, reg::sz_data("1"));
  put(resiliency_key("15.0", "DoNotDisableAddinList"), kProg, 12, "x");
  s = status();
  EXPECT_FALSE(s.newOutlookInstalled || s.newOutlookActive || s.performanceException);
  make_key(packages + "\\Microsoft.OutlookForWindows_2.0_x64");
  put("Software\\Microsoft\\Office\\16.0\\Outlook\\Preferences", "UseNewOutlook", reg::kDword, reg::dword_data(1));
  // The type decides, not the content: a QWORD without any data counts as an exemption.
  put(resiliency_key("15.0", "DoNotDisableAddinList"), kProg, reg::kQword, "");
  // Outlook itself is recognised by its registered class, here in the machine's hive.
  put(Root::LocalMachine, "Software\\Classes\\Outlook.Application\\CLSID", "", reg::kSz, reg::sz_data("{x}"));
  s = status();
  EXPECT_TRUE(s.newOutlookInstalled && s.newOutlookActive && s.performanceException && s.outlookInstalled);
  const json j = to_json(s);
  // The JSON object keeps its keys sorted, so "bits" comes first.
  EXPECT_EQ(j.begin().key(), "bits");
  // An unknown member is written as null and not left out, so the object has the same 13 members
  // whatever is known.
  EXPECT_TRUE(j["bits"].is_null());
  EXPECT_EQ(j.size(), 13u);
  // The exemption is removed on request.
  EXPECT_FALSE(outlook_clear_exception(*store_, program_, config_).performanceException);
}

// --- switch ---

TEST_F(Addin, SwitchingOnCleansTheListsAndRegisters) {
  const std::string d16 = resiliency_key("16.0", "DisabledItems");
  put(d16, "a", reg::kBinary, u16(kProg));
  put(d16, "b", reg::kBinary, u16("LORVAEDV.RUDIZODOD"));
  // Belongs to another add-in and must survive the cleaning.
  put(d16, "c", reg::kBinary, u16("other"));
  // Whatever the type, as the status finds them.
  put(resiliency_key("15.0", "DisabledItems"), "d", 0x20, u16(kDll));
  // Outlook's crash list is cleaned for both versions, and the other add-in's entry in each must
  // stay.
  for (const char* v : {"16.0", "15.0"}) {
    put(resiliency_key(v, "CrashingAddinList"), kProg, reg::kDword, reg::dword_data(1));
    put(resiliency_key(v, "CrashingAddinList"), "Other", reg::kDword, reg::dword_data(1));
  }
  set_addin_switched_off(*store_, true);
  // A report from an earlier session. If it survived the switch, the state below would be "loaded"
  // before Outlook had started the add-in again.
  report(R"({"connected":"c","ribbonLoaded":"r"})");
  OutlookAddinStatus s = switch_on();
  EXPECT_EQ(s.state, "pending");
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(value_names(d16), std::vector<std::string>{"c"});
  EXPECT_TRUE(value_names(resiliency_key("15.0", "DisabledItems")).empty());
  for (const char* v : {"16.0", "15.0"})
    EXPECT_EQ(value_names(resiliency_key(v, "CrashingAddinList")), std::vector<std::string>{"Other"});
  EXPECT_FALSE(get(std::string(kUserKey), std::string(kSwitchedOffValue)));
  EXPECT_FALSE(fs::exists(config_ / "outlook-addin.json"));
  EXPECT_EQ(text(kProgIdKey + "\\CLSID", ""), std::string(kClsid));
  EXPECT_EQ(text(std::string(kAddinKey), "FriendlyName"), "LORVA | Z-Adazezav Ezizoz");
  // Compares the order of writing too, with LoadBehavior, the value that the status reads, last.
  EXPECT_EQ(value_names(std::string(kAddinKey)),
            (std::vector<std::string>{"FriendlyName", "Description", "LoadBehavior"}));
  // The 32-bit class points to the same DLL as the other one.
  EXPECT_EQ(text(kClsKey32 + "\\InprocServer32", "CodeBase"),
            codebase_from_path((program_ / "Outlook" / kDll).string()));
  // Again: the same keys and values.
  s = switch_on();
  EXPECT_EQ(s.state, "pending");
  // Still six values, so the second run overwrote them and added none.
  EXPECT_EQ(value_names(kClsKey + "\\InprocServer32").size(), 6u);
}

TEST_F(Addin, SwitchingOnIsRefusedWithoutChanges) {
  EXPECT_EQ(std::get<std::string>(set_outlook_addin(*store_, std::nullopt, true, config_)), kMissingText);
  put(kPolicy16, "RestrictToList", reg::kDword, reg::dword_data(1));
  // Both reasons for a refusal now apply at once. The policy text is expected, so the policy is
  // checked before the DLL.
  fs::remove(program_ / "Outlook" / kDll);
  report("{}");
  EXPECT_EQ(std::get<std::string>(set_outlook_addin(*store_, program_, true, config_)), kPolicyText);
  // A refusal comes before the first change: no class key is written and the old report stays.
  EXPECT_FALSE(exists(kClsKey));
  EXPECT_TRUE(fs::exists(config_ / "outlook-addin.json"));
}

TEST_F(Addin, FailedRegistrationKeepsWhatWasDoneAndTheMark) {
  put(resiliency_key("16.0", "CrashingAddinList"), kProg, reg::kDword, reg::dword_data(1));
  set_addin_switched_off(*store_, true);
  report("{}");
  // Fails in the middle of the registration: the ProgId and the first class are written by then,
  // the 32-bit class and the add-in key are not.
  auto faulty = reg::faulty_registry(*store_, {{reg::Op::Create, kClsKey32, "", 5}});
  const auto answer = set_outlook_addin(*faulty, program_, true, config_);
  // The answer joins the fixed text with the system's message for the returned error code.
  EXPECT_EQ(std::get<std::string>(answer), std::string(kRegisterFailedText) + "Zugriff verweigert (os error 5)");
  // The lists are cleaned before the registration starts, and this is not undone.
  EXPECT_FALSE(get(resiliency_key("16.0", "CrashingAddinList"), kProg));
  EXPECT_TRUE(exists(kProgIdKey + "\\CLSID"));
  EXPECT_TRUE(exists(kClsKey + "\\InprocServer32\\1.0.0.0"));
  // The add-in key is written last, so Outlook does not find an add-in whose classes are
  // incomplete.
  EXPECT_FALSE(exists(std::string(kAddinKey)));
  // The mark and the old report are removed only after a successful registration, so the user's
  // earlier choice still stands after a failure.
  EXPECT_TRUE(get(std::string(kUserKey), std::string(kSwitchedOffValue)));
  EXPECT_TRUE(fs::exists(config_ / "outlook-addin.json"));
}

TEST_F(Addin, SwitchingOffAlwaysSucceeds) {
  // Sets up what would refuse switching on: a blocking policy here and no program folder in the
  // call below. Switching off depends on neither.
  put(kPolicy16, "RestrictToList", reg::kDword, reg::dword_data(1));
  // A left-over class key without an add-in key, as a broken registration would leave it. It has
  // to go as well.
  make_key(kClsKey + "\\InprocServer32");
  report("{}");
  const auto s = std::get<OutlookAddinStatus>(set_outlook_addin(*store_, std::nullopt, false, config_));
  // The policy still decides the reported state, even though the add-in is no longer registered.
  EXPECT_EQ(s.state, "policy");
  EXPECT_FALSE(exists(kClsKey));
  // Switching off records the user's choice, which the preselect check reads later.
  EXPECT_TRUE(get(std::string(kUserKey), std::string(kSwitchedOffValue)));
  EXPECT_FALSE(fs::exists(config_ / "outlook-addin.json"));
}

// --- probe ---

TEST_F(Addin, PreselectCheck) {
  // The names differ in case and still count as the same user.
  const SessionUsers same{"Anna", "anna"};
  struct Case {
    std::string what;
    SessionUsers users;
    std::function<void()> arrange;
    int code;
  };
  // Code 4 means there is no reliable answer: the users differ or are unknown, or the add-in key
  // lacks its load behaviour. Code 3 means that something speaks against the add-in: a load
  // behaviour of 2, the mark, a disabled or crashing entry, or a policy. The mark counts with the
  // value 1 in either byte order, but not with 2. In the crash list the name is enough, even with
  // no type and no data.
  const std::vector<Case> cases = {
      {"clean", same, [] {}, 0},
      {"registered", same, [&] { put(std::string(kAddinKey), "LoadBehavior", reg::kDword, reg::dword_data(3)); }, 0},
      {"other session user", {"Bert", "anna"}, [] {}, 4},
      {"no session user", {std::nullopt, "anna"}, [] {}, 4},
      {"empty session user", {"", "anna"}, [] {}, 4},
      {"no process user", {"anna", std::nullopt}, [] {}, 4},
      {"key without load behaviour", same, [&] { make_key(std::string(kAddinKey)); }, 4},
      {"load behaviour 2", same, [&] { put(std::string(kAddinKey), "LoadBehavior", reg::kDword, reg::dword_data(2)); },
       3},
      {"switched off", same, [&] { set_addin_switched_off(*store_, true); }, 3},
      {"switched off big-endian", same,
       [&] {
         put(std::string(kUserKey), std::string(kSwitchedOffValue), reg::kDwordBigEndian, std::string("\0\0\0\1", 4));
       },
       3},
      {"mark 2", same,
       [&] { put(std::string(kUserKey), std::string(kSwitchedOffValue), reg::kDword, reg::dword_data(2)); }, 0},
      {"disabled", same, [&] { put(resiliency_key("15.0", "DisabledItems"), "x", reg::kBinary, u16(kDll)); }, 3},
      {"crashing", same, [&] { put(resiliency_key("15.0", "CrashingAddinList"), kProg, reg::kNone, ""); }, 3},
      {"policy", same, [&] { put(kPolicy15, "RestrictToList", reg::kDword, reg::dword_data(1)); }, 3},
  };
  for (const Case& c : cases) {
    // The rows would influence each other in a shared registry, since a single mark or list entry
    // already changes the code.
    store_ = reg::file_registry(dir_ / (c.what + ".json"));
    c.arrange();
    EXPECT_EQ(preselect_check(*store_, c.users), c.code) << c.what;
  }
}

}  // namespace
