/*
 * Keeps the waiting items in a vector, oldest at the front.
 */
#include "engine/ThumbnailQueue.h"

#include <algorithm>

bool ThumbnailQueue::contains(const Item& item) const {
  return std::find(items_.begin(), items_.end(), item) != items_.end();
}

void ThumbnailQueue::append(Item item) {
  items_.push_back(std::move(item));
  exists_ = true;
}

void ThumbnailQueue::remove(const Item& item) {
  std::erase(items_, item);
}

void ThumbnailQueue::trimTo(size_t limit) {
  // Returning here keeps the unsigned subtraction below from wrapping; 5 items with a limit of 3
  // lose the first 2.
  if (items_.size() <= limit) return;
  items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(items_.size() - limit));
}
