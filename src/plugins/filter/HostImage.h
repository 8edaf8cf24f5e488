#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorvel {

// The filter area as read from the host: interleaved samples, `planes` per pixel, 8 or 16
// bits each (16-bit samples use the full 0-65535 range), rows without padding.
struct HostImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;
  int32_t bitsPerSample = 8;
  std::vector<uint8_t> samples;
  std::vector<uint8_t> iccProfile; // the document's profile, or empty
  float dpiX = 72.f;
  float dpiY = 72.f;
};

// The picture the application handed back: red, green and blue at 16 bits (0-65535) per
// sample, in the document's colour space.
struct ReturnedImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint16_t> rgb;
  std::vector<uint8_t> iccProfile; // the file's own profile, or empty
};

// Host 16-bit samples run from 0 to 32768; the image's from 0 to 65535. Both directions
// round to nearest, so a sample survives the round trip unchanged.
inline uint16_t hostToFull16(uint32_t host) {
  const uint32_t full = (std::min<uint32_t>(host, 32768u) * 65535u + 16384u) / 32768u;
  return uint16_t(full);
}
inline uint16_t fullToHost16(uint32_t full) {
  return uint16_t((full * 32768u + 32767u) / 65535u);
}
inline uint8_t fullTo8(uint32_t full) {
  return uint8_t((full * 255u + 32767u) / 65535u);
}

} // namespace quorvel
