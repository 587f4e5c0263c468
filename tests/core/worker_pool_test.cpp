// The worker pool: every lane runs every task exactly once and the caller sees all that the
// lanes wrote, whether the lanes were still looking for work (Runs back to back) or had gone
// to sleep (a pause between Runs longer than they look), and whether the caller finishes its
// own lane first or last; the pool stops cleanly in either state. The engine's shared pool.
#include "fsrc/core/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(WorkerPool, EveryLaneRunsEveryTaskOnceAwakeOrAsleep) {
  struct Case {
    int lanes;
    std::chrono::microseconds pause;  // between Runs
    bool caller_slow;                 // lane 0 takes longer than the others
  };
  const Case cases[] = {{2, std::chrono::microseconds(0), false},
                        {4, std::chrono::microseconds(0), true},
                        {3, std::chrono::microseconds(5000), false},
                        {5, std::chrono::microseconds(5000), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lanes);
    WorkerPool pool(c.lanes);
    ASSERT_EQ(pool.size(), c.lanes);
    std::vector<long long> sums(static_cast<std::size_t>(c.lanes), 0);
    const int runs = c.pause.count() > 0 ? 20 : 2000;
    for (int r = 1; r <= runs; ++r) {
      pool.Run([&](int lane) {
        if ((lane == 0) == c.caller_slow && r % 7 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        sums[static_cast<std::size_t>(lane)] += r;  // plain writes, read by the caller
      });
      if (c.pause.count() > 0) std::this_thread::sleep_for(c.pause);
    }
    const long long want = static_cast<long long>(runs) * (runs + 1) / 2;
    for (int lane = 0; lane < c.lanes; ++lane)
      EXPECT_EQ(sums[static_cast<std::size_t>(lane)], want);
  }
}

TEST(WorkerPool, OneLaneRunsOnTheCaller) {
  WorkerPool pool(1);
  const auto caller = std::this_thread::get_id();
  std::thread::id ran;
  pool.Run([&](int lane) {
    EXPECT_EQ(lane, 0);
    ran = std::this_thread::get_id();
  });
  EXPECT_EQ(ran, caller);
  EXPECT_GE(HardwareThreadCount(), 1);
  EXPECT_LE(HardwareThreadCount(3), 3);
}

// The shared pool is kept while the lane count stays, made again when it changes, and a pool
// started ahead on a thread of its own is the one the next call of that size takes (one of
// another size is dropped, and the call still gets its own size).
TEST(WorkerPool, SharedPoolKeptPerLaneCountAndTakenWhenStartedAhead) {
  WorkerPool* three = &SharedWorkerPool(3);
  EXPECT_EQ(three->size(), 3);
  EXPECT_EQ(&SharedWorkerPool(3), three);
  EXPECT_EQ(SharedWorkerPool(0).size(), 1);
  PrepareSharedWorkerPool(4);
  PrepareSharedWorkerPool(4);  // already on its way: nothing more
  WorkerPool& four = SharedWorkerPool(4);
  EXPECT_EQ(four.size(), 4);
  std::vector<int> ran(4, 0);
  four.Run([&](int lane) { ran[static_cast<std::size_t>(lane)] = lane + 1; });
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  PrepareSharedWorkerPool(4);  // there: nothing started
  EXPECT_EQ(&SharedWorkerPool(4), &four);
  PrepareSharedWorkerPool(5);
  EXPECT_EQ(SharedWorkerPool(2).size(), 2);
  EXPECT_EQ(SharedWorkerPool(HardwareThreadCount()).size(), HardwareThreadCount());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
