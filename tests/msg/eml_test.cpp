// The .eml reader: mail facts, the attachment list with its invoice test,
// attached messages, unchanged attachment bytes and the parser's bounds.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/msg/mail.h"
#include "core/lib/digest.h"
#include "tests/support/mail_fixtures.h"

namespace lr {
namespace {

using test::base64;
using test::kPdfBytes;
using test::kUblInvoice;

// Neither argument gets a line break added: headers must end in CRLF, and the blank line that
// closes the header block has to come with one of the two. multipart() brings it along.
std::string mail(const std::string& headers, const std::string& body) {
  return "MIME-Version: 1.0\r\n" + headers + body;
}

// The first added CRLF is the blank line between headers and content, so headers must end with a
// CRLF of its own. The second belongs to the delimiter that follows and does not count as content:
// "nur Text" is listed with 8 bytes.
std::string part(const std::string& headers, const std::string& content) { return headers + "\r\n" + content + "\r\n"; }

// Starts with a header line, so the result can follow the headers of a mail or of an attached
// message directly. The boundary must not occur at the start of a line in a part. The texts before
// the first and after the last delimiter belong to no part and must not show up in the results.
std::string multipart(const std::string& boundary, const std::vector<std::string>& parts) {
  std::string s = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\nVorspann\r\n";
  for (const std::string& p : parts) s += "--" + boundary + "\r\n" + p;
  return s + "--" + boundary + "--\r\nNachspann\r\n";
}

// The encoding header goes after those of the caller, which must end in CRLF. The sizes expected
// in the tests are those of the content before encoding.
std::string b64part(const std::string& headers, const std::string& content) {
  return part(headers + "Content-Transfer-Encoding: base64\r\n", base64(content));
}

// Puts the facts of an attachment into one text, such as "logo.png|image/png|4", with "|used" at
// the end if it was taken as a possible invoice. A failed comparison then shows the whole list at
// once.
std::string describe(const MailAttachment& a) {
  return a.name + "|" + a.mime + "|" + std::to_string(a.size) + (a.used ? "|used" : "");
}

std::vector<std::string> listed(const MailRead& r) {
  std::vector<std::string> out;
  for (const auto& a : r.info.attachments) out.push_back(describe(a));
  return out;
}

// Gives the name and the number of the message it came from: "r.pdf#0" lies in the mail itself,
// higher numbers lie in attached messages.
std::vector<std::string> candidates(const MailRead& r) {
  std::vector<std::string> out;
  for (const auto& c : r.candidates) out.push_back(c.name + "#" + std::to_string(c.message_no));
  return out;
}

TEST(ReadEml, MailFacts) {
  // The headers test several rules at once. In an encoded word "_" stands for a blank, and the
  // blank between two adjacent encoded words is dropped, so the one before "für" comes from the
  // "_". In To, the group name "Buchhaltung" and its semicolon disappear while the members stay,
  // and the quotes around the display name go too.
  const auto r = read_eml(
      "Subject: alt\r\n"
      "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>, b@example.org\r\n"
      "To: Buchhaltung: x@example.org, \"Yvonne\" <y@example.org>;, z@example.org\r\n"
      "Date: Fri, 02 May 2025 10:15:00 -0500\r\n"
      "Subject: =?UTF-8?B?UmVjaG51bmcgw4RwZmVs?= =?ISO-8859-1?Q?_f=FCr?= Mai\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nHallo\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->info.subject, "Rechnung Äpfel für Mai");  // the last Subject wins
  EXPECT_EQ(r->info.from, "Jürgen Müller <jm@example.org>, b@example.org");
  EXPECT_EQ(r->info.to, "x@example.org, Yvonne <y@example.org>, z@example.org");
  // The sender's offset is kept: 10:15 stays 10:15 with -05:00 and is not turned into 15:15 UTC.
  EXPECT_EQ(r->info.date, "2025-05-02T10:15:00-05:00");
  // A plain text body is no attachment, so both lists stay empty.
  EXPECT_TRUE(r->info.attachments.empty());
  EXPECT_TRUE(r->candidates.empty());

  // Both +0000 and -0000 are written as "Z", other offsets with a colon. A date that cannot be
  // read gives no value, just like a missing header, and the mail is still read.
  struct Case {
    const char* date;
    std::optional<std::string> want;
  } dates[] = {
      {"Date: Fri, 02 May 2025 10:15:00 +0200\r\n", "2025-05-02T10:15:00+02:00"},
      {"Date: Fri, 02 May 2025 10:15:00 +0000\r\n", "2025-05-02T10:15:00Z"},
      {"Date: Fri, 02 May 2025 10:15:00 -0000\r\n", "2025-05-02T10:15:00Z"},
      {"Date: Fri, 02 May 2025 10:15:00 +0530\r\n", "2025-05-02T10:15:00+05:30"},
      {"Date: gestern\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : dates) {
    const auto d = read_eml(std::string("From: a@b.example\r\n") + c.date + "\r\nText\r\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->info.date, c.want) << c.date;
    // Headers that are not there give no value rather than an empty text.
    EXPECT_FALSE(d->info.subject);
    EXPECT_FALSE(d->info.to);
  }
}

TEST(ReadEml, AttachmentListAndInvoiceTest) {
  // The parts vary name, type and content against each other, so that each expected row shows
  // which of them decides. The order matters: the expected list follows it, and generated names
  // contain the position.
  const std::string body = multipart(
      "grenze",
      {part("Content-Type: text/plain; charset=utf-8\r\n", "Anbei die Rechnung."),
       b64part("Content-Type: application/pdf; name=\"Rechnung.pdf\"\r\n"
               "Content-Disposition: attachment; filename=\"Rechnung.pdf\"\r\n",
               kPdfBytes),
       b64part("Content-Type: application/xml\r\n", kUblInvoice),  // nameless
       b64part("Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=RECHNUNG.XML\r\n",
               kUblInvoice),
       b64part("Content-Type: text/xml; name=daten.bin\r\n", kUblInvoice),
       b64part("Content-Type: application/octet-stream; name=daten.bin\r\n", kUblInvoice),
       b64part("Content-Type: application/octet-stream; name=scan\r\n", kPdfBytes),
       b64part("Content-Type: application/xml\r\n"
               "Content-Disposition: attachment; filename*=UTF-8''Rechnung%20%C3%84rger.xml\r\n",
               kUblInvoice),
       b64part("Content-Type: application/pdf; name=\"=?UTF-8?Q?Gr=C3=BC=C3=9Fe.pdf?=\"\r\n", kPdfBytes),
       b64part("Content-Type: image/png; name=logo.png\r\n", "\x89PNG"),
       part("Content-Type: text\r\nContent-Disposition: attachment\r\n", "nur Text"),
       b64part("Content-Type: text/xml; name=keine.xml\r\n", "<html/>")});
  const auto r = read_eml(mail("From: a@b.example\r\n", body));
  ASSERT_TRUE(r);
  // Sizes are counted after decoding, so they equal those of the original bytes and not of the
  // longer base64 text.
  const std::string pdf = std::to_string(kPdfBytes.size()), xml = std::to_string(kUblInvoice.size());
  // A PDF is recognised by its bytes: "scan" has neither a telling name nor type. XML content also
  // needs an XML name or type: the same invoice as daten.bin is used with text/xml but not with
  // application/octet-stream. Name and type are not enough either, as keine.xml holds HTML. A
  // nameless part is called after its place among the attachments, not among the parts: the
  // invoice is the third part but "anhang-2", because the text body is not counted.
  EXPECT_EQ(listed(*r), (std::vector<std::string>{
                            "Rechnung.pdf|application/pdf|" + pdf + "|used",
                            "anhang-2|application/xml|" + xml + "|used",
                            "RECHNUNG.XML|application/octet-stream|" + xml + "|used",
                            "daten.bin|text/xml|" + xml + "|used",
                            "daten.bin|application/octet-stream|" + xml,
                            "scan|application/octet-stream|" + pdf + "|used",
                            "Rechnung Ärger.xml|application/xml|" + xml + "|used",
                            "Grüße.pdf|application/pdf|" + pdf + "|used",
                            "logo.png|image/png|4",
                            "anhang-10|text/|8",
                            "keine.xml|text/xml|7",
                        }));
  // The candidates are the rows marked as used, in the same order; the second daten.bin, the logo,
  // the plain text and the HTML are missing.
  EXPECT_EQ(candidates(*r), (std::vector<std::string>{"Rechnung.pdf#0", "anhang-2#0", "RECHNUNG.XML#0", "daten.bin#0",
                                                      "scan#0", "Rechnung Ärger.xml#0", "Grüße.pdf#0"}));
  EXPECT_EQ(r->candidates[0].bytes, kPdfBytes);
  EXPECT_EQ(r->candidates[1].bytes, kUblInvoice);
}

// Some mailers write a Content-Type without subtype ("text; name=…"). GMime
// replaces such a type, and its parameters with it; the name still counts.
TEST(ReadEml, ContentTypeWithoutSubtypeKeepsItsName) {
  const std::string xml = std::to_string(kUblInvoice.size());
  // The type is listed as written, in small letters and with nothing after the slash. It says
  // nothing about XML, so the invoice is used because of its name: without one it becomes
  // "anhang-1" and is listed but not used. The PDF needs no such name, since its bytes are enough.
  const struct {
    const char* name;
    std::string part;
    std::string listed;
  } cases[] = {
      {"name quoted", part("Content-Type: text; name=\"rechnung.xml\"\r\n", kUblInvoice),
       "rechnung.xml|text/|" + xml + "|used"},
      {"base64, no blank before the name", b64part("Content-Type: text;name=Rechnung.XML\r\n", kUblInvoice),
       "Rechnung.XML|text/|" + xml + "|used"},
      {"empty subtype", b64part("Content-Type: application/; name=\"r.xml\"\r\n", kUblInvoice),
       "r.xml|application/|" + xml + "|used"},
      {"name in RFC 2231 form",
       b64part("Content-Type: Text; charset=utf-8;\r\n name*=UTF-8''R%C3%A9chnung.xml\r\n", kUblInvoice),
       "Réchnung.xml|text/|" + xml + "|used"},
      {"filename still wins",
       b64part("Content-Type: text; name=a.txt\r\nContent-Disposition: attachment; filename=r.xml\r\n", kUblInvoice),
       "r.xml|text/|" + xml + "|used"},
      {"without a name", b64part("Content-Type: text\r\n", kUblInvoice), "anhang-1|text/|" + xml},
      {"PDF by its bytes", b64part("Content-Type: application; name=scan\r\n", kPdfBytes),
       "scan|application/|" + std::to_string(kPdfBytes.size()) + "|used"},
  };
  for (const auto& c : cases) {
    // The text part comes first so that the part under test is an attachment beside a body.
    const auto r = read_eml(mail("", multipart("b", {part("Content-Type: text/plain\r\n", "Anbei."), c.part})));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(listed(*r), std::vector<std::string>{c.listed}) << c.name;
  }
  // A mail that is the attachment alone.
  const auto r = read_eml(mail("Content-Type: text; name=\"rechnung.xml\"\r\n\r\n", kUblInvoice));
  ASSERT_TRUE(r);
  EXPECT_EQ(candidates(*r), std::vector<std::string>{"rechnung.xml#0"});
  EXPECT_EQ(r->candidates[0].bytes, kUblInvoice);
}

// GMime hands names on as C strings, which a NUL would end: the name is read
// past it, and NUL and the other C0 controls are left out of it.
TEST(ReadEml, ControlCharactersLeftOutOfNames) {
  const std::string xml = std::to_string(kUblInvoice.size());
  // Built from a count and a character, because a literal "\0" converted to a string would be
  // empty.
  const std::string nul(1, '\0');
  // Controls are removed after the name has been decoded, not before: in UTF-16 the zero bytes are
  // halves of characters, so %00a gives "a" and the name stays whole. Percent signs are decoded
  // just where the parameter is in its extended form, marked by an asterisk; elsewhere "%00" is
  // three ordinary characters and stays. A name with nothing left is replaced by "anhang-1", and
  // the attachment is still used because its type is XML.
  const struct {
    const char* name;
    std::string headers;
    std::string listed;
  } cases[] = {
      {"%00 in filename*",
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename*=utf-8''a%00b.xml\r\n",
       "ab.xml|application/octet-stream|" + xml + "|used"},
      {"NUL byte in a quoted filename",
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a" + nul + "b.xml\"\r\n",
       "ab.xml|application/octet-stream|" + xml + "|used"},
      {"%01 in filename*, ISO-8859-1",
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
       "filename*=iso-8859-1''%E4%01b.xml\r\n",
       "äb.xml|application/octet-stream|" + xml + "|used"},
      {"0x1F byte and NUL bytes, folded",
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n filename=\"" + nul + "a\x1F" +
           nul + nul + "b.xml\"; size=3\r\n",
       "ab.xml|application/octet-stream|" + xml + "|used"},
      {"%00 in continuations",
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n"
       " filename*0*=UTF-8''R%C3%A9ch%00nung; filename*1*=%00.x; filename*2=ml\r\n",
       "Réchnung.xml|application/octet-stream|" + xml + "|used"},
      {"%00 in name* of a type without subtype", "Content-Type: text; name*=utf-8''a%00b.xml\r\n",
       "ab.xml|text/|" + xml + "|used"},
      {"NUL byte in the name of a type without subtype", "Content-Type: text; name=\"a" + nul + "b.xml\"\r\n",
       "ab.xml|text/|" + xml + "|used"},
      {"%1F in name* of a type without subtype", "Content-Type: application; name*=''a%1Fb.xml\r\n",
       "ab.xml|application/|" + xml + "|used"},
      {"%00 written out in a plain name stays", "Content-Type: text; name=\"a%00b.xml\"\r\n",
       "a%00b.xml|text/|" + xml + "|used"},
      {"%00 written out in continuations stays",
       "Content-Type: application/xml\r\nContent-Disposition: attachment; filename*0=\"a%00\"; filename*1=b.xml\r\n",
       "a%00b.xml|application/xml|" + xml + "|used"},
      {"UTF-16 holds zero bytes in its characters",
       "Content-Type: application/xml\r\nContent-Disposition: attachment; filename*=utf-16be''%00a%00.%00x%00m%00l\r\n",
       "a.xml|application/xml|" + xml + "|used"},
      {"nothing but controls",
       "Content-Type: application/xml\r\nContent-Disposition: attachment; filename*=utf-8''%00%01\r\n",
       "anhang-1|application/xml|" + xml + "|used"},
  };
  for (const auto& c : cases) {
    const auto r = read_eml(
        mail("", multipart("b", {part("Content-Type: text/plain\r\n", "Anbei."), b64part(c.headers, kUblInvoice)})));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(listed(*r), std::vector<std::string>{c.listed}) << c.name;
    // The expected candidate is cut from the listed row up to the first bar, so "ab.xml|text/|…"
    // gives "ab.xml#0".
    EXPECT_EQ(candidates(*r), std::vector<std::string>{c.listed.substr(0, c.listed.find('|')) + "#0"}) << c.name;
    // The comparisons above do not end the test when they fail, so the list may be empty here.
    if (!r->candidates.empty()) {
      EXPECT_EQ(r->candidates[0].bytes, kUblInvoice) << c.name;
    }
  }
  // The mail's own header, and an attached message's.
  const std::string alone = "Content-Type: text; name=\"r" + nul + "echnung.xml\"\r\n\r\n" + kUblInvoice;
  // The same header and body are read twice: first as an attached message, which gives number 1,
  // then as the mail itself, which gives 0.
  const auto r = read_eml(mail("", multipart("b", {part("Content-Type: message/rfc822\r\n", alone)})));
  ASSERT_TRUE(r);
  EXPECT_EQ(candidates(*r), std::vector<std::string>{"rechnung.xml#1"});
  const auto own = read_eml(mail("", alone));
  ASSERT_TRUE(own);
  EXPECT_EQ(candidates(*own), std::vector<std::string>{"rechnung.xml#0"});
}

TEST(ReadEml, TextAttachmentKeepsItsBytes) {
  // An ISO-8859-1 invoice sent as quoted-printable text: what comes out is
  // the file that was attached, byte for byte, not a re-encoding to UTF-8.
  const std::string original =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"><Note>Gr\xFC\xDF"
      "e</Note></Invoice>\n";
  // "=3D" is an equals sign, "=FC" and "=DF" are the two ISO-8859-1 bytes. The "=" at the end of a
  // line is a soft break that decoding removes together with the line end, so the final "e"
  // follows 0xDF directly, as in the original.
  const std::string qp =
      "<?xml version=3D\"1.0\" encoding=3D\"ISO-8859-1\"?>\n"
      "<Invoice "
      "xmlns=3D\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"><Note>Gr=FC=DF=\ne</Note></Invoice>\n";
  const auto r = read_eml(mail("", multipart("b", {part("Content-Type: text/xml; charset=ISO-8859-1; name=r.xml\r\n"
                                                        "Content-Transfer-Encoding: quoted-printable\r\n",
                                                        qp)})));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->candidates.size(), 1u);
  // Comparing digests shows any changed byte while a failure prints two short texts.
  EXPECT_EQ(sha256_hex(r->candidates[0].bytes), sha256_hex(original));
}

// A mail holding `inner` as an attached message.
std::string forward(const std::string& attachment_name, const std::string& inner) {
  // The size of the inner text makes the boundary differ from level to level, since each wrapping
  // is longer than the one before. With equal boundaries an inner delimiter would end the outer
  // multipart. The inner text must start with header lines, as it continues the header of the
  // attached message.
  return multipart("f" + std::to_string(inner.size()),
                   {part("Content-Type: text/plain\r\n", "Weitergeleitet"),
                    b64part("Content-Type: application/pdf; name=" + attachment_name + "\r\n", kPdfBytes),
                    part("Content-Type: message/rfc822\r\nContent-Disposition: attachment\r\n",
                         "Subject: innen\r\nMIME-Version: 1.0\r\n" + inner)});
}

TEST(ReadEml, AttachedMessagesDownToTheThirdLevel) {
  // Built from the inside out: d4.pdf lies deepest, and each call wraps the result with one more
  // file in front, so d1.pdf ends up outermost.
  std::string m = multipart("innerst", {b64part("Content-Type: application/pdf; name=d4.pdf\r\n", kPdfBytes)});
  m = forward("d3.pdf", m);
  m = forward("d2.pdf", m);
  m = forward("d1.pdf", m);
  // Attaches that chain to a mail with two files of its own. This puts d1.pdf in the first
  // attached message and d4.pdf in the fourth.
  const std::string pair =
      multipart("paar", {b64part("Content-Type: application/pdf; name=r.pdf\r\n", kPdfBytes),
                         b64part("Content-Type: application/xml; name=r.xml\r\n", kUblInvoice),
                         part("Content-Type: message/rfc822\r\n", "Subject: x\r\nMIME-Version: 1.0\r\n" + m)});
  const auto r = read_eml(mail("Subject: außen\r\n", pair));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->info.subject, "außen");  // the facts stay the outer mail's
  EXPECT_EQ(candidates(*r), (std::vector<std::string>{"r.pdf#0", "r.xml#0", "d1.pdf#1", "d2.pdf#2", "d3.pdf#3"}));
  EXPECT_EQ(r->info.attachments.size(), 5u);  // d4.pdf, at the fourth level, passed over without trace
}

TEST(ReadEml, MailMadeByPythonsEmailPackage) {
  // What a real mailer writes: RFC 2231 names, base64 and folded headers.
  const char* script = R"PY(
import sys
from email.message import EmailMessage
from email.utils import format_datetime
import datetime
m = EmailMessage()
m['Subject'] = 'Rechnung Nr. 4711 – März'
m['From'] = 'Zoë Schäfer <zs@example.org>'
m['To'] = 'buchhaltung@example.org'
m['Date'] = format_datetime(datetime.datetime(2025, 3, 1, 8, 0, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=1))))
m.set_content('Guten Tag')
m.add_attachment(b'%PDF-1.7\n' + bytes(range(256)) * 40, maintype='application', subtype='pdf', filename='Rechnung März 2025 mit einem sehr langen Dateinamen, der umbrochen wird.pdf')
inner = EmailMessage()
inner['Subject'] = 'innen'
inner.set_content('x')
inner.add_attachment(sys.argv[1].encode(), maintype='application', subtype='xml', filename='innen.xml')
m.add_attachment(inner)
sys.stdout.buffer.write(bytes(m))
)PY";
  // The process id keeps test processes that run at the same time from sharing the script.
  const std::string py =
      (std::filesystem::temp_directory_path() / ("eml-fixture-" + std::to_string(::getpid()) + ".py")).string();
  // The stream is a temporary and closes at the end of this statement, so the script is completely
  // written before Python opens it.
  std::ofstream(py) << script;
  // Path and invoice pass through a shell in single quotes, so neither may contain one.
  FILE* f = ::popen(("python3 '" + py + "' '" + kUblInvoice + "'").c_str(), "r");
  ASSERT_TRUE(f);
  std::string bytes;
  char buf[4096];
  // Appends by count, because the mail is taken as raw bytes and not as a C string.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  // Waits for Python to end and checks its exit status. A script that failed would otherwise look
  // like a fault in the reader, and the file is removed only after this.
  ASSERT_EQ(::pclose(f), 0);
  std::filesystem::remove(py);

  const auto r = read_eml(bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->info.subject, "Rechnung Nr. 4711 – März");
  EXPECT_EQ(r->info.from, "Zoë Schäfer <zs@example.org>");
  EXPECT_EQ(r->info.to, "buchhaltung@example.org");
  EXPECT_EQ(r->info.date, "2025-03-01T08:00:00+01:00");
  // The long name is spread over several header lines and has to come out in one piece. The XML
  // file lies in the attached message, hence its number 1.
  EXPECT_EQ(candidates(*r),
            (std::vector<std::string>{"Rechnung März 2025 mit einem sehr langen Dateinamen, der umbrochen wird.pdf#0",
                                      "innen.xml#1"}));
  ASSERT_EQ(r->candidates.size(), 2u);
  // 9 bytes for "%PDF-1.7" and its line end, then 256 * 40 = 10240 bytes that run through every
  // byte value, 10249 in all.
  EXPECT_EQ(r->candidates[0].bytes.size(), 9u + 256 * 40);
  EXPECT_EQ(r->candidates[1].bytes, kUblInvoice);
}

TEST(ReadEml, ThreadsReadAtTheSameTimeFromTheFirstUse) {
  // Each test runs in a process of its own, so the library set-up happens here.
  const std::string m = mail("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n",
                             multipart("b", {b64part("Content-Type: application/pdf; name=r.pdf\r\n", kPdfBytes)}));
  // One slot per thread, sized before the first thread starts. No slot is shared and the vector
  // does not move, so no lock is needed; the mail itself is just read.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      // Results are stored and compared later in the main thread. A read that fails leaves its
      // slot empty, which the comparison then reports.
      const auto r = read_eml(m);
      if (r && r->info.subject && r->candidates.size() == 1) got[i] = *r->info.subject + "|" + r->candidates[0].bytes;
    });
  // The slots may be read once all threads have ended.
  for (auto& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, "Grüße|" + kPdfBytes);
}

TEST(ReadEml, HostileStructuresEndQuickly) {
  // Deep nesting within the counted bounds: the parser stops nesting on its own.
  std::string deep_multipart = "MIME-Version: 1.0\r\n", deep_message = deep_multipart;
  // Each round opens a multipart inside the one before, with a boundary of its own, and none is
  // closed. The mail therefore has 1000 boundaries open at its innermost point.
  for (int i = 0; i < 1000; ++i)
    deep_multipart += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                      std::to_string(i) + "\r\n";
  // Each attached message starts directly with the header of the next, which gives great depth for
  // few bytes.
  for (int i = 0; i < 90000; ++i) deep_message += "Content-Type: message/rfc822\r\n\r\n";
  // Each "--" line is compared with every open boundary: the most of both.
  for (int i = 0; i < 8999; ++i) deep_multipart += "--x\r\n";
  std::string deep_refused = "MIME-Version: 1.0\r\n";
  // One level more than the mail above. The pair fixes the bound from both sides: 1000 nested
  // multiparts are read, 1001 are refused.
  for (int i = 0; i < 1001; ++i)
    deep_refused += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                    std::to_string(i) + "\r\n";
  std::string many_parts = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  // The parts are tiny, so it is their number and not the size of the mail that is tested.
  for (int i = 0; i < 20000; ++i) many_parts += "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF-\r\n";
  std::string long_header = "MIME-Version: 1.0\r\nTo: ";
  // The blank after each line end folds the addresses into one single header: 15 bytes for each
  // address, 200000 times, make 3000000 bytes.
  for (int i = 0; i < 200000; ++i) long_header += "a@b.example,\r\n ";
  std::string many_headers = "MIME-Version: 1.0\r\n";
  // The opposite case: 8 bytes for each line come to 1600000 bytes, spread over many separate
  // headers.
  for (int i = 0; i < 200000; ++i) many_headers += "X-N: v\r\n";

  struct Case {
    const char* what;
    std::string bytes;
    bool readable;
  } cases[] = {
      {"multiparts nested 1000 deep, 9000 delimiter lines",
       deep_multipart + "Content-Type: application/pdf\r\n\r\n%PDF-", true},
      {"messages nested 90000 deep", deep_message + "Content-Type: application/pdf\r\n\r\n%PDF-", true},
      {"multiparts nested 1001 deep", deep_refused, false},
      {"20000 parts", many_parts, false},
      {"3 MB header", long_header + "\r\n\r\nx", false},
      {"200000 header lines", many_headers + "\r\nx", false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    // A steady clock is not moved by changes of the system time, so the measured span is reliable.
    const auto start = std::chrono::steady_clock::now();
    const auto r = read_eml(c.bytes);
    const auto took = std::chrono::steady_clock::now() - start;
    // The limit of one second holds for refused mails as well as for those that are read.
    EXPECT_LT(took, std::chrono::seconds(1)) << c.what;
    // Setting the variable prints the measured times; the checks are the same with or without it.
    if (std::getenv("LR_SHOW_TIMES"))
      std::printf("%s: %lld ms\n", c.what,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(r.has_value(), c.readable) << c.what;
    if (r) {
      // Either result is accepted for the deep mails: the innermost PDF is listed if the parser
      // reaches it and missing if nesting stops earlier.
      EXPECT_LE(r->info.attachments.size(), 1u) << c.what;
    }
  }
}

}  // namespace
}  // namespace lr
