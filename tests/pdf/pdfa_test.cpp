// The nine PDF/A-3 check groups, each on small PDFs written byte by byte.
#include <gtest/gtest.h>

#include "core/pdfa/check.h"
#include "tests/pdf/helpers.h"
#include "tests/pdf/pdf_builder.h"

namespace lr {
namespace {

using test::PdfBuilder;
using test::read_ok;
using test::xmp_packet;

// A PDF and what a single group must answer. detail is compared as a whole, so a case also fixes
// the order of the problems and that no further one is reported.
struct GroupCase {
  const char* what;
  std::string pdf;
  std::string detail;  // the ok-text, or the problems
  bool fails;
};

// Looks at the one group named by id, so a case may fail the others: the minimal PDF has no XMP
// metadata and fails xmp, yet serves as the sound case for annots, files and images.
void expect_group(std::string_view id, const std::vector<GroupCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PdfInfo info = read_ok(c.pdf);
    // A failed read leaves an empty PdfInfo and stops here. ASSERT_EQ returns from this function,
    // so the remaining cases of the group are skipped.
    ASSERT_EQ(info.pdfaChecks.size(), 9u);
    PdfaCheck g = test::group(info, id);
    EXPECT_EQ(g.status, c.fails ? CheckStatus::Fail : CheckStatus::Ok);
    EXPECT_EQ(g.detail, c.detail);
  }
}

// Minimal PDF with its first page replaced and further objects (numbered from 4).
std::string with_page(std::string page_extra, std::vector<std::string> more = {}, std::string catalog_extra = "") {
  PdfBuilder b = PdfBuilder::minimal(catalog_extra);
  b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " + page_extra + " >>");
  // more[0] becomes object 4, more[1] object 5 and so on; the references inside the cases rely on
  // this order.
  for (auto& o : more) b.add(std::move(o));
  return b.build();
}

std::string with_header(std::string header, std::string after_eof = "\n", bool id = true) {
  PdfBuilder b = PdfBuilder::minimal();
  b.header = std::move(header);
  b.after_eof = std::move(after_eof);
  // Dropping /ID must leave /Root, because a PDF without a catalog is refused before any group
  // runs.
  if (!id) b.trailer = "/Root 1 0 R";
  return b.build();
}

TEST(PdfaGroups, FileStructure) {
  const std::string ok = "Dateikopf, Dokument-ID und Filter in Ordnung";
  const std::string comment = "Die Binär-Kennzeile nach dem Dateikopf fehlt.";
  const std::string eof = "Nach dem Dateiende-Marker (%%EOF) folgen weitere Daten.";
  // The % and 63 letters fill the first 64 bytes of the comment line, so the four high bytes start
  // at the 65th, where they no longer count.
  std::string long_comment = "%PDF-1.7\n%" + std::string(63, 'a') + "\x80\x81\x82\x83\n";
  // The comment line needs four bytes of 0x80 or more. The literal with three is split because a
  // hex escape would otherwise swallow the letters abc. After %%EOF line breaks, blanks and tabs
  // are accepted, NUL is not. Streams are counted, not filter entries: the three LZW streams hold
  // four LZW names and give 3. /F makes a stream external except on an /EmbeddedFile, so two
  // streams give 1.
  expect_group("struct",
               {
                   {"sound", with_header("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), ok, false},
                   {"blank lines before the comment", with_header("%PDF-1.7\r\n\r\n\n%\x80\x81\x82\x83\n"), ok, false},
                   {"three high bytes",
                    with_header("%PDF-1.7\n%\x80\x81\x82"
                                "abc\n"),
                    comment, true},
                   {"no leading %", with_header("%PDF-1.7\n\x80\x81\x82\x83\x84\n"), comment, true},
                   {"high bytes only after 64", with_header(long_comment), comment, true},
                   {"no digit dash", with_header("%PDF1.7\n%\xE2\xE3\xCF\xD3\n"),
                    "Die Datei beginnt nicht mit dem PDF-Kopf (%PDF-).", true},
                   {"no /ID", with_header("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "\n", false),
                    "Die Dokument-ID (/ID im Trailer) fehlt.", true},
                   {"blanks after %%EOF", with_header("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "\r\n  \t"), ok, false},
                   {"NUL after %%EOF", with_header("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", std::string("\0", 1)), eof, true},
                   {"more than 1024 bytes after the last %%EOF",
                    with_header("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "\n" + std::string(1100, 'x')), ok, false},
                   {"LZW filters",
                    with_page("", {PdfBuilder::stream("/Filter [/FlateDecode /LZWDecode /LZW]", ""),
                                   PdfBuilder::stream("/Filter [/FlateDecode /LZWDecode]", ""),
                                   PdfBuilder::stream("/Filter /LZW", "")}),
                    "3 Datenstrom/Datenströme mit dem unzulässigen LZW-Filter.", true},
                   {"external files",
                    with_page("", {PdfBuilder::stream("/F (data.bin)", ""),
                                   PdfBuilder::stream("/Type /EmbeddedFile /F (x)", "")}),
                    "1 Datenstrom/Datenströme verweisen auf externe Dateien.", true},
               });
  // A header of four bytes cannot even be loaded, and is refused before the checks.
  EXPECT_FALSE(read_pdf("%PDF"));
}

// The metadata stream is object 4 and the information dictionary, if given, object 5. It is an
// object of its own since a direct /Info dictionary in the trailer is not read.
std::string with_xmp(std::string xmp, std::string info = "") {
  PdfBuilder b = PdfBuilder::minimal("/Metadata 4 0 R");
  b.add(PdfBuilder::stream("/Type /Metadata /Subtype /XML", xmp));
  if (!info.empty()) b.trailer += " /Info " + PdfBuilder::ref(b.add(info));
  return b.build();
}

TEST(PdfaGroups, XmpMetadata) {
  const std::string ok = "vorhanden und als PDF/A-3 gekennzeichnet";
  // Absent or malformed metadata gives a single message, with no further ones about part or
  // conformance. Part 4 fails only for its missing conformance, while part 2 is named as the wrong
  // one. The attribute is compared untrimmed, so a 3 with a blank is not 3, and the blank shows up
  // in the message before the comma.
  expect_group("xmp",
               {
                   {"no metadata", PdfBuilder::minimal().build(), "Die XMP-Metadaten im Dokumentkatalog fehlen.", true},
                   {"part 3", with_xmp(xmp_packet("pdfaid:part=\"3\" pdfaid:conformance=\"B\"")), ok, false},
                   {"part 4", with_xmp(xmp_packet("pdfaid:part=\"4\"")),
                    "Die PDF/A-Konformitätsstufe (pdfaid:conformance) fehlt.", true},
                   {"part 2", with_xmp(xmp_packet("pdfaid:part=\"2\" pdfaid:conformance=\"B\"")),
                    "Die XMP-Daten kennzeichnen PDF/A-2, nicht PDF/A-3.", true},
                   {"trailing blank", with_xmp(xmp_packet("pdfaid:part=\"3 \" pdfaid:conformance=\"B\"")),
                    "Die XMP-Daten kennzeichnen PDF/A-3 , nicht PDF/A-3.", true},
                   {"no part", with_xmp(xmp_packet("pdfaid:conformance=\"B\"")),
                    "Die PDF/A-Kennzeichnung (pdfaid:part) fehlt in den XMP-Daten.", true},
                   {"not well-formed", with_xmp("<x pdfaid:part=\"3\" pdfaid:conformance=\"B\""),
                    "Die XMP-Daten sind nicht wohlgeformt.", true},
               });
}

TEST(PdfaGroups, InfoAgainstXmp) {
  const std::string ok = "Angaben stimmen überein";
  const std::string xmp3 =
      xmp_packet("pdfaid:part=\"3\" pdfaid:conformance=\"B\" xmp:CreateDate=\"2024-01-01\"",
                 "<dc:title><rdf:Alt><rdf:li>Rechnung</rdf:li></rdf:Alt></dc:title>"
                 "<dc:creator><rdf:Seq><rdf:li>Anna</rdf:li><rdf:li>Ben</rdf:li></rdf:Seq></dc:creator>");
  // A trailing blank is ignored, a difference in case is not. Creation in 2023 against 2024
  // passes, as dates are tested for presence, and an empty /ModDate still counts as an entry that
  // XMP must have. From a sequence the first item is compared, so "Anna; Ben" meets "Anna" and
  // differs. A name as /Title is skipped here, although PdfInfo::title does take names.
  expect_group(
      "info",
      {
          {"equal but for a trailing blank", with_xmp(xmp3, "<< /Title (Rechnung ) /CreationDate (D:2023) >>"), ok,
           false},
          {"case differs", with_xmp(xmp3, "<< /Title (rechnung) >>"), "Titel: Info „rechnung“ ≠ XMP „Rechnung“.", true},
          {"two authors against a sequence", with_xmp(xmp3, "<< /Author (Anna; Ben) >>"),
           "Autor: Info „Anna; Ben“ ≠ XMP „Anna“.", true},
          {"missing in XMP", with_xmp(xmp3, "<< /Producer (P) /ModDate () /Title /NameIsSkipped >>"),
           "Hersteller steht im Info-Verzeichnis, fehlt aber in den XMP-Daten. "
           "Änderungsdatum steht im Info-Verzeichnis, fehlt aber in den XMP-Daten.",
           true},
          {"part 4 is not compared", with_xmp(xmp_packet("pdfaid:part=\"4\""), "<< /Title (T) >>"), ok, false},
          {"no XMP", PdfBuilder::minimal().build(), ok, false},
      });
}

TEST(PdfaGroups, OutputIntentAndColour) {
  const std::string draws =
      "Kein PDF/A-OutputIntent mit Farbprofil vorhanden – nötig, weil die Seiten geräteabhängige Farben verwenden "
      "(auch das voreingestellte Schwarz/Grau).";
  const std::string empty = "kein OutputIntent nötig – die Seiten haben keinen Inhalt";
  const std::string icc = "Der PDF/A-OutputIntent enthält kein ICC-Farbprofil.";
  const std::string rect = PdfBuilder::stream("", "0 0 1 rg 0 0 10 10 re f");
  // 201 pages, of which the last one alone draws. The first 200 hold just a comment, and page 201
  // is expected to go unnoticed: the content of at most 200 pages is tested.
  PdfBuilder many = PdfBuilder::minimal();
  std::string kids;
  for (int i = 0; i < 201; ++i) {
    // The content is added before its page, which needs its number: objects 4 and 5 for i = 0, 404
    // and 405 for i = 200.
    int content = many.add(PdfBuilder::stream("", i == 200 ? "0 0 m 1 1 l S" : "% nothing\n"));
    kids +=
        PdfBuilder::ref(many.add("<< /Type /Page /Parent 2 0 R /Contents " + PdfBuilder::ref(content) + " >>")) + " ";
  }
  // Set last, once the page numbers are known. Object 3, the page from minimal(), stays in the
  // file but is no longer in the page tree.
  many.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count 201 >>");
  // The profile has to be a stream, but its bytes are not examined: "icc" is accepted, the integer
  // 7 is not. Each /GTS_PDFA1 intent without one adds its own message, hence the text twice; a
  // /GTS_PDFX intent is passed over. A default colour space is enough even though the page fills
  // in RGB. Content that is too large or cannot be unpacked counts as drawing; two pages of 9 MiB
  // make 18, past the 16 MiB bound.
  expect_group(
      "color",
      {
          {"intent with profile",
           with_page("/Contents 5 0 R",
                     {"[<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 6 0 R >>]", rect,
                      PdfBuilder::stream("/N 3", "icc")},
                     "/OutputIntents 4 0 R"),
           "PDF/A-OutputIntent mit ICC-Profil vorhanden", false},
          {"two intents without profile",
           with_page("", {"[<< /S /GTS_PDFA1 >> << /S /GTS_PDFA1 /DestOutputProfile 7 >>]"}, "/OutputIntents 4 0 R"),
           icc + " " + icc, true},
          {"PDF/X intent only, page draws",
           with_page("/Contents 5 0 R",
                     {"[<< /S /GTS_PDFX /DestOutputProfile 6 0 R >>]", rect, PdfBuilder::stream("", "icc")},
                     "/OutputIntents 4 0 R"),
           draws, true},
          {"default colour space",
           with_page("/Contents 4 0 R /Resources << /ColorSpace << /DefaultRGB /DeviceRGB >> >>", {rect}),
           "kein OutputIntent nötig – Default-Farbräume definiert", false},
          {"comments and blanks only",
           with_page("/Contents [4 0 R 5 0 R]", {PdfBuilder::stream("", "  % q\r\n\t"), PdfBuilder::stream("", "")}),
           empty, false},
          {"no contents", PdfBuilder::minimal().build(), empty, false},
          {"undecodable content is tested raw",
           with_page("/Contents 4 0 R", {PdfBuilder::stream("/Filter /FlateDecode", "q")}), draws, true},
          {"only page 201 draws", many.build(), empty, false},
          {"content inflating past 16 MiB", test::fixture("content_bomb.pdf"), draws, true},
          {"two pages of 9 MiB in ICC colour", test::fixture("colour_budget.pdf"), draws, true},
      });
}

// Without an output intent, only pages that really use a device colour need one.
TEST(PdfaGroups, DeviceColourInUse) {
  const std::string draws =
      "Kein PDF/A-OutputIntent mit Farbprofil vorhanden – nötig, weil die Seiten geräteabhängige Farben verwenden "
      "(auch das voreingestellte Schwarz/Grau).";
  const std::string independent = "kein OutputIntent nötig – die Seiten verwenden nur geräteunabhängige Farben";
  // Object 4 is the content, 5 an ICC profile, 6 an ICC image, 7 a DeviceRGB
  // image, 8 a form that fills a rectangle, 9 a form naming a DeviceGray space,
  // 10 a tint function, 11 an image mask, 12 and 13 coloured tiling patterns.
  auto page = [](std::string content) {
    // Objects are numbered by their place in the vector, so one put in between would shift those
    // behind it away from the references in this dictionary. Device spaces are named here for
    // every case, which shows that resources alone do not decide; the content has to use them.
    // /Sh1 names /CS0, which must itself be looked up in the resources.
    return with_page(
        "/Contents 4 0 R /Resources << /ColorSpace << /CS0 [/ICCBased 5 0 R] /CS1 /DeviceCMYK "
        "/Ix [/Indexed /DeviceRGB 1 <000000FFFFFF>] /Sep [/Separation /Spot [/ICCBased 5 0 R] 10 0 R] >> "
        "/XObject << /Im0 6 0 R /Im1 7 0 R /Fm 8 0 R /Fm2 9 0 R /Mask 11 0 R >> "
        "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB >> /Sh1 << /ShadingType 2 /ColorSpace /CS0 >> >> "
        "/Pattern << /P0 12 0 R /P1 13 0 R /P2 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB >> "
        ">> "
        ">> >>",
        {PdfBuilder::stream("", content), PdfBuilder::stream("/N 3", "icc"),
         PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                            "/ColorSpace [/ICCBased 5 0 R]",
                            "abc"),
         PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                            "/ColorSpace /DeviceRGB",
                            "abc"),
         PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f"),
         PdfBuilder::stream(
             "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /G /DeviceGray >> >>",
             "/G cs"),
         "<< /FunctionType 2 /Domain [0 1] /N 1 >>",
         PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true", "\x80"),
         PdfBuilder::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                            "/Resources << >>",
                            "0 0 1 1 re f"),
         PdfBuilder::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                            "/Resources << /ColorSpace << /C [/CalGray << /WhitePoint [1 1 1] >>] >> >>",
                            "/C cs 0.5 sc 0 0 1 1 re f")});
  };
  // Sets the fill colour only. Stroking has a colour of its own, set by CS and SC, and stays in
  // the initial DeviceGray, which is why S after this prefix still needs an intent.
  const std::string icc_fill = "/CS0 cs 0 0 1 sc ";
  // Choosing a device space counts at once, as with "0.5 g", while the initial DeviceGray counts
  // when something is painted in it. Set between q and Q, /CS0 is gone after Q and the fill is
  // grey again. A form starts with the colour of its caller, an image mask is painted in the
  // current fill colour, and text in mode 3 paints nothing. Letters inside strings or inline image
  // data are no operators. An unknown space name counts as a device colour.
  expect_group(
      "color",
      {
          {"ICC colours, image and text",
           page("/CS0 cs 0 0 1 sc 0 0 10 10 re f /CS0 CS 1 0 0 SC 0 0 m 5 5 l S q 9 0 0 9 0 0 cm /Im0 Do Q "
                "BT /F1 12 Tf (rg g k) Tj [(G)] TJ ET /Sh1 sh"),
           independent, false},
          {"painting in the initial DeviceGray", page("0 0 10 10 re f"), draws, true},
          {"stroking before its colour space is set", page(icc_fill + "0 0 m 5 5 l S"), draws, true},
          {"colour space undone by Q", page("q " + icc_fill + "Q 0 0 10 10 re f"), draws, true},
          {"colour space kept over q Q", page(icc_fill + "q Q 0 0 10 10 re f"), independent, false},
          {"device colour operator", page("0.5 g"), draws, true},
          {"device colour space by name", page("/DeviceRGB cs"), draws, true},
          {"device colour space as resource", page("/CS1 CS"), draws, true},
          {"indexed over a device space", page("/Ix cs"), draws, true},
          {"separation with an ICC alternate", page("/Sep cs 1 sc 0 0 1 1 re f"), independent, false},
          {"unknown colour space name", page("/Nowhere cs 0 0 1 1 re f"), draws, true},
          {"DeviceRGB image", page("/Im1 Do"), draws, true},
          {"image mask before any colour space", page("/Mask Do"), draws, true},
          {"image mask in an ICC colour", page(icc_fill + "/Mask Do"), independent, false},
          {"DeviceRGB shading", page("/Sh0 sh"), draws, true},
          {"inline image in RGB", page("BI /W 1 /H 1 /CS /RGB /BPC 8 ID \x01\x02\x03 EI"), draws, true},
          {"inline image in an ICC space", page("BI /W 1 /H 1 /CS /CS0 /BPC 8 ID rg\n EI"), independent, false},
          {"inline indexed over RGB", page("BI /W 1 /H 1 /CS [/I /RGB 1 <000000FFFFFF>] /BPC 8 ID a EI"), draws, true},
          {"form filling in the inherited colour", page(icc_fill + "/Fm Do"), independent, false},
          {"form filling in the initial colour", page("/Fm Do"), draws, true},
          {"form setting a device space", page(icc_fill + "/Fm2 Do"), draws, true},
          {"invisible text", page("BT 3 Tr /F1 12 Tf (x) Tj ET"), independent, false},
          // A coloured tiling pattern paints its cell from the initial colour on.
          {"pattern cell in the initial colour", page("/Pattern cs /P0 scn 0 0 9 9 re f"), draws, true},
          {"pattern cell in its own colour space", page("/Pattern cs /P1 scn 0 0 9 9 re f"), independent, false},
          {"shading pattern in RGB", page("/Pattern cs /P2 scn 0 0 9 9 re f"), draws, true},
          {"text drawn in the initial colour", page("BT /F1 12 Tf (x) Tj ET"), draws, true},
          {"marked content and a string holding operators", page(icc_fill + "/P << /MCID 0 >> BDC (0 g) Tj EMC"),
           independent, false},
      });
}

// A page whose /Font resources name objects 4, 5, ... (one per font given).
std::string with_fonts(const std::vector<std::string>& fonts, std::vector<std::string> more = {}) {
  std::string names;
  // Font i is object 4 + i, so the objects in more start at 4 + fonts.size(): at 11 with seven
  // fonts.
  for (std::size_t i = 0; i < fonts.size(); ++i) names += "/F" + std::to_string(i) + " " + PdfBuilder::ref(4 + i) + " ";
  std::vector<std::string> objects = fonts;
  objects.insert(objects.end(), more.begin(), more.end());
  return with_page("/Resources << /Font << " + names + ">> >>", objects);
}

TEST(PdfaGroups, Fonts) {
  auto font = [](std::string keys) { return "<< /Type /Font " + keys + " >>"; };
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(font("/Subtype /TrueType /BaseFont /F" + std::to_string(i)));
  // A font counts as embedded when its descriptor has a font file key; a plain dictionary is
  // enough as the target here. A Type 0 font is judged by its descendant and counts once, Type 3
  // is not reported, and an empty dictionary is no font, so the last case counts two of three.
  // Arial fails twice, without a descriptor and with one lacking a file, but is named once. The
  // list ends after eight names, F0 to F7.
  expect_group(
      "fonts",
      {
          {"mixed",
           with_fonts({font("/Subtype /Type1 /BaseFont /Emb /FontDescriptor << /FontFile3 11 0 R >>"),
                       font("/Subtype /TrueType /BaseFont /Arial"), font("/Subtype /TrueType"), font("/Subtype /Type3"),
                       font("/Subtype /Type0 /BaseFont /Cid /DescendantFonts [12 0 R]"),
                       font("/Subtype /TrueType /BaseFont /Arial /FontDescriptor << /FontName /Arial >>"), "<< >>"},
                      {"<< >>", font("/Subtype /CIDFontType2 /BaseFont /Cid /FontDescriptor << /FontFile2 11 0 R >>")}),
           "Nicht eingebettet: Arial, unbenannt.", true},
          {"first eight of ten", with_fonts(ten), "Nicht eingebettet: F0, F1, F2, F3, F4, F5, F6, F7.", true},
          {"all embedded",
           with_fonts({font("/Subtype /Type1 /FontDescriptor << /FontFile 5 0 R >>"), "<< >>",
                       font("/Subtype /Type0 /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 "
                            "/FontDescriptor << /FontFile3 5 0 R >> >>]")}),
           "alle 2 Schriften eingebettet", false},
      });
}

// Only fonts that a page, a form it paints or an annotation appearance can
// render with are tested; the default resources of a form are not.
TEST(PdfaGroups, FontsInUse) {
  const std::string helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string zapf = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";
  // Zero fonts is a pass, so this text tells that the font in question was not reached.
  const std::string no = "alle 0 Schriften eingebettet";
  const std::string missing = "Nicht eingebettet: Helvetica.";
  // The page itself has no /Resources; the font is reached through the /Pages node above it.
  PdfBuilder inherited = PdfBuilder::minimal();
  inherited.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 4 0 R >> >> >>");
  inherited.add(helv);
  // Resources 4 name form 5, and form 5 names resources 4 again. A walk that neither remembers
  // where it has been nor bounds its depth would not come to an end here.
  PdfBuilder loop = PdfBuilder::minimal();
  loop.set(3, "<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>");
  loop.add("<< /XObject << /X 5 0 R >> >>");
  loop.add(PdfBuilder::stream("/Subtype /Form /Resources 4 0 R", "/X Do"));
  // Being named in reachable resources is enough: the form that names Helvetica has empty content.
  // Both appearance states are followed, although the widget does not say which one is current. In
  // the graphics state entry, 4 0 R is the font and 12 its size. A Type 3 font is not reported
  // itself, but the Helvetica in its glyph resources is.
  expect_group(
      "fonts",
      {
          {"form default resources only",
           with_page("", {"<< /Fields [] /DR << /Font << /Helv 5 0 R /ZaDb 6 0 R >> >> >>", helv, zapf},
                     "/AcroForm 4 0 R"),
           no, false},
          {"unused font object", with_page("", {helv}), no, false},
          {"inherited page resources", inherited.build(), missing, true},
          {"form XObject",
           with_page("/Resources << /XObject << /X 4 0 R >> >>",
                     {PdfBuilder::stream("/Subtype /Form /Resources << /Font << /F 5 0 R >> >>", ""), helv}),
           missing, true},
          {"annotation appearance state",
           with_page("/Annots [<< /Subtype /Widget /F 4 /AP << /N << /Off 4 0 R /On 5 0 R >> >> >>]",
                     {PdfBuilder::stream("/Subtype /Form", ""),
                      PdfBuilder::stream("/Subtype /Form /Resources << /Font << /ZaDb 6 0 R >> >>", ""), zapf}),
           "Nicht eingebettet: ZapfDingbats.", true},
          {"graphics state font", with_page("/Resources << /ExtGState << /G << /Font [4 0 R 12] >> >> >>", {helv}),
           missing, true},
          {"Type 3 glyph resources",
           with_fonts({"<< /Type /Font /Subtype /Type3 /Resources << /Font << /H 5 0 R >> >> >>"}, {helv}), missing,
           true},
          {"form painting itself", loop.build(), no, false},
      });
}

TEST(PdfaGroups, ActiveContent) {
  // Objects 4 to 8 are not referenced from anywhere, so this group goes over the objects of the
  // file instead of walking from the catalog; the font group, in contrast, ignores an unused font.
  // An action is known by its /S, with or without /Type. Two JavaScript actions are listed once,
  // and the two PostScript objects, one by /Subtype and one by /Subtype2, share one sentence.
  expect_group(
      "active",
      {
          {"everything",
           with_page("",
                     {"<< /S /JavaScript /JS (x) >>", "<< /Type /Action /S /Launch /F (a) >>", "<< /S /JavaScript >>",
                      PdfBuilder::stream("/Subtype /PS", ""), PdfBuilder::stream("/Subtype /Form /Subtype2 /PS", "")},
                     "/Names << /JavaScript << /Names [] >> >> /AA << >>"),
           "Die PDF enthält JavaScript. Der Dokumentkatalog enthält automatische Aktionen (/AA). "
           "Unzulässige Aktionen: JavaScript, Launch. PostScript-Objekte sind enthalten.",
           true},
          {"embedded files only",
           with_page("", {"<< /S /URI /URI (http://x) >>"}, "/Names << /EmbeddedFiles << /Names [] >> >>"),
           "kein JavaScript, keine unzulässigen Aktionen", false},
      });
}

TEST(PdfaGroups, Annotations) {
  auto annots = [](std::string list) { return with_page("/Annots [" + list + "]"); };
  const std::string flags = "Anmerkung „Text“ ist nicht als druckbar und sichtbar gekennzeichnet.";
  std::string widgets;
  for (int i = 0; i < 20; ++i) widgets += "<< /Subtype /Widget /F 4 /Rect [1 1 2 2] >> ";
  PdfBuilder aa = PdfBuilder::minimal();
  aa.set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  aa.set(3, "<< /Type /Page /Parent 2 0 R /AA << >> >>");
  aa.add("<< /Type /Page /Parent 2 0 R /AA << >> >>");
  aa.add("<< /Type /Page /Parent 2 0 R /AA << >> >>");
  // In /F the value 4 is the print flag and 2 the hidden flag: 4 passes, 6 = 4 + 2 is hidden, and
  // 0 or an absent /F is not printable. A sentence that fits two annotations, or twenty, appears
  // once. Links and popups need no /AP, and a popup no flags either. A widget is spared when its
  // rectangle is four integer zeros.
  expect_group(
      "annots",
      {
          {"printable with appearance", annots("<< /Subtype /Text /F 4 /AP << >> >>"), "1 Anmerkung(en) in Ordnung",
           false},
          {"print and hidden", annots("<< /Subtype /Text /F 6 /AP << >> >>"), flags, true},
          {"flags 0 and none", annots("<< /Subtype /Text /F 0 /AP << >> >> << /Subtype /Text /AP << >> >>"), flags,
           true},
          {"link, zero widget, popup",
           annots("<< /Subtype /Link /F 4 >> << /Subtype /Widget /F 4 /Rect [0 0 0 0] >> << /Subtype /Popup >>"),
           "3 Anmerkung(en) in Ordnung", false},
          {"real zeros are no empty rectangle", annots("<< /Subtype /Widget /F 4 /Rect [0.0 0.0 0.0 0.0] >>"),
           "Anmerkung „Widget“ ohne Erscheinungsbild (/AP).", true},
          {"twenty widgets without appearance", annots(widgets), "Anmerkung „Widget“ ohne Erscheinungsbild (/AP).",
           true},
          {"three pages with /AA", aa.build(), "Seiten enthalten automatische Aktionen (/AA).", true},
          {"none", PdfBuilder::minimal().build(), "keine Anmerkungen", false},
      });
}

TEST(PdfaGroups, EmbeddedFiles) {
  // As object 5 this has what the group asks of the stream: a MIME type, whose slash a PDF name
  // writes as #2F, and a modification date.
  const std::string full =
      PdfBuilder::stream("/Type /EmbeddedFile /Subtype /text#2Fxml /Params << /ModDate (D:2024) >>", "x");
  // The file specification, object 4, hangs from no other object and is found all the same.
  // Missing keys are listed in a fixed order, those of the specification before those of the
  // stream, and without a name the message shows a question mark.
  expect_group(
      "files",
      {
          {"complete", with_page("", {"<< /F (a.xml) /UF (a.xml) /AFRelationship /Data /EF << /F 5 0 R >> >>", full}),
           "1 Datei(en) korrekt als Associated File eingebettet", false},
          {"no /UF, no /Params",
           with_page("", {"<< /F (a.xml) /AFRelationship /Data /EF << /F 5 0 R >> >>",
                          PdfBuilder::stream("/Subtype /text#2Fxml", "x")}),
           "„a.xml“: es fehlt /UF, Änderungsdatum (/Params /ModDate).", true},
          {"nothing but /EF", with_page("", {"<< /EF << /F 5 0 R >> >>", PdfBuilder::stream("", "x")}),
           "„?“: es fehlt /F, /UF, /AFRelationship, MIME-Typ (/Subtype), Änderungsdatum (/Params /ModDate).", true},
          {"none", PdfBuilder::minimal().build(), "0 Datei(en) korrekt als Associated File eingebettet", false},
      });
}

TEST(PdfaGroups, ImagesAndForms) {
  auto image = [](std::string keys) { return PdfBuilder::stream("/Type /XObject /Subtype /Image " + keys, ""); };
  // Each kind of property is named once however often it occurs, and in a fixed order: /Alternates
  // comes first although the interpolated images have lower object numbers.
  expect_group("images",
               {
                   {"interpolation thrice, alternates once",
                    with_page("", {image("/Interpolate true"), image("/Interpolate true"), image("/Interpolate true"),
                                   image("/Alternates []"), image("/Interpolate false")}),
                    "Unzulässig: Alternativbilder (/Alternates), Bildinterpolation (/Interpolate true).", true},
                   {"OPI and reference forms",
                    with_page("", {image("/OPI << >>"), PdfBuilder::stream("/Subtype /Form /Ref << >>", "")}),
                    "Unzulässig: OPI-Verweise, Referenz-XObjects (/Ref).", true},
                   {"none", PdfBuilder::minimal().build(), "keine unzulässigen Bildeigenschaften", false},
               });
}

TEST(PdfaGroups, CollectionStopsBelowDepth32) {
  // The arrays are written directly inside object 4, so the file specification lies as many levels
  // down as there are brackets. Its empty /EF has no stream that could lack keys.
  auto nested = [](int arrays) {
    return with_page("", {std::string(arrays, '[') + "<< /F (a) /UF (a) /AFRelationship /Data /EF << >> >>" +
                          std::string(arrays, ']')});
  };
  // The group passes both times, so the number in the text is what tells whether the file was
  // reached.
  expect_group("files", {
                            {"depth 32", nested(32), "1 Datei(en) korrekt als Associated File eingebettet", false},
                            {"depth 33", nested(33), "0 Datei(en) korrekt als Associated File eingebettet", false},
                        });
}

TEST(PdfaGroups, FontWalkStopsBelowDepth32) {
  // Form XObjects nested n deep, the innermost naming a font that is not embedded.
  auto nested = [](int forms) {
    PdfBuilder b = PdfBuilder::minimal();
    b.set(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 4 0 R >> >> >>");
    for (int i = 0; i < forms; ++i) {
      // Form i is object 4 + i, so 5 + i is the next form or, after the last one, the font: 15
      // forms are objects 4 to 18 and the font is 19.
      const int next = 5 + i;
      b.add(PdfBuilder::stream(i + 1 < forms
                                   ? "/Subtype /Form /Resources << /XObject << /X " + PdfBuilder::ref(next) + " >> >>"
                                   : "/Subtype /Form /Resources << /Font << /F " + PdfBuilder::ref(next) + " >> >>",
                               ""));
    }
    b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Deep >>");
    return b.build();
  };
  // 15 and 40 lie on either side of the limit without pinning the exact number of forms, unlike
  // the array test above. A font beyond the limit is not reported, and the group passes with zero
  // fonts.
  expect_group("fonts", {
                            {"15 forms", nested(15), "Nicht eingebettet: Deep.", true},
                            {"40 forms", nested(40), "alle 0 Schriften eingebettet", false},
                        });
}

}  // namespace
}  // namespace lr
