#pragma once
// One memory budget for the checks that run at once: the command line's pool,
// the interface's requests and the window's opens. A check reserves what it
// will need before it starts and waits while the budget is spent.
//
// Requests are served in the order asked, growths of a running reservation
// before new ones and the oldest reservation's growth first, so a large check
// is never overtaken for ever and the work begun first ends first. A request
// that does not fit is still served once no other reservation is running
// (all others wait for more or are finished and only hold their results):
// a check larger than the whole budget runs alone instead of never.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

namespace lr {

inline constexpr std::uint64_t kDefaultMemoryBudget = std::uint64_t{2} << 30;

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit = kDefaultMemoryBudget);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // A reservation; given back when it ends. Moves only.
  class Grant {
   public:
    Grant() = default;
    Grant(Grant&& other) noexcept;
    Grant& operator=(Grant&& other) noexcept;
    Grant(const Grant&) = delete;
    Grant& operator=(const Grant&) = delete;
    ~Grant() { release(); }

    explicit operator bool() const { return budget_ != nullptr; }
    std::uint64_t bytes() const { return bytes_; }
    // Sets the reservation to bytes: less is given back at once, more waits
    // its turn. Work that continues after it counts as running again.
    void resize(std::uint64_t bytes);
    // The work is over; its results still hold bytes until the grant ends,
    // but it no longer counts as running for the rule above.
    void finish();
    void release();

   private:
    friend class MemoryBudget;
    Grant(MemoryBudget* budget, std::uint64_t bytes, std::uint64_t age) : budget_(budget), bytes_(bytes), age_(age) {}
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
    std::uint64_t age_ = 0;  // when it was asked: lower is older
    bool finished_ = false;
  };

  // Waits its turn, then reserves bytes.
  Grant acquire(std::uint64_t bytes);
  // Reserves bytes only when that needs no wait.
  std::optional<Grant> try_acquire(std::uint64_t bytes);

  void set_limit(std::uint64_t bytes);
  std::uint64_t limit() const;
  std::uint64_t used() const;
  std::size_t waiting() const;  // requests not yet served

 private:
  struct Request {
    std::uint64_t more;  // bytes asked beyond what the requester holds
    bool growth;         // asked by a running reservation
    std::uint64_t age;   // the reservation's age
    bool* served;        // the waiter's flag, set when its bytes are counted
  };
  // Serves the requests at the head of the queue that may go now.
  void serve_locked();
  bool may_serve_locked(const Request& r) const;
  // Waits until the request is served (its bytes then count as used).
  void wait_locked(std::unique_lock<std::mutex>& lock, std::list<Request>::iterator it);
  void give_back(std::uint64_t bytes, bool was_running);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::size_t running_ = 0;  // reservations that neither wait nor are finished
  std::uint64_t asked_ = 0;  // reservations asked so far: the next one's age
  std::list<Request> queue_;
};

// The budget of this process; its limit comes from the settings at start.
MemoryBudget& memory_budget();

// Hands memory that the allocator keeps free back to the system. The budget
// calls it when a reservation of at least kTrimAfterBytes shrinks or ends.
void return_free_memory();
inline constexpr std::uint64_t kTrimAfterBytes = std::uint64_t{64} << 20;

// Places taken without waiting from a fixed number (the interface's running
// checks): true and one more taken while fewer than max are taken.
bool try_take_place(std::atomic<std::uint64_t>& taken, std::uint64_t max);
void give_back_place(std::atomic<std::uint64_t>& taken);

}  // namespace lr
