/*
 * Keeps a strip filled with the cells around the visible part of its clip view. A reload removes
 * the cells, sizes the strip from the column widths and adds the cells in view. Scrolling only
 * moves the origin of the clip view's bounds; the resulting notification tells the delegate and
 * then loads cells for the new place. Cells that scroll out of view stay in the strip until the
 * next full reload or until their tag is used again.
 */
#include "kit/QVTableView.h"

#include "kit/QVTableViewDataSource.h"
#include "kit/QVTableViewDelegate.h"
#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/appkit/Window.h"

#include <cmath>

namespace kit {

using appkit::Rect;

namespace {

// Cuts toward zero on both sides: 2.9 gives 2 and -0.5 gives 0.
int64_t truncated(double value) {
  return int64_t(std::trunc(value));
}

} // namespace

QVTableView::QVTableView(const Rect& frame) : View(frame) {
  setWantsLayer(true);
  cellsCount_ = 0;
  // With neither data source nor clip view yet, this loads nothing; viewDidMoveToSuperview does
  // the first load inside a clip view.
  reloadData();
}

QVTableView::~QVTableView() {
  // The cells belong to the data source: take them out so that they outlive the strip.
  _removeAllCells();
}

appkit::ClipView* QVTableView::clipView() const {
  return dynamic_cast<appkit::ClipView*>(superview());
}

void QVTableView::viewDidMoveToSuperview() {
  observeClipView();
  if (clipView()) reloadData();
}

void QVTableView::observeClipView() {
  // Dropped first, so that a former clip view no longer triggers reloads after the strip has moved
  // or been taken out.
  boundsObserver_.reset();
  appkit::ClipView* clip = clipView();
  if (!clip) return;
  clip->setPostsBoundsChangedNotifications(true);
  boundsObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      appkit::kViewBoundsDidChangeNotification, clip,
      [this](const foundation::Notification&) { boundsDidChange(); });
}

void QVTableView::boundsDidChange() {
  if (delegate_) delegate_->qvTableViewDidScroll();
  _reloadVisibleCells();
}

int64_t QVTableView::unitWidth() const {
  if (!dataSource_ || dataSource_->numberOfColumns() <= 0) return 0;
  return dataSource_->widthForColumnAtIndex(0);
}

double QVTableView::clipOriginX() const {
  appkit::ClipView* clip = clipView();
  return clip ? clip->bounds().origin.x : 0;
}

void QVTableView::reloadData() {
  // Removal comes first because visibleCellsCount looks at the cells present and would otherwise
  // count with the old ones.
  _removeAllCells();
  _loadContentFrame();
  _reloadVisibleCells();
}

void QVTableView::_removeAllCells() {
  // Every cell the strip added, not only tags 200 to 199 + cellsCount: once scrolled, the
  // loaded cells start further right, and leaving them would show stale cells after a
  // reload (or let the strip destroy cells that belong to the data source).
  for (appkit::View* view : subviews())
    if (view->tag() >= kFirstCellTag) view->removeFromSuperview();
  cellsCount_ = 0;
}

void QVTableView::_loadContentFrame() {
  appkit::ClipView* clip = clipView();
  if (!clip) return;
  clip->setBackgroundColor({0.1, 0.1, 0.1, 1.0});
  int64_t total = 0;
  if (dataSource_)
    for (int64_t i = 0, n = dataSource_->numberOfColumns(); i < n; ++i)
      total += dataSource_->widthForColumnAtIndex(i);
  const Rect clipFrame = clip->frame();
  // Three columns of 100 make a strip 308 wide, with a margin at both ends.
  setFrame(Rect(clipFrame.origin.x, clipFrame.origin.y, double(total) + 2 * kMargin,
                clipFrame.size.height));
}

Rect QVTableView::_frameForCellAtIndex(int64_t index) const {
  // Relies on equal widths: with columns of 100, index 3 starts at 4 + 3 * 100 = 304. Index 0 is
  // separate so that the data source is never asked for column -1.
  const double x = index == 0
                       ? kMargin
                       : kMargin + double(index * dataSource_->widthForColumnAtIndex(index - 1));
  const appkit::ClipView* clip = clipView();
  return Rect(x, 0, double(dataSource_->widthForColumnAtIndex(index)),
              clip ? clip->frame().size.height : 0);
}

void QVTableView::_addSubview(appkit::View* cell, const Rect& frame, int tag) {
  // Clears the tag's place first, so a column reloaded on scrolling doesn't end up with two cells.
  for (appkit::View* view : subviews())
    if (view->tag() == tag) view->removeFromSuperview();
  cell->setTag(tag);
  // The cell keeps its own y; only x, width and height come from the column.
  const double ownY = cell->frame().origin.y;
  addSubview(cell);
  cell->setFrame(Rect(frame.origin.x, ownY, frame.size.width, frame.size.height));
  ++cellsCount_;
}

void QVTableView::_reloadVisibleCells() {
  if (!dataSource_) return;
  const int64_t n = dataSource_->numberOfColumns();
  const int64_t w = unitWidth();
  if (w <= 0) return;
  // With columns of 100, an origin of 250 starts at column 2, and an origin of 200 at column 1. An
  // origin left of zero is held at column 0.
  const int64_t first = std::max<int64_t>(0, truncated(clipOriginX() - 1) / w);
  const int64_t k = visibleCellsCount();
  for (int64_t i = first; i < first + k && i < n; ++i) {
    appkit::View* cell = dataSource_->cellForColumnAtIndex(i);
    if (cell) _addSubview(cell, _frameForCellAtIndex(i), int(kFirstCellTag + i));
  }
}

bool QVTableView::cellCoversUnit(int tag, int64_t unit) {
  for (appkit::View* view : subviews())
    if (view->tag() == tag) return view->visibleRect().size.width >= double(unit);
  return false;
}

// The result depends on the cells already loaded, not just on the geometry. For a clip view 300
// wide at origin 0 and columns of 100, the width of 308 needs 4 cells; right after a removal both
// edge checks fail, which makes 6. _reloadVisibleCells cuts the surplus at the last column.
int64_t QVTableView::visibleCellsCount() {
  if (!dataSource_) return 0;
  const int64_t w = unitWidth();
  if (w <= 0) return 0;
  const appkit::ClipView* clip = clipView();
  const int64_t visibleWidth = truncated((clip ? clip->frame().size.width : 0) + 2 * kMargin);
  const int64_t start = truncated(clipOriginX() - 1 + kMargin) / w;
  int64_t count = visibleWidth / w + (visibleWidth % w != 0 ? 1 : 0);
  if (!cellCoversUnit(int(kFirstCellTag + start), w)) ++count;
  if (!cellCoversUnit(int(kFirstCellTag + start + count), w)) ++count;
  return count;
}

bool QVTableView::canScrollLeft() const {
  // True from an origin of 2 on, since 1 is taken off and the fraction dropped.
  return truncated(clipOriginX() - 1) > 0;
}

bool QVTableView::canScrollRight() const {
  const appkit::ClipView* clip = clipView();
  if (!clip) return false;
  return double(truncated(clipOriginX() - 1)) + clip->bounds().size.width < frame().size.width;
}

void QVTableView::scrollLeft() {
  scrollByColumns(-1);
}

void QVTableView::scrollRight() {
  scrollByColumns(1);
}

void QVTableView::scrollByColumns(int direction) {
  appkit::ClipView* clip = clipView();
  // A strip that fits into the clip view has nowhere to go. The ends are checked in scrollWheel,
  // not here.
  if (!clip || frame().size.width <= clip->frame().size.width) return;
  appkit::Point origin = clip->bounds().origin;
  origin.x += direction * double(unitWidth());
  appkit::AnimationContext::runAnimationGroup(
      [clip, origin](appkit::AnimationContext&) { clip->animator().setBoundsOrigin(origin); });
}

void QVTableView::scrollWheel(const appkit::Event& event) {
  const bool verticalOnly =
      event.type() == appkit::EventType::ScrollWheel && event.deltaY() != 0 && event.deltaX() == 0;
  // Sideways and mixed movements keep the normal scrolling; a purely vertical one is used up here,
  // even when the strip can go no further.
  if (!verticalOnly) {
    View::scrollWheel(event);
    return;
  }
  if (event.deltaY() > 0) {
    if (canScrollLeft()) scrollLeft();
  } else if (canScrollRight()) {
    scrollRight();
  }
}

void QVTableView::mouseDown(const appkit::Event& event) {
  const int64_t w = unitWidth();
  // A positive unit also proves that there is a data source, which the column check below
  // dereferences.
  if (w > 0) {
    const int64_t index = truncated(event.locationInView(*this).x) / w;
    if (delegate_ && index >= 0 && index < dataSource_->numberOfColumns())
      delegate_->qvTableView(*this, index);
  }
  if (appkit::Window* owner = window()) owner->makeFirstResponder(this);
}

} // namespace kit
