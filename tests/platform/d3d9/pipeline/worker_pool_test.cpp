// The pool runs every index of a job once, on workers that are spinning from the last job or
// asleep after a pause, and stops cleanly from either state.
#include "d3d9/pipeline/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace d3d9::pipeline
