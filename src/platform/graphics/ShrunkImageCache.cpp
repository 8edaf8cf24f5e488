/*
 * Keeps shrunk images in one list ordered by last use, with a running byte total, both guarded by
 * one mutex. A lookup moves its hit to the front and drops the dead entries it passes; an insert
 * adds at the front and evicts from the back.
 */
#include "platform/graphics/ShrunkImageCache.h"

namespace graphics::detail {

ShrunkImageCache& ShrunkImageCache::shared() {
  static ShrunkImageCache cache;
  return cache;
}

std::optional<QImage> ShrunkImageCache::find(const Image& source, int width, int height) {
  std::lock_guard guard(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    const ImageRef held = it->source.lock();
    if (!held) { // its image is gone, and no other image can match it
      const auto next = std::next(it);
      erase(it);
      it = next;
      continue;
    }
    if (held.get() == &source && it->width == width && it->height == height) {
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().shrunk;
    }
    ++it;
  }
  return std::nullopt;
}

void ShrunkImageCache::insert(const Image& source, int width, int height, const QImage& shrunk) {
  if (int64_t(width) * height > kMaxPixels || shrunk.isNull()) return;
  std::weak_ptr<const Image> weak = source.weak_from_this();
  if (weak.expired()) return; // not shared: nothing could find it again
  std::lock_guard guard(mutex_);
  entries_.push_front({std::move(weak), width, height, shrunk});
  bytes_ += shrunk.sizeInBytes();
  // At 4 bytes a pixel a result of kMaxPixels takes 1 MiB, so eight of them fill kMaxBytes long
  // before kCapacity matters.
  while (entries_.size() > kCapacity || bytes_ > kMaxBytes)
    erase(std::prev(entries_.end()));
}

// Call with mutex_ held. The size is subtracted first, while the entry still exists.
void ShrunkImageCache::erase(std::list<Entry>::iterator entry) {
  bytes_ -= entry->shrunk.sizeInBytes();
  entries_.erase(entry);
}

} // namespace graphics::detail
