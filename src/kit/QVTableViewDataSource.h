#pragma once

#include <cstdint>

namespace appkit {
class View;
}

namespace kit {

// Supplies the columns of a strip (QVTableView). The data source owns the cells it hands
// out and may keep them: the strip only shows them while they are on view.
class QVTableViewDataSource {
public:
  virtual ~QVTableViewDataSource() = default;

  virtual int64_t numberOfColumns() = 0;
  // Positive; every column is expected to be as wide as column 0.
  virtual int64_t widthForColumnAtIndex(int64_t index) = 0;
  // The strip keeps the cell's own vertical position.
  virtual appkit::View* cellForColumnAtIndex(int64_t index) = 0;
};

} // namespace kit
