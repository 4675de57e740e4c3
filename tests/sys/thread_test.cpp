// Threads with a stack size of their own, and the stack bounds the depth
// guards read.
#include <gtest/gtest.h>

#include <pthread.h>

#include <future>

#include "core/sys/thread.h"

namespace lr {
namespace {

struct Seen {
  std::size_t stack = 0;
  std::string name;
};

TEST(Thread, RunsWithTheAskedStackAndName) {
  std::promise<Seen> seen;
  auto got = seen.get_future();
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  const auto error = start_detached_thread("ein-sehr-langer-threadname", kStack, [&seen] {
    Seen s;
    if (auto stack = current_thread_stack()) s.stack = stack->size;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    s.name = name;
    seen.set_value(s);
  });
  ASSERT_FALSE(error) << *error;
  const Seen s = got.get();
  EXPECT_GE(s.stack, kStack);
  EXPECT_EQ(s.name, "ein-sehr-langer");  // the 15 bytes Linux keeps
}

TEST(Thread, BoundsOfTheCallingThread) {
  const auto stack = current_thread_stack();
  ASSERT_TRUE(stack);
  int local = 0;
  const auto here = reinterpret_cast<std::uintptr_t>(&local);
  EXPECT_GT(here, stack->low);
  EXPECT_LT(here, stack->low + stack->size);
}

}  // namespace
}  // namespace lr
