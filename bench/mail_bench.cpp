// Memory and time of reading a mail whose attachment is a 10 MB PDF, as .eml
// (base64) and as Outlook .msg: the peak resident memory that the reading
// adds on top of the mail file already in memory, against the attachment's
// size. The target is at most one copy of the attachment.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/docs/docs.h"
#include "app/msg/mail.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttachment = 10 * 1024 * 1024;

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// Starts a new peak at the present resident size (Linux: clear_refs 5).
bool reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

std::string pdf_attachment() {
  std::string pdf = "%PDF-1.7\n";
  std::uint32_t x = 12345;
  while (pdf.size() < kAttachment) {
    x = x * 1103515245 + 12345;
    pdf += static_cast<char>(x >> 16);
  }
  return pdf;
}

std::string base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(in.size() / 3 * 4 + in.size() / 57 * 2 + 8);
  std::size_t i = 0;
  for (int col = 0; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += {abc[v >> 18], abc[v >> 12 & 63], abc[v >> 6 & 63], abc[v & 63]};
    if (++col == 19) {
      out += "\r\n";
      col = 0;
    }
  }
  if (i < in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                       (i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) << 8 : 0);
    out += {abc[v >> 18], abc[v >> 12 & 63], i + 1 < in.size() ? abc[v >> 6 & 63] : '=', '='};
  }
  return out + "\r\n";
}

void write_file(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Writes the two mails into dir; the .msg is made with `gsf createole`.
bool make_mails(const fs::path& dir) {
  const std::string pdf = pdf_attachment();
  write_file(dir / "rechnung.eml",
             "MIME-Version: 1.0\r\nSubject: Rechnung\r\nFrom: a@example.org\r\n"
             "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nAnbei.\r\n"
             "--b\r\nContent-Type: application/pdf; name=rechnung.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                 base64(pdf) + "--b--\r\n");
  const fs::path tree = dir / "tree";
  fs::create_directories(tree / "__attach_version1.0_#00000000");
  write_file(tree / "__properties_version1.0", std::string(32, '\0'));
  write_file(tree / "__attach_version1.0_#00000000" / "__substg1.0_3704001E", "rechnung.pdf");
  write_file(tree / "__attach_version1.0_#00000000" / "__substg1.0_37010102", pdf);
  const std::string cmd = "cd '" + tree.string() + "' && gsf createole '" + (dir / "rechnung.msg").string() +
                          "' __properties_version1.0 '__attach_version1.0_#00000000' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// In a process of its own, so that nothing else has touched its peak.
int measure(const fs::path& mail) {
  auto bytes = lr::read_input_file(mail);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  const bool outlook = mail.extension() == ".msg";
  // Library set-up (type system, charset tables) is paid once per process,
  // not per mail: done on a small mail before the peak is taken.
  if (outlook)
    (void)lr::read_msg(*bytes);
  else
    (void)lr::read_eml("MIME-Version: 1.0\r\nContent-Type: application/pdf\r\n\r\n%PDF-\r\n");
  malloc_trim(0);
  if (!reset_peak()) {
    std::fprintf(stderr, "Spitzenwert lässt sich nicht zurücksetzen (/proc/self/clear_refs)\n");
    return 1;
  }
  const long base = status_kib("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  auto read = outlook ? lr::read_msg(*bytes) : lr::read_eml(*bytes);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long peak = status_kib("VmHWM:");
  if (!read || read->candidates.size() != 1 || read->candidates[0].bytes.size() != kAttachment) {
    std::fprintf(stderr, "%s: Anhang nicht gelesen\n", mail.c_str());
    return 1;
  }
  const double added = (peak - base) / 1024.0, attachment = kAttachment / 1048576.0;
  std::printf("%-14s file %6.1f MiB  attachment %5.1f MiB  peak added %6.1f MiB (%.2f copies)  %7.1f ms\n",
              mail.filename().c_str(), bytes->size() / 1048576.0, attachment, added, added / attachment, ms);
  return added <= attachment * 1.05 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--measure") return measure(argv[2]);
  char tmpl[] = "/tmp/mail-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  int rc = make_mails(dir) ? 0 : 1;
  for (const char* name : {"rechnung.eml", "rechnung.msg"}) {
    if (rc == 1) break;
    const std::string cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' --measure '" + (dir / name).string() + "'";
    const int r = std::system(cmd.c_str());
    if (r != 0) rc = 2;
  }
  fs::remove_all(dir);
  if (rc == 2) std::printf("more than one copy of the attachment\n");
  return rc;
}
