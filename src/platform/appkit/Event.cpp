/*
 * Converts an event's location into a view's coordinates and reads the keyboard and mouse as they
 * are at the time of the call, not when an event was made.
 */
#include "platform/appkit/Event.h"

#include "platform/appkit/QtEventTranslator.h"
#include "platform/appkit/View.h"

#include <QGuiApplication>

namespace appkit {

Point Event::locationInView(const View& view) const {
  return view.convertPointFromView(data_.locationInWindow, nullptr);
}

unsigned Event::currentModifierFlags() {
  return QtEventTranslator::modifierFlags(QGuiApplication::queryKeyboardModifiers());
}

unsigned Event::pressedMouseButtons() {
  const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  // Left and middle together give 1 | 4 = 5; further buttons are left out.
  unsigned mask = 0;
  if (buttons & Qt::LeftButton) mask |= 1;
  if (buttons & Qt::RightButton) mask |= 2;
  if (buttons & Qt::MiddleButton) mask |= 4;
  return mask;
}

} // namespace appkit
