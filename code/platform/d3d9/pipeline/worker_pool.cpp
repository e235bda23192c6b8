#include "d3d9/pipeline/worker_pool.h"

#include <algorithm>
#include <chrono>

#if defined(__linux__)
#include <sched.h>
#endif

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
  // The cores this process may run on (taskset, a container's share), not every core of the
  // machine: more workers than cores make each job wait for the scheduler to run them all.
  unsigned n = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  if (n == 0) n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, static_cast<unsigned>(kMaxDefaultThreads)));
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
  int done = 0;
  for (int k = 0; k < n; ++k) {
    const int share = (worker + k) % n;
    // The share's first index: the least i >= first_ with i % n == share.
    const long start = first_ + (share - first_ % n + n) % n;
    for (;;) {
      const long i = start + static_cast<long>(cursors_[share].next.fetch_add(1, std::memory_order_relaxed)) * n;
      if (i >= last_) break;
      thunk_(task_, worker, static_cast<int>(i));
      ++done;
    }
  }
  // One count for all this worker ran, so that the workers do not pass one line around per item.
  if (done > 0 && remaining_.fetch_sub(done, std::memory_order_acq_rel) == done) {
    // The job's last items: under the mutex, so that a caller about to wait cannot miss it.
    std::lock_guard lock(mutex_);
    done_.notify_all();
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
      // Each woken worker wakes up to two more: a wake-up costs the waker several microseconds.
      const int more = std::min(sleepers_, 2);
      lock.unlock();
      for (int k = 0; k < more; ++k) wake_.notify_one();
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

void WorkerPool::RunErased(int first, int last, void* task, Thunk thunk) {
  if (last <= first) return;
  if (threads_.empty() || last - first == 1) {
    for (int i = first; i < last; ++i) thunk(task, 0, i);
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
  first_ = first;
  last_ = last;
  for (int w = 0; w < thread_count_; ++w) cursors_[w].next.store(0, std::memory_order_relaxed);
  remaining_.store(last - first, std::memory_order_relaxed);
  busy_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
  int sleepers;
  {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
    sleepers = sleepers_;
  }
  // The first two sleepers wake the others.
  for (int k = 0; k < std::min(sleepers, 2); ++k) wake_.notify_one();
  Work(0);
  // Done when every item has run, whether or not every worker has woken up for it: a worker
  // that comes late finds every cursor at the end and touches neither the task nor its items.
  auto done = [&] { return remaining_.load(std::memory_order_acquire) == 0; };
  if (SpinUntil(done)) return;
  std::unique_lock lock(mutex_);
  done_.wait(lock, done);
}

}  // namespace d3d9::pipeline
