#pragma once

#include "platform/appkit/AppKitTypes.h"

#include <QPointer>

namespace appkit {

class View;

// A region of a view that reports the pointer to its owner: entered and exited, moves
// inside it, cursor updates. Windows here are always active, so the "active" options
// only record what was asked.
class TrackingArea {
public:
  enum Options : unsigned {
    MouseEnteredAndExited = 0x01,
    MouseMoved = 0x02,
    CursorUpdate = 0x04,
    ActiveWhenFirstResponder = 0x10,
    ActiveInKeyWindow = 0x20,
    ActiveInActiveApp = 0x40,
    ActiveAlways = 0x80,
    AssumeInside = 0x100,
    InVisibleRect = 0x200, // follows the view's visible rectangle; `rect` is ignored
    EnabledDuringMouseDrag = 0x400
  };

  // `rect` in the view's coordinates; `owner` is not owned and may go away first.
  TrackingArea(const Rect& rect, unsigned options, View* owner, void* userInfo = nullptr);

  const Rect& rect() const { return rect_; }
  unsigned options() const { return options_; }
  View* owner() const { return owner_.data(); }
  void* userInfo() const { return userInfo_; }

private:
  Rect rect_;
  unsigned options_;
  QPointer<View> owner_;
  void* userInfo_;
};

} // namespace appkit
