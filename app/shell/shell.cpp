/*
 * Shows a WebKit page in a GTK window and links it to the program through two custom URI schemes.
 * Asset requests are served on a worker pool; commands go to config.on_command or, for the shell's
 * own names, to shell_command. Answers return to the main thread through Shell::post, the queue
 * that calls from other threads also use, while events reach the page as script. File dialogs and
 * printing block their caller until the main loop has an answer, so they must be called from
 * another thread. create comes first, then run, which lasts until the window closes or an exit is
 * requested.
 */
#include "app/shell/shell.h"

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <deque>
#include <future>
#include <set>
#include <system_error>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app/assets/assets.h"
#include "app/shell/tasks.h"
#include "core/lib/text.h"
#include "core/sys/gl.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Events for which the page has no listener yet are dropped, except files
// handed over by another start: those wait (a bounded number) until the page
// listens for them.
constexpr std::string_view kHeldEvent = "open-files";
// At the limit the oldest entry makes room: a 65th hand-over before the page listens drops the
// first.
constexpr std::size_t kMaxHeld = 64;

// The shell's own commands the page may call; everything else of the shell
// is refused.
constexpr std::string_view kShellPrefix = "plugin:";
constexpr std::string_view kListen = "plugin:event|listen";
constexpr std::string_view kUnlisten = "plugin:event|unlisten";
constexpr std::string_view kSetTitle = "plugin:window|set_title";

template <class T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};

// Changes only A to Z, so the result does not depend on the locale and the bytes of UTF-8
// characters stay as they are.
std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string extension_pattern(const std::string& ext) {
  // GTK's patterns are case-sensitive: "*.[pP][dD][fF]".
  std::string out = "*.";
  for (char c : ext) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      out += '[';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += ']';
    } else {
      // Characters without case are copied as they are: "mp3" becomes "*.[mM][pP]3".
      out += c;
    }
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct ParsedUri {
  std::string scheme, host, path;
};

// Returns nothing for a null or unparsable address; parts the address lacks stay empty. Only the
// scheme is lower-cased.
std::optional<ParsedUri> parse_uri(const char* uri) {
  if (!uri) return std::nullopt;
  // G_URI_FLAGS_ENCODED leaves percent escapes in the path, so whoever uses it has to decode it,
  // as on_command_request does for command names.
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (!parsed) return std::nullopt;
  ParsedUri out;
  if (const char* s = g_uri_get_scheme(parsed)) out.scheme = lower_ascii(s);
  if (const char* h = g_uri_get_host(parsed)) out.host = h;
  if (const char* p = g_uri_get_path(parsed)) out.path = p;
  g_uri_unref(parsed);
  return out;
}

}  // namespace

// State of one window, shared by the WebKit and GTK callbacks, which get a pointer to it as their
// data. It must therefore outlive the main loop. GTK and WebKit objects are used on the main
// thread only; other threads reach them through owner->post.
struct Shell::Impl {
  ShellConfig config;
  Shell* owner = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  // Atomic because print_pdf reads it on its caller's thread. The window pointer is not cleared
  // when the window is destroyed, so this flag has to be tested before window is used; view is set
  // to null instead.
  std::atomic<bool> window_gone{false};
  // Atomic because request_exit may set it from any thread.
  std::atomic<bool> ending{false};
  std::set<std::string, std::less<>> listening;  // main thread only
  std::deque<json> held;                         // main thread only
  std::string last_printer;                      // main thread only: the next dialog proposes it

  // ---- answers to the page --------------------------------------------------

  static void finish(WebKitURISchemeRequest* request, int status, std::string body, const char* mime,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
    // The body moves to the heap and belongs to the GBytes, whose free function deletes it. WebKit
    // can thus go on reading the stream after this method has returned, without a second copy of a
    // large body.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    // The response takes over the header object, so it is not freed below, unlike the response,
    // stream and bytes.
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // The page and its commands have different schemes, so the web view treats a command as a
  // cross-origin request. Without the allowed origin the page could not read the answer;
  // "no-store" keeps answers out of the cache.
  static std::vector<std::pair<std::string, std::string>> command_headers(const char* type) {
    return {{"Content-Type", type},
            {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
            {"Cache-Control", "no-store"}};
  }

  // JSON and raw bytes are sent with status 200, a rejection with 400 and its message as a JSON
  // string. The "replace" handler puts a substitute character for invalid UTF-8, where dump would
  // otherwise throw, for instance on a file name in another encoding.
  static void finish_command(WebKitURISchemeRequest* request, CommandAnswer answer) {
    if (auto* value = std::get_if<json>(&answer)) {
      finish(request, 200, value->dump(-1, ' ', false, json::error_handler_t::replace), "application/json",
             command_headers("application/json"));
    } else if (auto* raw = std::get_if<RawBytes>(&answer)) {
      finish(request, 200, std::move(raw->bytes), "application/octet-stream",
             command_headers("application/octet-stream"));
    } else {
      const json message = std::get<Rejection>(answer).message;
      finish(request, 400, message.dump(-1, ' ', false, json::error_handler_t::replace), "application/json",
             command_headers("application/json"));
    }
  }

  // Ends the request as a load error without an HTTP status. Callers use it before they take a
  // reference of their own, so none is released here.
  static void refuse(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // ---- asset scheme ---------------------------------------------------------

  static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto uri = parse_uri(webkit_uri_scheme_request_get_uri(request));
    if (!uri || uri->host != kAppHost) return refuse(request, "unknown host");
    // The request must outlive this callback, since the worker answers later. The posted job
    // releases this reference on both of its paths.
    g_object_ref(request);
    worker_pool().spawn([self, request, path = uri->path] {
      auto answer = serve_asset(path);
      // Only the file work belongs on the worker; the request has to be finished on the main
      // thread.
      self->owner->post([request, answer = std::move(answer)]() mutable {
        if (!answer) {
          finish(request, 500, answer.error(), "text/plain", {});
        } else {
          std::vector<std::pair<std::string, std::string>> headers;
          if (answer->policy) headers.emplace_back("Content-Security-Policy", *answer->policy);
          finish(request, 200, std::move(answer->body), answer->mime.c_str(), headers);
        }
        g_object_unref(request);
      });
    });
  }

  // ---- command scheme -------------------------------------------------------

  static std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char buffer[65536];
    for (;;) {
      gsize got = 0;
      if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, nullptr)) break;
      body.append(buffer, got);
      if (got < sizeof buffer) break;
    }
    g_object_unref(stream);
    return body;
  }

  static void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto uri = parse_uri(webkit_uri_scheme_request_get_uri(request));
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    // Stays null when the request has no Origin header; host and web view then decide alone.
    const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
    // Only our own page in our own web view may call commands.
    if (!uri || uri->host != kAppHost || webkit_uri_scheme_request_get_web_view(request) != self->view ||
        (origin && std::string_view(origin) != kAppOrigin))
      return refuse(request, "not allowed");

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // The web view asks with OPTIONS before some cross-origin calls. This is answered before a
    // CommandCall exists, so asking never runs a command.
    if (method && std::string_view(method) == "OPTIONS") {
      auto headers = command_headers("text/plain");
      headers.emplace_back("Access-Control-Allow-Methods", "POST");
      headers.emplace_back("Access-Control-Allow-Headers", "*");
      return finish(request, 204, "", "text/plain", headers);
    }

    CommandCall call;
    // Drops one leading slash, then decodes: "/plugin%3Aevent%7Clisten" becomes
    // "plugin:event|listen", the form the constants above are compared with.
    call.name = percent_decode(std::string_view(uri->path).substr(uri->path.starts_with('/') ? 1 : 0));
    std::string content_type;
    if (in) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, in);
      const char *name = nullptr, *value = nullptr;
      while (soup_message_headers_iter_next(&it, &name, &value)) {
        std::string key = lower_ascii(name);
        if (key == "content-type") content_type = lower_ascii(value);
        // Keys are stored in lower case, so handlers must look them up that way. When a name
        // occurs twice, the later value replaces the earlier one.
        call.headers[std::move(key)] = value;
      }
    }
    std::string body = read_body(request);
    // A prefix test, so parameters after the type do not matter. Raw bytes go to the handler
    // unparsed; other bodies have to be JSON.
    if (content_type.starts_with("application/octet-stream")) {
      call.payload = RawBytes{std::move(body)};
    } else if (body.empty()) {
      // A command without arguments may send no body; the handler then sees JSON null instead of a
      // parse error.
      call.payload = json(nullptr);
    } else {
      // The false argument turns exceptions off: bad input yields a discarded value, which is
      // tested next.
      json parsed = json::parse(body, nullptr, false);
      if (parsed.is_discarded()) {
        // Answers directly and not through call.answer, because the extra reference on the request
        // is only taken below.
        return finish_command(request, Rejection{"Die Anfrage der Seite ist kein gültiges JSON."});
      }
      call.payload = std::move(parsed);
    }

    // Balanced by the release in the job that call.answer posts. A handler that accepts a command
    // must therefore answer it at some point, or the request stays open and referenced.
    g_object_ref(request);
    // Shared by all copies of call.answer. The exchange lets only the first answer through, from
    // whichever thread it comes, so the request is finished and released exactly once.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Shell* owner = self->owner;
    call.answer = [owner, request, answered](CommandAnswer answer) {
      if (answered->exchange(true)) return;
      owner->post([request, answer = std::move(answer)]() mutable {
        finish_command(request, std::move(answer));
        g_object_unref(request);
      });
    };

    // The shell's prefix is tested first, so config.on_command never sees these names, not even
    // those that shell_command refuses.
    if (call.name.starts_with(kShellPrefix)) return self->shell_command(call);
    // A handler returns false for a name it does not know, and only then is the call rejected
    // here. Once it returns true, the answer is its own task and may come later.
    if (!self->config.on_command || !self->config.on_command(call))
      call.answer(Rejection{"Unbekannter Befehl „" + call.name + "“."});
  }

  void shell_command(CommandCall& call) {
    const json* args = std::get_if<json>(&call.payload);
    // Gives nothing when the payload is raw bytes, is not an object, lacks the key or has a value
    // other than a string, so each command needs just one test for bad arguments.
    auto text_arg = [&](const char* key) -> std::optional<std::string> {
      if (!args || !args->is_object()) return std::nullopt;
      auto it = args->find(key);
      if (it == args->end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    if (call.name == kListen || call.name == kUnlisten) {
      auto event = text_arg("event");
      if (!event) return call.answer(Rejection{"Ereignisname fehlt."});
      if (call.name == kUnlisten) {
        // Names are kept in a set, not counted: after any number of listen calls, one unlisten
        // stops delivery of that event. Removing an unknown name is harmless and still gets an
        // answer.
        listening.erase(*event);
        return call.answer(json(nullptr));
      }
      listening.insert(*event);
      call.answer(json(nullptr));
      if (*event == kHeldEvent) {
        // Sends the waiting hand-overs oldest first. Emits run on this same thread, so no new one
        // can slip in between and overtake them.
        while (!held.empty()) {
          deliver(kHeldEvent, held.front());
          held.pop_front();
        }
      }
      return;
    }
    if (call.name == kSetTitle) {
      auto title = text_arg("title");
      if (!title) return call.answer(Rejection{"Fenstertitel fehlt."});
      if (!window_gone) gtk_window_set_title(GTK_WINDOW(window), title->c_str());
      return call.answer(json(nullptr));
    }
    call.answer(Rejection{"Die Seite darf die Fensterfunktion „" + call.name + "“ nicht verwenden."});
  }

  // ---- events -----------------------------------------------------------------

  void deliver(std::string_view event, const json& payload) {
    if (!view) return;
    // The name and payload are written as JSON, which is also valid script. The event "x" with
    // payload 1 gives window.__LORVA__&&window.__LORVA__.__deliver("x",1); and the test before &&
    // makes the call do nothing in a document without the bridge. The payload is escaped to pure
    // ASCII, so no character in it can break the script text.
    const std::string script = "window.__LORVA__&&window.__LORVA__.__deliver(" + json(std::string(event)).dump() + "," +
                               payload.dump(-1, ' ', true, json::error_handler_t::replace) + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Main thread only, as it reads listening and held without a lock; Shell::emit posts to it.
  void emit_on_main(const std::string& event, json payload) {
    if (listening.contains(event)) return deliver(event, payload);
    if (event == kHeldEvent) {
      if (held.size() == kMaxHeld) held.pop_front();
      held.push_back(std::move(payload));
    }
  }

  // ---- navigation ---------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Other decisions, such as those about responses, are left to WebKit's default by returning
    // FALSE.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view address = uri ? uri : "";
    // The closing slash matters: without it, an address whose host merely begins with the app's
    // host name would also pass the prefix test below.
    const std::string own = std::string(kAppOrigin) + "/";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && address.starts_with(own)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Whatever is not the app's own page in the same view is stopped here, including new windows.
    // An outside address can at most go on to the default program, and only after a user's action.
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action) && opener_allows(address)) {
      std::string target(address);
      // Starting another program may take a while, so it runs off the main thread. target is a
      // copy because address points into the request, which may be gone by then.
      blocking_pool().spawn([self, target] { self->owner->open_with_default(target); });
    }
    return TRUE;
  }

  // Cleared when the new document is committed. From then until the page calls listen again,
  // emit_on_main holds or drops events as it did at the start.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document starts without listeners.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->listening.clear();
  }

  // ---- automation -----------------------------------------------------------------

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config.automation_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  }

  // The page closed itself: destroying the window leads to on_window_destroy, the same path as a
  // click on the close button.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->window_gone) gtk_widget_destroy(self->window);
  }

  // Reached from request_exit, from the window's destruction and from run. The exchange lets
  // on_ending run at most once, on the thread that comes first, so the callback must not assume
  // the main thread.
  void begin_ending() {
    if (!ending.exchange(true) && config.on_ending) config.on_ending();
  }

  // Jobs already posted may still run after this, so the flag and the null view must be set before
  // control returns to the loop.
  static void on_window_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->begin_ending();
    self->window_gone = true;
    self->view = nullptr;
    gtk_main_quit();
  }

  // ---- set-up ---------------------------------------------------------------------

  void build(std::future<GlFacts>& gl) {
    std::error_code ec;
    fs::create_directories(config.data_dir, ec);
    fs::create_directories(config.cache_dir, ec);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", config.data_dir.c_str(), "base-cache-directory", config.cache_dir.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Has to be set before the first web process starts, thus before the view loads anything.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // "Secure" lets the page count as a secure context, and "CORS enabled" lets it send requests
    // from one of the schemes to the other.
    for (std::string_view scheme : {kAssetScheme, kCommandScheme}) {
      const std::string s(scheme);
      webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
    webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(kCommandScheme).c_str(), on_command_request, this,
                                           nullptr);
    if (config.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (auto bridge = shell_script("bridge.js")) {
      const std::string source(*bridge);
      // Runs at document start, before the page's own scripts, so they can rely on the bridge.
      // Frames inside the page do not get it.
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Compositing on software GL (no graphics card, a virtual display) costs
    // seconds before the first frame and on every PDF page; painting without
    // it is quicker there. LR_WEBVIEW_GPU=1 or 0 overrides the choice.
    const char* gpu = std::getenv("LR_WEBVIEW_GPU");
    // gl.get() waits for the probe if it is still running, or runs it now if it was deferred. It
    // can be called only once on this future.
    if (!gpu_compositing(gpu ? std::optional<std::string_view>(gpu) : std::nullopt, gl.get()))
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The context, content manager and automation flag can only be given at construction, hence
    // g_object_new with properties instead of setters.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, "is-controlled-by-automation",
                                        config.automation ? TRUE : FALSE, nullptr));
    // The view holds its own references to both.
    g_object_unref(settings);
    g_object_unref(content);
    const GdkRGBA white{1.0, 1.0, 1.0, 1.0};
    webkit_web_view_set_background_color(view, &white);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    // The web process starts with the first load: ask for the page before
    // the window is put together.
    webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/index.html").c_str());

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
    GdkGeometry hints{};
    hints.min_width = config.window.min_width;
    hints.min_height = config.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // The window now owns the view and takes it along when destroyed, which is why
    // on_window_destroy sets view to null.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));  // the window itself stays hidden until shown
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  }
};

// ---- Shell ------------------------------------------------------------------------

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

Shell::~Shell() = default;

Expected<std::unique_ptr<Shell>> Shell::create(ShellConfig config) {
  // Where a graphics device exists, a probe asks its GL for the renderer
  // (tens of milliseconds): it runs while GTK starts.
  std::future<GlFacts> gl;
  try {
    gl = std::async(std::launch::async, gl_facts);
  } catch (const std::system_error&) {  // no thread to spare: ask here
    gl = std::async(std::launch::deferred, gl_facts);
  }
  // Unlike gtk_init, this returns on failure instead of ending the process. If it fails, the
  // future's destructor still waits for a probe running on its own thread.
  if (!gtk_init_check(nullptr, nullptr))
    return fail(
        "Das Programmfenster lässt sich nicht öffnen: keine grafische Oberfläche gefunden "
        "(DISPLAY oder WAYLAND_DISPLAY ist nicht gesetzt oder nicht erreichbar).");
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  std::unique_ptr<Shell> shell(new Shell(std::move(impl)));
  shell->impl_->build(gl);
  // The end of a session (SIGTERM) or Ctrl+C ends the loop like closing the
  // window, so the clean-up at exit runs.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        [](gpointer p) -> gboolean {
          // GLib calls this from the main loop and not inside the signal handler, so ordinary code
          // is allowed. The source stays in place with a plain pointer, so the Shell must exist
          // for as long as the loop runs; a repeated signal does not run on_ending again.
          static_cast<Shell*>(p)->request_exit();
          return G_SOURCE_CONTINUE;
        },
        shell.get());
  return shell;
}

// Call it on the thread that called create. on_ending has run, here or earlier, before on_exit
// starts.
void Shell::run() {
  gtk_main();
  impl_->begin_ending();
  if (impl_->config.on_exit) impl_->config.on_exit();
}

// May be called from any thread; jobs run later on the main loop, in the order posted. Default
// priority, instead of the lower idle priority, keeps them from waiting behind redraws. The job is
// freed by the source's destroy function, whether or not it ran. As C code calls it, fn must not
// throw.
void Shell::post(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void Shell::emit(std::string_view event, json payload) {
  // The job runs later, so it needs its own copy of the event name; the caller's view may be gone
  // by then.
  post([impl = impl_.get(), event = std::string(event), payload = std::move(payload)]() mutable {
    impl->emit_on_main(event, std::move(payload));
  });
}

void Shell::show_window() {
  post([impl = impl_.get()] {
    if (!impl->window_gone) gtk_widget_show(impl->window);
  });
}

void Shell::bring_to_front() {
  post([impl = impl_.get()] {
    if (impl->window_gone) return;
    // Showing comes first, since the window may never have been shown; then it is restored if
    // minimised, and raised.
    gtk_widget_show(impl->window);
    gtk_window_deiconify(GTK_WINDOW(impl->window));
    gtk_window_present(GTK_WINDOW(impl->window));
  });
}

bool Shell::window_visible() {
  auto ask = [impl = impl_.get()] { return !impl->window_gone && gtk_widget_get_visible(impl->window); };
  // On the main thread the question is answered directly. Posting and waiting there would block
  // the very loop that has to run the job.
  if (g_main_context_is_owner(g_main_context_default())) return ask();
  // Shared with the job, because after a timeout the job can still run and set the value when this
  // method has long returned.
  auto promise = std::make_shared<std::promise<bool>>();
  auto answer = promise->get_future();
  post([promise, ask] { promise->set_value(ask()); });
  // A main loop that is busy for five seconds counts as "not visible".
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return false;
  return answer.get();
}

void Shell::request_exit() {
  // Runs at once on the calling thread, so on_ending starts even while the main loop is busy; the
  // window follows in the posted job.
  impl_->begin_ending();
  post([impl = impl_.get()] {
    if (!impl->window_gone) gtk_widget_destroy(impl->window);
    else gtk_main_quit();
  });
}

namespace {

// Shows a native file dialog on the window's thread and waits on the calling
// thread for its answer; collect reads the chooser after "accept" (accepted
// true) or cancel.
template <class Result>
Result run_file_dialog(Shell& shell, Shell::Impl* impl, GtkFileChooserAction action, const char* accept_label,
                       const std::string& title, const std::vector<FileFilter>& filters,
                       std::function<void(GtkFileChooser*)> prepare,
                       std::function<Result(GtkFileChooser*, bool accepted)> collect) {
  struct Pending {
    std::promise<Result> promise;
    std::function<Result(GtkFileChooser*, bool)> collect;
  };
  // Lives on the heap because the response comes long after the posted job has ended. The response
  // handler deletes it.
  auto* pending = new Pending{{}, std::move(collect)};
  // Taken before the post: afterwards the handler may answer and delete pending at any moment.
  auto result = pending->promise.get_future();
  // [=] copies title and filters, although they are references here, so the job does not depend on
  // the caller's objects.
  shell.post([=, prepare = std::move(prepare)] {
    GtkWindow* parent = impl->window_gone ? nullptr : GTK_WINDOW(impl->window);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), parent, action, accept_label, "_Abbrechen");
    prepare(GTK_FILE_CHOOSER(chooser));
    add_filters(GTK_FILE_CHOOSER(chooser), filters);
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
          auto* pending = static_cast<Pending*>(p);
          // collect has to read the chooser before it is released below. Any response other than
          // "accept" counts as a cancel.
          pending->promise.set_value(pending->collect(GTK_FILE_CHOOSER(d), response == GTK_RESPONSE_ACCEPT));
          delete pending;
          g_object_unref(d);
        }),
        pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  // Waits without a time limit, as a person may take long. On the window's thread this would never
  // return, because the dialog needs that loop.
  return result.get();
}

}  // namespace

std::vector<std::string> Shell::pick_files(const OpenDialog& dialog) {
  return run_file_dialog<std::vector<std::string>>(
      *this, impl_.get(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Öffnen", dialog.title, dialog.filters,
      [multiple = dialog.multiple](GtkFileChooser* c) { gtk_file_chooser_set_select_multiple(c, multiple); },
      [](GtkFileChooser* c, bool accepted) {
        std::vector<std::string> paths;
        // A cancelled dialog gives an empty list.
        if (!accepted) return paths;
        // The list and each name in it belong to the caller, so both are freed after copying.
        GSList* files = gtk_file_chooser_get_filenames(c);
        for (GSList* f = files; f; f = f->next) {
          paths.emplace_back(static_cast<char*>(f->data));
          g_free(f->data);
        }
        g_slist_free(files);
        return paths;
      });
}

// Runs the script in the page and returns its text; a script error, a result that is not a string,
// a closed window and a timeout all come back as errors. Must not be called on the main thread,
// which has to run the job and WebKit's callback.
Expected<std::string> Shell::run_page_script(std::string_view script) {
  using Done = std::function<void(Expected<std::string>)>;
  auto promise = std::make_shared<std::promise<Expected<std::string>>>();
  auto answer = promise->get_future();
  post([impl = impl_.get(), promise, script = std::string(script)] {
    // On the heap because WebKit hands the callback a single pointer. It is deleted either here,
    // when the view is gone, or by the callback's unique_ptr.
    auto* done = new Done([promise](Expected<std::string> r) { promise->set_value(std::move(r)); });
    if (!impl->view) {
      (*done)(fail(std::string("Das Fenster ist nicht mehr geöffnet.")));
      delete done;
      return;
    }
    webkit_web_view_evaluate_javascript(
        impl->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> done(static_cast<Done*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
          if (!value) {
            std::string why = error && error->message ? error->message : "";
            if (error) g_error_free(error);
            return (*done)(fail("Das Skript der Seite schlug fehl: " + why));
          }
          // Strict on purpose: the number 5 is an error, the string "5" is returned as 5 without
          // quotes.
          if (!jsc_value_is_string(value)) {
            g_object_unref(value);
            return (*done)(fail(std::string("Das Skript der Seite gab keinen Text zurück.")));
          }
          char* text = jsc_value_to_string(value);
          std::string out = text ? text : "";
          g_free(text);
          g_object_unref(value);
          (*done)(std::move(out));
        },
        done);
  });
  // The page answers at once; a window that hangs must not hold the caller.
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return fail(std::string("Die Seite antwortete nicht."));
  try {
    return answer.get();
  } catch (const std::future_error&) {  // the event loop ended before it ran the job
    return fail(std::string("Das Fenster ist nicht mehr geöffnet."));
  }
}

namespace {

// The dialog's choice, from its "OK" until the job is sent. Window thread only.
struct PrintChoice {
  GtkPrinter* printer = nullptr;
  GtkPrintSettings* settings = nullptr;
  GtkPageSetup* setup = nullptr;
  ~PrintChoice() {
    if (printer) g_object_unref(printer);
    if (settings) g_object_unref(settings);
    if (setup) g_object_unref(setup);
  }
};

// What the dialog's signals share; freed with the dialog.
struct PrintDialogState {
  Shell::Impl* impl = nullptr;
  std::shared_ptr<std::promise<PrintChoice*>> choice;
  std::function<void()> shown;
  std::string automation_printer;  // empty: a person answers the dialog
  // accept_for_test runs from two signals; this keeps it from answering the dialog twice.
  bool accepting = false;
};

// Test drives only: confirms the dialog once it is on screen and has
// selected the file printer with its options, the way a person's click on
// "Drucken" would.
void accept_for_test(GtkPrintUnixDialog* dialog, PrintDialogState* state) {
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  // Either condition may come first, the dialog being on screen or the printer being selected, so
  // each signal tests both and the later one goes through.
  if (state->accepting || !gtk_widget_get_mapped(GTK_WIDGET(dialog)) || !printer ||
      state->automation_printer != gtk_printer_get_name(printer))
    return;
  state->accepting = true;
  // Answering at once would destroy the dialog inside the signal that is still running. The idle
  // job waits until that is over, and its own reference keeps the dialog valid until then.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer d) -> gboolean {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(dialog), g_object_unref);
}

// Takes over the error and frees it, so callers must not use it afterwards. The fallback serves a
// missing error or one without a message.
std::string gerror_text(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

// Works in three steps: the dialog on the main thread, then request.source() on the caller's
// thread, then the print job on the main thread again. Between them this thread waits on a future,
// so it must not be the main thread. Printed means that sending the job was reported without an
// error.
Expected<PrintOutcome> Shell::print_pdf(const PrintRequest& request) {
  constexpr const char* kGone = "Das Fenster ist nicht mehr geöffnet.";
  auto chosen = std::make_shared<std::promise<PrintChoice*>>();
  auto answer = chosen->get_future();
  post([impl = impl_.get(), chosen, title = request.title, shown = request.shown,
        output = impl_->config.automation ? request.automation_output : std::nullopt] {
    if (impl->window_gone) return chosen->set_value(nullptr);
    GtkWidget* dialog = gtk_print_unix_dialog_new("Drucken", GTK_WINDOW(impl->window));
    GtkPrintUnixDialog* print = GTK_PRINT_UNIX_DIALOG(dialog);
    // The file is a PDF: only printers that take PDF are offered, and "Print
    // to File" writes nothing but PDF.
    gtk_print_unix_dialog_set_manual_capabilities(print, GTK_PRINT_CAPABILITY_GENERATE_PDF);
    gtk_print_unix_dialog_set_embed_page_setup(print, FALSE);
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_print_unix_dialog_set_page_setup(print, setup);
    g_object_unref(setup);

    auto* state = new PrintDialogState{impl, chosen, shown, {}, false};
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, title.c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    // Set only in automation mode; otherwise the lambda's capture has dropped the requested output
    // path and a person answers the dialog.
    if (output) {
      // GTK's own name of its file printer, in the language it runs in.
      state->automation_printer = g_dgettext("gtk30", "Print to File");
      gtk_print_settings_set_printer(settings, state->automation_printer.c_str());
      char* uri = g_filename_to_uri(output->c_str(), nullptr, nullptr);
      if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      g_free(uri);
    } else if (!impl->last_printer.empty()) {
      gtk_print_settings_set_printer(settings, impl->last_printer.c_str());
    }
    gtk_print_unix_dialog_set_settings(print, settings);
    g_object_unref(settings);

    // Ties the state to the dialog's lifetime, so the signal handlers below can use the plain
    // pointer for as long as the dialog exists.
    g_object_set_data_full(G_OBJECT(dialog), "lr-print", state,
                           [](gpointer p) { delete static_cast<PrintDialogState*>(p); });
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                       auto* state = static_cast<PrintDialogState*>(p);
                       if (state->shown) state->shown();
                     }),
                     state);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                       auto* state = static_cast<PrintDialogState*>(p);
                       GtkPrintUnixDialog* print = GTK_PRINT_UNIX_DIALOG(d);
                       GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print);
                       PrintChoice* choice = nullptr;
                       if (response == GTK_RESPONSE_OK && printer) {
                         choice = new PrintChoice;
                         // The selected printer and the page setup still belong to the dialog and
                         // need a reference to outlive it. The settings come as a new object,
                         // which the choice simply takes over.
                         choice->printer = GTK_PRINTER(g_object_ref(printer));
                         choice->settings = gtk_print_unix_dialog_get_settings(print);
                         choice->setup = GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(print)));
                         // The file printer of a test drive is not remembered, so it never becomes
                         // the proposal.
                         if (state->automation_printer.empty())
                           state->impl->last_printer = gtk_printer_get_name(printer);
                       }
                       // Null for cancel, for closing the dialog and for "OK" without a printer.
                       // The choice holds its own references, so the dialog can go right after.
                       state->choice->set_value(choice);
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     state);
    if (output) {
      // The printer may be selected already before the dialog shows.
      g_signal_connect(dialog, "notify::selected-printer", G_CALLBACK(+[](GObject* d, GParamSpec*, gpointer p) {
                         accept_for_test(GTK_PRINT_UNIX_DIALOG(d), static_cast<PrintDialogState*>(p));
                       }),
                       state);
      // Connected "after", so the handler that calls shown has run before the dialog is accepted.
      g_signal_connect_after(dialog, "map", G_CALLBACK(+[](GtkWidget* d, gpointer p) {
                               accept_for_test(GTK_PRINT_UNIX_DIALOG(d), static_cast<PrintDialogState*>(p));
                             }),
                             state);
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
  });

  PrintChoice* choice = nullptr;
  try {
    choice = answer.get();
  } catch (const std::future_error&) {  // the event loop ended before it showed the dialog
    return fail(std::string(kGone));
  }
  if (!choice) {
    // Null stands both for a cancelled dialog and for a closed window; the flag tells them apart.
    if (impl_->window_gone) return fail(std::string(kGone));
    return PrintOutcome::Cancelled;
  }

  // Called only once a printer is chosen, so a cancelled dialog never asks for the file. It runs
  // on this thread and leaves the window responsive meanwhile.
  auto file = request.source();
  if (!file) {
    post([choice] { delete choice; });
    return fail(file.error());
  }

  auto sent = std::make_shared<std::promise<std::optional<std::string>>>();
  auto done = sent->get_future();
  post([choice, sent, title = request.title, path = file->string()] {
    // Takes over the choice, so it is freed on the main thread whichever way this job ends.
    std::unique_ptr<PrintChoice> owned(choice);
    GtkPrintJob* job = gtk_print_job_new(title.c_str(), owned->printer, owned->settings, owned->setup);
    GError* error = nullptr;
    if (!gtk_print_job_set_source_file(job, path.c_str(), &error)) {
      g_object_unref(job);
      return sent->set_value("Die Druckdatei ließ sich nicht lesen: " + gerror_text(error, "unbekannter Fehler"));
    }
    // The C callback takes one plain pointer, so a copy of the shared_ptr goes to the heap; GTK's
    // destroy function deletes it.
    auto* keep = new std::shared_ptr<std::promise<std::optional<std::string>>>(sent);
    // The job holds its own references to printer, settings and page setup.
    gtk_print_job_send(
        job,
        [](GtkPrintJob*, gpointer p, const GError* error) {
          auto& sent = *static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(p);
          if (error)
            sent->set_value("Der Drucker hat den Auftrag nicht angenommen: " +
                            std::string(error->message ? error->message : "unbekannter Fehler"));
          else sent->set_value(std::nullopt);
        },
        keep, [](gpointer p) { delete static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(p); });
    g_object_unref(job);
  });
  try {
    // The job reports an error text, or nothing on success.
    if (auto error = done.get()) return fail(std::move(*error));
  } catch (const std::future_error&) {
    return fail(std::string(kGone));
  }
  return PrintOutcome::Printed;
}

std::optional<std::string> Shell::pick_save_path(const SaveDialog& dialog) {
  return run_file_dialog<std::optional<std::string>>(
      *this, impl_.get(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Speichern", dialog.title, dialog.filters,
      [name = dialog.proposed_name](GtkFileChooser* c) {
        // The dialog itself asks before it accepts an existing file, so the returned path may name
        // a file the user has agreed to replace.
        gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
        gtk_file_chooser_set_current_name(c, name.c_str());
      },
      [](GtkFileChooser* c, bool accepted) -> std::optional<std::string> {
        if (!accepted) return std::nullopt;
        char* name = gtk_file_chooser_get_filename(c);
        // A chosen place without a local path gives no name and is treated like a cancel.
        if (!name) return std::nullopt;
        std::string path = name;
        g_free(name);
        return path;
      });
}

// Returns nothing on success and an error text otherwise. Uses no Shell state, and
// on_decide_policy calls it from a pool thread.
std::optional<std::string> Shell::open_with_default(std::string_view path_or_url) {
  std::string uri;
  if (opener_allows(path_or_url)) {
    uri = std::string(path_or_url);
  } else {
    GError* error = nullptr;
    const std::string path(path_or_url);
    char* converted = g_filename_to_uri(fs::absolute(path).c_str(), nullptr, &error);
    if (!converted) {
      std::string message = error ? error->message : "ungültiger Pfad";
      if (error) g_error_free(error);
      return message;
    }
    uri = converted;
    g_free(converted);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "unbekannter Fehler";
    if (error) g_error_free(error);
    return message;
  }
  return std::nullopt;
}

}  // namespace lr
