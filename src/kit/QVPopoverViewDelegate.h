#pragma once

#include <cstdint>

namespace kit {

class QVLXPopoverView;

// The owner of a pop-over list: told of the choice and asked to take the list away.
class QVPopoverViewDelegate {
public:
  virtual ~QVPopoverViewDelegate() = default;

  // A row was clicked (it is always selected).
  virtual void qvPopoverViewDidSelectCellAtIndex(QVLXPopoverView& popover, int64_t row) = 0;
  // The list should go away (`release` is always true): after a click on a row, a
  // mouse-down outside the list or a main-window resize. Asked on the pass of the run loop
  // after the event, so the owner may remove and delete the pop-over right here.
  virtual void qvPopoverViewWantsRelease(QVLXPopoverView& popover, bool release) = 0;
  // Whether row `row` has a separator line under it.
  virtual bool qvPopoverViewHasBottomSeparatorAtIndex(QVLXPopoverView& popover, int64_t row) = 0;
};

} // namespace kit
