#pragma once
// One window instance per user: the first start holds a lock file and listens
// on a Unix socket (mode 0600, in XDG_RUNTIME_DIR); a later start hands its
// arguments over that socket and ends. Both sides check the peer's user id.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/lib/expected.h"
#include "core/sys/files.h"
#include "core/sys/local_socket.h"

namespace lr {

struct HandOver {
  std::vector<std::string> args;  // the second launch's arguments, program path first
  std::string cwd;
};

// Where lock and socket lie: XDG_RUNTIME_DIR when it is this user's private
// folder, else the private temporary folder.
std::filesystem::path instance_dir();

// What the running instance made of a hand-over.
enum class HandOverAnswer {
  Taken,     // shown, or nothing to show
  Refused,   // not taken in time
  NoWindow,  // the running instance is the interface without a window
};

class InstanceServer {
 public:
  ~InstanceServer();
  // Answers each hand-over on a thread of its own; on_hand_over returns once
  // the running instance has dealt with the arguments.
  void serve(std::function<HandOverAnswer(HandOver)> on_hand_over);
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  friend Expected<std::unique_ptr<InstanceServer>> claim_instance(std::string_view, const std::filesystem::path&);
  InstanceServer(FileLock lock, std::shared_ptr<LocalListener> listener, std::filesystem::path socket_path)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}
  FileLock lock_;
  std::shared_ptr<LocalListener> listener_;  // shared with the serving thread
  std::filesystem::path socket_path_;
};

// The first instance gets its server; nullptr when another instance holds
// the lock; an error when neither can be told.
Expected<std::unique_ptr<InstanceServer>> claim_instance(std::string_view app_id,
                                                         const std::filesystem::path& dir = instance_dir());

// Hands the arguments to the running instance: up to 40 connection tries 25 ms
// apart, then at most 10 seconds until it confirms. Any answer but Taken is
// an error with a German reason.
Expected<std::monostate> hand_over(std::string_view app_id, const HandOver& message,
                                   const std::filesystem::path& dir = instance_dir());

}  // namespace lr
