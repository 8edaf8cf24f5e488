#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/foundation/MainThread.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace appkit::testing {

// Drives MainThread's clock by hand for the life of the object.
class TestClock {
public:
  TestClock() {
    auto time = time_;
    foundation::MainThread::setClockForTesting([time] { return *time; });
    drain();
  }
  ~TestClock() {
    drain();
    foundation::MainThread::setClockForTesting(nullptr);
  }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  double now() const { return *time_; }
  // Moves the clock on and runs everything that has come due, including what that queues.
  void advance(double seconds) {
    *time_ += seconds;
    drain();
  }
  void drain() {
    for (int pass = 0; pass < 100 && foundation::MainThread::processPending() > 0; ++pass) {
    }
  }

private:
  std::shared_ptr<double> time_ = std::make_shared<double>(1000.0);
};

// Sends a mouse event to the window as the window system would, so that Qt routes it to
// the widget under the pointer (and keeps the press's widget for drags and the release).
inline void sendMouse(QWidget& window, QEvent::Type type, QPointF pointInWindow,
                      Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF global = window.mapToGlobal(pointInWindow);
  QMouseEvent event(type, pointInWindow, pointInWindow, global, button, buttons, modifiers);
  QCoreApplication::sendEvent(window.windowHandle(), &event);
}

// A window-coordinate y-up point as a Qt point in the window.
inline QPointF qtPoint(const QWidget& window, Point yUp) {
  return QPointF(yUp.x, window.height() - yUp.y);
}

// Premultiplied pixel at (x, y) with y counted from the bottom of the image.
inline QColor pixelYUp(const QImage& image, int x, int y) {
  return QColor::fromRgba(image.pixel(x, image.height() - 1 - y));
}

} // namespace appkit::testing
