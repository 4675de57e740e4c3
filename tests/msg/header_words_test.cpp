// Mail facts and attachment names made of encoded words, and dates in the
// obsolete syntax: each encoded word decodes on its own, blanks between
// adjacent words go, a date is read right or not at all.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/msg/mail.h"
#include "tests/support/mail_fixtures.h"

namespace lr {
namespace {

// Each test puts raw header text into a small multipart mail, has read_eml parse it and compares
// the decoded subject, sender, date or attachment name. The helper adds its own Content-Type line
// after the headers, so header text passed in must end in CRLF. The single part carries a base64
// invoice, which gives the attachment name test a candidate to look at.
std::optional<MailRead> read(const std::string& headers, const std::string& disposition = "attachment") {
  const std::string m = "MIME-Version: 1.0\r\n" + headers +
                        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                        "Content-Type: application/xml\r\nContent-Disposition: " +
                        disposition + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                        test::base64(test::kUblInvoice) + "\r\n--b--\r\n";
  return read_eml(m);
}

struct WordCase {
  const char* raw;
  const char* decoded;
};

TEST(HeaderWords, SubjectDecodesWordByWord) {
  // The blank in "Rechnung 4711" comes from inside the second word in the first case, since the
  // one between the two words is dropped. Next to plain text, as in "Grüße aus Berlin", the blank
  // stays. An unfinished word such as "=?x" is kept as written.
  const WordCase cases[] = {
      {"=?UTF-8?B?UmVjaG51bmc=?= =?UTF-8?B?IDQ3MTE=?=", "Rechnung 4711"},
      {"=?UTF-8?B?UmVjaG51bmc?=", "Rechnung"},  // padding left out
      {"=?UTF-8?b?UmVjaG51bmc=?=\r\n =?UTF-8?B?IDQ3MTE=?=", "Rechnung 4711"},
      {"=?ISO-8859-1?Q?M=E4rz?= =?UTF-8?B?IDIwMjU=?=", "März 2025"},
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus Berlin", "Grüße aus Berlin"},
      {"Rechnung =?UTF-8?B?NDcxMQ==?= vom 1. März", "Rechnung 4711 vom 1. März"},
      {"=?UTF-8?B?w6Q=?==?UTF-8?B?w7Y=?=", "äö"},
      {"Preis =?x", "Preis =?x"},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto r = read(std::string("Subject: ") + c.raw + "\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->info.subject, c.decoded);
  }
}

TEST(HeaderWords, AttachmentNameAndAddressDecodeWordByWord) {
  const WordCase names[] = {
      {"attachment; filename=\"=?UTF-8?B?UmVjaG51bmc=?= =?UTF-8?B?LnhtbA==?=\"", "Rechnung.xml"},
      {"attachment; filename==?UTF-8?B?UmVjaG51bmcueG1s?=", "Rechnung.xml"},
      {"attachment; filename*=UTF-8''R%C3%BCckgabe.xml", "Rückgabe.xml"},
  };
  for (const WordCase& c : names) {
    SCOPED_TRACE(c.raw);
    const auto r = read("", c.raw);
    ASSERT_TRUE(r);
    // Stops here on a miss, because candidates[0] below must not index an empty vector.
    ASSERT_EQ(r->candidates.size(), 1u);  // the invoice inside is checked
    EXPECT_EQ(r->candidates[0].name, c.decoded);
  }
  const auto r = read("From: =?UTF-8?B?Wm/Dqw==?= =?UTF-8?B?IFNjaMOkZmVy?= <zs@example.org>\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->info.from, "Zoë Schäfer <zs@example.org>");
}

TEST(HeaderWords, DateWithBlanksOrCommentsAroundItsColons) {
  // The offset is kept and not converted to UTC, so -0600 becomes -06:00. Missing seconds read as
  // 00.
  const struct {
    const char* raw;
    std::optional<std::string> date;
  } cases[] = {
      {"Fri, 21 Nov 1997 09:55:06 -0600", "1997-11-21T09:55:06-06:00"},
      {"Fri, 21 Nov 1997 09 : 55 : 06 -0600", "1997-11-21T09:55:06-06:00"},
      {"Fri, 21 Nov 1997 09(Stunde):55 :06 -0600 (CST)", "1997-11-21T09:55:06-06:00"},
      {"Fri, 21 Nov 1997 09 :\t55 -0600", "1997-11-21T09:55:00-06:00"},
      {"(Eingang) 21 Nov 1997 09:55:06 +0100", "1997-11-21T09:55:06+01:00"},
      {"kein Datum", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto r = read(std::string("Date: ") + c.raw + "\r\n");
    // Text that is no date costs only the date: the mail itself is still read.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->info.date, c.date);
  }
}

}  // namespace
}  // namespace lr
