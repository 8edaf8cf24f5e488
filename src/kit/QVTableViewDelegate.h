#pragma once

#include <cstdint>

namespace kit {

class QVTableView;

// Told of clicks and scrolling in a strip (QVTableView). Both operations are optional.
class QVTableViewDelegate {
public:
  virtual ~QVTableViewDelegate() = default;

  // A mouse-down over column `index` (qvTableView:didSelectColumnAtIndex:); the strip
  // itself keeps no selection.
  virtual void qvTableView(QVTableView& tableView, int64_t index) {
    (void)tableView;
    (void)index;
  }
  // The enclosing clip view scrolled; sent before the visible cells are reloaded.
  virtual void qvTableViewDidScroll() {}
};

} // namespace kit
