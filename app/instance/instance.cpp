/*
 * Keeps one running instance per application id and folder, and passes a later start's arguments
 * to it. claim_instance takes the lock and then listens on the socket; serve accepts connections
 * on a background thread and answers each same-user peer on another. hand_over is the other end:
 * it sends one length-prefixed message and reads one answer byte. claim_instance_or_hand_over
 * tries both in turn until one settles the matter or the time is up. The server and its detached
 * threads share listener, mutex and closing flag through Shared, which lives as long as one of
 * them holds it.
 */
#include "app/instance/instance.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/sys/files.h"

namespace lr {

namespace fs = std::filesystem;

namespace {

// 1,048,576 bytes for the body, without its leading length. hand_over tests it before sending,
// receive_message before it allocates.
constexpr std::size_t kMaxMessage = 1 << 20;
constexpr auto kAnswerWait = std::chrono::seconds(10);
// Pause between rounds of claim_instance_or_hand_over: an ending_wait of 1000 ms leaves room for
// about 40 rounds at most.
constexpr auto kClaimPause = std::chrono::milliseconds(25);
constexpr std::string_view kFailed = "Die Übergabe an das bereits laufende Programm ist fehlgeschlagen: ";

std::string lock_name(std::string_view app_id) { return std::string(app_id) + ".lock"; }
std::string socket_name(std::string_view app_id) { return std::string(app_id) + ".sock"; }

// Message: a 32-bit length, then texts, each a 32-bit length and its bytes:
// the working folder first, then the arguments. Bytes, not JSON: arguments
// need not be UTF-8.
void put_u32(std::string& out, std::uint32_t v) {
  // Highest byte first, whatever the machine's own order: 258 is written as 00 00 01 02.
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Reverses put_u32; p must point to four readable bytes. The widening comes before the shift,
// because a plain byte would be promoted to a signed int, which a shift by 24 can overflow.
std::uint32_t get_u32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// With cwd "/a" and the one argument "b" the body takes 4 + 2 + 4 + 1 = 11 bytes and the whole
// message 15.
std::string encode(const HandOver& m) {
  std::string body;
  auto put_text = [&](const std::string& s) {
    put_u32(body, static_cast<std::uint32_t>(s.size()));
    body += s;
  };
  put_text(m.cwd);
  for (const auto& a : m.args) put_text(a);
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

std::optional<HandOver> decode(const std::string& body) {
  std::vector<std::string> texts;
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  while (i < body.size()) {
    // i is below the size here, so the subtraction cannot wrap around.
    if (body.size() - i < 4) return std::nullopt;
    const std::uint32_t n = get_u32(p + i);
    i += 4;
    // Comparing n with the bytes left avoids the sum i + n, which could overflow where size_t has
    // 32 bits. A length of 0 is valid and gives an empty text.
    if (n > body.size() - i) return std::nullopt;
    texts.emplace_back(body.substr(i, n));
    i += n;
  }
  // An empty body lacks even the working folder, which must come first.
  if (texts.empty()) return std::nullopt;
  HandOver m;
  m.cwd = std::move(texts.front());
  m.args.assign(std::make_move_iterator(texts.begin() + 1), std::make_move_iterator(texts.end()));
  return m;
}

// The answer is one byte: '1' taken, '0' refused, 'w' no window to show,
// 'e' ending.
char answer_byte(HandOverAnswer answer) {
  // Without a default label compilers can warn about an answer that has no byte. A new byte also
  // needs its case in hand_over, which treats unknown ones as a refusal.
  switch (answer) {
    case HandOverAnswer::Taken: return '1';
    case HandOverAnswer::NoWindow: return 'w';
    case HandOverAnswer::Ending: return 'e';
    case HandOverAnswer::Refused: break;
  }
  return '0';
}

std::optional<HandOver> receive_message(LocalConnection& conn) {
  unsigned char head[4];
  if (!conn.receive_exact(head, 4)) return std::nullopt;
  const std::uint32_t size = get_u32(head);
  if (size > kMaxMessage) return std::nullopt;
  std::string body(size, '\0');
  if (!conn.receive_exact(body.data(), size)) return std::nullopt;
  return decode(body);
}

}  // namespace

// The mutex guards closing and also the given answer of each connection. The listener is used
// without it, since accept() may be blocking while close() shuts the listener down.
struct InstanceServer::Shared {
  explicit Shared(LocalListener l) : listener(std::move(l)) {}
  LocalListener listener;
  std::mutex mutex;
  std::condition_variable changed;
  bool closing = false;  // under mutex
};

namespace {

// Each path through here ends in one answer byte: an unreadable message or a missing reply gives
// Refused, a closing server Ending.
void answer_connection(LocalConnection conn, const std::shared_ptr<InstanceServer::Shared>& shared,
                       const std::function<void(HandOver, HandOverReply)>& on_hand_over) {
  conn.set_timeout(kAnswerWait);
  HandOverAnswer answer = HandOverAnswer::Refused;
  if (auto message = receive_message(conn)) {
    // Held by shared_ptr because the reply may be called after the wait has run out and this
    // function has returned.
    auto given = std::make_shared<std::optional<HandOverAnswer>>();  // under shared->mutex
    auto is_closing = [&] {
      const std::lock_guard lock(shared->mutex);
      return shared->closing;
    };
    // is_closing() has released the mutex again before the handler runs. The handler may reply on
    // this very thread, and the reply locks the same non-recursive mutex.
    if (!is_closing())
      on_hand_over(std::move(*message), [shared, given](HandOverAnswer a) {
        const std::lock_guard lock(shared->mutex);
        // A second reply, or one after close(), changes nothing.
        if (shared->closing || *given) return;
        *given = a;
        // All waiting connections share this condition variable, so waking just one could reach
        // the wrong hand-over.
        shared->changed.notify_all();
      });
    std::unique_lock lock(shared->mutex);
    // The predicate is tested before sleeping, so a reply already given inside on_hand_over is not
    // missed.
    shared->changed.wait_for(lock, kAnswerWait, [&] { return given->has_value() || shared->closing; });
    // An answer given before close() still counts, even if the server is closing by now.
    if (*given) answer = **given;
    else if (shared->closing) answer = HandOverAnswer::Ending;
  }
  conn.send_all(std::string(1, answer_byte(answer)));
}

}  // namespace

fs::path instance_dir() {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); runtime && is_private_dir(*runtime)) return *runtime;
  if (auto dir = private_temp_dir()) return *dir;
  // This is only a path; claim_instance puts it through ensure_private_dir and reports an error if
  // that fails.
  return private_temp_path();
}

InstanceServer::InstanceServer(FileLock lock, LocalListener listener, fs::path socket_path)
    : lock_(std::move(lock)),
      shared_(std::make_shared<Shared>(std::move(listener))),
      socket_path_(std::move(socket_path)) {}

// Does not wait for the serving threads, which hold Shared themselves and never touch the server
// object.
InstanceServer::~InstanceServer() { close(); }

void InstanceServer::close() {
  // The socket file stays: a later instance, once it holds the lock, puts
  // its own in its place.
  shared_->listener.shut_down();
  {
    // Setting the flag under the mutex keeps a waiting thread from testing it just before and then
    // sleeping through the notification.
    const std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
  }
  shared_->changed.notify_all();
}

bool InstanceServer::closing() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->closing;
}

Expected<std::unique_ptr<InstanceServer>> claim_instance(std::string_view app_id, const fs::path& dir) {
  if (!ensure_private_dir(dir))
    return fail("Der Ordner " + dir.string() + " gehört einem anderen Benutzer oder lässt sich nicht anlegen.");
  const fs::path lock_path = dir / lock_name(app_id);
  auto lock = FileLock::try_lock(lock_path);
  if (!lock) {
    const char* what = lock.error().opening ? " lässt sich nicht öffnen: " : " lässt sich nicht sperren: ";
    return fail("Die Sperrdatei " + lock_path.string() + what + lock.error().code.message());
  }
  // An empty result means that another process holds the lock. That is no error, so the caller
  // gets a null pointer.
  if (!*lock) return std::unique_ptr<InstanceServer>();

  // The lock is ours, so a socket file left there belongs to an ended process.
  fs::path socket_path = dir / socket_name(app_id);
  if (!local_socket_path_fits(socket_path))
    return fail("Der Pfad " + socket_path.string() + " ist für eine Verbindung zu lang.");
  auto listener = LocalListener::listen(socket_path);
  if (!listener)
    return fail("Die Verbindung für weitere Programmstarts lässt sich nicht einrichten: " + listener.error().message());
  // The constructor is private and open to this friend function only, so make_unique could not
  // call it.
  return std::unique_ptr<InstanceServer>(
      new InstanceServer(std::move(**lock), std::move(*listener), std::move(socket_path)));
}

// Returns at once; the accept loop ends when accept() yields no connection. on_hand_over runs on
// several threads at the same time if several starts arrive together, so it must allow for that.
void InstanceServer::serve(std::function<void(HandOver, HandOverReply)> on_hand_over) {
  std::thread([shared = shared_, on_hand_over = std::move(on_hand_over)] {
    while (auto conn = shared->listener.accept()) {
      if (!conn->peer_is_same_user()) continue;
      std::thread(answer_connection, std::move(*conn), shared, on_hand_over).detach();
    }
  }).detach();
}

Expected<HandOverOutcome> hand_over(std::string_view app_id, const HandOver& message, const fs::path& dir) {
  const std::string failed(kFailed);
  const fs::path path = dir / socket_name(app_id);
  if (!local_socket_path_fits(path)) return fail(failed + "der Pfad " + path.string() + " ist zu lang.");

  auto conn = connect_local(path);
  if (!conn) return HandOverOutcome::NoLiveInstance;
  if (!conn->peer_is_same_user()) return fail(failed + "die Gegenstelle gehört einem anderen Benutzer.");
  conn->set_timeout(kAnswerWait);
  const std::string bytes = encode(message);
  // The first four bytes are the length itself, so this compares the same number that
  // receive_message checks.
  if (bytes.size() - 4 > kMaxMessage) return fail(failed + "die Nachricht ließ sich nicht senden.");
  // A connection closed without an answer comes from an instance that ended;
  // only a live one's silence is an error.
  if (!conn->send_all(bytes)) {
    if (!conn->timed_out()) return HandOverOutcome::NoLiveInstance;
    return fail(failed + "die Nachricht ließ sich nicht senden.");
  }
  char ack = 0;
  if (!conn->receive_exact(&ack, 1)) {
    if (!conn->timed_out()) return HandOverOutcome::NoLiveInstance;
    return fail(failed + "das laufende Programm hat nicht rechtzeitig bestätigt.");
  }
  switch (ack) {
    case '1': return HandOverOutcome::Taken;
    // Counts as no live instance, which lets claim_instance_or_hand_over try for the lock again.
    case 'e': return HandOverOutcome::NoLiveInstance;
    case 'w':
      return fail(
          "LORVA R-Udizodod läuft bereits ohne Fenster (--api) und kann keine Dateien anzeigen; "
          "bitte jenes Programm zuerst beenden.");
    default: return fail(failed + "das laufende Programm hat die Übergabe abgelehnt.");
  }
}

Expected<std::unique_ptr<InstanceServer>> claim_instance_or_hand_over(std::string_view app_id, const HandOver& message,
                                                                      const fs::path& dir,
                                                                      std::chrono::milliseconds ending_wait) {
  // The deadline is tested after a round, so an ending_wait of zero still makes one full attempt.
  // The steady clock ignores changes to the system time.
  const auto give_up = std::chrono::steady_clock::now() + ending_wait;
  for (;;) {
    auto claim = claim_instance(app_id, dir);
    // Both an error and an own server end the loop; only the null pointer, a lock held elsewhere,
    // leads on to the hand-over.
    if (!claim || *claim) return claim;
    auto handed = hand_over(app_id, message, dir);
    if (!handed) return fail(handed.error());
    if (*handed == HandOverOutcome::Taken) return std::unique_ptr<InstanceServer>();
    // The lock is held, but no live instance listens: one that ends lets go
    // of it when its process is gone, one that starts listens right after.
    if (std::chrono::steady_clock::now() >= give_up)
      return fail(std::string(kFailed) +
                  "das andere Programm wird noch beendet; bitte in einigen Sekunden erneut starten.");
    std::this_thread::sleep_for(kClaimPause);
  }
}

}  // namespace lr
