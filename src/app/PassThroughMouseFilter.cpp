/*
 * Catches mouse and wheel events at the area and sends a rebuilt copy to the target, through an
 * event filter installed at construction and removed at destruction.
 */
#include "app/PassThroughMouseFilter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

PassThroughMouseFilter::PassThroughMouseFilter(QWidget& area, QWidget& target)
    : area_(&area), target_(&target) {
  area.installEventFilter(this);
}

PassThroughMouseFilter::~PassThroughMouseFilter() {
  if (area_) area_->removeEventFilter(this);
}

bool PassThroughMouseFilter::eventFilter(QObject* watched, QEvent* event) {
  // False leaves the event to the area itself. A QPointer turns null when its widget is deleted,
  // so either widget may go first.
  if (watched != area_ || !target_ || !target_->isVisible() || !target_->isEnabled()) return false;
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove: {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Screen coordinates link the two widgets: a press at screen y 610 over a target whose top is
    // at 50 arrives at y 560.
    const QPointF local = target_->mapFromGlobal(mouse->globalPosition());
    QMouseEvent passed(mouse->type(), local, mouse->scenePosition(), mouse->globalPosition(),
                       mouse->button(), mouse->buttons(), mouse->modifiers());
    QApplication::sendEvent(target_, &passed);
    // True ends the event here, even if the target ignored the copy.
    return true;
  }
  case QEvent::Wheel: {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF local = target_->mapFromGlobal(wheel->globalPosition());
    QWheelEvent passed(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                       wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
    QApplication::sendEvent(target_, &passed);
    return true;
  }
  default:
    return false;
  }
}
