/*
 * Turns images of any layout into rows of straight RGBA samples. The constructor picks one row
 * converter, a template instance for the layout and the sample depth. Images with alpha are
 * converted at once, in parallel bands, into samples_; for others the row() functions convert on
 * request, into a held row or the caller's buffer. The finish step, where given, runs on each row
 * after its conversion.
 */
#include "platform/imageio/StraightPixels.h"

#include "platform/foundation/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace imageio {
namespace {

using graphics::PixelLayout;

// Multiplying by 257 repeats the byte, so 0 stays 0, 0x80 becomes 0x8080 and 255 becomes exactly
// 65535.
uint32_t widen(uint8_t v) {
  return uint32_t(v) * 257;
}

uint32_t fromFloat(float v) {
  // Written as a negated test so that NaN gives 0 too. Values of 1 and more are cut to 65535; 0.5
  // gives 32767.5, rounded to 32768.
  if (!(v > 0)) return 0;
  if (v >= 1) return 65535;
  return uint32_t(std::lround(v * 65535.0f));
}

Sample16 readPixel(const graphics::Image& image, const uint8_t* p) {
  switch (image.layout()) {
  case PixelLayout::XRGB8:
    return {widen(p[1]), widen(p[2]), widen(p[3]), 65535};
  case PixelLayout::ARGB8:
    return {widen(p[1]), widen(p[2]), widen(p[3]), widen(p[0])};
  case PixelLayout::RGBX8:
    return {widen(p[0]), widen(p[1]), widen(p[2]), 65535};
  case PixelLayout::BGRX8:
    return {widen(p[2]), widen(p[1]), widen(p[0]), 65535};
  case PixelLayout::RGBA8:
    return {widen(p[0]), widen(p[1]), widen(p[2]), widen(p[3])};
  case PixelLayout::Gray8:
    return {widen(p[0]), widen(p[0]), widen(p[0]), 65535};
  case PixelLayout::RGBA16: {
    uint16_t s[4];
    // Copied rather than read through a cast pointer, so `p` needs no particular alignment.
    std::memcpy(s, p, sizeof s);
    return {s[0], s[1], s[2], s[3]};
  }
  case PixelLayout::RGBAFloat: {
    float f[4];
    std::memcpy(f, p, sizeof f);
    return {fromFloat(f[0]), fromFloat(f[1]), fromFloat(f[2]), fromFloat(f[3])};
  }
  }
  // A layout not listed above reads as opaque black.
  return {0, 0, 0, 65535};
}

// Undoes premultiplication at the source's own precision, so 8-bit pixels come
// back exactly.
uint32_t unpremultiply(uint32_t c, uint32_t a, uint32_t maxValue) {
  if (a == maxValue) return c;
  // Nothing can be recovered at zero alpha, and the division below needs a nonzero one.
  if (a == 0) return 0;
  // Adding a / 2 rounds to nearest: c = 64, a = 128 at 8 bits gives (16320 + 64) / 128 = 128. The
  // minimum catches colours stored larger than their alpha.
  return std::min<uint32_t>(maxValue, uint32_t((uint64_t(c) * maxValue + a / 2) / a));
}

template <int Bits> void store(uint8_t* out, int x, const uint32_t (&v)[4]) {
  if constexpr (Bits == 16) {
    uint16_t* out16 = reinterpret_cast<uint16_t*>(out) + size_t(x) * 4;
    for (int c = 0; c < 4; ++c)
      out16[c] = uint16_t(v[c]);
  } else {
    for (int c = 0; c < 4; ++c)
      out[size_t(x) * 4 + c] = uint8_t(v[c]);
  }
}

// 8-bit layouts: the byte offsets of red, green, blue and alpha (A < 0: none) in a
// pixel of `Stride` bytes. Works on the 8-bit values the image holds.
template <int R, int G, int B, int A, int Stride, int Bits>
bool convert8(const uint8_t* in, int width, uint8_t* out) {
  constexpr uint32_t scale = Bits == 16 ? 257 : 1;
  bool opaque = true;
  for (int x = 0; x < width; ++x, in += Stride) {
    // The inner choice keeps the index from being negative in instances without alpha, where that
    // branch is compiled but not taken.
    const uint32_t a = A < 0 ? 255u : in[A < 0 ? 0 : A];
    // Alpha is scaled here, but the colours only after unpremultiplying, which works on 8-bit
    // values: colour 64 at alpha 128 becomes 128, then 128 * 257 = 32896 at 16 bits.
    uint32_t v[4] = {in[R], in[G], in[B], a * scale};
    if constexpr (A >= 0) {
      opaque = opaque && a == 255;
      for (int c = 0; c < 3; ++c)
        v[c] = unpremultiply(v[c], a, 255);
    }
    for (int c = 0; c < 3; ++c)
      v[c] *= scale;
    store<Bits>(out, x, v);
  }
  return opaque;
}

Sample16 read16(const uint8_t* p) {
  uint16_t s[4];
  std::memcpy(s, p, sizeof s);
  return {s[0], s[1], s[2], s[3]};
}

Sample16 readFloat(const uint8_t* p) {
  float f[4];
  std::memcpy(f, p, sizeof f);
  return {fromFloat(f[0]), fromFloat(f[1]), fromFloat(f[2]), fromFloat(f[3])};
}

// Wider layouts, read as 16-bit samples of `Stride` bytes per pixel.
template <Sample16 (*Read)(const uint8_t*), int Stride, int Bits>
bool convertWide(const uint8_t* in, int width, uint8_t* out) {
  bool opaque = true;
  for (int x = 0; x < width; ++x, in += Stride) {
    const Sample16 s = Read(in);
    uint32_t v[4] = {unpremultiply(s.r, s.a, 65535), unpremultiply(s.g, s.a, 65535),
                     unpremultiply(s.b, s.a, 65535), s.a};
    // Judged on the 16-bit alpha, before any narrowing.
    opaque = opaque && s.a == 65535;
    // Narrowed only after unpremultiplying, to round from the finer value: 32768 gives (8355840 +
    // 32767) / 65535 = 128.
    if constexpr (Bits == 8)
      for (uint32_t& c : v)
        c = (c * 255 + 32767) / 65535;
    store<Bits>(out, x, v);
  }
  return opaque;
}

// Fills the row with opaque black without reading the input, as readPixel() does for such layouts.
template <int Bits> bool convertUnknown(const uint8_t*, int width, uint8_t* out) {
  const uint32_t v[4] = {0, 0, 0, Bits == 16 ? 65535u : 255u};
  for (int x = 0; x < width; ++x)
    store<Bits>(out, x, v);
  return true;
}

// Chosen once per image: the rows then convert without asking the layout per pixel.
template <int Bits> StraightPixels::RowConverter converterFor(PixelLayout layout) {
  switch (layout) {
  case PixelLayout::XRGB8:
    return convert8<1, 2, 3, -1, 4, Bits>;
  case PixelLayout::ARGB8:
    return convert8<1, 2, 3, 0, 4, Bits>;
  case PixelLayout::RGBX8:
    return convert8<0, 1, 2, -1, 4, Bits>;
  case PixelLayout::BGRX8:
    return convert8<2, 1, 0, -1, 4, Bits>;
  case PixelLayout::RGBA8:
    return convert8<0, 1, 2, 3, 4, Bits>;
  case PixelLayout::Gray8:
    // One byte per pixel, read for all three colours.
    return convert8<0, 0, 0, -1, 1, Bits>;
  case PixelLayout::RGBA16:
    return convertWide<read16, 8, Bits>;
  case PixelLayout::RGBAFloat:
    return convertWide<readFloat, 16, Bits>;
  }
  return convertUnknown<Bits>;
}

// Bands of about 256K pixels, one per thread at most.
int bandCountFor(int rows, int64_t pixelsPerRow) {
  constexpr int64_t kPixelsPerBand = int64_t(1) << 18;
  // A 4000 by 3000 image has 12000000 / 262144 = 45 bands of work, then cut to the thread count
  // and the number of rows. Small images get one band.
  const int64_t byWork = std::max<int64_t>(1, int64_t(rows) * pixelsPerRow / kPixelsPerBand);
  return int(
      std::min({byWork, int64_t(foundation::parallelThreadCount()), int64_t(std::max(rows, 1))}));
}

} // namespace

Sample16 storedPixel16(const graphics::Image& image, int x, int y) {
  return readPixel(image, image.row(y) + size_t(x) * image.bytesPerPixel());
}

// Any depth but 16 is taken as 8. bits_ is declared before convert_ and so is set first, which the
// choice of converter relies on.
StraightPixels::StraightPixels(const graphics::Image& image, int bitsPerSample, RowFinish finish)
    : image_(image), width_(image.width()), height_(image.height()),
      bits_(bitsPerSample == 16 ? 16 : 8),
      convert_(bits_ == 16 ? converterFor<16>(image.layout()) : converterFor<8>(image.layout())),
      finish_(std::move(finish)) {
  if (image.hasAlpha()) {
    samples_.resize(rowBytes() * size_t(height_));
    fill();
  } else {
    row_.resize(rowBytes());
  }
  // Must follow fill(), which sets opaque_ from the source's alpha alone and knows nothing of
  // alpha the finish step brings in.
  if (finish_.givesAlpha) opaque_ = false;
}

void StraightPixels::convertRow(int y, uint8_t* out) const {
  // The converter's answer on opacity is dropped: this path serves layouts without alpha, for
  // which opaque_ starts out true.
  convert_(image_.row(y), width_, out);
  if (finish_) finish_.apply(y, out, width_, bits_);
}

const uint8_t* StraightPixels::row(int y) const {
  if (!samples_.empty()) return samples_.data() + size_t(y) * rowBytes();
  // Asking for the same row again costs nothing. Another row overwrites row_, and as this changes
  // members, threads must use the overload with a buffer.
  if (rowHeld_ != y) {
    convertRow(y, row_.data());
    rowHeld_ = y;
  }
  return row_.data();
}

const uint8_t* StraightPixels::row(int y, std::vector<uint8_t>& buffer) const {
  if (!samples_.empty()) return samples_.data() + size_t(y) * rowBytes();
  buffer.resize(rowBytes());
  convertRow(y, buffer.data());
  return buffer.data();
}

void StraightPixels::fill() {
  const int bands = bandCountFor(height_, width_);
  // One char per band, not vector<bool>, whose packed bits would make bands on different threads
  // write the same byte.
  std::vector<char> bandOpaque(size_t(bands), 1);
  foundation::runInBands(height_, bands, [&](int band, int first, int end) {
    bool opaque = true;
    for (int y = first; y < end; ++y) {
      uint8_t* out = samples_.data() + size_t(y) * rowBytes();
      // The conversion stands left of && so that it runs for every row; the other way round, rows
      // after the first transparent one would stay unconverted.
      opaque = convert_(image_.row(y), width_, out) && opaque;
      if (finish_) finish_.apply(y, out, width_, bits_);
    }
    bandOpaque[size_t(band)] = opaque;
  });
  opaque_ = std::all_of(bandOpaque.begin(), bandOpaque.end(), [](char o) { return o; });
}

} // namespace imageio
