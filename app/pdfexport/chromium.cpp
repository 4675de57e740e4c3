#include "app/pdfexport/chromium.h"

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/base64.h"
#include "core/sys/child_process.h"
#include "core/sys/files.h"
#include "core/sys/process.h"

namespace lr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The document's own address; the snapshot and its files are answered by
// request interception, the name resolves nowhere, so nothing leaves the machine.
constexpr std::string_view kOrigin = "https://app.invalid";
constexpr std::string_view kPagePath = "/index.html";
// A printed invoice of many pages stays far below; a bigger answer is an error.
constexpr std::size_t kMaxMessage = 256u << 20;
// Chromium's own start and shutdown, apart from the export's limit.
constexpr auto kCloseWait = std::chrono::seconds(3);

std::string failed(std::string_view what) {
  return "Der PDF-Export mit Chromium ist fehlgeschlagen: " + std::string(what);
}

std::string encode_base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The browser process with its profile folder; ends both when dropped.
class Browser {
 public:
  ~Browser() { stop(); }

  Expected<std::monostate> start(const std::string& executable) {
    auto base = private_temp_dir();
    if (!base) return fail(base.error());
    auto profile = create_unique_dir(*base / "chromium-");
    if (!profile) return fail(failed("kein temporärer Ordner für das Profil."));
    profile_ = *profile;

    std::vector<std::string> args = {
        executable,
        "--headless",
        "--remote-debugging-pipe",
        "--user-data-dir=" + profile_.string(),
        "--disk-cache-dir=" + (profile_ / "cache").string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-gpu",
        "--disable-extensions",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-sync",
        "--disable-breakpad",
        "--no-pings",
        "--mute-audio",
        "--host-resolver-rules=MAP * ~NOTFOUND",
    };
    // Chromium's sandbox refuses to start as root; everyone else keeps it.
    if (is_superuser()) args.push_back("--no-sandbox");
    args.push_back("about:blank");
    auto child = PipedChild::start(executable, args);
    if (!child) {
      if (child.error().stage == ChildStartError::Stage::Pipes) return fail(failed("keine Verbindung zum Browser."));
      return fail(failed("Chromium ließ sich nicht starten (" + child.error().code.message() + ")."));
    }
    child_.emplace(std::move(*child));
    return std::monostate{};
  }

  // Sends one command; answers its id.
  Expected<int> send(std::string_view method, json params, const std::string& session = {}) {
    json msg = {{"id", ++next_id_}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) msg["sessionId"] = session;
    std::string text = msg.dump();
    text.push_back('\0');
    if (!child_ || !child_->send(text)) return fail(failed("Chromium hat sich unerwartet beendet."));
    return next_id_;
  }

  // The next message, waiting while cancel stays false.
  Expected<json> next(const std::atomic<bool>& cancel) {
    for (;;) {
      auto end = buf_.find('\0');
      if (end != std::string::npos) {
        json msg = json::parse(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        buf_.erase(0, end + 1);
        if (msg.is_discarded() || !msg.is_object()) return fail(failed("unlesbare Antwort von Chromium."));
        return msg;
      }
      if (buf_.size() > kMaxMessage) return fail(failed("zu große Antwort von Chromium."));
      if (cancel.load()) return fail(std::string(kExportTimeoutText));
      if (!child_) return fail(failed("keine Verbindung zum Browser."));
      switch (child_->receive(buf_, std::chrono::milliseconds(50))) {
        case PipedChild::Received::Data:
        case PipedChild::Received::Nothing: break;
        case PipedChild::Received::Closed: return fail(failed("Chromium hat sich unerwartet beendet."));
        case PipedChild::Received::Failed: return fail(failed("keine Verbindung zum Browser."));
      }
    }
  }

  void stop() {
    if (child_) {
      // Ask politely; then end the whole group while the browser is not yet
      // reaped, so that its number cannot have gone to someone else.
      if (child_->can_send()) (void)send("Browser.close", json::object());
      child_->close_pipes();
      auto until = Clock::now() + kCloseWait;
      while (Clock::now() < until && !child_->has_exited()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill_now();
    }
    if (!profile_.empty()) {
      std::error_code ec;
      fs::remove_all(profile_, ec);
      profile_.clear();
    }
  }

  void kill_now() {
    if (child_) child_->kill();
    child_.reset();
  }

 private:
  std::optional<PipedChild> child_;
  fs::path profile_;
  std::string buf_;
  int next_id_ = 0;
};

// Answers a paused request from the snapshot and its files, each with the
// page's policy; everything else is refused.
Expected<int> answer_request(Browser& b, const json& params, const PrintPage& page, const std::string& session) {
  if (!params.is_object() || !params.contains("request") || !params["request"].is_object())
    return fail(failed("unlesbare Antwort von Chromium."));
  std::string id = params.value("requestId", "");
  std::string url = params["request"].value("url", "");
  std::string_view path;
  if (url.rfind(kOrigin, 0) == 0) path = std::string_view(url).substr(kOrigin.size());
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  const std::string* body = nullptr;
  std::string mime;
  std::optional<PrintAsset> resolved;
  if (path == kPagePath) {
    body = &page.html;
    mime = "text/html; charset=utf-8";
  } else if (auto it = page.assets.find(path); !path.empty() && it != page.assets.end()) {
    body = &it->second.bytes;
    mime = it->second.mime;
  } else if (!path.empty() && page.resolve && (resolved = page.resolve(path))) {
    body = &resolved->bytes;
    mime = resolved->mime;
  }
  if (!body) return b.send("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}}, session);
  json headers = json::array({{{"name", "Content-Type"}, {"value", mime}}});
  if (!page.policy.empty()) headers.push_back({{"name", "Content-Security-Policy"}, {"value", page.policy}});
  return b.send(
      "Fetch.fulfillRequest",
      {{"requestId", id}, {"responseCode", 200}, {"responseHeaders", headers}, {"body", encode_base64(*body)}},
      session);
}

}  // namespace

std::optional<std::string> ChromiumPrinter::missing() const {
  if (is_executable(executable_)) return std::nullopt;
  return "Der PDF-Export braucht Chromium, das nicht installiert ist (" + executable_ +
         " fehlt). Bitte das Paket „chromium“ installieren.";
}

Expected<std::string> ChromiumPrinter::print(const PrintPage& page, const std::atomic<bool>& cancel) {
  if (auto why = missing()) return fail(std::move(*why));
  Browser b;
  if (auto started = b.start(executable_); !started) return fail(started.error());

  std::string session;
  bool loaded = false;
  // Reads one message: paused requests are answered, the load is noted.
  // Answers the message.
  auto pump = [&]() -> Expected<json> {
    auto msg = b.next(cancel);
    if (!msg) {
      if (cancel.load()) b.kill_now();
      return fail(msg.error());
    }
    std::string event = msg->value("method", "");
    if (event == "Fetch.requestPaused") {
      if (auto sent = answer_request(b, (*msg)["params"], page, session); !sent) return fail(sent.error());
    } else if (event == "Page.loadEventFired") {
      loaded = true;
    }
    return msg;
  };
  // Sends a command and reads until its answer.
  auto call = [&](std::string_view method, json params, const std::string& sess) -> Expected<json> {
    auto id = b.send(method, std::move(params), sess);
    if (!id) return fail(id.error());
    for (;;) {
      auto msg = pump();
      if (!msg) return fail(msg.error());
      if (msg->contains("id") && (*msg)["id"] == *id) {
        if (msg->contains("error")) {
          const json& e = (*msg)["error"];
          return fail(failed((e.is_object() ? e.value("message", "Fehler") : std::string("Fehler")) + "."));
        }
        json result = msg->value("result", json::object());
        if (!result.is_object()) return fail(failed("unlesbare Antwort von Chromium."));
        return result;
      }
    }
  };

  auto target = call("Target.createTarget", {{"url", "about:blank"}}, {});
  if (!target) return fail(target.error());
  auto attached = call("Target.attachToTarget", {{"targetId", target->value("targetId", "")}, {"flatten", true}}, {});
  if (!attached) return fail(attached.error());
  session = attached->value("sessionId", "");
  // The snapshot is a still picture of the page: its scripts do not run again.
  for (auto [method, params] : std::initializer_list<std::pair<const char*, json>>{
           {"Emulation.setScriptExecutionDisabled", {{"value", true}}},
           {"Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}}},
           {"Page.enable", json::object()}}) {
    if (auto r = call(method, params, session); !r) return fail(r.error());
  }
  auto nav = call("Page.navigate", {{"url", std::string(kOrigin) + std::string(kPagePath)}}, session);
  if (!nav) return fail(nav.error());
  if (nav->contains("errorText") && (*nav)["errorText"].is_string())
    return fail(failed((*nav)["errorText"].get<std::string>() + "."));
  while (!loaded) {
    if (auto r = pump(); !r) return fail(r.error());
  }
  // Web fonts may still be on their way after the load; the page's own
  // scripts stay off, this one is the printer's.
  (void)call("Runtime.evaluate", {{"expression", "document.fonts.ready.then(() => true)"}, {"awaitPromise", true}},
             session);
  // A4 portrait in inches, no margins of the printer's own: the page's @page
  // rule places its margin boxes.
  auto pdf = call("Page.printToPDF",
                  {{"landscape", false},
                   {"paperWidth", 8.2677},
                   {"paperHeight", 11.6929},
                   {"marginTop", 0},
                   {"marginBottom", 0},
                   {"marginLeft", 0},
                   {"marginRight", 0},
                   {"scale", 1.0},
                   {"printBackground", true},
                   {"displayHeaderFooter", false},
                   {"preferCSSPageSize", false}},
                  session);
  if (!pdf) return fail(pdf.error());
  auto bytes = decode_base64_strict(pdf->value("data", ""));
  if (!bytes || bytes->rfind("%PDF-", 0) != 0) return fail(failed("Chromium lieferte kein PDF."));
  return std::move(*bytes);
}

}  // namespace lr
