#pragma once
// One window instance per user: the first start holds a lock file and listens
// on a Unix socket (mode 0600, in XDG_RUNTIME_DIR); a later start hands its
// arguments over that socket and ends. Both sides check the peer's user id.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
  Ending,    // the running instance is ending and shows nothing more
};

// Answers one hand-over; any thread. Only the first answer counts, and none
// given after close(): the later start then hears Ending.
using HandOverReply = std::function<void(HandOverAnswer)>;

class InstanceServer {
 public:
  ~InstanceServer();
  // Takes each hand-over on a thread of its own and waits up to 10 seconds
  // for its reply.
  void serve(std::function<void(HandOver, HandOverReply)> on_hand_over);
  // Stops taking hand-overs: new connections are refused, and a hand-over
  // still waiting for its reply is answered Ending, so that a later start
  // never waits on an instance that will not show its files. The lock stays
  // held until the server is destroyed. Any thread, any number of times.
  void close();
  bool closing() const;
  const std::filesystem::path& socket_path() const { return socket_path_; }

  struct Shared;  // what the serving threads share with the server

 private:
  friend Expected<std::unique_ptr<InstanceServer>> claim_instance(std::string_view, const std::filesystem::path&);
  InstanceServer(FileLock lock, LocalListener listener, std::filesystem::path socket_path);
  FileLock lock_;
  std::shared_ptr<Shared> shared_;  // also holds the listener
  std::filesystem::path socket_path_;
};

// The first instance gets its server; nullptr when another instance holds
// the lock; an error when neither can be told.
Expected<std::unique_ptr<InstanceServer>> claim_instance(std::string_view app_id,
                                                         const std::filesystem::path& dir = instance_dir());

enum class HandOverOutcome {
  Taken,
  // Nobody listens, the connection closed unanswered, or the instance is
  // ending: no live instance will show the files.
  NoLiveInstance,
};

// Hands the arguments to the running instance and waits at most 10 seconds
// for its answer. A live instance's refusal, or its silence, is an error with
// a German reason.
Expected<HandOverOutcome> hand_over(std::string_view app_id, const HandOver& message,
                                    const std::filesystem::path& dir = instance_dir());

// A start's claim: the server when this start is the instance, nullptr when
// the running instance took the arguments. While no live instance answers
// but the lock is held (an instance ending, or one just starting), it keeps
// trying, for ending_wait at most: as long as the caller's kind of instance
// may take to end. Then it fails in German: the other program is still ending.
Expected<std::unique_ptr<InstanceServer>> claim_instance_or_hand_over(std::string_view app_id, const HandOver& message,
                                                                      const std::filesystem::path& dir,
                                                                      std::chrono::milliseconds ending_wait);

}  // namespace lr
