#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>

namespace imageio {

// What the markers of a JPEG file tell before libjpeg sees it: the ICC profile split over
// APP2 segments, and how many scans the image data is cut into. Other APP2 segments are
// passed over without being kept, and a profile claiming more pieces or bytes than the
// format allows is dropped, so a flood of segments costs one pass over the file.
struct JpegSegments {
  foundation::Data iccProfile; // empty without a complete, consistent profile
  int scanCount = 0;
  // The first scan's restart interval, in blocks; 0 when its data never restarts.
  int restartInterval = 0;

  // The profile's pieces are numbered with one byte each.
  static constexpr int kMaxIccPieces = 255;
  // More scans than any encoder writes (a progressive file has about ten, a custom
  // scan script a few dozen): such a file costs minutes to decode for nothing.
  static constexpr int kMaxScans = 300;

  // Counting stops a little past kMaxScans.
  static JpegSegments read(const uint8_t* data, size_t size);
};

} // namespace imageio
