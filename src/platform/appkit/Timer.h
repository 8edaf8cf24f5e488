#pragma once

#include "platform/appkit/DeferredTarget.h"

#include <functional>
#include <memory>

namespace appkit {

// A one-shot or repeating timer on the main loop, measured on MainThread's clock. A
// repeating timer keeps its rhythm (each fire is one interval after the previous due
// time) and skips the fires it has missed. Destroying the timer invalidates it; the
// timer may be destroyed from its own callback.
class Timer : public DeferredTarget {
public:
  using Callback = std::function<void(Timer&)>;

  static std::unique_ptr<Timer> scheduledTimer(double interval, bool repeats, Callback callback);

  Timer(double interval, bool repeats, Callback callback);
  ~Timer() override;

  void invalidate();
  bool isValid() const { return valid_; }
  // How many timers are scheduled now: a window at rest keeps none.
  static int validCount();
  bool repeats() const { return repeats_; }
  // Runs the callback now; a repeating timer keeps its schedule, a one-shot one ends.
  void fire();

private:
  void schedule(double due);
  void onDue();
  void markInvalid();

  double interval_;
  bool repeats_;
  Callback callback_;
  bool valid_ = true;
  double due_ = 0;
};

} // namespace appkit
