#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// Blurred copies of a picture, kept between the renders of one photo, the browser's
// thumbnails and the previews, so that looks that blur the same picture the same way
// blur it once: box blurs (fast_blur_argb of its bytes 1..3, in both directions or along
// one) and blurred-edges images (fast_blur_ed_argb). An entry is found by the kind of blur, the
// picture's size, a digest of all its bytes and the radius. The cache holds at most kCapacity
// entries and drops the oldest first, so a new photo's blurs push out the last one's. Thread-safe
// (thumbnails render on worker threads): a caller asking for a blur that another thread is making
// waits for it.
class BlurredSourceCache {
public:
  // width × height × 4 bytes.
  using Picture = std::shared_ptr<const uint8_t[]>;
  // Two: looks of one photo alternate between a couple of radii and kinds.
  static constexpr size_t kCapacity = 2;

  // Vertical and Horizontal: the box blur along the columns or the rows only.
  enum class Kind { Box, BlurredEdges, Vertical, Horizontal };

  static BlurredSourceCache& shared();

  // The blur of the width × height ARGB source (rows width × 4 bytes); byte 0 of its
  // pixels is 0. Null for an empty source.
  Picture blurred(const uint8_t* source, int32_t width, int32_t height, int32_t radius);
  // The blurred-edges image (fast_blur_ed_argb, byte 0 the edge map) of the source, made
  // into a picture of zeros. Null for an empty source.
  Picture blurredEdges(const uint8_t* source, int32_t width, int32_t height, int32_t radius);
  // The picture of the given kind.
  Picture picture(Kind kind, const uint8_t* source, int32_t width, int32_t height, int32_t radius);
  void clear();

private:
  struct Entry {
    Kind kind;
    int32_t width, height, radius;
    uint64_t digest;
    Picture picture;
  };

  static uint64_t digestOf(const uint8_t* source, int32_t width, int32_t height);

  std::mutex m_mutex;
  std::deque<Entry> m_entries;
};
