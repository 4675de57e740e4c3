/*
 * Runs a registry through its Registry and Key interfaces and notes every broken expectation in a
 * Check, without stopping the case. Each function in the table is wrapped so that the shared base
 * path is deleted under both roots before and after it, which makes the cases independent of their
 * order. The small helpers drop status codes and serve to set the scene or to list names; where a
 * status matters, the case calls the interface itself.
 */
#include "tests/registry/contract.h"

#include <algorithm>
#include <memory>

namespace lr::reg::contract {

namespace {

// The whole tree below this path is deleted around each case, so it must not be a path that
// anything else uses.
const std::string kBase = "Software\\LrContract";

// The status is dropped and callers use the result at once, so this is for keys whose creation is
// expected to work. It also serves to open a key that already exists.
std::unique_ptr<Key> create(Registry& r, const std::string& path, std::uint32_t access = kAllAccess,
                            Root root = Root::CurrentUser) {
  std::unique_ptr<Key> k;
  r.create(root, path, access, k);
  return k;
}

// Any status other than success ends the loop, so a failure looks like a shorter list. The key
// therefore needs read access.
std::vector<std::string> value_names(Key& k) {
  std::vector<std::string> names;
  Value v;
  for (std::uint32_t i = 0; k.enum_value(i, v) == kSuccess; ++i) names.push_back(v.name);
  return names;
}

std::vector<std::string> key_names(Key& k) {
  std::vector<std::string> names;
  std::string n;
  for (std::uint32_t i = 0; k.enum_key(i, n) == kSuccess; ++i) names.push_back(n);
  return names;
}

void keys_are_created_opened_and_deleted(Registry& r, Check& c) {
  const std::string p = kBase + "\\Keys";
  std::unique_ptr<Key> k;
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, p + "\\A\\B", kRead, k), kFileNotFound);
  LR_EXPECT(c, k == nullptr);
  LR_EXPECT_EQ(c, r.create(Root::CurrentUser, p + "\\A\\B", kAllAccess, k), kSuccess);
  LR_EXPECT(c, k != nullptr);
  k.reset();
  // Only A\B was asked for, so finding A shows that missing parents are created on the way.
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, p + "\\A", kRead, k), kSuccess);
  // Creating an existing key opens it and keeps what it holds.
  auto a = create(r, p + "\\A");
  LR_EXPECT_EQ(c, a->set("v", kDword, dword_data(7)), kSuccess);
  a = create(r, p + "\\A");
  Value v;
  LR_EXPECT_EQ(c, a->query("v", v), kSuccess);
  // The sibling is there to show that deleting A takes what lies below A and nothing beside it.
  create(r, p + "\\Sibling");
  LR_EXPECT_EQ(c, r.delete_tree(Root::CurrentUser, p + "\\A"), kSuccess);
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, p + "\\A\\B", kRead, k), kFileNotFound);
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, p + "\\Sibling", kRead, k), kSuccess);
  LR_EXPECT_EQ(c, r.delete_tree(Root::CurrentUser, p + "\\A"), kFileNotFound);
}

void names_ignore_case_and_keep_it(Registry& r, Check& c) {
  const std::string p = kBase + "\\Case";
  create(r, p + "\\MixedCase");
  std::unique_ptr<Key> k;
  // The case differs in every part of the path, including the base, not just in the last name.
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, "SOFTWARE\\lrcontract\\case\\mixedCASE", kRead, k), kSuccess);
  auto parent = create(r, p);
  LR_EXPECT(c, key_names(*parent) == std::vector<std::string>{"MixedCase"});
  LR_EXPECT_EQ(c, parent->set("LoadBehavior", kDword, dword_data(3)), kSuccess);
  Value v;
  LR_EXPECT_EQ(c, parent->query("loadbehavior", v), kSuccess);
  LR_EXPECT_EQ(c, v.data, dword_data(3));
  // Setting it again under other case replaces the value and keeps its name.
  LR_EXPECT_EQ(c, parent->set("LOADBEHAVIOR", kDword, dword_data(2)), kSuccess);
  // Comparing the full list also proves that no second value was added under the other spelling.
  LR_EXPECT(c, value_names(*parent) == std::vector<std::string>{"LoadBehavior"});
  LR_EXPECT_EQ(c, parent->query("LoadBehavior", v), kSuccess);
  LR_EXPECT_EQ(c, v.data, dword_data(2));
  LR_EXPECT_EQ(c, parent->remove_value("loadBEHAVIOR"), kSuccess);
  LR_EXPECT_EQ(c, parent->query("LoadBehavior", v), kFileNotFound);
  // Non-ASCII names too.
  LR_EXPECT_EQ(c, parent->set("Größe", kDword, dword_data(1)), kSuccess);
  // Case is compared character by character: ö equals Ö, but ß is not widened to SS, so this name
  // is a different one.
  LR_EXPECT_EQ(c, parent->query("GRÖSSE", v), kFileNotFound);
  LR_EXPECT_EQ(c, parent->query("GRÖßE", v), kSuccess);
  LR_EXPECT(c, value_names(*parent) == std::vector<std::string>{"Größe"});
}

void values_keep_raw_type_and_bytes(Registry& r, Check& c) {
  auto k = create(r, kBase + "\\Raw");
  struct Raw {
    const char* name;
    std::uint32_t type;
    // Data with NUL bytes is built with an explicit length, as a plain literal would end at the
    // first NUL.
    std::string data;
  };
  const std::vector<Raw> raws = {
      {"dword", kDword, dword_data(3)},
      {"bigendian", kDwordBigEndian, std::string("\0\0\0\3", 4)},
      {"qword", kQword, std::string("\3\0\0\0\0\0\0\0", 8)},
      {"binary", kBinary, std::string("\xff\0\x01", 3)},
      {"short dword", kDword, std::string("\3\0", 2)},
      {"sz", kSz, sz_data("3")},
      {"odd", kSz, std::string("a\0b", 3)},
      {"multi", kMultiSz, sz_data("a") + sz_data("b") + std::string(2, '\0')},
      {"unknown type", 0x12345, "raw"},
      {"type 12", 12, "x"},
      {"empty", kNone, ""},
      {"", kSz, sz_data("unnamed")},
  };
  // All values are written before the first is read, so one that overwrites another is noticed.
  // The empty name is the key's unnamed value.
  for (const Raw& raw : raws) LR_EXPECT_EQ(c, k->set(raw.name, raw.type, raw.data), kSuccess);
  for (const Raw& raw : raws) {
    Value v;
    LR_EXPECT_EQ(c, k->query(raw.name, v), kSuccess);
    // Called directly instead of through the macro, so that a failure names the row.
    c.expect(v.type == raw.type && v.data == raw.data, std::string("value kept as written: ") + raw.name, __LINE__);
  }
  std::uint32_t n = 0;
  Value v;
  k->query("bigendian", v);
  // The bytes 0, 0, 0, 3 count as 3 only when the highest byte is read first.
  LR_EXPECT(c, value_number(v, n) && n == 3);
  k->query("short dword", v);
  // Two bytes under a four-byte type are stored as given but are not accepted as a number.
  LR_EXPECT(c, !value_number(v, n));
  std::string text;
  k->query("multi", v);
  // The strings of a list are joined by newlines and the closing NULs are dropped.
  LR_EXPECT(c, value_text(v, text) && text == "a\nb");
  k->query("odd", v);
  LR_EXPECT(c, value_text(v, text) && text == "a");
}

void enumeration_covers_every_entry_once(Registry& r, Check& c) {
  const std::string p = kBase + "\\Enum";
  auto k = create(r, p);
  for (const char* name : {"zeta", "Alpha", "mid"}) k->set(name, kDword, dword_data(1));
  for (const char* name : {"b", "C", "a"}) create(r, p + "\\" + name);
  auto values = value_names(*k);
  // Values have no promised order, so they are sorted before comparing; subkeys below are compared
  // as they come.
  std::sort(values.begin(), values.end());
  LR_EXPECT(c, values == (std::vector<std::string>{"Alpha", "mid", "zeta"}));
  // Subkeys come in name order, case ignored.
  LR_EXPECT(c, key_names(*k) == (std::vector<std::string>{"a", "b", "C"}));
  Value v;
  std::string n;
  // Three entries have the indexes 0 to 2, so 3 is the first one past the end.
  LR_EXPECT_EQ(c, k->enum_value(3, v), kNoMoreItems);
  LR_EXPECT_EQ(c, k->enum_key(3, n), kNoMoreItems);
  // The whole value comes back, however long.
  const std::string big(70000, 'x');
  k->set("big", kBinary, big);
  bool seen = false;
  for (std::uint32_t i = 0; k->enum_value(i, v) == kSuccess; ++i) seen = seen || (v.name == "big" && v.data == big);
  LR_EXPECT(c, seen);
}

void access_rights_and_status_codes(Registry& r, Check& c) {
  const std::string p = kBase + "\\Access";
  create(r, p + "\\Sub")->set("v", kDword, dword_data(1));
  std::unique_ptr<Key> k;
  Value v;
  std::string n;
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, p, kRead, k), kSuccess);
  LR_EXPECT_EQ(c, k->set("w", kDword, dword_data(1)), kAccessDenied);
  // The key itself holds no "v", only Sub does, so the missing right must be reported before the
  // name is looked up.
  LR_EXPECT_EQ(c, k->remove_value("v"), kAccessDenied);
  LR_EXPECT_EQ(c, k->query("missing", v), kFileNotFound);
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, p, kWrite, k), kSuccess);
  LR_EXPECT_EQ(c, k->query("v", v), kAccessDenied);
  LR_EXPECT_EQ(c, k->enum_key(0, n), kAccessDenied);
  // Write access is enough to learn that a value to be removed is missing.
  LR_EXPECT_EQ(c, k->remove_value("missing"), kFileNotFound);
  LR_EXPECT_EQ(c, k->set("w", kDword, dword_data(1)), kSuccess);
  // A key deleted while open answers as deleted.
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, p + "\\Sub", kRead, k), kSuccess);
  // The handle in k stays open across the deletion; both calls after it must notice.
  r.delete_tree(Root::CurrentUser, p + "\\Sub");
  LR_EXPECT_EQ(c, k->query("v", v), kKeyDeleted);
  LR_EXPECT_EQ(c, k->enum_value(0, v), kKeyDeleted);
}

void machine_and_class_roots(Registry& r, Check& c) {
  const std::string p = kBase + "\\Roots";
  std::unique_ptr<Key> k;
  LR_EXPECT_EQ(c, r.create(Root::LocalMachine, p, kAllAccess, k), kSuccess);
  LR_EXPECT_EQ(c, r.open(Root::CurrentUser, p, kRead, k), kFileNotFound);
  LR_EXPECT_EQ(c, r.open(Root::LocalMachine, p, kRead, k), kSuccess);
  LR_EXPECT_EQ(c, r.delete_tree(Root::LocalMachine, p), kSuccess);
  // The class root shows the machine's classes.
  create(r, "Software\\Classes\\LrContract.App\\CLSID", kAllAccess, Root::LocalMachine);
  LR_EXPECT_EQ(c, r.open(Root::ClassesRoot, "LrContract.App\\CLSID", kRead, k), kSuccess);
  LR_EXPECT_EQ(c, r.open(Root::ClassesRoot, "LrContract.Missing", kRead, k), kFileNotFound);
  // This key lies outside the base path, so the wrapper does not clear it and the case has to.
  r.delete_tree(Root::LocalMachine, "Software\\Classes\\LrContract.App");
  LR_EXPECT_EQ(c, r.open(Root::ClassesRoot, "LrContract.App\\CLSID", kRead, k), kFileNotFound);
}

void injected_failures(Registry& inner, Check& c) {
  const std::string p = kBase + "\\Faults";
  // Set up through the inner registry, where the planned failures do not apply.
  create(inner, p + "\\Open")->set("v", kDword, dword_data(1));
  // Each entry names an operation, a path, a value name that is empty for operations on keys, and
  // the status to return.
  auto r = faulty_registry(inner, {{Op::Create, p + "\\New", "", kAccessDenied},
                                   {Op::Open, p + "\\Open", "", 1018},
                                   {Op::Set, p + "\\Set", "Blocked", kAccessDenied},
                                   {Op::DeleteTree, p + "\\Open", "", kAccessDenied}});
  std::unique_ptr<Key> k;
  LR_EXPECT_EQ(c, r->create(Root::CurrentUser, p + "\\New", kAllAccess, k), kAccessDenied);
  // A refused creation must not have reached the registry underneath.
  LR_EXPECT_EQ(c, inner.open(Root::CurrentUser, p + "\\New", kRead, k), kFileNotFound);
  // The entry says "Open", so planned paths are matched without regard to case.
  LR_EXPECT_EQ(c, r->open(Root::CurrentUser, p + "\\OPEN", kRead, k), 1018);
  LR_EXPECT_EQ(c, r->delete_tree(Root::CurrentUser, p + "\\Open"), kAccessDenied);
  LR_EXPECT_EQ(c, inner.open(Root::CurrentUser, p + "\\Open", kRead, k), kSuccess);
  // The entry for this path concerns setting a value, so creating the key works. The key returned
  // must carry the failures along.
  LR_EXPECT_EQ(c, r->create(Root::CurrentUser, p + "\\Set", kAllAccess, k), kSuccess);
  LR_EXPECT_EQ(c, k->set("blocked", kDword, dword_data(1)), kAccessDenied);
  LR_EXPECT_EQ(c, k->set("Free", kDword, dword_data(1)), kSuccess);
  LR_EXPECT(c, value_names(*k) == std::vector<std::string>{"Free"});
}

// Taking the case as a template argument yields a plain function that fits the pointer in Case.
// The statuses are ignored because the tree is usually absent. Clearing first covers remains of an
// aborted run.
template <void (*F)(Registry&, Check&)>
void isolated(Registry& r, Check& c) {
  r.delete_tree(Root::CurrentUser, kBase);
  r.delete_tree(Root::LocalMachine, kBase);
  F(r, c);
  r.delete_tree(Root::CurrentUser, kBase);
  r.delete_tree(Root::LocalMachine, kBase);
}

}  // namespace

const std::vector<Case>& cases() {
  // Built on the first call and kept until exit, so the returned reference stays valid. The names
  // also become GoogleTest parameter names, so they must be unique and made of letters, digits or
  // underscores.
  static const std::vector<Case> all = {
      {"KeysAreCreatedOpenedAndDeleted", isolated<keys_are_created_opened_and_deleted>},
      {"NamesIgnoreCaseAndKeepIt", isolated<names_ignore_case_and_keep_it>},
      {"ValuesKeepRawTypeAndBytes", isolated<values_keep_raw_type_and_bytes>},
      {"EnumerationCoversEveryEntryOnce", isolated<enumeration_covers_every_entry_once>},
      {"AccessRightsAndStatusCodes", isolated<access_rights_and_status_codes>},
      {"MachineAndClassRoots", isolated<machine_and_class_roots>},
      {"InjectedFailures", isolated<injected_failures>},
  };
  return all;
}

}  // namespace lr::reg::contract
