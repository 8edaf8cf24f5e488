#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// Box-blurred copies of a picture (fast_blur_argb of its bytes 1..3), kept between the
// renders of one photo, the browser's thumbnails and the previews, so that looks that
// blur the same picture by the same radius blur it once. An entry is found by the
// picture's size, a digest of all its bytes and the radius. The cache holds at most
// kCapacity entries and drops the oldest first, so a new photo's blurs push out the last
// one's. Thread-safe (thumbnails render on worker threads): a caller asking for a blur
// that another thread is making waits for it.
class BlurredSourceCache {
public:
  // width × height × 4 bytes.
  using Picture = std::shared_ptr<const uint8_t[]>;
  static constexpr size_t kCapacity = 1;

  static BlurredSourceCache& shared();

  // The blur of the width × height ARGB source (rows width × 4 bytes); byte 0 of its
  // pixels is 0. Null for an empty source.
  Picture blurred(const uint8_t* source, int32_t width, int32_t height, int32_t radius);
  void clear();

private:
  struct Entry {
    int32_t width, height, radius;
    uint64_t digest;
    Picture picture;
  };

  static uint64_t digestOf(const uint8_t* source, int32_t width, int32_t height);

  std::mutex m_mutex;
  std::deque<Entry> m_entries;
};
