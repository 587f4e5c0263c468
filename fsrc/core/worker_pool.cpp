// The worker pool (see worker_pool.h): each Run starts a new generation; the workers wake,
// run their lane and count themselves out; the caller runs lane 0 and waits for the count.
#include "fsrc/core/worker_pool.h"

#include <algorithm>

namespace tbk {

int HardwareThreadCount(int limit) {
  // Asked of the system once: every criterion evaluation asks for its lanes.
  static const int n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, std::max(limit, 1));
}

WorkerPool::WorkerPool(int threads) : lanes_(std::max(threads, 1)) {
  threads_.reserve(static_cast<std::size_t>(lanes_ - 1));
  for (int lane = 1; lane < lanes_; ++lane) threads_.emplace_back([this, lane] { Work(lane); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Run(const std::function<void(int)>& task) {
  if (lanes_ == 1) {
    task(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    running_ = lanes_ - 1;
    ++generation_;
  }
  start_.notify_all();
  task(0);
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
  task_ = nullptr;
}

void WorkerPool::Work(int lane) {
  unsigned long long seen = 0;
  for (;;) {
    const std::function<void(int)>* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      task = task_;
    }
    (*task)(lane);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) finished_.notify_one();
    }
  }
}

}  // namespace tbk
