/*
 * Shares a count of finished rows between a decoding thread and its readers. One mutex guards two
 * conversations: arrived and failed wake readers held in waitFor, while asked and unpace wake a
 * decoder held in waitUntilWanted.
 */
#include "platform/imageio/RowArrival.h"

#include <algorithm>

namespace imageio {

void RowArrival::arrived(int rows) {
  bool awaited = false;
  {
    std::lock_guard lock(mutex_);
    rows_ = std::max(rows_, std::min(rows, height_));
    // The set is ordered, so its first entry is the nearest goal: with readers waiting for 10 and
    // 40, row 12 wakes them and row 9 does not.
    awaited = !awaited_.empty() && *awaited_.begin() <= rows_;
  }
  if (awaited) changed_.notify_all();
}

void RowArrival::failed() {
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
  }
  changed_.notify_all();
}

int RowArrival::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

bool RowArrival::waitFor(int rows) const {
  std::unique_lock lock(mutex_);
  const int wanted = std::min(rows, height_);
  if (rows_ < wanted && !failed_) {
    // Erasing by iterator removes this reader's entry alone, even if another waits for the same
    // row.
    const auto mark = awaited_.insert(wanted);
    changed_.wait(lock, [&] { return failed_ || rows_ >= wanted; });
    awaited_.erase(mark);
  }
  return rows_ >= wanted && !failed_;
}

int RowArrival::waiting() const {
  std::lock_guard lock(mutex_);
  return int(awaited_.size());
}

void RowArrival::pace(int ahead) {
  std::lock_guard lock(mutex_);
  paced_ = true;
  ahead_ = std::max(ahead, 1);
  wanted_ = std::max(wanted_, ahead_);
}

void RowArrival::asked(int rows) {
  {
    std::lock_guard lock(mutex_);
    // With `ahead_` 4, asking for row 10 allows 14 rows; the limit never moves back.
    if (!paced_ || rows + ahead_ <= wanted_) return;
    wanted_ = rows + ahead_;
  }
  wantedChanged_.notify_all();
}

void RowArrival::unpace() {
  {
    std::lock_guard lock(mutex_);
    paced_ = false;
  }
  wantedChanged_.notify_all();
}

int RowArrival::rowsWanted() const {
  std::lock_guard lock(mutex_);
  return paced_ ? std::min(wanted_, height_) : height_;
}

void RowArrival::waitUntilWanted(int row) const {
  std::unique_lock lock(mutex_);
  wantedChanged_.wait(lock, [&] { return !paced_ || row < wanted_; });
}

} // namespace imageio
