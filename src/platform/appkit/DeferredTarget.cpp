/*
 * Forwards deferred calls to MainThread, passing the target's guard both when queuing and when
 * withdrawing, so that a key is looked up per target and not across the application.
 */
#include "platform/appkit/DeferredTarget.h"

namespace appkit {

void performAfter(const DeferredTarget& target, std::string key, double delay,
                  std::function<void()> fn) {
  foundation::MainThread::performAfter(delay, std::move(fn), target.deferralGuard(),
                                       std::move(key));
}

void cancelPrevious(const DeferredTarget& target, const std::string& key) {
  foundation::MainThread::cancelPrevious(target.deferralGuard(), key);
}

void cancelAllPrevious(const DeferredTarget& target) {
  foundation::MainThread::cancelAll(target.deferralGuard());
}

} // namespace appkit
