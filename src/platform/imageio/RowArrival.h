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
  // How many threads wait in waitFor now: one that waits has done all it may until more rows
  // come (tests wait for this state).
  int waiting() const;

  // A reader that takes the rows from the top and gives their memory back may keep a decoder
  // that would outrun it from holding the whole picture at once: once paced, the decoder
  // starts on a row only when the reader has asked for one no more than `ahead` rows above
  // it. The reader says each row it asks for, and unpaces when done or given up, whatever
  // the reason: a decoder may be waiting.
  void pace(int ahead);
  void asked(int rows);
  void unpace();
  // For the decoder: waits until row `row` may be decoded.
  void waitUntilWanted(int row) const;
  // Rows 0 .. rowsWanted() - 1 may be decoded now: all of them when not paced.
  int rowsWanted() const;

private:
  const int height_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int rows_ = 0;
  bool failed_ = false;
  bool paced_ = false;
  int ahead_ = 0;
  int wanted_ = 0; // rows 0 .. wanted_ - 1 may be decoded
  mutable std::condition_variable wantedChanged_;
  // The rows each waiting reader waits for: the decoder wakes them only when one is there,
  // not at every few rows.
  mutable std::multiset<int> awaited_;
};

} // namespace imageio
