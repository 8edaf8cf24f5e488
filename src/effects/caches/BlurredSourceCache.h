#pragma once

#include "effects/caches/BlurredPicture.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// Blurred copies of a picture, kept between the renders of one photo, the browser's
// thumbnails and the previews, so that looks that blur the same picture the same way
// blur it once: box blurs (fast_blur_argb of its bytes 1..3, in both directions or along
// one) and blurred-edges images
// (fast_blur_ed_argb). An entry is found by the kind of blur, the picture's size, a
// digest of all its bytes, the radius and the grid step (previews and thumbnails need
// their grid's pixels only). The cache holds at most kCapacity full-size entries and
// kGridCapacity grid ones and drops the oldest first, so a new photo's blurs push out the
// last one's. Thread-safe (thumbnails render on worker threads): a caller asking for a blur
// that another thread is making waits for it.
class BlurredSourceCache {
public:
  // width × height × 4 bytes.
  using Picture = std::shared_ptr<const uint8_t[]>;
  // Two: looks of one photo alternate between a couple of radii and kinds.
  static constexpr size_t kCapacity = 2;
  // Grid pictures are small; every look's thumbnail and preview grids fit.
  static constexpr size_t kGridCapacity = 8;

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
  // The picture of the given kind at the pixels of a grid of `step` only, the same bytes
  // as the full-size one's there; a full-size one already made serves instead. Empty for
  // an empty source.
  BlurredPicture sampled(Kind kind, const uint8_t* source, int32_t width, int32_t height,
                         int32_t radius, int32_t step);
  void clear();
  // A digest of all the bytes of a width × height ARGB picture.
  static uint64_t digestOf(const uint8_t* source, int32_t width, int32_t height);

private:
  struct Entry {
    Kind kind;
    int32_t width, height, radius, step;
    uint64_t digest;
    Picture picture;
  };

  // An entry of the kind, photo and radius at the given step or at full size; null if none.
  const Entry* find(Kind kind, int32_t width, int32_t height, int32_t radius, uint64_t digest,
                    int32_t step) const;
  Picture makeFullSize(Kind kind, const uint8_t* source, int32_t width, int32_t height,
                       int32_t radius);
  Picture makeGrid(Kind kind, const uint8_t* source, int32_t width, int32_t height, int32_t radius,
                   int32_t step, uint64_t digest);
  // The edge map of the photo with this digest, one byte per pixel, kept for the next
  // grid of blurred edges.
  const uint8_t* edgePlane(const uint8_t* source, int32_t width, int32_t height, uint64_t digest);

  std::mutex m_mutex;
  std::deque<Entry> m_entries;
  std::unique_ptr<uint8_t[]> m_edgePlane;
  size_t m_edgePlaneBytes = 0;
  uint64_t m_edgePlaneDigest = 0;
  bool m_edgePlaneValid = false;
};
