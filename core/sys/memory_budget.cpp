/*
 * Shares a byte limit among reservations, with one mutex over the counters and the queue.
 * acquire() and a growing resize() queue a request and sleep in wait_locked(); whatever frees
 * bytes, ends work or changes the limit calls serve_locked(), which counts the bytes for the
 * waiter before waking it.
 */
#include "core/sys/memory_budget.h"

#include <utility>

namespace lr {

MemoryBudget::MemoryBudget(std::uint64_t limit) : limit_(limit) {}

MemoryBudget::Grant::Grant(Grant&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      age_(other.age_),
      finished_(other.finished_) {}

MemoryBudget::Grant& MemoryBudget::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    age_ = other.age_;
    finished_ = other.finished_;
  }
  return *this;
}

void MemoryBudget::Grant::release() {
  if (!budget_) return;
  budget_->give_back(bytes_, !finished_);
  // Trimming can take long, so it runs after give_back() has let go of the mutex.
  if (bytes_ >= kTrimAfterBytes) return_free_memory();
  budget_ = nullptr;
  bytes_ = 0;
}

void MemoryBudget::Grant::finish() {
  if (!budget_ || finished_) return;
  std::lock_guard lock(budget_->mutex_);
  finished_ = true;
  --budget_->running_;
  // The bytes stay in used_, but if this was the last one running, the head of the queue may now
  // go whatever its size.
  budget_->serve_locked();
}

void MemoryBudget::Grant::resize(std::uint64_t bytes) {
  if (!budget_) return;
  MemoryBudget& b = *budget_;
  std::unique_lock lock(b.mutex_);
  if (finished_) {  // working again
    finished_ = false;
    ++b.running_;
  }
  if (bytes <= bytes_) {
    const std::uint64_t freed = bytes_ - bytes;
    b.used_ -= freed;
    bytes_ = bytes;
    b.serve_locked();
    lock.unlock();
    if (freed >= kTrimAfterBytes) return_free_memory();
    return;
  }
  // Waiting for more, this reservation does not run: the rule for a request
  // that does not fit must not count it. When none of them runs, the oldest
  // goes first: it is the one the others' results wait for to be handed on.
  --b.running_;
  // Skips the growths of older reservations: with growths of ages 2 and 5 queued, age 3 goes
  // between them, and ahead of all new requests.
  auto at = b.queue_.begin();
  while (at != b.queue_.end() && at->growth && at->age < age_) ++at;
  const auto it = b.queue_.insert(at, Request{bytes - bytes_, true, age_, nullptr});
  b.wait_locked(lock, it);
  bytes_ = bytes;
}

MemoryBudget::Grant MemoryBudget::acquire(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  const std::uint64_t age = asked_++;
  queue_.push_back(Request{bytes, false, age, nullptr});
  wait_locked(lock, std::prev(queue_.end()));
  return Grant(this, bytes, age);
}

std::optional<MemoryBudget::Grant> MemoryBudget::try_acquire(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  const Request r{bytes, false, 0, nullptr};
  // A request that would fit still gives way to those already queued.
  if (!queue_.empty() || !may_serve_locked(r)) return std::nullopt;
  used_ += bytes;
  ++running_;
  return Grant(this, bytes, asked_++);
}

// With limit 100 and used 80, a request for 30 waits while another runs, but is served once
// running_ is 0.
bool MemoryBudget::may_serve_locked(const Request& r) const { return used_ + r.more <= limit_ || running_ == 0; }

void MemoryBudget::serve_locked() {
  bool any = false;
  // Stops at the first request that may not go, even if a smaller one behind it would fit.
  while (!queue_.empty() && may_serve_locked(queue_.front())) {
    Request& r = queue_.front();
    used_ += r.more;
    ++running_;
    *r.served = true;
    queue_.pop_front();
    any = true;
  }
  if (any) changed_.notify_all();
}

void MemoryBudget::wait_locked(std::unique_lock<std::mutex>& lock, std::list<Request>::iterator it) {
  bool served = false;
  it->served = &served;
  serve_locked();
  // The flag lives on this stack frame. That holds because the wait ends only after serve_locked()
  // has set it and removed the request.
  changed_.wait(lock, [&] { return served; });
}

void MemoryBudget::give_back(std::uint64_t bytes, bool was_running) {
  std::lock_guard lock(mutex_);
  used_ -= bytes;
  if (was_running) --running_;
  serve_locked();
}

void MemoryBudget::set_limit(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
  // A higher limit may let waiters go; a lower one takes nothing back from existing grants.
  serve_locked();
}

std::uint64_t MemoryBudget::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

std::uint64_t MemoryBudget::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t MemoryBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

MemoryBudget& memory_budget() {
  static MemoryBudget budget;
  return budget;
}

bool try_take_place(std::atomic<std::uint64_t>& taken, std::uint64_t max) {
  std::uint64_t now = taken.load();
  // A failed exchange reloads now, so the bound is checked again on each try.
  while (now < max)
    if (taken.compare_exchange_weak(now, now + 1)) return true;
  return false;
}

void give_back_place(std::atomic<std::uint64_t>& taken) { taken.fetch_sub(1); }

}  // namespace lr
