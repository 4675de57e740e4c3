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
#include "tests/support/mail_fixtures.h"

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

void write_file(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Writes the two mails into dir; the .msg is made with `gsf createole`.
void make_mails(const fs::path& dir) {
  const std::string pdf = pdf_attachment();
  write_file(dir / "rechnung.eml",
             "MIME-Version: 1.0\r\nSubject: Rechnung\r\nFrom: a@example.org\r\n"
             "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nAnbei.\r\n"
             "--b\r\nContent-Type: application/pdf; name=rechnung.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                 lr::test::base64(pdf) + "--b--\r\n");
  write_file(dir / "rechnung.msg", lr::test::make_msg("Rechnung", {{"rechnung.pdf", pdf}}));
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
  if (outlook) (void)lr::read_msg(*bytes);
  else (void)lr::read_eml("MIME-Version: 1.0\r\nContent-Type: application/pdf\r\n\r\n%PDF-\r\n");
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
  make_mails(dir);
  int rc = 0;
  for (const char* name : {"rechnung.eml", "rechnung.msg"}) {
    const std::string cmd =
        "'" + fs::read_symlink("/proc/self/exe").string() + "' --measure '" + (dir / name).string() + "'";
    const int r = std::system(cmd.c_str());
    if (r != 0) rc = 2;
  }
  fs::remove_all(dir);
  if (rc == 2) std::printf("more than one copy of the attachment\n");
  return rc;
}
