#include "d3d9/pipeline/worker_pool.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace d3d9::pipeline {
namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Spins until `done` holds or the time is up; true when it holds. After the first few
// microseconds each round gives the core away, so that on a busy machine a spinning worker does
// not keep a thread with work to do waiting.
template <typename Done>
bool SpinUntil(Done done) {
  const auto start = std::chrono::steady_clock::now();
  const auto polite = start + std::chrono::microseconds(5);
  const auto deadline = start + std::chrono::microseconds(WorkerPool::kSpinMicroseconds);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      CpuRelax();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    if (now >= polite) std::this_thread::yield();
  }
}

}  // namespace

int DefaultThreadCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 8u));
}

WorkerPool::WorkerPool(int thread_count)
    : thread_count_(std::max(thread_count, 1)), cursors_(new Cursor[std::max(thread_count, 1)]) {
  threads_.reserve(thread_count_ - 1);
  for (int w = 1; w < thread_count_; ++w) threads_.emplace_back([this, w] { WorkerMain(w); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Work(int worker) {
  const int n = thread_count_;
  for (int k = 0; k < n; ++k) {
    const int share = (worker + k) % n;
    for (;;) {
      const long i = share + static_cast<long>(cursors_[share].next.fetch_add(1, std::memory_order_relaxed)) * n;
      if (i >= count_) break;
      thunk_(task_, worker, static_cast<int>(i));
      if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The job's last item: under the mutex, so that a caller about to wait cannot miss it.
        std::lock_guard lock(mutex_);
        done_.notify_all();
      }
    }
  }
}

void WorkerPool::WorkerMain(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    auto ready = [&] {
      return stopping_.load(std::memory_order_acquire) ||
             generation_.load(std::memory_order_acquire) != seen;
    };
    if (!SpinUntil(ready)) {
      std::unique_lock lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, ready);
      --sleepers_;
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    seen = generation_.load(std::memory_order_acquire);
    Work(worker);
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }
}

void WorkerPool::RunErased(int count, void* task, Thunk thunk) {
  if (count <= 0) return;
  if (threads_.empty() || count == 1) {
    for (int i = 0; i < count; ++i) thunk(task, 0, i);
    return;
  }
  // A worker that woke late for the last job may still be looking for work in it: the job's
  // fields and cursors change only once every worker has left it.
  auto all_out = [&] { return busy_.load(std::memory_order_acquire) == 0; };
  if (!SpinUntil(all_out)) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, all_out);
  }
  task_ = task;
  thunk_ = thunk;
  count_ = count;
  for (int w = 0; w < thread_count_; ++w) cursors_[w].next.store(0, std::memory_order_relaxed);
  remaining_.store(count, std::memory_order_relaxed);
  busy_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
  bool wake;
  {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
    wake = sleepers_ > 0;
  }
  if (wake) wake_.notify_all();
  Work(0);
  // Done when every item has run, whether or not every worker has woken up for it: a worker
  // that comes late finds every cursor at the end and touches neither the task nor its items.
  auto done = [&] { return remaining_.load(std::memory_order_acquire) == 0; };
  if (SpinUntil(done)) return;
  std::unique_lock lock(mutex_);
  done_.wait(lock, done);
}

}  // namespace d3d9::pipeline
