// Waiting on sockets: with a time limit, and until another thread wakes the
// waiter. Connections through a socket file, and the lock beside it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "core/sys/files.h"
#include "core/sys/local_socket.h"
#include "core/sys/socket.h"

namespace lr {
namespace {

// Checks waiting on connected sockets, the exchange between a local listener and its clients, and
// a file lock. SocketPair gives the wait tests two connected ends, so a byte written to b makes a
// readable. Calls that are expected to block run through std::async while the test thread plays
// the other side; a short wait that times out shows that they really are blocked. The event or the
// shut-down must come before get() on the future, which would otherwise never return.
struct SocketPair {
  int a = -1, b = -1;
  // A constructor can't fail a test with ASSERT, so a failed socketpair leaves both ends at -1 and
  // each test checks a before using the pair.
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
  // Two results are nested here: the outer one says whether the wait itself worked, the inner bool
  // whether the socket became ready in time.
  auto ready = wait_socket(p.a, SocketWait::Read, std::chrono::milliseconds(20));
  ASSERT_TRUE(ready);
  EXPECT_FALSE(*ready);  // the time passed
  ASSERT_EQ(::write(p.b, "x", 1), 1);
  ready = wait_socket(p.a, SocketWait::Read, std::chrono::milliseconds(1000));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(*ready);
  // A limit of zero only asks for the present state; with nothing sent from a, its buffer has room
  // and it is writable at once.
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

  // The byte written above is still unread, as waiting takes nothing from the socket, so an event
  // that was not raised reports Readable.
  auto fresh = WakeEvent::create();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->wait_readable(p.a), Woken::Readable);
}

TEST(LocalSocket, RoundTripPeerCheckAndShutDownEndsTheWait) {
  std::string templ = (std::filesystem::temp_directory_path() / "lr-local-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::filesystem::path dir = templ;
  const auto path = dir / "app.sock";
  // Binding to a path that already exists fails with EADDRINUSE, so listen has to clear this
  // leftover first.
  std::ofstream(path) << "left by an ended process";

  auto listener = LocalListener::listen(path);
  ASSERT_TRUE(listener) << listener.error().message();
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto served = std::async(std::launch::async, [&] {
    auto conn = listener->accept();
    // Four bytes are received into five zeroed ones, which leaves the terminator that the
    // std::string below relies on.
    char buf[5] = {};
    const bool got = conn && conn->peer_is_same_user() && conn->receive_exact(buf, 4);
    if (got) conn->send_all("ok");
    return std::string(buf);
  });
  auto client = connect_local(path);
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_TRUE(client->peer_is_same_user());
  client->set_timeout(std::chrono::seconds(5));
  EXPECT_TRUE(client->send_all("hi!\n"));
  char answer[2] = {};
  EXPECT_TRUE(client->receive_exact(answer, 2));
  EXPECT_EQ(std::string(answer, 2), "ok");
  // Besides the text, get() makes sure the lambda has returned and its connection is destroyed, so
  // the next receive meets a closed end and not a silent one.
  EXPECT_EQ(served.get(), "hi!\n");
  EXPECT_FALSE(client->receive_exact(answer, 1));  // the other end has closed
  EXPECT_FALSE(client->timed_out());
  // A peer that stays silent: the wait gives up on its limit and says so.
  auto silent = connect_local(path);
  ASSERT_TRUE(silent);
  // No second thread is needed: the connection already waits in the listener's queue, so accept
  // returns at once.
  auto silent_end = listener->accept();
  ASSERT_TRUE(silent_end);
  silent->set_timeout(std::chrono::seconds(1));
  EXPECT_FALSE(silent->receive_exact(answer, 1));
  EXPECT_TRUE(silent->timed_out());

  auto waiting = std::async(std::launch::async, [&] { return listener->accept().has_value(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  listener->shut_down();
  EXPECT_FALSE(waiting.get());

  EXPECT_FALSE(connect_local(dir / "missing.sock"));
  // A Unix socket address on Linux holds 108 bytes for the path, which 200 characters exceed
  // whatever the folder.
  const auto too_long = dir / std::string(200, 'x');
  EXPECT_FALSE(local_socket_path_fits(too_long));
  EXPECT_EQ(LocalListener::listen(too_long).error(), std::errc::filename_too_long);
  std::filesystem::remove_all(dir);
}

TEST(FileLock, TryLockIsRefusedWhileHeldAndFreeAgainAfter) {
  std::string templ = (std::filesystem::temp_directory_path() / "lr-lock-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::filesystem::path dir = templ;
  {
    auto first = FileLock::try_lock(dir / "app.lock");
    // The outer value says that the attempt worked, the inner one that the lock was obtained; a
    // lock held elsewhere is thus no error, only an empty inner value.
    ASSERT_TRUE(first && *first);
    // flock locks belong to the open file: a second open is refused even here.
    auto second = FileLock::try_lock(dir / "app.lock");
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
  }
  // The block's end destroyed the first lock, which is what frees it.
  auto again = FileLock::try_lock(dir / "app.lock");
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);

  std::filesystem::create_symlink(dir / "app.lock", dir / "link.lock");
  auto linked = FileLock::try_lock(dir / "link.lock");
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().opening);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lr
