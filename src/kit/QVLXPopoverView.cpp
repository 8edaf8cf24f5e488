/*
 * Puts a transparent-to-the-eye layer over a host view and a scrolling list inside it. show asks
 * the data source for sizes and names, builds the scroll view and table, and the table then calls
 * back for its cells, which cellForRow makes on demand and cells_ owns. Mouse and keys share
 * trackingCellIndex_, the row under the pointer or last reached by key. A choice goes to the
 * delegate at once, while closing is a separate request sent on a later pass, which the owner can
 * answer with dismiss.
 */
#include "kit/QVLXPopoverView.h"

#include "kit/LXView.h"
#include "kit/QVPopoverViewCell.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/Cursor.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"

#include <QPainterPath>
#include <QRegion>

#include <algorithm>

namespace kit {

using appkit::Rect;

namespace {

constexpr double kCornerRadius = 10;
constexpr double kBorderWidth = 1;
constexpr double kHeaderHeight = 10;
constexpr int64_t kRowsWithPadding = 9;
// Equals the header strip of 10 plus the border of 1 above and below, which buildScrollView takes
// off the list's height again.
constexpr double kPadding = 12;
constexpr const char* kReleaseKey = "qvPopoverViewWantsRelease";

appkit::Color listBackground() {
  return QVPopoverViewCell::backgroundColor();
}

// The list's rounded outline, drawn over everything inside the list.
class ListOutline : public appkit::View {
public:
  explicit ListOutline(const Rect& frame) : View(frame) {
    // The outline covers the whole list, so presses have to pass through it to reach the rows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void drawRect(const Rect&, appkit::GraphicsContext& context) override {
    // Half the line width inward keeps the stroke inside the view. The radius shrinks by the same
    // half, to 9.5, so the stroke's outer edge has the radius of 10 that roundCorners cuts.
    const double inset = kBorderWidth / 2;
    appkit::BezierPath outline = appkit::BezierPath::roundedRect(
        bounds().inset(inset, inset), kCornerRadius - inset, kCornerRadius - inset);
    outline.setLineWidth(kBorderWidth);
    context.setStrokeColor(appkit::Color::black());
    context.strokePath(outline);
  }
};

// Clips a view and everything in it to a rounded rectangle of its size.
void roundCorners(appkit::View& view) {
  // The mask is made for the present frame size and does not follow a later resize.
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, view.frame().size.width, view.frame().size.height),
                      kCornerRadius, kCornerRadius);
  view.setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace

QVLXPopoverView::QVLXPopoverView(const Rect& frame) : View(frame) {}

QVLXPopoverView::QVLXPopoverView(const Rect& frame, appkit::Point tableViewOrigin)
    : View(frame), tableViewOrigin_(tableViewOrigin) {
  _initialize();
}

QVLXPopoverView::~QVLXPopoverView() {
  // The observer's callback holds this pointer, so it goes first. The cells are then destroyed
  // while the view tree of the base class still stands.
  resizeObserver_.reset();
  cells_.clear();
}

void QVLXPopoverView::_initialize() {
  setWantsLayer(true);
  setShadow(appkit::Shadow{{0, 0, 0, double(0.7f)}, {2, 0}, 2});
  cells_.clear();
  // A resize closes the list, since its place was worked out for the old size. The callback does
  // not look at which window sent the notification.
  resizeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      kWindowDidResizeNotification, nullptr,
      [this](const foundation::Notification&) { clickedAction(); });
}

Rect QVLXPopoverView::listFrame(int64_t rowCount, int64_t cellHeight, int64_t width) {
  // Each row counts for cellHeight - 1. With a cell height of 24 and enough room, 9 rows need 207
  // and get 219 with the padding, which leaves exactly 207 for the rows after border and header;
  // 10 rows get 230 without padding and scroll a little.
  const double content = double((cellHeight - 1) * rowCount);
  if (maxPopoverHeight_ < 670) tableViewOrigin_.y -= double(800 - maxPopoverHeight_);
  double height = std::min(double(maxPopoverHeight_), content);
  if (rowCount <= kRowsWithPadding) height += kPadding;
  const Rect list =
      fittedInBounds(Rect(tableViewOrigin_.x, tableViewOrigin_.y, double(width), height));
  tableViewOrigin_ = list.origin;
  return list;
}

// A list that would reach past an edge moves in; one taller than the room gets the room's
// height and scrolls. Otherwise rows past the edge could never be reached.
Rect QVLXPopoverView::fittedInBounds(Rect list) const {
  const Rect room = bounds();
  // Cutting the height first keeps the upper limit of the clamp from falling below the lower one,
  // which std::clamp does not allow. In a room from 0 to 400, a list 300 high at y 200 moves to
  // 100, and one 500 high becomes 400 at y 0.
  list.size.height = std::min(list.size.height, room.size.height);
  list.origin.y = std::clamp(list.origin.y, room.minY(), room.maxY() - list.size.height);
  // A list wider than the room keeps its x, because the limits of the clamp would be the wrong way
  // round.
  if (list.size.width <= room.size.width)
    list.origin.x = std::clamp(list.origin.x, room.minX(), room.maxX() - list.size.width);
  return list;
}

void QVLXPopoverView::show() {
  if (!dataSource_) return;
  if (scrollView_) {
    // Shown again: start from a fresh list.
    removeTrackingRect(trackingTag_);
    // cells_ owns the cells, so they are destroyed before the scroll view and table that show
    // them. Clearing also makes cellForRow read names and the checked row afresh.
    cells_.clear();
    delete scrollView_;
    scrollView_ = nullptr;
    tableView_ = nullptr;
  }
  // Read before anything is laid out, because both listFrame and buildTableView use the stored
  // limit.
  maxPopoverHeight_ = dataSource_->qvPopoverViewMaxPopoverHeight();
  const auto rowCount = int64_t(dataSource_->qvPopoverViewTableViewCellsArray().size());
  const int64_t cellHeight = dataSource_->qvPopoverViewTableCellHeight();
  const int64_t width = dataSource_->qvPopoverViewTableViewWidth();
  const Rect frame = listFrame(rowCount, cellHeight, width);

  buildScrollView(frame);
  buildTableView(cellHeight, width, double((cellHeight - 1) * rowCount));
  addSubview(scrollView_);
  tableView_->selectRow(dataSource_->qvPopoverViewSelectedCellIndex());
  tableView_->reloadData();
  roundCorners(*scrollView_);
  // Added last so that it lies above the header and the rows.
  scrollView_->addSubview(new ListOutline(scrollView_->bounds()));

  trackingTag_ = addTrackingRect(frame, this, nullptr, false);
  // Runs the entry steps by hand, so the list takes the keys and mouse moves right away instead of
  // waiting for the pointer to cross into the tracked area.
  mouseEntered(appkit::Event());
}

void QVLXPopoverView::buildScrollView(const Rect& frame) {
  scrollView_ = new appkit::ScrollView(frame);
  scrollView_->setHasVerticalScroller(false);
  scrollView_->setHasHorizontalScroller(false);
  scrollView_->setAutohidesScrollers(true);
  scrollView_->setBackgroundColor(listBackground());
  scrollView_->setBorderType(appkit::ScrollView::BorderType::Line);
  scrollView_->setWantsLayer(true);
  // The list's empty header strip sits above the rows, in the list's colour.
  const Rect inner = scrollView_->bounds().inset(kBorderWidth, kBorderWidth);
  // In a very low list the header takes at most the inner height, so the content view's height
  // does not go negative.
  const double header = std::min(kHeaderHeight, inner.size.height);
  scrollView_->contentView()->setFrame(
      Rect(inner.origin.x, inner.origin.y, inner.size.width, inner.size.height - header));
  auto* headerView =
      new LXView(Rect(inner.origin.x, inner.maxY() - header, inner.size.width, header));
  headerView->setBackgroundColor(listBackground());
  // Keeps the strip at the top and as wide as the list when the scroll view changes size.
  headerView->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewMinYMargin);
  scrollView_->addSubview(headerView);
}

void QVLXPopoverView::buildTableView(int64_t cellHeight, int64_t width, double contentHeight) {
  const Rect contentBounds = scrollView_->contentView()->bounds();
  double height = contentBounds.size.height;
  // Content above the limit gets a table of its full height, so the rows beyond the clip view can
  // be scrolled to; with a limit of 200 and content of 230 the table is 230 high. Otherwise the
  // table fills the clip view.
  if (double(maxPopoverHeight_) < contentHeight) height = contentHeight;
  tableView_ = new QVPopoverTableView(Rect(0, 0, double(width), height));
  tableView_->setBackgroundColor(listBackground());
  tableView_->setIntercellSpacing({1, 1});
  tableView_->setRowHeight(double(cellHeight - 3));
  tableView_->setSource(this);
  tableView_->setAction([this] { clickedAction(); });
  scrollView_->setDocumentView(tableView_);
}

QVPopoverViewCell* QVLXPopoverView::cellForRow(int64_t row) {
  // A cell built earlier is returned without asking the data source. The caller gets a borrowed
  // pointer that holds until cells_ is cleared; a row out of range gives null.
  if (auto found = cells_.find(row); found != cells_.end()) return found->second.get();
  if (!dataSource_ || row < 0) return nullptr;
  const std::vector<std::string> names = dataSource_->qvPopoverViewTableViewCellsArray();
  if (row >= int64_t(names.size())) return nullptr;

  QVPopoverViewCell::Attributes attributes;
  attributes.font = dataSource_->qvPopoverViewFont();
  attributes.foregroundColor = appkit::Color::white();
  const double width = double(dataSource_->qvPopoverViewTableViewWidth());
  auto cell = std::make_unique<QVPopoverViewCell>(
      names[size_t(row)], attributes,
      appkit::Size{width, double(dataSource_->qvPopoverViewTableCellHeight())});

  if (delegate_ && delegate_->qvPopoverViewHasBottomSeparatorAtIndex(*this, row)) {
    if (auto stroke = appkit::imageNamed(kSeparatorImage)) {
      LXView* separator = cell->bottomSeparator();
      auto* line =
          new appkit::ImageView(Rect(0, 0, separator->frame().size.width, stroke->size().height));
      line->setImageScaling(appkit::ImageScaling::AxesIndependently);
      line->setImage(stroke);
      separator->addSubview(line);
    }
  }
  cell->backgroundView()->setBackgroundColor(listBackground());
  // The current choice is marked by its check and not by the highlight, which is left to the
  // tracked row.
  if (row == dataSource_->qvPopoverViewSelectedCellIndex()) {
    cell->setSelected(false);
    cell->setChecked(true);
  } else {
    cell->setChecked(false);
  }
  return cells_.emplace(row, std::move(cell)).first->second.get();
}

int64_t QVLXPopoverView::numberOfRowsInTableView(QVPopoverTableView&) {
  return dataSource_ ? int64_t(dataSource_->qvPopoverViewTableViewCellsArray().size()) : 0;
}

QVPopoverViewCell* QVLXPopoverView::tableViewDataCellForRow(QVPopoverTableView&, int64_t row) {
  return cellForRow(row);
}

bool QVLXPopoverView::tableViewShouldSelectRow(QVPopoverTableView&, int64_t row) {
  // The delegate hears the choice before the table selects the row. It must not delete the
  // pop-over outright here, as chooseTrackedRow goes on using it; dismiss puts the deletion off.
  if (delegate_) delegate_->qvPopoverViewDidSelectCellAtIndex(*this, row);
  return true;
}

void QVLXPopoverView::clickedAction() {
  // Closing is under way, so later resizes need not ask again.
  resizeObserver_.reset();
  requestRelease();
}

void QVLXPopoverView::requestRelease() {
  // Asked on the next pass, so that the owner may delete the pop-over in its answer
  // while none of the pop-over's own code is running.
  appkit::cancelPrevious(*this, kReleaseKey);
  appkit::performAfter(*this, kReleaseKey, 0, [this] {
    // The delegate is looked up when the call runs, so a request still queued after dismiss has
    // cleared it reaches nobody.
    if (delegate_) delegate_->qvPopoverViewWantsRelease(*this, true);
  });
}

void QVLXPopoverView::releaseIfOutside(const appkit::Event& event) {
  const appkit::Point point = event.locationInView(*this);
  // The pop-over spans the host it was presented in, so a press beside the list lands here and
  // asks for closing.
  if (!scrollView_ || !scrollView_->frame().contains(point)) requestRelease();
}

void QVLXPopoverView::mouseDown(const appkit::Event& event) {
  releaseIfOutside(event);
}

void QVLXPopoverView::rightMouseDown(const appkit::Event& event) {
  releaseIfOutside(event);
}

void QVLXPopoverView::deselectAll() {
  for (auto& [row, cell] : cells_)
    cell->deselect();
}

void QVLXPopoverView::mouseEntered(const appkit::Event&) {
  if (appkit::Window* owner = window()) {
    owner->setAcceptsMouseMovedEvents(true);
    owner->makeFirstResponder(this);
  }
  appkit::Cursor::arrowCursor()->set();
}

void QVLXPopoverView::mouseMoved(const appkit::Event& event) {
  appkit::Cursor::arrowCursor()->set();
  if (!tableView_) return;
  trackingCellIndex_ = tableView_->rowAtPoint(event.locationInView(*tableView_));
  // Off the rows the last highlight stays, but the tracked index is now negative, so the keys
  // start from the table's selected row.
  if (trackingCellIndex_ < 0) return;
  deselectAll();
  if (QVPopoverViewCell* cell = cellForRow(trackingCellIndex_)) cell->select();
}

void QVLXPopoverView::keyDown(const appkit::Event& event) {
  if (!tableView_) return;
  const int64_t rows = numberOfRowsInTableView(*tableView_);
  const int64_t from = trackingCellIndex_ >= 0 ? trackingCellIndex_ : tableView_->selectedRow();
  switch (event.qtKey()) {
  case Qt::Key_Up:
    // With no starting row, Up goes to the last row and Down, from -1, to the first. At either end
    // the row stays put instead of wrapping round.
    if (rows > 0) trackRow(from < 0 ? rows - 1 : std::max<int64_t>(from - 1, 0));
    return;
  case Qt::Key_Down:
    if (rows > 0) trackRow(std::min(from + 1, rows - 1));
    return;
  case Qt::Key_Home:
    if (rows > 0) trackRow(0);
    return;
  case Qt::Key_End:
    if (rows > 0) trackRow(rows - 1);
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    chooseTrackedRow();
    return;
  case Qt::Key_Escape:
    clickedAction();
    return;
  default:
    View::keyDown(event);
  }
}

// Expects a valid row; keyDown checks that there are rows and keeps the index in range.
void QVLXPopoverView::trackRow(int64_t row) {
  trackingCellIndex_ = row;
  deselectAll();
  if (QVPopoverViewCell* cell = cellForRow(row)) cell->select();
  scrollRowToVisible(row);
}

void QVLXPopoverView::scrollRowToVisible(int64_t row) {
  appkit::ClipView* clip = scrollView_->contentView();
  // The row is brought into the clip view's coordinates so that it can be compared with the
  // visible part.
  const Rect target = clip->convertRectFromView(tableView_->rectOfRow(row), tableView_);
  const Rect visible = clip->bounds();
  appkit::Point origin = visible.origin;
  // Scrolls just as far as needed: with 0 to 200 visible, a row from 207 to 230 moves the origin
  // to 30, and a row already in full view leaves it alone.
  if (target.minY() < visible.minY())
    origin.y = target.minY();
  else if (target.maxY() > visible.maxY())
    origin.y = target.maxY() - visible.size.height;
  clip->scrollToPoint(origin);
}

// As a click on the row would: the owner hears the choice, then is asked to close the list.
void QVLXPopoverView::chooseTrackedRow() {
  if (trackingCellIndex_ < 0) return;
  if (tableViewShouldSelectRow(*tableView_, trackingCellIndex_))
    tableView_->selectRow(trackingCellIndex_);
  clickedAction();
}

void QVLXPopoverView::mouseExited(const appkit::Event&) {
  appkit::Cursor::arrowCursor()->set();
  if (appkit::Window* owner = window()) owner->setAcceptsMouseMovedEvents(false);
  // Only the highlight goes; trackingCellIndex_ is kept, so the arrow keys carry on from the last
  // row.
  deselectAll();
}

QVLXPopoverView* QVLXPopoverView::presentIn(appkit::View& host, appkit::Point origin,
                                            QVPopoverViewDataSource* dataSource,
                                            QVPopoverViewDelegate* delegate) {
  // Taking the host's whole bounds lets the pop-over catch presses outside the list. The data
  // source must be set before show, which does nothing without one, and the view added before it,
  // so that a window is there to make it first responder.
  auto* popover = new QVLXPopoverView(host.bounds(), origin);
  popover->setDataSource(dataSource);
  popover->setDelegate(delegate);
  host.addSubview(popover);
  popover->show();
  return popover;
}

void QVLXPopoverView::dismiss(QVLXPopoverView* popover) {
  if (!popover) return;
  // Clearing the delegate first silences a closing request that is still queued. Deletion waits
  // for the event loop, so this may be called from within one of the pop-over's own callbacks; the
  // caller must drop its pointer afterwards.
  popover->setDelegate(nullptr);
  popover->setDataSource(nullptr);
  popover->removeFromSuperview();
  popover->deleteLater();
}

} // namespace kit
