/*
 * Runs a callback on the main loop with one deferred onDue pending at a time, a repeating timer
 * queuing the next from inside onDue. The valid flag and the shared count change together.
 */
#include "platform/appkit/Timer.h"

#include <algorithm>

namespace appkit {

using foundation::MainThread;

namespace {
int g_validTimers = 0; // main thread only, as timers are
} // namespace

int Timer::validCount() {
  return g_validTimers;
}

std::unique_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Callback callback) {
  return std::make_unique<Timer>(interval, repeats, std::move(callback));
}

Timer::Timer(double interval, bool repeats, Callback callback)
    : interval_(std::max(interval, 0.0001)), repeats_(repeats), callback_(std::move(callback)) {
  ++g_validTimers;
  schedule(MainThread::now() + interval_);
}

Timer::~Timer() {
  invalidate();
}

void Timer::invalidate() {
  markInvalid();
  cancelAllPrevious(*this);
}

void Timer::markInvalid() {
  // The check keeps the count right when invalidate runs twice, as when the destructor follows an
  // explicit call.
  if (valid_) --g_validTimers;
  valid_ = false;
}

void Timer::schedule(double due) {
  due_ = due;
  performAfter(*this, "fire", std::max(0.0, due - MainThread::now()), [this] { onDue(); });
}

void Timer::onDue() {
  if (!valid_) return;
  if (repeats_) {
    const double now = MainThread::now();
    // With interval 1 and due 10, a call at 10.2 queues 11; one at 12.5 finds 11 past and queues
    // 13.5.
    double next = due_ + interval_;
    if (next <= now) next = now + interval_;
    schedule(next);
  } else {
    markInvalid();
  }
  // Last thing, on a copy: the callback may destroy this timer.
  Callback callback = callback_;
  if (callback) callback(*this);
}

void Timer::fire() {
  if (!valid_) return;
  if (!repeats_) {
    cancelAllPrevious(*this);
    markInvalid();
  }
  Callback callback = callback_;
  if (callback) callback(*this);
}

} // namespace appkit
