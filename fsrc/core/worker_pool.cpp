// The worker pool (see worker_pool.h): each Run starts a new generation; the workers wake,
// run their lane and count themselves out; the caller runs lane 0 and waits for the count.
#include "fsrc/core/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

namespace tbk {

namespace {

// The processors this process may run on (its affinity mask, as taskset or a container's CPU
// set leaves it), else the machine's hardware threads: more lanes than processors would only
// take turns on them, each Run then waiting for the lane that runs last.
int UsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int HardwareThreadCount(int limit) {
  // Asked of the system once: every criterion evaluation asks for its lanes.
  static const int n = UsableProcessorCount();
  return std::clamp(n, 1, std::max(limit, 1));
}

namespace {

// The shared pool and the one being started for it.
struct SharedPoolSlot {
  std::unique_ptr<WorkerPool> pool;
  std::future<std::unique_ptr<WorkerPool>> pending;
};

SharedPoolSlot& SharedSlot() {
  static SharedPoolSlot slot;
  return slot;
}

}  // namespace

WorkerPool& SharedWorkerPool(int lanes) {
  lanes = std::max(lanes, 1);
  SharedPoolSlot& s = SharedSlot();
  if (s.pending.valid()) {
    std::unique_ptr<WorkerPool> started = s.pending.get();
    if ((!s.pool || s.pool->size() != lanes) && started->size() == lanes)
      s.pool = std::move(started);
  }
  if (!s.pool || s.pool->size() != lanes) {
    s.pool.reset();
    s.pool = std::make_unique<WorkerPool>(lanes);
  }
  return *s.pool;
}

void PrepareSharedWorkerPool(int lanes) {
  SharedPoolSlot& s = SharedSlot();
  if (lanes <= 1 || s.pending.valid() || (s.pool && s.pool->size() == lanes)) return;
  s.pending =
      std::async(std::launch::async, [lanes] { return std::make_unique<WorkerPool>(lanes); });
}

WorkerPool::WorkerPool(int threads) : lanes_(std::max(threads, 1)) {
  threads_.reserve(static_cast<std::size_t>(lanes_ - 1));
  for (int lane = 1; lane < lanes_; ++lane) threads_.emplace_back([this, lane] { Work(lane); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

namespace {

// How long a lane keeps looking for the next task, and the caller for the lanes' end, before
// sleeping: a fit runs its lanes again within microseconds, a command's stages (a pre-scan
// walk, a collection, a sort, an evaluation) within a fraction of a millisecond, and waking
// a sleeping thread costs tens of microseconds on some machines, hundreds under a hypervisor,
// paid again at every Run after a pause longer than this. The lanes yield the processor while
// they look, so a lane with nothing to do gives way to any thread that has work.
constexpr auto kSpinTime = std::chrono::microseconds(1000);

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until done() or kSpinTime has passed; true when done() held. After the first few
// hundred turns each turn yields the processor, so that on a machine with more threads than
// processors the spinning thread gives way to one with work.
template <typename Done>
bool SpinUntil(Done done) {
  constexpr int kPauseTurns = 256;
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (int i = 1;; ++i) {
    if (done()) return true;
    if (i < kPauseTurns) {
      SpinPause();
      continue;
    }
    std::this_thread::yield();
    if (i % 16 == 0 && std::chrono::steady_clock::now() >= until) return done();
  }
}

}  // namespace

void WorkerPool::Run(const std::function<void(int)>& task) {
  if (lanes_ == 1) {
    task(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    running_.store(lanes_ - 1);
    generation_.store(generation_.load() + 1);
  }
  // Lanes still spinning see the new generation without a wake-up.
  if (sleepers_.load() > 0) start_.notify_all();
  task(0);
  if (!SpinUntil([this] { return running_.load() == 0; })) {
    std::unique_lock<std::mutex> lock(mutex_);
    caller_waiting_.store(true);
    finished_.wait(lock, [this] { return running_.load() == 0; });
    caller_waiting_.store(false);
  }
  task_ = nullptr;
}

void WorkerPool::Work(int lane) {
  unsigned long long seen = 0;
  for (;;) {
    const auto next = [&] { return stop_.load() || generation_.load() != seen; };
    if (!SpinUntil(next)) {
      std::unique_lock<std::mutex> lock(mutex_);
      sleepers_.fetch_add(1);
      start_.wait(lock, next);
      sleepers_.fetch_sub(1);
    }
    if (stop_.load()) return;
    seen = generation_.load();
    const std::function<void(int)>* task = task_;
    (*task)(lane);
    // The last lane out wakes a caller that has gone to sleep (under the lock, so that the
    // caller is either still testing running_ or already waiting).
    if (running_.fetch_sub(1) == 1 && caller_waiting_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.notify_one();
    }
  }
}

}  // namespace tbk
