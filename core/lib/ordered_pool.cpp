#include "core/lib/ordered_pool.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

namespace lr {

namespace {

constexpr std::size_t kThreadStack = 8u << 20;
static_assert(sizeof(pthread_t) <= sizeof(unsigned long));

void* run_body(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

unsigned batch_threads(unsigned cap) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, std::min(cores, cap));
}

ThreadGroup::ThreadGroup(unsigned count, std::function<void()> body) : body_(std::move(body)) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setstacksize(&attr, kThreadStack);
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    pthread_t t;
    if (pthread_create(&t, &attr, run_body, &body_) != 0) break;
    threads_.push_back(static_cast<unsigned long>(t));
  }
  pthread_attr_destroy(&attr);
}

ThreadGroup::~ThreadGroup() { join(); }

void ThreadGroup::join() {
  for (unsigned long t : threads_) pthread_join(static_cast<pthread_t>(t), nullptr);
  threads_.clear();
}

}  // namespace lr
