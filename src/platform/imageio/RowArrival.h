#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

namespace imageio {

// How far the decoding of a picture has come: the decoder says how many rows from the top
// are final, and a writer on another thread waits for the rows it is about to read. Once
// decoding fails every wait ends, unanswered.
class RowArrival {
public:
  explicit RowArrival(int height) : height_(height) {}

  // Rows 0 .. rows - 1 are final.
  void arrived(int rows);
  void failed();
  // True once rows 0 .. rows - 1 are final; false when decoding failed first.
  bool waitFor(int rows) const;
  bool waitForAll() const { return waitFor(height_); }
  // The rows final so far.
  int rows() const;
  int height() const { return height_; }

private:
  const int height_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int rows_ = 0;
  bool failed_ = false;
  // The rows each waiting reader waits for: the decoder wakes them only when one is there,
  // not at every few rows.
  mutable std::multiset<int> awaited_;
};

} // namespace imageio
