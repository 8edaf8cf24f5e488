#include "platform/imageio/ImageResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace imageio {
namespace {

template <typename T>
void reduceRows(const graphics::Image& image, int width, int height, int components,
                std::vector<uint8_t>& out, size_t outRow) {
  const int sw = image.width(), sh = image.height();
  std::vector<int> x0(static_cast<size_t>(width)), x1(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    x0[size_t(x)] = int(int64_t(x) * sw / width);
    x1[size_t(x)] = std::max(x0[size_t(x)] + 1, int(int64_t(x + 1) * sw / width));
  }
  std::vector<uint64_t> sums(size_t(width) * components);
  for (int y = 0; y < height; ++y) {
    const int y0 = int(int64_t(y) * sh / height);
    const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * sh / height));
    std::fill(sums.begin(), sums.end(), 0);
    for (int sy = y0; sy < y1; ++sy) {
      const T* row = reinterpret_cast<const T*>(image.row(sy));
      for (int x = 0; x < width; ++x)
        for (int sx = x0[size_t(x)]; sx < x1[size_t(x)]; ++sx)
          for (int c = 0; c < components; ++c)
            sums[size_t(x) * components + c] += row[size_t(sx) * components + c];
    }
    T* o = reinterpret_cast<T*>(out.data() + size_t(y) * outRow);
    for (int x = 0; x < width; ++x) {
      const uint64_t count = uint64_t(x1[size_t(x)] - x0[size_t(x)]) * (y1 - y0);
      for (int c = 0; c < components; ++c)
        o[size_t(x) * components + c] = T((sums[size_t(x) * components + c] + count / 2) / count);
    }
  }
}

} // namespace

void ImageResampler::fittedSize(int width, int height, int maxPixelSize, int* fitWidth,
                                int* fitHeight) {
  *fitWidth = width;
  *fitHeight = height;
  const int longSide = std::max(width, height);
  if (maxPixelSize <= 0 || longSide <= maxPixelSize) return;
  const double scale = double(maxPixelSize) / longSide;
  *fitWidth = std::max(1, int(std::lround(width * scale)));
  *fitHeight = std::max(1, int(std::lround(height * scale)));
  if (width >= height) *fitWidth = maxPixelSize;
  if (height >= width) *fitHeight = maxPixelSize;
}

graphics::ImageRef ImageResampler::reduce(const graphics::Image& image, int width, int height) {
  const int componentBytes = image.bitsPerComponent() / 8;
  if (componentBytes != 1 && componentBytes != 2) return nullptr;
  const int components = image.bytesPerPixel() / componentBytes;
  const size_t outRow = size_t(width) * image.bytesPerPixel();
  std::vector<uint8_t> out(outRow * size_t(height));
  if (componentBytes == 2)
    reduceRows<uint16_t>(image, width, height, components, out, outRow);
  else
    reduceRows<uint8_t>(image, width, height, components, out, outRow);
  return graphics::Image::create(width, height, image.layout(), outRow, std::move(out));
}

} // namespace imageio
