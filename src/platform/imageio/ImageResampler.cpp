/*
 * Works out a fitted size and shrinks packed images to a given one. reduce feeds the source rows,
 * top to bottom, through the RowReducer that fills a DecodedImage, then passes that buffer to a
 * new Image. A sample size, channel count or target size it does not handle, or a failed
 * allocation, gives null.
 */
#include "platform/imageio/ImageResampler.h"

#include "platform/imageio/RowReducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imageio {

void ImageResampler::fittedSize(int width, int height, int maxPixelSize, int* fitWidth,
                                int* fitHeight) {
  *fitWidth = width;
  *fitHeight = height;
  const int longSide = std::max(width, height);
  if (maxPixelSize <= 0 || longSide <= maxPixelSize) return;
  // 4000 x 3000 fitted to 1000 gives 1000 x 750. The floor of 1 keeps a very thin picture from
  // losing its short side: for 5000 x 10 fitted to 100, the height would round to 0.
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
  if (components != 1 && components != 4) return nullptr;
  if (width < 1 || height < 1 || width > image.width() || height > image.height()) return nullptr;
  // The rows go through the decoders' reducer, as samples of that many channels.
  DecodedImage out;
  out.width = width;
  out.height = height;
  out.bitsPerSample = componentBytes * 8;
  out.model = components == 1 ? ColorModel::Gray : ColorModel::RGB;
  out.hasAlpha = components == 4;
  if (!out.allocate()) return nullptr;
  RowReducer rows(out, image.width(), image.height());
  const size_t rowBytes = size_t(image.width()) * size_t(image.bytesPerPixel());
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(rows.row(y), image.row(y), rowBytes);
    rows.commit(y);
  }
  rows.finish();
  return graphics::Image::adopt(width, height, image.layout(), out.rowBytes(),
                                out.pixels.release());
}

} // namespace imageio
