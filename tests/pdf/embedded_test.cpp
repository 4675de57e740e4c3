// Embedded files: name tree and /AF, their fields, the size limits and the
// choice of the invoice XML.
#include <chrono>

#include <gtest/gtest.h>

#include "core/pdf/embedded.h"
#include "tests/pdf/helpers.h"
#include "tests/pdf/pdf_builder.h"

namespace lr {
namespace {

using test::PdfBuilder;
using test::read_ok;

// Assembles small PDFs in memory, lets QPDF parse them and compares the records that
// collect_embedded_files returns. PdfBuilder numbers objects in the order they are added, and
// minimal() takes the first three, so a test's own objects start at 4. Where an object must list
// files added later, its number is reserved with an empty body and filled by set() once their
// numbers are known. The choice of the invoice XML is tested on hand-made records without a PDF,
// and the looping name trees go through the whole reader.
const char* kCii =
    "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"/>";
const char* kUbl = "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>";
// Well-formed XML whose root is no invoice; it checks that content, not just the file name,
// decides.
const char* kOrder = "<rsm:SCRDMCCBDACIOMessageStructure xmlns:rsm=\"urn:x\"/>";

// A file dictionary with an embedded stream; returns its number.
int add_file(PdfBuilder& b, std::string fd_keys, std::string_view data,
             std::string stream_keys = "/Type /EmbeddedFile") {
  // The stream goes in first because the dictionary needs its number; the returned number is
  // therefore one higher than the stream's.
  int s = b.add(PdfBuilder::stream(stream_keys, data));
  return b.add("<< " + fd_keys + " /EF << /F " + PdfBuilder::ref(s) + " >> >>");
}

// QPDF reads from the given buffer without copying it, so the bytes must stay alive until the
// files are collected. Warnings are silenced because some tests feed malformed objects on purpose.
std::vector<EmbeddedFile> files_of(const PdfBuilder& b, EmbeddedLimits limits = {}) {
  QPDF doc;
  doc.setSuppressWarnings(true);
  std::string bytes = b.build();
  doc.processMemoryFile("test", bytes.data(), bytes.size());
  return collect_embedded_files(doc, doc.getRoot(), limits);
}

TEST(EmbeddedFiles, NameTreeAndAfEntries) {
  PdfBuilder b = PdfBuilder::minimal("/Names << /EmbeddedFiles 4 0 R >> /AF 5 0 R");
  b.add("");  // 4: tree root
  b.add("");  // 5: /AF
  // The /UF value is UTF-16BE with its byte order mark: 00E4 is ä, followed by ".xml". It differs
  // from /F to show that /UF is preferred.
  int a = add_file(b, "/F (a.xml) /UF <FEFF00E4002E0078006D006C> /Desc (first) /AFRelationship /Data", "a",
                   "/Type /EmbeddedFile /Subtype /text#2Fxml");
  int twice = add_file(b, "/F (twice.xml) /UF 7", "t", "/Subtype /a#zzb");
  int only_af = add_file(b, "", "o");
  int no_ef = b.add("<< /F (noef.xml) >>");
  // /UF inside /EF is the number 5, not a reference. The entry is expected to be dropped although
  // /F beside it is a proper stream.
  int uf_not_stream =
      b.add("<< /F (x.xml) /EF << /UF 5 /F " + PdfBuilder::ref(b.add(PdfBuilder::stream("", "x"))) + " >> >>");
  // k1 repeats a file the root lists as well, k4 has no /EF, and k5 is a key without a value,
  // which makes the array odd in length. None of them may add a record or end the walk.
  int kid = b.add("<< /Names [(k1) " + PdfBuilder::ref(twice) + " (k2) " + PdfBuilder::ref(no_ef) + " (k3) " +
                  PdfBuilder::ref(uf_not_stream) + " (k4) << /F (direct.xml) >> (k5)] >>");
  b.set(4, "<< /Names [(root) " + PdfBuilder::ref(a) + " (again) " + PdfBuilder::ref(twice) + "] /Kids [" +
               PdfBuilder::ref(kid) + "] >>");
  // The second file is now reachable three times: from the root, from the kid and from /AF. It
  // must give one record with inAf set, and the file known to /AF alone comes after those of the
  // tree.
  b.set(5, "[" + PdfBuilder::ref(twice) + " " + PdfBuilder::ref(only_af) + " << /F (direct-af.xml) >>]");

  auto files = files_of(b);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "\xC3\xA4.xml");
  EXPECT_EQ(files[0].description, "first");
  EXPECT_EQ(files[0].mime, "text/xml");
  EXPECT_EQ(files[0].afRelationship, "Data");
  EXPECT_FALSE(files[0].inAf);
  EXPECT_EQ(files[0].size, 1u);
  // SHA-256 of the single byte "a", in lower-case hex.
  EXPECT_EQ(files[0].sha256, "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");

  EXPECT_EQ(files[1].name, "twice.xml");  // /UF is a number: /F
  EXPECT_TRUE(files[1].inAf);
  EXPECT_EQ(files[1].mime, "a#zzb");
  EXPECT_FALSE(files[1].afRelationship);

  EXPECT_EQ(files[2].name, "");  // listed only by /AF, without /UF and /F
  EXPECT_TRUE(files[2].inAf);
}

// Two hex digits after # give one byte, in either case; a # without them stays as it is, so "#41#"
// becomes "A#". The byte E9 is not valid UTF-8 by itself and comes out as the two bytes of é.
TEST(EmbeddedFiles, NameEscapes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"text#2Fxml", "text/xml"}, {"text#2fxml", "text/xml"}, {"a#zz", "a#zz"}, {"end#4", "end#4"}, {"#41#", "A#"},
      {"#E9", "\xC3\xA9"}};
  for (const auto& c : cases) EXPECT_EQ(decode_name_escapes(c.in), c.out) << c.in;
}

TEST(EmbeddedFiles, SizeLimitsPerFileAndInTotal) {
  // The real limits are 64 and 256 MiB; the logic is the same at 100 and 256 bytes.
  EmbeddedLimits small{100, 256};
  PdfBuilder b = PdfBuilder::minimal("/AF 4 0 R");
  b.add("");
  std::string refs;
  // Traced against 100 per file and 256 in total: 100 fits exactly, 101 is refused and not
  // counted, then 60, 60 and 36 bring the sum to 160, 220 and 256. That is still allowed, so the
  // next single byte is the first to exceed the total.
  for (std::size_t size : {100u, 101u, 60u, 60u, 36u, 1u, 1u}) {
    refs += PdfBuilder::ref(add_file(b, "/F (f)", std::string(size, 'x'))) + " ";
  }
  b.set(4, "[" + refs + "]");
  auto files = files_of(b, small);
  ASSERT_EQ(files.size(), 7u);
  std::string big(kNoteTooLarge), total(kNoteTotal);
  struct Expect {
    std::uint64_t size;
    std::optional<std::string> note;
  } expect[] = {{100, std::nullopt}, {101, big}, {60, std::nullopt}, {60, std::nullopt},
                {36, std::nullopt},  {1, total}, {1, total}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    // A refused file keeps its true size, so it can still be shown, but has no content and no
    // hash.
    EXPECT_EQ(files[i].size, expect[i].size);
    EXPECT_EQ(files[i].notExtracted, expect[i].note);
    EXPECT_EQ(files[i].sha256.empty(), expect[i].note.has_value());
    EXPECT_EQ(files[i].content.size(), expect[i].note ? 0u : expect[i].size);
  }
}

TEST(EmbeddedFiles, TooLargeFileAfterTheTotalGetsTheTotalNote) {
  PdfBuilder b = PdfBuilder::minimal("/AF 4 0 R");
  b.add("");
  int first = add_file(b, "/F (a)", std::string(90, 'x'));
  int second = add_file(b, "/F (b)", std::string(90, 'x'));
  int third = add_file(b, "/F (c)", std::string(200, 'x'));
  b.set(4, "[" + PdfBuilder::ref(first) + " " + PdfBuilder::ref(second) + " " + PdfBuilder::ref(third) + "]");
  // The first file uses 90 of 150, and the second would make 180. The third breaks both limits,
  // 200 against 100 and the total, and the total note is expected to win.
  auto files = files_of(b, {100, 150});
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].notExtracted, std::string(kNoteTotal));
  EXPECT_EQ(files[2].notExtracted, std::string(kNoteTotal));
  EXPECT_EQ(files[2].size, 200u);
}

TEST(EmbeddedFiles, StoredFileOfExactly64MiBIsLoaded) {
  PdfBuilder b = PdfBuilder::minimal("/AF 4 0 R");
  b.add("");
  // Uses the default limits, with unfiltered streams, so stored and unpacked size are the same.
  // The limit itself is allowed and one byte more is not.
  int ok = add_file(b, "/F (ok)", std::string(kMaxEmbeddedFileBytes, 'x'));
  int over = add_file(b, "/F (over)", std::string(kMaxEmbeddedFileBytes + 1, 'x'));
  b.set(4, "[" + PdfBuilder::ref(ok) + " " + PdfBuilder::ref(over) + "]");
  auto files = files_of(b);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(files[0].notExtracted);
  EXPECT_EQ(files[0].size, kMaxEmbeddedFileBytes);
  EXPECT_EQ(files[1].notExtracted, std::string(kNoteTooLarge));
  EXPECT_EQ(files[1].size, kMaxEmbeddedFileBytes + 1);
  EXPECT_EQ(files[1].sha256, "");
}

// What the files will hold unpacked is told before any is unpacked, from
// their streams' stored length, filters and /Params /Size, and told again
// before a stream holds more than that; the contents are read all the same.
TEST(EmbeddedFiles, UnpackedSizeIsToldFirstAndAgainAsItGrows) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "<ram:Content>Hinweis " + std::to_string(i) + "</ram:Content>\n";
  const std::string packed = PdfBuilder::deflated(text);
  std::string hex;
  // Two digits per byte turn 1000 bytes into 2000 characters, so this stream shrinks when
  // unpacked. The unsigned type keeps the shifted value within 0 to 15.
  for (unsigned char c : text.substr(0, 1000)) {
    hex += "0123456789ABCDEF"[c >> 4];
    hex += "0123456789ABCDEF"[c & 15];
  }
  const std::uint64_t stored = packed.size();
  struct Case {
    const char* what;
    std::string keys;
    std::string data;
    std::string content;
    // A stated /Size is taken as given, even 10, but capped at 1032 times the stored length, about
    // the most deflate can reach. Without a /Size, 8 times the stored length is assumed;
    // unfiltered and hexadecimal data count with their stored length.
    std::uint64_t first;  // told before unpacking
  } cases[] = {
      {"stored as it is", "", text, text, text.size()},
      {"deflated with its size", "/Filter /FlateDecode /Params << /Size " + std::to_string(text.size()) + " >>", packed,
       text, text.size()},
      {"deflated with a size too small", "/Filter /FlateDecode /Params << /Size 10 >>", packed, text, 10},
      {"deflated with more size than deflate makes", "/Filter /FlateDecode /Params << /Size 999999999 >>", packed, text,
       1032 * stored},
      {"deflated without a size", "/Filter /FlateDecode", packed, text, 8 * stored},
      {"hexadecimal, less than stored", "/Filter /ASCIIHexDecode", hex, text.substr(0, 1000), hex.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b = PdfBuilder::minimal("/AF [4 0 R]");
    b.add("<< /F (factur-x.xml) /EF << /F 5 0 R >> >>");
    b.add(PdfBuilder::stream("/Type /EmbeddedFile " + c.keys, c.data));
    const std::string bytes = b.build();
    QPDF doc;
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("test", bytes.data(), bytes.size());
    std::vector<std::uint64_t> told;
    // Receives two sums: the bytes of all files and the share of the expected invoice XML.
    auto files = collect_embedded_files(doc, doc.getRoot(), {}, [&](std::uint64_t all, std::uint64_t invoice_xml) {
      EXPECT_EQ(invoice_xml, all);  // the one file is named factur-x.xml
      told.push_back(all);
    });
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].content, c.content);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0], c.first);
    // A repeated or falling value would be a needless report, so the sums must strictly rise, and
    // the last one must cover what was really unpacked.
    for (std::size_t i = 1; i < told.size(); ++i) {
      EXPECT_GT(told[i], told[i - 1]);
    }
    EXPECT_GE(told.back(), c.content.size());
    // An estimate that covers the content is never raised.
    if (c.first >= c.content.size()) {
      // The stated size of 10 has to be raised and is exempt here. Whether 8 times the stored
      // length is enough depends on how well the text packs, so the condition is worked out from
      // the numbers.
      EXPECT_EQ(told.size(), 1u);
    }
  }
}

TEST(EmbeddedFiles, SelfReferencingNameTreeEndsQuickly) {
  // Without a visited set and a node budget these walks grow as 40^16.
  PdfBuilder self = PdfBuilder::minimal("/Names << /EmbeddedFiles 4 0 R >>");
  // Object 4 names itself as its kid 40 times; its object number is enough to recognise it on the
  // second visit.
  std::string kids;
  for (int i = 0; i < 40; ++i) kids += "4 0 R ";
  self.add("<< /Kids [" + kids + "] >>");

  // Here the nodes are direct dictionaries without an object number, and each leads back to the
  // shared array in object 4. A check on node numbers cannot catch this, so the budget has to.
  PdfBuilder shared = PdfBuilder::minimal("/Names << /EmbeddedFiles << /Kids 4 0 R >> >>");
  std::string direct;
  for (int i = 0; i < 40; ++i) direct += "<< /Kids 4 0 R >> ";
  shared.add("[" + direct + "]");

  for (const PdfBuilder* b : {&self, &shared}) {
    auto start = std::chrono::steady_clock::now();
    PdfInfo info = read_ok(b->build());
    EXPECT_TRUE(info.attachments.empty());
    // A generous bound: it separates a walk that ends from one that explodes and leaves room for
    // slow machines.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

// The share of the invoice XML's check is told with the files, before any is
// unpacked: from the file the names point to, not from the largest one.
TEST(EmbeddedFiles, TheExpectedInvoiceXmlIsJudgedByItsName) {
  // The order of preference is a known invoice name, then the first name ending in .xml in any
  // case, then an XML type. With none of these the share is 0, though the total is still told.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, subtype
    std::uint64_t invoice_xml;                               // its stated size
  } cases[] = {
      {"an invoice name before a larger image and another XML",
       {{"bild.png", "image#2Fpng"}, {"daten.xml", "text#2Fxml"}, {"ZUGFeRD-invoice.xml", "text#2Fxml"}},
       3000},
      {"else the first file named .xml",
       {{"bild.png", "image#2Fpng"}, {"daten.XML", "application#2Foctet-stream"}},
       2000},
      {"or typed as XML", {{"bild.png", "image#2Fpng"}, {"daten", "application#2Fxml"}}, 2000},
      {"none of them", {{"bild.png", "image#2Fpng"}, {"daten.bin", "application#2Foctet-stream"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string names, af;
    PdfBuilder b = PdfBuilder::minimal();
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // The image states 40 MB; the others their place: 1000, 2000, 3000 bytes.
      const std::uint64_t size = i == 0 ? 40000000 : 1000 * (i + 1);
      // The dictionary comes before its stream here, so both numbers are worked out in advance: 4
      // and 5 for the first file, 6 and 7 for the second.
      const int spec = static_cast<int>(b.objects.size()) + 1;
      b.add("<< /F (" + c.files[i].first + ") /EF << /F " + PdfBuilder::ref(spec + 1) + " >> >>");
      // The small files really hold as many bytes as they state. The image holds 10 bytes and
      // merely claims more, which keeps the test quick while it remains the largest by estimate.
      b.add(PdfBuilder::stream("/Type /EmbeddedFile /Subtype /" + c.files[i].second +
                                   " /Filter /FlateDecode /Params << /Size " + std::to_string(size) + " >>",
                               PdfBuilder::deflated(std::string(size < 10000 ? size : 10, 'x'))));
      af += PdfBuilder::ref(spec) + " ";
    }
    // Replaces the catalog, object 1, once all file numbers are known; /Pages must be repeated
    // because set() swaps the whole body.
    b.set(1, "<< /Type /Catalog /Pages 2 0 R /AF [" + af + "] >>");
    const std::string bytes = b.build();
    QPDF doc;
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("test", bytes.data(), bytes.size());
    // Optional, so that a callback that never ran differs from one that told 0.
    std::optional<std::uint64_t> first;
    collect_embedded_files(doc, doc.getRoot(), {}, [&](std::uint64_t, std::uint64_t invoice_xml) {
      if (!first) first = invoice_xml;
    });
    EXPECT_EQ(first, c.invoice_xml);
  }
}

// Names are compared without regard to case and rank above position, so FACTUR-X.XML at 1 beats
// xrechnung.xml at 0. If the best name holds no invoice, or none matches as with
// "dir/factur-x.xml", the first file with invoice content is taken.
TEST(EmbeddedFiles, ChoiceOfTheInvoiceXml) {
  struct File {
    const char* name;
    const char* content;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"name ranks before position", {{"xrechnung.xml", kUbl}, {"FACTUR-X.XML", kCii}}, 1},
      {"order under a listed name falls back", {{"factur-x.xml", kOrder}, {"invoice.xml", kCii}}, 1},
      {"a folder before the name is no match", {{"a.xml", kUbl}, {"dir/factur-x.xml", kCii}}, 0},
      {"not loaded is never chosen", {{"factur-x.xml", ""}}, std::nullopt},
      {"no invoice at all", {{"logo.png", "\x89PNG"}, {"order-x.xml", kOrder}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EmbeddedFile> files;
    for (const auto& f : c.files) {
      EmbeddedFile e;
      e.name = f.name;
      // Empty content stands for a file that was not loaded.
      e.content = f.content;
      files.push_back(e);
    }
    EXPECT_EQ(choose_invoice_xml(files), c.chosen);
    // The call also marks the chosen record. An empty optional equals no index, so without a
    // choice every flag must be false.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].isInvoiceXml, c.chosen == i);
  }
}

}  // namespace
}  // namespace lr
