#pragma once

#include <functional>
#include <string>

namespace foundation {

// Hands work to the main thread. With a QCoreApplication the calls run from its
// event loop; without one they wait in an internal queue until the main thread calls
// processPending() or runUntil(). Calls run in the order they were queued; delayed
// calls run once their time has come, earliest first.
class MainThread {
public:
  // Owned by an object that queues calls on itself: destroying the guard drops that
  // object's pending calls, so a deferred call never reaches a destroyed object.
  // Destroy it on the main thread (or while no call for it can be running).
  class Guard {
  public:
    Guard() = default;
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
  };

  static bool isMainThread();

  static void perform(std::function<void()> fn);
  static void perform(std::function<void()> fn, const Guard& target);
  static void performAfter(double seconds, std::function<void()> fn);
  // A delayed call that cancelPrevious(target, key) can withdraw.
  static void performAfter(double seconds, std::function<void()> fn, const Guard& target,
                           std::string key);
  // Withdraws the target's pending delayed calls registered under `key`.
  static void cancelPrevious(const Guard& target, const std::string& key);
  // Withdraws every pending call of the target.
  static void cancelAll(const Guard& target);

  // Runs, on the main thread, the calls queued before this pass began and the delayed
  // calls that are due; returns how many ran. Does nothing on other threads.
  static int processPending();
  // Processes queued calls (and Qt events when an application object exists) until
  // `predicate` holds or `timeoutSeconds` of real time have passed; returns the last
  // value of `predicate`. Main thread only.
  static bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
  static bool hasPending();

  // Seconds on the clock that delayed calls are measured against.
  static double now();
  // Replaces that clock (nullptr restores the real one). With a test clock, delayed
  // calls fire when the test advances the clock and processes pending calls.
  static void setClockForTesting(std::function<double()> clock);
};

} // namespace foundation
