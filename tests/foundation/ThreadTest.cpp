/*
 * Checks the life of a Thread, from start, cancel and join to its destruction, even from inside
 * its own body, and who may take a RecursiveLock. Cancelling is only a request: a body polls for
 * it, through its Thread argument or the static call, and join or the destructor waits until it
 * has returned. Atomic flags tell the test how far a body has got before it goes on.
 */
#include "platform/foundation/Thread.h"
#include "platform/foundation/RecursiveLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

using foundation::RecursiveLock;
using foundation::Thread;

TEST(Thread, CancelIsSeenByPollingCodeAndJoinWaits) {
  std::atomic<bool> running{false};
  std::atomic<int> loops{0};
  // Needs no atomic: the worker writes it before setting running, and the test reads it after
  // join.
  Thread* seenCurrent = nullptr;
  Thread worker([&](Thread& self) {
    seenCurrent = Thread::current();
    running = true;
    while (!Thread::isCurrentCancelled())
      ++loops; // code deep down asks its own thread
  });
  EXPECT_FALSE(worker.isExecuting());
  worker.start();
  while (!running)
    std::this_thread::yield();
  EXPECT_TRUE(worker.isExecuting());
  EXPECT_FALSE(worker.isCancelled());
  worker.cancel();
  worker.join();
  EXPECT_TRUE(worker.isCancelled());
  EXPECT_TRUE(worker.isFinished());
  EXPECT_EQ(seenCurrent, &worker);
  EXPECT_EQ(Thread::current(), nullptr);
  EXPECT_FALSE(Thread::isCurrentCancelled());
}

TEST(Thread, CancelBeforeStartIsKept) {
  bool sawCancel = false;
  Thread worker([&](Thread& self) { sawCancel = self.isCancelled(); });
  worker.cancel();
  worker.start();
  worker.join();
  EXPECT_TRUE(sawCancel);
}

TEST(Thread, DestructionCancelsAndJoins) {
  std::atomic<bool> started{false}, ended{false};
  {
    // The destructor must cancel, or this loop would never end, and must then wait, or ended could
    // still be false below.
    Thread worker([&](Thread& self) {
      started = true;
      while (!self.isCancelled())
        std::this_thread::yield();
      ended = true;
    });
    worker.start();
    while (!started)
      std::this_thread::yield();
  }
  EXPECT_TRUE(ended);
}

TEST(Thread, AnErrorEscapingTheBodyEndsTheThreadCleanly) {
  // An exception leaving a bare std::thread's function would call std::terminate, so Thread has to
  // catch it.
  Thread worker([](Thread&) { throw std::runtime_error("broken effect"); });
  worker.start();
  worker.join();
  EXPECT_TRUE(worker.isFinished());
}

TEST(Thread, BodyMayDestroyItsOwnThread) {
  // A run that ends by dropping its owner's last reference to the thread.
  std::unique_ptr<Thread> owner;
  std::atomic<bool> started{false}, dropped{false};
  // Moved into the closure below, so bodyAlive expires once the closure is destroyed.
  auto marker = std::make_shared<int>(0);
  std::weak_ptr<int> bodyAlive = marker;
  owner = std::make_unique<Thread>([&, marker = std::move(marker)](Thread&) {
    // Waits until start() has returned; otherwise the reset could destroy the Thread while start()
    // is still running on it.
    while (!started)
      std::this_thread::yield();
    owner.reset();
    dropped = Thread::current() == nullptr && !Thread::isCurrentCancelled();
  });
  owner->start();
  started = true;
  // The worker finishes on its own; its body (and what it captured) goes with it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(dropped && bodyAlive.expired()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(bodyAlive.expired());
}

TEST(Thread, JoinWithoutStartAndSecondStartAreHarmless) {
  int runs = 0;
  Thread worker([&](Thread&) { ++runs; });
  worker.join();
  worker.start();
  worker.start();
  worker.join();
  worker.join();
  EXPECT_EQ(runs, 1);
}

TEST(RecursiveLock, SameThreadReentersOtherThreadWaits) {
  RecursiveLock lock;
  std::lock_guard outer(lock);
  ASSERT_TRUE(lock.tryLock());
  // Gives back only the inner hold; outer still has the lock when the other thread tries.
  lock.unlock();
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = lock.tryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
}

TEST(RecursiveLock, TakingAndReleasingWaitsForARunToLeave) {
  // The cancel hand-shake: the canceller takes and drops the run's lock to wait for it.
  RecursiveLock runLock;
  std::atomic<bool> locked{false}, runLeft{false};
  Thread run([&](Thread& self) {
    std::lock_guard hold(runLock);
    locked = true;
    while (!self.isCancelled())
      std::this_thread::yield();
    // The pause makes a lock() that did not wait show up, since runLeft would still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runLeft = true;
  });
  run.start();
  while (!locked)
    std::this_thread::yield();
  run.cancel();
  runLock.lock();
  runLock.unlock();
  EXPECT_TRUE(runLeft);
}
