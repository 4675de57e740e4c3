// The export commands through the dispatcher's table with a stand-in window:
// the page's snapshot is printed by Chromium into the chosen file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/commands/dispatch.h"
#include "app/pdfexport/chromium.h"
#include "core/lib/file_name.h"
#include "tests/support/quiet_desktop.h"
#include "tests/support/scoped_env.h"

namespace lr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the export and print commands against a desktop that answers from fields the tests set and
// records what it was asked. The commands take the page's HTML and styles from run_page_script,
// have Chromium make the PDF, and then use the save dialog, a start option or print_pdf. A test
// sets choice, print_answer or script_fails before a call and reads asked, printed and spooled
// after it. AppState holds only a pointer to the desktop, so the desktop is declared first and
// outlives it. Both tests are skipped where Chromium cannot be executed.
class PageDesktop : public test::QuietDesktop {
 public:
  std::optional<std::string> pick_save_path(const SaveDialog& dialog) override {
    asked.push_back(dialog);
    return choice;
  }
  Expected<PrintOutcome> print_pdf(const PrintRequest& request) override {
    // Recorded before any outcome is decided, so a cancelled or refused print still leaves its
    // title and output file for the tests.
    printed.push_back({request.title, request.automation_output});
    if (request.shown) request.shown();
    // The cancel path returns before request.source is called, so spooled keeps its defaults in
    // that case.
    if (print_answer != "print" && print_answer != "refused") return PrintOutcome::Cancelled;
    auto file = request.source();
    if (!file) return fail(file.error());
    // The file has to be examined during this call, because the command removes it before the test
    // gets its answer.
    std::ifstream in(*file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    spooled = {file->parent_path(), bytes.rfind("%PDF-", 0) == 0,
               fs::status(file->parent_path()).permissions() & fs::perms::all};
    // Refusing only after the file was read lets the test check that the PDF existed at that
    // moment and is still removed afterwards.
    if (print_answer == "refused") return fail("Der Drucker hat den Auftrag nicht angenommen: aus.");
    return PrintOutcome::Printed;
  }
  struct Printed {
    std::string title;
    std::optional<std::string> automation_output;
  };
  std::vector<Printed> printed;
  // "print" succeeds, "refused" fails after reading the PDF, and other text, such as "cancel",
  // counts as a cancelled dialog.
  std::string print_answer = "print";
  struct Spooled {
    fs::path folder;
    bool pdf = false;
    fs::perms perms = fs::perms::none;
  } spooled;
  bool script_fails = false;
  Expected<std::string> run_page_script(std::string_view) override {
    if (script_fails) return fail("Die Seite antwortete nicht.");
    // The answer is JSON text, as a page script would return it, not a JSON object. The style list
    // has one entry, for the one style link in the HTML.
    return json{{"html",
                 "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"/__print/style-0.css\"></head>"
                 "<body><h1>Rechnung Nr. FK-1</h1></body></html>"},
                {"styles",
                 {"@page { margin: 20mm; @bottom-right { content: \"Seite \" counter(page) "
                  "\" von \" counter(pages); } }"}}}
        .dump();
  }
  // Empty means that the user cancelled the save dialog.
  std::optional<std::string> choice;
  std::vector<SaveDialog> asked;
};

// Runs the command's body on the calling thread and returns its answer, going past invoke_handler
// with its callback and thread choice. The desktop's fields therefore need no lock.
CommandAnswer call(AppState& state, std::string_view name, json payload) {
  for (const auto& spec : command_table()) {
    if (spec.name != name) continue;
    CommandCall c{std::string(name), std::move(payload), {}, nullptr};
    return spec.body(state, c);
  }
  return Rejection{"no such command"};
}

TEST(ExportCommands, SaveDialogChoiceAndStartOptionArePrinted) {
  if (access(kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const fs::path dir = fs::temp_directory_path() / ("export-command-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  PageDesktop desktop;
  AppState state;
  state.desktop = &desktop;

  auto missing = call(state, "export_pdf", json::object());
  ASSERT_TRUE(std::holds_alternative<Rejection>(missing));
  EXPECT_EQ(std::get<Rejection>(missing).message,
            "Ungültiges Argument „suggested“ für den Befehl „export_pdf“: Angabe fehlt.");
  // The missing argument is rejected before the dialog opens, so the user is not asked for
  // nothing.
  EXPECT_TRUE(desktop.asked.empty());

  // The chosen name has no suffix: "Rechnung" must come back, and be written, as "Rechnung.pdf".
  desktop.choice = (dir / "Rechnung").string();
  auto saved = call(state, "export_pdf", {{"suggested", "Rechnung FK-1: Muster.pdf"}});
  ASSERT_TRUE(std::holds_alternative<json>(saved)) << std::get<Rejection>(saved).message;
  EXPECT_EQ(std::get<json>(saved), (dir / "Rechnung.pdf").string());
  ASSERT_EQ(desktop.asked.size(), 1u);
  EXPECT_EQ(desktop.asked[0].title, "Rechnung als PDF speichern");
  // The colon is not kept in a file name and becomes "_", while the ".pdf" already there is not
  // added twice.
  EXPECT_EQ(desktop.asked[0].proposed_name, "Rechnung FK-1_ Muster.pdf");
  ASSERT_EQ(desktop.asked[0].filters.size(), 1u);
  EXPECT_EQ(desktop.asked[0].filters[0].name, "PDF-Dokument");
  EXPECT_EQ(desktop.asked[0].filters[0].extensions, std::vector<std::string>{"pdf"});
  std::ifstream in(dir / "Rechnung.pdf", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);

  // With the dialog cancelled the command answers null, not a rejection. An empty suggestion is
  // proposed as "datei".
  desktop.choice.reset();
  EXPECT_EQ(std::get<json>(call(state, "export_pdf", {{"suggested", ""}})), json(nullptr));
  EXPECT_EQ(desktop.asked.back().proposed_name, "datei");

  // Without an --export-pdf argument the start command has nothing to do and answers null.
  EXPECT_EQ(std::get<json>(call(state, "export_pdf_start", nullptr)), json(nullptr));
  // The suffix is accepted in capitals and kept as typed. choice is still empty, so this path can
  // only come from the argument.
  state.args = {"lorva-rudizodod", "--export-pdf=" + (dir / "Start.PDF").string()};
  auto started = call(state, "export_pdf_start", nullptr);
  ASSERT_TRUE(std::holds_alternative<json>(started)) << std::get<Rejection>(started).message;
  EXPECT_EQ(std::get<json>(started), (dir / "Start.PDF").string());
  EXPECT_TRUE(fs::exists(dir / "Start.PDF"));
  fs::remove_all(dir);
}

// Printing: the page's PDF waits in a private folder of its own while the
// dialog is open and goes once the printer has it, also when the user
// cancels or the printer refuses.
TEST(ExportCommands, PrintSendsTheExportedPdfAndRemovesIt) {
  if (access(kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const fs::path dir = fs::temp_directory_path() / ("print-command-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // dir was computed above because temp_directory_path itself reads TMPDIR.
  test::ScopedEnv tmpdir("TMPDIR");
  tmpdir.set(dir);
  PageDesktop desktop;
  AppState state;
  state.desktop = &desktop;
  const json title = {{"title", "Rechnung_FK-1_Muster/Söhne"}};

  struct Case {
    std::string answer;
    json expected;  // the answer, or a rejection text
    bool rejected;
  };
  for (const Case& c : std::vector<Case>{{"print", true, false},
                                         {"cancel", nullptr, false},
                                         {"refused", "Der Drucker hat den Auftrag nicht angenommen: aus.", true}}) {
    desktop.print_answer = c.answer;
    // Cleared so that values from the previous round cannot satisfy this round's checks.
    desktop.spooled = {};
    auto answer = call(state, "print_invoice", title);
    if (c.rejected) {
      ASSERT_TRUE(std::holds_alternative<Rejection>(answer)) << c.answer;
      EXPECT_EQ(std::get<Rejection>(answer).message, c.expected.get<std::string>());
    } else {
      ASSERT_TRUE(std::holds_alternative<json>(answer)) << c.answer << ": " << std::get<Rejection>(answer).message;
      EXPECT_EQ(std::get<json>(answer), c.expected) << c.answer;
    }
    // The slash in the title would split a path, so the dialog must get the name that
    // safe_file_name makes of it.
    EXPECT_EQ(desktop.printed.back().title, safe_file_name("Rechnung_FK-1_Muster/Söhne")) << c.answer;
    EXPECT_FALSE(desktop.printed.back().automation_output) << c.answer;
    if (c.answer != "cancel") {
      EXPECT_TRUE(desktop.spooled.pdf) << c.answer;
      // The PDF lies in a folder directly below the spool folder, and owner_all is mode 0700.
      EXPECT_EQ(desktop.spooled.folder.parent_path(), print_spool_dir()) << c.answer;
      EXPECT_EQ(desktop.spooled.perms, fs::perms::owner_all) << c.answer;
    }
    // is_empty throws for a folder that does not exist, so the spool folder itself has to remain
    // between prints.
    EXPECT_TRUE(fs::is_empty(print_spool_dir())) << c.answer << ": the PDF is removed after the print";
  }
  EXPECT_EQ(fs::status(print_spool_dir()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A page that does not answer: no dialog, the page's text.
  desktop.script_fails = true;
  const auto asked = desktop.printed.size();
  auto broken = call(state, "print_invoice", title);
  ASSERT_TRUE(std::holds_alternative<Rejection>(broken));
  EXPECT_EQ(std::get<Rejection>(broken).message, "Die Seite antwortete nicht.");
  EXPECT_EQ(desktop.printed.size(), asked);
  desktop.script_fails = false;

  // Under a test driver the dialog goes to the named file and its showing is timed.
  state.test_commands = true;
  // Uses invoke_handler because that is where test_commands is checked. got is a local, so this
  // fits only commands that answer before invoke_handler returns.
  auto test_call = [&](const std::string& name, json args) {
    std::optional<CommandAnswer> got;
    CommandCall c{name, std::move(args), {}, [&](CommandAnswer a) { got = std::move(a); }};
    EXPECT_TRUE(invoke_handler(state, c)) << name;
    return got ? std::get<json>(*got) : json("unanswered");
  };
  // Still null although the prints above called shown: they ran while test_commands was off.
  EXPECT_EQ(test_call("test_print_shown", json::object()), json(nullptr));
  EXPECT_EQ(test_call("test_print_to_file", {{"path", (dir / "out.pdf").string()}}), json(nullptr));
  // Cancelling is enough here, since print_pdf records the output file and calls shown before it
  // gives up.
  desktop.print_answer = "cancel";
  EXPECT_EQ(std::get<json>(call(state, "print_invoice", title)), json(nullptr));
  EXPECT_EQ(desktop.printed.back().automation_output, (dir / "out.pdf").string());
  EXPECT_TRUE(test_call("test_print_shown", json::object()).is_number_float());
  // Without the driver the preset is not honoured, nor are the test commands offered.
  state.test_commands = false;
  EXPECT_EQ(std::get<json>(call(state, "print_invoice", title)), json(nullptr));
  EXPECT_FALSE(desktop.printed.back().automation_output);
  // The empty callback is harmless because a refused command is not answered through it.
  CommandCall refused{"test_print_shown", json::object(), {}, nullptr};
  EXPECT_FALSE(invoke_handler(state, refused));

  // Called while TMPDIR still names dir, and before dir itself is removed.
  remove_print_spool();
  EXPECT_FALSE(fs::exists(print_spool_dir()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lr
