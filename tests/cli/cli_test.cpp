// End to end: the built program with a private configuration and temporary
// folder, its output and its exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <thread>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include "app/outlook/addin.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/support.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using lr::test::slurp;

namespace fs = std::filesystem;
using json = nlohmann::json;
using Args = std::vector<std::string>;

const fs::path kCorpus = LR_CORPUS_DIR;
const std::string kUsage =
    "Aufruf: \"LORVA R-Udizodod.exe\" --check <Datei> [<Datei> …] [--json | --text] [--full] [--xml] "
    "[--out <Ausgabedatei>]\n";
const std::string kTermsMessage =
    "Bitte das Programm einmal öffnen und die Erststart-Bestätigung abgeben. Danach steht die Prüfung "
    "auch hier zur Verfügung.";
const std::string kHead = "LORVA | Z-Adazezav Ezizoz 1.0.4 – Prüfbericht\n";
const std::string kNameNote =
    "PDF und XML aufgrund des Dateinamens zusammen angezeigt; Zusammengehörigkeit nicht bestätigt";
const std::string kTogetherNote =
    "PDF und XML gemeinsam geöffnet und zusammen angezeigt; Zusammengehörigkeit nicht bestätigt";

const fs::path kValid = kCorpus / "en16931/cii/examples/CII_example1.xml";    // passes
const fs::path kBadIban = kCorpus / "en16931/cii/examples/CII_example3.xml";  // own IBAN rule fails
const fs::path kHybrid = kCorpus / "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC/zugferd_2p1_BASIC_Einfach.pdf";
const fs::path kZf1 = kCorpus / "zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_BASIC_Rechnungskorrektur.pdf";

// A PDF without any embedded file.
const std::string kPlainPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] "
    "/Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

struct Outcome {
  int code = -1;
  std::string out, err;
};

// One private world per test: HOME, XDG_CONFIG_HOME and TMPDIR of its own,
// the program started in its root folder.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"home", "xdg", "tmp"}) fs::create_directories(root_ / d);
    spit(root_ / "plain.pdf", kPlainPdf);
    spit(root_ / "broken.xml", "<Invoice><kaputt>");
  }

  void accept_terms() {
    const fs::path dir = root_ / "xdg" / "LORVA EDV" / "R-Udizodod";
    fs::create_directories(dir);
    spit(dir / "terms.json", R"({"version":"2026-11-04"})");
  }

  Outcome run(const Args& args) { return run_program(LR_BINARY, args); }

  Outcome run_program(const std::string& binary, const Args& args, const Args& extra_env = {}) {
    return finish(start_program(binary, args, extra_env));
  }

  struct Started {
    pid_t pid = -1;
    fs::path out, err;
  };

  // Starts the program in the private world (plus extra_env); tag names its
  // output files, so that programs running side by side keep theirs apart.
  Started start_program(const std::string& binary, const Args& args, const Args& extra_env = {},
                        const std::string& tag = "") {
    std::vector<std::string> env = {"HOME=" + (root_ / "home").string(), "XDG_CONFIG_HOME=" + (root_ / "xdg").string(),
                                    "TMPDIR=" + (root_ / "tmp").string()};
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    Started started{.out = root_ / (".stdout" + tag), .err = root_ / (".stderr" + tag)};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, root_.c_str());
    const int rc = ::posix_spawn(&started.pid, binary.c_str(), &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << binary;
      started.pid = -1;
    }
    return started;
  }

  Outcome finish(const Started& started) {
    Outcome r;
    if (started.pid <= 0) return r;
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(started.out);
    r.err = slurp(started.err);
    fs::remove(started.out);
    fs::remove(started.err);
    return r;
  }

  lr::test::TempFolder tmp_{"lr-cli"};
  const fs::path root_ = tmp_.dir();
};

TEST_F(Cli, UsageComesBeforeTheGateAndTheGateAnswersInBothFormats) {
  struct Case {
    Args args;
    int code;
    std::string out, err;
  };
  json terms = {{"apiVersion", "1.0"}, {"error", "terms"}, {"message", kTermsMessage}};
  const std::vector<Case> cases = {
      {{"--check"}, 10, "", kUsage},
      {{"a.xml", "--check", "--text"}, 10, "", kUsage},  // files before --check are not read
      {{"--check", "--out", "x.xml"}, 10, "", kUsage},
      {{"--check", kValid.string()}, 21, terms.dump(2) + "\n", ""},
      {{"--check", "--text", kValid.string()}, 21, kTermsMessage + "\n", ""},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    const std::string what = json(c.args).dump();
    EXPECT_EQ(r.code, c.code) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
  // Without --check the window starts; without a display that is a German line and no success.
  const Outcome plain = run({"rechnung.xml"});
  EXPECT_NE(plain.code, 0);
  EXPECT_NE(plain.err.find("Das Programmfenster lässt sich nicht öffnen"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.out, "");
}

TEST_F(Cli, CorpusInvoicesGiveTheCodesOfTheTable) {
  accept_terms();
  struct Case {
    fs::path file;
    std::string code;
    int exit;
    std::string kind;
    json email = nullptr;  // the mail facts of an invoice attached to a mail
  };
  // The valid invoice attached to a mail and to an Outlook message.
  const std::string invoice = slurp(kValid);
  spit(root_ / "post.eml",
       "MIME-Version: 1.0\r\nSubject: =?UTF-8?Q?Rechnung_f=C3=BCr_Mai?=\r\nFrom: Lieferant <l@example.org>\r\n"
       "To: einkauf@example.org\r\nDate: Fri, 02 May 2025 10:15:00 +0200\r\n"
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nAnbei.\r\n"
       "--b\r\nContent-Type: application/xml; name=rechnung.xml\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           lr::test::base64(invoice) + "--b\r\nContent-Type: image/png; name=logo.png\r\n\r\nPNG\r\n--b--\r\n");
  spit(root_ / "post.msg", lr::test::make_msg("Outlook-Rechnung", {{"rechnung.xml", invoice}}));
  const json xml_attachment = {
      {"mime", "application/xml"}, {"name", "rechnung.xml"}, {"size", invoice.size()}, {"used", true}};
  const std::vector<Case> cases = {
      {kValid, "passed", 0, "xml"},
      {kZf1, "profile_not_checked", 2, "zugferd"},
      {kBadIban, "failed", 3, "xml"},
      {root_ / "broken.xml", "xml_unreadable", 3, "xml"},
      {root_ / "plain.pdf", "no_einvoice", 4, "pdf"},
      {root_ / "post.eml",
       "passed",
       0,
       "xml",
       {{"attachments", {xml_attachment, {{"mime", "image/png"}, {"name", "logo.png"}, {"size", 3}, {"used", false}}}},
        {"date", "2025-05-02T10:15:00+02:00"},
        {"fileName", "post.eml"},
        {"from", "Lieferant <l@example.org>"},
        {"subject", "Rechnung für Mai"},
        {"to", "einkauf@example.org"}}},
      {root_ / "post.msg",
       "passed",
       0,
       "xml",
       {{"attachments", {{{"mime", ""}, {"name", "rechnung.xml"}, {"size", invoice.size()}, {"used", true}}}},
        {"date", nullptr},
        {"fileName", "post.msg"},
        {"from", nullptr},
        {"subject", "Outlook-Rechnung"},
        {"to", nullptr}}},
  };
  for (const Case& c : cases) {
    const Outcome r = run({"--check", c.file.string()});
    ASSERT_EQ(r.code, c.exit) << c.file << "\n" << r.err;
    const json answer = json::parse(r.out);
    EXPECT_EQ(answer["apiVersion"], "1.0");
    EXPECT_EQ(answer["program"], json({{"name", "LORVA | Z-Adazezav Ezizoz"}, {"version", "1.0.4"}}));
    EXPECT_EQ(answer["overall"], c.code) << c.file;
    EXPECT_EQ(answer["errors"], json::array());
    ASSERT_EQ(answer["results"].size(), 1u);
    const json& result = answer["results"][0];
    EXPECT_EQ(result["result"]["code"], c.code);
    EXPECT_EQ(result["kind"], c.kind);
    EXPECT_EQ(result["email"], c.email) << c.file;
    if (c.email.is_null()) {
      EXPECT_EQ(result["files"][0]["path"], c.file.string());
    } else {
      EXPECT_EQ(result["files"][0]["path"], nullptr);  // a part cut out of a mail has no path of its own
      EXPECT_EQ(result["files"][0]["name"], "rechnung.xml");
      EXPECT_EQ(result["invoice"]["number"], "12115118");
    }
    EXPECT_EQ(result["report"].get<std::string>().rfind(kHead, 0), 0u);
    EXPECT_FALSE(result.contains("invoiceData"));
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find("\n{\n  \"apiVersion\""), std::string::npos);  // one answer only
  }
  // The text form of the same check, and --text overridden by --json.
  const Outcome text = run({"--check", "--text", kValid.string()});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.out.rfind(kHead, 0), 0u);
  EXPECT_NE(text.out.find("\nDatei:      CII_example1.xml\n"), std::string::npos);
  EXPECT_TRUE(text.out.ends_with("Keine Steuer- oder Rechtsberatung.\n"));
  const Outcome both = run({"--check", "--text", "--json", "--full", kValid.string()});
  EXPECT_EQ(both.code, 0);
  const json answer = json::parse(both.out);
  EXPECT_EQ(answer["results"][0]["invoiceData"]["number"], "12115118");
}

TEST_F(Cli, TextReportMatchesTheGoldenFile) {
  accept_terms();
  const Outcome r = run({"--check", "--text", kBadIban.string()});
  ASSERT_EQ(r.code, 3) << r.err;
  ASSERT_TRUE(r.out.ends_with("\n"));
  const std::string report = r.out.substr(0, r.out.size() - 1);
  const fs::path golden = fs::path(LR_SOURCE_DIR) / "tests/cli/golden/CII_example3.txt";
  if (std::getenv("LR_UPDATE_GOLDEN")) spit(golden, report);
  EXPECT_EQ(report, slurp(golden));
}

TEST_F(Cli, HybridPdfIsCheckedThroughItsEmbeddedXml) {
  accept_terms();
  const Outcome r = run({"--check", kHybrid.string()});
  const json answer = json::parse(r.out);
  ASSERT_EQ(answer["results"].size(), 1u);
  const json& result = answer["results"][0];
  EXPECT_EQ(result["kind"], "zugferd");
  ASSERT_EQ(result["files"].size(), 2u);
  EXPECT_EQ(result["files"][0]["source"], "file");
  EXPECT_EQ(result["files"][1]["source"], "embedded");
  EXPECT_EQ(result["files"][1]["path"], nullptr);
  EXPECT_TRUE(result["invoice"].is_object());
  EXPECT_TRUE(result["result"]["en16931Data"].get<bool>());
  const std::string line = "\nDatei:      zugferd_2p1_BASIC_Einfach.pdf + " +
                           result["files"][1]["name"].get<std::string>() + " (eingebettet)\n";
  EXPECT_NE(result["report"].get<std::string>().find(line), std::string::npos);
}

// Hybrid PDFs whose small stored XML inflates many times over, more than a
// small memory budget admits at once: each waits its turn, and every one is
// answered, in the order given, as it is alone.
TEST_F(Cli, CompressedPdfsBeyondTheMemoryBudgetAreAllAnswered) {
  accept_terms();
  spit(root_ / "xdg" / "LORVA EDV" / "R-Udizodod" / "settings.json", R"({"memoryBudgetMiB":64})");
  const fs::path source =
      kCorpus / "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_2_Teilrechnung.pdf";
  const fs::path pdf = root_ / "inflating.pdf";
  const std::string make = "/usr/bin/python3 " LR_SOURCE_DIR "/bench/make_inflating_pdf.py '" + source.string() +
                           "' 1000000 '" + pdf.string() + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << "python3-pikepdf is needed";
  const Outcome alone = run({"--check", pdf.string()});
  const json one = json::parse(alone.out);
  ASSERT_EQ(one["results"].size(), 1u);

  Args args = {"--check"};
  for (int i = 1; i <= 8; ++i) {
    const fs::path copy = root_ / ("kopie-" + std::to_string(i) + ".pdf");
    fs::copy_file(pdf, copy);
    args.push_back(copy.string());
  }
  const Outcome r = run(args);
  EXPECT_EQ(r.code, alone.code) << r.err;
  const json answer = json::parse(r.out);
  ASSERT_EQ(answer["results"].size(), 8u);
  EXPECT_TRUE(answer["errors"].empty());
  for (int i = 0; i < 8; ++i) {
    const json& result = answer["results"][static_cast<std::size_t>(i)];
    EXPECT_EQ(result["files"][0]["name"], "kopie-" + std::to_string(i + 1) + ".pdf");
    EXPECT_EQ(result["result"]["code"], one["results"][0]["result"]["code"]) << i;
    EXPECT_EQ(result["findings"].size(), one["results"][0]["findings"].size()) << i;
  }
}

TEST_F(Cli, PdfAndXmlOpenedTogetherArePairedWithTheirNote) {
  accept_terms();
  fs::copy_file(root_ / "plain.pdf", root_ / "rechnung.pdf");
  fs::copy_file(kValid, root_ / "RECHNUNG.xml");
  struct Case {
    Args files;
    std::string note;
  };
  for (const Case& c : std::vector<Case>{{{"rechnung.pdf", "RECHNUNG.xml"}, kNameNote},
                                         {{"plain.pdf", kBadIban.string()}, kTogetherNote}}) {
    Args args = {"--check"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Outcome r = run(args);
    const json answer = json::parse(r.out);
    ASSERT_EQ(answer["results"].size(), 1u) << c.note;
    const json& result = answer["results"][0];
    EXPECT_EQ(result["kind"], "pair");
    EXPECT_EQ(result["pairNote"], c.note);
    ASSERT_EQ(result["files"].size(), 2u);
    EXPECT_EQ(result["files"][0]["path"], c.files[0]);
    EXPECT_EQ(result["files"][1]["path"], c.files[1]);
    EXPECT_EQ(result["files"][1]["source"], "file");
    EXPECT_NE(result["report"].get<std::string>().find("\nHinweis:    " + c.note + "\n"), std::string::npos);
    EXPECT_EQ(r.code, result["result"]["code"] == "passed" ? 0 : 3) << result["result"]["code"];
  }
}

TEST_F(Cli, MissingFilesShowInErrorsAndInTheExitCode) {
  accept_terms();
  const std::string missing = (root_ / "fehlt.xml").string();
  // A readable passing invoice beside a missing one must not end as success.
  const Outcome mixed = run({"--check", kValid.string(), missing});
  EXPECT_EQ(mixed.code, 3);
  const json answer = json::parse(mixed.out);
  EXPECT_EQ(answer["overall"], "passed");  // load failures stay out of overall
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_EQ(answer["errors"][0]["path"], missing);
  EXPECT_FALSE(answer["errors"][0]["message"].get<std::string>().empty());
  EXPECT_EQ(answer["results"].size(), 1u);

  const Outcome text = run({"--check", "--text", kValid.string(), missing});
  EXPECT_EQ(text.code, 3);
  EXPECT_NE(text.out.find("Rechtsberatung.\nFehler: " + missing + " – "), std::string::npos);

  const Outcome none = run({"--check", missing, "--text"});
  EXPECT_EQ(none.code, 10);
  EXPECT_EQ(none.out.rfind("\nFehler: " + missing + " – ", 0), 0u);
  const Outcome none_json = run({"--check", missing});
  EXPECT_EQ(json::parse(none_json.out)["overall"], nullptr);
  EXPECT_EQ(json::parse(none_json.out)["results"], json::array());
}

TEST_F(Cli, OutFileHoldsTheAnswerExactly) {
  accept_terms();
  const Outcome shown = run({"--check", "--text", kBadIban.string()});
  const Outcome to_file = run({"--check", "--text", kBadIban.string(), "--out", "bericht.txt"});
  EXPECT_EQ(to_file.code, shown.code);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(slurp(root_ / "bericht.txt") + "\n", shown.out);

  // "--out" takes the next argument whatever it is; a trailing one is ignored.
  spit(root_ / "--json", "alt");
  const Outcome json_file = run({"--check", "--out", "--json", kValid.string()});
  EXPECT_EQ(json_file.code, 0);
  const std::string written = slurp(root_ / "--json");
  EXPECT_EQ(written.front(), '{');
  EXPECT_EQ(written.back(), '}');
  EXPECT_EQ(json::parse(written)["overall"], "passed");
  const Outcome trailing = run({"--check", kValid.string(), "--out"});
  EXPECT_EQ(trailing.out, written + "\n");

  // The gate's answer goes to the file as well.
  fs::remove(root_ / "xdg" / "LORVA EDV" / "R-Udizodod" / "terms.json");
  const Outcome refused = run({"--check", "--text", kValid.string(), "--out", "gate.txt"});
  EXPECT_EQ(refused.code, 21);
  EXPECT_EQ(slurp(root_ / "gate.txt"), kTermsMessage);
}

TEST_F(Cli, OutFileFailuresAreNoSuccess) {
  accept_terms();
  fs::copy_file(kValid, root_ / "r.xml");
  fs::create_directory(root_ / "sub");
  fs::create_symlink(root_ / "r.xml", root_ / "link.xml");
  const std::string before = slurp(root_ / "r.xml");

  const Outcome unwritable = run({"--check", "r.xml", "--out", "fehlt/bericht.json"});
  EXPECT_EQ(unwritable.code, 10);
  EXPECT_EQ(unwritable.err.rfind("Ausgabedatei konnte nicht geschrieben werden: ", 0), 0u) << unwritable.err;
  EXPECT_EQ(unwritable.out, "");

  // An output file that is one of the inputs, however spelled, is refused.
  for (const std::string& out : Args{"r.xml", "sub/../r.xml", (root_ / "r.xml").string(), "link.xml"}) {
    const Outcome r = run({"--check", "--text", "r.xml", "--out", out});
    EXPECT_EQ(r.code, 10) << out;
    EXPECT_NE(r.err.find("Ausgabedatei"), std::string::npos) << out;
    EXPECT_EQ(slurp(root_ / "r.xml"), before) << out;
  }
  const Outcome via_link = run({"--check", "link.xml", "--out", "r.xml"});
  EXPECT_EQ(via_link.code, 10);
  EXPECT_EQ(slurp(root_ / "r.xml"), before);
}

// "--outlook-addin" on the registry file of the private configuration folder.
TEST_F(Cli, OutlookAddinModes) {
  const fs::path config = root_ / "xdg" / "LORVA EDV" / "R-Udizodod";
  const std::string missing = "{\"error\":\"Das Outlook-Add-in ist in dieser Installation nicht enthalten.\"}\n";
  // A copy of the program beside the add-in's file, as an installation has it.
  const fs::path program = root_ / "programm";
  fs::create_directories(program / "Outlook");
  spit(program / "Outlook" / "LorvaEDV.RUdizodod.OutlookAddin.dll", "MZ");
  std::error_code ec;
  fs::create_hard_link(LR_BINARY, program / "lorva-rudizodod", ec);
  if (ec) fs::copy_file(LR_BINARY, program / "lorva-rudizodod");
  const std::string installed = (program / "lorva-rudizodod").string();

  struct Step {
    std::string binary;
    Args args;
    int code;
    std::string state;      // of the printed status; empty: no status
    std::string exact_out;  // checked when no status is printed
  };
  const std::vector<Step> steps = {
      {LR_BINARY, {"--outlook-addin"}, 0, "off", ""},
      {LR_BINARY, {"--outlook-addin", "status"}, 0, "off", ""},
      {LR_BINARY, {"--outlook-addin", "irgendwas"}, 0, "off", ""},
      {LR_BINARY, {"--outlook-addin", "preselect-check"}, 0, "", ""},
      // No add-in file beside this program.
      {LR_BINARY, {"--outlook-addin", "on"}, 20, "", missing},
      {LR_BINARY, {"--outlook-addin", "ON"}, 0, "off", ""},
      {LR_BINARY, {"--outlook-addin", "off"}, 0, "off", ""},
      {LR_BINARY, {"--outlook-addin", "preselect-check"}, 3, "", ""},
      {installed, {"--outlook-addin", "on"}, 0, "pending", ""},
      {installed, {"--outlook-addin", "preselect-check"}, 0, "", ""},
      {LR_BINARY, {"--outlook-addin", "status"}, 0, "pending", ""},
      {LR_BINARY, {"--outlook-addin", "off"}, 0, "off", ""},
  };
  for (const Step& s : steps) {
    const Outcome r = run_program(s.binary, s.args);
    const std::string what = s.binary + " " + s.args.back();
    EXPECT_EQ(r.code, s.code) << what << "\n" << r.out << r.err;
    if (s.state.empty()) {
      EXPECT_EQ(r.out, s.exact_out) << what;
      continue;
    }
    EXPECT_EQ(r.out.rfind("{\n  \"bits\": null,\n", 0), 0u) << what << r.out;
    const json status = json::parse(r.out);
    EXPECT_EQ(status["state"], s.state) << what;
    EXPECT_EQ(status.size(), 13u);
    EXPECT_EQ(status["dllAvailable"], s.binary == installed) << what;
  }

  // The probe's 4: a registration key without a readable load behaviour.
  {
    auto registry = lr::reg::file_registry(config / "registry.json");
    std::unique_ptr<lr::reg::Key> key;
    ASSERT_EQ(
        registry->create(lr::reg::Root::CurrentUser, std::string(lr::outlook::kAddinKey), lr::reg::kAllAccess, key),
        lr::reg::kSuccess);
  }
  const Outcome four = run({"--outlook-addin", "preselect-check"});
  EXPECT_EQ(four.code, 4);
  EXPECT_EQ(four.out + four.err, "");
  // A policy refuses "on" with its message.
  {
    auto registry = lr::reg::file_registry(config / "registry.json");
    std::unique_ptr<lr::reg::Key> key;
    ASSERT_EQ(
        registry->create(lr::reg::Root::LocalMachine,
                         "Software\\Policies\\Microsoft\\Office\\16.0\\Outlook\\Resiliency", lr::reg::kAllAccess, key),
        lr::reg::kSuccess);
    key->set("RestrictToList", lr::reg::kDword, lr::reg::dword_data(1));
  }
  const Outcome policy = run_program(installed, {"--outlook-addin", "on"});
  EXPECT_EQ(policy.code, 20);
  EXPECT_EQ(policy.out, "{\"error\":\"" + std::string(lr::outlook::kPolicyText) + "\"}\n");
  // "--check" wins wherever it stands.
  EXPECT_EQ(run({"--outlook-addin", "on", "--check"}).code, 10);
}

// Without reaping it, so that finish() still gets its exit code.
bool still_runs(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The interface's "api.json" once it names port and token, while the program
// pid runs (null when it never did).
json wait_for_api_info(const fs::path& file, pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until && still_runs(pid)) {
    json info = json::parse(slurp(file), nullptr, false);
    if (info.is_object() && info.contains("port") && info.contains("token")) return info;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// The loader's own record of every object a run loaded, dlopen included, in
// the one process (one record file per process id).
struct LoadRecord {
  std::size_t processes = 0;
  std::string text;
  bool loaded(std::string_view name) const { return text.find(name) != std::string::npos; }
  // Programs that ran in the process: more than one after an exec.
  std::size_t programs() const {
    std::size_t n = 0;
    for (auto at = text.find("transferring control:"); at != std::string::npos;
         at = text.find("transferring control:", at + 1))
      ++n;
    return n;
  }
  bool window_libraries() const {
    for (const char* lib : {"libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so",
                            "libsoup-3.0.so", "libgstreamer-1.0.so"})
      if (loaded(lib)) return true;
    return false;
  }
  // The readers' module and each library that only it brings.
  std::vector<std::string> reader_libraries() const {
    std::vector<std::string> found;
    for (const char* lib : {"lorva-rudizodod-readers.so", "libqpdf.so", "libgmime-3.0.so", "libgsf-1.so",
                            "libglib-2.0.so", "libgio-2.0.so", "libgnutls.so"})
      if (loaded(lib)) found.emplace_back(lib);
    return found;
  }
};

LoadRecord read_load_record(const fs::path& dir) {
  LoadRecord r;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++r.processes;
    r.text += slurp(e.path());
  }
  return r;
}

// Only the window loads GTK and WebKit: the check, the add-in's modes, the
// interface and a later start's hand-over run without them; the window start
// becomes the window program beside the program, in the same process.
TEST_F(Cli, WindowLibrariesLoadOnlyForTheWindow) {
  accept_terms();
  int n = 0;
  auto record_env = [&](fs::path& dir) {
    dir = root_ / ("ld-" + std::to_string(++n));
    fs::create_directories(dir);
    return Args{"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (dir / "ld").string()};
  };

  struct Case {
    Args args;
    int code;
  };
  const std::vector<Case> windowless = {
      {{"--check", kValid.string()}, 0},
      {{"--check"}, 10},
      {{"--outlook-addin", "status"}, 0},
  };
  for (const Case& c : windowless) {
    fs::path dir;
    const Outcome r = run_program(LR_BINARY, c.args, record_env(dir));
    EXPECT_EQ(r.code, c.code) << c.args[0] << r.err;
    const LoadRecord rec = read_load_record(dir);
    EXPECT_TRUE(rec.loaded("libxml2.so")) << "no load record for " << c.args[0];
    EXPECT_FALSE(rec.window_libraries()) << c.args[0];
  }

  // The interface alone, and a later start that hands its file over to it.
  fs::path api_dir;
  const Started api = start_program(LR_BINARY, {"--api"}, record_env(api_dir), "-api");
  ASSERT_GT(api.pid, 0);
  const fs::path info = root_ / "xdg" / "LORVA EDV" / "R-Udizodod" / "api.json";
  wait_for_api_info(info, api.pid);
  EXPECT_TRUE(fs::exists(info)) << slurp(api.err);

  fs::path later_dir;
  const Outcome later = run_program(LR_BINARY, {kValid.string()}, record_env(later_dir));
  EXPECT_EQ(later.code, 1) << later.err;
  EXPECT_FALSE(later.err.empty());
  const LoadRecord later_rec = read_load_record(later_dir);
  EXPECT_TRUE(later_rec.loaded("libxml2.so"));
  EXPECT_FALSE(later_rec.window_libraries());

  ::kill(api.pid, SIGTERM);
  const Outcome api_end = finish(api);
  EXPECT_EQ(api_end.code, 0) << api_end.err;
  const LoadRecord api_rec = read_load_record(api_dir);
  EXPECT_TRUE(api_rec.loaded("libxml2.so"));
  EXPECT_FALSE(api_rec.window_libraries());

  // A window start (here without a display) is the window program's, in the
  // same process: one record holds both programs and the window's libraries.
  fs::path window_dir;
  const Outcome window = run_program(LR_BINARY, {}, record_env(window_dir));
  EXPECT_EQ(window.code, 1);
  EXPECT_NE(window.err.find("keine grafische Oberfläche gefunden"), std::string::npos) << window.err;
  const LoadRecord window_rec = read_load_record(window_dir);
  EXPECT_EQ(window_rec.processes, 1u);
  EXPECT_EQ(window_rec.programs(), 2u);
  EXPECT_TRUE(window_rec.window_libraries());

  // A copy of the program without its window program says so.
  const fs::path alone = root_ / "allein";
  fs::create_directories(alone);
  std::error_code ec;
  fs::create_hard_link(LR_BINARY, alone / "lorva-rudizodod", ec);
  if (ec) fs::copy_file(LR_BINARY, alone / "lorva-rudizodod");
  const Outcome missing = run_program((alone / "lorva-rudizodod").string(), {});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(
      missing.err.rfind(
          "Das Programmfenster " + (alone / "lorva-rudizodod-window").string() + " lässt sich nicht starten: ", 0),
      0u)
      << missing.err;
}

// A check of an invoice XML loads none of the PDF and mail readers' libraries:
// the program loads their module from beside it when a PDF or a mail is read.
TEST_F(Cli, ReaderLibrariesLoadOnlyForAPdfOrAMail) {
  accept_terms();
  spit(root_ / "post.msg", lr::test::make_msg("Outlook-Rechnung", {{"rechnung.xml", slurp(kValid)}}));
  const std::vector<std::string> all = {"lorva-rudizodod-readers.so",
                                        "libqpdf.so",
                                        "libgmime-3.0.so",
                                        "libgsf-1.so",
                                        "libglib-2.0.so",
                                        "libgio-2.0.so",
                                        "libgnutls.so"};
  struct Case {
    fs::path file;
    int code;
    std::string kind;
    std::vector<std::string> readers;
  };
  const std::vector<Case> cases = {
      {kValid, 0, "xml", {}},
      {kBadIban, 3, "xml", {}},
      {kZf1, 2, "zugferd", all},
      {root_ / "post.msg", 0, "xml", all},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path dir = root_ / ("ld-" + std::to_string(++n));
    fs::create_directories(dir);
    const Outcome r = run_program(LR_BINARY, {"--check", c.file.string()},
                                  {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (dir / "ld").string()});
    EXPECT_EQ(r.code, c.code) << c.file << r.err;
    EXPECT_EQ(json::parse(r.out)["results"][0]["kind"], c.kind) << c.file;
    const LoadRecord rec = read_load_record(dir);
    EXPECT_TRUE(rec.loaded("libxml2.so")) << "no load record for " << c.file;
    EXPECT_EQ(rec.reader_libraries(), c.readers) << c.file;
  }
}

// One POST to the local interface on 127.0.0.1 over a connection of its own,
// which the interface closes after its answer.
struct HttpAnswer {
  int status = 0;
  std::string body;
};

HttpAnswer http_post(std::uint16_t port, const std::string& token, const std::string& target,
                     const std::vector<std::string>& headers, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "no connection to port " << port;
    return {};
  }
  // A generous limit, so that a server that never answers fails the test instead of hanging it.
  const timeval limit{.tv_sec = 120, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nAuthorization: Bearer " + token +
                        "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const std::string& h : headers) request += h + "\r\n";
  request += "\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (!raw.starts_with("HTTP/1.1 ") || head_end == std::string::npos) {
    ADD_FAILURE() << "no HTTP answer: " << raw.substr(0, 200);
    return {};
  }
  return {std::atoi(raw.c_str() + 9), raw.substr(head_end + 4)};
}

// The readers' module is taken from the folder of the program's own file and
// from nowhere else, also when the library path names the folder where it is.
// A copy of the program without it checks invoice XML as before; a PDF or a
// mail is then a file that could not be read, never a document with a
// verdict: the German reinstall message in "errors", on the command line and
// through the interface alike. An XML given with the PDF is checked alone.
// Beside the copy, the module reads them.
TEST_F(Cli, WithoutTheReadersModuleAPdfOrAMailIsAnUnreadableFile) {
  accept_terms();
  const std::string mail = (root_ / "post.msg").string();
  spit(mail, lr::test::make_msg("Outlook-Rechnung", {{"rechnung.xml", slurp(kValid)}}));
  const std::string hybrid = kHybrid.string(), valid = kValid.string();
  const fs::path folder = root_ / "kopie";
  const fs::path copy = folder / "lorva-rudizodod";
  fs::create_directories(folder);
  fs::copy_file(LR_BINARY, copy);
  const Args search_path = {"LD_LIBRARY_PATH=" + fs::path(LR_READERS_MODULE).parent_path().string()};
  const std::string missing = "Der Programmteil zum Lesen von PDF-Dateien und E-Mails (" +
                              (folder / fs::path(LR_READERS_MODULE).filename()).string() +
                              ") fehlt oder lässt sich nicht laden; bitte das Programm neu installieren.";

  // The copy's interface, asked the same as its command line.
  const Started api = start_program(copy.string(), {"--api"}, search_path, "-api");
  ASSERT_GT(api.pid, 0);
  struct Ending {
    pid_t pid;
    bool done = false;
    ~Ending() {
      if (done) return;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } ending{api.pid};
  const fs::path info_file = root_ / "xdg" / "LORVA EDV" / "R-Udizodod" / "api.json";
  const json info = wait_for_api_info(info_file, api.pid);
  ASSERT_TRUE(info.is_object() && info.contains("port")) << slurp(api.err);
  const auto port = info["port"].get<std::uint16_t>();
  const auto token = info["token"].get<std::string>();

  struct Case {
    Args files;
    bool text;
    int code;
    Args unread;       // answered with the reinstall message, in this order
    std::string kind;  // of the one result; empty: no result
  };
  const std::vector<Case> cases = {
      {{valid}, false, 0, {}, "xml"},
      {{hybrid}, false, 10, {hybrid}, ""},
      {{hybrid}, true, 10, {hybrid}, ""},
      {{mail}, false, 10, {mail}, ""},
      {{mail}, true, 10, {mail}, ""},
      {{hybrid, valid}, false, 3, {hybrid}, "xml"},
      {{hybrid, valid}, true, 3, {hybrid}, "xml"},
  };
  for (const Case& c : cases) {
    Args args = {"--check"};
    if (c.text) args.emplace_back("--text");
    args.insert(args.end(), c.files.begin(), c.files.end());
    const std::string what = json(args).dump();
    const Outcome r = run_program(copy.string(), args, search_path);
    EXPECT_EQ(r.code, c.code) << what << "\n" << r.out << r.err;
    if (c.unread.empty()) {
      EXPECT_EQ(r.out, run(args).out) << what;
    }
    if (c.text) {
      EXPECT_EQ(r.out.starts_with(kHead), !c.kind.empty()) << what << "\n" << r.out;
      for (const std::string& f : c.unread)
        EXPECT_NE(r.out.find("\nFehler: " + f + " – " + missing), std::string::npos) << what << "\n" << r.out;
    } else {
      const json answer = json::parse(r.out);
      ASSERT_EQ(answer["errors"].size(), c.unread.size()) << what << "\n" << r.out;
      for (std::size_t i = 0; i < c.unread.size(); ++i) {
        EXPECT_EQ(answer["errors"][i]["path"], c.unread[i]) << what;
        EXPECT_TRUE(answer["errors"][i]["message"].get<std::string>().starts_with(missing)) << what;
      }
      ASSERT_EQ(answer["results"].size(), c.kind.empty() ? 0u : 1u) << what << "\n" << r.out;
      if (c.kind.empty()) {
        EXPECT_EQ(answer["overall"], nullptr) << what;
      } else {
        EXPECT_EQ(answer["results"][0]["kind"], c.kind) << what;
        EXPECT_EQ(answer["results"][0]["pairNote"], nullptr) << what;
        EXPECT_EQ(answer["overall"], "passed") << what;
      }
    }
    const HttpAnswer http = http_post(port, token, c.text ? "/api/v1/check?format=text" : "/api/v1/check",
                                      {"Content-Type: application/json"}, json{{"paths", c.files}}.dump());
    EXPECT_EQ(http.status, 200) << what;
    EXPECT_EQ(http.body + "\n", r.out) << what;
  }

  // An uploaded PDF likewise, named by its file name.
  const HttpAnswer upload = http_post(port, token, "/api/v1/check",
                                      {"Content-Type: application/pdf", "X-Filename: rechnung.pdf"}, slurp(kHybrid));
  EXPECT_EQ(upload.status, 200);
  const json uploaded = json::parse(upload.body, nullptr, false);
  EXPECT_EQ(uploaded["results"], json::array()) << upload.body;
  ASSERT_EQ(uploaded["errors"].size(), 1u) << upload.body;
  EXPECT_EQ(uploaded["errors"][0]["path"], "rechnung.pdf");
  EXPECT_TRUE(uploaded["errors"][0]["message"].get<std::string>().starts_with(missing)) << upload.body;

  ::kill(api.pid, SIGTERM);
  ending.done = true;
  const Outcome api_end = finish(api);
  EXPECT_EQ(api_end.code, 0) << api_end.err;

  fs::copy_file(LR_READERS_MODULE, folder / fs::path(LR_READERS_MODULE).filename());
  for (const std::string& file : {hybrid, mail}) {
    const Outcome beside = run_program(copy.string(), {"--check", file});
    const Outcome original = run({"--check", file});
    EXPECT_EQ(beside.out, original.out) << file;
    EXPECT_EQ(beside.code, original.code) << file;
    EXPECT_FALSE(json::parse(beside.out)["results"].empty()) << file;
  }
}

}  // namespace
