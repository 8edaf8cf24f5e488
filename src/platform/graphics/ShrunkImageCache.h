#pragma once

#include "platform/graphics/Image.h"

#include <QImage>

#include <list>
#include <mutex>
#include <optional>

namespace graphics::detail {

// The last few images that smooth drawing shrank, by source image and size, so that drawing
// the same image at the same size again (a thumbnail of the same photo, a tile repeated
// along an edge) skips the conversion and the resampling. Only small results are kept, and
// an entry holds its source weakly: a closed photo is never kept alive here.
class ShrunkImageCache {
public:
  static ShrunkImageCache& shared();

  // Results larger than this many pixels are not kept; the least recently used go first
  // beyond kCapacity entries or kMaxBytes in all.
  static constexpr int64_t kMaxPixels = 1 << 18;
  static constexpr size_t kCapacity = 64;
  static constexpr int64_t kMaxBytes = int64_t(8) << 20;

  std::optional<QImage> find(const Image& source, int width, int height);
  void insert(const Image& source, int width, int height, const QImage& shrunk);

private:
  struct Entry {
    std::weak_ptr<const Image> source;
    int width = 0;
    int height = 0;
    QImage shrunk;
  };

  void erase(std::list<Entry>::iterator entry);

  std::mutex mutex_;
  std::list<Entry> entries_; // most recently used first
  int64_t bytes_ = 0;
};

} // namespace graphics::detail
