#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// Rows of a pass that threads render in blocks: whichever thread reaches a row first
// claims it and the rows after it that nobody holds yet, and renders them together;
// the others pass over them. Every row is claimed exactly once per reset.
class RowClaims {
public:
  // Forgets every claim; rows 0 .. rows - 1.
  void reset(int rows);
  // Claims row `first` and the rows after it, up to `most` rows in all, stopping at the
  // first one already claimed or past the last. Returns how many were claimed (0 when
  // `first` itself was taken).
  int claim(int first, int most);

private:
  std::unique_ptr<std::atomic<bool>[]> _claimed;
  int _rows = 0;
};
