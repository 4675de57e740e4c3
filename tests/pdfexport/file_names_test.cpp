/*
 * Two pure string functions are checked here by tables of literal inputs and results.
 * with_pdf_extension() forces a chosen save path to end in a PDF extension, and
 * has_pdf_extension() must agree with each path it returns. safe_file_name() turns arbitrary text
 * into one usable file name: forbidden characters are replaced first, then white space is trimmed,
 * then dots, and that order decides several of the odd-looking results.
 */
#include <gtest/gtest.h>

#include "app/pdfexport/file_names.h"
#include "core/lib/file_name.h"

namespace lr {
namespace {

TEST(PdfFileNames, ExtensionRule) {
  struct Case {
    const char* chosen;
    const char* written;
  } cases[] = {
      {"/home/u/Rechnung.pdf", "/home/u/Rechnung.pdf"},
      {"/home/u/Rechnung.PDF", "/home/u/Rechnung.PDF"},
      {"/home/u/Rechnung.pDf", "/home/u/Rechnung.pDf"},
      {"/home/u/Rechnung", "/home/u/Rechnung.pdf"},
      {"/home/u/Rechnung.txt", "/home/u/Rechnung.pdf"},
      {"/home/u/Rechnung.pdf.txt", "/home/u/Rechnung.pdf.pdf"},
      {"/home/u/Rechnung.pdff", "/home/u/Rechnung.pdf"},
      {"/home/u/Rechnung.", "/home/u/Rechnung.pdf"},
      {"/home/u/.pdf", "/home/u/.pdf.pdf"},
      {"/home/u.v/Rechnung", "/home/u.v/Rechnung.pdf"},
      {"Rechnung.p\xC3\xB0"
       "f",
       "Rechnung.pdf"},
  };
  // Only the part after the last dot of the file name counts, so "Rechnung.pdf.txt" gives
  // "Rechnung.pdf.pdf", and the dot in the folder "u.v" is ignored.
  for (const auto& c : cases) {
    EXPECT_EQ(with_pdf_extension(c.chosen), c.written) << c.chosen;
    EXPECT_TRUE(has_pdf_extension(with_pdf_extension(c.chosen))) << c.chosen;
  }
  // A name made of nothing but the extension counts as having none, which is why ".pdf" becomes
  // ".pdf.pdf" above.
  EXPECT_FALSE(has_pdf_extension(".pdf"));
  EXPECT_FALSE(has_pdf_extension(""));
}

TEST(PdfFileNames, SafeFileName) {
  EXPECT_EQ(safe_file_name(""), "datei");
  EXPECT_EQ(safe_file_name("..."), "datei");
  EXPECT_EQ(safe_file_name(" \u00A0 "), "datei");
  // White space uncovered by the dot trimming stays.
  EXPECT_EQ(safe_file_name(". x ."), " x ");
  // The colon and the slash become "_", the outer blanks go, then the dots at both ends; the inner
  // blank and ".pdf" stay.
  EXPECT_EQ(safe_file_name(" .Rechnung: 1/2.pdf.. "), "Rechnung_ 1_2.pdf");
  EXPECT_EQ(safe_file_name("a<b>c\"d\\e|f?g*h"), "a_b_c_d_e_f_g_h");
  // A tab at the end was replaced before trimming and stays.
  EXPECT_EQ(safe_file_name("Rechnung\t"), "Rechnung_");
  // The literal is split because a hex escape takes all hex digits that follow, so "\x85e" would
  // be read as one escape.
  EXPECT_EQ(safe_file_name("R\xC2\x85"
                           "e"),
            "R_e");                                                           // U+0085 (NEL) is a control character
  EXPECT_EQ(safe_file_name("\xE3\x80\x80Rechnung\xE3\x80\x80"), "Rechnung");  // ideographic space
  std::string long_name(300, 'x');
  EXPECT_EQ(safe_file_name(long_name), std::string(kSafeNameMax, 'x'));
}

}  // namespace
}  // namespace lr
