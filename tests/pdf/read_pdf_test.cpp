// read_pdf: refusal texts, document facts, XMP values and active content.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/pdf/read_pdf.h"
#include "tests/pdf/helpers.h"
#include "tests/pdf/pdf_builder.h"

namespace lr {
namespace {

using test::PdfBuilder;
using test::read_ok;

TEST(ReadPdf, RefusesWhatIsNoReadablePdf) {
  std::string valid = PdfBuilder::minimal().build();
  // One byte over the limit and without a marker: the size error shows that the size is tested
  // first.
  std::string over(kMaxPdfBytes + 1, ' ');
  // Here %PDF takes offsets 1021 to 1024 and so ends one byte outside the first 1024.
  std::string marker_1021 = std::string(1021, ' ') + valid;
  std::string no_root = PdfBuilder::minimal().build();
  {
    PdfBuilder b = PdfBuilder::minimal();
    b.trailer = "/Info 2 0 R";
    no_root = b.build();
  }
  struct Case {
    const char* what;
    std::string bytes;
    std::string error_prefix;
  } cases[] = {
      {"larger than 256 MiB", over, "PDF-Datei ist zu groß."},
      {"three bytes", "%PD", "Die Datei ist keine PDF-Datei."},
      {"marker starts at 1021", marker_1021, "Die Datei ist keine PDF-Datei."},
      {"no marker", "Hello world, no document here", "Die Datei ist keine PDF-Datei."},
      {"broken body", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\nthis is no pdf at all", "PDF kann nicht gelesen werden: "},
      {"user password needed", test::fixture("locked.pdf"), "PDF kann nicht gelesen werden: "},
      {"no catalog", no_root, "PDF ohne Katalog: "},
      {"object stream inflating past 64 MiB", test::fixture("objstm_bomb.pdf"),
       "PDF kann nicht gelesen werden: Der Objektstrom 4 ist entpackt größer als 64 MB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_pdf(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    // A prefix ending in a blank announces a reason, which must follow but whose wording is left
    // open.
    if (c.error_prefix.back() == ' ') {
      EXPECT_GT(r.error().size(), c.error_prefix.size());
    }
  }
}

TEST(ReadPdf, AcceptsMarkerEndingAtByte1024AndReadsFacts) {
  PdfBuilder b = PdfBuilder::minimal();
  b.header = "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n";
  // %PDF ends on byte 1024, the last place where it is accepted. The blanks also put every object
  // 1020 bytes behind the offset in its cross-reference table, and the read has to cope with that.
  PdfInfo info = read_ok(std::string(1020, ' ') + b.build());
  EXPECT_EQ(info.pages, 1u);
  EXPECT_FALSE(info.encrypted);
  EXPECT_FALSE(info.xmp);
  EXPECT_EQ(info.pdfaChecks.size(), 9u);

  info = read_ok(b.build());
  EXPECT_EQ(info.pdfVersion, "1.6");
}

TEST(ReadPdf, TextStrings) {
  // Literals with a NUL are given their length, as they would end early otherwise. FE FF announces
  // UTF-16BE: an odd last byte is dropped, a lone high surrogate becomes U+FFFD, and D83D DE00
  // joins to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600. EF BB BF announces UTF-8, where the invalid
  // FF becomes U+FFFD. Without either mark a byte is a character of its own, so E9 gives é.
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {std::string("\xFE\xFF\x00\x41\x00\x42", 6), "AB"},
      {std::string("\xFE\xFF\x00\x41\x00\x42\x00", 7), "AB"},
      {std::string("\xFE\xFF\xD8\x00", 4), "\xEF\xBF\xBD"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
      {"\xE9", "\xC3\xA9"},
      {"\xEF\xBB\xBF\xC3\xA4x\xFF", "\xC3\xA4x\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_text_string(c.bytes), c.text);
}

TEST(ReadPdf, InfoEntriesByKind) {
  // A string or a name gives the title, with #20 decoded to a blank; a number gives none. An empty
  // string is a title that is present, not an absent one. indirect tells whether the trailer
  // refers to the dictionary as object 4 or holds it directly, in which case it is not read.
  struct Case {
    const char* info;
    bool indirect;
    std::optional<std::string> title;
  } cases[] = {
      {"<< /Title <FEFF00410042> /Producer (p) >>", true, "AB"},
      {"<< /Title /Rechnung#20Mai >>", true, "Rechnung Mai"},
      {"<< /Title 42 >>", true, std::nullopt},
      {"<< /Title () >>", true, ""},
      {"<< /Title (direct) >>", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    PdfBuilder b = PdfBuilder::minimal();
    if (c.indirect) {
      b.trailer += " /Info " + PdfBuilder::ref(b.add(c.info));
    } else {
      b.trailer += std::string(" /Info ") + c.info;
    }
    PdfInfo info = read_ok(b.build());
    EXPECT_EQ(info.title, c.title);
  }
}

TEST(ReadPdf, XmpValues) {
  const std::string fx = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
  // An unset optional means that the value is absent. Later values overwrite earlier ones: the
  // part goes to 2, then to 3 after trimming, and the empty element leaves 3 in place, while an
  // empty attribute clears it and an empty fx element clears the file name. The namespace works
  // the other way round and keeps the first match. A packet that is malformed or has a DOCTYPE
  // gives no values, so the entity e does not become a part.
  struct Case {
    const char* what;
    std::string xmp;
    std::optional<std::string> part, file, ns;
  } cases[] = {
      {"last part wins, empty element keeps it",
       test::xmp_packet("", "<pdfaid:part>2</pdfaid:part><pdfaid:part> 3 </pdfaid:part><pdfaid:part/>"), "3",
       std::nullopt, std::nullopt},
      {"empty attribute clears the part",
       test::xmp_packet("", "<pdfaid:part>3</pdfaid:part><rdf:Description pdfaid:part=\"\"/>"), std::nullopt,
       std::nullopt, std::nullopt},
      {"empty fx element clears the file name",
       test::xmp_packet("", "<fx:DocumentFileName>factur-x.xml</fx:DocumentFileName><fx:DocumentFileName/>"),
       std::nullopt, std::nullopt, fx},
      {"first namespace stays, last value wins",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a:DocumentFileName "
       "xmlns:a=\"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#\">"
       "a.xml</a:DocumentFileName><b:DocumentFileName xmlns:b=\"urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#\">"
       "b.xml</b:DocumentFileName></x:xmpmeta>",
       std::nullopt, "b.xml", "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#"},
      {"capitals in the extension namespace count, in pdfaid they do not",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><p:part xmlns:p=\"http://www.AIIM.org/pdfa/ns/id/\">3</p:part>"
       "<z:Version xmlns:z=\"urn:ZUGFERD:PDFA:CrossIndustryDocument:invoice:2p0#\">2p1</z:Version></x:xmpmeta>",
       std::nullopt, std::nullopt, "urn:ZUGFERD:PDFA:CrossIndustryDocument:invoice:2p0#"},
      {"other schemas naming ZUGFeRD are not the invoice's",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><ad:DocumentFileName "
       "xmlns:ad=\"https://www.zugferd-community.net/additional-data/1.0#\">logistik.xml</ad:DocumentFileName>"
       "<zf:DocumentFileName xmlns:zf=\"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#\">ZUGFeRD-invoice.xml"
       "</zf:DocumentFileName><z:DocumentFileName xmlns:z=\"urn:zugferd:x\">x.xml</z:DocumentFileName></x:xmpmeta>",
       std::nullopt, "ZUGFeRD-invoice.xml", "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#"},
      {"release candidate of ZUGFeRD 1.0",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><zf:DocumentFileName xmlns:zf=\"urn:ferd:pdfa:invoice:rc#\">"
       "ZUGFeRD-invoice.xml</zf:DocumentFileName></x:xmpmeta>",
       std::nullopt, "ZUGFeRD-invoice.xml", "urn:ferd:pdfa:invoice:rc#"},
      {"broken xmpmeta span goes to the packet, not to rdf:RDF",
       "<?xpacket begin=\"\"?><x:xmpmeta>&bad;<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
       "<pdfaid:part xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">3</pdfaid:part></rdf:RDF></x:xmpmeta>"
       "<?xpacket end=\"w\"?>",
       std::nullopt, std::nullopt, std::nullopt},
      {"document type declaration refused",
       "<!DOCTYPE x [<!ENTITY e \"3\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><pdfaid:part "
       "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">&e;</pdfaid:part></x:xmpmeta>",
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PdfInfo info;
    // Called without a PDF around it; a fresh PdfInfo per case keeps values from leaking into the
    // next.
    read_xmp_values(c.xmp, info);
    EXPECT_EQ(info.pdfaPart, c.part);
    EXPECT_EQ(info.fxDocumentFileName, c.file);
    EXPECT_EQ(info.fxNamespace, c.ns);
  }
}

TEST(ReadPdf, ActiveContent) {
  // hasJavascript covers more than its name says: a Launch action and a catalog /AA set it too. A
  // destination array or a /URI action as /OpenAction does not.
  struct Case {
    const char* catalog_extra;
    bool active;
  } cases[] = {
      {"/OpenAction << /S /URI /URI (http://x) >>", false},
      {"/OpenAction << /S /Launch /F (calc.exe) >>", true},
      {"/OpenAction << /S /JavaScript /JS (app.alert(1)) >>", true},
      {"/OpenAction [3 0 R /Fit]", false},
      {"/AA << >>", true},
      {"/Names << /JavaScript 4 0 R >>", true},
      {"/Names << /EmbeddedFiles << /Names [] >> >>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.catalog_extra);
    PdfBuilder b = PdfBuilder::minimal(c.catalog_extra);
    // Object 4 is the target of the /JavaScript entry; the other cases leave it unused.
    b.add("<< /Names [] >>");
    EXPECT_EQ(read_ok(b.build()).hasJavascript, c.active);
  }
  // An action on a page annotation is the PDF/A group's business, not this flag's.
  PdfBuilder b = PdfBuilder::minimal();
  b.set(3,
        "<< /Type /Page /Parent 2 0 R /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S "
        "/JavaScript /JS (x) >> >>] >>");
  PdfInfo info = read_ok(b.build());
  EXPECT_FALSE(info.hasJavascript);
  // The same file fails the group, which also finds actions outside the catalog.
  EXPECT_EQ(test::group(info, "active").detail, "Unzulässige Aktionen: JavaScript.");
}

TEST(ReadPdf, WrittenByPdfLibraryWithObjectStreamsAndEncryption) {
  for (const char* name : {"hybrid_objstm.pdf", "encrypted.pdf"}) {
    SCOPED_TRACE(name);
    PdfInfo info = read_ok(test::fixture(name));
    EXPECT_EQ(info.encrypted, std::string_view(name) == "encrypted.pdf");
    EXPECT_EQ(info.pdfaPart, "3");
    EXPECT_EQ(info.pdfaConformance, "B");
    EXPECT_EQ(info.fxDocumentFileName, "factur-x.xml");
    EXPECT_EQ(info.fxConformanceLevel, "EN 16931");
    EXPECT_EQ(info.fxDocumentType, "INVOICE");
    EXPECT_EQ(info.fxVersion, "1.0");
    // An ASSERT, since the lines below index attachments[0].
    ASSERT_EQ(info.invoiceAttachment, std::optional<std::size_t>(0));
    EXPECT_EQ(info.attachments[0].mime, "text/xml");
    EXPECT_TRUE(info.attachments[0].inAf);
    EXPECT_NE(info.attachments[0].content.find("CrossIndustryInvoice"), std::string::npos);
    // Encryption has to show in both places, the flag and the struct group, or in neither.
    bool flagged = test::group(info, "struct").detail.find("Die PDF ist verschlüsselt.") != std::string::npos;
    EXPECT_EQ(flagged, info.encrypted);
  }
}

// qpdf drops an object holding an integer beyond 64 bits; here such a number
// is a bad value for its key alone, wherever the read meets it, and strings
// and stream data that hold such digits keep them.
TEST(ReadPdf, IntegersBeyond64BitsAreBadValuesForTheirKeyAlone) {
  // The twenty digits in the XML comment must come out unchanged. Deflated, they are not readable
  // as digits in the file; the case with stored data has them in plain sight.
  const std::string xml =
      "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\">"
      "<!-- 99999999999999999999 --></rsm:CrossIndustryInvoice>";
  const std::string deflated = PdfBuilder::deflated(xml);
  // 2^63 - 1 = 9223372036854775807 is the largest integer that fits. The cases take it, values
  // beyond either end, and an array that puts an oversized number beside a string of digits.
  struct Case {
    const char* what;
    std::string catalog;
    std::string stream_keys;
    std::string data;
  } cases[] = {
      {"stated size 2^64 + 1", "", "/Filter /FlateDecode /Params << /Size 18446744073709551617 >>", deflated},
      {"another key", "", "/Filter /FlateDecode /Foo 18446744073709551617", deflated},
      {"below -2^63", "", "/Filter /FlateDecode /Foo -9223372036854775809", deflated},
      {"2^63 - 1 is an integer", "", "/Filter /FlateDecode /Params << /Size 9223372036854775807 >>", deflated},
      {"in the catalog, beside a string of digits", "/Bar [(99999999999999999999) +99999999999999999999]",
       "/Filter /FlateDecode", deflated},
      {"in the trailer's document information", "", "/Filter /FlateDecode", deflated},
      {"digits in stored stream data", "", "/Foo 99999999999999999999", xml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b = PdfBuilder::minimal("/AF [4 0 R] " + c.catalog);
    // /AF leads to object 4 and its /EF to object 5; if either were dropped, no invoice attachment
    // would be found.
    b.add("<< /F (factur-x.xml) /EF << /F 5 0 R >> >>");
    b.add(PdfBuilder::stream("/Type /EmbeddedFile " + c.stream_keys, c.data));
    // /Count is too large in every case, so the title shows that a bad value does not take its
    // dictionary with it. The title's own 23 digits are a string and stay.
    b.add("<< /Title (12345678901234567890123) /Count 99999999999999999999 >>");
    b.trailer += " /Info 6 0 R";
    const PdfInfo info = read_ok(b.build());
    ASSERT_EQ(info.invoiceAttachment, std::optional<std::size_t>(0));
    EXPECT_EQ(info.attachments[0].content, xml);
    EXPECT_EQ(info.title, "12345678901234567890123");
  }
  // Inside an object stream and on the stream beside it.
  const PdfInfo info = read_ok(test::fixture("objstm_big_integers.pdf"));
  ASSERT_EQ(info.invoiceAttachment, std::optional<std::size_t>(0));
  EXPECT_NE(info.attachments[0].content.find("CrossIndustryInvoice"), std::string::npos);
}

TEST(ReadPdf, LongDigitRunsAreFoundWhereverTheyLie) {
  // The run starts at each of 45 positions, so the result cannot depend on where a search that
  // skips ahead or works in blocks happens to land. The threshold is 19 digits because shorter
  // numbers fit into 64 bits; 2^63 - 1 itself has 19.
  for (std::size_t at = 0; at < 45; ++at) {
    for (std::size_t length : {18u, 19u, 25u}) {
      SCOPED_TRACE(testing::Message() << at << " " << length);
      // The second run has 18 digits and blanks around it, so it does not make the text match by
      // itself.
      std::string text =
          std::string(at, 'x') + std::string(length, '7') + " 123456789012345678 " + std::string(40, 'y');
      EXPECT_EQ(has_long_digit_run(text), length >= 19);
      // Cuts the text right after the first run, which must be found at the very end too.
      text.resize(at + length);
      EXPECT_EQ(has_long_digit_run(text), length >= 19);
    }
  }
}

TEST(ReadPdf, FlateBombStopsAtTheBounds) {
  std::string bytes = test::fixture("flate_bomb.pdf");
  PdfInfo info = read_ok(bytes);
  // The metadata inflates past 4 MiB: its stored bytes stand in, cut to 4 MiB.
  ASSERT_TRUE(info.xmp);
  // The size shows that the packed bytes were kept, not the unpacked ones; being packed, they
  // yield no part.
  EXPECT_LT(info.xmp->size(), 200000u);
  EXPECT_FALSE(info.pdfaPart);
  ASSERT_EQ(info.attachments.size(), 1u);
  const EmbeddedFile& f = info.attachments[0];
  EXPECT_EQ(f.notExtracted, std::string("Nicht geladen: Die Datei ist entpackt größer als 64 MB oder beschädigt "
                                        "(angegebene Größe = gepackte Größe)."));
  // Without loaded content, size is the packed size, as the message says, and there is no hash.
  EXPECT_LT(f.size, 100000u);
  EXPECT_EQ(f.sha256, "");
  EXPECT_TRUE(f.content.empty());
}

TEST(ReadPdf, MetadataStreamThatCannotBeUnpackedIsKeptRaw) {
  std::string xmp = test::xmp_packet("pdfaid:part=\"3\"");
  PdfBuilder b = PdfBuilder::minimal("/Metadata 4 0 R");
  // The filter entry claims deflated data, but the stream holds plain XML. Unpacking fails, the
  // stored bytes take its place, and as they are readable XMP the part is still found.
  b.add(PdfBuilder::stream("/Type /Metadata /Subtype /XML /Filter /FlateDecode", xmp));
  PdfInfo info = read_ok(b.build());
  ASSERT_TRUE(info.xmp);
  EXPECT_EQ(*info.xmp, xmp);
  EXPECT_EQ(info.pdfaPart, "3");
}

// The read tells the entries its cross-reference streams declare before the
// open, its objects once the table is read, before qpdf parses any of them,
// and its embedded files before it unpacks them; an unreadable PDF is refused
// before it tells its objects.
TEST(ReadPdf, TellsItsObjectsBeforeParsingThemAndItsFilesBeforeUnpacking) {
  struct Case {
    const char* fixture;
    bool object_streams;  // and so a cross-reference stream
  } cases[] = {{"hybrid_objstm.pdf", true}, {"encrypted.pdf", false}, {"flate_bomb.pdf", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string bytes = test::fixture(c.fixture);
    // qpdf opens the file a second time to give the true table size for comparison. It reads from
    // bytes without copying, so bytes has to outlive doc.
    QPDF doc;
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("test", bytes.data(), bytes.size());
    std::vector<PdfReadNeed> told;
    ASSERT_TRUE(read_pdf(bytes, [&](const PdfReadNeed& n) { told.push_back(n); }));
    // The first report with objects is the one made after the open; a report on cross-reference
    // stream entries may stand before it.
    const auto opened = std::find_if(told.begin(), told.end(), [](const PdfReadNeed& n) { return n.objects > 0; });
    ASSERT_NE(opened, told.end());
    ASSERT_EQ(opened - told.begin(), c.object_streams ? 1 : 0);
    if (c.object_streams) {
      // The declared count may exceed the table, for instance through free entries, but must not
      // fall short of it.
      EXPECT_GE(told[0].xrefEntries, doc.getXRefTable().size());
      EXPECT_EQ(told[0].objectStreams + told[0].files, 0u);
    }
    EXPECT_EQ(opened->objects, doc.getXRefTable().size());
    EXPECT_EQ(opened->objectStreams > 0, c.object_streams);
    EXPECT_EQ(opened->files, 0u);
    // Later reports repeat the object counts, and files stays or grows, so the last report carries
    // the largest figure.
    for (auto n = opened + 1; n != told.end(); ++n) {
      EXPECT_EQ(n->objects, opened->objects);
      EXPECT_EQ(n->objectStreams, opened->objectStreams);
      EXPECT_GE(n->files, (n - 1)->files);
    }
    EXPECT_GT(told.back().files, 0u);
    // The invoice XML's share covers the file taken.
    const PdfInfo info = read_ok(bytes);
    if (info.invoiceAttachment) {
      EXPECT_GE(told.back().invoiceXml, info.attachments[*info.invoiceAttachment].size);
    }
  }
  std::uint64_t objects = 0;
  EXPECT_FALSE(read_pdf(test::fixture("objstm_bomb.pdf"), [&](const PdfReadNeed& n) { objects = n.objects; }));
  EXPECT_EQ(objects, 0u);
}

// qpdf builds its cross-reference table while it opens the file; the entries
// that cross-reference streams declare are counted before.
TEST(ReadPdf, DeclaredCrossReferenceEntriesAreCountedBeforeTheOpen) {
  // The function works on raw text, so fragments are enough. /Index wins over /Size, and its pairs
  // are start and count: 3 + 5000000 = 5000003. Several streams add up, 4 + 6 = 10, and the result
  // is capped at 2^31 - 1. /Size counts on the top level of a dictionary with /Type /XRef, not in
  // a nested one or a plain trailer.
  struct Case {
    const char* what;
    std::string pdf;
    std::uint64_t entries;
  } cases[] = {
      {"/Size", "%PDF-1.5\n9 0 obj\n<< /Type /XRef /W [1 4 2] /Size 5000000 /Length 3 >>\nstream\n", 5000000},
      {"/Index before /Size", "9 0 obj <</Size 99/Index[0 3 10 5000000]/Type/XRef/DecodeParms<</Size 7>>>>stream",
       5000003},
      {"a nested /Size is not the stream's", "9 0 obj << /DecodeParms << /Size 7 >> /Type /XRef >> stream", 0},
      {"two streams of an update", "1 0 obj <</Type /XRef /Size 4>> 2 0 obj <</Type /XRef /Size 6>>", 10},
      {"a trailer's /XRefStm", "trailer << /Size 70000000 /XRefStm 123 >>", 0},
      {"more than qpdf can number", "1 0 obj <</Type /XRef /Size 99999999999999999>>", 2147483647},
      {"a classic table", test::PdfBuilder::minimal().build(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(declared_xref_stream_entries(c.pdf), c.entries);
  }
  EXPECT_EQ(declared_xref_stream_entries(test::fixture("objstm_big_integers.pdf")), 8u);
}

TEST(ReadPdf, JsonFormWritesAbsentValuesAsNullAndNoContent) {
  PdfInfo info = read_ok(test::fixture("hybrid_objstm.pdf"));
  // Makes sure that one optional is unset, whatever the fixture holds.
  info.attachments[0].description.reset();
  nlohmann::json j = to_json(info);
  EXPECT_TRUE(j.at("title").is_null());
  EXPECT_EQ(j.at("invoiceAttachment"), 0);
  EXPECT_EQ(j.at("pdfaChecks").size(), 9u);
  // The key counts here and below pin the format: a new key has to be counted in as well.
  EXPECT_EQ(j.at("pdfaChecks")[0].size(), 5u);
  const nlohmann::json& a = j.at("attachments")[0];
  EXPECT_EQ(a.size(), 9u);
  EXPECT_TRUE(a.at("description").is_null());
  EXPECT_TRUE(a.at("notExtracted").is_null());
  EXPECT_FALSE(a.contains("content"));
  // An empty PdfInfo gives null for the single value but an empty array for the list.
  EXPECT_TRUE(to_json(PdfInfo{}).at("invoiceAttachment").is_null());
  EXPECT_EQ(to_json(PdfInfo{}).at("attachments"), nlohmann::json::array());
}

}  // namespace
}  // namespace lr
