/*
 * Implements a view on top of a QWidget, keeping its frame in the superview's coordinates, y-up
 * unless that is flipped, apart from the widget's pixel rectangle. Geometry setters change the
 * model, and applyQtGeometry turns it, or the animated presentation frame if there is one, into
 * the widget rectangle. Alpha and frame have a model value and a shown value: the plain setters
 * cancel a running animation and settle both, while setPresentationValue changes only what is
 * shown. Changes of geometry, hierarchy or visibility also have the TrackingDispatcher rebuild the
 * cursor rectangles.
 */
#include "platform/appkit/View.h"

#include "platform/appkit/AnimationDriver.h"
#include "platform/appkit/Autoresizing.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/QtBridge.h"
#include "platform/appkit/QtEventTranslator.h"
#include "platform/appkit/TrackingDispatcher.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/NotificationCenter.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace appkit {

View::View(const Rect& frame) {
  // Without this Qt sends moves only while a button is held, and tracking areas could not follow a
  // hovering pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setFrame(frame);
}

View::~View() {
  AnimationDriver::shared().forgetView(this);
}

// ---- geometry -------------------------------------------------------------------------------

void View::setFrame(const Rect& frame) {
  AnimationDriver::shared().cancelViewAnimation(this, ViewProperty::Frame);
  const Rect old = frame_;
  frame_ = frame;
  presentationFrame_.reset();
  // Needs frame_ to hold the new size already, because the children read it from their superview.
  // Running before applyQtGeometry lets them be placed from their new frames.
  if (old.size != frame.size) resizeSubviewsWithOldSize(old.size);
  // Done even for an equal frame, since a cancelled animation may have left the widget somewhere
  // else.
  applyQtGeometry();
  if (old != frame) {
    geometryChanged();
    foundation::NotificationCenter::defaultCenter().post(kViewFrameDidChangeNotification, this);
  }
}

void View::setFrameOrigin(Point origin) {
  setFrame(Rect(origin, frame_.size));
}

void View::setFrameSize(Size size) {
  setFrame(Rect(frame_.origin, size));
}

void View::setBoundsOrigin(Point origin) {
  AnimationDriver::shared().cancelViewAnimation(this, ViewProperty::BoundsOrigin);
  setBoundsOriginStep(origin);
}

// Shared by setBoundsOrigin and the animation steps, which must not cancel the animation they
// belong to.
void View::setBoundsOriginStep(Point origin) {
  if (origin == boundsOrigin_) return;
  boundsOrigin_ = origin;
  // The bounds origin enters the children's widget rectangles, so scrolling moves their widgets
  // while their frames stay the same.
  placeSubviews();
  update();
  geometryChanged();
  if (postsBoundsChanged_)
    foundation::NotificationCenter::defaultCenter().post(kViewBoundsDidChangeNotification, this);
}

// Cuts the view's bounds by the visible part of its superview, found the same way up the chain and
// converted to local coordinates. A hidden or wholly clipped ancestor gives an empty rectangle.
Rect View::visibleRect() const {
  if (isHiddenOrHasHiddenAncestor()) return Rect();
  const Rect own = bounds();
  const View* parent = superview();
  if (!parent) return own;
  const Rect parentVisible = parent->visibleRect();
  if (parentVisible.isEmpty()) return Rect();
  return own.intersection(convertRectFromView(parentVisible, parent));
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
  if (!autoresizesSubviews_) return;
  for (View* child : subviews())
    child->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(Size oldSize) {
  const View* parent = superview();
  if (!parent || autoresizingMask_ == ViewNotSizable) return;
  // Going through setFrame carries the resize on to the child's own subviews and ends any frame
  // animation it has.
  setFrame(autoresizedFrame(frame_, oldSize, parent->frame().size, autoresizingMask_));
}

// Maps a frame to a widget rectangle in the parent. In an unflipped parent 100 high, a frame at y
// 20 with height 30 gets top 100 - 20 - 30 = 50; with a bounds origin y of 10 the top is 60. A
// flipped parent only subtracts its bounds origin.
QRect View::qtGeometryFor(const Rect& frame) const {
  const QWidget* parent = parentWidget();
  const View* parentView = superview();
  const Point origin = parentView ? parentView->boundsOrigin_ : Point{};
  const double x = frame.origin.x - origin.x;
  double y;
  if (parentView && parentView->isFlipped()) {
    y = frame.origin.y - origin.y;
  } else {
    const double parentHeight = parent ? parent->height() : frame.size.height;
    y = parentHeight - (frame.origin.y - origin.y) - frame.size.height;
  }
  // The edges are rounded and not the size, so neighbours that share an edge still meet: two
  // widths of 10.5 from x 0 become 0 to 11 and 11 to 21.
  const int left = int(std::lround(x));
  const int top = int(std::lround(y));
  const int right = int(std::lround(x + frame.size.width));
  const int bottom = int(std::lround(y + frame.size.height));
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void View::applyQtGeometry() {
  const QSize oldSize = size();
  const QRect geometry = qtGeometryFor(presentationFrame_.value_or(frame_));
  // A view without a parent takes only the size, leaving its screen position alone.
  if (parentWidget())
    setGeometry(geometry);
  else
    resize(geometry.size());
  // Children of an unflipped view are placed from its height, so a new size moves them; an
  // unchanged size ends the recursion here.
  if (size() != oldSize) placeSubviews();
}

void View::placeSubviews() {
  for (View* child : subviews())
    child->applyQtGeometry();
}

void View::geometryChanged() {
  updateTrackingAreas();
  TrackingDispatcher::shared().invalidateCursorRects(QWidget::window());
}

// A plain QWidget parent does not tell its y-up children about its resizes: watch it.
void View::watchParentResizes() {
  QWidget* parent = parentWidget();
  if (watchedParent_ == parent) return;
  if (watchedParent_) watchedParent_->removeEventFilter(this);
  watchedParent_ = nullptr;
  // A parent that is a View places its subviews itself when its size changes, so it needs no
  // filter.
  if (parent && !dynamic_cast<View*>(parent)) {
    parent->installEventFilter(this);
    watchedParent_ = parent;
  }
}

bool View::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedParent_ && event->type() == QEvent::Resize) applyQtGeometry();
  return QWidget::eventFilter(watched, event);
}

// ---- hierarchy ------------------------------------------------------------------------------

View* View::superview() const {
  return dynamic_cast<View*>(parentWidget());
}

std::vector<View*> View::subviews() const {
  std::vector<View*> views;
  for (QObject* child : children())
    if (auto* view = dynamic_cast<View*>(child)) views.push_back(view);
  return views;
}

void View::addSubview(View* view) {
  // Adding an ancestor of this view would close the parent chain into a loop.
  if (!view || view == this || isDescendantOf(view)) return;
  // A view that is already a subview keeps its parent and just comes to the front, though
  // viewDidMoveToSuperview still runs.
  if (view->parentWidget() != this) view->setParent(this);
  view->raise();
  // Qt hides a widget when its parent changes, so visibility is restored from hidden_.
  view->QWidget::setVisible(!view->hidden_);
  view->watchParentResizes();
  // The same frame gives another widget rectangle under a parent with a different height, flip or
  // bounds origin.
  view->applyQtGeometry();
  view->viewDidMoveToSuperview();
  view->noteMovedToWindow();
  TrackingDispatcher::shared().invalidateCursorRects(QWidget::window());
}

// Adds the view at the front and then restacks it. If relativeTo is null, the view itself or not a
// subview, it stays at the front whatever the ordering.
void View::addSubview(View* view, Ordering ordering, View* relativeTo) {
  addSubview(view);
  if (!view || !relativeTo || relativeTo->parentWidget() != this || relativeTo == view) return;
  if (ordering == Ordering::Below) {
    view->stackUnder(relativeTo);
    return;
  }
  const std::vector<View*> siblings = subviews();
  auto it = std::find(siblings.begin(), siblings.end(), relativeTo);
  View* next = nullptr;
  // To go above relativeTo, the view is put under the sibling next in front of it, skipping the
  // view itself. With A, B, V and relativeTo A, V goes under B, giving A, V, B.
  for (++it; it != siblings.end(); ++it) {
    if (*it != view) {
      next = *it;
      break;
    }
  }
  if (next)
    view->stackUnder(next);
  else
    view->raise();
}

void View::removeFromSuperview() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // Both the old window and the old top-level widget must be fetched before setParent, after which
  // the view is its own top level.
  if (Window* oldWindow = window()) oldWindow->viewWillLeaveWindow(this);
  QWidget* oldTop = QWidget::window();
  // Without a parent Qt no longer deletes the view, so its lifetime is up to the caller.
  setParent(nullptr);
  watchParentResizes();
  viewDidMoveToSuperview();
  noteMovedToWindow();
  TrackingDispatcher::shared().invalidateCursorRects(oldTop);
}

// A view counts as its own descendant.
bool View::isDescendantOf(const View* other) const {
  for (const QWidget* w = this; w; w = w->parentWidget())
    if (w == other) return true;
  return false;
}

View* View::viewWithTag(int tag) {
  if (tag_ == tag) return this;
  for (View* child : subviews())
    if (View* found = child->viewWithTag(tag)) return found;
  return nullptr;
}

Window* View::window() const {
  return dynamic_cast<Window*>(QWidget::window());
}

// Takes the point in the superview's coordinates, or in the view's own if it has no superview.
// Children are asked from front to back and the deepest hit wins. A child's part outside this
// view's frame cannot be hit, because the frame is tested first.
View* View::hitTest(Point point) {
  if (hidden_) return nullptr;
  if (superview() && !frame_.contains(point)) return nullptr;
  const Point local = superview() ? convertPointFromView(point, superview()) : point;
  const std::vector<View*> children = subviews();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (View* hit = (*it)->hitTest(local)) return hit;
  return this;
}

void View::noteMovedToWindow() {
  Window* current = window();
  if (current != lastWindow_.data()) {
    lastWindow_ = current;
    viewDidMoveToWindow();
  }
  // Children are visited even if this view's window is unchanged, as each keeps its own record of
  // the last one.
  for (View* child : subviews())
    child->noteMovedToWindow();
}

// ---- appearance -----------------------------------------------------------------------------

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  // A view without a superview would become a window of its own if shown.
  if (parentWidget() || hidden) QWidget::setVisible(!hidden);
  TrackingDispatcher::shared().invalidateCursorRects(QWidget::window());
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview())
    if (v->hidden_) return true;
  return false;
}

void View::setAlphaValue(double alpha) {
  AnimationDriver::shared().cancelViewAnimation(this, ViewProperty::Alpha);
  alpha_ = presentationAlpha_ = std::clamp(alpha, 0.0, 1.0);
  update();
}

void View::setShadow(std::optional<Shadow> shadow) {
  shadow_ = std::move(shadow);
  if (!shadow_) {
    setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = new QGraphicsDropShadowEffect;
  effect->setColor(toQColor(shadow_->color));
  effect->setBlurRadius(shadow_->blurRadius * 2);
  // The offset is in y-up base space whether or not the view is flipped.
  effect->setOffset(shadow_->offset.width, -shadow_->offset.height);
  // The widget takes ownership of the effect and deletes the one it replaces.
  setGraphicsEffect(effect);
}

// Each view paints with its own painter, so the ancestors' opacity has to be multiplied in here:
// 0.5 inside 0.5 draws at 0.25.
double View::effectiveAlpha() const {
  double alpha = 1;
  for (const View* v = this; v; v = v->superview())
    alpha *= v->presentationAlpha_;
  return alpha;
}

// ---- coordinates ----------------------------------------------------------------------------

QPointF View::qtPointFromLocal(Point point) const {
  const double x = point.x - boundsOrigin_.x;
  const double y = point.y - boundsOrigin_.y;
  return QPointF(x, isFlipped() ? y : height() - y);
}

// Inverse of qtPointFromLocal. In an unflipped view 100 high with a bounds origin y of 40, Qt y 30
// becomes 70 + 40 = 110.
Point View::localPointFromQt(QPointF point) const {
  const double y = isFlipped() ? point.y() : height() - point.y();
  return {point.x() + boundsOrigin_.x, y + boundsOrigin_.y};
}

// Goes by way of window coordinates, so neither view has to contain the other. A null `to` leaves
// the result in window coordinates.
Point View::convertPointToView(Point point, const View* to) const {
  const Point inWindow = QtEventTranslator::windowPoint(*this, qtPointFromLocal(point));
  if (!to) return inWindow;
  return to->localPointFromQt(QtEventTranslator::qtPointFromWindow(*to, inWindow));
}

Point View::convertPointFromView(Point point, const View* from) const {
  if (from) return from->convertPointToView(point, this);
  return localPointFromQt(QtEventTranslator::qtPointFromWindow(*this, point));
}

namespace {

// Converting between a flipped and an unflipped view swaps top and bottom, so the origin is taken
// afresh from the smaller value on each axis.
Rect boundingBox(Point a, Point b) {
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

} // namespace

Rect View::convertRectToView(const Rect& rect, const View* to) const {
  return boundingBox(convertPointToView(rect.origin, to),
                     convertPointToView({rect.maxX(), rect.maxY()}, to));
}

Rect View::convertRectFromView(const Rect& rect, const View* from) const {
  return boundingBox(convertPointFromView(rect.origin, from),
                     convertPointFromView({rect.maxX(), rect.maxY()}, from));
}

// ---- drawing --------------------------------------------------------------------------------

void View::drawRect(const Rect&, GraphicsContext&) {}

void View::setNeedsDisplay(bool needed) {
  needsDisplay_ = needed;
  if (needed) update();
}

void View::setNeedsDisplayInRect(const Rect& rect) {
  needsDisplay_ = true;
  const QPointF a = qtPointFromLocal(rect.origin);
  const QPointF b = qtPointFromLocal({rect.maxX(), rect.maxY()});
  // Aligning rounds outwards and one more pixel is added on each side: x from 10.2 to 20.4 becomes
  // 10 to 21 and then 9 to 22.
  update(QRectF(a, b).normalized().toAlignedRect().adjusted(-1, -1, 1, 1));
}

void View::display() {
  // Paints before returning, where setNeedsDisplay only queues a paint.
  repaint();
}

void View::paintEvent(QPaintEvent* event) {
  // Cleared before drawing, so a request made from inside drawRect is not lost.
  needsDisplay_ = false;
  const double opacity = effectiveAlpha();
  if (opacity <= 0) return;
  QPainter painter(this);
  painter.setOpacity(opacity);
  GraphicsContext context(painter, height(), isFlipped());
  context.translate(-boundsOrigin_.x, -boundsOrigin_.y);
  const QRect dirty = event->rect();
  const Point a = localPointFromQt(dirty.topLeft());
  // Computed from the width and height because QRect's right() and bottom() fall one short of the
  // edge: from 0 with width 10, right() is 9.
  const Point b = localPointFromQt(QPointF(dirty.x() + dirty.width(), dirty.y() + dirty.height()));
  drawRect(boundingBox(a, b), context);
}

// ---- animation ------------------------------------------------------------------------------

ViewAnimator View::animator() {
  return ViewAnimator(*this);
}

AnimationValue View::animatableValue(ViewProperty property) const {
  switch (property) {
  case ViewProperty::Alpha:
    return alpha_;
  case ViewProperty::Frame:
    return frame_;
  case ViewProperty::BoundsOrigin:
    return boundsOrigin_;
  case ViewProperty::TextColor:
    break;
  }
  // A plain view has no text colour to report; TextField overrides these methods.
  return {};
}

AnimationValue View::presentationValue(ViewProperty property) const {
  switch (property) {
  case ViewProperty::Alpha:
    return presentationAlpha_;
  case ViewProperty::Frame:
    return presentationFrame_.value_or(frame_);
  case ViewProperty::BoundsOrigin:
    return boundsOrigin_;
  case ViewProperty::TextColor:
    break;
  }
  return {};
}

void View::setAnimatableValue(ViewProperty property, const AnimationValue& value) {
  if (property == ViewProperty::Alpha) {
    // In both setters a value of the wrong type for its property is ignored.
    if (auto* alpha = std::get_if<double>(&value)) setAlphaValue(*alpha);
  } else if (property == ViewProperty::Frame) {
    if (auto* frame = std::get_if<Rect>(&value)) setFrame(*frame);
  } else if (property == ViewProperty::BoundsOrigin) {
    if (auto* origin = std::get_if<Point>(&value)) setBoundsOrigin(*origin);
  }
}

void View::setPresentationValue(ViewProperty property, const AnimationValue& value) {
  if (property == ViewProperty::Alpha) {
    if (auto* alpha = std::get_if<double>(&value)) {
      presentationAlpha_ = std::clamp(*alpha, 0.0, 1.0);
      update();
    }
  } else if (property == ViewProperty::Frame) {
    if (auto* frame = std::get_if<Rect>(&value)) {
      presentationFrame_ = *frame;
      // On reaching the model frame the override is dropped, so the widget follows frame_ again.
      if (*frame == frame_) presentationFrame_.reset();
      applyQtGeometry();
    }
  } else if (property == ViewProperty::BoundsOrigin) {
    // The bounds origin has no separate shown value, so each step changes the real one and may
    // post the bounds notification.
    if (auto* origin = std::get_if<Point>(&value)) setBoundsOriginStep(*origin);
  }
}

} // namespace appkit
