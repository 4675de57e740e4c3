/*
 * Runs the signature verifier over real signed, unsigned and deliberately damaged installers and
 * compares its answers with the exact German messages. The installers and the test authority come
 * from the shared material, and the expected answers for the intact fixtures from the table in
 * contract_cases.h. Most tests pass the test authority and the publisher explicitly; one uses the
 * built-in authorities instead. The damage tests write altered copies into a folder named after
 * the process id, so that parallel test processes do not overwrite each other.
 */
#include <gtest/gtest.h>

#include "app/sigcheck/sigcheck.h"
#include "tests/update/contract_cases.h"
#include "tests/update/harness.h"

namespace lr {
namespace {

using test::material;

TEST(Sigcheck, MessagesCarryTheStatusAsEightHexDigits) {
  EXPECT_EQ(signature_invalid_message(0x800B0100),
            "Die digitale Signatur des Updates ist ungültig oder fehlt (Code 0x800B0100). Das "
            "Update wird aus Sicherheitsgründen nicht installiert.");
  // A small status is padded with zeros: 5 becomes 0x00000005.
  EXPECT_NE(signature_invalid_message(5).find("(Code 0x00000005)"), std::string::npos);
  EXPECT_EQ(wrong_publisher_message("LORVA EDV GmbH", ""),
            "Das Update ist nicht von LORVA EDV GmbH signiert (Herausgeber: „“). Es wird aus "
            "Sicherheitsgründen nicht installiert.");
}

// The same fixtures and answers as the Windows implementation's contract test.
TEST(Sigcheck, AnswersForTheFixtureInstallers) {
  const std::string ca = test::test_ca();
  const std::string pub(update_publisher());
  auto cases = test::signature_cases(pub);
  for (const auto& c : cases) {
    auto r = verify_authenticode(material() / c.file, ca, pub);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.file << ": " << r.error();
      EXPECT_EQ(*r, pub);
    } else {
      ASSERT_FALSE(r) << c.file;
      EXPECT_EQ(r.error(), c.error) << c.file;
    }
  }
}

TEST(Sigcheck, PublisherMatchesByteForByte) {
  const std::string ca = test::test_ca();
  const std::string pub(update_publisher());
  // The file itself is validly signed, so only the expected name differs here. A space before or
  // after it or other letter case is enough for a refusal, and the message names both the expected
  // and the found publisher.
  for (const std::string& other : std::vector<std::string>{pub + " ", "lorva edv gmbh", " " + pub}) {
    auto r = verify_authenticode(material() / "good.exe", ca, other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), wrong_publisher_message(other, pub));
  }
}

TEST(Sigcheck, OnlyTheGivenAnchorsCount) {
  // The built-in public authorities do not know the test authority.
  auto r = verify_update_signature(material() / "good.exe");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), signature_invalid_message(trust_status::kUntrustedRoot));
}

TEST(Sigcheck, DamagedAndForeignFiles) {
  auto dir = std::filesystem::temp_directory_path() / ("lr-sig-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string ca = test::test_ca();
  std::string good = test::slurp(material() / "good.exe");
  struct Case {
    std::string bytes;
    std::uint32_t status;
  };
  std::string truncated = good.substr(0, good.size() - 100);
  std::string trailing = good + "extra";
  std::string no_mz = good;
  no_mz[0] = 'X';
  std::string huge_lfanew = good;
  // Offset 0x3F is the top byte of the little-endian header offset at 0x3C. make_pe puts 0x80
  // there, so the offset becomes 0x7F000080, far behind the end of the file, and must be refused
  // without reading there.
  huge_lfanew[0x3F] = '\x7F';
  const Case cases[] = {
      {"", trust_status::kSubjectFormUnknown},    {"%PDF-1.7", trust_status::kSubjectFormUnknown},
      {no_mz, trust_status::kSubjectFormUnknown}, {huge_lfanew, trust_status::kSubjectFormUnknown},
      {truncated, trust_status::kBadDigest},      {trailing, trust_status::kBadDigest},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto p = dir / ("case" + std::to_string(i) + ".exe");
    test::spit(p, cases[i].bytes);
    auto r = verify_authenticode(p, ca, update_publisher());
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error(), signature_invalid_message(cases[i].status)) << i;
  }
  auto r = verify_authenticode(dir / "missing.exe", ca, update_publisher());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), signature_invalid_message(trust_status::kFileError));
  std::filesystem::remove_all(dir);
}

// Damage anywhere in the signature block is answered, never crashes, and
// never lets another name through.
TEST(Sigcheck, DamagedSignatureBlocks) {
  auto dir = std::filesystem::temp_directory_path() / ("lr-sigm-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string ca = test::test_ca();
  const std::string good = test::slurp(material() / "good.exe");
  // Repeats the size calculation of make_pe for a payload of 600000: 600001 bytes rounded up to
  // 512 give 600064, plus 512 for the headers gives 600576. Whatever follows in the signed file is
  // the signature block. Change this together with the payload size in material().
  const std::size_t table = 0x200 + ((600000 + 1 + 0x1FF) / 0x200) * 0x200;
  ASSERT_LT(table, good.size());
  auto p = dir / "m.exe";
  int refused = 0;
  // Steps of 7 spread the damage over the block without one verification per byte; the XOR with a
  // nonzero value guarantees that the byte really changes.
  for (std::size_t at = table; at < good.size(); at += 7) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    test::spit(p, bytes);
    auto r = verify_authenticode(p, ca, update_publisher());
    // Some flipped bytes may leave the signature acceptable, so success is allowed, but only with
    // the unchanged publisher name.
    if (r) EXPECT_EQ(*r, update_publisher());
    else ++refused;
  }
  EXPECT_GT(refused, 0);
  // Unlike a flipped byte, a cut has no acceptable outcome: each shortened file must be refused,
  // beginning with the one that has lost the whole block.
  for (std::size_t len = table; len < good.size(); len += 97) {
    test::spit(p, good.substr(0, len));
    EXPECT_FALSE(verify_authenticode(p, ca, update_publisher()));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lr
