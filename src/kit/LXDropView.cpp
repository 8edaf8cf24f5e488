/*
 * Answers Qt's drag events by asking the delegate whether it can read the dragged data, and hands
 * the data over on the drop. Enter and move share one test, which also needs the source to offer a
 * copy. The drop asks the delegate again before it reads.
 */
#include "kit/LXDropView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace kit {

LXDropView::LXDropView(const appkit::Rect& frame) : LXView(frame) {}

bool LXDropView::delegateCanRead(const QMimeData& pasteboard) const {
  // A missing delegate or an empty function counts as "cannot read", so a true result also proves
  // that delegate_ is set.
  return delegate_ && delegate_->canReadDataFromPasteboard &&
         delegate_->canReadDataFromPasteboard(pasteboard);
}

Qt::DropAction LXDropView::draggingEntered(const QMimeData& pasteboard,
                                           Qt::DropActions sourceMask) const {
  if (!delegateCanRead(pasteboard)) return Qt::IgnoreAction;
  return sourceMask.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool LXDropView::prepareForDragOperation(const QMimeData& pasteboard) const {
  return delegateCanRead(pasteboard);
}

bool LXDropView::performDragOperation(const QMimeData& pasteboard) {
  // The reading function may be empty even when the check passes; the drop is then ignored.
  if (!delegateCanRead(pasteboard) || !delegate_->readDataFromPasteboard) return false;
  delegate_->readDataFromPasteboard(pasteboard);
  return true;
}

void LXDropView::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData() ||
      draggingEntered(*event->mimeData(), event->possibleActions()) != Qt::CopyAction) {
    event->ignore();
    return;
  }
  // Names the action outright, because the source may have proposed another, such as a move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void LXDropView::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData() ||
      draggingEntered(*event->mimeData(), event->possibleActions()) != Qt::CopyAction) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void LXDropView::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!data || !prepareForDragOperation(*data) || !performDragOperation(*data)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

} // namespace kit
