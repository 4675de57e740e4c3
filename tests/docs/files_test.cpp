// Reading input files, recognising their kind, file facts and file names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/docs/docs.h"
#include "tests/support/support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/mail_fixtures.h"

namespace lr {
namespace {

using test::TempFolder;

// Only the signature bytes carry meaning and the rest is zero padding up to the requested size, so
// the result has no directory to look into. Recognition has just the leading bytes, the length and
// the file name to go by.
std::string compound(std::size_t size) {
  std::string s("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  s.resize(size, '\0');
  return s;
}

// The switch has no default, so compilers can warn when an enumerator is added. The fallback "?"
// equals no expected kind in the table, so an unlisted value makes its case fail.
const char* kind_name(InputKind k) {
  switch (k) {
    case InputKind::OutlookMessage: return "msg";
    case InputKind::Email: return "eml";
    case InputKind::Pdf: return "pdf";
    case InputKind::InvoiceXml: return "xml";
    case InputKind::Refused: return "refused";
  }
  return "?";
}

TEST(Recognition, OrderOfTheSteps) {
  // Whole Received lines are added until at least 4100 bytes are reached, which pushes
  // Content-Type behind them. Received alone is not enough: the table expects this text to be
  // refused, yet accepted once MIME-Version stands in front of it.
  const std::string received_chain = [] {
    std::string s;
    while (s.size() < 4100) s += "Received: from relay.example by mx.example; Mon, 1 Jan 2024 10:00:00 +0100\r\n";
    return s + "Content-Type: multipart/mixed; boundary=x\r\n\r\n";
  }();
  const std::string ubl = "<?xml version=\"1.0\"?><!-- c --><Invoice xmlns=\"urn:x\"/>";
  struct Case {
    const char* name;
    std::string bytes;
    // The PDF marker must end within the first 1024 bytes: 1019 blanks plus 5 marker bytes make
    // exactly 1024 and count as PDF, while 1020 blanks make 1025 and do not. The same late marker
    // under an .xml name then falls through to the extension. For signature-only compound data,
    // 512 bytes named .msg are accepted and 511 are refused.
    const char* kind;
  } cases[] = {
      {"a.pdf", "%PDF-1.7\n", "pdf"},
      {"a.eml", "%PDF-1.7\n", "pdf"},  // the marker at offset 0 beats the extension
      {"a.bin", std::string(1019, ' ') + "%PDF-", "pdf"},
      {"a.bin", std::string(1020, ' ') + "%PDF-", "refused"},
      {"a.xml", std::string(1020, ' ') + "%PDF-", "xml"},
      {"a.bin", "%PDF", "refused"},
      {"rechnung", ubl, "xml"},
      {"a.XML", "just text", "xml"},
      {"a.txt", "just text", "refused"},
      {"a.txt", "", "refused"},
      {"a.EML", "anything", "eml"},
      {".eml", "anything", "refused"},
      {"eml", "anything", "refused"},
      {"mail", "Received: from a\nSubject: x\nContent-Type: text/plain\n\nhi", "eml"},
      {"mail", "X-Mailer: y\r\nCONTENT-TYPE: text/plain\r\n\r\nhi", "eml"},
      {"mail", "Content-Type: text/plain\nSubject: x\n\nhi", "refused"},
      {"mail", "MIME-Version: 1.0\nSubject: x\n\nhi", "eml"},
      {"mail", "From: a@b.example\nSubject: x\n\nno content type", "refused"},
      {"mail", received_chain, "refused"},
      {"mail", "MIME-Version: 1.0\r\n" + received_chain, "eml"},
      {"a.msg", compound(512), "msg"},
      {"a.MSG", compound(4096), "msg"},
      {"a.msg", compound(511), "refused"},
      {"a.doc", compound(4096), "refused"},
      {"post", test::make_msg("Hallo", {}), "msg"},  // recognised by its message property stream
      {"a.doc", test::make_compound({{"WordDocument", std::string(600, 'w')}}), "refused"},
      {"a.msg", test::make_compound({{"WordDocument", std::string(600, 'w')}}), "msg"},
      {"a.xml", compound(4096), "xml"},
  };
  // The failure text shows the name and at most 40 bytes, because several cases share a name and
  // some inputs run to thousands of bytes.
  for (const Case& c : cases) {
    EXPECT_STREQ(kind_name(recognise_input(c.name, c.bytes)), c.kind) << c.name << " " << c.bytes.substr(0, 40);
  }
}

TEST(ReadInputFile, LimitsAndMessages) {
  TempFolder t;
  const auto file = t.write("rechnung.xml", "<Invoice/>");
  auto ok = read_input_file(file);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "<Invoice/>");
  // An empty file is a successful read with no bytes, not an error. Turning it down is left to
  // later steps.
  const auto empty = t.write("leer.xml", "");
  ASSERT_TRUE(read_input_file(empty));
  EXPECT_EQ(read_input_file(empty)->size(), 0u);

  EXPECT_EQ(read_input_file(t.dir()).error(), t.dir().string() + " ist keine Datei.");
  const auto missing = t.dir() / "fehlt.pdf";
  EXPECT_EQ(read_input_file(missing).error(), missing.string() + ": Datei oder Ordner nicht gefunden");

  // A pipe must be refused, not waited on.
  const auto fifo = t.dir() / "pipe.xml";
  // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_input_file(fifo).error(), fifo.string() + " ist keine Datei.");
  // A link to a folder is no file; a link to a file is read.
  std::filesystem::create_directory_symlink(t.dir(), t.dir() / "ordner-link");
  EXPECT_EQ(read_input_file(t.dir() / "ordner-link").error(), (t.dir() / "ordner-link").string() + " ist keine Datei.");
  std::filesystem::create_symlink(file, t.dir() / "datei-link");
  EXPECT_TRUE(read_input_file(t.dir() / "datei-link"));

  // Sparse files: nothing is allocated for the refused ones.
  struct {
    // 256 MB means 256 * 1048576 = 268435456 bytes here, so the first size is one byte over. The
    // second is 300 MB plus 5 bytes, and the message shows whole megabytes without that remainder.
    std::uint64_t size;
    const char* shown;
  } big[] = {{268435457, "256"}, {314572800 + 5, "300"}};
  for (const auto& b : big) {
    const auto p = t.write("gross.pdf", "");
    std::filesystem::resize_file(p, b.size);
    EXPECT_EQ(read_input_file(p).error(), p.string() + " ist zu groß (" + b.shown + " MB).");
  }
  // Root can read a file whatever its permission bits say, so the denial can only be provoked as
  // an ordinary user.
  if (::geteuid() != 0) {
    const auto locked = t.write("gesperrt.xml", "x");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(read_input_file(locked).error(), locked.string() + ": Zugriff verweigert");
  }
}

TEST(ReadInputFile, PathsThatAreNoUtf8AreShownWithReplacement) {
  TempFolder t;
  // The byte FF cannot occur in UTF-8. The file is not created, because the test only needs the
  // error text, where that byte becomes one replacement character (EF BF BD).
  const std::filesystem::path bad = t.dir() / std::string("rechn\xFFung.xml");
  const auto err = read_input_file(bad).error();
  EXPECT_NE(err.find("rechn\xEF\xBF\xBDung.xml: "), std::string::npos) << err;
  EXPECT_EQ(display_path(bad), t.dir().string() + "/rechn\xEF\xBF\xBDung.xml");
}

TEST(FileFacts, NameSizeDigestAndExtension) {
  // The path need not exist: size and digest come from the bytes passed in, and the name is the
  // last path component. That is why a trailing slash gives an empty name.
  const FileInfo f = make_file_info("/tmp/x/Rechnung.PDF", "abc");
  EXPECT_EQ(f.name, "Rechnung.PDF");
  EXPECT_EQ(f.path, std::filesystem::path("/tmp/x/Rechnung.PDF"));
  EXPECT_EQ(f.size, 3u);
  EXPECT_EQ(f.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(make_file_info("/tmp/x/", "").name, "");
  EXPECT_EQ(make_file_info(std::string("a\xC3"), "").name, "a\xEF\xBF\xBD");

  // The last dot decides, and upper or lower case is kept. A leading dot belongs to the name, so
  // ".eml" has no extension, whereas "a." has one that is present but empty.
  struct {
    const char* path;
    std::optional<std::string> ext;
  } cases[] = {{"a.PDF", "PDF"},      {"dir.d/a", std::nullopt}, {".eml", std::nullopt},
               {"eml", std::nullopt}, {"a.tar.xml", "xml"},      {"a.", ""}};
  for (const auto& c : cases) EXPECT_EQ(file_extension(c.path), c.ext) << c.path;
}

TEST(SanitizeFileName, Table) {
  // Blanks and dots are trimmed at both ends, while forbidden and control characters each become
  // one underscore. A leading tab is therefore replaced, not trimmed. "../../etc/passwd" loses its
  // first two dots and its slashes turn into underscores, giving "_.._etc_passwd". A name with
  // nothing left becomes "datei".
  struct {
    std::string in, out;
  } cases[] = {
      {"", "datei"},
      {"...", "datei"},
      {" . rechnung.pdf . ", "rechnung.pdf"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"\trechnung.xml", "_rechnung.xml"},
      {"\xC2\xA0rechnung\xE2\x80\x83", "rechnung"},  // Unicode blanks are trimmed
      {"a\xC2\x85"
       "b",
       "a_b"},  // C1 control
      {"Größe_Übersicht.pdf", "Größe_Übersicht.pdf"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {std::string(200, 'x'), std::string(150, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
  // At most 150 characters, and never beyond the system's 255 bytes for a
  // file name: the cut falls between characters.
  auto times = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // GCC reports the concatenations below at the test's closing brace: the pop follows it.
  struct {
    // "ä" takes 2 bytes, so 127 of them make 254 and one more would make 256. With a leading "a"
    // the 255 bytes are used up exactly. The 4-byte character fits 63 times (252 bytes). The last
    // case, 100 characters in 200 bytes, is under both limits and stays whole.
    std::string in, out;
  } long_names[] = {
      {times("ä", 200), times("ä", 127)},
      {"a" + times("ä", 200), "a" + times("ä", 127)},
      {times("\xF0\x9F\x98\x80", 100), times("\xF0\x9F\x98\x80", 63)},
      {times("ä", 100), times("ä", 100)},
  };
  for (const auto& c : long_names) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in.size();
}

TEST(SampleFolder, ListsInvoiceExtensionsOnly) {
  TempFolder t;
  // Matching ignores case and goes by the name alone, which is why the folder "f.eml" is expected
  // in the list too. A missing folder yields an empty list, not an error.
  for (const char* n : {"a.PDF", "b.xml", "c.txt", ".eml", "d.Msg", "e"}) t.write(n, "x");
  std::filesystem::create_directory(t.dir() / "f.eml");
  t.write(std::string("g.x\xFFml"), "x");
  auto listed = list_files_with_extension(t.dir());
  // Directory iteration has no fixed order, so the list is sorted before comparing.
  std::sort(listed.begin(), listed.end());
  const std::string d = t.dir().string() + "/";
  EXPECT_EQ(listed, (std::vector<std::string>{d + "a.PDF", d + "b.xml", d + "d.Msg", d + "f.eml"}));
  EXPECT_TRUE(list_files_with_extension(t.dir() / "fehlt").empty());
}

TEST(TemporaryFolders, PerUserAndComponentWise) {
  const auto dir = stored_attachments_dir();
  EXPECT_EQ(dir.filename(), "lorva-rudizodod-abgelegt");
  EXPECT_NE(dir.parent_path(), std::filesystem::temp_directory_path());
  EXPECT_TRUE(in_stored_attachments_dir(dir / "rechnung.pdf"));
  EXPECT_TRUE(in_stored_attachments_dir(dir.string() + "/"));
  // Doubled slashes and "." must not hide that a path lies inside. The "-alt" sibling below shares
  // the leading characters, so a plain string prefix test would wrongly accept it.
  EXPECT_TRUE(in_stored_attachments_dir(dir.string() + "//unter/./a.xml"));
  EXPECT_FALSE(in_stored_attachments_dir(dir.string() + "-alt/rechnung.pdf"));
  EXPECT_FALSE(in_stored_attachments_dir(dir.parent_path()));
  EXPECT_FALSE(in_stored_attachments_dir("rechnung.pdf"));

  TempFolder t;
  const auto fresh = t.dir() / "neu" / "privat";
  auto made = make_private_dir(fresh);
  ASSERT_TRUE(made) << made.error();
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask drops the file type bits that stat also reports, leaving the permissions: owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(make_private_dir(fresh));  // an existing private folder is fine

  // The mode is set explicitly afterwards because the process umask influences what
  // create_directory produces. A folder that others can enter must be refused, even though it
  // already exists.
  const auto open = t.dir() / "offen";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  EXPECT_FALSE(make_private_dir(open));
  std::filesystem::create_directory_symlink(fresh, t.dir() / "link");
  EXPECT_FALSE(make_private_dir(t.dir() / "link"));  // a link could point anywhere
}

}  // namespace
}  // namespace lr
