// The window's parts that need no display: the embedded front end and its
// serving rules, the dispatcher's argument lookup and the single-instance
// hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/assets/assets.h"
#include "app/commands/dispatch.h"
#include "app/server/api_state.h"
#include "app/shell/desktop.h"
#include "app/instance/instance.h"
#include "core/sys/files.h"
#include "core/sys/local_socket.h"
#include "tests/support/quiet_desktop.h"
#include "tests/support/scoped_env.h"

namespace lr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Tests the assets, the dispatcher, the opener and the single-instance code by calling them
// directly. Embedded files are compared with the folders they were packed from. Commands go
// through invoke_handler and their answers come back through a promise, because a task answers on
// another thread. The instance tests play both the running program and the later start in one
// process, with a lock and a socket in a fresh folder. The environment variables and api_state()
// belong to the whole process, so a test that depends on them prepares them itself.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps test programs running side by side apart, and removing the folder first
// clears what an earlier run with the same id left. The mode is set explicitly because
// create_directories follows the umask.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  return dir;
}

// ---- embedded front end -----------------------------------------------------

TEST(Assets, EveryFileOfUiIsEmbeddedAndUnpacksToItsBytes) {
  // The packed folder: ui/'s own files plus the third-party files from npm.
  const fs::path stage = LR_UI_STAGE_DIR;
  // Counted so that the size check after the loop also finds embedded entries that have no file in
  // the folder.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(stage)) {
    if (!e.is_regular_file()) continue;
    // Assets are keyed by a leading "/" and forward slashes, so js/app.js below the stage folder
    // is looked up as "/js/app.js".
    const std::string rel = "/" + fs::relative(e.path(), stage).generic_string();
    ++files;
    const auto entry = find_asset(rel);
    ASSERT_TRUE(entry) << rel;
    auto plain = unpack_asset(*entry);
    ASSERT_TRUE(plain) << rel;
    EXPECT_EQ(*plain, slurp(e.path())) << rel;
    // A file that does not shrink may grow a little when packed: one of 100 bytes may take at most
    // 116.
    EXPECT_LE(entry->packed_size, entry->plain_size + 16) << rel;
  }
  EXPECT_EQ(asset_entries().size(), files);
  EXPECT_FALSE(find_asset("index.html"));  // paths begin with "/"
  // ui/'s own page files are among them, byte for byte; its tooling is not.
  for (const char* own : {"/index.html", "/css/app.css", "/js/app.js", "/js/util.js", "/js/theme-init.js"}) {
    const auto entry = find_asset(own);
    ASSERT_TRUE(entry) << own;
    // substr(1) drops the leading "/", because joining a path with an absolute one would discard
    // the folder before it.
    EXPECT_EQ(*unpack_asset(*entry), slurp(fs::path(LR_SOURCE_DIR) / "ui" / std::string(own).substr(1))) << own;
  }
  for (const char* tooling : {"/package.json", "/eslint.config.js", "/.prettierrc.json"})
    EXPECT_FALSE(find_asset(tooling)) << tooling;
  for (const char* vendor :
       {"/vendor/pdfjs/pdf.min.mjs", "/vendor/pdfjs/pdf.worker.min.mjs", "/vendor/fonts/jost-latin-400.woff2",
        "/vendor/fonts/jost-latin-ext-700.woff2", "/vendor/fonts/jetbrains-mono-600.woff2",
        "/vendor/licenses/THIRD-PARTY-NOTICES.txt", "/vendor/pdfjs/wasm/openjpeg.wasm"})
    EXPECT_TRUE(find_asset(vendor)) << vendor;
  // The notice names what the program carries.
  const std::string notice = *unpack_asset(*find_asset("/vendor/licenses/THIRD-PARTY-NOTICES.txt"));
  for (const char* part : {"pdfjs-dist", "Jost", "JetBrains Mono", "EN 16931", "libxml2", "WebKit"})
    EXPECT_NE(notice.find(part), std::string::npos) << part;
}

TEST(Assets, ServingFallsBackToTheStartPageAndOnlyHtmlCarriesThePolicy) {
  // served_like is the embedded file whose bytes and MIME type the answer must have, and policy
  // tells whether a content security policy comes with it.
  struct Case {
    std::string request, served_like;
    bool policy;
  };
  const std::vector<Case> cases = {
      {"", "/index.html", true},
      {"/", "/index.html", true},
      {"/index.html", "/index.html", true},
      {"/index", "/index.html", true},                  // ".html" added
      {"/legal/datenschutz.txt", "/index.html", true},  // not embedded: the start page
      {"/deep/er/nothing", "/index.html", true},
      {"/js/app.js", "/js/app.js", false},
      {"/js/app.js/", "/js/app.js", false},   // one trailing "/" dropped
      {"/js/%61pp.js", "/js/app.js", false},  // percent escapes decoded
      {"/css/app.css", "/css/app.css", false},
  };
  for (const auto& c : cases) {
    auto answer = serve_asset(c.request);
    // A path that is not embedded is no failure: the start page is served for it.
    ASSERT_TRUE(answer) << c.request;
    EXPECT_EQ(answer->body, *unpack_asset(*find_asset(c.served_like))) << c.request;
    EXPECT_EQ(answer->policy.has_value(), c.policy) << c.request;
    // The type follows the file served, not the one requested, so "/legal/datenschutz.txt" is
    // answered as HTML.
    EXPECT_EQ(answer->mime, asset_mime(c.served_like)) << c.request;
  }
  EXPECT_EQ(asset_mime("/vendor/pdfjs/pdf.min.mjs"), "text/javascript");
  EXPECT_EQ(asset_mime("/vendor/pdfjs/wasm/openjpeg.wasm"), "application/wasm");
}

TEST(Assets, PolicyNamesTheCommandChannelAndTheShellsScriptHashes) {
  const auto hashes = script_hash_sources();
  ASSERT_EQ(hashes.size(), 1u);  // the bridge script
  // A SHA-256 value has 32 bytes, which base64 writes as 43 characters and one "=".
  const std::regex form("'sha256-[A-Za-z0-9+/]{43}='");
  for (auto h : hashes) {
    // The length is 53: two quotes, the 7 characters of "sha256-", 43 of the hash and the "=".
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(std::regex_match(std::string(h), form)) << h;
  }
  const std::string policy = content_security_policy();
  // The policy is compared as one string, so a new source or a changed order of directives must be
  // entered here too.
  EXPECT_EQ(policy, "default-src 'self' lorva-ipc://app; script-src 'self' 'wasm-unsafe-eval' " +
                        std::string(hashes[0]) +
                        "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
                        "worker-src 'self' blob:; connect-src 'self' lorva-ipc://app data: blob:; object-src 'none'; "
                        "base-uri 'none'; frame-src 'none'; form-action 'none'");
  ASSERT_TRUE(shell_script("bridge.js"));
  // The policy admits an inline script by the hash of its exact text, so one changed byte would
  // keep the browser from running it.
  EXPECT_EQ(*shell_script("bridge.js"), slurp(fs::path(LR_SOURCE_DIR) / "app/shell/bridge.js"));
}

// ---- the dispatcher ---------------------------------------------------------

CommandCall call_with(const std::string& name, json payload) {
  // answer stays empty here. That is enough for the argument functions, while tests that dispatch
  // the call set it themselves.
  CommandCall c;
  c.name = name;
  c.payload = std::move(payload);
  return c;
}

TEST(Dispatch, TheTableHoldsEachOfTheThirtyFiveCommandsOnce) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 35u);
  // A set drops duplicates, so its size equals the table's only if no name occurs twice.
  std::set<std::string_view> names;
  int tasks = 0;
  for (const auto& c : table) {
    names.insert(c.name);
    // The comparison adds 1 for a task and 0 for another mode.
    tasks += c.mode == CommandMode::Task;
  }
  EXPECT_EQ(names.size(), 35u);
  EXPECT_EQ(tasks, 11);
}

TEST(Dispatch, ArgumentsAreTakenStrictly) {
  const auto u32 = [](json v) { return arg_u32(call_with("close_doc", {{"id", v}}), "id"); };
  EXPECT_EQ(*u32(1), 1u);
  // 4294967295 is the largest 32-bit value; the list below holds 4294967296, one more, which must
  // be rejected rather than wrap to 0.
  EXPECT_EQ(*u32(4294967295u), 4294967295u);
  // 1.0 and 1e2 are whole numbers in value, but the JSON library holds them as floating point, and
  // that is not accepted as an integer.
  for (const json& bad : {json("1"), json(1.0), json(-1), json(4294967296u), json(nullptr), json::parse("1e2")}) {
    auto r = u32(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(
        r.error().starts_with("Ungültiges Argument „id“ für den Befehl „close_doc“: erwartet eine ganze Zahl "
                              "von 0 bis 4294967295, erhalten "))
        << r.error();
  }
  EXPECT_EQ(u32(-1).error(),
            "Ungültiges Argument „id“ für den Befehl „close_doc“: erwartet eine ganze Zahl von 0 bis 4294967295, "
            "erhalten ganze Zahl -1.");
  EXPECT_EQ(arg_u32(call_with("close_doc", json::object()), "id").error(),
            "Ungültiges Argument „id“ für den Befehl „close_doc“: Angabe fehlt.");
  // An array has no named entries, so the argument counts as missing, just as in an empty object.
  EXPECT_EQ(arg_u32(call_with("close_doc", json::array()), "id").error(),
            "Ungültiges Argument „id“ für den Befehl „close_doc“: Angabe fehlt.");
  CommandCall bytes;
  bytes.name = "pick_files";
  // A binary payload gets its own message, because there is a payload but no named value to look
  // for in it.
  bytes.payload = RawBytes{"x"};
  EXPECT_EQ(arg_bool(bytes, "multiple").error(),
            "Ungültiges Argument „multiple“ für den Befehl „pick_files“: erwartet einen Wert, erhalten Binärdaten.");

  // This is the largest 64-bit value. It would not survive a detour through a signed integer or a
  // double.
  EXPECT_EQ(*arg_u64(call_with("x", {{"index", 18446744073709551615u}}), "index"), 18446744073709551615u);
  // Unknown extra entries are ignored, but a value of the wrong type is not converted: null is no
  // text and "true" is no bool.
  EXPECT_TRUE(arg_text(call_with("x", {{"t", "a"}, {"extra", 1}}), "t"));
  EXPECT_FALSE(arg_text(call_with("x", {{"t", nullptr}}), "t"));
  EXPECT_FALSE(arg_bool(call_with("x", {{"on", "true"}}), "on"));
  EXPECT_EQ(*arg_texts(call_with("x", {{"p", json::array({"a", "b"})}}), "p"), (std::vector<std::string>{"a", "b"}));
  // One element that is not text rejects the whole list instead of being left out.
  EXPECT_FALSE(arg_texts(call_with("x", {{"p", json::array({"a", 1})}}), "p"));
  // An explicit null counts as given here, unlike an entry that is absent.
  EXPECT_TRUE(arg_any(call_with("x", {{"result", nullptr}}), "result"));
}

TEST(Dispatch, NamesMatchWholeAndCaseSensitiveAndAnswersComeOnce) {
  AppState state;
  // The theme is given twice and the answer below is "dark", so the first occurrence of an option
  // counts.
  state.args = {"prog", "--tab=xml", "--theme=dark", "--theme=light", "--export-pdf=out/Rechnung.PDF"};
  // "test_echo_bytes" is refused as well, since test_commands keeps its default in this state.
  for (const std::string name : {"App_info", "app_info ", "test_echo_bytes", ""}) {
    CommandCall c = call_with(name, json::object());
    // A refused call must report only through the return value; an answer on top would reach the
    // page as a second result.
    c.answer = [](CommandAnswer) { ADD_FAILURE(); };
    EXPECT_FALSE(invoke_handler(state, c)) << name;
  }
  std::promise<CommandAnswer> got;
  CommandCall c;
  c.name = "app_info";
  c.payload = RawBytes{"ignored"};
  // set_value throws when called a second time, so the promise also guards the rule of one answer.
  c.answer = [&](CommandAnswer a) { got.set_value(std::move(a)); };
  ASSERT_TRUE(invoke_handler(state, c));
  const json info = std::get<json>(got.get_future().get());
  EXPECT_EQ(info["version"], "1.0.4");
  EXPECT_EQ(info["startTab"], "xml");
  EXPECT_EQ(info["startTheme"], "dark");
  EXPECT_EQ(info["startDialog"], nullptr);
  // True because the --export-pdf target ends in ".PDF"; the suffix is compared without regard to
  // case.
  EXPECT_EQ(info["startExport"], true);

  // A task answers from the blocking pool.
  std::promise<CommandAnswer> task;
  CommandCall t = call_with("update_install", json::object());
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  t.answer = [&](CommandAnswer a) {
    // Written before set_value and read only after the future is ready, so the promise orders the
    // two threads and no lock is needed.
    ran_on = std::this_thread::get_id();
    task.set_value(std::move(a));
  };
  ASSERT_TRUE(invoke_handler(state, t));
  auto answer = task.get_future();
  // A bounded wait turns a task that never answers into a failure instead of a hanging test.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(ran_on, caller);
  EXPECT_EQ(std::get<Rejection>(answer.get()).message, "Bitte zuerst nach Updates suchen.");
}

// Records what the commands ask of the window.
class RecordingDesktop final : public test::QuietDesktop {
 public:
  // Commands that run as tasks call the desktop from a pool thread, so the records are written
  // under this lock.
  std::mutex mutex;
  std::vector<std::string> events;
  int exits = 0;
  void emit(std::string_view event, json) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event);
  }
  bool window_visible() override { return false; }
  void request_exit() override {
    std::lock_guard lock(mutex);
    ++exits;
  }
  std::optional<std::string> open_with_default(std::string_view) override { return "nein"; }
  Expected<std::string> run_page_script(std::string_view) override { return fail("nein"); }
};

// Without the privacy acknowledgement the check answers the empty record and
// asks nothing of the network; the install step downloads nothing.
TEST(Dispatch, UpdateCommandsStayBehindThePrivacyAcknowledgement) {
  const fs::path config = fresh_dir("lr-update-cmd-config");
  const fs::path temp = fresh_dir("lr-update-cmd-temp");
  ::unsetenv("APPDATA");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  test::ScopedEnv tmpdir("TMPDIR");
  tmpdir.set(temp);
  RecordingDesktop desktop;
  AppState state;
  state.desktop = &desktop;
  // Sends one command and waits for its answer. The promise is a local that the callback holds by
  // reference, so the helper must not return before the answer is in.
  auto run = [&](const std::string& name, json args) {
    std::promise<CommandAnswer> got;
    CommandCall c = call_with(name, std::move(args));
    c.answer = [&](CommandAnswer a) { got.set_value(std::move(a)); };
    EXPECT_TRUE(invoke_handler(state, c));
    auto f = got.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
    return f.get();
  };

  EXPECT_EQ(std::get<Rejection>(run("update_install", json::object())).message, "Bitte zuerst nach Updates suchen.");
  EXPECT_EQ(std::get<Rejection>(run("update_check", json::object())).message,
            "Ungültiges Argument „force“ für den Befehl „update_check“: Angabe fehlt.");

  // The record has all eleven keys even when it says nothing, so the page can read them without
  // checking. error is null: a check held back by the missing acknowledgement is not a failed one.
  const json empty = {{"available", false}, {"current", "1.0.4"}, {"version", nullptr},  {"date", nullptr},
                      {"notes", nullptr},   {"mandatory", false}, {"url", nullptr},      {"sha256", nullptr},
                      {"size", nullptr},    {"error", nullptr},   {"checkedAt", nullptr}};
  // force does not get past the acknowledgement either.
  for (bool force : {false, true}) EXPECT_EQ(std::get<json>(run("update_check", {{"force", force}})), empty);
  // The check that was held back must not leave a stored result behind.
  EXPECT_FALSE(fs::exists(config / "LORVA EDV" / "R-Udizodod" / "update.json"));
  // The same call was told above to search first. The answer has changed because the empty check
  // was kept in the state as a completed one.
  EXPECT_EQ(std::get<Rejection>(run("update_install", json::object())).message, "Kein Update verfügbar.");

  // An offered update kept from an earlier, acknowledged check.
  {
    // The lock is held only within this block, so it is free again before the next command, which
    // runs on another thread, needs the record.
    std::lock_guard lock(state.pending_update.mutex);
    auto& info = state.pending_update.info.emplace();
    info.available = true;
    info.current = "1.0.4";
    info.version = "1.0.5";
    // The address is on the local machine, so even a mistaken download would not leave it.
    info.url = "https://127.0.0.1:9/setup.exe";
    info.sha256 = std::string(64, 'a');
    info.size = 1000;
  }
  // The installation asks for the acknowledgement itself and does not infer it from a pending
  // update.
  EXPECT_EQ(std::get<Rejection>(run("update_install", json::object())).message,
            "Bitte zuerst die Datenschutzinformation zur Kenntnis nehmen.");
  // TMPDIR points here, so a started download would have left a file.
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_TRUE(desktop.events.empty());
  EXPECT_EQ(desktop.exits, 0);

  fs::remove_all(config);
  fs::remove_all(temp);
}

TEST(Dispatch, DefectMailCommandsReachTheWaitingRequest) {
  AppState state;
  auto run = [&](const std::string& name, json payload) {
    std::promise<CommandAnswer> got;
    CommandCall c = call_with(name, std::move(payload));
    c.answer = [&](CommandAnswer a) { got.set_value(std::move(a)); };
    EXPECT_TRUE(invoke_handler(state, c));
    return got.get_future().get();
  };
  EXPECT_EQ(std::get<json>(run("mail_ui_ready", json::object())), nullptr);
  EXPECT_TRUE(api_state().uiReady.load());

  std::promise<json> waiting;
  // The future is taken first, because the promise is moved into the list of waiting requests
  // below.
  auto reply = waiting.get_future();
  {
    std::lock_guard lock(api_state().pendingMailsMutex);
    // This stands for a request that waits for the page to compose mail 41.
    api_state().pendingMails.emplace_back(41, std::move(waiting));
  }
  // Another id is dropped without complaint; a bad id is the dispatcher's argument rejection.
  EXPECT_EQ(std::get<json>(run("mail_composed", {{"id", 40}, {"result", 1}})), nullptr);
  // The id as text must not be read as the number 41, or it would complete the waiting request.
  EXPECT_EQ(std::get<Rejection>(run("mail_composed", {{"id", "41"}, {"result", 1}}))
                .message.rfind("Ungültiges Argument „id“ für den Befehl „mail_composed“: ", 0),
            0u);
  // A wait of zero seconds only looks: neither the foreign id nor the malformed one completed the
  // request.
  EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(std::get<json>(run("mail_composed", {{"id", 41}, {"result", {{"empty", true}}}})), nullptr);
  // No waiting time is needed, since the reply is handed on before mail_composed gives its own
  // answer.
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(reply.get(), (json{{"empty", true}}));
}

// The Outlook commands answer from the user's registry file; this test
// program has no add-in file beside it.
TEST(Dispatch, OutlookCommandsAnswerTheAddinsState) {
  std::string dir = (std::filesystem::temp_directory_path() / "lr-outlook-cmd-XXXXXX").string();
  // mkdtemp replaces the six X in the string's own buffer, so dir holds the real name afterwards.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  ::unsetenv("APPDATA");
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  AppState state;
  auto run = [&](const std::string& name, json args) {
    std::promise<CommandAnswer> got;
    CommandCall c = call_with(name, std::move(args));
    c.answer = [&](CommandAnswer a) { got.set_value(std::move(a)); };
    EXPECT_TRUE(invoke_handler(state, c));
    return got.get_future().get();
  };
  EXPECT_EQ(std::get<json>(run("outlook_status", json::object()))["state"], "off");
  EXPECT_EQ(std::get<Rejection>(run("outlook_set", {{"on", true}})).message,
            "Das Outlook-Add-in ist in dieser Installation nicht enthalten.");
  // The argument is checked before the add-in is looked for, so a wrong type gets this message and
  // not the one above.
  EXPECT_EQ(std::get<Rejection>(run("outlook_set", {{"on", "ja"}})).message,
            "Ungültiges Argument „on“ für den Befehl „outlook_set“: erwartet true oder false, erhalten Text \"ja\".");
  // Switching off succeeds without the add-in file, so a leftover registration can still be
  // removed.
  const json off = std::get<json>(run("outlook_set", {{"on", false}}));
  EXPECT_EQ(off["state"], "off");
  EXPECT_EQ(off["dllAvailable"], false);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "LORVA EDV" / "R-Udizodod" / "registry.json"));
  EXPECT_EQ(std::get<json>(run("outlook_clear_exception", json::object()))["performanceException"], false);
  std::filesystem::remove_all(dir);
}

TEST(Dispatch, ExportTargetNeedsAPdfFileName) {
  using Args = std::vector<std::string>;
  // Only the end of the name counts, in either case, so "Rechnung.pdf.txt" is refused.
  EXPECT_TRUE(export_pdf_target_from_args(Args{"p", "--export-pdf=a/Rechnung.PDF"}));
  EXPECT_FALSE(export_pdf_target_from_args(Args{"p", "--export-pdf=a/Rechnung.pdf.txt"}));
  // A bare ".pdf" has no name before the suffix.
  EXPECT_FALSE(export_pdf_target_from_args(Args{"p", "--export-pdf=.pdf"}));
  EXPECT_FALSE(export_pdf_target_from_args(Args{"p", "--export-pdf="}));
  // The first option decides: "a.txt" is no PDF, and the valid second one is not tried.
  EXPECT_FALSE(export_pdf_target_from_args(Args{"p", "--export-pdf=a.txt", "--export-pdf=b.pdf"}));
  // An option without a value yields an empty text, which differs from an option that is absent.
  EXPECT_EQ(start_option(Args{"p", "--tab="}, "--tab="), "");
  EXPECT_FALSE(start_option(Args{"p", "--TAB=xml"}, "--tab="));
}

// ---- opener ---------------------------------------------------------------------

TEST(Opener, OnlyWebAddressesAndMailGoToTheSystem) {
  // The scheme is compared without regard to case.
  for (const char* yes : {"https://example.org/x", "HTTP://example.org", "mailto:a@b.de?subject=x"})
    EXPECT_TRUE(opener_allows(yes)) << yes;
  // A permitted scheme alone is not enough: "http:" and "https:/x" lack the "//", and "mailto:"
  // has nothing after it.
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "tel:+49", "lorva://app/index.html",
                         "/usr/bin/xterm", "http:", "https:/x", "mailto:", "smb://host/share"})
    EXPECT_FALSE(opener_allows(no)) << no;
}

// ---- single instance --------------------------------------------------------------

TEST(Instance, ASecondStartHandsOverItsArgumentsAndALiveRefusalIsAnError) {
  const fs::path dir = fresh_dir("lr-instance");
  // The result has two levels: the outer one is empty on an error, the inner one when another
  // instance holds the lock.
  auto first = claim_instance("test.app", dir);
  ASSERT_TRUE(first);
  ASSERT_TRUE(*first);
  struct stat st {};
  ASSERT_EQ(::stat((*first)->socket_path().c_str(), &st), 0);
  // The mask removes the file type bits, and 0600 lets only the owner connect to the socket.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Both claims come from the same process, so the lock must belong to the open file: a lock owned
  // by the process would be granted again.
  auto second = claim_instance("test.app", dir);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);  // the lock is held

  std::promise<HandOver> received;
  // Atomic because the test changes it while the serving side reads it for an incoming hand-over.
  std::atomic<HandOverAnswer> answer{HandOverAnswer::Refused};
  (*first)->serve([&](HandOver m, const HandOverReply& reply) {
    // A promise can be fulfilled once only, so the two refused hand-overs must not touch it.
    if (answer == HandOverAnswer::Taken) received.set_value(std::move(m));
    reply(answer);
  });
  // A live instance's refusal ends the later start at once, with a German reason.
  const struct {
    HandOverAnswer answer;
    const char* reason;
  } refusals[] = {{HandOverAnswer::Refused, "abgelehnt"}, {HandOverAnswer::NoWindow, "ohne Fenster (--api)"}};
  for (const auto& r : refusals) {
    answer = r.answer;
    auto refused =
        claim_instance_or_hand_over("test.app", HandOver{{"prog", "a.pdf"}, "/x"}, dir, std::chrono::seconds(5));
    // A refusal is an error, while a hand-over that was taken succeeds with an empty instance.
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(r.reason), std::string::npos) << refused.error();
  }

  answer = HandOverAnswer::Taken;
  // The literal is split after \xA4 because the "c" that follows is a hex digit and would be read
  // into the escape. The empty argument and the byte ff, which is not valid UTF-8, must arrive
  // unchanged.
  const std::vector<std::string> args = {"prog",
                                         "R\xC3\xA4"
                                         "chnung.PDF",
                                         "", "--api", "bytes\xff"};
  auto handed = claim_instance_or_hand_over("test.app", HandOver{args, "/home/u"}, dir, std::chrono::seconds(5));
  ASSERT_TRUE(handed);
  EXPECT_FALSE(*handed);  // taken by the running instance
  const HandOver got = received.get_future().get();
  EXPECT_EQ(got.args, args);
  EXPECT_EQ(got.cwd, "/home/u");

  // With nobody listening under this name, hand_over succeeds and reports that as an outcome, not
  // as an error.
  auto missing = hand_over("other.app", HandOver{{"prog"}, "/"}, dir);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, HandOverOutcome::NoLiveInstance);

  // The lock goes with its holder: the next start is the first again.
  first->reset();
  auto again = claim_instance("test.app", dir);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  fs::remove_all(dir);
}

// An instance that ends stops taking hand-overs first; a later start then
// waits for its lock and becomes the instance itself, whenever in the end it
// came: before the socket closed (its hand-over waiting for a reply the
// ending main loop will never give), or after.
TEST(Instance, ALaterStartBecomesTheInstanceWhenTheRunningOneEnds) {
  for (const bool waiting_when_closed : {false, true}) {
    SCOPED_TRACE(waiting_when_closed ? "hand-over waiting when the instance closes" : "closed before the hand-over");
    const fs::path dir = fresh_dir("lr-instance-end");
    auto first = claim_instance("test.app", dir);
    ASSERT_TRUE(first && *first);
    // Tells the test that the hand-over has reached the handler, so that closing falls into the
    // wait for a reply.
    std::promise<void> arrived;
    std::promise<HandOverReply> pending;  // never answered before the end
    std::atomic<int> calls{0};
    (*first)->serve([&](const HandOver&, HandOverReply reply) {
      // Only the first reply is kept, as both promises can be set once only. Further calls are
      // just counted.
      if (calls++ == 0) {
        pending.set_value(std::move(reply));
        arrived.set_value();
      }
    });
    if (!waiting_when_closed) {
      (*first)->close();
      // The lock is still held here, so the outcome depends on the closed socket and not on the
      // lock.
      auto refused = hand_over("test.app", HandOver{{"prog", "b.pdf"}, "/x"}, dir);
      ASSERT_TRUE(refused);
      EXPECT_EQ(*refused, HandOverOutcome::NoLiveInstance);
    }
    // Runs on its own thread because it blocks until the lock is free, and this thread is the one
    // that frees it.
    auto later = std::async(std::launch::async, [&] {
      return claim_instance_or_hand_over("test.app", HandOver{{"prog", "b.pdf"}, "/x"}, dir, std::chrono::minutes(2));
    });
    if (waiting_when_closed) {
      // Without this wait the instance might close before the hand-over arrives, which is the
      // other case of the loop.
      arrived.get_future().get();
      (*first)->close();
      pending.get_future().get()(HandOverAnswer::Taken);  // too late: changes nothing
    }
    first->reset();  // the ending process lets go of the lock
    auto claimed = later.get();
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_TRUE(*claimed);
    // In the waiting case the one hand-over arrived before the close and none came after it; in
    // the other case neither attempt reached the handler.
    EXPECT_EQ(calls, waiting_when_closed ? 1 : 0);
    fs::remove_all(dir);
  }
}

TEST(Instance, AConnectionClosedUnansweredIsNoLiveInstanceAndAHeldLockIsWaitedForOnlySoLong) {
  const fs::path dir = fresh_dir("lr-instance-gone");
  // The test takes the lock and the socket itself, under the file names claim_instance uses for
  // "test.app", to play an instance that stops halfway.
  auto lock = FileLock::try_lock(dir / "test.app.lock");
  ASSERT_TRUE(lock && *lock);
  auto listener = LocalListener::listen(dir / "test.app.sock");
  ASSERT_TRUE(listener);
  // Reads the message, then closes without an answer, as a process that ends.
  auto dropped = std::async(std::launch::async, [&] {
    auto conn = listener->accept();
    char head[4];
    // Receiving four bytes proves that the hand-over had begun. The connection closes when this
    // function returns.
    return conn && conn->receive_exact(head, 4);
  });
  auto gone = hand_over("test.app", HandOver{{"prog", "a.pdf"}, "/x"}, dir);
  EXPECT_TRUE(dropped.get());
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_EQ(*gone, HandOverOutcome::NoLiveInstance);

  // The lock stays held and nobody answers: the later start waits all its
  // time, then gives up in German, the other program still ending.
  listener->shut_down();
  // The steady clock is not moved by changes to the system time, which could falsify so short a
  // measurement.
  const auto asked = std::chrono::steady_clock::now();
  auto stuck =
      claim_instance_or_hand_over("test.app", HandOver{{"prog", "a.pdf"}, "/x"}, dir, std::chrono::milliseconds(200));
  // Only the lower limit is checked, because a busy machine may take longer than the 200
  // milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(200));
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(),
            "Die Übergabe an das bereits laufende Programm ist fehlgeschlagen: das andere Programm wird noch beendet; "
            "bitte in einigen Sekunden erneut starten.");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lr
