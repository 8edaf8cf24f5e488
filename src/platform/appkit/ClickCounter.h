#pragma once

#include "platform/appkit/AppKitTypes.h"

namespace appkit {

// Counts successive presses of one button close in time and place: 1, 2, 3, ... A press
// more than the double-click interval after the previous one, more than a few points
// away from it, or of another button starts again at 1.
class ClickCounter {
public:
  static ClickCounter& shared();

  // `screenPoint` in any fixed space; `time` in seconds on MainThread's clock.
  int press(int button, Point screenPoint, double time);
  void reset();

  // Seconds between presses that still count as one click sequence.
  double interval() const;
  static constexpr double kSlop = 4.0;

private:
  int count_ = 0;
  int button_ = -1;
  Point point_;
  double time_ = 0;
};

} // namespace appkit
