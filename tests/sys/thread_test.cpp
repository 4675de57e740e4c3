// Threads with a stack size of their own, and the stack bounds the depth
// guards read.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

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

// Joining waits for the thread's thread-local objects as well: what a thread
// frees on its way out is done before the joiner goes on.
TEST(Thread, JoinWaitsForThreadLocalCleanUp) {
  static std::atomic<bool> cleaned{false};
  struct Cleanup {
    ~Cleanup() {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cleaned = true;
    }
  };
  auto thread = JoinableThread::start("aufraeumen", 1024 * 1024, [] {
    thread_local Cleanup c;
    (void)c;
  });
  ASSERT_TRUE(thread) << thread.error();
  EXPECT_TRUE(thread->joinable());
  thread->join();
  EXPECT_FALSE(thread->joinable());
  EXPECT_TRUE(cleaned);
  thread->join();  // a second join does nothing

  // One dropped unjoined is detached, not ended with the process.
  std::promise<void> ran;
  {
    auto dropped = JoinableThread::start("losgelassen", 1024 * 1024, [&ran] { ran.set_value(); });
    ASSERT_TRUE(dropped);
  }
  ran.get_future().get();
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
