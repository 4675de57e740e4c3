// The registry contract on the Linux store, and what only the store does:
// its file, shared by every process, and its refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/registry/contract.h"

namespace {

namespace fs = std::filesystem;
using namespace lr::reg;

// Gives each test its own new directory. The file is only named, not created, so a store starts
// without one.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "lr-reg-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the modifiable string.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    file_ = dir_ / "registry.json";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, file_;
};

}  // namespace

namespace lr::reg::contract {
// GoogleTest finds this by argument-dependent lookup, so it must be in the namespace of Case.
// Without it a failing parameter would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
}  // namespace lr::reg::contract

namespace {

using namespace lr::reg;

class Contract : public Store, public ::testing::WithParamInterface<contract::Case> {};

TEST_P(Contract, HoldsOnTheFileStore) {
  auto r = file_registry(file_);
  contract::Check check;
  GetParam().run(*r, check);
  // Each noted failure is reported separately, so one run shows them all.
  for (const auto& f : check.failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(RegistryContract, Contract, ::testing::ValuesIn(contract::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, ChangesReachEveryOpenerAndSurviveIt) {
  std::unique_ptr<Key> k;
  // The store is a temporary and is gone after this statement, while k is still used on the next
  // line. A key must therefore work without the store that made it.
  ASSERT_EQ(file_registry(file_)->create(Root::CurrentUser, "Software\\A", kAllAccess, k), kSuccess);
  ASSERT_EQ(k->set("v", 0xFFFF0001u, "\x01\x02"), kSuccess);
  // Another store on the same file, as another process would see it.
  auto other = file_registry(file_);
  std::unique_ptr<Key> k2;
  ASSERT_EQ(other->open(Root::CurrentUser, "software\\a", kRead, k2), kSuccess);
  Value v;
  ASSERT_EQ(k2->query("V", v), kSuccess);
  EXPECT_EQ(v.type, 0xFFFF0001u);
  EXPECT_EQ(v.data, "\x01\x02");
  // Only the owner may read and write the file.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Store, DamagedFileIsReadAsAbsentAndNeverOverwritten) {
  // The text breaks off inside an object, so it cannot be parsed as JSON.
  const std::string damaged = "{\"HKEY_CURRENT_USER\": {\"name\": 1";
  std::ofstream(file_) << damaged;
  auto r = file_registry(file_);
  std::unique_ptr<Key> k;
  EXPECT_NE(r->open(Root::CurrentUser, "Software", kRead, k), kSuccess);
  EXPECT_NE(r->create(Root::CurrentUser, "Software\\A", kAllAccess, k), kSuccess);
  EXPECT_NE(r->delete_tree(Root::CurrentUser, "Software"), kSuccess);
  std::ifstream in(file_);
  // Both refused writes must have left the bytes as they were.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
  EXPECT_NE(os_error_text(1015).find("(os error 1015)"), std::string::npos);
}

TEST_F(Store, KeyNamesLongerThanTheRegistryAllowsAreRefused) {
  auto r = file_registry(file_);
  std::unique_ptr<Key> k;
  // A name may have 255 characters: 256 is refused here, 255 accepted below. The doubled backslash
  // between them would make an empty name.
  EXPECT_EQ(r->create(Root::CurrentUser, "Software\\" + std::string(256, 'x'), kAllAccess, k), kInvalidParameter);
  EXPECT_EQ(r->create(Root::CurrentUser, "Software\\\\A", kAllAccess, k), kInvalidParameter);
  EXPECT_EQ(r->create(Root::CurrentUser, "Software\\" + std::string(255, 'x'), kAllAccess, k), kSuccess);
}

TEST(OsErrorText, SystemTextThenTheCode) { EXPECT_EQ(os_error_text(5), "Zugriff verweigert (os error 5)"); }

}  // namespace
