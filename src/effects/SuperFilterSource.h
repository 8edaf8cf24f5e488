#pragma once

#include <cstdint>

class WorkingImage;

// What a cached whole-image stage of the adjustments effect was built from: the size of
// the working image and a checksum of its rows (all of them in images of up to
// 1023 rows; in larger ones about 512 rows spread evenly and the last row). A new photo,
// or a working image replaced by a finished render, gives another source even where the
// buffer's address is reused.
struct SuperFilterSource {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t checksum = 0;

  // The working image as it stands (all zero without one).
  static SuperFilterSource current(const WorkingImage& image);

  bool operator==(const SuperFilterSource&) const = default;
};
