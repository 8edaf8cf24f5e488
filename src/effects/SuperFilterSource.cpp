#include "effects/SuperFilterSource.h"

#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kPrime = 0x100000001b3ull;
constexpr uint64_t kSeed = 0xcbf29ce484222325ull;
constexpr int kSampledRows = 512;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * kPrime;
}

// Four independent lanes over 8-byte words keep the multiplier busy.
uint64_t rowChecksum(const uint8_t* row, size_t bytes) {
  uint64_t lanes[4] = {kSeed, kSeed ^ 1, kSeed ^ 2, kSeed ^ 3};
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32)
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t word;
      std::memcpy(&word, row + i + lane * 8, 8);
      lanes[lane] = (lanes[lane] ^ word) * kPrime;
    }
  uint64_t h = mix(mix(lanes[0], lanes[1]), mix(lanes[2], lanes[3]));
  for (; i < bytes; ++i)
    h = (h ^ row[i]) * kPrime;
  return h;
}

} // namespace

SuperFilterSource SuperFilterSource::current(const WorkingImage& image) {
  if (!image.data || image.width < 1 || image.height < 1) return {};
  const size_t rowBytes = size_t(image.width) * size_t(WorkingImage::bytesPerPixel);
  // Every row of small images; about 512 evenly spread rows and the last row of large
  // ones, so a preview does not read the whole photo again. Every effect changes its
  // result throughout (a frame at least along all four edges), and a new photo does too.
  const int stride = std::max(1, image.height / kSampledRows);
  const int sampled = (image.height - 1) / stride + 1;
  uint64_t checksum = kSeed;
  for (int i = 0; i < sampled; ++i)
    checksum =
        mix(checksum, rowChecksum(image.data + size_t(i) * size_t(stride) * rowBytes, rowBytes));
  checksum = mix(checksum, rowChecksum(image.data + size_t(image.height - 1) * rowBytes, rowBytes));
  return {image.width, image.height, checksum};
}
