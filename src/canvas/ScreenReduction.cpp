#include "canvas/ScreenReduction.h"

#include "platform/foundation/ParallelRows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

graphics::ImageRef ScreenReduction::bitmapToDraw(const graphics::ImageRef& full,
                                                 graphics::Size drawnPixels) {
  if (!full) return nullptr;
  const int side = blockSide(*full, drawnPixels);
  if (side < 2) return full;
  if (source_.lock() == full && side_ == side && reduced_) return reduced_;
  graphics::ImageRef smaller = reduced(*full, side);
  if (!smaller) return full;
  source_ = full;
  side_ = side;
  reduced_ = smaller;
  return reduced_;
}

int ScreenReduction::blockSide(const graphics::Image& full, graphics::Size drawnPixels) {
  if (drawnPixels.width < 1 || drawnPixels.height < 1) return 1;
  const double ratio =
      std::min(full.width() / drawnPixels.width, full.height() / drawnPixels.height);
  int side = 1;
  while (side * 2 <= ratio)
    side *= 2;
  return side;
}

graphics::ImageRef ScreenReduction::reduced(const graphics::Image& full, int side) {
  if (graphics::bytesPerPixel(full.layout()) != 4 || graphics::bitsPerComponent(full.layout()) != 8)
    return nullptr;
  const int width = (full.width() + side - 1) / side;
  const int height = (full.height() + side - 1) / side;
  const size_t rowBytes = size_t(width) * 4;
  std::vector<uint8_t> pixels(rowBytes * size_t(height));
  foundation::runInRowBands(height, 1, int64_t(full.width()) * side, [&](int first, int end) {
    std::vector<uint32_t> sums(rowBytes);
    for (int y = first; y < end; ++y) {
      std::fill(sums.begin(), sums.end(), 0u);
      const int top = y * side;
      const int rows = std::min(side, full.height() - top);
      for (int row = top; row < top + rows; ++row) {
        const uint8_t* source = full.row(row);
        for (int block = 0; block < width; ++block) {
          const uint8_t* pixel = source + size_t(block) * size_t(side) * 4;
          const uint8_t* blockEnd = source + size_t(std::min((block + 1) * side, full.width())) * 4;
          uint32_t* sum = &sums[size_t(block) * 4];
          for (; pixel < blockEnd; pixel += 4)
            for (int byte = 0; byte < 4; ++byte)
              sum[byte] += pixel[byte];
        }
      }
      uint8_t* out = pixels.data() + rowBytes * size_t(y);
      for (int x = 0; x < width; ++x) {
        const uint32_t count = uint32_t(rows) * uint32_t(std::min(side, full.width() - x * side));
        for (int byte = 0; byte < 4; ++byte)
          out[size_t(x) * 4 + byte] = uint8_t((sums[size_t(x) * 4 + byte] + count / 2) / count);
      }
    }
  });
  return graphics::Image::create(width, height, full.layout(), rowBytes, std::move(pixels));
}
