// The window's commands through the dispatcher, as the bridge calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/commands/commands.h"
#include "app/commands/dispatch.h"
#include "app/docs/docs.h"
#include "app/prefs/config.h"
#include "app/prefs/consent.h"
#include "app/prefs/settings.h"
#include "app/prefs/strict_json.h"
#include "core/sys/process.h"
#include "core/compare/compare.h"
#include "core/entry/validate_document.h"
#include "lr_version.h"
#include "tests/support/quiet_desktop.h"
#include "tests/support/support.h"
#include "tests/support/temp_folder.h"

namespace lr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Has both a PDF and an embedded invoice XML, so one file serves the tests of PDF bytes, embedded
// XML and attachments.
const fs::path kHybrid =
    test::corpus("zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Einfach.pdf");
// Plain XML without a PDF, used where a command must report that there is none.
const fs::path kUbl = test::corpus("xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
const fs::path kCii = test::corpus("en16931/cii/examples/CII_example1.xml");

// Stands in for the desktop: each call is recorded, and the answer is whatever the test put into
// the fields beforehand. There is no lock, and task commands run on a worker, so a test should
// read the records only after call() has returned the answer.
class FakeDesktop : public test::QuietDesktop {
 public:
  void request_exit() override { exit_requested = true; }
  std::vector<std::string> pick_files(const OpenDialog& d) override {
    open_dialogs.push_back(d);
    return picked;
  }
  // An empty save_to plays the user cancelling the dialog, which is also the state a new fixture
  // starts in.
  std::optional<std::string> pick_save_path(const SaveDialog& d) override {
    save_dialogs.push_back(d);
    return save_to;
  }
  // The target is recorded before the error is returned, so `opened` also lists attempts that
  // failed. An empty optional means success.
  std::optional<std::string> open_with_default(std::string_view target) override {
    opened.emplace_back(target);
    return open_error;
  }

  bool exit_requested = false;
  std::vector<std::string> picked;
  std::optional<std::string> save_to;
  std::vector<OpenDialog> open_dialogs;
  std::vector<SaveDialog> save_dialogs;
  std::vector<std::string> opened;
  std::optional<std::string> open_error;  // the desktop's own text of a failed open
};

// A per-test configuration and temporary folder.
class Commands : public ::testing::Test {
 protected:
  // Points the program's per-user folders into the temporary folder, so no test touches real
  // settings. The environment belongs to the whole process, so two tests of this fixture must not
  // run at once inside one process.
  void SetUp() override {
    fs::create_directories(root / "cfg");
    fs::create_directories(root / "run");
    // Replacing the permissions gives exactly owner-only access whatever the umask, as a runtime
    // folder under XDG_RUNTIME_DIR is required to have.
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("APPDATA", (root / "cfg").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    // A plain pointer to the fixture's own member, so the state must not use it after the fixture
    // is gone.
    state.desktop = &desktop;
  }

  // Keeps the thread on which the answer callback ran, which lets a test tell window commands from
  // tasks.
  struct Answer {
    CommandAnswer value;
    std::thread::id thread;
  };
  // Sends one command through the dispatcher and waits for its answer, whether that comes at once
  // on this thread or later from a worker. An answer given twice would make set_value throw, so a
  // command has to answer exactly once.
  Answer call(std::string name, std::variant<json, RawBytes> payload, std::map<std::string, std::string> headers = {}) {
    // Shared ownership keeps the promise alive for a late answer after the wait below has given
    // up, and it makes the callback copyable, which a captured std::promise would not be.
    auto done = std::make_shared<std::promise<Answer>>();
    CommandCall c;
    c.name = std::move(name);
    c.payload = std::move(payload);
    c.headers = std::move(headers);
    c.answer = [done](CommandAnswer a) { done->set_value({std::move(a), std::this_thread::get_id()}); };
    EXPECT_TRUE(invoke_handler(state, c)) << c.name;
    auto f = done->get_future();
    // The limit turns a command that never answers into a failed test instead of a hanging run.
    if (f.wait_for(120s) != std::future_status::ready) throw std::runtime_error("no answer");
    return f.get();
  }
  // For commands expected to succeed. A rejection is recorded as a failure with its message and
  // the result becomes null. Null is also the regular answer of commands without a result, so the
  // recorded failure is what tells the two apart. Raw bytes give null too; tests that want them
  // use call().
  json ok(std::string name, json payload = json::object()) {
    auto a = call(name, std::move(payload));
    if (auto* r = std::get_if<Rejection>(&a.value)) ADD_FAILURE() << name << ": " << r->message;
    if (!std::holds_alternative<json>(a.value)) return nullptr;
    return std::get<json>(a.value);
  }
  // The counterpart of ok(): returns the rejection text for comparison, and records a failure if
  // the command succeeded.
  std::string rejected(std::string name, json payload = json::object()) {
    auto a = call(name, std::move(payload));
    if (auto* r = std::get_if<Rejection>(&a.value)) return r->message;
    ADD_FAILURE() << name << " was not rejected";
    return "";
  }
  // Creates missing parent folders and replaces an existing file. Tests use it with "cfg/..."
  // names to place state files where config_dir() looks for them.
  fs::path write(const std::string& name, std::string_view bytes) {
    const fs::path p = root / name;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller hands the path to a command. Binary mode keeps the bytes unchanged.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // The order of these members matters. `root` is initialised from `tmp`, and destruction runs in
  // reverse, so `state` goes before the `desktop` it points to and the temporary folder goes last.
  test::TempFolder tmp{"commands-test"};
  const fs::path root = tmp.dir();
  FakeDesktop desktop;
  AppState state;
};

// ---- the table through the bridge's path ----------------------------------------

TEST_F(Commands, EveryCommandTakesItsArgumentTypesAndRunsOnItsThread) {
  struct Case {
    std::string name;
    json bad;
    std::string message;
  };
  // Builds the common frame of an argument error, so the rows below spell out only the reason.
  auto msg = [](std::string cmd, std::string key, std::string reason) {
    return "Ungültiges Argument „" + key + "“ für den Befehl „" + cmd + "“: " + reason;
  };
  // No document is open here, yet rows with id 1 complain about another argument: types are
  // checked before the document is looked up. 4294967296 is 2^32, one more than a 32-bit id can
  // hold. The braces {"a", 2} become a JSON list, since nlohmann builds an object only if every
  // element is a pair starting with text.
  const std::vector<Case> cases = {
      {"open_paths", {{"paths", "a.xml"}}, msg("open_paths", "paths", "erwartet eine Liste, erhalten Text \"a.xml\".")},
      {"attach_file",
       {{"id", -1}, {"path", "x"}},
       msg("attach_file", "id", "erwartet eine ganze Zahl von 0 bis 4294967295, erhalten ganze Zahl -1.")},
      {"attach_file", {{"id", 1}}, msg("attach_file", "path", "Angabe fehlt.")},
      {"close_doc",
       {{"id", 4294967296}},
       msg("close_doc", "id", "erwartet eine ganze Zahl von 0 bis 4294967295, erhalten ganze Zahl 4294967296.")},
      {"pdf_bytes",
       {{"id", 1.5}},
       msg("pdf_bytes", "id", "erwartet eine ganze Zahl von 0 bis 4294967295, erhalten Kommazahl 1.5.")},
      {"pick_files",
       {{"multiple", "ja"}},
       msg("pick_files", "multiple", "erwartet true oder false, erhalten Text \"ja\".")},
      {"save_text_file", {{"title", "t"}, {"name", "n"}}, msg("save_text_file", "content", "Angabe fehlt.")},
      {"save_attachment",
       {{"id", 1}, {"source", "pdf"}, {"index", -3}},
       msg("save_attachment", "index",
           "erwartet eine ganze Zahl von 0 bis 18446744073709551615, erhalten ganze Zahl -3.")},
      {"open_attachment",
       {{"id", 1}, {"source", 7}, {"index", 0}},
       msg("open_attachment", "source", "erwartet einen Text, erhalten ganze Zahl 7.")},
      {"compare_pdf",
       {{"id", 1}, {"pages", {"a", 2}}},
       msg("compare_pdf", "pages", "Listeneintrag: erwartet einen Text, erhalten ganze Zahl 2.")},
      {"print_invoice", {{"title", 3}}, msg("print_invoice", "title", "erwartet einen Text, erhalten ganze Zahl 3.")},
      {"set_mail_software_hint",
       {{"on", nullptr}},
       msg("set_mail_software_hint", "on", "erwartet true oder false, erhalten null.")},
      {"privacy_acknowledge", json::object(), msg("privacy_acknowledge", "version", "Angabe fehlt.")},
      {"open_url", {{"url", json::array()}}, msg("open_url", "url", "erwartet einen Text, erhalten Liste.")},
      {"reveal_path", {{"path", json::object()}}, msg("reveal_path", "path", "erwartet einen Text, erhalten Objekt.")},
  };
  for (const auto& c : cases) EXPECT_EQ(rejected(c.name, c.bad), c.message) << c.name;
  // Called directly, with a JSON payload where the command wants raw bytes. The answer must be a
  // rejection, or std::get throws.
  EXPECT_EQ(std::get<Rejection>(call("drop_save", json::object()).value).message, "Keine Dateidaten erhalten.");

  // Window commands answer on the calling thread, tasks on a worker.
  const std::set<std::string> tasks = {"open_paths",      "attach_file",      "pick_files",   "save_text_file",
                                       "save_attachment", "open_attachment",  "update_check", "update_install",
                                       "export_pdf",      "export_pdf_start", "print_invoice"};
  // Compares the mode of each table entry with the set above, in both directions: a command that
  // changes its mode, or a new task, fails until the set is adjusted.
  for (const auto& spec : command_table())
    EXPECT_EQ(spec.mode == CommandMode::Task, tasks.count(std::string(spec.name)) == 1) << spec.name;
  // The declared mode is only a label, so two commands of each kind are run to see which thread
  // really answers. The answers themselves do not matter, which is why closing the unknown id 9
  // will do.
  const auto here = std::this_thread::get_id();
  EXPECT_EQ(call("recent_list", json::object()).thread, here);
  EXPECT_EQ(call("close_doc", json{{"id", 9}}).thread, here);
  EXPECT_NE(call("open_paths", json{{"paths", json::array()}}).thread, here);
  EXPECT_NE(call("pick_files", json{{"multiple", true}}).thread, here);
}

TEST_F(Commands, ProgramInformation) {
  // The option is given with nothing after the equals sign: the start tab must then be empty text
  // and the start export must stay off.
  state.args = {"prog", "--tab="};
  json info = ok("app_info");
  EXPECT_EQ(info["startTab"], "");
  EXPECT_EQ(info["startExport"], false);
  EXPECT_EQ(info["version"], std::string(kProgramVersion));
  // The rule versions named anywhere are those of the scope statement.
  const std::string en = info["ruleVersions"]["en16931"], xr = info["ruleVersions"]["xrechnung"];
  EXPECT_FALSE(en.empty());
  // The sentence shown to the user has to carry the same version numbers as the separate fields,
  // so updating one of them alone fails here.
  EXPECT_NE(info["ruleSet"].get<std::string>().find("EN 16931 " + en + " (CEN) und XRechnung " + xr + " für"),
            std::string::npos);
  EXPECT_EQ(info["mailSoftwareHint"], true);
  EXPECT_EQ(info["codeLists"]["typeCodes"].size(), 38u);
  EXPECT_EQ(info["codeLists"]["countries"].begin().key(), "AD");
  // The text "false" is not a boolean, so the setting falls back to its default, true. Only the
  // real boolean written by the command below switches it off.
  write("cfg/LORVA EDV/R-Udizodod/settings.json", R"({"mailSoftwareHint":"false"})");
  EXPECT_EQ(ok("app_info")["mailSoftwareHint"], true);
  EXPECT_EQ(ok("set_mail_software_hint", {{"on", false}}), nullptr);
  EXPECT_EQ(ok("app_info")["mailSoftwareHint"], false);

  json api = ok("api_info");
  // No api.json exists yet: the address is null, while the path where the file would be is still
  // reported.
  EXPECT_EQ(api["baseUrl"], nullptr);
  EXPECT_EQ(api["infoFile"], (config_dir() / "api.json").string());
  // The port is text here on purpose. The address is read independently of it, but api_docs_open
  // needs a whole number and so still refuses further down.
  write("cfg/LORVA EDV/R-Udizodod/api.json", R"({"baseUrl":"http://127.0.0.1:5/api/v1","port":"47931"})");
  EXPECT_EQ(ok("api_info")["baseUrl"], "http://127.0.0.1:5/api/v1");
  // The window program names the program the user starts, not itself; its
  // documentation lies beside that program.
  EXPECT_EQ(api["exe"], lr::executable_path()->string());
  // Once state.program is set it takes the place of the running executable in the answer. The file
  // may be empty, since only its path is used here.
  state.program = write("Programm/lorva-rudizodod", "");
  write("Programm/Dokumentation/Programmierschnittstelle.md", "# API");
  api = ok("api_info");
  EXPECT_EQ(api["exe"], (root / "Programm" / "lorva-rudizodod").string());
  EXPECT_EQ(api["doc"], (root / "Programm" / "Dokumentation" / "Programmierschnittstelle.md").string());
  EXPECT_EQ(rejected("api_docs_open"), "Die Schnittstelle ist nicht gestartet.");
  // 47931.0 and 4.7931e4 have the value of a usable port but are written as floating-point
  // numbers, so they are refused just like a negative one.
  for (const char* port : {"47931.0", "4.7931e4", "-1"}) {
    write("cfg/LORVA EDV/R-Udizodod/api.json", std::string(R"({"port":)") + port + "}");
    EXPECT_EQ(rejected("api_docs_open"), "Die Schnittstelle ist nicht gestartet.") << port;
  }
  write("cfg/LORVA EDV/R-Udizodod/api.json", R"({"port":47931})");
  EXPECT_EQ(ok("api_docs_open"), nullptr);
  // The address opened is built from the port alone, as this api.json has no baseUrl.
  EXPECT_EQ(desktop.opened.back(), "http://127.0.0.1:47931/api-infos");
}

// ---- documents ---------------------------------------------------------------------

std::string eml_with(const std::string& name, const std::string& bytes) {
  // The 64 characters in base64 order: the position of a character is the six-bit value it stands
  // for.
  static const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Packs three bytes into 24 bits and writes them as four characters of six bits each. A short
  // last group is padded: the single byte "a" (0x61) gives the values 24 and 16, hence "YQ==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Without the cast a byte above 0x7F, such as part of an umlaut, could be sign-extended and
    // spoil the other bits of the group.
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    b64 += kB64[(v >> 18) & 63];
    b64 += kB64[(v >> 12) & 63];
    b64 += i + 1 < bytes.size() ? kB64[(v >> 6) & 63] : '=';
    b64 += i + 2 < bytes.size() ? kB64[v & 63] : '=';
    // Breaks the line after each 19th group, that is after 76 characters, the longest line MIME
    // allows for base64. The first break comes at i = 54.
    if ((i / 3) % 19 == 18) b64 += "\r\n";
  }
  // A mail in two parts, a short text and the attachment. The name goes into the quoted headers as
  // it is, so it must not contain quotation marks or line breaks.
  return "From: a@example.org\r\nTo: b@example.org\r\nSubject: Rechnung\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nAnbei.\r\n"
         "--XX\r\nContent-Type: application/xml; name=\"" +
         name + "\"\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64 + "\r\n--XX--\r\n";
}

TEST_F(Commands, DocumentsOpenShowTheirBytesAndClose) {
  const std::string ubl = test::slurp(kUbl);
  // This PDF already has an XML inside, so the pair also shows which of the two wins: the separate
  // file, as the source "file" below confirms.
  const fs::path pair_pdf = write("paar/rechnung.pdf", test::slurp(kHybrid));
  const fs::path pair_xml = write("paar/rechnung.xml", test::slurp(kCii));
  const fs::path mail = write("post.eml", eml_with("rechnung.xml", ubl));
  const fs::path broken = write("kaputt.txt", "nichts");

  // Files given together are paired: each kind in its own call.
  json r = {{"docs", json::array()}};
  // Six paths make four documents: the pair counts as one, and the unreadable text file yields an
  // error instead. The errors kept are those of the last call, the one that contains that file.
  for (const std::vector<std::string>& paths :
       std::vector<std::vector<std::string>>{{kUbl.string()},
                                             {kHybrid.string()},
                                             {pair_pdf.string(), pair_xml.string()},
                                             {mail.string(), broken.string()}}) {
    json one = ok("open_paths", {{"paths", paths}});
    for (auto& d : one["docs"]) r["docs"].push_back(d);
    r["errors"] = one["errors"];
  }
  ASSERT_EQ(r["docs"].size(), 4u) << r.dump().substr(0, 400);
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_EQ(r["errors"][0]["path"], broken.string());
  json xml_doc = r["docs"][0];
  json hybrid = r["docs"][1];
  json pair = r["docs"][2];
  json from_mail = r["docs"][3];
  EXPECT_EQ(xml_doc["pdf"], nullptr);
  EXPECT_EQ(hybrid["xml"]["source"], "embedded");
  EXPECT_EQ(pair["xml"]["source"], "file");
  EXPECT_NE(pair["pairNote"], nullptr);
  EXPECT_NE(from_mail["email"], nullptr);
  EXPECT_EQ(from_mail["xml"]["name"], "rechnung.xml");

  // The views are the same as made directly from the same files.
  IdCounter counter;
  // A counter of its own may hand out a different id, so the id is copied over before the
  // comparison. Every other field has to match what the command returned.
  auto direct = load_documents(counter, {kUbl});
  ASSERT_EQ(direct.documents.size(), 1u);
  json direct_view = to_json(document_view(direct.documents[0]));
  direct_view["id"] = xml_doc["id"];
  EXPECT_EQ(direct_view, xml_doc);

  // Recent files: every path given, the last first.
  auto recent = load_recent();
  // Six entries for 1 + 1 + 2 + 2 paths: both halves of the pair are listed, and so is the file
  // that could not be opened.
  ASSERT_EQ(recent.size(), 6u);
  EXPECT_EQ(recent[1], mail.string());
  EXPECT_EQ(recent[0], broken.string());

  const auto id = [](json v) { return v["id"].get<std::uint32_t>(); };
  auto bytes = call("pdf_bytes", json{{"id", id(hybrid)}});
  ASSERT_TRUE(std::holds_alternative<RawBytes>(bytes.value));
  // The PDF travels as raw bytes, not as JSON, and must equal the file byte for byte.
  EXPECT_EQ(std::get<RawBytes>(bytes.value).bytes, test::slurp(kHybrid));
  EXPECT_EQ(rejected("pdf_bytes", {{"id", id(xml_doc)}}), "Keine PDF vorhanden");

  auto found = find_document(state.docs, id(hybrid), "invoice-xml", 99);
  // The index 99 does no harm, because a document has one invoice XML and the index is not used
  // for this source. For "pdf" and "xml", which pick one of several attachments, an index that
  // does not exist is an error, as the checks below show.
  ASSERT_TRUE(found);
  EXPECT_NE(found->bytes.find("CrossIndustryInvoice"), std::string::npos);
  EXPECT_EQ(find_document(state.docs, id(xml_doc), "invoice-xml", 0)->bytes, ubl);
  EXPECT_EQ(find_document(state.docs, id(xml_doc), "doc-pdf", 0).error(), "Keine PDF vorhanden");
  EXPECT_EQ(find_document(state.docs, id(hybrid), "pdf", 1000).error(), "Anlage nicht gefunden");
  EXPECT_EQ(find_document(state.docs, id(xml_doc), "xml", 0).error(), "Anlage nicht gefunden");

  // The comparison answers what the comparison itself gives for the same invoice.
  const std::vector<std::string> pages = {"Rechnung 471102 vom 05.03.2018", "Gesamt 529,87"};
  json compared = ok("compare_pdf", {{"id", id(hybrid)}, {"pages", pages}});
  // The expected result is computed from the XML taken out of the PDF, so command and direct call
  // start from the same invoice.
  auto checked = validate_document(found->bytes);
  ASSERT_TRUE(checked);
  EXPECT_EQ(compared, to_json(compare_invoice_with_pdf(checked->invoice, pages)));
  // Guards against two empty comparisons passing as equal.
  EXPECT_GT(compared["total"].get<int>(), 0);

  for (const auto& v : r["docs"]) EXPECT_EQ(ok("close_doc", {{"id", id(v)}}), nullptr);
  // Closing a document a second time is not an error, whereas reading from it afterwards is.
  EXPECT_EQ(ok("close_doc", {{"id", id(hybrid)}}), nullptr);
  EXPECT_EQ(rejected("pdf_bytes", {{"id", id(hybrid)}}), "Dokument nicht gefunden");
  EXPECT_EQ(rejected("compare_pdf", {{"id", id(hybrid)}, {"pages", json::array()}}), "Dokument nicht gefunden");
  EXPECT_TRUE(state.docs.documents.empty());

  EXPECT_EQ(ok("open_paths", {{"paths", json::array()}}), (json{{"docs", json::array()}, {"errors", json::array()}}));
}

// Follows the order of the checks in attach_file: reading the file comes first, then an unknown
// document is reported, and unfit content only after that. The file name plays no part in telling
// the kind.
TEST_F(Commands, AttachFileDecidesByContent) {
  json r = ok("open_paths", {{"paths", json::array({kHybrid.string()})}});
  const auto id = r["docs"][0]["id"].get<std::uint32_t>();
  EXPECT_NE(rejected("attach_file", {{"id", 777}, {"path", (root / "fehlt.xml").string()}}),
            "Dokument nicht gefunden");  // the read fails first
  // Four characters are not enough; the dash of "%PDF-" belongs to the marker.
  EXPECT_EQ(rejected("attach_file", {{"id", id}, {"path", write("vier.pdf", "%PDF").string()}}),
            "Die Datei ist weder PDF noch Rechnungs-XML.");
  // The five-byte marker has to end within the first 1024 bytes. Starting at offset 1020 it would
  // end at 1025, while the file at offset 1019 further down ends at exactly 1024 and is taken.
  EXPECT_EQ(
      rejected("attach_file", {{"id", id}, {"path", write("late.pdf", std::string(1020, ' ') + "%PDF-1.7").string()}}),
      "Die Datei ist weder PDF noch Rechnungs-XML.");
  EXPECT_EQ(rejected("attach_file", {{"id", 777}, {"path", kCii.string()}}), "Dokument nicht gefunden");
  // Both the id and the content are wrong here, and the answer names the document.
  EXPECT_EQ(rejected("attach_file", {{"id", 777}, {"path", write("notiz.txt", "Hallo").string()}}),
            "Dokument nicht gefunden");

  // The attached XML takes the place of the embedded one, while the id and the PDF stay. Unlike
  // files opened as a pair, the result carries no pairing note.
  json view = ok("attach_file", {{"id", id}, {"path", kCii.string()}});
  EXPECT_EQ(view["id"], id);
  EXPECT_EQ(view["xml"]["source"], "file");
  EXPECT_EQ(view["pairNote"], nullptr);
  EXPECT_NE(view["pdf"], nullptr);
  // A PDF at offset 1019 is a PDF (one that cannot be read); the separate XML stays.
  view = ok("attach_file", {{"id", id}, {"path", write("spaet.pdf", std::string(1019, ' ') + "%PDF-1.7").string()}});
  EXPECT_EQ(view["xml"]["source"], "file");
  EXPECT_EQ(view["pdf"]["name"], "spaet.pdf");
}

// Holds the check of an attached file at a gate and uses the other commands meanwhile. It fails if
// attach_file keeps the documents locked during the check, because the calls below would then wait
// for a release that comes after them.
TEST_F(Commands, WindowCommandsAnswerWhileAnAttachedFileIsChecked) {
  const auto first =
      ok("open_paths", {{"paths", json::array({kHybrid.string()})}})["docs"][0]["id"].get<std::uint32_t>();
  const auto second = ok("open_paths", {{"paths", json::array({kUbl.string()})}})["docs"][0]["id"].get<std::uint32_t>();

  // `started` tells the test that the check has begun, and `release` lets it go on. Both are
  // shared with the callback, which runs on a worker.
  auto started = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  auto gate = release->get_future().share();
  // Installed after both documents are open, so their loading cannot run into the gate. It may be
  // called once only, since a second set_value on `started` would throw.
  state.validate = [started, gate](std::string_view bytes) {
    started->set_value();
    gate.wait();
    return validate_document(bytes);
  };
  // Goes to the dispatcher directly, because call() would wait for an answer that cannot come
  // before the gate opens.
  auto attached = std::make_shared<std::promise<CommandAnswer>>();
  CommandCall c;
  c.name = "attach_file";
  c.payload = json{{"id", first}, {"path", kCii.string()}};
  c.answer = [attached](CommandAnswer a) { attached->set_value(std::move(a)); };
  ASSERT_TRUE(invoke_handler(state, c));
  // Without this wait the calls below might finish before the check has begun and prove nothing.
  ASSERT_EQ(started->get_future().wait_for(60s), std::future_status::ready);

  // The check is running: the window's commands still answer at once.
  const auto t0 = std::chrono::steady_clock::now();
  // Reads the very document that is being changed; the next two calls work on the other one.
  EXPECT_TRUE(std::holds_alternative<RawBytes>(call("pdf_bytes", json{{"id", first}}).value));
  EXPECT_EQ(ok("compare_pdf", {{"id", second}, {"pages", {"x"}}})["verdict"].is_string(), true);
  EXPECT_EQ(ok("close_doc", {{"id", second}}), nullptr);
  EXPECT_TRUE(find_document(state.docs, first, "doc-pdf", 0));
  // A wide margin for slow machines, yet far below the 120 seconds for which call() would wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

  release->set_value();
  auto answer = attached->get_future();
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  const json view = std::get<json>(answer.get());
  EXPECT_EQ(view["xml"]["source"], "file");
  // The map is read directly here and not through a command, so the test has to take the lock
  // itself.
  std::lock_guard lock(state.docs.documents_mutex);
  EXPECT_EQ(state.docs.documents.at(first).xml->source, PartSource::File);
}

// The start files are handed out once: the second call gives an empty list, so a window that asks
// again does not open them twice.
TEST_F(Commands, StartAndSampleFiles) {
  state.startup.files = {"a.pdf", "b.xml"};
  EXPECT_EQ(ok("startup_files"), json({"a.pdf", "b.xml"}));
  EXPECT_EQ(ok("startup_files"), json::array());
  EXPECT_EQ(ok("demo_files"), json::array());
  // Only "a.pdf" and "B.XML" qualify: the extension is compared without regard to case, and ".pdf"
  // is a name without an extension. The result is in byte order, so the capital B comes before the
  // small a.
  for (const char* n : {"a.pdf", "B.XML", "c.txt", "d", ".pdf"}) write(std::string("beispiele/") + n, "x");
  // The detour through ".." shows that the answer holds the resolved paths, not the folder as it
  // was configured.
  state.sample_invoices_dir = root / "beispiele" / ".." / "beispiele";
  const fs::path dir = fs::canonical(root / "beispiele");
  EXPECT_EQ(ok("demo_files"), json({(dir / "B.XML").string(), (dir / "a.pdf").string()}));
}

// ---- file names, attachments, drops -------------------------------------------------

TEST(SafeFileName, Table) {
  const std::string long_name(300, 'x');
  // The order of the steps shows in the results. A leading tab becomes "_" because control
  // characters are replaced before blanks are trimmed, and ". a" keeps its blank because dots go
  // after that trimming. Device names are recognised in any case, with an extension or with a
  // blank before it, but COM0 is not one of them. An overlong name loses characters from its stem,
  // and ".pdf" keeps its four places.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "datei"},
      {"...", "datei"},
      {"  Rech:nung?.pdf  ", "Rech_nung_.pdf"},
      {"\tname.pdf", "_name.pdf"},
      {". a", " a"},
      {"a/b.pdf", "a_b.pdf"},
      {"a\"<>|*\\b", "a______b"},
      {"\xC2\x85x\xC2\xA0", "_x"},  // NEL is a control, NBSP white space
      {"Ärger.pdf", "Ärger.pdf"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1 .pdf", "_Com1 .pdf"},
      {"lpt9", "_lpt9"},
      {"COM0", "COM0"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {long_name + ".pdf", std::string(kSafeNameMax - 4, 'x') + ".pdf"},
      {long_name, std::string(kSafeNameMax, 'x')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_file_name(in), out) << in;
  // Cut between characters, never inside one.
  std::string umlauts;
  // Each "ä" takes two bytes, and the expected name holds kSafeNameMax - 4 of them plus ".txt":
  // the limit counts characters, not bytes.
  for (int i = 0; i < 300; ++i) umlauts += "ä";
  EXPECT_EQ(safe_file_name(umlauts + ".txt"), [] {
    std::string s;
    for (std::size_t i = 0; i < kSafeNameMax - 4; ++i) s += "ä";
    return s + ".txt";
  }());
}

TEST_F(Commands, AttachmentsAreSavedAndOpenedSafely) {
  json r = ok("open_paths", {{"paths", json::array({kHybrid.string()})}});
  const auto id = r["docs"][0]["id"].get<std::uint32_t>();
  EXPECT_EQ(rejected("save_attachment", {{"id", 99}, {"source", "doc-pdf"}, {"index", 0}}), "Dokument nicht gefunden");
  // The unknown document is refused before the user is asked for a place to save.
  EXPECT_TRUE(desktop.save_dialogs.empty());

  // save_to is still empty, so the dialog counts as cancelled. That is a null answer, not a
  // rejection.
  EXPECT_EQ(ok("save_attachment", {{"id", id}, {"source", "doc-pdf"}, {"index", 0}}), nullptr);  // cancelled
  ASSERT_EQ(desktop.save_dialogs.size(), 1u);
  EXPECT_EQ(desktop.save_dialogs[0].title, "Anlage speichern");
  EXPECT_EQ(desktop.save_dialogs[0].proposed_name, "zugferd_2p1_EN16931_Einfach.pdf");
  desktop.save_to = (root / "gespeichert.pdf").string();
  // With a place chosen, the answer is the path that was written.
  EXPECT_EQ(ok("save_attachment", {{"id", id}, {"source", "doc-pdf"}, {"index", 0}}), *desktop.save_to);
  EXPECT_EQ(test::slurp(*desktop.save_to), test::slurp(kHybrid));
  desktop.save_to = (root / "text.txt").string();
  EXPECT_EQ(ok("save_text_file", {{"title", "Bericht"}, {"name", "a:b"}, {"content", "Grüße"}}), *desktop.save_to);
  // The proposed name goes through the same replacement as attachment names: "a:b" becomes "a_b".
  EXPECT_EQ(desktop.save_dialogs.back().proposed_name, "a_b");
  EXPECT_EQ(test::slurp(*desktop.save_to), "Grüße");

  EXPECT_EQ(rejected("open_attachment", {{"id", id}, {"source", "invoice-xml"}, {"index", 0}}),
            "Dateien vom Typ „.xml“ werden aus Sicherheitsgründen nicht direkt geöffnet. Bitte über „Speichern“ "
            "ablegen und vor dem Öffnen prüfen.");
  // The refusal comes before anything is written, so even the folder for opened copies does not
  // exist yet.
  EXPECT_FALSE(fs::exists(opened_attachments_dir()));

  // The folder names the source; a copy changed meanwhile is kept and the
  // new one gets its own name; an equal copy is opened again.
  EXPECT_EQ(ok("open_attachment", {{"id", id}, {"source", "doc-pdf"}, {"index", 0}}), nullptr);
  // Document id, source and index make up the folder name, so attachments with the same name from
  // different documents do not meet.
  const fs::path folder = opened_attachments_dir_for(id, "doc-pdf", 0);
  EXPECT_EQ(folder.filename(), std::to_string(id) + "-doc-pdf-0");
  const fs::path first = folder / "zugferd_2p1_EN16931_Einfach.pdf";
  EXPECT_EQ(desktop.opened.back(), first.string());
  EXPECT_EQ(ok("open_attachment", {{"id", id}, {"source", "doc-pdf"}, {"index", 0}}), nullptr);
  EXPECT_EQ(desktop.opened.back(), first.string());
  // Plays a user who edits the opened copy. The next open must not overwrite the edit, so it
  // writes "... (2).pdf" beside it.
  std::ofstream(first, std::ios::app) << "Notiz";
  EXPECT_EQ(ok("open_attachment", {{"id", id}, {"source", "doc-pdf"}, {"index", 0}}), nullptr);
  const fs::path second = folder / "zugferd_2p1_EN16931_Einfach (2).pdf";
  EXPECT_EQ(desktop.opened.back(), second.string());
  desktop.open_error = "No application is registered as handling this file";
  // The copy is already in place and only the start of the other program fails; the desktop's text
  // is appended to the German sentence.
  EXPECT_EQ(rejected("open_attachment", {{"id", id}, {"source", "doc-pdf"}, {"index", 0}}),
            "Die Anlage konnte nicht mit dem zugeordneten Programm geöffnet werden: No application is registered as "
            "handling this file");
  desktop.open_error.reset();
  EXPECT_EQ(test::slurp(second), test::slurp(kHybrid));
  EXPECT_NE(test::slurp(first), test::slurp(kHybrid));

  // At exit the unchanged copy goes, the edited one stays.
  remove_opened_attachments();
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::exists(first));
}

TEST_F(Commands, DroppedFilesGetTheirOwnFolders) {
  // Bytes and name travel separately, the name percent-encoded in the x-name header.
  auto drop = [&](std::string bytes, std::map<std::string, std::string> headers) {
    return call("drop_save", RawBytes{std::move(bytes)}, std::move(headers)).value;
  };
  // %C3%A4 are the two UTF-8 bytes of "ä", so the decoded name must be "Rechnung März.pdf".
  const auto path = std::get<json>(drop("abc", {{"x-name", "Rechnung%20M%C3%A4rz.pdf"}})).get<std::string>();
  EXPECT_EQ(fs::path(path).filename(), "Rechnung März.pdf");
  EXPECT_EQ(test::slurp(path), "abc");
  EXPECT_EQ(fs::path(std::get<json>(drop("x", {})).get<std::string>()).filename(), "datei");
  // A control character makes the whole name unusable and "datei" takes its place, unlike
  // safe_file_name, which replaces single characters. The literal is split because "\x01b" would
  // be read as one longer hex escape.
  EXPECT_EQ(fs::path(std::get<json>(drop("x", {{"x-name",
                                                "a\x01"
                                                "b"}}))
                         .get<std::string>())
                .filename(),
            "datei");
  // A name of 200 characters is cut to 150.
  EXPECT_EQ(fs::path(std::get<json>(drop("x", {{"x-name", std::string(200, 'n')}})).get<std::string>()).filename(),
            std::string(150, 'n'));

  // Many drops of one name at once: each its own folder, none lost.
  std::vector<std::future<std::string>> runs;
  // std::launch::async forces a thread per drop. drop_save answers on its caller's thread, so the
  // eight calls really compete for folders.
  for (int i = 0; i < 8; ++i)
    runs.push_back(std::async(std::launch::async, [&, i] {
      return std::get<json>(drop(std::to_string(i), {{"x-name", "gleich.pdf"}})).get<std::string>();
    }));
  std::set<std::string> paths;
  for (auto& r : runs) paths.insert(r.get());
  EXPECT_EQ(paths.size(), 8u);
  // Dropped files never enter the recent files.
  remember_opened_files({path});
  EXPECT_TRUE(load_recent().empty());
}

TEST_F(Commands, DialogsAndLinks) {
  // Sets what the user picks; the command passes the list on unchanged and in this order.
  desktop.picked = {"/a.pdf", "/b.xml"};
  EXPECT_EQ(ok("pick_files", {{"multiple", true}}), json({"/a.pdf", "/b.xml"}));
  ASSERT_EQ(desktop.open_dialogs.size(), 1u);
  EXPECT_EQ(desktop.open_dialogs[0].title, "R-Udizodod öffnen");
  EXPECT_TRUE(desktop.open_dialogs[0].multiple);
  EXPECT_EQ(desktop.open_dialogs[0].filters[1].name, "Alle Dateien");

  for (const char* url : {"https://example.org/x", "mailto:a@b.de?subject=Hallo%20du"}) {
    EXPECT_EQ(ok("open_url", {{"url", url}}), nullptr) << url;
    EXPECT_EQ(desktop.opened.back(), url);
  }
  // A bare scheme has no target, and schemes in capitals are not recognised. Plain http is refused
  // as well, so of the links tried here only https and mailto ones get through.
  for (const char* url : {"https://", "file:///etc/passwd", "javascript:alert(1)", "ftp://x", "http:", "mailto:", "abc",
                          "http://example.org", "HTTPS://example.org", "Mailto:a@b.de", "https:/", ""})
    EXPECT_EQ(rejected("open_url", {{"url", url}}), kLinkRefused) << url;
  // The window hands the same addresses to the system.
  EXPECT_TRUE(opener_allows("http://example.org"));
  EXPECT_FALSE(opener_allows("file:///etc/passwd"));

  EXPECT_EQ(ok("reveal_path", {{"path", (root / "cfg").string()}}), nullptr);

  // The desktop's own text follows a German sentence that says what failed.
  desktop.open_error = "Operation not supported";
  // open_url chooses its sentence by the kind of link, so mailto and https each need a row.
  const struct {
    const char* command;
    json args;
    const char* failed;
  } failures[] = {
      {"open_url", {{"url", "mailto:a@b.de"}}, "Das E-Mail-Programm konnte nicht geöffnet werden"},
      {"open_url", {{"url", "https://example.org"}}, "Der Link konnte nicht im Browser geöffnet werden"},
      {"reveal_path", {{"path", (root / "cfg").string()}}, "Der Ordner konnte nicht angezeigt werden"},
  };
  for (const auto& f : failures)
    EXPECT_EQ(rejected(f.command, f.args), std::string(f.failed) + ": Operation not supported") << f.command;
  desktop.open_error.reset();

  EXPECT_EQ(ok("app_exit"), nullptr);
  EXPECT_TRUE(desktop.exit_requested);
}

// ---- state files --------------------------------------------------------------------

TEST_F(Commands, RecentFilesAndSettings) {
  add_recent_files({"/x/a.pdf", "/x/b.pdf", "/x/c.pdf"});
  EXPECT_EQ(load_recent(), (std::vector<std::string>{"/x/c.pdf", "/x/b.pdf", "/x/a.pdf"}));
  // "/X/A.pdf" replaces "/x/a.pdf", since paths that differ only in ASCII case count as the same
  // file and the newer spelling stays. "ä" and "Ä" are not folded, so both remain.
  add_recent_files({"/X/A.pdf", "/x/ä.pdf", "/x/Ä.pdf"});
  EXPECT_EQ(load_recent(), (std::vector<std::string>{"/x/Ä.pdf", "/x/ä.pdf", "/X/A.pdf", "/x/c.pdf", "/x/b.pdf"}));
  // Adding beyond the limit drops the oldest entries, so the size stops at kRecentMax.
  for (int i = 0; i < 20; ++i) add_recent_files({"/y/" + std::to_string(i)});
  EXPECT_EQ(load_recent().size(), kRecentMax);
  const fs::path file = write("da.pdf", "12345");
  add_recent_files({file.string()});
  json list = ok("recent_list");
  EXPECT_EQ(
      list[0],
      (json{{"exists", true}, {"folder", root.string()}, {"name", "da.pdf"}, {"path", file.string()}, {"size", 5}}));
  // The entries from the loop above do not exist on disk. They stay in the list, marked as missing
  // and with a null size.
  EXPECT_EQ(list[1]["exists"], false);
  EXPECT_EQ(list[1]["size"], nullptr);
  EXPECT_EQ(ok("recent_clear"), nullptr);
  // Clearing an already empty list must succeed too.
  EXPECT_EQ(ok("recent_clear"), nullptr);
  EXPECT_EQ(ok("recent_list"), json::array());

  // Foreign, torn or doubled content reads as absent.
  const fs::path recent = config_dir() / "recent.json";
  // An object, a list cut short and a list with a number in it: one bad entry discards the whole
  // list, not just that entry.
  for (const char* bad : {R"({"a":1})", R"(["/a", )", R"(["/a", 1])"}) {
    write("cfg/LORVA EDV/R-Udizodod/recent.json", bad);
    EXPECT_EQ(ok("recent_list"), json::array()) << bad;
  }
  const fs::path settings = config_dir() / "settings.json";
  // The same key twice makes the file invalid, so the defaults apply even though both values
  // agree.
  write("cfg/LORVA EDV/R-Udizodod/settings.json", R"({"mailSoftwareHint":false,"mailSoftwareHint":false,"x":1})");
  EXPECT_EQ(load_settings(), Settings{});
  // Changing one setting leaves a key the program does not know in place. If the root is not an
  // object, as with "[1]" below, there is nothing to keep and a new object is written.
  write("cfg/LORVA EDV/R-Udizodod/settings.json", R"({"mailSoftwareHint":false,"weiter":1})");
  EXPECT_EQ(ok("set_mail_software_hint", {{"on", true}}), nullptr);
  EXPECT_EQ(test::slurp(settings), R"({"mailSoftwareHint":true,"weiter":1})");
  write("cfg/LORVA EDV/R-Udizodod/settings.json", "[1]");
  EXPECT_EQ(ok("app_info")["mailSoftwareHint"], true);
  EXPECT_EQ(ok("set_mail_software_hint", {{"on", false}}), nullptr);
  EXPECT_EQ(test::slurp(settings), R"({"mailSoftwareHint":false})");
}

// 8 writers with 6 rounds each add 48 distinct paths, more than the list holds, while others read
// the same files.
TEST_F(Commands, ParallelWritersKeepEveryChange) {
  constexpr int kWriters = 8;
  constexpr int kEach = 6;
  // Set from several threads, hence atomic.
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        add_recent_files({"/w" + std::to_string(w) + "/" + std::to_string(i)});
        // The function returns an error if there is one, so false means the setting was stored.
        EXPECT_FALSE(set_mail_software_hint(i % 2 == 0));
        // Reads while other threads write. A file seen half written would fail to parse, so
        // writers have to swap in the finished file as a whole.
        if (!read_json_file(config_dir() / "recent.json") || !read_json_file(config_dir() / "settings.json"))
          torn = true;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
  // Twelve entries survive, all distinct: no writer's entry overwrote another's list.
  const auto recent = load_recent();
  EXPECT_EQ(recent.size(), kRecentMax);
  EXPECT_EQ(std::set<std::string>(recent.begin(), recent.end()).size(), kRecentMax);
  const auto settings = read_json_file(config_dir() / "settings.json");
  ASSERT_TRUE(settings);
  EXPECT_TRUE((*settings)["mailSoftwareHint"].is_boolean());
}

TEST_F(Commands, ParallelAddsToRecentFilesAreAllKept) {
  // 8 writers, fewer entries than the list holds: every one must be there.
  std::vector<std::thread> threads;
  // Each writer reads, extends and stores the same list. Without a lock around all three steps,
  // two writers could start from the same list and one path would vanish.
  for (int w = 0; w < 8; ++w) threads.emplace_back([w] { add_recent_files({"/p/" + std::to_string(w)}); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_recent().size(), 8u);
  // The same for settings: each writer keeps the others' keys.
  std::vector<std::thread> setters;
  for (int w = 0; w < 8; ++w) setters.emplace_back([w] { EXPECT_FALSE(set_mail_software_hint(w % 2 == 0)); });
  for (auto& t : setters) t.join();
  const auto s = read_json_file(config_dir() / "settings.json");
  ASSERT_TRUE(s);
  // One key is left after eight writes, because they all set the same one; which value wins is
  // open.
  EXPECT_EQ(s->size(), 1u);
}

TEST_F(Commands, TermsAndPrivacy) {
  EXPECT_EQ(ok("terms_status"), false);
  EXPECT_EQ(ok("terms_accept"), nullptr);
  EXPECT_EQ(ok("terms_status"), true);
  const json terms = json::parse(test::slurp(config_dir() / "terms.json"));
  EXPECT_EQ(terms["version"], "2026-11-04");
  // The time of acceptance is stored in UTC.
  EXPECT_TRUE(terms["acceptedAt"].get<std::string>().ends_with("+00:00"));
  // Accepting an earlier version does not count for the present one, so the user is asked again.
  write("cfg/LORVA EDV/R-Udizodod/terms.json", R"({"version":"2025-01-01"})");
  EXPECT_EQ(ok("terms_status"), false);

  json view = ok("privacy_info");
  EXPECT_EQ(view["acknowledged"], false);
  EXPECT_EQ(view["acknowledgedAt"], nullptr);
  EXPECT_EQ(view["version"], "2026-11-03c");
  EXPECT_EQ(view["appNote"].size(), 3u);
  // The version is compared exactly: the trailing blank makes it a different one, and nothing may
  // be stored for it.
  EXPECT_EQ(rejected("privacy_acknowledge", {{"version", "2026-11-03c "}}), kPrivacyOutdated);
  EXPECT_FALSE(fs::exists(config_dir() / "privacy.json"));
  view = ok("privacy_acknowledge", {{"version", "2026-11-03c"}});
  EXPECT_EQ(view["acknowledged"], true);
  EXPECT_EQ(view["acknowledgedVersion"], "2026-11-03c");
  EXPECT_TRUE(privacy_acknowledged());
  const std::string written = test::slurp(config_dir() / "privacy.json");
  // Pins the exact layout of the file: two blanks of indentation, this order of the first two keys
  // and no line break at the end.
  EXPECT_TRUE(written.starts_with("{\n  \"privacyNoticeAcknowledged\": true,\n  \"privacyVersion\""));
  EXPECT_TRUE(written.ends_with("\n}"));
  ASSERT_TRUE(parse_privacy_ack(written));
  // The paragraphs shown to the user are stored along with the acknowledgement, so reading the
  // file back must return the same text.
  EXPECT_EQ(parse_privacy_ack(written)->shownParagraphs, privacy_program_notes());

  // A plain list is accepted too, its five values in the order of the named fields: flag, version,
  // time, address, paragraphs. In the object form an unknown key is ignored, but a missing field,
  // a doubled key or text cut short makes the whole record invalid.
  EXPECT_TRUE(parse_privacy_ack(R"([true,"v","t","u",[]])"));
  EXPECT_TRUE(parse_privacy_ack(
      R"({"privacyNoticeAcknowledged":true,"privacyVersion":"v","acknowledgedAt":"t","shownUrl":"u","shownParagraphs":[],"x":1})"));
  EXPECT_FALSE(parse_privacy_ack(
      R"({"privacyNoticeAcknowledged":true,"privacyVersion":"v","acknowledgedAt":"t","shownParagraphs":[]})"));
  EXPECT_FALSE(parse_privacy_ack(
      R"({"privacyNoticeAcknowledged":true,"privacyVersion":"v","privacyVersion":"v","acknowledgedAt":"t","shownUrl":"u","shownParagraphs":[]})"));
  EXPECT_FALSE(parse_privacy_ack(
      R"({"privacyNoticeAcknowledged":true,"privacyVersion":"v","acknowledgedAt":"t","shownUrl":"u","shownParagraphs":[)"));

  // An acknowledgement of an older version no longer counts, but its version is still reported.
  write("cfg/LORVA EDV/R-Udizodod/privacy.json", R"([true,"2026-01-01","t","u",[]])");
  view = ok("privacy_info");
  EXPECT_EQ(view["acknowledged"], false);
  EXPECT_EQ(view["acknowledgedVersion"], "2026-01-01");
  // With the flag false there is no acknowledgement at all, so even the matching version is not
  // reported.
  write("cfg/LORVA EDV/R-Udizodod/privacy.json", R"([false,"2026-11-03c","t","u",[]])");
  view = ok("privacy_info");
  EXPECT_EQ(view["acknowledged"], false);
  EXPECT_EQ(view["acknowledgedVersion"], nullptr);
}

// A per-user file swapped for a link or a pipe is neither read nor written
// through, nothing waits on it, and what could not be stored is said.
TEST_F(Commands, StateFilesAreNeverUsedThroughLinksOrPipes) {
  const fs::path cfg = config_dir();
  // Holds the opposite of the default, so reading through the link would show up as a changed
  // setting.
  const fs::path outside = write("aussen.json", R"({"mailSoftwareHint":false})");
  const fs::path recent = cfg / "recent.json";
  ASSERT_EQ(::mkfifo(recent.c_str(), 0600), 0);
  // If a command did block on the pipe, call() would throw after its time limit and this
  // destructor would run. Opening the pipe for reading and writing supplies the missing other end,
  // and O_NONBLOCK keeps the destructor itself from waiting.
  struct ReleasePipe {
    fs::path fifo;
    // Should a writer block after all, the test fails instead of hanging.
    ~ReleasePipe() {
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  } release{recent};

  const json opened = ok("open_paths", {{"paths", {kCii.string()}}});
  // Opening the invoice succeeds all the same; the list that could not be stored is reported as an
  // extra error under its own path.
  EXPECT_EQ(opened["docs"].size(), 1u);
  ASSERT_EQ(opened["errors"].size(), 1u) << opened["errors"];
  EXPECT_EQ(opened["errors"][0]["path"], recent.string());
  EXPECT_EQ(opened["errors"][0]["message"],
            "Die Liste der zuletzt geöffneten Dateien konnte nicht gespeichert werden: Der Pfad ist keine "
            "gewöhnliche Datei (Verknüpfung, Pipe oder Gerät).");
  // The pipe must still be there: it is neither replaced by a regular file nor removed.
  EXPECT_TRUE(fs::is_fifo(recent));
  EXPECT_EQ(ok("recent_list"), json::array());

  // Links to files that would pass: not followed, not written through.
  fs::create_symlink(outside, cfg / "settings.json");
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_EQ(rejected("set_mail_software_hint", {{"on", true}}),
            "Der Pfad ist keine gewöhnliche Datei (Verknüpfung, Pipe oder Gerät)");
  // Unchanged content shows that the refused write did not reach the file behind the link.
  EXPECT_EQ(test::slurp(outside), R"({"mailSoftwareHint":false})");

  // Names the accepted version, so following the link would turn terms_status true. The
  // acknowledgement further down is made the same way, with the current version and the flag set.
  const fs::path terms = write("terms-aussen.json", R"({"version":"2026-11-04"})");
  fs::create_symlink(terms, cfg / "terms.json");
  EXPECT_EQ(ok("terms_status"), false);

  const fs::path ack = write("privacy-aussen.json", R"([true,"2026-11-03c","t","u",[]])");
  fs::create_symlink(ack, cfg / "privacy.json");
  EXPECT_EQ(ok("privacy_info")["acknowledged"], false);
  EXPECT_EQ(rejected("privacy_acknowledge", {{"version", "2026-11-03c"}}),
            "Die Kenntnisnahme konnte nicht gespeichert werden: Der Pfad ist keine gewöhnliche Datei (Verknüpfung, "
            "Pipe oder Gerät).");
  EXPECT_EQ(test::slurp(ack), R"([true,"2026-11-03c","t","u",[]])");
  // The link itself must also survive, not be replaced by a new file.
  EXPECT_TRUE(fs::is_symlink(cfg / "privacy.json"));
}

// A configuration folder that cannot take files: the acknowledgement says it
// was not stored instead of answering as if all went well.
TEST_F(Commands, PrivacyAcknowledgementThatCannotBeStoredIsRejected) {
  // The path has to be fetched first, because the next two lines remove the folder and put a
  // regular file in its place. Files below that path then cannot be created.
  const fs::path cfg = config_dir();
  fs::remove_all(cfg);
  write("cfg/LORVA EDV/R-Udizodod", "keine Ordner");
  EXPECT_EQ(rejected("privacy_acknowledge", {{"version", "2026-11-03c"}}),
            "Die Kenntnisnahme konnte nicht gespeichert werden: Ein Teil des Pfades ist kein Ordner.");
  // The failed write must not leave the program believing in an acknowledgement that exists only
  // in memory.
  EXPECT_EQ(ok("privacy_info")["acknowledged"], false);
  // An unusable configuration folder does not keep invoices from being opened; only the list of
  // recent files is reported as not stored.
  const json opened = ok("open_paths", {{"paths", {kCii.string()}}});
  EXPECT_EQ(opened["docs"].size(), 1u);
  ASSERT_EQ(opened["errors"].size(), 1u);
  EXPECT_EQ(opened["errors"][0]["message"],
            "Die Liste der zuletzt geöffneten Dateien konnte nicht gespeichert werden: Ein Teil des Pfades ist kein "
            "Ordner.");
}

}  // namespace
}  // namespace lr
