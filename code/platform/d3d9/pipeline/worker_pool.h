// A pool of worker threads started once (with the device) and stopped once. The caller of Run
// takes part as worker 0, so a pool of one thread starts none. Between jobs a worker spins for a
// short while (kSpinMicroseconds) before it sleeps, so that the draws and clears of a frame,
// which follow each other closely, start without a wake-up; an idle program sleeps. Sleeping
// workers wake one another in a tree, so that the caller pays for two wake-ups, not one each.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace d3d9::pipeline {

// The cores the calling thread may run on (its affinity; the hardware's concurrency where that
// is unknown), at least 1 and at most kMaxDefaultThreads: a 640x480 target has 60 bands of
// rows, and beyond 16 workers each would get too few of them.
inline constexpr int kMaxDefaultThreads = 16;
int DefaultThreadCount();

class WorkerPool {
 public:
  static constexpr int kSpinMicroseconds = 50;

  explicit WorkerPool(int thread_count = DefaultThreadCount());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int ThreadCount() const { return thread_count_; }

  // Calls task(worker, i) for every i in [first, last), spread over the workers, and returns
  // when all calls have returned, without waiting for workers that woke too late to take any.
  // Not reentrant: one thread drives the pool. Worker w first takes the indices i with
  // i % n == w, so that an index lands on the same thread from one call to the next whatever
  // range a call covers (band 7 of a clear, of a draw and of a present: its rows stay in that
  // core's cache), then helps with what others have left. 0 <= first.
  template <typename Task>
  void Run(int first, int last, Task&& task) {
    using T = std::remove_reference_t<Task>;
    RunErased(first, last, const_cast<void*>(static_cast<const void*>(&task)),
              [](void* t, int worker, int i) { (*static_cast<T*>(t))(worker, i); });
  }
  template <typename Task>
  void Run(int count, Task&& task) {
    Run(0, count, std::forward<Task>(task));
  }

 private:
  using Thunk = void (*)(void*, int, int);
  void RunErased(int first, int last, void* task, Thunk thunk);
  void WorkerMain(int worker);
  void Work(int worker);

  int thread_count_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // Changed under mutex_ (so that a worker about to sleep cannot miss it), read without.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> stopping_{false};
  int sleepers_ = 0;             // workers waiting on wake_ (under mutex_)
  std::atomic<int> busy_{0};     // workers that have not yet left the last job
  std::atomic<int> remaining_{0};  // the current job's items not yet run to the end
  // The current job.
  void* task_ = nullptr;
  Thunk thunk_ = nullptr;
  int first_ = 0;
  int last_ = 0;
  struct alignas(64) Cursor {
    std::atomic<int> next{0};
  };
  std::unique_ptr<Cursor[]> cursors_;  // per worker: how far its share has been taken
};

}  // namespace d3d9::pipeline
