#pragma once

#include "platform/appkit/Event.h"

#include <QPointF>
#include <Qt>

class QKeyEvent;
class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;
class QWidget;

namespace appkit {

// Builds events with AppKit meaning from Qt's.
class QtEventTranslator {
public:
  static unsigned modifierFlags(Qt::KeyboardModifiers modifiers);
  // 0 left, 1 right, 2 middle, 3 and up for further buttons.
  static int buttonNumber(Qt::MouseButton button);

  // A point given in `widget`'s Qt coordinates, in its window's y-up coordinates.
  static Point windowPoint(const QWidget& widget, QPointF local);
  // A point in window coordinates, in `widget`'s Qt coordinates.
  static QPointF qtPointFromWindow(const QWidget& widget, Point windowPoint);
  // The window point of a global (screen) Qt position.
  static Point windowPointFromGlobal(const QWidget& window, QPointF global);

  // Location, window, timestamp and modifiers; the caller sets type, counts and pressure.
  static Event::Data mouse(const QMouseEvent& event, const QWidget& receiver);
  static Event::Data wheel(const QWheelEvent& event, const QWidget& receiver);
  static Event::Data key(const QKeyEvent& event, const QWidget& receiver, bool down);
  static Event::Data gesture(const QNativeGestureEvent& event, const QWidget& receiver);
  static bool isModifierKey(int qtKey);
};

} // namespace appkit
