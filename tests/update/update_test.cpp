/*
 * Drives the update check, the download and the install command end to end against a local HTTPS
 * server, with the clock, privacy answer, folders, launcher and signature check replaced through
 * UpdateEnv or parameters. A check reads the feed or the day's stored answer and yields an
 * UpdateInfo; the install command takes that record from PendingUpdate, downloads the file, checks
 * digest and signature, starts it and asks the program to exit. Tests change the fixture's fields
 * or single env functions before the call. The server's request log proves when the network was,
 * or was not, used.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "app/prefs/config.h"
#include "app/sigcheck/sigcheck.h"
#include "app/update/http.h"
#include "app/update/update.h"
#include "core/lib/digest.h"
#include "tests/update/contract_cases.h"
#include "tests/update/harness.h"

namespace lr {
namespace {

using namespace std::chrono_literals;
using test::material;

// The size is pasted in without quotes, so it arrives as a JSON number. The default checksum is in
// upper case to show that the record holds it in lower case, and the extra members must not
// disturb the reader.
std::string feed_json(const std::string& version, const std::string& url, const std::string& sha = "AB12",
                      const std::string& size = "512") {
  return R"({"neueste":{"version":")" + version + R"(","datum":"2026-12-01",)" +
         R"("aenderungen":{"de":"Neu","en":"New"},"pflicht_update":true,)" + R"("downloads":{"windows":{"url":")" +
         url + R"(","sha256":")" + sha + R"(","groesse":)" + size + R"(},"linux":{}}},"extra":1})";
}

// The lock is needed because an install may run on a thread of its own, as in OneInstallAtATime,
// and emits its progress from there.
struct Recorder {
  std::mutex mutex;
  std::vector<nlohmann::json> events;
};

// Notes the path instead of starting anything and answers without an error text, which lets the
// install command go on to its exit callback.
class Launcher final : public InstallerLauncher {
 public:
  std::optional<std::string> launch(const std::filesystem::path& p) override {
    launched.push_back(p);
    return std::nullopt;
  }
  std::vector<std::filesystem::path> launched;
};

// Gives each test its own folder tree, server and environment. The functions in env read the
// fixture's fields at the time of the call, so a test can close the privacy gate or move the clock
// after SetUp.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("lr-update-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so leftovers of an aborted run are cleared first; an old
    // state file would otherwise answer a check in place of the server.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "www");
    std::filesystem::create_directories(root / "tmp");
    server = std::make_unique<test::HttpsServer>(root / "www");
    env.privacy_acknowledged = [this] { return privacy; };
    env.config_dir = [this] { return root / "config"; };
    env.now = [this] { return clock; };
    env.feed_url = server->url("/feed.json");
    // One second keeps the cases with a stalling server short, since those wait until the time is
    // up.
    env.feed_timeout_secs = 1;
    env.download_timeout_secs = 5;
    env.http_agent = [ca = test::test_ca()](std::uint64_t secs) { return HttpAgent(secs, ca); };
    env.temp_dir = root / "tmp";
    env.emit = [this](std::string_view name, const nlohmann::json& payload) {
      std::lock_guard lock(recorder.mutex);
      EXPECT_EQ(name, "update-progress");
      recorder.events.push_back(payload);
    };
    env.verify_signature = [ca = test::test_ca()](const std::filesystem::path& p) {
      return verify_authenticode(p, ca, update_publisher());
    };
    // Built only to borrow the real file creation, so downloads are written as in the program
    // while everything else stays under the test's control.
    UpdateEnv real = default_update_env([] { return false; }, nullptr);
    env.create_file = real.create_file;
  }
  void TearDown() override {
    // The server process is ended before its folder goes, since it serves from there and keeps its
    // request log there.
    server.reset();
    std::filesystem::remove_all(root);
  }
  void serve(const std::string& name, const std::string& bytes) { test::spit(root / "www" / name, bytes); }
  std::string state_file() { return test::slurp(root / "config" / "update.json"); }

  std::filesystem::path root;
  std::unique_ptr<test::HttpsServer> server;
  UpdateEnv env;
  bool privacy = true;
  std::chrono::system_clock::time_point clock = std::chrono::system_clock::now();
  Recorder recorder;
};

// Without the privacy acknowledgement nothing may leave the machine or be written, not even for a
// forced check. The check answers with an empty record and no error; the download answers with a
// text of its own.
TEST_F(UpdateTest, PrivacyGateClosedMeansNoRequestAndNoFile) {
  privacy = false;
  serve("feed.json", feed_json("1.0.5", "https://x/y.exe"));
  for (bool force : {false, true}) {
    UpdateInfo info = run_update_check(force, env);
    EXPECT_EQ(write_update_info_compact(info),
              R"({"available":false,"current":"1.0.4","version":null,"date":null,"notes":null,)"
              R"("mandatory":false,"url":null,"sha256":null,"size":null,"error":null,"checkedAt":null})");
  }
  // Has a link and a checksum, so the gate is the reason for the refusal and not a missing field.
  UpdateInfo offered;
  offered.available = true;
  offered.url = server->url("/file/good.exe");
  offered.sha256 = "00";
  auto r = run_update_download(offered, env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kPrivacyFirst);
  EXPECT_TRUE(server->requests().empty());
  EXPECT_FALSE(std::filesystem::exists(root / "config" / "update.json"));
  EXPECT_FALSE(std::filesystem::exists(root / "tmp" / kUpdateFolder));
}

TEST_F(UpdateTest, FreshCheckThenSameDayFromFileThenNextDay) {
  serve("feed.json", feed_json("1.0.5", "https://dl.invalid/setup.exe"));
  UpdateInfo first = run_update_check(false, env);
  EXPECT_FALSE(first.error) << *first.error;
  EXPECT_TRUE(first.available);
  EXPECT_EQ(first.version, "1.0.5");
  EXPECT_EQ(first.notes, "Neu");
  EXPECT_TRUE(first.mandatory);
  EXPECT_EQ(first.sha256, "ab12");
  EXPECT_EQ(first.size, 512u);
  ASSERT_TRUE(first.checkedAt);
  EXPECT_TRUE(state_file().starts_with("{\n  \"last_check\": \""));
  EXPECT_EQ(server->requests().size(), 1u);

  clock += 1h;  // same day unless the test runs just before midnight
  // Compares the local calendar days of both times, so a run shortly before midnight skips the
  // same-day part instead of failing.
  std::time_t a = std::chrono::system_clock::to_time_t(clock - 1h), b = std::chrono::system_clock::to_time_t(clock);
  std::tm ta{}, tb{};
  localtime_r(&a, &ta);
  localtime_r(&b, &tb);
  if (ta.tm_yday == tb.tm_yday) {
    UpdateInfo again = run_update_check(false, env);
    EXPECT_EQ(again, first);
    EXPECT_EQ(server->requests().size(), 1u);
  }
  // A forced check asks the server although today's answer is stored, which makes the second
  // request. The move by 24 hours then reaches another day, so even an unforced check asks again,
  // the third.
  run_update_check(true, env);
  EXPECT_EQ(server->requests().size(), 2u);
  clock += 24h;
  run_update_check(false, env);
  EXPECT_EQ(server->requests().size(), 3u);
}

TEST_F(UpdateTest, StoredAnswerWithoutDownloadIsNeverAvailable) {
  // Newer version but no Windows download: not available, neither fresh nor
  // from the day's file.
  serve("feed.json", R"({"neueste":{"version":"1.0.5"}})");
  UpdateInfo fresh = run_update_check(false, env);
  EXPECT_FALSE(fresh.available);
  EXPECT_EQ(fresh.version, "1.0.5");
  UpdateInfo cached = run_update_check(false, env);
  // Still one request, so the second answer came from the stored file and must reach the same
  // verdict as the fresh one.
  EXPECT_EQ(server->requests().size(), 1u);
  EXPECT_FALSE(cached.available);
}

TEST_F(UpdateTest, DamagedStateFileMeansFreshRequest) {
  serve("feed.json", feed_json("1.0.3", "https://dl.invalid/a.exe"));
  // The file is overwritten before each check because the check before has stored a good answer
  // there. Five contents must give five requests. A repeated key counts as damage here, whereas
  // the feed reader takes the last value.
  for (std::string content : {"", "  ", "{", R"({"last_check":"x","last_check":"y"})", "[1]"}) {
    test::spit(root / "config" / "update.json", content);
    UpdateInfo info = run_update_check(false, env);
    EXPECT_FALSE(info.available);
    EXPECT_FALSE(info.error);
  }
  EXPECT_EQ(server->requests().size(), 5u);
}

// A pipe in the state file's place is neither waited on nor written into:
// the check asks the feed afresh and answers.
TEST_F(UpdateTest, StateFileSwappedForAPipeIsPassedBy) {
  serve("feed.json", feed_json("1.0.5", "https://dl.invalid/a.exe"));
  const std::filesystem::path file = root / "config" / "update.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Runs on its own thread so that a check stuck on the pipe shows up as a timeout instead of
  // stopping the whole test.
  auto checked = std::async(std::launch::async, [&] { return run_update_check(false, env); });
  const bool in_time = checked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Opening both ends without blocking frees a thread that waits on the pipe. Without this the
  // failing assertion would still hang, because the destructor of a future from std::async waits
  // for its thread.
  if (!in_time) ::close(::open(file.c_str(), O_RDWR | O_NONBLOCK));  // fails instead of hanging
  ASSERT_TRUE(in_time);
  const UpdateInfo info = checked.get();
  EXPECT_TRUE(info.available);
  EXPECT_FALSE(info.error);
  // The check must also leave the pipe in place and not put a regular file there.
  EXPECT_TRUE(std::filesystem::is_fifo(file));
}

TEST_F(UpdateTest, FeedFailuresAreReportedInTheRecord) {
  serve("feed.json", feed_json("1.0.5", "https://dl.invalid/a.exe"));
  // Eleven MiB of blanks before an empty object are still valid JSON, so only the size limit can
  // refuse this body.
  std::string big(11 * 1024 * 1024, ' ');
  serve("big.json", big + "{}");
  struct Case {
    std::string path;
    std::string error_prefix;  // empty: no error
  };
  // The opening words tell the phase: no usable answer is "nicht erreichbar", a body that cannot
  // be read or parsed is "unlesbar". That is why the two stalling cases differ although both run
  // into the same time limit. Ten redirects are followed, the eleventh is refused.
  const Case cases[] = {
      {"/status/404", "Update-Server nicht erreichbar: http status: 404"},
      {"/status/599", "Update-Server nicht erreichbar: http status: 599"},
      {"/html", "Update-Feed unlesbar: json: "},
      {"/stall", "Update-Server nicht erreichbar: timeout: global"},
      {"/stall-body", "Update-Feed unlesbar: timeout: global"},
      {"/hop/10/feed.json", ""},
      {"/hop/11/feed.json", "Update-Server nicht erreichbar: too many redirects"},
      {"/to-http", "Update-Server nicht erreichbar: insecure address refused (https only)"},
      {"/gzip/feed.json", ""},
      {"/file/big.json", "Update-Feed unlesbar: body above 10 MiB"},
  };
  for (const auto& c : cases) {
    env.feed_url = server->url(c.path);
    // Forced, since the stored answer of the case before would otherwise be used for the rest of
    // the day.
    UpdateInfo info = run_update_check(true, env);
    if (c.error_prefix.empty()) {
      EXPECT_FALSE(info.error) << c.path << ": " << *info.error;
      EXPECT_TRUE(info.available) << c.path;
    } else {
      ASSERT_TRUE(info.error) << c.path;
      EXPECT_TRUE(info.error->starts_with(c.error_prefix)) << c.path << ": " << *info.error;
      EXPECT_FALSE(info.available);
      EXPECT_TRUE(info.checkedAt);
      // Stored like a successful answer.
      EXPECT_NE(state_file().find("Update-"), std::string::npos);
    }
  }
  for (const auto& r : server->requests()) EXPECT_NE(r, "/feed.json?plain");
}

TEST_F(UpdateTest, ServerNotSignedByTheAnchorsIsUnreachable) {
  serve("feed.json", feed_json("1.0.5", "https://dl.invalid/a.exe"));
  // The server's certificate comes from the test CA, but this agent is given the other authority,
  // so the connection must fail. Only the opening words are compared because the rest is the
  // detail of the TLS failure.
  env.http_agent = [ca = test::slurp(material() / "pki" / "rogue-ca.pem")](std::uint64_t secs) {
    return HttpAgent(secs, ca);
  };
  UpdateInfo info = run_update_check(true, env);
  ASSERT_TRUE(info.error);
  EXPECT_TRUE(info.error->starts_with("Update-Server nicht erreichbar: ")) << *info.error;
}

TEST(UpdateProxy, FirstValidVariableInOrder) {
  // The lookup is passed in as a function, so the proxy settings of the machine running the test
  // play no part. The malformed all_proxy is passed over and does not end the search.
  std::map<std::string, std::string> vars = {{"HTTPS_PROXY", "http://proxy.invalid:3128"},
                                             {"all_proxy", "::not a proxy::"},
                                             {"http_proxy", "socks5h://s.invalid:1080"}};
  auto get = [&](const char* n) -> const char* {
    auto it = vars.find(n);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(resolve_proxy(get), "http://proxy.invalid:3128");
  // With a valid value ALL_PROXY wins over HTTPS_PROXY, which shows that it is asked first.
  vars["ALL_PROXY"] = "socks5://a.invalid:1";
  EXPECT_EQ(resolve_proxy(get), "socks5://a.invalid:1");
  vars.clear();
  EXPECT_EQ(resolve_proxy(get), std::nullopt);
  EXPECT_EQ(update_user_agent(), "LORVA-R-Udizodod/1.0.4");
}

class DownloadTest : public UpdateTest {
 protected:
  // Puts a fixture installer on the server and describes it as a feed would. The checksum is taken
  // from the served bytes, so a refusal has to come from what the test changes or from the
  // signature. Passing a size announces a wrong one on purpose.
  UpdateInfo offer(const std::string& file, std::optional<std::uint64_t> size = {}) {
    std::string bytes = test::slurp(material() / file);
    serve(file, bytes);
    UpdateInfo info;
    info.available = true;
    info.current = "1.0.4";
    info.version = "1.0.5";
    info.url = server->url("/file/" + file);
    info.sha256 = sha256_hex(bytes);
    info.size = size ? size : std::optional<std::uint64_t>(bytes.size());
    return info;
  }
  std::filesystem::path installer() { return root / "tmp" / kUpdateFolder / kInstallerName; }
};

TEST_F(DownloadTest, SignedInstallerDownloadsWithOrderedProgressAndStarts) {
  PendingUpdate pending;
  pending.info = offer("good.exe");
  std::uint64_t size = *pending.info->size;
  Launcher launcher;
  bool exited = false;
  // Passes only if every stage succeeds: download, digest, signature, launch and finally the exit
  // callback.
  auto r = update_install_command(pending, env, launcher, [&] { exited = true; });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(exited);
  ASSERT_EQ(launcher.launched.size(), 1u);
  EXPECT_EQ(launcher.launched[0], installer());
  EXPECT_EQ(test::slurp(installer()).size(), size);
  ASSERT_FALSE(recorder.events.empty());
  std::uint64_t last = 0;
  for (const auto& e : recorder.events) {
    EXPECT_EQ(e.dump().find("{\"done\":"), 0u) << e.dump();
    // The count is a running total, so it must grow with each event, by at most one chunk.
    EXPECT_GT(e["done"].get<std::uint64_t>(), last);
    EXPECT_LE(e["done"].get<std::uint64_t>() - last, kDownloadChunk);
    EXPECT_EQ(e["total"], size);
    last = e["done"];
  }
  EXPECT_EQ(last, size);
  // The chunk count rounded up: a body of two and a half chunks gives three events. Together with
  // the limit above, this means that only the last chunk can be short.
  EXPECT_EQ(recorder.events.size(), (size + kDownloadChunk - 1) / kDownloadChunk);
  EXPECT_TRUE(pending.info);  // kept for a later call
}

TEST_F(DownloadTest, RefusedInstallersAreDeletedWithTheCheckersText) {
  auto cases = test::signature_cases(update_publisher());
  // Relies on the accepted installer being the first row of signature_cases; a new row must not be
  // put before it.
  cases.erase(cases.begin());  // the accepted one
  for (const auto& c : cases) {
    PendingUpdate pending;
    pending.info = offer(c.file);
    Launcher launcher;
    // The digest of these files is right, so they get as far as the signature check. After its
    // refusal nothing may be started, the program must not exit and the downloaded file must be
    // gone.
    auto r = update_install_command(pending, env, launcher, [] { FAIL() << "exit"; });
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error(), c.error) << c.file;
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_FALSE(std::filesystem::exists(installer())) << c.file;
  }
}

TEST_F(DownloadTest, EntryChecksAndDigest) {
  UpdateInfo info = offer("good.exe");
  struct Case {
    std::function<void(UpdateInfo&)> change;
    std::string error;
  };
  // The first case lacks both link and checksum and shows that the missing link is reported first.
  // The scheme is compared exactly, so even HTTPS in capitals is refused. The blank before the
  // checksum is not trimmed, which makes it a mismatch found only after the download.
  const Case cases[] = {
      {[](UpdateInfo& i) { i.url.reset(), i.sha256.reset(); }, "Kein Download für diese Plattform."},
      {[](UpdateInfo& i) { i.url = "http://127.0.0.1/x.exe"; }, "Unsicherer Download-Link abgelehnt (nur HTTPS)."},
      {[](UpdateInfo& i) { i.url = "HTTPS://127.0.0.1/x.exe"; }, "Unsicherer Download-Link abgelehnt (nur HTTPS)."},
      {[](UpdateInfo& i) { i.url = ""; }, "Unsicherer Download-Link abgelehnt (nur HTTPS)."},
      {[](UpdateInfo& i) { i.sha256.reset(); }, "Der Update-Feed enthält keine SHA-256-Prüfsumme."},
      {[](UpdateInfo& i) { *i.sha256 = " " + *i.sha256; }, "Prüfsumme des Downloads stimmt nicht – Update verworfen."},
  };
  for (const auto& c : cases) {
    UpdateInfo i = info;
    c.change(i);
    auto r = run_update_download(i, env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(server->requests().size(), 1u);  // only the digest case went out
  EXPECT_FALSE(std::filesystem::exists(installer()));
}

TEST_F(DownloadTest, InstallerNameIsFixedWhateverTheLink) {
  UpdateInfo info = offer("good.exe");
  // The server still delivers the same file, but the link now carries a path and a name of its
  // own. Neither may influence where the installer is saved.
  info.url = *info.url + "?name=../../evil.sh";
  auto r = run_update_download(info, env);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, installer());
  EXPECT_EQ(r->filename(), "LORVA-R-Udizodod-Setup.exe");
}

TEST_F(DownloadTest, ForeignDownloadFolderIsNotUsed) {
  // The temporary folder is shared: a folder put there under our name by a
  // link is refused, and nothing is written through it.
  std::filesystem::create_directories(root / "elsewhere");
  // The link leads to an existing, writable folder, so writing would succeed if the download
  // followed it. The empty target at the end proves that it did not.
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "tmp" / kUpdateFolder);
  auto r = run_update_download(offer("good.exe"), env);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("nicht sicher verwendbar"), std::string::npos) << r.error();
  EXPECT_TRUE(std::filesystem::is_empty(root / "elsewhere"));
}

TEST_F(DownloadTest, BodyBeyondTheAnnouncedSizeIsCutOff) {
  // Announces 1000 bytes for a file of more than 600000. The checksum fits the whole file, so the
  // size limit alone has to stop the transfer.
  UpdateInfo info = offer("good.exe", 1000);
  auto r = run_update_download(info, env);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Download abgebrochen: größer als angekündigt")) << r.error();
}

TEST_F(DownloadTest, RedirectToHttpAndServerFailures) {
  UpdateInfo info = offer("good.exe");
  // The https rule covers redirects too: the first address is https, but the one it leads to is
  // not, and the download ends there.
  info.url = server->url("/to-http");
  auto r = run_update_download(info, env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Download fehlgeschlagen: insecure address refused (https only)");
  info.url = server->url("/status/404");
  r = run_update_download(info, env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Download fehlgeschlagen: http status: 404");
}

TEST_F(DownloadTest, FailedFlushIsAWriteFailureNotABadSignature) {
  // Accepts each write and reports the full disk only at the end, as buffered data can do.
  class FullDisk final : public InstallerFile {
   public:
    std::optional<std::string> write(std::string_view) override { return std::nullopt; }
    std::optional<std::string> finish() override { return std::system_category().message(ENOSPC) + " (os error 28)"; }
  };
  env.create_file = [](const std::filesystem::path&) -> Expected<std::unique_ptr<InstallerFile>> {
    return std::unique_ptr<InstallerFile>(new FullDisk);
  };
  bool verified = false;
  env.verify_signature = [&](const std::filesystem::path&) -> Expected<std::string> {
    verified = true;
    return fail(signature_invalid_message(trust_status::kBadDigest));
  };
  auto r = run_update_download(offer("good.exe"), env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::system_category().message(ENOSPC) + " (os error 28)");
  EXPECT_FALSE(verified);
}

TEST_F(DownloadTest, OneInstallAtATime) {
  PendingUpdate pending;
  pending.info = offer("good.exe");
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  auto real = env.verify_signature;
  // Holds the first install in the middle of its signature check, so the second call surely meets
  // a running one. Only the first call may signal, since setting a promise twice throws.
  env.verify_signature = [&, first = true](const std::filesystem::path& p) mutable {
    if (first) {
      first = false;
      entered.set_value();
      released.wait();
    }
    return real(p);
  };
  Launcher launcher;
  auto first = std::async(std::launch::async, [&] { return update_install_command(pending, env, launcher, [] {}); });
  entered.get_future().wait();
  Launcher other;
  auto second = update_install_command(pending, env, other, [] {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Ein Update wird bereits installiert.");
  // Has to come before first.get(), which would otherwise wait forever for an install that is
  // itself waiting for this signal.
  release.set_value();
  auto r = first.get();
  EXPECT_TRUE(r) << r.error();
  EXPECT_EQ(launcher.launched.size(), 1u);
}

// Two refusals are told apart: no check has been made yet, or the last check offered nothing, as
// after a failure. Neither sends a request.
TEST_F(DownloadTest, InstallNeedsAnOfferedUpdate) {
  PendingUpdate pending;
  Launcher launcher;
  auto r = update_install_command(pending, env, launcher, [] {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Bitte zuerst nach Updates suchen.");
  UpdateInfo failed;
  failed.error = "Update-Server nicht erreichbar: x";
  pending.info = failed;
  r = update_install_command(pending, env, launcher, [] {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Kein Update verfügbar.");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(UpdateTest, CheckCommandKeepsTheRecordForInstall) {
  serve("feed.json", feed_json("1.0.5", "https://dl.invalid/a.exe"));
  PendingUpdate pending;
  UpdateInfo answer = update_check_command(false, pending, env);
  ASSERT_TRUE(pending.info);
  EXPECT_EQ(*pending.info, answer);
  EXPECT_TRUE(answer.available);

  // An exception inside the check must not leave the command. It answers with an empty record,
  // recognisable by the empty current version, and this replaces the earlier offer, so a later
  // install cannot act on the old one.
  env.config_dir = []() -> std::filesystem::path { throw std::runtime_error("broken"); };
  UpdateInfo failed = update_check_command(false, pending, env);
  EXPECT_EQ(failed, UpdateInfo{});
  EXPECT_EQ(failed.current, "");
  EXPECT_EQ(*pending.info, failed);
}

TEST(UpdateClock, CheckedAtIsLocalRfc3339) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  using namespace std::chrono;
  system_clock::time_point t{seconds(1797508800)};  // 2026-12-17T12:00:00Z
  // The fraction appears only when there is one, and with as many digits as it needs in groups of
  // three: 250 milliseconds give .250, five microseconds give .000005. With the zone set to UTC
  // the offset is written as +00:00, not as Z.
  EXPECT_EQ(rfc3339_local(t), "2026-12-17T12:00:00+00:00");
  EXPECT_EQ(rfc3339_local(t + milliseconds(250)), "2026-12-17T12:00:00.250+00:00");
  EXPECT_EQ(rfc3339_local(t + microseconds(5)), "2026-12-17T12:00:00.000005+00:00");
}

}  // namespace
}  // namespace lr
