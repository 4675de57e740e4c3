// The comparison on the corpus's hybrid PDFs, with page texts taken out by
// Poppler's pdftotext in layout mode as a stand-in for the window's texts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/compare/compare.h"
#include "core/compare/match.h"
#include "core/invoice/parse_invoice.h"
#include "core/pdf/read_pdf.h"
#include "core/xml/decode.h"
#include "tests/compare/embedded_invoice.h"
#include "tests/support/support.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that pdftotext
// runs with the environment of the test.
extern char** environ;

namespace fs = std::filesystem;

namespace lr {
namespace {

// Page texts of one PDF (pdftotext ends every page with a form feed); nothing
// when pdftotext fails.
std::optional<std::vector<std::string>> page_texts(const fs::path& pdf) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added: the write end must become its
  // standard output before both pipe descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // A named local, because argv needs a writable char pointer that stays valid until the spawn has
  // returned.
  std::string path = pdf.string();
  std::vector<char*> argv{const_cast<char*>("pdftotext"),
                          const_cast<char*>("-layout"),
                          const_cast<char*>("-enc"),
                          const_cast<char*>("UTF-8"),
                          path.data(),
                          const_cast<char*>("-"),
                          nullptr};
  pid_t pid = 0;
  // Returns an error number instead of setting errno; zero means that the child was started.
  const int spawned = posix_spawnp(&pid, "pdftotext", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or the read loop would never see the end of the
  // output.
  close(fds[1]);
  std::string out;
  char buf[65536];
  // The output is drained before waitpid: a child with more text than the pipe holds would
  // otherwise block while the parent waits for it. The loop is skipped when nothing was spawned,
  // and an interrupted read is repeated.
  for (ssize_t n; spawned == 0 && (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  // Being ended by a signal counts as failure too, so partial output is not taken for the page
  // texts.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<std::string> pages;
  std::size_t from = 0;
  // A form feed closes a page, even an empty one, so page numbers stay right: "A\f\fB\f" gives
  // "A", "" and "B".
  for (std::size_t ff; (ff = out.find('\f', from)) != std::string::npos; from = ff + 1)
    pages.push_back(out.substr(from, ff - from));
  // Text after the last form feed becomes a page of its own; output that ends with a form feed
  // adds none.
  if (from < out.size()) pages.push_back(out.substr(from));
  return pages;
}

struct Sample {
  fs::path path;
  std::optional<std::vector<std::string>> pages;
};

std::vector<Sample> hybrid_samples() {
  std::vector<Sample> samples;
  for (const auto& e : fs::recursive_directory_iterator(test::corpus("zugferd")))
    if (e.path().extension() == ".pdf") samples.push_back({e.path(), std::nullopt});
  // Directory iteration has no fixed order; sorting makes the runs repeatable.
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.path < b.path; });
  // One pdftotext per file, several at once.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0 when the number is unknown, so at least one worker is
  // forced.
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (unsigned w = 0; w < n; ++w)
    workers.emplace_back([&] {
      // The atomic counter gives each index to one worker. No two threads write the same sample
      // and the vector keeps its size meanwhile, so no lock is needed.
      for (std::size_t i; (i = next++) < samples.size();) samples[i].pages = page_texts(samples[i].path);
    });
  // The workers use local variables by reference and have to end before samples is returned.
  for (auto& t : workers) t.join();
  return samples;
}

using test::embedded_invoice;

// Compares whole path components, so a folder or file name that merely contains "correct" does not
// count.
bool in_correct_folder(const fs::path& p) {
  for (const auto& part : p)
    if (part == "correct") return true;
  return false;
}

// Values whose visible text really differs from the embedded XML.
struct KnownDifference {
  const char* file;
  const char* bt;
  const char* why;
} const KNOWN_DIFFERENCES[] = {
    {"ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_Haftpflichtversicherung_Versicherungssteuer.pdf", "BT-1",
     "the PDF prints 01.234.567.8, the XML 01.234.567.8-2014-1"},
    {"ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20151008_504.pdf", "BT-2",
     "the PDF is dated 08.10.2015, the XML 2014-10-08"},
    {"ZUGFeRDv1/fail/Mustangproject/fail2.pdf", "BT-2", "the PDF is dated 08.10.2015, the XML 2014-10-08"},
    {"ZUGFeRDv2/fail/ZUGFeRD_2.0_fully_compliant_complete.pdf", "BT-115",
     "the PDF's total is 37.763,70, the XML's amount due 39077.22"},
};

// The table's paths start below the zugferd folder, while rel starts at the corpus root, hence the
// prefix. Returns the reason, or null when the value is expected to be found.
const char* known_difference(const std::string& rel, std::string_view bt) {
  for (const auto& k : KNOWN_DIFFERENCES)
    if (rel == std::string("zugferd/") + k.file && bt == k.bt) return k.why;
  return nullptr;
}

const CompareItem* find_item(const CompareResult& r, std::string_view bt) {
  for (const auto& it : r.items)
    if (it.bt == bt) return &it;
  return nullptr;
}

TEST(CompareCorpus, KeyValuesStandInThePageTexts) {
  const std::vector<Sample> samples = hybrid_samples();
  // Keeps the test from passing on an empty or incomplete corpus.
  ASSERT_GT(samples.size(), 50u);
  int compared = 0, known = 0;
  for (const auto& s : samples) {
    const std::string rel = fs::relative(s.path, test::corpus("")).string();
    SCOPED_TRACE(rel);
    ASSERT_TRUE(s.pages) << "pdftotext failed";
    auto inv = embedded_invoice(s.path);
    if (!inv) continue;  // no readable invoice XML inside
    ++compared;
    const CompareResult r = compare_invoice_with_pdf(*inv, *s.pages);
    EXPECT_NE(r.verdict, CompareVerdict::NotCompared);

    // The amount due is compared as the gross total when both are written alike.
    const bool due_is_gross = inv->totals.payable && inv->totals.payable == inv->totals.taxInclusive;
    const std::pair<const char*, const Text*> keys[] = {
        {"BT-27", &inv->seller.name},
        {"BT-1", &inv->number},
        {"BT-2", &inv->issueDate},
        {"BT-115", &inv->totals.payable},
    };
    for (const auto& [bt, value] : keys) {
      if (!*value) continue;
      // When the amount due equals the gross total there is no BT-115 item, so its result is read
      // from BT-112. The table of known differences is still asked for BT-115.
      const CompareItem* it = find_item(r, due_is_gross && std::string_view(bt) == "BT-115" ? "BT-112" : bt);
      ASSERT_TRUE(it) << bt;
      if (const char* why = known_difference(rel, bt)) {
        ++known;
        // A listed value must not be found. If it is, the entry is out of date and the test says
        // so.
        EXPECT_NE(it->status, MatchStatus::Found) << bt << " no longer differs: " << why;
        continue;
      }
      EXPECT_EQ(to_text(it->status), "found") << bt << " " << it->xmlValue;
      if (std::string_view(bt) == "BT-115" && in_correct_folder(s.path)) {
        EXPECT_NE(it->status, MatchStatus::Conflict);
      }
    }
  }
  EXPECT_GT(compared, 50);
  // Each table entry must have been met: with four entries, a renamed or unreadable file would
  // leave the count at three.
  EXPECT_EQ(known, static_cast<int>(std::size(KNOWN_DIFFERENCES)));
}

}  // namespace
}  // namespace lr
