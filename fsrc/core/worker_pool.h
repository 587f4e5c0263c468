// A small pool of worker threads for work that splits into independent pieces whose results
// the caller combines in a fixed order (the parallel READ of a large text file, CREATE over
// blocks of rows). The engine's records are touched only by the calling thread; a task reads
// what the caller prepared for it and writes only its own piece.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tbk {

// The processors this process may run on (its affinity mask; else the hardware threads), at
// least 1 and at most limit.
int HardwareThreadCount(int limit = 16);

class WorkerPool {
 public:
  // A pool of `threads` lanes (at least 1): the calling thread is lane 0, the others are
  // started at once and wait for work.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return lanes_; }
  // Runs task(lane) on every lane, lane 0 on the calling thread; returns when all are done.
  // A task must not throw.
  void Run(const std::function<void(int)>& task);

 private:
  void Work(int lane);

  int lanes_ = 1;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  // The task of the current generation: written by Run before it publishes the generation,
  // read by a lane after it has seen it.
  const std::function<void(int)>* task_ = nullptr;
  std::atomic<unsigned long long> generation_{0};
  std::atomic<int> running_{0};              // lanes of the current generation not yet done
  std::atomic<int> sleepers_{0};             // lanes asleep on start_
  std::atomic<bool> caller_waiting_{false};  // Run asleep on finished_
  std::atomic<bool> stop_{false};
};

// The engine's pool of `lanes` lanes, kept between uses: started at the first call and made
// again when the lane count changes, so that the commands that run on lanes (READ's passes,
// the pre-scan's walks, the criterion blocks, KERNEL) share one set of threads and do not
// start them each time. Only the engine's thread reaches it, never from inside one of its own
// tasks; a reference stays good until the next call with another lane count.
WorkerPool& SharedWorkerPool(int lanes);

// Starts the shared pool of `lanes` lanes on a thread of its own unless it is there, so that
// a command can do its first one-thread work meanwhile; the next SharedWorkerPool(lanes)
// takes it. Engine thread only.
void PrepareSharedWorkerPool(int lanes);

}  // namespace tbk
