// The pool runs every index of a job once, on workers that are spinning from the last job or
// asleep after a pause, and stops cleanly from either state.
#include "d3d9/pipeline/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace d3d9::pipeline {
namespace {

TEST(WorkerPoolTest, EveryIndexRunsOnceWhetherTheWorkersSpinOrSleep) {
  for (int threads : {1, 2, 5}) {
    WorkerPool pool(threads);
    for (int round = 0; round < 40; ++round) {
      if (round % 10 == 9) {
        // Long enough for the workers to go to sleep.
        std::this_thread::sleep_for(std::chrono::microseconds(4 * WorkerPool::kSpinMicroseconds));
      }
      const int count = 1 + round * 7 % 61;
      std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
      std::atomic<bool> bad_worker{false};
      pool.Run(count, [&](int worker, int i) {
        if (worker < 0 || worker >= threads) bad_worker = true;
        calls[static_cast<std::size_t>(i)].fetch_add(1);
      });
      for (int i = 0; i < count; ++i) ASSERT_EQ(calls[static_cast<std::size_t>(i)].load(), 1) << threads << " " << round;
      EXPECT_FALSE(bad_worker);
    }
  }
}

// A job over [first, last) runs exactly those indices, wherever the range starts against the
// workers' shares, also right after the workers have gone to sleep (they wake one another).
TEST(WorkerPoolTest, RangesNotStartingAtZeroRunEachIndexOnce) {
  struct Case {
    int threads, first, last;
  };
  const Case cases[] = {{2, 7, 8}, {3, 1, 2}, {3, 4, 56}, {4, 2, 53}, {5, 13, 14},
                        {5, 9, 200}, {8, 3, 6}, {8, 55, 131}, {15, 2, 53}};
  for (const Case& c : cases) {
    WorkerPool pool(c.threads);
    for (int round = 0; round < 6; ++round) {
      if (round % 3 == 2) {
        std::this_thread::sleep_for(std::chrono::microseconds(4 * WorkerPool::kSpinMicroseconds));
      }
      std::vector<std::atomic<int>> calls(static_cast<std::size_t>(c.last));
      std::atomic<bool> outside{false};
      pool.Run(c.first, c.last, [&](int, int i) {
        if (i < c.first || i >= c.last) {
          outside = true;
        } else {
          calls[static_cast<std::size_t>(i)].fetch_add(1);
        }
      });
      ASSERT_FALSE(outside) << c.threads << " threads, [" << c.first << ", " << c.last << ")";
      for (int i = c.first; i < c.last; ++i) {
        ASSERT_EQ(calls[static_cast<std::size_t>(i)].load(), 1)
            << c.threads << " threads, [" << c.first << ", " << c.last << "), index " << i;
      }
    }
  }
}

// Run returns as soon as every item has run; workers still waking up for that job must then
// leave the task (gone with its scope here) and the next job alone.
TEST(WorkerPoolTest, BackToBackJobsEachRunOnceAndLateWorkersTouchNothing) {
  WorkerPool pool(4);
  std::vector<int> seen(8);
  for (int round = 0; round < 2000; ++round) {
    const int count = 1 + round % 8;
    {
      std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
      pool.Run(count, [&calls](int, int i) { calls[static_cast<std::size_t>(i)].fetch_add(1); });
      for (int i = 0; i < count; ++i) seen[static_cast<std::size_t>(i)] = calls[static_cast<std::size_t>(i)].load();
    }
    for (int i = 0; i < count; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << round << " " << i;
    if (round % 500 == 499) std::this_thread::sleep_for(std::chrono::microseconds(4 * WorkerPool::kSpinMicroseconds));
  }
}

}  // namespace
#if defined(__linux__)
// A process confined to some cores (taskset, a container) gets one worker per core it may use:
// more would make every job wait for the scheduler to run them all in turn.
TEST(WorkerPoolTest, DefaultThreadCountFollowsTheCoresTheThreadMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int allowed = CPU_COUNT(&saved);
  EXPECT_EQ(DefaultThreadCount(), std::clamp(allowed, 1, kMaxDefaultThreads));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(DefaultThreadCount(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}
#endif

}  // namespace d3d9::pipeline
