/*
 * Sizes and runs groups of threads that share one body. The threads reach body_ through the
 * group's address, so the destructor joins them before the members go.
 */
#include "core/sys/ordered_pool.h"

#include <algorithm>
#include <thread>

namespace lr {

namespace {

constexpr std::size_t kThreadStack = 8u << 20;

}  // namespace

unsigned batch_threads(unsigned cap) {
  // hardware_concurrency() may answer 0 when the count is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, std::min(cores, cap));
}

ThreadGroup::ThreadGroup(unsigned count, std::function<void()> body) : body_(std::move(body)) {
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    auto t = JoinableThread::start(nullptr, kThreadStack, [this] { body_(); });
    if (!t) break;
    threads_.push_back(std::move(*t));
  }
}

ThreadGroup::~ThreadGroup() { join(); }

void ThreadGroup::join() {
  for (auto& t : threads_) t.join();
  threads_.clear();
}

}  // namespace lr
