#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/View.h"

#include <QPointer>
#include <QWidget>

#include <string>

namespace appkit {

class View;
class WindowDelegate;

// Posted with the window as object.
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr const char* kWindowDidMoveNotification = "NSWindowDidMoveNotification";
inline constexpr const char* kWindowDidResizeNotification = "NSWindowDidResizeNotification";
inline constexpr const char* kWindowDidChangeScreenNotification =
    "NSWindowDidChangeScreenNotification";
inline constexpr const char* kWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline constexpr const char* kWindowDidMiniaturizeNotification =
    "NSWindowDidMiniaturizeNotification";
inline constexpr const char* kWindowDidDeminiaturizeNotification =
    "NSWindowDidDeminiaturizeNotification";

// A top-level window whose whole area is its content view. Frames are in screen
// coordinates, y-up from the bottom of the primary screen. The window owns its content
// view. Closing hides the window (it is not destroyed). Main thread only.
class Window : public QWidget, public Responder, public DeferredTarget {
public:
  enum StyleMask : unsigned {
    Borderless = 0, // no title bar
    Titled = 1,
    Closable = 2,
    Miniaturizable = 4,
    Resizable = 8,
    FullSizeContentView = 1u << 15
  };

  explicit Window(const Rect& contentRect,
                  unsigned styleMask = Titled | Closable | Miniaturizable | Resizable);
  ~Window() override;

  View* contentView() const { return contentView_; }
  // Takes the view; the previous content view is destroyed.
  void setContentView(View* view);

  unsigned styleMask() const { return styleMask_; }
  std::string title() const;
  void setTitle(const std::string& title);
  // The title bar's mark for unsaved changes.
  bool isDocumentEdited() const { return isWindowModified(); }
  void setDocumentEdited(bool edited) { setWindowModified(edited); }
  Rect frame() const;
  void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  void setContentSize(Size size);
  // Puts the window in the middle of its screen's usable area.
  void center();
  Rect contentRect() const;

  // A drag on any part of the window that no view takes moves the window.
  void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color);

  void makeKeyAndOrderFront();
  void orderFront();
  void orderOut();
  // Closes without asking the delegate (posts the will-close notification).
  void close();
  // Closes as the close button does: the delegate may refuse.
  void performClose();
  bool isKeyWindow() const;
  bool isMiniaturized() const;
  void miniaturize();
  void deminiaturize();

  WindowDelegate* delegate() const { return delegate_; }
  void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }

  View* firstResponder() const { return firstResponder_.data(); }
  // False when the view refuses, or the current first responder will not resign.
  bool makeFirstResponder(View* view);
  // Sends mouse moves without a button to the first responder's mouseMoved.
  bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
  void setAcceptsMouseMovedEvents(bool accepts) { acceptsMouseMoved_ = accepts; }

  // Cursor rectangles of every view are rebuilt soon (the view is not singled out).
  void invalidateCursorRectsForView(View* view);
  void disableCursorRects();
  void enableCursorRects();
  bool areCursorRectsEnabled() const;
  void resetCursorRects();

  // A translucent black layer over the whole content that swallows clicks.
  void setDimmed(bool dimmed, double alpha = 0.5);
  bool isDimmed() const { return !dimmingView_.isNull(); }

  // The pointer's last known place in window coordinates.
  Point mouseLocationOutsideOfEventStream() const;

  // End of the responder chain: moving by the background.
  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event& event) override;

  // The view is being removed from this window.
  void viewWillLeaveWindow(View* view);

protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void post(const char* name);
  void layoutContent();
  void hideAfterClose();
  QPoint globalPointOf(const Event& event) const;

  unsigned styleMask_;
  View* contentView_ = nullptr;
  QPointer<View> firstResponder_;
  QPointer<View> dimmingView_;
  WindowDelegate* delegate_ = nullptr;
  Color backgroundColor_{0.93, 0.93, 0.93, 1};
  bool movableByBackground_ = false;
  bool acceptsMouseMoved_ = false;
  bool closing_ = false;
  bool screenWatched_ = false;
  QPoint dragStartGlobal_;
  QPoint dragStartPosition_;
  bool draggingWindow_ = false;
};

} // namespace appkit
