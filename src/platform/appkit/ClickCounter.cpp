/*
 * Turns single presses into click counts by comparing each press with the one before, whose
 * button, place and time are kept between calls.
 */
#include "platform/appkit/ClickCounter.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <cmath>

namespace appkit {

ClickCounter& ClickCounter::shared() {
  static ClickCounter counter;
  return counter;
}

double ClickCounter::interval() const {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return app->styleHints()->mouseDoubleClickInterval() / 1000.0;
  return 0.4;
}

int ClickCounter::press(int button, Point screenPoint, double time) {
  // Measured from the last press, not the first, so a long sequence may drift. A time earlier than
  // the last one also starts again at 1.
  const bool continues =
      count_ > 0 && button == button_ && time >= time_ && time - time_ <= interval() &&
      std::abs(screenPoint.x - point_.x) <= kSlop && std::abs(screenPoint.y - point_.y) <= kSlop;
  count_ = continues ? count_ + 1 : 1;
  button_ = button;
  point_ = screenPoint;
  time_ = time;
  return count_;
}

void ClickCounter::reset() {
  // A count of 0 makes the next press 1, whatever its place and time.
  count_ = 0;
  button_ = -1;
}

} // namespace appkit
