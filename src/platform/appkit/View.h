#pragma once

#include "platform/appkit/AnimationValue.h"
#include "platform/appkit/AppKitTypes.h"
#include "platform/appkit/Cursor.h"
#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/Shadow.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace appkit {

class GraphicsContext;
class TrackingArea;
class ViewAnimator;
class Window;

// Properties the animator can move.
enum class ViewProperty { Alpha, Frame, BoundsOrigin, TextColor };

// Posted with the view as object when its frame or bounds change (see the posts... flags).
inline constexpr const char* kViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";
inline constexpr const char* kViewBoundsDidChangeNotification = "NSViewBoundsDidChangeNotification";

// A rectangle of a window that draws itself and takes events, in y-up coordinates.
//
// `frame` is in the superview's coordinates, `bounds` in the view's own: its origin is the
// bottom-left corner (top-left when the view is flipped) and may be moved to scroll the
// contents. The Qt geometry follows the frame, also when a y-up superview changes height.
// A View is a QWidget (its subviews are its child widgets, back to front); it needs no
// window to exist, and removing it from its superview does not destroy it (the caller then
// owns it). Main thread only.
class View : public QWidget, public Responder, public DeferredTarget {
public:
  explicit View(const Rect& frame = {});
  ~View() override;

  // ---- geometry ---------------------------------------------------------------------------
  Rect frame() const { return frame_; }
  void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  void setFrameSize(Size size);
  Rect bounds() const { return Rect(boundsOrigin_, frame_.size); }
  void setBoundsOrigin(Point origin);
  virtual bool isFlipped() const { return false; }
  // The part of the bounds not clipped away by superviews (empty while hidden).
  Rect visibleRect() const;

  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }
  // Called when the frame size changes; applies the subviews' autoresizing masks.
  virtual void resizeSubviewsWithOldSize(Size oldSize);
  virtual void resizeWithOldSuperviewSize(Size oldSize);

  void setPostsBoundsChangedNotifications(bool value) { postsBoundsChanged_ = value; }

  // ---- hierarchy --------------------------------------------------------------------------
  View* superview() const;
  // Back to front.
  std::vector<View*> subviews() const;
  // Adds on top (moving the view from its old superview, or to the top when already here).
  void addSubview(View* view);
  enum class Ordering { Below, Above };
  void addSubview(View* view, Ordering ordering, View* relativeTo);
  void removeFromSuperview();
  bool isDescendantOf(const View* other) const;
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // This view or the first descendant (depth first) with the tag.
  View* viewWithTag(int tag);
  // The window the view is in, if that is an appkit::Window.
  Window* window() const;
  // The deepest visible view at `point` (in the superview's coordinates), or nullptr.
  virtual View* hitTest(Point point);
  virtual void viewDidMoveToSuperview() {}
  virtual void viewDidMoveToWindow() {}

  // ---- appearance -------------------------------------------------------------------------
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  // A drop shadow behind what the view draws.
  const std::optional<Shadow>& shadow() const { return shadow_; }
  void setShadow(std::optional<Shadow> shadow);
  // Every view paints alike here, layer-backed or not: the flag is only stored.
  void setWantsLayer(bool value) { wantsLayer_ = value; }

  // ---- coordinates (nullptr: the window's, y-up from its bottom-left corner) --------------
  Point convertPointFromView(Point point, const View* from) const;
  Point convertPointToView(Point point, const View* to) const;
  Rect convertRectFromView(const Rect& rect, const View* from) const;
  Rect convertRectToView(const Rect& rect, const View* to) const;

  // ---- drawing ----------------------------------------------------------------------------
  // Draws the view's contents; `dirtyRect` in its own coordinates. Does nothing by default.
  virtual void drawRect(const Rect& dirtyRect, GraphicsContext& context);
  void setNeedsDisplay(bool needed = true);
  void setNeedsDisplayInRect(const Rect& rect);
  bool needsDisplay() const { return needsDisplay_; }
  // Draws now (when the view is on screen).
  void display();

  // ---- events -----------------------------------------------------------------------------
  Responder* nextResponder() const override;

  // ---- tracking and cursors ---------------------------------------------------------------
  // Reports entered and exited to `owner` for `rect` (in this view's coordinates), also
  // while a mouse button is held. The tag identifies it in events and for removal.
  int addTrackingRect(const Rect& rect, View* owner, void* userData, bool assumeInside);
  void removeTrackingRect(int tag);
  void addTrackingArea(std::shared_ptr<TrackingArea> area);
  void removeTrackingArea(const TrackingArea* area);
  std::vector<std::shared_ptr<TrackingArea>> trackingAreas() const;
  // Called when the view's geometry changes, to replace geometry-dependent areas.
  virtual void updateTrackingAreas() {}

  // Asked to add the view's cursor rectangles whenever the window rebuilds them.
  virtual void resetCursorRects() {}
  void addCursorRect(const Rect& rect, Cursor::Ref cursor);
  void discardCursorRects();

  // ---- animation --------------------------------------------------------------------------
  // Changes made through the animator take effect in the model at once (except the bounds
  // origin, which moves step by step as a scrolling clip view does) and are shown moving
  // there over the current animation context's duration.
  ViewAnimator animator();
  // The animator's hooks: the model value, what is shown now, the plain setter and the
  // shown value alone. Subclasses with more animatable properties override all four.
  virtual AnimationValue animatableValue(ViewProperty property) const;
  virtual AnimationValue presentationValue(ViewProperty property) const;
  virtual void setAnimatableValue(ViewProperty property, const AnimationValue& value);
  virtual void setPresentationValue(ViewProperty property, const AnimationValue& value);

  // For the event and tracking machinery: Qt's local widget coordinates and back.
  QPointF qtPointFromLocal(Point point) const;
  Point localPointFromQt(QPointF point) const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class TrackingDispatcher;
  friend class Window;
  struct TrackingRect {
    int tag;
    Rect rect;
    QPointer<View> owner;
    void* userData;
    bool inside;
  };
  struct TrackingAreaState {
    std::shared_ptr<TrackingArea> area;
    bool inside;
  };
  struct CursorRect {
    Rect rect;
    Cursor::Ref cursor;
  };

  QRect qtGeometryFor(const Rect& frame) const;
  void applyQtGeometry();
  void placeSubviews();
  void setBoundsOriginStep(Point origin);
  void noteMovedToWindow();
  void geometryChanged();
  void watchParentResizes();
  double effectiveAlpha() const;
  void deliverMouse(EventType type, const Event& event);

  Rect frame_;
  Point boundsOrigin_;
  std::optional<Rect> presentationFrame_;
  double alpha_ = 1;
  double presentationAlpha_ = 1;
  bool hidden_ = false;
  int tag_ = -1;
  unsigned autoresizingMask_ = ViewNotSizable;
  bool autoresizesSubviews_ = true;
  bool postsBoundsChanged_ = true;
  bool wantsLayer_ = false;
  bool needsDisplay_ = true;
  std::optional<Shadow> shadow_;

  std::vector<TrackingRect> trackingRects_;
  std::vector<TrackingAreaState> trackingAreaStates_;
  std::vector<CursorRect> cursorRects_;

  QPointer<Window> lastWindow_;
  QPointer<QWidget> watchedParent_;
  int pressedButton_ = -1; // 0 left, 1 right (also control-click), 2 other
  int lastClickCount_ = 0;
};

} // namespace appkit
