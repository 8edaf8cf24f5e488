/*
 * Keeps one atomic flag per row; exchange returns the old value, so just one of several competing
 * threads sees false and gets the row.
 */
#include "kernels/RowClaims.h"

// Replaces the array, so no claim may be running meanwhile.
void RowClaims::reset(int rows) {
  _rows = rows < 0 ? 0 : rows;
  _claimed = std::make_unique<std::atomic<bool>[]>(size_t(_rows));
  for (int i = 0; i < _rows; ++i)
    _claimed[i].store(false, std::memory_order_relaxed);
}

int RowClaims::claim(int first, int most) {
  int count = 0;
  for (int row = first; row < _rows && count < most; ++row) {
    if (row < 0 || _claimed[row].exchange(true, std::memory_order_relaxed)) break;
    ++count;
  }
  return count;
}
