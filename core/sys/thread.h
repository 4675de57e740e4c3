#pragma once
// Threads as the checks need them: a fixed stack size and a name the
// operating system shows, plus the bounds of the calling thread's stack for
// the depth guards of recursive evaluation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/lib/expected.h"

namespace lr {

// Runs body on a new detached thread with stack_bytes of stack. The name is
// cut to what the system keeps (15 bytes on Linux). Answers the system's
// error text when the thread cannot be started; body is then not run.
std::optional<std::string> start_detached_thread(const char* name, std::size_t stack_bytes, std::function<void()> body);

// A thread with a stack size of its own that its owner joins. One that is
// still joinable when destroyed is detached, never ended.
class JoinableThread {
 public:
  JoinableThread() noexcept;
  JoinableThread(JoinableThread&& other) noexcept;
  JoinableThread& operator=(JoinableThread&& other) noexcept;
  JoinableThread(const JoinableThread&) = delete;
  JoinableThread& operator=(const JoinableThread&) = delete;
  ~JoinableThread();

  // As start_detached_thread, but a null name keeps the starting thread's
  // name; the system's error text when it cannot start.
  static Expected<JoinableThread> start(const char* name, std::size_t stack_bytes, std::function<void()> body);

  bool joinable() const { return native_ != nullptr; }
  // Waits until the thread has ended, its thread-local objects destroyed.
  void join();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// Names the calling thread as the operating system shows it (cut like the
// names above).
void set_current_thread_name(const std::string& name);

struct StackBounds {
  std::uintptr_t low = 0;  // lowest usable address
  std::size_t size = 0;
};

// The calling thread's stack; absent when the system does not tell.
std::optional<StackBounds> current_thread_stack();

}  // namespace lr
