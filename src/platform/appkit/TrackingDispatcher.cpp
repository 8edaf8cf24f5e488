/*
 * Watches mouse and leave events across the application and keeps, for each window, the last
 * pointer position and the cursor rectangle last matched. Pointer events go through pointerMoved,
 * which compares the regions of the window's watched views with their stored inside flags, queues
 * the resulting events, applies the cursor and only then calls the handlers. Cursor rectangles are
 * rebuilt lazily: a dirty flag is set, and applyCursor collects them again before matching. The
 * filter consumes no event.
 */
#include "platform/appkit/TrackingDispatcher.h"

#include "platform/appkit/QtEventTranslator.h"
#include "platform/appkit/TrackingArea.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <functional>

namespace appkit {

TrackingDispatcher& TrackingDispatcher::shared() {
  // Never destroyed: views may outlive static destruction order.
  static TrackingDispatcher* dispatcher = new TrackingDispatcher;
  // Tried on each call, because the first one may come before the application object exists.
  dispatcher->ensureInstalled();
  return *dispatcher;
}

TrackingDispatcher::TrackingDispatcher() = default;

void TrackingDispatcher::ensureInstalled() {
  if (installed_) return;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    app->installEventFilter(this);
    installed_ = true;
  }
}

void TrackingDispatcher::watch(View* view) {
  // A view is listed once; a second entry would deliver each mouse-moved event twice.
  for (const QPointer<View>& watched : watched_)
    if (watched == view) return;
  std::erase_if(watched_, [](const QPointer<View>& v) { return v.isNull(); });
  watched_.push_back(view);
}

TrackingDispatcher::WindowState& TrackingDispatcher::stateFor(QWidget* window) {
  std::erase_if(windows_, [](const WindowState& s) { return s.window.isNull(); });
  for (WindowState& state : windows_)
    if (state.window == window) return state;
  WindowState state;
  state.window = window;
  windows_.push_back(std::move(state));
  return windows_.back();
}

const TrackingDispatcher::WindowState* TrackingDispatcher::findState(const QWidget* window) const {
  for (const WindowState& state : windows_)
    if (state.window == window) return &state;
  return nullptr;
}

// The position is kept in global coordinates and mapped afresh here, so the answer is right even
// if the view has moved since the last pointer event.
bool TrackingDispatcher::isPointerInside(const View& view, const Rect& rect) const {
  const WindowState* state = findState(view.QWidget::window());
  if (!state || !state->pointer) return false;
  return rect.contains(view.localPointFromQt(view.mapFromGlobal(*state->pointer)));
}

std::optional<Point> TrackingDispatcher::lastPointerLocation(QWidget* window) const {
  const WindowState* state = findState(window);
  if (!state || !state->pointer || !window) return std::nullopt;
  return QtEventTranslator::windowPointFromGlobal(*window, *state->pointer);
}

void TrackingDispatcher::invalidateCursorRects(QWidget* window) {
  if (!window) return;
  stateFor(window).cursorRectsDirty = true;
  cancelPrevious(*this, "cursorRects");
  performAfter(*this, "cursorRects", 0, [this] {
    // The cancel above goes by name and not by window, so it also drops a call queued for another
    // window; the one call left therefore visits each dirty window.
    for (WindowState& state : windows_)
      if (state.window && state.cursorRectsDirty) applyCursor(state, true);
  });
}

void TrackingDispatcher::setCursorRectsEnabled(QWidget* window, bool enabled) {
  if (!window) return;
  WindowState& state = stateFor(window);
  state.cursorRectsEnabled = enabled;
  // No match yields -2, so the next applyCursor sees a change and sets the cursor even if the
  // pointer has not crossed an edge.
  state.matchedIndex = -2;
}

bool TrackingDispatcher::cursorRectsEnabled(QWidget* window) const {
  const WindowState* state = findState(window);
  // A window without a state counts as enabled, which is also the default of a new state.
  return !state || state->cursorRectsEnabled;
}

void TrackingDispatcher::updateCursor(QWidget* window) {
  if (!window) return;
  WindowState& state = stateFor(window);
  state.cursorRectsDirty = true;
  // With no known pointer position, or with cursor rectangles disabled, the rectangles are still
  // rebuilt but no cursor is set.
  applyCursor(state, true);
}

bool TrackingDispatcher::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress ||
      type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
    // An application filter also sees mouse events sent to QWindow objects; the cast leaves those
    // out.
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
      const auto* mouse = static_cast<const QMouseEvent*>(event);
      // Presses and releases update the position and the inside flags too. On the release of the
      // last button `buttons` is already empty, which is what lets areas skipped during a drag
      // catch up without a further move.
      pointerMoved(widget->window(), mouse->globalPosition(), mouse->buttons(), mouse->modifiers(),
                   type == QEvent::MouseMove);
    }
  } else if (type == QEvent::Leave) {
    // Going from one child widget to another is no exit from the window, so only top-level widgets
    // count.
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow())
      pointerLeft(widget);
  }
  return false;
}

void TrackingDispatcher::pointerLeft(QWidget* window) {
  WindowState& state = stateFor(window);
  // Without a position there is nothing to exit: the pointer never came in, or its exits have been
  // reported.
  if (!state.pointer) return;
  // Report exits as if the pointer had gone far away, then forget where it was.
  pointerMoved(window, QPointF(-1e9, -1e9), Qt::NoButton, Qt::NoModifier, false);
  state.pointer.reset();
}

void TrackingDispatcher::pointerMoved(QWidget* window, QPointF global, Qt::MouseButtons buttons,
                                      Qt::KeyboardModifiers modifiers, bool deliverMoves) {
  if (!window) return;
  WindowState& state = stateFor(window);
  state.pointer = global;

  Window* appWindow = dynamic_cast<Window*>(window);
  Event::Data base;
  base.locationInWindow = QtEventTranslator::windowPointFromGlobal(*window, global);
  base.window = appWindow;
  base.timestamp = foundation::MainThread::now();
  base.modifierFlags = QtEventTranslator::modifierFlags(modifiers);
  const bool dragging = buttons != Qt::NoButton;

  // Gather first, deliver afterwards: handlers may change tracking and views.
  std::vector<std::function<void()>> deliveries;
  // The closure holds the owner weakly, so an owner destroyed by an earlier handler is skipped.
  // `keepAlive` holds the area, so the raw trackingArea pointer in the event stays valid even if a
  // handler removes the area.
  auto deliver = [&](QPointer<View> owner, EventType type, Event::Data data,
                     std::shared_ptr<TrackingArea> keepAlive) {
    data.type = type;
    deliveries.push_back([owner, type, data, keepAlive] {
      if (!owner) return;
      const Event event(data);
      switch (type) {
      case EventType::MouseEntered:
        owner->mouseEntered(event);
        break;
      case EventType::MouseExited:
        owner->mouseExited(event);
        break;
      case EventType::MouseMoved:
        owner->mouseMoved(event);
        break;
      case EventType::CursorUpdate:
        owner->cursorUpdate(event);
        break;
      default:
        break;
      }
    });
  };

  std::erase_if(watched_, [](const QPointer<View>& v) { return v.isNull(); });
  for (const QPointer<View>& watchedView : watched_) {
    View* view = watchedView.data();
    if (!view || view->QWidget::window() != window) continue;
    // A view hidden under the pointer counts as outside and gets its exit at the next pointer
    // event.
    const bool shown =
        (view == window || view->isVisibleTo(window)) && !view->isHiddenOrHasHiddenAncestor();
    const Point local = view->localPointFromQt(view->mapFromGlobal(global));
    for (View::TrackingRect& tracked : view->trackingRects_) {
      const bool inside = shown && tracked.rect.contains(local);
      if (inside == tracked.inside) continue;
      tracked.inside = inside;
      Event::Data data = base;
      data.trackingNumber = tracked.tag;
      data.userData = tracked.userData;
      deliver(tracked.owner, inside ? EventType::MouseEntered : EventType::MouseExited, data,
              nullptr);
    }
    for (View::TrackingAreaState& tracked : view->trackingAreaStates_) {
      const std::shared_ptr<TrackingArea>& area = tracked.area;
      const unsigned options = area->options();
      // The stored flag stays as it was during the drag, so an area the pointer moved into with a
      // button held reports the entry at the first event without buttons.
      if (dragging && !(options & TrackingArea::EnabledDuringMouseDrag)) continue;
      const Rect rect =
          (options & TrackingArea::InVisibleRect) ? view->visibleRect() : area->rect();
      const bool inside = shown && rect.contains(local);
      Event::Data data = base;
      data.trackingArea = area.get();
      data.userData = area->userInfo();
      const QPointer<View> owner(area->owner());
      if (inside != tracked.inside) {
        // The flag follows the pointer even for areas that did not ask for entered and exited
        // events, because cursor updates depend on the same change.
        tracked.inside = inside;
        if (options & TrackingArea::MouseEnteredAndExited)
          deliver(owner, inside ? EventType::MouseEntered : EventType::MouseExited, data, area);
        if (inside && (options & TrackingArea::CursorUpdate))
          deliver(owner, EventType::CursorUpdate, data, area);
      }
      if (inside && deliverMoves && (options & TrackingArea::MouseMoved))
        deliver(owner, EventType::MouseMoved, data, area);
    }
  }

  // The first responder hears moves anywhere in the window, independently of tracking areas, so a
  // view that is also the owner of an area gets both calls.
  if (deliverMoves && !dragging && appWindow && appWindow->acceptsMouseMovedEvents()) {
    if (View* responder = appWindow->firstResponder())
      deliver(QPointer<View>(responder), EventType::MouseMoved, base, nullptr);
  }

  // Must come before the handlers run: one of them may add or drop window states, which can move
  // the entry `state` refers to.
  applyCursor(state, false);
  for (auto& delivery : deliveries)
    delivery();
}

void TrackingDispatcher::rebuildCursorRects(WindowState& state) {
  state.cursorViews.clear();
  // Cleared before resetCursorRects runs, so an invalidation made from inside it is kept for
  // another rebuild.
  state.cursorRectsDirty = false;
  QWidget* window = state.window;
  if (!window) return;
  std::vector<View*> views;
  if (auto* view = dynamic_cast<View*>(window)) views.push_back(view);
  // Depth first, children back to front: the order in which views are painted.
  for (QWidget* child : window->findChildren<QWidget*>())
    if (auto* view = dynamic_cast<View*>(child)) views.push_back(view);
  for (View* view : views) {
    view->discardCursorRects();
    const bool shown =
        (view == window || view->isVisibleTo(window)) && !view->isHiddenOrHasHiddenAncestor();
    if (!shown) continue;
    view->resetCursorRects();
    if (!view->cursorRects_.empty()) state.cursorViews.push_back(view);
  }
}

void TrackingDispatcher::applyCursor(WindowState& state, bool force) {
  if (state.cursorRectsDirty) {
    rebuildCursorRects(state);
    // After a rebuild the same view and index may carry a different cursor, so an unchanged match
    // must not end the work early.
    force = true;
  }
  if (!state.cursorRectsEnabled || !state.pointer || !state.window) return;

  const View* matchedView = nullptr;
  int matchedIndex = -1;
  Cursor::Ref cursor;
  for (const QPointer<View>& candidate : state.cursorViews) {
    const View* view = candidate.data();
    if (!view) continue;
    const Point local = view->localPointFromQt(view->mapFromGlobal(*state.pointer));
    const Rect visible = view->visibleRect();
    for (size_t i = 0; i < view->cursorRects_.size(); ++i) {
      const View::CursorRect& rect = view->cursorRects_[i];
      // Cut to the visible part, so a rectangle scrolled away or clipped by an ancestor does not
      // match.
      const Rect shown = rect.rect.intersection(visible);
      if (!shown.isEmpty() && shown.contains(local)) {
        // There is no break, so later matches overwrite earlier ones: if rectangles 0 and 2 of a
        // view both contain the pointer, index 2 is kept.
        matchedView = view;
        matchedIndex = int(i);
        cursor = rect.cursor;
      }
    }
  }
  // The stored view pointer is only compared here, not dereferenced.
  const bool changed = matchedView != state.matchedView || matchedIndex != state.matchedIndex;
  // Force sets the cursor again only for a matched rectangle. Outside them all the arrow is set
  // just when the match changes, which leaves alone a cursor set by other means.
  if (!changed && !(force && cursor)) return;
  state.matchedView = matchedView;
  state.matchedIndex = matchedIndex;
  (cursor ? cursor : Cursor::arrowCursor())->set();
}

} // namespace appkit
