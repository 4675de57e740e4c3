#include "core/sys/memory_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lr {
namespace {

// Waits for a condition that other threads bring about, at most a minute.
bool eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Threads that each take a grant and keep it until told to end; the order in
// which they were served is recorded.
class Takers {
 public:
  explicit Takers(MemoryBudget& budget) : budget_(budget) {}
  ~Takers() {
    for (std::size_t i = 0; i < threads_.size(); ++i) end(i);
    for (auto& t : threads_) t.join();
  }
  std::size_t take(std::uint64_t bytes) {
    const std::size_t i = threads_.size();
    threads_.emplace_back([this, bytes, i] {
      MemoryBudget::Grant g = budget_.acquire(bytes);
      {
        std::unique_lock lock(m_);
        served_.push_back(i);
        cv_.wait(lock, [&] { return ended_.size() > i && ended_[i]; });
      }
    });
    return i;
  }
  void end(std::size_t i) {
    std::lock_guard lock(m_);
    if (ended_.size() <= i) ended_.resize(i + 1, false);
    ended_[i] = true;
    cv_.notify_all();
  }
  std::vector<std::size_t> served() const {
    std::lock_guard lock(m_);
    return served_;
  }

 private:
  MemoryBudget& budget_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::size_t> served_;
  std::vector<bool> ended_;
  std::vector<std::thread> threads_;
};

TEST(MemoryBudget, ReservesWhatFitsAndGivesBack) {
  MemoryBudget budget(1000);
  {
    auto a = budget.acquire(600);
    auto b = budget.acquire(400);
    EXPECT_EQ(budget.used(), 1000u);
    b.resize(100);  // less is given back at once
    EXPECT_EQ(budget.used(), 700u);
    EXPECT_FALSE(budget.try_acquire(301));
    auto c = budget.try_acquire(300);
    ASSERT_TRUE(c);
    EXPECT_EQ(budget.used(), 1000u);
  }
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
}

TEST(MemoryBudget, WaitsInTheOrderAsked) {
  MemoryBudget budget(1000);
  Takers takers(budget);
  const auto big = takers.take(900);
  ASSERT_TRUE(eventually([&] { return takers.served().size() == 1; }));
  const auto first = takers.take(500);
  ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
  // 50 would fit beside the 900, but waits behind the 500 asked before it:
  // requests are served when they are asked, so still standing means waiting.
  const auto second = takers.take(50);
  ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
  EXPECT_EQ(budget.used(), 900u);
  EXPECT_FALSE(budget.try_acquire(10));  // never ahead of those waiting

  takers.end(big);
  ASSERT_TRUE(eventually([&] { return takers.served().size() == 3; }));
  // Both fit once the 900 are back and are granted in one step; which of the two
  // threads notes it first is theirs to race.
  auto served = takers.served();
  std::sort(served.begin() + 1, served.end());
  EXPECT_EQ(served, (std::vector<std::size_t>{big, std::min(first, second), std::max(first, second)}));
  EXPECT_EQ(budget.used(), 550u);
  takers.end(first);
  takers.end(second);
  ASSERT_TRUE(eventually([&] { return budget.used() == 0; }));
}

TEST(MemoryBudget, OversizeRequestRunsAlone) {
  MemoryBudget budget(1000);
  Takers takers(budget);
  const auto small = takers.take(100);
  ASSERT_TRUE(eventually([&] { return takers.served().size() == 1; }));
  const auto huge = takers.take(5000);
  ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
  const auto later = takers.take(10);
  ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));

  takers.end(small);  // nothing else runs now: the oversize one goes
  ASSERT_TRUE(eventually([&] { return takers.served().size() == 2; }));
  EXPECT_EQ(takers.served().back(), huge);
  EXPECT_EQ(budget.used(), 5000u);
  EXPECT_EQ(budget.waiting(), 1u);  // and alone

  takers.end(huge);
  ASSERT_TRUE(eventually([&] { return takers.served().size() == 3; }));
  EXPECT_EQ(takers.served().back(), later);
  takers.end(later);
}

TEST(MemoryBudget, FinishedWorkDoesNotHoldBackAnOversizeRequest) {
  // Results waiting to be handed on in order keep their bytes, but the check
  // the hand-over waits for must not wait for them.
  MemoryBudget budget(1000);
  auto done = budget.acquire(800);
  done.finish();
  auto big = budget.acquire(5000);  // would wait for ever if done counted as running
  EXPECT_EQ(budget.used(), 5800u);
}

TEST(MemoryBudget, GrowingReservationsNeverDeadlock) {
  // Every check holds what its read needed and then asks for what its
  // validation needs; together they ask for more than the budget.
  MemoryBudget budget(1000);
  constexpr int kChecks = 8;
  std::atomic<std::uint64_t> peak{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kChecks; ++i)
    threads.emplace_back([&, i] {
      auto g = budget.acquire(100);
      g.resize(i % 2 ? 900 : 2000);  // the even ones exceed the whole budget
      const std::uint64_t used = budget.used();
      std::uint64_t p = peak.load();
      while (used > p && !peak.compare_exchange_weak(p, used)) {
      }
      g.resize(50);
      g.finish();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
  // Over the limit only by what waiting checks still held from their reads.
  EXPECT_LE(peak.load(), 2000u + (kChecks - 1) * 100u);
}

TEST(MemoryBudget, TheOldestReservationGrowsFirst) {
  // The work begun first ends first, so that results handed on in order do
  // not pile up behind it: its growth goes ahead of younger ones asked before.
  MemoryBudget budget(1000);
  auto older = budget.acquire(100);
  auto younger = budget.acquire(100);
  auto other = budget.acquire(800);
  std::mutex m;
  std::vector<const char*> grown;
  auto grow = [&](MemoryBudget::Grant& g, const char* name) {
    return std::thread([&g, &m, &grown, name] {
      g.resize(600);
      const std::lock_guard lock(m);
      grown.push_back(name);
    });
  };
  std::thread y = grow(younger, "younger");
  ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
  std::thread o = grow(older, "older");
  ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
  other.release();  // room for one of the two: the older one
  ASSERT_TRUE(eventually([&] {
    const std::lock_guard lock(m);
    return grown.size() == 1;
  }));
  EXPECT_STREQ(grown.front(), "older");
  o.join();
  older.release();
  y.join();
  EXPECT_EQ(budget.used(), 600u);
}

TEST(MemoryBudget, RaisingTheLimitServesWaiters) {
  MemoryBudget budget(100);
  Takers takers(budget);
  takers.take(100);
  ASSERT_TRUE(eventually([&] { return takers.served().size() == 1; }));
  takers.take(100);
  ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
  budget.set_limit(200);
  ASSERT_TRUE(eventually([&] { return takers.served().size() == 2; }));
  EXPECT_EQ(budget.limit(), 200u);
}

TEST(MemoryBudget, PlacesAreTakenUpToTheirNumber) {
  std::atomic<std::uint64_t> taken{0};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(try_take_place(taken, 4));
  EXPECT_FALSE(try_take_place(taken, 4));
  EXPECT_EQ(taken.load(), 4u);
  give_back_place(taken);
  EXPECT_TRUE(try_take_place(taken, 4));
}

}  // namespace
}  // namespace lr
