#pragma once
// A helper program this one talks to over two pipes, in a process group of
// its own, so that ending it ends whatever it started as well. The Linux
// implementation is in linux/.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/lib/expected.h"

namespace lr {

struct ChildStartError {
  enum class Stage { Pipes, Start };
  Stage stage = Stage::Start;
  std::error_code code;
};

class PipedChild {
 public:
  // Starts executable with args (the first is the program's name) and the
  // environment of this process; its standard streams go to the null
  // device, it reads what send() writes on descriptor 3 and writes what
  // receive() reads on descriptor 4. Signals reach it with their default
  // handling, none held back.
  static Expected<PipedChild, ChildStartError> start(const std::filesystem::path& executable,
                                                     const std::vector<std::string>& args);

  PipedChild(PipedChild&& other) noexcept;
  PipedChild& operator=(PipedChild&&) = delete;
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  // Kills the group when it still runs.
  ~PipedChild();

  // Writes all of bytes; false when the child no longer reads. A child that
  // has gone never ends this process with SIGPIPE.
  bool send(std::string_view bytes);
  bool can_send() const { return to_child_ >= 0; }

  enum class Received { Data, Nothing, Closed, Failed };
  // Waits at most limit for output and appends what came to out. Nothing:
  // the time passed or a signal came between.
  Received receive(std::string& out, std::chrono::milliseconds limit);

  // Closes both pipes; the child sees the end of its input.
  void close_pipes();
  // Whether the child has ended. It is not reaped here, so its number stays
  // its own until kill().
  bool has_exited() const;
  // Ends the whole group at once and reaps the child.
  void kill();

 private:
  PipedChild() = default;
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

}  // namespace lr
