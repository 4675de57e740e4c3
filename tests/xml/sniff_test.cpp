/*
 * Checks that sniff_xml_kind tells a document's kind from its root element, and sha256_hex against
 * published digests. The two tests share nothing.
 */
#include <gtest/gtest.h>

#include "core/lib/digest.h"
#include "core/xml/sniff.h"

using namespace lr;

namespace {

TEST(Sniff, RootElementCases) {
  std::string utf16_cn = "\xFF\xFE";
  // Writes UTF-16 little-endian by hand: after the mark FF FE, a zero byte follows each ASCII
  // character.
  for (char c : std::string("<?xml version='1.0'?><ubl:CreditNote xmlns:ubl='x'/>")) {
    utf16_cn.push_back(c);
    utf16_cn.push_back('\0');
  }
  // The 5 MiB of text after the start tag are never closed, yet the kind is still expected: the
  // start tag is enough.
  std::string big = "<Invoice>" + std::string(5 * 1048576, 'x');
  struct Case {
    std::string bytes;
    std::optional<std::string> kind;
  } cases[] = {
      {"\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- c -->\n<rsm:CrossIndustryInvoice xmlns:rsm='u'>", "CII"},
      {"<Invoice>", "UBL"},
      {"<Invoice/>", "UBL"},
      {utf16_cn, "UBL-CN"},
      {"<rsm:CrossIndustryDocument\txmlns:rsm='u'>", "ZF1"},
      {"\u00A0\uFEFF <Invoice\u2003a='b'>", "UBL"},
      {"<!DOCTYPE Invoice><Invoice/>", std::nullopt},
      {"<!-- unterminated <Invoice/>", std::nullopt},
      {"<?xml version='1.0'", std::nullopt},
      {"<Order/>", std::nullopt},
      {"<SCRDMCCBDACIOMessageStructure/>", std::nullopt},
      {"<Invoice", std::nullopt},
      {"", std::nullopt},
      {"%PDF-1.7", std::nullopt},
      {big, "UBL"},
      // Invalid UTF-8 falls back to a lossy read.
      {"<a:Invoice>\xFF\xFE\xFD", "UBL"},
  };
  // Shortens the message, or a failure would print the 5 MiB case in full.
  for (const auto& c : cases) EXPECT_EQ(sniff_xml_kind(c.bytes), c.kind) << c.bytes.substr(0, 60);
}

TEST(Digest, Sha256Vectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room for the padding and length in one 64-byte block, so a second
  // block is hashed.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
