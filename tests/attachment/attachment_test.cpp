/*
 * Tests the decoding of Base64 attachments on two levels. The strict decoder is tried alone on
 * texts that it must accept or refuse as they stand. Then read_attachment runs on the root element
 * of a small parsed document, where it ignores white space, fills size and hash, adds the bytes to
 * the invoice, records BT-125 and warns when the content cannot be decoded. The last test sends
 * generated texts through both levels and requires the same verdict.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/lib/digest.h"
#include "core/model/attachment.h"
#include "core/xml/tree.h"

namespace lr {
namespace {

// No value means that the text is refused. An empty string is a success with zero bytes, so the
// two must stay distinct.
struct DecodeCase {
  const char* text;
  std::optional<std::string> bytes;
};

// Bits left over before the padding must be zero, so each byte sequence has one spelling. In
// "TQ==" Q is 16 (010000): its first two bits complete the "M" and the other four are zero. In
// "TR==" R is 17 (010001), which leaves 0001, so it is refused although the byte would be the
// same.
TEST(DecodeBase64Strict, AcceptsOnlyCanonicalStandardAlphabet) {
  const DecodeCase cases[] = {
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TQ==", std::string("M")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"AAAA", std::string(3, '\0')},
      {"TWFuTQ==", std::string("ManM")},
      {"TWFu*WFuTWFu", std::nullopt},  // bad letter in an inner group
      {"TWE", std::nullopt},           // three characters without the closing "="
      {"TQ=", std::nullopt},           // one "=" short
      {"TWFu=", std::nullopt},         // surplus "="
      {"TQ===", std::nullopt},
      {"====", std::nullopt},
      {"T===", std::nullopt},
      {"TW=u", std::nullopt},      // "=" inside the last group
      {"TWE=TWFu", std::nullopt},  // padding before the end
      {"TR==", std::nullopt},      // unused bits not zero
      {"TWF=", std::nullopt},
      {"TW-u", std::nullopt},  // URL-safe letters
      {"TW_u", std::nullopt},
      {"TW u", std::nullopt},  // white space is the caller's to remove
      {"TWF\xc3\xa4", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_base64_strict(c.text), c.bytes) << '"' << c.text << '"';
  }
}

TEST(DecodeBase64Strict, NulByteIsNoTerminator) {
  // The explicit length keeps the NUL and the "u" in the view. Built from the literal alone it
  // would end after "TW".
  EXPECT_EQ(decode_base64_strict(std::string_view("TW\0u", 4)), std::nullopt);
}

// Runs read_attachment on the first element of a small document, as a reader would.
struct Read {
  // read_attachment writes to all three, so the helper hands them back together.
  Invoice inv;
  InvoiceAttachment att;
  FieldRecorder rec;
};

// The text must be well-formed XML, since the document is used after the check. The check is an
// EXPECT because a fatal assertion cannot stand in a function that returns a value.
Read read(const std::string& xml, Text filename, Text mime) {
  auto doc = xml::parse_xml_no_dtd(xml);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error());
  Read r;
  // Name and type are set before the call, as the recorded field and the warning are both labelled
  // with them.
  r.att.filename = std::move(filename);
  r.att.mime = std::move(mime);
  read_attachment(r.inv, r.att, *doc, doc->document_element(), r.rec);
  return r;
}

TEST(ReadAttachment, WhiteSpaceAnywhereIsIgnored) {
  // Line breaks, indentation, a no-break space and a line separator inside the block.
  const std::string xml = "<Bin>\n    SGVs\r\n\tbG8s\xc2\xa0IFdv\xe2\x80\xa8\n    cmxk\n  </Bin>";
  // Without white space 16 characters remain, four groups of three bytes each, which gives the
  // size of 12.
  Read r = read(xml, std::string("rechnung.pdf"), std::string("application/pdf"));
  EXPECT_TRUE(r.inv.parseWarnings.empty());
  ASSERT_TRUE(r.att.hasContent);
  EXPECT_EQ(r.att.size, 12u);
  EXPECT_EQ(r.att.sha256, sha256_hex("Hello, World"));
  ASSERT_EQ(r.inv.attachmentContents.size(), 1u);
  EXPECT_EQ(r.inv.attachmentContents[0], "Hello, World");
  ASSERT_EQ(r.rec.fields.size(), 1u);
  EXPECT_EQ(r.rec.fields[0].bt, "BT-125");
  EXPECT_EQ(r.rec.fields[0].value, "rechnung.pdf (application/pdf)");
  EXPECT_EQ(r.rec.fields[0].path, "/Bin");
}

// An empty element is an attachment of zero bytes, not a missing or broken one: it has content, a
// size, a hash and an entry in the invoice.
TEST(ReadAttachment, EmptyContentIsZeroBytes) {
  Read r = read("<Bin/>", std::nullopt, std::nullopt);
  EXPECT_TRUE(r.inv.parseWarnings.empty());
  EXPECT_TRUE(r.att.hasContent);
  EXPECT_EQ(r.att.size, 0u);
  EXPECT_EQ(r.att.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  ASSERT_EQ(r.inv.attachmentContents.size(), 1u);
  EXPECT_EQ(r.inv.attachmentContents[0], "");
  // A missing file name is replaced by a fixed label, while a missing type leaves the brackets
  // empty.
  EXPECT_EQ(r.rec.fields.at(0).value, "eingebettete Datei ()");
}

TEST(ReadAttachment, UndecodableContentWarnsAndKeepsNothing) {
  struct Case {
    const char* xml;
    Text filename, mime;
    const char* warning;
  };
  const Case cases[] = {
      {"<Bin>TWE</Bin>", std::string("rechnung.pdf"), std::string("application/pdf"),
       "Anlage rechnung.pdf (application/pdf): Base64-Inhalt ist nicht dekodierbar."},
      {"<Bin>TW-u</Bin>", std::nullopt, std::string("image/png"),
       "Anlage eingebettete Datei (image/png): Base64-Inhalt ist nicht dekodierbar."},
      {"<Bin>TW_u</Bin>", std::string("a.csv"), std::nullopt, "Anlage a.csv (): Base64-Inhalt ist nicht dekodierbar."},
  };
  for (const auto& c : cases) {
    Read r = read(c.xml, c.filename, c.mime);
    ASSERT_EQ(r.inv.parseWarnings.size(), 1u) << c.xml;
    EXPECT_EQ(r.inv.parseWarnings[0], c.warning);
    EXPECT_FALSE(r.att.hasContent);
    // Size and hash stay unset, not 0 or empty, so a failed decoding differs from an empty
    // attachment.
    EXPECT_EQ(r.att.size, std::nullopt);
    EXPECT_EQ(r.att.sha256, std::nullopt);
    EXPECT_TRUE(r.inv.attachmentContents.empty());
    // BT-125 is recorded with the label even when the content is unusable.
    ASSERT_EQ(r.rec.fields.size(), 1u);
    EXPECT_EQ(r.rec.fields[0].bt, "BT-125");
  }
}

// The same three characters without "=" give a warning in the test above. With it they decode to
// the two bytes "Ma".
TEST(ReadAttachment, ThreeCharactersDecodeOnceTheClosingPadIsThere) {
  Read r = read("<Bin>TWE=</Bin>", std::nullopt, std::nullopt);
  EXPECT_TRUE(r.inv.parseWarnings.empty());
  EXPECT_EQ(r.att.size, 2u);
}

}  // namespace
}  // namespace lr

namespace lr {
namespace {

// The element text is decoded in place when it is plain ASCII; that path must
// judge every text exactly like stripping the white space and decoding strictly.
TEST(ReadAttachment, InPlaceDecodingAgreesWithTheStrictDecoder) {
  // Whole groups, padded ends and fragments that fit only in combination: "A" followed by "ABC"
  // forms the valid group "AABC". 0x7f is ASCII but neither white space nor part of the alphabet.
  // No piece contains "<" or "&", so the text can go into the element unescaped.
  const char* pieces[] = {"TWFu", "TWE=", "TQ==", "=",    "A",    "AB",   "ABC",  "*", "-",
                          " ",    "\n",   "\t",   "\r\n", "\x7f", "TR==", "QUJD", ""};
  // The fixed seed makes each run test the same 3000 texts, so a failure can be repeated.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Goes from one to six pieces and starts over: round 0 has one, round 5 six, round 6 one
    // again.
    const int parts = 1 + round % 6;
    for (int k = 0; k < parts; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The upper half of the state picks the piece, because the low bits of such a generator
      // repeat after short periods. The multiplication may wrap, as the state is unsigned.
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    // Removes the blank and the characters from tab to carriage return. The XML parser turns CR LF
    // into LF, which makes no difference here, as both are stripped.
    std::string stripped;
    for (char c : text)
      if (!(c == ' ' || (c >= '\t' && c <= '\r'))) stripped += c;
    const auto expected = decode_base64_strict(stripped);

    auto doc = xml::parse_xml_no_dtd("<Bin>" + text + "</Bin>");
    ASSERT_TRUE(doc.has_value()) << doc.error();
    Invoice inv;
    InvoiceAttachment att;
    FieldRecorder rec;
    read_attachment(inv, att, *doc, doc->document_element(), rec);
    // Fatal, so the content is not looked up when only one side has accepted the text.
    ASSERT_EQ(att.hasContent, expected.has_value()) << '"' << text << '"';
    if (expected) {
      EXPECT_EQ(inv.attachmentContents.at(0), *expected) << '"' << text << '"';
    }
  }
}

}  // namespace
}  // namespace lr
