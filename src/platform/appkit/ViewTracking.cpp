/*
 * Keeps a view's tracking rectangles, tracking areas and cursor rectangles in separate lists.
 * Adding a tracking entry records whether the pointer starts inside, then registers the view with
 * the shared TrackingDispatcher. Removal edits the list alone, and cursor rectangles never reach
 * the dispatcher here.
 */
#include "platform/appkit/View.h"

#include "platform/appkit/TrackingArea.h"
#include "platform/appkit/TrackingDispatcher.h"

#include <algorithm>

namespace appkit {
namespace {

int nextTrackingTag() {
  // One counter serves all views, so tags start at 1 and are not reused from view to view.
  static int tag = 0;
  return ++tag;
}

} // namespace

int View::addTrackingRect(const Rect& rect, View* owner, void* userData, bool assumeInside) {
  TrackingDispatcher& dispatcher = TrackingDispatcher::shared();
  const bool inside = assumeInside || dispatcher.isPointerInside(*this, rect);
  const int tag = nextTrackingTag();
  trackingRects_.push_back({tag, rect, owner, userData, inside});
  dispatcher.watch(this);
  return tag;
}

void View::removeTrackingRect(int tag) {
  std::erase_if(trackingRects_, [tag](const TrackingRect& r) { return r.tag == tag; });
}

void View::addTrackingArea(std::shared_ptr<TrackingArea> area) {
  if (!area) return;
  TrackingDispatcher& dispatcher = TrackingDispatcher::shared();
  const bool assumeInside = area->options() & TrackingArea::AssumeInside;
  // With InVisibleRect the area's own rectangle is ignored; a hidden view yields an empty one.
  const Rect rect = (area->options() & TrackingArea::InVisibleRect) ? visibleRect() : area->rect();
  const bool inside = assumeInside || dispatcher.isPointerInside(*this, rect);
  // The area is moved from here, so its options and rectangle have to be read first.
  trackingAreaStates_.push_back({std::move(area), inside});
  dispatcher.watch(this);
}

void View::removeTrackingArea(const TrackingArea* area) {
  // Matches by identity, and null removes nothing because null areas are not stored.
  std::erase_if(trackingAreaStates_,
                [area](const TrackingAreaState& s) { return s.area.get() == area; });
}

std::vector<std::shared_ptr<TrackingArea>> View::trackingAreas() const {
  std::vector<std::shared_ptr<TrackingArea>> areas;
  for (const TrackingAreaState& state : trackingAreaStates_)
    areas.push_back(state.area);
  return areas;
}

void View::addCursorRect(const Rect& rect, Cursor::Ref cursor) {
  if (!cursor || rect.isEmpty()) return;
  cursorRects_.push_back({rect.standardized(), std::move(cursor)});
}

void View::discardCursorRects() {
  cursorRects_.clear();
}

} // namespace appkit
