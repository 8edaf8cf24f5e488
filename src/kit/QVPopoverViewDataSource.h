#pragma once

#include "platform/appkit/Font.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Supplies a pop-over list (QVLXPopoverView). Everything is asked again whenever the list
// is shown or a row is built.
class QVPopoverViewDataSource {
public:
  virtual ~QVPopoverViewDataSource() = default;

  // Row pitch in points; rows are drawn 3 points lower, with 1 point between them.
  virtual int64_t qvPopoverViewTableCellHeight() = 0;
  // Width of the list.
  virtual int64_t qvPopoverViewTableViewWidth() = 0;
  // The rows' texts, in order.
  virtual std::vector<std::string> qvPopoverViewTableViewCellsArray() = 0;
  // The row that carries the check mark.
  virtual int64_t qvPopoverViewSelectedCellIndex() = 0;
  // The largest height of the list before it scrolls.
  virtual int64_t qvPopoverViewMaxPopoverHeight() = 0;
  virtual appkit::Font qvPopoverViewFont() = 0;
};

} // namespace kit
