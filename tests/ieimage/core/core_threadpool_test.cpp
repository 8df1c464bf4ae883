/*
 * Checks that the pool runs queued jobs side by side, that WaitAll and the destructor block until
 * they have ended, and that an exception thrown inside a job comes out of WaitAll.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>

#include "ieimage/core/iethreadpool.h"

namespace core_threadpool_test {

TEST(ThreadPool, RunsNJobsOnNWorkersAndWaitsForAll) {
  constexpr int N = 6;
  std::latch allRunning(N);  // passes only when all N run at the same time
  std::atomic<int> done{0};
  // Declared after the latch and the counter, so it is destroyed first and no job outlives what it
  // captured by reference.
  TIEThreadPool pool;
  for (int i = 0; i < N; ++i)
    pool.Add([&] {
      // With fewer than six jobs running at once, those started would block here and the test
      // would hang.
      allRunning.arrive_and_wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++done;
    });
  EXPECT_EQ(pool.Count(), size_t(N));
  pool.WaitAll();
  EXPECT_EQ(done.load(), N);
  EXPECT_EQ(pool.Count(), 0u);
  pool.WaitAll();  // again: nothing
}

TEST(ThreadPool, DestroyingWaitsAndAJobsErrorComesBackAfterAllEnded) {
  std::atomic<bool> finished{false};
  {
    TIEThreadPool pool;
    pool.Add([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
  }
  EXPECT_TRUE(finished);

  std::atomic<int> done{0};
  TIEThreadPool pool;
  pool.Add([] { throw std::runtime_error("band failed"); });
  pool.Add([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++done;
  });
  EXPECT_THROW(pool.WaitAll(), std::runtime_error);
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(pool.Count(), 0u);
}

}  // namespace core_threadpool_test
