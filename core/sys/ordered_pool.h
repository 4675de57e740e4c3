#pragma once
// Numbered jobs worked off by a few threads, their results handed back on the
// calling thread in job order: a batch then uses several cores and still
// answers exactly as one worked off in sequence would.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/sys/thread.h"

namespace lr {

// Threads for one batch: the machine's cores, at most cap, at least 1.
unsigned batch_threads(unsigned cap);

// Threads running one body each, joined when the group ends. Each thread
// gets a stack like a main thread's (8 MiB), whatever the process limit says.
class ThreadGroup {
 public:
  ThreadGroup(unsigned count, std::function<void()> body);
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // How many threads could be started; fewer than asked when the system refused.
  unsigned started() const { return static_cast<unsigned>(threads_.size()); }
  void join();

 private:
  std::function<void()> body_;
  std::vector<JoinableThread> threads_;
};

// Calls work(i) for i in [0, count) on up to `threads` threads and deliver(result)
// on the calling thread in order of i. At most 2 * threads jobs run or wait
// ahead of the one delivered next, so a long batch holds few results at a
// time. One thread (or one job) works everything off on the calling thread.
// An exception from work or deliver stops the batch: jobs not begun are
// skipped, running ones finish, and it is rethrown here.
template <class T>
void for_each_ordered(std::size_t count, unsigned threads, const std::function<T(std::size_t)>& work,
                      const std::function<void(T)>& deliver) {
  if (threads > count) threads = static_cast<unsigned>(count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) deliver(work(i));
    return;
  }
  const std::size_t window = 2 * std::size_t(threads);
  struct Slot {
    std::optional<T> result;
    std::exception_ptr error;
    bool ready = false;
  };
  std::mutex m;
  std::condition_variable may_start, finished;
  std::vector<Slot> slots(window);
  std::size_t next = 0, delivered = 0;
  bool stop = false;

  ThreadGroup group(threads, [&] {
    std::unique_lock lock(m);
    for (;;) {
      may_start.wait(lock, [&] { return stop || next >= count || next < delivered + window; });
      if (stop || next >= count) return;
      const std::size_t i = next++;
      lock.unlock();
      Slot done;
      try {
        done.result.emplace(work(i));
      } catch (...) {
        done.error = std::current_exception();
      }
      done.ready = true;
      lock.lock();
      slots[i % window] = std::move(done);
      finished.notify_all();
    }
  });
  // Runs before the group joins, also when deliver throws.
  struct Stop {
    std::mutex& m;
    std::condition_variable& cv;
    bool& stop;
    ~Stop() {
      {
        std::lock_guard lock(m);
        stop = true;
      }
      cv.notify_all();
    }
  } stop_on_exit{m, may_start, stop};

  if (group.started() == 0) {
    for (std::size_t i = 0; i < count; ++i) deliver(work(i));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    Slot slot;
    {
      std::unique_lock lock(m);
      finished.wait(lock, [&] { return slots[i % window].ready; });
      slot = std::move(slots[i % window]);
      slots[i % window] = Slot{};
      ++delivered;
    }
    may_start.notify_all();
    if (slot.error) std::rethrow_exception(slot.error);
    deliver(std::move(*slot.result));
  }
}

}  // namespace lr
