#pragma once

#include "platform/foundation/MainThread.h"

#include <functional>
#include <string>

namespace appkit {

// Base of every object that queues calls on itself (views, windows, controllers): its
// pending calls are dropped when it is destroyed, so a deferred call never reaches a
// destroyed object. Main thread only.
class DeferredTarget {
public:
  DeferredTarget() = default;
  DeferredTarget(const DeferredTarget&) = delete;
  DeferredTarget& operator=(const DeferredTarget&) = delete;
  virtual ~DeferredTarget() = default;

  const foundation::MainThread::Guard& deferralGuard() const { return guard_; }

private:
  foundation::MainThread::Guard guard_;
};

// Runs `fn` on the main loop after `delay` seconds (0: on the next pass) unless the target
// is destroyed first or cancelPrevious withdraws it. Delays run on MainThread's clock.
void performAfter(const DeferredTarget& target, std::string key, double delay,
                  std::function<void()> fn);
// Withdraws the target's pending calls registered under `key`.
void cancelPrevious(const DeferredTarget& target, const std::string& key);
// Withdraws every pending call of the target.
void cancelAllPrevious(const DeferredTarget& target);

} // namespace appkit
