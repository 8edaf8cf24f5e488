#pragma once

#include "kit/LXView.h"

#include <Qt>

#include <functional>

class QMimeData;

namespace kit {

// What a drop view asks of its owner; either operation may be left empty.
struct LXDropViewDelegate {
  std::function<bool(const QMimeData& pasteboard)> canReadDataFromPasteboard;
  std::function<void(const QMimeData& pasteboard)> readDataFromPasteboard;
};

// A panel that accepts dragged data its delegate can read (the start area of the main
// window). The owner switches drops on with setAcceptDrops(true); the view itself
// registers nothing.
class LXDropView : public LXView {
public:
  explicit LXDropView(const appkit::Rect& frame = {});

  // Not owned; must outlive the view or be cleared.
  LXDropViewDelegate* delegate() const { return delegate_; }
  void setDelegate(LXDropViewDelegate* delegate) { delegate_ = delegate; }

  // Copy when the delegate can read the data and the source offers a copy; else ignore.
  Qt::DropAction draggingEntered(const QMimeData& pasteboard, Qt::DropActions sourceMask) const;
  bool prepareForDragOperation(const QMimeData& pasteboard) const;
  bool performDragOperation(const QMimeData& pasteboard);

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  bool delegateCanRead(const QMimeData& pasteboard) const;

  LXDropViewDelegate* delegate_ = nullptr;
};

} // namespace kit
