#include "kernels/WorkingImage.h"

#include "kernels/ClaimedWork.h"
#include "kernels/VoronoiTiles.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/LargePages.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using graphics::BitmapContext;
using graphics::PixelLayout;

graphics::BitmapContext* CreateARGBBitmapContextAlphaSkip(int width, int height, int skip) {
  // There are no colour-space objects to allocate here; every bitmap is device RGB.
  const size_t bytesPerRow = size_t(width > 0 ? width : 0) * 4;
  const size_t byteCount = bytesPerRow * size_t(height > 0 ? height : 0);
  auto* data = static_cast<uint8_t*>(graphics::callocLargePages(byteCount));
  if (!data) {
    std::fputs("Memory not allocated!", stderr);
    return nullptr;
  }
  const PixelLayout layout = skip ? PixelLayout::XRGB8 : PixelLayout::ARGB8;
  auto context = BitmapContext::createWithData(data, width, height, bytesPerRow, layout);
  if (!context) {
    std::free(data);
    std::fputs("Context not created!", stderr);
    return nullptr;
  }
  return context.release();
}

graphics::BitmapContext* CreateARGBBitmapContext(int width, int height) {
  return CreateARGBBitmapContextAlphaSkip(width, height, 1);
}

namespace {

size_t gridBufferSize(int32_t width, int32_t height) {
  return (size_t(width) + 1) * 4 * (size_t(height) + 1);
}

int32_t ceilDiv(int32_t value, uint32_t step) {
  return int32_t((uint64_t(value) + step - 1) / step);
}

// A step of 0 (an image smaller than the target) samples every pixel.
uint32_t stepFor(double scale) {
  const float floored = std::floor(float(scale));
  const uint32_t step = floored >= 1.0f ? uint32_t(floored) : 0u;
  return step == 0 ? 1 : step;
}

bool allocateGrid(PreviewGrid& grid, int32_t width, int32_t height, uint32_t step) {
  grid.stepX = grid.stepY = int32_t(step);
  grid.width = ceilDiv(width, step);
  grid.height = ceilDiv(height, step);
  grid.data = static_cast<uint8_t*>(std::malloc(gridBufferSize(grid.width, grid.height)));
  return grid.data != nullptr;
}

void freeGrid(PreviewGrid& grid) {
  std::free(grid.data);
  grid.data = nullptr;
}

// Skip-first bitmaps must carry 255 in byte 0: the pixel path writes black where it is 0.
void markOpaque(uint8_t* data, size_t pixelCount) {
  // Two pixels a word, whatever the byte order: the compiler widens the loop.
  static constexpr uint8_t kPairBytes[8] = {255, 0, 0, 0, 255, 0, 0, 0};
  uint64_t pair;
  std::memcpy(&pair, kPairBytes, sizeof pair);
  size_t i = 0;
  for (; i + 2 <= pixelCount; i += 2) {
    uint64_t word;
    std::memcpy(&word, data + i * 4, sizeof word);
    word |= pair;
    std::memcpy(data + i * 4, &word, sizeof word);
  }
  if (i < pixelCount) data[i * 4] = 255;
}

// Draws `source` into the working bitmap `context` and marks it opaque. An opaque source
// lands pixel for pixel, so runs of rows can be drawn at once, each through a context of
// its own over its rows of the same memory. The threads claim short runs one after another
// (one the machine holds back delays no fixed share), fault in the picture's fresh pages
// side by side, and mark each run while it is still in cache.
void drawWorkingImage(BitmapContext& context, const graphics::ImageRef& source) {
  const int width = source->width();
  const int height = source->height();
  uint8_t* data = context.data();
  const size_t bytesPerRow = size_t(width) * 4;
  std::atomic<bool> banded{!source->hasAlpha()};
  if (banded) {
    constexpr int kRowsPerRun = 16;
    const int runs = (height + kRowsPerRun - 1) / kRowsPerRun;
    runClaimed(runs, int64_t(width) * kRowsPerRun, [&](const auto& claim) {
      for (int run = claim(); run >= 0 && banded; run = claim()) {
        const int first = run * kRowsPerRun, end = std::min(height, first + kRowsPerRun);
        uint8_t* rows = data + size_t(first) * bytesPerRow;
        auto band =
            BitmapContext::createWithData(rows, width, end - first, bytesPerRow, context.layout());
        if (!band) {
          banded = false;
          return;
        }
        // The band's memory rows are the image's rows first .. end; y counts up from the
        // band's bottom edge.
        band->drawImage(graphics::Rect(0, end - height, width, height), source);
        markOpaque(rows, size_t(width) * size_t(end - first));
      }
    });
  }
  if (!banded) {
    context.drawImage(graphics::Rect(0, 0, width, height), source);
    markOpaque(data, size_t(width) * size_t(height));
  }
}

// The pixels of a tightly packed XRGB8 image that nothing else holds, for the caller to
// own; null otherwise, the image left as it was.
uint8_t* lendablePixels(graphics::ImageRef& image) {
  const bool working =
      image->layout() == PixelLayout::XRGB8 && image->bytesPerRow() == size_t(image->width()) * 4;
  return working ? graphics::Image::takePixels(image) : nullptr;
}

// Byte 0 of every pixel to 255, in bands of rows.
void markOpaqueInBands(uint8_t* data, int width, int height) {
  constexpr int kMinBandRows = 16;
  foundation::runInRowBands(height, kMinBandRows, width, [&](int first, int end) {
    markOpaque(data + size_t(first) * size_t(width) * 4, size_t(width) * size_t(end - first));
  });
}

} // namespace

WorkingImage::~WorkingImage() {
  clear();
}

graphics::Size WorkingImage::previewSize() const {
  switch (previewQuality_) {
  case 0:
    return {640, 480};
  case 2:
    return {1024, 768};
  default:
    return {800, 600};
  }
}

void WorkingImage::setPicture(uint8_t* buffer, int32_t w, int32_t h, BitmapContext* bitmap) {
  data = buffer;
  width = w;
  height = h;
  bytesPerRow = bytesPerPixel * w;
  context = bitmap;
}

bool WorkingImage::buildGrids() {
  const graphics::Size target = previewSize();
  const int32_t q = height / width;
  const double scale = target.height / target.width > double(q) ? double(height) / target.height
                                                                : double(width) / target.width;
  const double smallScale = q < 1 ? double(height) / 400.0 : double(width) / 450.0;
  const bool allocated = allocateGrid(preview, width, height, stepFor(scale)) &&
                         allocateGrid(smallPreview, width, height, stepFor(smallScale));
  if (allocated) return true;
  freeGrid(preview);
  freeGrid(smallPreview);
  std::fputs("Memory not allocated!", stderr);
  return false;
}

bool WorkingImage::build(const ImagePtr& image) {
  if (built_) return true;
  const graphics::ImageRef source = image ? image->CGImage() : nullptr;
  if (!source) return false;
  BitmapContext* bitmap = CreateARGBBitmapContext(source->width(), source->height());
  if (!bitmap) return false;
  if (!bitmap->data()) {
    delete bitmap;
    return false;
  }
  drawWorkingImage(*bitmap, source);
  return publish(bitmap);
}

bool WorkingImage::buildAdopting(graphics::ImageRef image) {
  if (built_) return true;
  if (!image) return false;
  const int w = image->width();
  const int h = image->height();
  uint8_t* pixels = lendablePixels(image);
  if (!pixels) return build(graphics::NSImage::imageWithCGImage(std::move(image)));
  auto bitmap = BitmapContext::createWithData(pixels, w, h, size_t(w) * 4, PixelLayout::XRGB8);
  if (!bitmap) {
    std::free(pixels);
    return false;
  }
  markOpaqueInBands(pixels, w, h);
  return publish(bitmap.release());
}

bool WorkingImage::publish(BitmapContext* bitmap) {
  uint8_t* pixels = bitmap->data();
  setPicture(pixels, bitmap->width(), bitmap->height(), bitmap);
  // The grids are allocated before the picture counts as built, so a failure leaves
  // nothing behind.
  if (!buildGrids()) {
    delete bitmap;
    std::free(pixels);
    setPicture(nullptr, 0, 0, nullptr);
    return false;
  }
  built_ = true;
  return true;
}

graphics::ImageRef WorkingImage::takePicture() {
  graphics::ImageRef image;
  if (built_ && !lent_ && data && width > 0 && height > 0) {
    // Byte 0 is ignored: the picture is opaque.
    const PixelLayout layout = context ? context->layout() : PixelLayout::XRGB8;
    image = graphics::Image::adopt(width, height, layout, size_t(width) * 4, data);
    data = nullptr; // the image has it now, or freed it
  }
  clear();
  return image;
}

bool WorkingImage::lend(uint8_t* pixels, int32_t w, int32_t h) {
  if (built_ || !pixels || w <= 0 || h <= 0) return false;
  setPicture(pixels, w, h, nullptr);
  lent_ = true;
  built_ = true;
  return true;
}

void WorkingImage::clear() {
  if (!built_) return;
  delete context;
  if (!lent_) std::free(data);
  lent_ = false;
  setPicture(nullptr, 0, 0, nullptr);
  freeGrid(preview);
  freeGrid(smallPreview);
  dropSpareBuffer();
  // The spare arrays are sized for this photo's tiles.
  VoronoiTiles::dropSpare();
  readOnce_ = false;
  built_ = false;
}

void WorkingImage::dropSpareBuffer() {
  std::free(spareBuffer_);
  spareBuffer_ = nullptr;
  spareBytes_ = 0;
}

uint8_t* WorkingImage::takeResultBuffer(size_t bytes) {
  if (spareBuffer_ && spareBytes_ == bytes) {
    uint8_t* buffer = spareBuffer_;
    spareBuffer_ = nullptr;
    spareBytes_ = 0;
    return buffer;
  }
  dropSpareBuffer();
  return static_cast<uint8_t*>(graphics::mallocPopulated(bytes));
}

void WorkingImage::giveBackResultBuffer(uint8_t* buffer, size_t bytes) {
  if (!buffer || buffer == spareBuffer_) return;
  dropSpareBuffer();
  spareBuffer_ = buffer;
  spareBytes_ = bytes;
}

bool WorkingImage::adopt(uint8_t* buffer) {
  if (!buffer || lent_) return false;
  if (buffer == data) return true;

  int32_t w = width;
  int32_t h = height;
  const bool isPreview = buffer == preview.data;
  const bool isSmallPreview = buffer == smallPreview.data;
  if (isPreview) {
    w = preview.width;
    h = preview.height;
  } else if (isSmallPreview) {
    w = smallPreview.width;
    h = smallPreview.height;
  }

  // The old buffer and context stay in place until the new context exists.
  const PixelLayout layout = context ? context->layout() : PixelLayout::XRGB8;
  auto bitmap = BitmapContext::createWithData(buffer, w, h, size_t(w) * 4, layout);
  if (!bitmap) return false;

  if (isPreview) preview.data = nullptr;
  if (isSmallPreview) smallPreview.data = nullptr;
  // Nothing reads the old picture once the new one is in place: of the same size, it
  // becomes the buffer of the next run's result.
  if (w == width && h == height)
    giveBackResultBuffer(data, size_t(width) * size_t(height) * 4);
  else
    std::free(data);
  delete context;
  setPicture(buffer, w, h, bitmap.release());
  return true;
}

WorkingImage::ImagePtr WorkingImage::resultImage(int type) const {
  const uint8_t* pixels = data;
  int32_t w = width;
  int32_t h = height;
  if (type == 1 && preview.data) {
    pixels = preview.data;
    w = preview.width;
    h = preview.height;
  } else if (type == 2 && smallPreview.data) {
    pixels = smallPreview.data;
    w = smallPreview.width;
    h = smallPreview.height;
  }
  if (!pixels || w <= 0 || h <= 0) return nullptr;

  // A skip-first copy: byte 0 is ignored and the picture is opaque.
  const PixelLayout layout = context ? context->layout() : PixelLayout::XRGB8;
  auto bitmap = graphics::Image::copy(w, h, layout, size_t(w) * 4, pixels);
  if (!bitmap) return nullptr;
  // Sized in pixels whatever the screen: the size is what every save and frame goes by.
  return graphics::NSImage::imageWithCGImage(bitmap);
}
