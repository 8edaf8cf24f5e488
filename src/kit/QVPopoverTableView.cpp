/*
 * Stacks the rows of a single-column list from the top and turns presses into a selection. A
 * reload takes the row count from the source, then tile sizes the list and has each row's cell
 * place its own view, so drawRect only fills the background. A press may change the selection and
 * the release runs the action, which therefore finds the new selection in place.
 */
#include "kit/QVPopoverTableView.h"

#include "kit/QVPopoverViewCell.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace kit {

using appkit::Rect;

QVPopoverTableView::QVPopoverTableView(const Rect& frame) : View(frame) {}

void QVPopoverTableView::setRowHeight(double height) {
  rowHeight_ = std::max(0.0, height);
  tile();
}

void QVPopoverTableView::setIntercellSpacing(appkit::Size spacing) {
  spacing_ = spacing;
  tile();
}

void QVPopoverTableView::setBackgroundColor(const appkit::Color& color) {
  background_ = color;
  setNeedsDisplay();
}

void QVPopoverTableView::selectRow(int64_t row) {
  // A row past the end is dropped by the next reload.
  selectedRow_ = row < 0 ? -1 : row;
}

void QVPopoverTableView::reloadData() {
  rows_ = source_ ? std::max<int64_t>(0, source_->numberOfRowsInTableView(*this)) : 0;
  if (selectedRow_ >= rows_) selectedRow_ = -1;
  tile();
}

Rect QVPopoverTableView::rectOfRow(int64_t row) const {
  const double pitch = rowHeight_ + spacing_.height;
  return Rect(0, double(row) * pitch, bounds().size.width, pitch);
}

// Inverts rectOfRow: with height 17 and spacing 2 the pitch is 19, so y = 60 gives floor(3.16) =
// row 3. The pitch test also prevents a division by zero.
int64_t QVPopoverTableView::rowAtPoint(appkit::Point point) const {
  const double pitch = rowHeight_ + spacing_.height;
  if (pitch <= 0 || point.y < 0 || point.x < 0 || point.x >= bounds().size.width) return -1;
  const int64_t row = int64_t(std::floor(point.y / pitch));
  return row < rows_ ? row : -1;
}

void QVPopoverTableView::tile() {
  const double pitch = rowHeight_ + spacing_.height;
  double height = double(rows_) * pitch;
  // Inside a clip view the list is at least as high as the visible area, so its background also
  // covers the space below a short list.
  if (auto* clip = dynamic_cast<appkit::ClipView*>(superview()))
    height = std::max(height, clip->bounds().size.height);
  if (height != frame().size.height) setFrameSize({frame().size.width, height});
  if (!source_) return;
  for (int64_t row = 0; row < rows_; ++row) {
    QVPopoverViewCell* cell = source_->tableViewDataCellForRow(*this, row);
    if (!cell) continue;
    const Rect rowRect = rectOfRow(row);
    // Half the spacing goes above the cell and half below: row 3 starts at 57, its cell at 58.
    cell->drawWithFrame(Rect(rowRect.origin.x, rowRect.origin.y + spacing_.height / 2,
                             rowRect.size.width, rowHeight_),
                        *this);
  }
  setNeedsDisplay();
}

void QVPopoverTableView::drawRect(const Rect& dirtyRect, appkit::GraphicsContext& context) {
  context.setFillColor(background_);
  context.fillRect(dirtyRect);
}

void QVPopoverTableView::mouseDown(const appkit::Event& event) {
  // Set even when no row is hit or the source refuses; the release then still sends the action,
  // with the old selection.
  pressed_ = true;
  const int64_t row = rowAtPoint(event.locationInView(*this));
  if (row >= 0 && source_ && source_->tableViewShouldSelectRow(*this, row)) selectRow(row);
}

void QVPopoverTableView::mouseUp(const appkit::Event&) {
  if (!pressed_) return;
  pressed_ = false;
  if (action_) action_();
}

} // namespace kit
