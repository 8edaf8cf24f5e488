#include "effects/StretchedOverlay.h"

#include <cmath>

namespace {

constexpr int kFixedScale = 1 << 16;
constexpr int kHalfPoint = 1 << 15;
// The context's span buffer: a row is fetched in pieces of this many pixels.
constexpr int kSpanPiece = 2048;
// Beyond this the fixed-point positions would need a different path.
constexpr int kLargestSide = 16384;

} // namespace

std::unique_ptr<StretchedOverlay> StretchedOverlay::make(graphics::ImageRef picture, int width,
                                                         int height) {
  if (!picture || !canStretch(*picture, width, height)) return nullptr;
  return std::unique_ptr<StretchedOverlay>(new StretchedOverlay(std::move(picture), width, height));
}

bool StretchedOverlay::canStretch(const graphics::Image& picture, int width, int height) {
  const int iw = picture.width(), ih = picture.height();
  if (picture.layout() != graphics::PixelLayout::RGBX8) return false;
  if (iw < 1 || ih < 1 || width > kLargestSide || height > kLargestSide) return false;
  // Only enlargements: a shrink is averaged first, a 1:1 draw is a plain copy.
  if (width < iw || height < ih || (width == iw && height == ih)) return false;
  // Beyond 256 times the context samples in floating point instead of fixed point.
  if (!hasFixedPointSteps(width, iw) || !hasFixedPointSteps(height, ih)) return false;
  for (int y = 0; y < ih; ++y) {
    const uint8_t* p = picture.row(y);
    for (int x = 0; x < iw; ++x)
      if (p[size_t(x) * 4 + 3] != 255) return false;
  }
  return true;
}

bool StretchedOverlay::hasFixedPointSteps(int holderSize, int pictureSize) {
  const double inverse = 1.0 / (double(holderSize) / double(pictureSize));
  const double squared = inverse * inverse;
  return squared < 1e4 && squared > 1.0 / 65536;
}

StretchedOverlay::StretchedOverlay(graphics::ImageRef picture, int width, int height)
    : m_picture(std::move(picture)), m_width(width), m_height(height),
      m_columns(tapsAlong(width, m_picture->width(), kSpanPiece)),
      m_rows(tapsAlong(height, m_picture->height(), 0)) {}

std::vector<StretchedOverlay::Tap> StretchedOverlay::tapsAlong(int holderSize, int pictureSize,
                                                               int restartEvery) {
  // The placement scales by holder ÷ picture; the context nudges it by 1/65536 of a pixel
  // before inverting, and samples pixel centres.
  const double scale = double(holderSize) / double(pictureSize);
  const double nudged = (1.0 / 65536) * scale;
  const double inverse = 1.0 / scale;
  const double offset = -nudged * inverse;
  const int step = int(inverse * kFixedScale);
  auto positionAt = [&](int v) {
    const double centre = v + 0.5;
    return int((inverse * centre + offset) * kFixedScale) - kHalfPoint;
  };

  std::vector<Tap> taps(static_cast<size_t>(holderSize));
  int position = 0;
  for (int v = 0; v < holderSize; ++v) {
    if (v == 0 || (restartEvery > 0 && v % restartEvery == 0) || restartEvery == 0)
      position = positionAt(v);
    Tap& tap = taps[size_t(v)];
    tap.first = position >> 16;
    if (tap.first < 0) {
      tap.first = tap.second = 0;
    } else if (tap.first >= pictureSize - 1) {
      tap.first = tap.second = pictureSize - 1;
    } else {
      tap.second = tap.first + 1;
    }
    tap.weight = uint32_t(position & 0xffff) >> 8;
    position += step;
  }
  return taps;
}

int64_t StretchedOverlay::sampledIndex(int v, int of, int size) {
  if (of <= 0) return -1;
  const float position = float(v) / float(of) * float(uint64_t(size));
  if (!std::isfinite(position)) return -1;
  const int64_t index = int64_t(std::trunc(position));
  return index >= 0 && index < size ? index : -1;
}

int64_t StretchedOverlay::sampledColumn(int x, int w) const {
  return sampledIndex(x, w, m_width);
}

int64_t StretchedOverlay::sampledRow(int y, int h) const {
  return sampledIndex(y, h, m_height);
}

void StretchedOverlay::sampleLine(int64_t along, bool transposed, const int64_t* across,
                                  int32_t count, uint8_t* out) const {
  // The line's two picture rows (or columns) are blended or gathered once, then each pixel.
  thread_local std::vector<uint8_t> line;
  line.resize(transposed ? size_t(pictureHeight()) * 8 : size_t(pictureWidth()) * 4);
  if (transposed)
    columnsOf(along, line.data());
  else
    blendRowsOf(along, line.data());
  for (int32_t n = 0; n < count; ++n, out += 4) {
    if (across[n] < 0)
      std::fill_n(out, 4, uint8_t(0));
    else if (transposed)
      pixelInColumn(line.data(), along, across[n], out);
    else
      pixelInRow(line.data(), across[n], out);
  }
}
