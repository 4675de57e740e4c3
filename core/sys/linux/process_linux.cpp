/*
 * Wraps the process calls the rest of the program needs: identity, own path, replacing the
 * program, random bytes and the descriptor limit. Each function stands alone and reports failure
 * through its return value.
 */
#include "core/sys/process.h"

#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lr {

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

bool is_superuser() { return ::geteuid() == 0; }

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::error_code replace_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null pointer. The other entries borrow the
  // strings in args, which outlive the call.
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // Reached only when execv failed, since success never returns here.
  return std::error_code(errno, std::system_category());
}

bool system_random_bytes(std::span<unsigned char> out) {
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so got moves the start forward until out is
  // full.
  while (got < out.size()) {
    const ssize_t r = ::getrandom(out.data() + got, out.size() - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::uint64_t raise_open_file_limit(std::uint64_t want) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
    rlimit raised = lim;
    // With want 4096, a soft limit of 1024 and a hard limit of 2048, the new soft limit is 2048.
    raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? want : std::min<rlim_t>(want, lim.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(lim.rlim_cur);
}

}  // namespace lr
