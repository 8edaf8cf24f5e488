#include "platform/appkit/CompletionGroup.h"

#include "platform/foundation/MainThread.h"

namespace appkit {

void CompletionGroup::release() {
  if (pending_ > 0) --pending_;
  if (closed_ && pending_ == 0) scheduleFire();
}

void CompletionGroup::close() {
  if (closed_) return;
  closed_ = true;
  if (pending_ == 0) scheduleFire();
}

void CompletionGroup::scheduleFire() {
  if (fired_ || firePending_) return;
  if (!handler_) {
    fired_ = true;
    return;
  }
  // Always from the main loop, never inside the call that ended the last animation (which
  // may be a view's or layer's destructor).
  firePending_ = true;
  foundation::MainThread::perform([self = shared_from_this()] { self->fire(); });
}

void CompletionGroup::fire() {
  if (fired_) return;
  fired_ = true;
  auto handler = std::move(handler_);
  handler_ = nullptr;
  if (handler) handler();
}

} // namespace appkit
