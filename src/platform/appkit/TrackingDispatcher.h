#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/appkit/DeferredTarget.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace appkit {

class View;

// Follows the pointer over every window of the application (an application-wide event
// filter) and turns its moves into entered, exited, moved and cursor-update events for
// the views' tracking rectangles and areas, and into cursor changes from the views'
// cursor rectangles. Tracking rectangles and areas made with EnabledDuringMouseDrag also
// report while a button is held; other areas catch up when the button is released.
// Among cursor rectangles containing the pointer, the one added last by the frontmost
// view wins; crossing into or out of one sets its cursor (the arrow outside all of them).
class TrackingDispatcher : public QObject, public DeferredTarget {
public:
  static TrackingDispatcher& shared();

  // Starts reporting for the tracking rectangles and areas of `view`.
  void watch(View* view);
  // Whether the last known pointer position lies in `rect` of `view` (false if unknown).
  bool isPointerInside(const View& view, const Rect& rect) const;

  // Rebuilds the cursor rectangles of `window` on the next pass of the main loop (or at
  // the next pointer move, whichever comes first).
  void invalidateCursorRects(QWidget* window);
  void setCursorRectsEnabled(QWidget* window, bool enabled);
  bool cursorRectsEnabled(QWidget* window) const;
  // Rebuilds and applies now, at the last known pointer position.
  void updateCursor(QWidget* window);

  // The last pointer position seen over `window`, in its y-up coordinates.
  std::optional<Point> lastPointerLocation(QWidget* window) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct WindowState {
    QPointer<QWidget> window;
    std::optional<QPointF> pointer; // global
    bool cursorRectsEnabled = true;
    bool cursorRectsDirty = true;
    std::vector<QPointer<View>> cursorViews; // back to front
    const View* matchedView = nullptr;
    int matchedIndex = -2; // -2: nothing matched yet, -1: outside every rectangle
  };

  TrackingDispatcher();
  void ensureInstalled();
  WindowState& stateFor(QWidget* window);
  const WindowState* findState(const QWidget* window) const;
  void pointerMoved(QWidget* window, QPointF global, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers, bool deliverMoves);
  void pointerLeft(QWidget* window);
  void rebuildCursorRects(WindowState& state);
  void applyCursor(WindowState& state, bool force);

  bool installed_ = false;
  std::vector<QPointer<View>> watched_;
  std::vector<WindowState> windows_;
};

} // namespace appkit
