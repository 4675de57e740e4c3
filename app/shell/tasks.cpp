/*
 * Runs queued jobs on detached threads that start on demand and then stay. spawn() queues a job
 * and may add a thread; work() takes the oldest job and runs it with the mutex released, so a job
 * may itself call spawn(). The queue and both counters change only under that mutex.
 */
#include "app/shell/tasks.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/sys/thread.h"

namespace lr {

struct TaskPool::State {
  std::string name;
  std::size_t max_threads;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
};

namespace {

void work(TaskPool::State* s) {
  set_current_thread_name(s->name);
  std::unique_lock lock(s->mutex);
  for (;;) {
    ++s->idle;
    s->ready.wait(lock, [&] { return !s->queue.empty(); });
    --s->idle;
    auto job = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job answers its own failures; whatever escapes must not end the worker.
    }
    lock.lock();
  }
}

}  // namespace

TaskPool::TaskPool(const char* name, std::size_t max_threads)
    : state_(new State{name, std::max<std::size_t>(1, max_threads), {}, {}, {}, 0, 0}) {}

void TaskPool::spawn(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // A notified worker counts as idle until it has the mutex back, so idle is compared with the
  // queue length, not zero: one idle, two queued, 1 < 2 adds a thread.
  if (state_->idle < state_->queue.size() && state_->threads < state_->max_threads) {
    ++state_->threads;
    std::thread(work, state_).detach();
  }
  lock.unlock();
  state_->ready.notify_one();
}

TaskPool& worker_pool() {
  // hardware_concurrency() may return 0, which the clamp turns into 2.
  static auto* pool = new TaskPool("lr-worker", std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  return *pool;
}

TaskPool& blocking_pool() {
  static auto* pool = new TaskPool("lr-blocking", 64);
  return *pool;
}

}  // namespace lr
