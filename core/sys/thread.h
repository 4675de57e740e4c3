#pragma once
// Threads as the checks need them: a fixed stack size and a name the
// operating system shows, plus the bounds of the calling thread's stack for
// the depth guards of recursive evaluation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lr {

// Runs body on a new detached thread with stack_bytes of stack. The name is
// cut to what the system keeps (15 bytes on Linux). Answers the system's
// error text when the thread cannot be started; body is then not run.
std::optional<std::string> start_detached_thread(const char* name, std::size_t stack_bytes,
                                                 std::function<void()> body);

struct StackBounds {
  std::uintptr_t low = 0;  // lowest usable address
  std::size_t size = 0;
};

// The calling thread's stack; absent when the system does not tell.
std::optional<StackBounds> current_thread_stack();

}  // namespace lr
