/*
 * Queues callables from any thread and runs them on the main thread. Immediate calls and delayed
 * calls sit in two lists of one shared queue, guarded by one mutex and numbered from one counter.
 * Adding a call wakes both a waiting runUntil() and, if there is an application, its event loop;
 * either way the work ends up in processPass(). Callables run with the mutex released, so they may
 * queue or cancel other calls.
 */
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace foundation {

namespace {

// Static initialisation runs on the thread that runs main().
const std::thread::id g_mainThreadId = std::this_thread::get_id();

// `target` is only compared as an address, never dereferenced. Queue::add assigns `seq`, so
// callers pass 0.
struct Call {
  uint64_t seq = 0;
  double due = 0.0; // delayed calls only
  std::function<void()> fn;
  const void* target = nullptr;
  std::string key;
};

// A steady clock, so changing the system time neither hastens nor holds back delayed calls.
double realClock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class Queue {
public:
  static Queue& shared() {
    // Never destroyed: guards in static objects may be destroyed after it otherwise.
    static Queue* queue = new Queue;
    return *queue;
  }

  void add(Call call, bool delayed) {
    bool wakeQt = false;
    {
      std::lock_guard lock(mutex_);
      // Numbered under the same lock as the insertion, which keeps immediate_ in ascending `seq`
      // order; takeImmediate relies on that.
      call.seq = nextSeq_++;
      if (delayed) {
        auto at = std::upper_bound(timers_.begin(), timers_.end(), call, earlier);
        timers_.insert(at, std::move(call));
      } else {
        immediate_.push_back(std::move(call));
      }
      // Without an application object nothing can be posted yet: leave the flag down,
      // or no later call would ever wake the event loop.
      wakeQt = !wakePosted_ && QCoreApplication::instance() != nullptr;
      // One posted wake serves every call added before the next pass: a hundred perform() calls in
      // a row post one event.
      if (wakeQt) wakePosted_ = true;
    }
    changed_.notify_all();
    // Both steps come after the lock is released; scheduleQtTimer takes the same non-recursive
    // mutex and would deadlock inside it.
    if (wakeQt) postQtWake();
    if (delayed) scheduleQtTimer();
  }

  // With a key, only delayed calls are withdrawn; a null key also takes the target's immediate
  // ones. A call that a pass has already taken out is no longer found here.
  void cancel(const void* target, const std::string* key) {
    // The cancelled calls are destroyed after the lock is let go: what they hold may
    // itself cancel calls (a view's guard) or queue new ones when it goes.
    std::vector<Call> cancelled;
    {
      std::lock_guard lock(mutex_);
      auto matches = [&](const Call& c) {
        return c.target == target && (key == nullptr || c.key == *key);
      };
      moveOut(timers_, matches, cancelled);
      if (key == nullptr) moveOut(immediate_, matches, cancelled);
    }
  }

  int processPass() {
    uint64_t lastSeq;
    {
      std::lock_guard lock(mutex_);
      // Fixes the limit of this pass. If nextSeq_ is 4, the limit is 3, and a call queued by a
      // running one gets number 4 and waits. A call that keeps requeueing itself therefore cannot
      // hold the pass forever.
      lastSeq = nextSeq_ - 1;
      // Lowered before anything runs, so that a call queued during the pass posts a fresh wake.
      wakePosted_ = false;
    }
    int ran = 0;
    // Taken one at a time, so a running call can still cancel those behind it.
    while (auto call = takeImmediate(lastSeq)) {
      run(*call);
      ++ran;
    }
    // Read once, after the immediate calls: time spent in the delayed calls does not make further
    // ones due in this pass.
    const double now = clockNow();
    while (auto call = takeDueTimer(lastSeq, now)) {
      run(*call);
      ++ran;
    }
    scheduleQtTimer();
    return ran;
  }

  bool hasPending() {
    std::lock_guard lock(mutex_);
    return !immediate_.empty() || !timers_.empty();
  }

  // Delayed calls do not prevent the wait, so `limit` bounds how late the caller notices one
  // coming due. Early wake-ups are harmless because runUntil() loops.
  void waitBriefly(std::chrono::microseconds limit) {
    std::unique_lock lock(mutex_);
    if (!immediate_.empty()) return;
    changed_.wait_for(lock, limit);
  }

  double clockNow() {
    std::function<double()> clock;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the clock is called without the lock and may itself use the queue.
      clock = clock_;
    }
    return clock ? clock() : realClock();
  }

  void setClock(std::function<double()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
  }

  // Calls queued before the application object existed: wake its loop for them.
  void wakeForEarlierCalls() {
    bool wakeQt = false;
    {
      std::lock_guard lock(mutex_);
      wakeQt = !immediate_.empty() || !timers_.empty();
      if (wakeQt) wakePosted_ = true;
    }
    if (wakeQt) postQtWake();
    scheduleQtTimer();
  }

private:
  template <typename Container, typename Predicate>
  static void moveOut(Container& calls, Predicate matches, std::vector<Call>& into) {
    // Must be stable: timers_ has to remain sorted and immediate_ has to keep its queueing order.
    auto kept = std::stable_partition(calls.begin(), calls.end(),
                                      [&](const Call& c) { return !matches(c); });
    std::move(kept, calls.end(), std::back_inserter(into));
    calls.erase(kept, calls.end());
  }

  static bool earlier(const Call& a, const Call& b) {
    return a.due < b.due || (a.due == b.due && a.seq < b.seq);
  }

  std::optional<Call> takeImmediate(uint64_t lastSeq) {
    std::lock_guard lock(mutex_);
    if (immediate_.empty() || immediate_.front().seq > lastSeq) return std::nullopt;
    Call call = std::move(immediate_.front());
    immediate_.pop_front();
    return call;
  }

  std::optional<Call> takeDueTimer(uint64_t lastSeq, double now) {
    std::lock_guard lock(mutex_);
    // Skips timers queued during this pass, even if they are due first. With limit 5, an entry due
    // at 1 with number 9 is passed over for one due at 2 with number 3. If the first eligible one
    // is not due, none behind it is either.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Call& c) { return c.seq <= lastSeq; });
    if (it == timers_.end() || it->due > now) return std::nullopt;
    Call call = std::move(*it);
    timers_.erase(it);
    return call;
  }

  // Exceptions end here, so one failing call neither stops the rest of the pass nor unwinds into
  // the event loop.
  static void run(Call& call) {
    try {
      call.fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "main-thread call failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "main-thread call failed\n");
    }
  }

  static void postQtWake() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [] { MainThread::processPending(); }, Qt::QueuedConnection);
  }

  // With the real clock and a Qt application, a single-shot timer wakes the event
  // loop when the earliest delayed call is due. A test clock is driven by the test.
  void scheduleQtTimer() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    double due;
    {
      std::lock_guard lock(mutex_);
      if (clock_ || timers_.empty()) return;
      due = timers_.front().due;
      // A timer already armed for the same time or earlier is enough, since its pass arms the next
      // one. With one armed for 10.0, a call due at 12.0 adds nothing, while one due at 8.0 arms
      // another.
      if (due >= qtTimerDue_) return;
      qtTimerDue_ = due;
    }
    const double delay = std::max(0.0, due - realClock());
    // Rounded up so the timer does not fire just before the call is due: 10.4 ms becomes 11. The
    // one-day cap keeps the value within int; a longer delay is re-armed when the timer fires.
    const int ms = int(std::min(std::ceil(delay * 1000.0), 24.0 * 3600 * 1000));
    // Calls can be added from any thread, but the timer must start on the application's thread,
    // hence the queued hop.
    QMetaObject::invokeMethod(
        app,
        [this, app, ms] {
          QTimer::singleShot(ms, Qt::PreciseTimer, app, [this] {
            {
              std::lock_guard lock(mutex_);
              // Reset before the pass; otherwise its own scheduleQtTimer() could take this spent
              // timer for one still armed.
              qtTimerDue_ = std::numeric_limits<double>::infinity();
            }
            MainThread::processPending();
          });
        },
        Qt::QueuedConnection);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Call> immediate_;
  std::vector<Call> timers_; // sorted by due time, then by queueing order
  uint64_t nextSeq_ = 1;
  bool wakePosted_ = false;
  // Due time of the earliest armed Qt timer; infinity when none is armed.
  double qtTimerDue_ = std::numeric_limits<double>::infinity();
  std::function<double()> clock_;
};

void wakeForCallsQueuedBeforeTheApplication() {
  Queue::shared().wakeForEarlierCalls();
}
// Qt runs this function while the QCoreApplication is being constructed.
Q_COREAPP_STARTUP_FUNCTION(wakeForCallsQueuedBeforeTheApplication)

} // namespace

MainThread::Guard::~Guard() {
  MainThread::cancelAll(*this);
}

bool MainThread::isMainThread() {
  // Once an application exists, its thread counts as the main one, even if static initialisation
  // ran on another.
  if (QCoreApplication* app = QCoreApplication::instance())
    return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == g_mainThreadId;
}

void MainThread::perform(std::function<void()> fn) {
  Queue::shared().add(Call{0, 0.0, std::move(fn), nullptr, {}}, false);
}

void MainThread::perform(std::function<void()> fn, const Guard& target) {
  Queue::shared().add(Call{0, 0.0, std::move(fn), &target, {}}, false);
}

void MainThread::performAfter(double seconds, std::function<void()> fn) {
  // A negative delay counts as zero. Even then the call joins the delayed list, so it runs after
  // the immediate calls of its pass.
  Queue::shared().add(Call{0, now() + std::max(0.0, seconds), std::move(fn), nullptr, {}}, true);
}

void MainThread::performAfter(double seconds, std::function<void()> fn, const Guard& target,
                              std::string key) {
  Queue::shared().add(
      Call{0, now() + std::max(0.0, seconds), std::move(fn), &target, std::move(key)}, true);
}

void MainThread::cancelPrevious(const Guard& target, const std::string& key) {
  Queue::shared().cancel(&target, &key);
}

void MainThread::cancelAll(const Guard& target) {
  Queue::shared().cancel(&target, nullptr);
}

int MainThread::processPending() {
  if (!isMainThread()) return 0;
  return Queue::shared().processPass();
}

bool MainThread::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  using namespace std::chrono;
  // Measured on the steady clock and not on now(), so a test clock that stands still cannot keep
  // the loop from ending.
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(
                                                  duration<double>(std::max(0.0, timeoutSeconds)));
  for (;;) {
    if (predicate()) return true;
    // Asked once more at the deadline. With a timeout of 0 nothing is processed.
    if (steady_clock::now() >= deadline) return predicate();
    int ran = processPending();
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Sleeps only when the pass ran nothing, and briefly, because arriving Qt events do not signal
    // the condition variable.
    if (ran == 0) Queue::shared().waitBriefly(microseconds(500));
  }
}

bool MainThread::hasPending() {
  return Queue::shared().hasPending();
}

double MainThread::now() {
  return Queue::shared().clockNow();
}

void MainThread::setClockForTesting(std::function<double()> clock) {
  // Due times already queued are not converted; they are compared with the new clock as they
  // stand.
  Queue::shared().setClock(std::move(clock));
}

} // namespace foundation
