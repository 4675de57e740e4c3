// Attachment bytes after the transfer decoding, compared with what Python's
// email package makes of the same mails: sizes in every remainder of three,
// any mix of line endings, base64 with and without padding, quoted-printable
// whose last line ends without a line break.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/msg/mail.h"

namespace lr {
namespace {

namespace fs = std::filesystem;

// Headers and content take their ending separately, so one mail can have CRLF headers and a bare
// LF body.
enum class Eol { Crlf, Lf, Mixed };

const char* eol_name(Eol e) { return e == Eol::Crlf ? "crlf" : e == Eol::Lf ? "lf" : "mixed"; }

// The line break after line number i: a mixed text alternates.
std::string eol(Eol e, std::size_t i) { return e == Eol::Crlf || (e == Eol::Mixed && i % 2 == 0) ? "\r\n" : "\n"; }

// Each line gets a break, the last one too. The index starts at 0 again in each call, so under
// Mixed a joined block opens with a CRLF line whatever came before it.
std::string join_lines(const std::vector<std::string>& lines, Eol e) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + eol(e, i);
  return out;
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with "=" for the digits a
// short last group lacks: 12 bytes give 16 characters, 13 give 20 ending in "==", 14 give 20
// ending in "=".
std::vector<std::string> base64_lines(std::string_view in, bool padded) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    s += abc[v >> 18];
    s += abc[v >> 12 & 63];
    s += i + 1 < in.size() ? abc[v >> 6 & 63] : '=';
    s += i + 2 < in.size() ? abc[v & 63] : '=';
  }
  // The padding goes before the split into lines, so only the end of the last line differs between
  // the two forms.
  if (!padded)
    while (!s.empty() && s.back() == '=') s.pop_back();
  std::vector<std::string> lines;
  // 76 characters is MIME's limit for an encoded line and a multiple of four, so no group is split
  // and a full line holds 57 bytes. 4909 bytes without padding are 6546 characters: 86 full lines
  // and one of 10.
  for (std::size_t i = 0; i < s.size(); i += 76) lines.push_back(s.substr(i, 76));
  return lines;
}

// Content that is taken as a PDF attachment, so that its bytes come back as a candidate.
std::string pdf_content(std::size_t size) {
  // Each byte after the nine header bytes depends on its position, so a lost or shifted byte shows
  // up. Positions 9, 10 and 11 give 66, 73 and 80; the long contents run through all 256 values,
  // CR and LF among them.
  std::string s = "%PDF-1.4\n";
  for (std::size_t i = s.size(); i < size; ++i) s += static_cast<char>((i * 7 + 3) % 256);
  s.resize(size);
  return s;
}

struct Case {
  std::string label;
  std::string mail;
};

// Builds a multipart mail with one PDF part. The empty strings in the head end the mail's headers
// and the part's headers. Without final_break the body's trailing breaks are cut and eol(body_eol,
// 0) stands before the closing boundary, so a Mixed body of two lines has CRLF there instead of
// LF.
Case make_mail(const std::string& label, Eol header_eol, Eol body_eol, const std::string& encoding,
               const std::vector<std::string>& body_lines, bool final_break = true) {
  std::vector<std::string> head = {"From: a@example.org",
                                   "MIME-Version: 1.0",
                                   "Content-Type: multipart/mixed; boundary=\"grenze\"",
                                   "",
                                   "--grenze",
                                   "Content-Type: application/pdf; name=\"r.pdf\"",
                                   "Content-Transfer-Encoding: " + encoding,
                                   ""};
  std::string body = join_lines(body_lines, body_eol);
  if (!final_break) body.erase(body.find_last_not_of("\r\n") + 1);
  return {label, join_lines(head, header_eol) + body + (final_break ? "" : eol(body_eol, 0)) + "--grenze--" +
                     eol(body_eol, 1)};
}

// Gives 20 mails for each of the six ending pairs, 120 in all: 14 in base64, four in
// quoted-printable, one single part and one attached mail.
std::vector<Case> cases() {
  std::vector<Case> out;
  const std::vector<std::pair<Eol, Eol>> endings = {{Eol::Crlf, Eol::Crlf},   {Eol::Lf, Eol::Lf},
                                                    {Eol::Crlf, Eol::Lf},     {Eol::Lf, Eol::Crlf},
                                                    {Eol::Mixed, Eol::Mixed}, {Eol::Crlf, Eol::Mixed}};
  for (const auto& [h, b] : endings) {
    const std::string ends = std::string(eol_name(h)) + "/" + eol_name(b);
    // 12, 13 and 14 leave 0, 1 and 2 bytes over after groups of three, and so do 4908, 4909 and
    // 4910; 9622 leaves 1.
    for (std::size_t size : {12u, 13u, 14u, 4908u, 4909u, 4910u, 9622u})
      for (bool padded : {true, false})
        out.push_back(make_mail("base64 " + std::to_string(size) + (padded ? " padded " : " unpadded ") + ends, h, b,
                                "base64", base64_lines(pdf_content(size), padded)));
    // The last line of quoted-printable content: a final ">", a soft break, an encoded blank.
    out.push_back(make_mail("qp ends in > " + ends, h, b, "quoted-printable", {"%PDF-1.4", "<a>Rechnung</a>"}, false));
    out.push_back(make_mail("qp ends in > and a break " + ends, h, b, "quoted-printable", {"%PDF-1.4", "<a>x</a>"}));
    // A "=" at the end of a line joins it with the next, so the text reads "lange Zeile". The
    // second soft break is followed by an empty line, whose own break stands before the boundary.
    out.push_back(
        make_mail("qp soft break " + ends, h, b, "quoted-printable", {"%PDF-1.4", "<a>lang=", "e Zeile</a>=", ""}));
    out.push_back(make_mail("qp =3E and =20 " + ends, h, b, "quoted-printable", {"%PDF-1.4", "<a>x=20</a=3E"}, false));
    // A mail that is one part, and the part inside an attached mail.
    const std::vector<std::string> single = {"From: a@example.org", "MIME-Version: 1.0",
                                             "Content-Type: application/pdf", "Content-Transfer-Encoding: base64", ""};
    // There is no boundary here: the content runs to the end of the mail, its last line break
    // included.
    out.push_back(
        {"single part " + ends, join_lines(single, h) + join_lines(base64_lines(pdf_content(4910), true), b)});
    const Case inner = make_mail("", h, b, "base64", base64_lines(pdf_content(4909), false));
    const std::vector<std::string> outer = {"From: a@example.org",
                                            "MIME-Version: 1.0",
                                            "Content-Type: multipart/mixed; boundary=\"aussen\"",
                                            "",
                                            "--aussen",
                                            "Content-Type: message/rfc822",
                                            ""};
    // The inner mail already ends with a line break of its own; the added one belongs to the outer
    // boundary.
    out.push_back({"attached mail " + ends, join_lines(outer, h) + inner.mail + eol(b, 0) + "--aussen--" + eol(b, 1)});
  }
  return out;
}

// A lone "-" stands for content of zero bytes. Digits are read in pairs, and std::stoi throws on a
// pair that does not start with a hex digit.
std::string unhex(std::string_view hex) {
  if (hex == "-") return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// The decoded bytes of each case's one leaf part, by Python's email package.
std::vector<std::string> python_decoded(const std::vector<Case>& all) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("mime-reference-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string command = std::string("python3 '") + LR_SOURCE_DIR + "/tests/msg/mime_reference.py'";
  for (std::size_t i = 0; i < all.size(); ++i) {
    const fs::path p = dir / (std::to_string(i) + ".eml");
    // Binary mode keeps the line endings as built. The temporary stream closes at the end of the
    // statement, so the file is complete before Python reads it.
    std::ofstream(p, std::ios::binary) << all[i].mail;
    command += " '" + p.string() + "'";
  }
  std::vector<std::string> out;
  FILE* f = ::popen(command.c_str(), "r");
  if (f) {
    std::string text;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    // Output counts only when the script ends with status 0. Otherwise the list stays empty, and
    // the caller's size check fails the test.
    if (::pclose(f) == 0) {
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        out.push_back(unhex(std::string_view(text).substr(at, end - at)));
        at = end == std::string::npos ? text.size() : end + 1;
      }
    }
  }
  fs::remove_all(dir);
  return out;
}

TEST(TransferDecoding, AttachmentBytesEqualPythonsEmailPackage) {
  const std::vector<Case> all = cases();
  const std::vector<std::string> expected = python_decoded(all);
  // Answers are matched to mails by index alone, so the counts must agree before the loop reads
  // expected[i].
  ASSERT_EQ(expected.size(), all.size()) << "python3 gave no answer for every mail";
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].label);
    const auto r = read_eml(all[i].mail);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->candidates.size(), 1u);
    const std::string& got = r->candidates[0].bytes;
    // The sizes are compared on their own because the check of the bytes prints only true or
    // false, not thousands of binary characters.
    EXPECT_EQ(got.size(), expected[i].size());
    EXPECT_TRUE(got == expected[i]);
  }
}

}  // namespace
}  // namespace lr
