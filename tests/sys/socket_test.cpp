// Waiting on sockets: with a time limit, and until another thread wakes the
// waiter.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "core/sys/socket.h"

namespace lr {
namespace {

struct SocketPair {
  int a = -1, b = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      a = fds[0];
      b = fds[1];
    }
  }
  ~SocketPair() {
    ::close(a);
    ::close(b);
  }
};

TEST(SocketWait, ReadyOnlyWhenThereIsSomethingToRead) {
  SocketPair p;
  ASSERT_GE(p.a, 0);
  auto ready = wait_socket(p.a, SocketWait::Read, std::chrono::milliseconds(20));
  ASSERT_TRUE(ready);
  EXPECT_FALSE(*ready);  // the time passed
  ASSERT_EQ(::write(p.b, "x", 1), 1);
  ready = wait_socket(p.a, SocketWait::Read, std::chrono::milliseconds(1000));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(*ready);
  ready = wait_socket(p.a, SocketWait::Write, std::chrono::milliseconds(0));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(*ready);
}

TEST(WakeEvent, WakesAWaiterAndWinsOverAReadableSocket) {
  SocketPair p;
  ASSERT_GE(p.a, 0);
  auto wake = WakeEvent::create();
  ASSERT_TRUE(wake) << wake.error().message();
  auto waited = std::async(std::launch::async, [&] { return wake->wait_readable(p.a); });
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  wake->raise();
  EXPECT_EQ(waited.get(), Woken::Woken);

  // Raised twice, then with data waiting as well: still woken.
  wake->raise();
  ASSERT_EQ(::write(p.b, "x", 1), 1);
  EXPECT_EQ(wake->wait_readable(p.a), Woken::Woken);

  auto fresh = WakeEvent::create();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->wait_readable(p.a), Woken::Readable);
}

}  // namespace
}  // namespace lr
