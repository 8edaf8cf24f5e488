/*
 * Builds the upright picture by walking the output in row order and computing, for each output
 * pixel, which source pixel belongs there. Pixels are copied as whole byte groups, so the layout
 * is kept and the output rows are packed without padding.
 */
#include "platform/imageio/OrientationTransform.h"

#include <cstring>
#include <vector>

namespace imageio {

graphics::ImageRef OrientationTransform::apply(const graphics::ImageRef& image, int orientation) {
  if (!image || orientation < 2 || orientation > 8) return image;
  const int w = image->width(), h = image->height();
  // Orientations 5 to 8 exchange the axes, so a 3x2 image becomes 2x3, dx stays below h and dy
  // below w.
  const bool swaps = orientation >= 5;
  const int outWidth = swaps ? h : w, outHeight = swaps ? w : h;
  const int pixelBytes = image->bytesPerPixel();
  const size_t outRow = size_t(outWidth) * pixelBytes;
  std::vector<uint8_t> out(outRow * size_t(outHeight));
  for (int dy = 0; dy < outHeight; ++dy) {
    uint8_t* o = out.data() + size_t(dy) * outRow;
    for (int dx = 0; dx < outWidth; ++dx, o += pixelBytes) {
      int sx = dx, sy = dy;
      switch (orientation) {
      case 2:
        sx = w - 1 - dx;
        break;
      case 3:
        sx = w - 1 - dx, sy = h - 1 - dy;
        break;
      case 4:
        sy = h - 1 - dy;
        break;
      case 5:
        sx = dy, sy = dx;
        break;
      case 6:
        // For w=3, h=2, output (0,0) reads source (0,1): the bottom left corner moves to the top
        // left.
        sx = dy, sy = h - 1 - dx;
        break;
      case 7:
        sx = w - 1 - dy, sy = h - 1 - dx;
        break;
      case 8:
        sx = w - 1 - dy, sy = dx;
        break;
      default:
        break;
      }
      std::memcpy(o, image->row(sy) + size_t(sx) * pixelBytes, size_t(pixelBytes));
    }
  }
  return graphics::Image::create(outWidth, outHeight, image->layout(), outRow, std::move(out));
}

} // namespace imageio
