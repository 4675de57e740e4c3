#include "app/instance/instance.h"

#include <cstdint>
#include <thread>

#include "core/sys/files.h"

namespace lr {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kConnectTries = 40;
constexpr auto kConnectPause = std::chrono::milliseconds(25);
constexpr int kAnswerSeconds = 10;

std::string lock_name(std::string_view app_id) { return std::string(app_id) + ".lock"; }
std::string socket_name(std::string_view app_id) { return std::string(app_id) + ".sock"; }

// Message: a 32-bit length, then texts, each a 32-bit length and its bytes:
// the working folder first, then the arguments. Bytes, not JSON: arguments
// need not be UTF-8.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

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
    if (body.size() - i < 4) return std::nullopt;
    const std::uint32_t n = get_u32(p + i);
    i += 4;
    if (n > body.size() - i) return std::nullopt;
    texts.emplace_back(body.substr(i, n));
    i += n;
  }
  if (texts.empty()) return std::nullopt;
  HandOver m;
  m.cwd = std::move(texts.front());
  m.args.assign(std::make_move_iterator(texts.begin() + 1), std::make_move_iterator(texts.end()));
  return m;
}

// The answer is one byte: '1' taken, '0' refused, 'w' no window to show.
char answer_byte(HandOverAnswer answer) {
  switch (answer) {
    case HandOverAnswer::Taken: return '1';
    case HandOverAnswer::NoWindow: return 'w';
    case HandOverAnswer::Refused: break;
  }
  return '0';
}

void answer_connection(LocalConnection conn, const std::function<HandOverAnswer(HandOver)>& on_hand_over) {
  conn.set_timeout(std::chrono::seconds(kAnswerSeconds));
  unsigned char head[4];
  HandOverAnswer answer = HandOverAnswer::Refused;
  if (conn.receive_exact(head, 4)) {
    const std::uint32_t size = get_u32(head);
    if (size <= kMaxMessage) {
      std::string body(size, '\0');
      if (conn.receive_exact(body.data(), size))
        if (auto message = decode(body)) answer = on_hand_over(std::move(*message));
    }
  }
  conn.send_all(std::string(1, answer_byte(answer)));
}

}  // namespace

fs::path instance_dir() {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); runtime && is_private_dir(*runtime)) return *runtime;
  if (auto dir = private_temp_dir()) return *dir;
  return private_temp_path();
}

InstanceServer::~InstanceServer() { listener_->shut_down(); }

Expected<std::unique_ptr<InstanceServer>> claim_instance(std::string_view app_id, const fs::path& dir) {
  if (!ensure_private_dir(dir))
    return fail("Der Ordner " + dir.string() + " gehört einem anderen Benutzer oder lässt sich nicht anlegen.");
  const fs::path lock_path = dir / lock_name(app_id);
  auto lock = FileLock::try_lock(lock_path);
  if (!lock) {
    const char* what = lock.error().opening ? " lässt sich nicht öffnen: " : " lässt sich nicht sperren: ";
    return fail("Die Sperrdatei " + lock_path.string() + what + lock.error().code.message());
  }
  if (!*lock) return std::unique_ptr<InstanceServer>();

  // The lock is ours, so a socket file left there belongs to an ended process.
  fs::path socket_path = dir / socket_name(app_id);
  if (!local_socket_path_fits(socket_path))
    return fail("Der Pfad " + socket_path.string() + " ist für eine Verbindung zu lang.");
  auto listener = LocalListener::listen(socket_path);
  if (!listener)
    return fail("Die Verbindung für weitere Programmstarts lässt sich nicht einrichten: " + listener.error().message());
  return std::unique_ptr<InstanceServer>(new InstanceServer(
      std::move(**lock), std::make_shared<LocalListener>(std::move(*listener)), std::move(socket_path)));
}

void InstanceServer::serve(std::function<HandOverAnswer(HandOver)> on_hand_over) {
  std::thread([listener = listener_, on_hand_over = std::move(on_hand_over)] {
    while (auto conn = listener->accept()) {
      if (!conn->peer_is_same_user()) continue;
      std::thread(answer_connection, std::move(*conn), on_hand_over).detach();
    }
  }).detach();
}

Expected<std::monostate> hand_over(std::string_view app_id, const HandOver& message, const fs::path& dir) {
  const std::string failed = "Die Übergabe an das bereits laufende Programm ist fehlgeschlagen: ";
  const fs::path path = dir / socket_name(app_id);
  if (!local_socket_path_fits(path)) return fail(failed + "der Pfad " + path.string() + " ist zu lang.");

  std::optional<LocalConnection> conn;
  std::error_code last_error;
  for (int attempt = 0; attempt < kConnectTries && !conn; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
    auto connected = connect_local(path);
    if (connected) conn.emplace(std::move(*connected));
    else last_error = connected.error();
  }
  if (!conn) return fail(failed + "das laufende Programm antwortet nicht (" + last_error.message() + ").");
  if (!conn->peer_is_same_user()) return fail(failed + "die Gegenstelle gehört einem anderen Benutzer.");
  conn->set_timeout(std::chrono::seconds(kAnswerSeconds));
  const std::string bytes = encode(message);
  char ack = 0;
  const bool sent = bytes.size() - 4 <= kMaxMessage && conn->send_all(bytes);
  const bool answered = sent && conn->receive_exact(&ack, 1);
  conn.reset();
  if (!sent) return fail(failed + "die Nachricht ließ sich nicht senden.");
  if (!answered) return fail(failed + "das laufende Programm hat nicht rechtzeitig bestätigt.");
  if (ack == 'w')
    return fail(
        "LORVA R-Udizodod läuft bereits ohne Fenster (--api) und kann keine Dateien anzeigen; "
        "bitte jenes Programm zuerst beenden.");
  if (ack != '1') return fail(failed + "das laufende Programm hat die Übergabe abgelehnt.");
  return std::monostate{};
}

}  // namespace lr
