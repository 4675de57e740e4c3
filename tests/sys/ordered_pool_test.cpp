// Jobs on several threads, results in job order, failures passed on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/sys/ordered_pool.h"

namespace lr {
namespace {

// Later jobs finish first, yet results arrive in job order, and no more
// than the window of jobs is ever ahead of the delivery.
TEST(OrderedPool, ResultsArriveInJobOrderWithFewAhead) {
  for (unsigned threads : {1u, 3u, 8u}) {
    std::atomic<int> running{0}, most{0};
    std::vector<std::size_t> got;
    std::atomic<std::size_t> delivered{0};
    std::atomic<std::size_t> ahead{0};
    for_each_ordered<std::size_t>(
        40, threads,
        [&](std::size_t i) {
          const int now = ++running;
          for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
          }
          const std::size_t done = delivered;
          ahead = std::max<std::size_t>(ahead, i - std::min(i, done));
          std::this_thread::sleep_for(std::chrono::microseconds(200 * ((40 - i) % 7)));
          --running;
          return i * i;
        },
        [&](std::size_t v) {
          got.push_back(v);
          ++delivered;
        });
    ASSERT_EQ(got.size(), 40u) << threads;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i * i) << threads;
    EXPECT_LE(most.load(), static_cast<int>(threads));
    EXPECT_LE(ahead.load(), 2u * threads);
  }
}

// A failing job ends the batch after the results before it; later jobs
// either did not start or were finished before the failure is passed on.
TEST(OrderedPool, FailureIsRethrownInOrder) {
  for (unsigned threads : {1u, 4u}) {
    std::vector<int> got;
    std::atomic<int> running{0};
    EXPECT_THROW(for_each_ordered<int>(
                     30, threads,
                     [&](std::size_t i) {
                       ++running;
                       std::this_thread::sleep_for(std::chrono::microseconds(100));
                       --running;
                       if (i == 5) throw std::runtime_error("kaputt");
                       return static_cast<int>(i);
                     },
                     [&](int v) { got.push_back(v); }),
                 std::runtime_error);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4})) << threads;
    EXPECT_EQ(running.load(), 0) << threads;
  }
  // A failing delivery stops the batch the same way.
  std::atomic<int> started{0};
  EXPECT_THROW(for_each_ordered<int>(
                   100, 4,
                   [&](std::size_t i) {
                     ++started;
                     return static_cast<int>(i);
                   },
                   [&](int v) {
                     if (v == 2) throw std::runtime_error("voll");
                   }),
               std::runtime_error);
  EXPECT_LT(started.load(), 100);
}

}  // namespace
}  // namespace lr
