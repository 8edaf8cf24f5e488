#include "platform/appkit/View.h"

#include "platform/appkit/ClickCounter.h"
#include "platform/appkit/QtEventTranslator.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/MainThread.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QTabletEvent>
#include <QWheelEvent>

// Qt hands a press to the deepest widget under the pointer and the following moves and
// the release to the widget that accepted the press. Views accept every mouse event and
// pass what they do not handle up the responder chain themselves, so drags and the up
// event go to the view that got the down event, as the event model wants.
namespace appkit {
namespace {

// The pen's pressure, kept from the tablet event that Qt turns into a mouse event.
double& lastTabletPressure() {
  static double pressure = -1;
  return pressure;
}

double pressureFor(const QMouseEvent& event, bool pressed) {
  if (!pressed) return 0;
  if (event.source() == Qt::MouseEventSynthesizedByQt && lastTabletPressure() >= 0)
    return lastTabletPressure();
  return 1.0;
}

} // namespace

Responder* View::nextResponder() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* view = dynamic_cast<View*>(w)) return view;
  return window();
}

void View::deliverMouse(EventType type, const Event& event) {
  switch (type) {
  case EventType::LeftMouseDown:
    mouseDown(event);
    break;
  case EventType::LeftMouseDragged:
    mouseDragged(event);
    break;
  case EventType::LeftMouseUp:
    mouseUp(event);
    break;
  case EventType::RightMouseDown:
    rightMouseDown(event);
    break;
  case EventType::RightMouseDragged:
    rightMouseDragged(event);
    break;
  case EventType::RightMouseUp:
    rightMouseUp(event);
    break;
  case EventType::OtherMouseDown:
    otherMouseDown(event);
    break;
  case EventType::OtherMouseDragged:
    otherMouseDragged(event);
    break;
  case EventType::OtherMouseUp:
    otherMouseUp(event);
    break;
  default:
    break;
  }
}

void View::mousePressEvent(QMouseEvent* qtEvent) {
  qtEvent->accept();
  Event::Data data = QtEventTranslator::mouse(*qtEvent, *this);
  int button = QtEventTranslator::buttonNumber(qtEvent->button());
  // Control-click is a right click.
  if (button == 0 && (data.modifierFlags & ControlKeyMask)) button = 1;
  const QPointF global = qtEvent->globalPosition();
  data.buttonNumber = button;
  data.clickCount = ClickCounter::shared().press(button, {global.x(), global.y()}, data.timestamp);
  data.pressure = pressureFor(*qtEvent, true);
  data.type = button == 0   ? EventType::LeftMouseDown
              : button == 1 ? EventType::RightMouseDown
                            : EventType::OtherMouseDown;
  pressedButton_ = std::min(button, 2);
  lastClickCount_ = data.clickCount;
  QPointer<View> self(this);
  if (Window* w = window(); w && acceptsFirstResponder()) w->makeFirstResponder(this);
  if (self) deliverMouse(data.type, Event(data));
}

void View::mouseDoubleClickEvent(QMouseEvent* qtEvent) {
  // Our own counter tells double from triple clicks: this is just another press.
  mousePressEvent(qtEvent);
}

void View::mouseMoveEvent(QMouseEvent* qtEvent) {
  qtEvent->accept();
  // Moves without a button are reported through tracking areas and the window.
  if (qtEvent->buttons() == Qt::NoButton || pressedButton_ < 0) return;
  Event::Data data = QtEventTranslator::mouse(*qtEvent, *this);
  data.buttonNumber = pressedButton_;
  data.clickCount = lastClickCount_;
  data.pressure = pressureFor(*qtEvent, true);
  data.type = pressedButton_ == 0   ? EventType::LeftMouseDragged
              : pressedButton_ == 1 ? EventType::RightMouseDragged
                                    : EventType::OtherMouseDragged;
  deliverMouse(data.type, Event(data));
}

void View::mouseReleaseEvent(QMouseEvent* qtEvent) {
  qtEvent->accept();
  if (pressedButton_ < 0) return;
  Event::Data data = QtEventTranslator::mouse(*qtEvent, *this);
  data.buttonNumber = pressedButton_;
  data.clickCount = lastClickCount_;
  data.type = pressedButton_ == 0   ? EventType::LeftMouseUp
              : pressedButton_ == 1 ? EventType::RightMouseUp
                                    : EventType::OtherMouseUp;
  if (qtEvent->buttons() == Qt::NoButton) pressedButton_ = -1;
  deliverMouse(data.type, Event(data));
}

void View::wheelEvent(QWheelEvent* qtEvent) {
  qtEvent->accept();
  scrollWheel(Event(QtEventTranslator::wheel(*qtEvent, *this)));
}

void View::keyPressEvent(QKeyEvent* qtEvent) {
  qtEvent->accept();
  Event::Data data = QtEventTranslator::key(*qtEvent, *this, true);
  if (QtEventTranslator::isModifierKey(qtEvent->key())) {
    data.type = EventType::FlagsChanged;
    flagsChanged(Event(data));
    return;
  }
  keyDown(Event(data));
}

void View::keyReleaseEvent(QKeyEvent* qtEvent) {
  qtEvent->accept();
  Event::Data data = QtEventTranslator::key(*qtEvent, *this, false);
  if (QtEventTranslator::isModifierKey(qtEvent->key())) {
    data.type = EventType::FlagsChanged;
    flagsChanged(Event(data));
    return;
  }
  keyUp(Event(data));
}

void View::tabletEvent(QTabletEvent* qtEvent) {
  lastTabletPressure() = qtEvent->pressure();
  // Not accepted: Qt then sends the matching mouse event, which carries this pressure.
  qtEvent->ignore();
}

bool View::event(QEvent* qtEvent) {
  if (qtEvent->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(qtEvent);
    const Event event(QtEventTranslator::gesture(*gesture, *this));
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
      beginGestureWithEvent(event);
      break;
    case Qt::EndNativeGesture:
      endGestureWithEvent(event);
      break;
    case Qt::ZoomNativeGesture:
      magnifyWithEvent(event);
      break;
    case Qt::RotateNativeGesture:
      rotateWithEvent(event);
      break;
    default:
      return QWidget::event(qtEvent);
    }
    qtEvent->accept();
    return true;
  }
  return QWidget::event(qtEvent);
}

} // namespace appkit
