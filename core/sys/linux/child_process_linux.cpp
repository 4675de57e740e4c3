/*
 * Runs a helper program that talks to this process over two pipes, which it finds at its
 * descriptors 3 and 4. start() makes the pipes, spawns the program and returns an object owning
 * the pid and the parent's two ends. send() blocks until all bytes are written, while receive()
 * takes at most one chunk within a time limit. Destruction closes the pipes, then kills the
 * process group and reaps the child. A value of -1 marks a pipe or process no longer held.
 */
#include "core/sys/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace lr {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A descriptor number above the ones the child gets (0-4), close-on-exec.
int lift(int fd) {
  // pipe2() may hand out numbers 0-4 if this process had them closed, and the child's setup would
  // then overwrite a pipe end. The old number is closed even when this fails, so start() can check
  // all four results together.
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

}  // namespace

Expected<PipedChild, ChildStartError> PipedChild::start(const std::filesystem::path& executable,
                                                        const std::vector<std::string>& args) {
  const auto pipes_failed = [](std::error_code code) {
    return Unexpected{ChildStartError{ChildStartError::Stage::Pipes, code}};
  };
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return pipes_failed(last_error());
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    const auto err = last_error();
    ::close(to_child[0]);
    ::close(to_child[1]);
    return pipes_failed(err);
  }
  PipedChild child;
  int child_in = lift(to_child[0]);
  int child_out = lift(from_child[1]);
  child.to_child_ = lift(to_child[1]);
  child.from_child_ = lift(from_child[0]);
  // Runs on every return below. If the parent kept its copy of the child's write end, receive()
  // would never see end of file.
  struct CloseChildEnds {
    int& in;
    int& out;
    ~CloseChildEnds() {
      close_fd(in);
      close_fd(out);
    }
  } close_child_ends{child_in, child_out};
  if (child_in < 0 || child_out < 0 || child.to_child_ < 0 || child.from_child_ < 0)
    return pipes_failed(std::make_error_code(std::errc::too_many_files_open));
  ::fcntl(child.from_child_, F_SETFL, ::fcntl(child.from_child_, F_GETFL) | O_NONBLOCK);

  // posix_spawn() takes non-const pointers, hence the copies. `args` becomes argv as it stands, so
  // its first entry is argv[0]; the executable is not put in front.
  std::vector<std::string> arg_copies(args);
  std::vector<char*> argv;
  argv.reserve(arg_copies.size() + 1);
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The copies made by dup2 lack close-on-exec, so 3 (read) and 4 (write) survive into the
  // program.
  posix_spawn_file_actions_adddup2(&actions, child_in, 3);
  posix_spawn_file_actions_adddup2(&actions, child_out, 4);
  // Must follow the dup2 steps, since it also closes the lifted originals at 10 and above.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that kill() ends its helpers too.
  posix_spawnattr_setpgroup(&attr, 0);
  // Blocked and ignored signals are inherited across exec, so the child gets an empty mask and
  // default handling of these three.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn() returns the error number itself and does not report through errno.
  if (rc != 0) return Unexpected{ChildStartError{ChildStartError::Stage::Start, {rc, std::generic_category()}}};
  child.pid_ = pid;
  return child;
}

PipedChild::PipedChild(PipedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_child_(std::exchange(other.to_child_, -1)),
      from_child_(std::exchange(other.from_child_, -1)) {}

PipedChild::~PipedChild() {
  close_pipes();
  kill();
}

bool PipedChild::send(std::string_view bytes) {
  if (to_child_ < 0) return false;
  // Held back on this thread while writing, and a SIGPIPE the write caused
  // is taken before it is let through again.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  bool broken = false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(to_child_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      broken = true;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (broken) {
    timespec zero{0, 0};
    // The zero timeout only collects what is already pending; the loop ends once nothing is left.
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return !broken;
}

PipedChild::Received PipedChild::receive(std::string& out, std::chrono::milliseconds limit) {
  if (from_child_ < 0) return Received::Failed;
  pollfd p{from_child_, POLLIN, 0};
  const int r = ::poll(&p, 1, static_cast<int>(limit.count()));
  if (r < 0 && errno != EINTR) return Received::Failed;
  // An interrupted poll also lands here, so Nothing can come before the limit has passed.
  if (r <= 0) return Received::Nothing;
  char chunk[65536];
  const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
  // A hang-up wakes poll() as well, and the read then returns 0.
  if (n == 0) return Received::Closed;
  if (n < 0) return errno == EAGAIN || errno == EINTR ? Received::Nothing : Received::Failed;
  out.append(chunk, static_cast<std::size_t>(n));
  return Received::Data;
}

void PipedChild::close_pipes() {
  close_fd(to_child_);
  close_fd(from_child_);
}

bool PipedChild::has_exited() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  info.si_pid = 0;
  // WNOWAIT leaves the child unreaped, so its pid cannot be reused before kill() signals it.
  // si_pid stays 0 while it still runs.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

void PipedChild::kill() {
  // Makes a second call harmless; with pid 0 the signal below would hit this process's own group.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace lr
