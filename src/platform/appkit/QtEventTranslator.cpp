/*
 * Turns Qt mouse, wheel, key and gesture events into Event::Data records. The four builders fill
 * in the window, the time and the modifiers alike, then add what their kind of event needs; key
 * events get no location. Points go through the top-level widget and have y flipped by its height,
 * and qtPointFromWindow undoes what windowPoint does. The functions are static and keep no state,
 * so they can be called in any order.
 */
#include "platform/appkit/QtEventTranslator.h"

#include "platform/appkit/Window.h"
#include "platform/foundation/MainThread.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWidget>

namespace appkit {
namespace {

// A row replaces both the text that Qt reports for the key and its key code.
struct SpecialKey {
  int qtKey;
  const char* characters;
  unsigned short keyCode;
};

// Characters and virtual key codes that the event model gives these keys.
constexpr SpecialKey kSpecialKeys[] = {
    {Qt::Key_Return, keys::Return, 36},
    {Qt::Key_Enter, keys::Return, 76},
    {Qt::Key_Escape, keys::Escape, 53},
    {Qt::Key_Tab, keys::Tab, 48},
    {Qt::Key_Backspace, keys::Backspace, 51},
    {Qt::Key_Delete, keys::ForwardDelete, 117},
    {Qt::Key_Left, keys::LeftArrow, 123},
    {Qt::Key_Right, keys::RightArrow, 124},
    {Qt::Key_Down, keys::DownArrow, 125},
    {Qt::Key_Up, keys::UpArrow, 126},
    {Qt::Key_Space, " ", 49},
};

// Null when the top-level widget is not a Window, so an event's window may be null.
Window* appkitWindow(const QWidget& widget) {
  return dynamic_cast<Window*>(widget.window());
}

} // namespace

// The control keys are crossed: Qt's Control modifier sets the Command flag and its Meta modifier
// sets the Control flag. Change the two lines together, or two Qt modifiers would end up on one
// flag.
unsigned QtEventTranslator::modifierFlags(Qt::KeyboardModifiers modifiers) {
  unsigned flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= ShiftKeyMask;
  if (modifiers & Qt::ControlModifier) flags |= CommandKeyMask;
  if (modifiers & Qt::MetaModifier) flags |= ControlKeyMask;
  if (modifiers & Qt::AltModifier) flags |= OptionKeyMask;
  if (modifiers & Qt::KeypadModifier) flags |= NumericPadKeyMask;
  return flags;
}

int QtEventTranslator::buttonNumber(Qt::MouseButton button) {
  switch (button) {
  case Qt::LeftButton:
    return 0;
  case Qt::RightButton:
    return 1;
  case Qt::MiddleButton:
    return 2;
  default:
    break;
  }
  int number = 3;
  // Qt gives each further button one bit, starting at BackButton, so the count of shifts is the
  // number: BackButton gives 3 and the next bit 4. The test for zero ends the loop when the value
  // matches no bit, as with NoButton.
  for (unsigned bit = Qt::BackButton; bit != 0 && bit != unsigned(button); bit <<= 1)
    ++number;
  return number;
}

// Maps to the top-level widget first, because the flip needs that widget's height: in a window 600
// high, a Qt y of 50 becomes 550.
Point QtEventTranslator::windowPoint(const QWidget& widget, QPointF local) {
  const QWidget* top = widget.window();
  const QPointF inTop = widget.mapTo(top, local);
  return {inTop.x(), top->height() - inTop.y()};
}

// The flip is its own inverse, but here it must come before the mapping, while the point is still
// in the window's coordinates.
QPointF QtEventTranslator::qtPointFromWindow(const QWidget& widget, Point windowPoint) {
  const QWidget* top = widget.window();
  return widget.mapFrom(top, QPointF(windowPoint.x, top->height() - windowPoint.y));
}

// `window` must be the top-level widget itself; a child would give a point relative to the child,
// flipped by the child's height.
Point QtEventTranslator::windowPointFromGlobal(const QWidget& window, QPointF global) {
  const QPointF local = window.mapFromGlobal(global);
  return {local.x(), window.height() - local.y()};
}

Event::Data QtEventTranslator::mouse(const QMouseEvent& event, const QWidget& receiver) {
  Event::Data data;
  // position() is relative to the widget that received the event, so `receiver` must be that
  // widget.
  data.locationInWindow = windowPoint(receiver, event.position());
  data.window = appkitWindow(receiver);
  // The time of translation, not the timestamp carried by the Qt event.
  data.timestamp = foundation::MainThread::now();
  data.modifierFlags = modifierFlags(event.modifiers());
  return data;
}

Event::Data QtEventTranslator::wheel(const QWheelEvent& event, const QWidget& receiver) {
  Event::Data data;
  data.type = EventType::ScrollWheel;
  data.locationInWindow = windowPoint(receiver, event.position());
  data.window = appkitWindow(receiver);
  data.timestamp = foundation::MainThread::now();
  data.modifierFlags = modifierFlags(event.modifiers());
  const QPoint pixels = event.pixelDelta();
  const QPoint angle = event.angleDelta();
  // Pixel deltas mark a precise device. A pixel delta of (0, -30) gives a scrolling delta of -30
  // and a line delta of -3. If both pixel deltas are zero the angle is used, where 60 gives half a
  // line.
  data.hasPreciseScrollingDeltas = !pixels.isNull();
  if (data.hasPreciseScrollingDeltas) {
    data.scrollingDeltaX = pixels.x();
    data.scrollingDeltaY = pixels.y();
    data.deltaX = pixels.x() / 10.0;
    data.deltaY = pixels.y() / 10.0;
  } else {
    // One notch of a wheel (120 eighths of a degree) is one line.
    data.deltaX = data.scrollingDeltaX = angle.x() / 120.0;
    data.deltaY = data.scrollingDeltaY = angle.y() / 120.0;
  }
  data.directionInvertedFromDevice = event.inverted();
  switch (event.phase()) {
  case Qt::ScrollBegin:
    data.phase = EventPhaseBegan;
    break;
  case Qt::ScrollUpdate:
    data.phase = EventPhaseChanged;
    break;
  case Qt::ScrollEnd:
    data.phase = EventPhaseEnded;
    break;
  // Momentum has a field of its own and leaves `phase` untouched, which keeps it apart from
  // scrolling under the fingers.
  case Qt::ScrollMomentum:
    data.momentumPhase = EventPhaseChanged;
    break;
  case Qt::NoScrollPhase:
    break;
  }
  return data;
}

Event::Data QtEventTranslator::key(const QKeyEvent& event, const QWidget& receiver, bool down) {
  Event::Data data;
  data.type = down ? EventType::KeyDown : EventType::KeyUp;
  data.window = appkitWindow(receiver);
  data.timestamp = foundation::MainThread::now();
  data.modifierFlags = modifierFlags(event.modifiers());
  data.qtKey = event.key();
  data.isARepeat = event.isAutoRepeat();
  data.characters = event.text().toStdString();
  // Runs after the text is copied so that the table's characters win over Qt's.
  for (const SpecialKey& special : kSpecialKeys) {
    if (special.qtKey == event.key()) {
      data.characters = special.characters;
      data.keyCode = special.keyCode;
    }
  }
  data.charactersIgnoringModifiers = data.characters;
  // With Control held, Qt's text for a letter can be a control character, so the letter is rebuilt
  // from the key: Key_C is two past Key_A and gives "c". It is lower case even with Shift held.
  // Other keys keep `characters`.
  if (data.keyCode == 0 && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
    data.charactersIgnoringModifiers = std::string(1, char('a' + (event.key() - Qt::Key_A)));
  return data;
}

Event::Data QtEventTranslator::gesture(const QNativeGestureEvent& event, const QWidget& receiver) {
  Event::Data data;
  data.locationInWindow = windowPoint(receiver, event.position());
  data.window = appkitWindow(receiver);
  data.timestamp = foundation::MainThread::now();
  data.modifierFlags = modifierFlags(event.modifiers());
  switch (event.gestureType()) {
  case Qt::BeginNativeGesture:
    data.type = EventType::BeginGesture;
    break;
  case Qt::EndNativeGesture:
    data.type = EventType::EndGesture;
    break;
  case Qt::ZoomNativeGesture:
    data.type = EventType::Magnify;
    // What value() means depends on the gesture, a change of scale for zoom and an angle for
    // rotation, so each has its own field.
    data.magnification = event.value();
    break;
  case Qt::RotateNativeGesture:
    data.type = EventType::Rotate;
    data.rotation = event.value();
    break;
  default:
    data.type = EventType::BeginGesture;
    break;
  }
  return data;
}

// Caps Lock and AltGr count as modifier keys here, although modifierFlags has no test of its own
// for either.
bool QtEventTranslator::isModifierKey(int qtKey) {
  return qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Meta ||
         qtKey == Qt::Key_Alt || qtKey == Qt::Key_CapsLock || qtKey == Qt::Key_AltGr;
}

} // namespace appkit
