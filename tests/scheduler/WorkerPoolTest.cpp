/*
 * Checks a WorkerPool through the effects of its tasks: how often each index ran, on which thread,
 * and what reaches the caller when a task throws. The tasks count in atomics, since several may
 * run at once. The counts are read as soon as run() returns, so each test also relies on run()
 * blocking until its tasks are done.
 */
#include "platform/foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using foundation::WorkerPool;

// Runs `count` tasks on the shared pool; each task's run count, and whether task 0 ran on
// the calling thread.
struct Tally {
  // Sized once and never grown: atomics can be neither copied nor moved, so the vector could not
  // reallocate.
  explicit Tally(int count) : runs(size_t(count)) {}
  std::vector<std::atomic<int>> runs;
  std::atomic<bool> firstOnCaller{false};

  void run(WorkerPool& pool) {
    const std::thread::id caller = std::this_thread::get_id();
    pool.run(int(runs.size()), [&](int i) {
      runs[size_t(i)].fetch_add(1);
      if (i == 0) firstOnCaller = std::this_thread::get_id() == caller;
    });
  }

  bool eachRanOnce() const {
    for (const std::atomic<int>& n : runs)
      if (n.load() != 1) return false;
    return true;
  }
};

TEST(WorkerPoolTest, EveryTaskRunsOnceAndTheFirstOnTheCaller) {
  WorkerPool pool;
  // Growing, shrinking and growing again past what the pool has started.
  for (int count : {1, 2, 8, 3, 40, 8}) {
    SCOPED_TRACE(count);
    Tally tally(count);
    tally.run(pool);
    EXPECT_TRUE(tally.eachRanOnce());
    EXPECT_TRUE(tally.firstOnCaller);
  }
}

TEST(WorkerPoolTest, ATaskThrowingReachesTheCallerAndThePoolGoesOn) {
  WorkerPool pool;
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.run(8,
                        [&](int i) {
                          ran.fetch_add(1);
                          if (i == 5) throw std::runtime_error("band failed");
                        }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 8); // the other tasks still ran
  Tally tally(8);
  tally.run(pool);
  EXPECT_TRUE(tally.eachRanOnce());
}

TEST(WorkerPoolTest, RunsFromTasksRunInTurnAndRunsFromOtherThreadsAllFinish) {
  WorkerPool pool;
  std::atomic<int> inner{0}, elsewhere{0};
  auto nested = [&] {
    pool.run(6, [&](int) {
      // Taken inside the outer task, so each inner run is compared with the thread that started
      // it, not with the test's thread.
      const std::thread::id outer = std::this_thread::get_id();
      pool.run(4, [&](int) {
        inner.fetch_add(1);
        if (std::this_thread::get_id() != outer) elsewhere.fetch_add(1);
      });
    });
  };
  std::vector<std::thread> callers;
  for (int k = 0; k < 3; ++k)
    callers.emplace_back(nested);
  nested();
  for (std::thread& caller : callers)
    caller.join();
  // Three started threads plus this one make 4 callers, each with 6 outer tasks of 4 inner ones:
  // 96 in all.
  EXPECT_EQ(inner.load(), 4 * 6 * 4);
  EXPECT_EQ(elsewhere.load(), 0);
}

} // namespace
