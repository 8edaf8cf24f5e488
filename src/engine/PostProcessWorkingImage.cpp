// The shared working image: the class operations of PostProcess that build, adopt,
// export and free it, and the bitmap-context constructors they use.
#include "engine/PostProcess.h"

#include "kernels/VoronoiTiles.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/LargePages.h"
#include "platform/graphics/NSImage.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

PixelLayout workingLayout() {
  return g_cgctx ? g_cgctx->layout() : PixelLayout::XRGB8;
}

size_t previewBufferSize(int32_t width, int32_t height) {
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

void setWorkingImage(uint8_t* data, int32_t width, int32_t height, BitmapContext* context) {
  gp_data = data;
  g_width = width;
  g_height = height;
  g_bpp = 32;
  g_bpp_dv = 4;
  g_bypr = 4 * width;
  g_bpc = 8;
  g_cgctx = context;
}

// Skip-first bitmaps must carry 255 in byte 0: the pixel path writes black where it is 0.
void markOpaque(uint8_t* data, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i)
    data[i * 4] = 255;
}

// Draws `source` into the working bitmap `context` and marks it opaque. An opaque source
// lands pixel for pixel, so bands of rows can be drawn at once, each through a context
// of its own over its rows of the same memory.
void drawWorkingImage(BitmapContext& context, const graphics::ImageRef& source) {
  const int width = source->width();
  const int height = source->height();
  uint8_t* data = context.data();
  const size_t bytesPerRow = size_t(width) * 4;
  std::atomic<bool> banded{!source->hasAlpha()};
  if (banded) {
    constexpr int kMinBandRows = 16;
    foundation::runInRowBands(height, kMinBandRows, width, [&](int first, int end) {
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
    });
  }
  if (!banded) {
    context.drawImage(graphics::Rect(0, 0, width, height), source);
    markOpaque(data, size_t(width) * size_t(height));
  }
}

// The next full-size run may render over the working image (setWorkingImageReadOnce).
bool workingImageReadOnce = false;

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

// A full-size buffer no one reads any more, kept so the next run's result lands in pages
// that are already mapped instead of faulting in a fresh allocation.
uint8_t* spareBuffer = nullptr;
size_t spareBytes = 0;

void dropSpareBuffer() {
  std::free(spareBuffer);
  spareBuffer = nullptr;
  spareBytes = 0;
}

void buildPreviews(int32_t width, int32_t height) {
  const graphics::Size target = PostProcess::getPreviewSize();
  const int32_t q = height / width;
  const double scale = target.height / target.width > double(q) ? double(height) / target.height
                                                                : double(width) / target.width;
  const uint32_t step = stepFor(scale);
  g_preview_step_x = g_preview_step_y = int32_t(step);
  g_preview_w = ceilDiv(width, step);
  g_preview_h = ceilDiv(height, step);
  gp_preview_buf = static_cast<uint8_t*>(std::malloc(previewBufferSize(g_preview_w, g_preview_h)));

  const double smallScale = q < 1 ? double(height) / 400.0 : double(width) / 450.0;
  const uint32_t smallStep = stepFor(smallScale);
  g_small_preview_step_x = g_small_preview_step_y = int32_t(smallStep);
  g_small_preview_w = ceilDiv(width, smallStep);
  g_small_preview_h = ceilDiv(height, smallStep);
  gp_small_preview_buf =
      static_cast<uint8_t*>(std::malloc(previewBufferSize(g_small_preview_w, g_small_preview_h)));
}

// Makes `context` (over its malloc'ed pixels, which it then owns) the working image.
bool publishWorkingImage(BitmapContext* context) {
  const int width = context->width();
  const int height = context->height();
  uint8_t* data = context->data();
  // The previews are allocated before anything is published, so a failure leaves the
  // globals as they were.
  buildPreviews(width, height);
  if (!gp_preview_buf || !gp_small_preview_buf) {
    std::free(gp_preview_buf);
    std::free(gp_small_preview_buf);
    gp_preview_buf = gp_small_preview_buf = nullptr;
    delete context;
    std::free(data);
    std::fputs("Memory not allocated!", stderr);
    return false;
  }
  setWorkingImage(data, width, height, context);
  g_global_pre_inited = true;
  return true;
}

} // namespace

graphics::Size PostProcess::getPreviewSize() {
  switch (g_preview_quality) {
  case 0:
    return {640, 480};
  case 2:
    return {1024, 768};
  default:
    return {800, 600};
  }
}

bool PostProcess::global_pre_init(const ImagePtr& image) {
  if (g_global_pre_inited) return true;
  const graphics::ImageRef source = image ? image->CGImage() : nullptr;
  if (!source) return false;
  BitmapContext* context = CreateARGBBitmapContext(source->width(), source->height());
  if (!context) return false;
  if (!context->data()) {
    delete context;
    return false;
  }
  graphics::populateLargePages(context->data(), context->bytesPerRow() * size_t(context->height()));
  drawWorkingImage(*context, source);
  return publishWorkingImage(context);
}

bool PostProcess::global_pre_init_adopting(graphics::ImageRef image) {
  if (g_global_pre_inited) return true;
  if (!image) return false;
  const int width = image->width();
  const int height = image->height();
  uint8_t* data = lendablePixels(image);
  if (!data) return global_pre_init(graphics::NSImage::imageWithCGImage(std::move(image)));
  auto context =
      BitmapContext::createWithData(data, width, height, size_t(width) * 4, PixelLayout::XRGB8);
  if (!context) {
    std::free(data);
    return false;
  }
  markOpaqueInBands(data, width, height);
  return publishWorkingImage(context.release());
}

void PostProcess::setWorkingImageReadOnce(bool once) {
  workingImageReadOnce = once;
}

bool PostProcess::rendersOverWorkingImage() const {
  return workingImageReadOnce && readsOnlyItsOwnPixel() && passes() == 1;
}

void PostProcess::global_clean() {
  if (!g_global_pre_inited) return;
  delete g_cgctx;
  g_cgctx = nullptr;
  std::free(gp_data);
  std::free(gp_preview_buf);
  std::free(gp_small_preview_buf);
  gp_data = gp_preview_buf = gp_small_preview_buf = nullptr;
  dropSpareBuffer();
  // The spare arrays are sized for this photo's tiles.
  VoronoiTiles::dropSpare();
  workingImageReadOnce = false;
  g_global_pre_inited = false;
}

graphics::ImageRef PostProcess::takeWorkingImage() {
  graphics::ImageRef image;
  if (g_global_pre_inited && gp_data && g_width > 0 && g_height > 0) {
    // Byte 0 is ignored: the picture is opaque.
    image =
        graphics::Image::adopt(g_width, g_height, workingLayout(), size_t(g_width) * 4, gp_data);
    gp_data = nullptr; // the image has it now, or freed it
  }
  global_clean();
  return image;
}

uint8_t* PostProcess::takeResultBuffer(size_t bytes) {
  if (spareBuffer && spareBytes == bytes) {
    uint8_t* buffer = spareBuffer;
    spareBuffer = nullptr;
    spareBytes = 0;
    return buffer;
  }
  dropSpareBuffer();
  return static_cast<uint8_t*>(graphics::mallocPopulated(bytes));
}

void PostProcess::giveBackResultBuffer(uint8_t* buffer, size_t bytes) {
  if (!buffer || buffer == spareBuffer) return;
  dropSpareBuffer();
  spareBuffer = buffer;
  spareBytes = bytes;
}

bool PostProcess::updateContextForData(uint8_t* buffer) {
  if (!buffer) return false;
  if (buffer == gp_data) return true;

  int32_t width = g_width;
  int32_t height = g_height;
  const bool isPreview = buffer == gp_preview_buf;
  const bool isSmallPreview = buffer == gp_small_preview_buf;
  if (isPreview) {
    width = g_preview_w;
    height = g_preview_h;
  } else if (isSmallPreview) {
    width = g_small_preview_w;
    height = g_small_preview_h;
  }

  // The old buffer and context stay in place until the new context exists.
  auto context =
      BitmapContext::createWithData(buffer, width, height, size_t(width) * 4, workingLayout());
  if (!context) return false;

  if (isPreview) gp_preview_buf = nullptr;
  if (isSmallPreview) gp_small_preview_buf = nullptr;
  // Nothing reads the old working image once the new one is in place: of the same size,
  // it becomes the buffer of the next run's result.
  if (width == g_width && height == g_height)
    giveBackResultBuffer(gp_data, size_t(g_width) * size_t(g_height) * 4);
  else
    std::free(gp_data);
  delete g_cgctx;
  setWorkingImage(buffer, width, height, context.release());
  return true;
}

bool PostProcess::updateContextForPreviewData() {
  return updateContextForData(gp_preview_buf);
}

bool PostProcess::updateContextForSmallPreviewData() {
  return updateContextForData(gp_small_preview_buf);
}

PostProcess::ImagePtr PostProcess::resultImageFromCurrentDataType(int type) {
  const uint8_t* data = gp_data;
  int32_t width = g_width;
  int32_t height = g_height;
  if (type == 1 && gp_preview_buf) {
    data = gp_preview_buf;
    width = g_preview_w;
    height = g_preview_h;
  } else if (type == 2 && gp_small_preview_buf) {
    data = gp_small_preview_buf;
    width = g_small_preview_w;
    height = g_small_preview_h;
  }
  if (!data || width <= 0 || height <= 0) return nullptr;

  // A skip-first copy: byte 0 is ignored and the picture is opaque.
  auto bitmap = graphics::Image::copy(width, height, workingLayout(), size_t(width) * 4, data);
  if (!bitmap) return nullptr;
  graphics::Size size{double(width), double(height)};
  if (services::VAZozuvadAzazi::isRetina()) size = {double(width / 2), double(height / 2)};
  return graphics::NSImage::imageWithCGImage(bitmap, size);
}

// ---- luminance histogram tools -----------------------------------------------------------

void PostProcess::build_histogram_table(const ImagePtr& image) {
  std::fill(std::begin(g_histogram_table), std::end(g_histogram_table), 0);
  const graphics::ImageRef source = image ? image->CGImage() : nullptr;
  if (!source) return;
  const int width = source->width();
  const int height = source->height();
  BitmapContext* context = CreateARGBBitmapContext(width, height);
  if (!context) return;
  context->drawImage(graphics::Rect(0, 0, width, height), source);
  const uint8_t* data = context->data();
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = data + (size_t(y) * size_t(width) + size_t(x)) * 4;
      const double luminance = 0.3 * p[1] + 0.59 * p[2] + 0.11 * p[3];
      g_histogram_table[std::min<long>(255, std::lround(luminance))]++;
    }
  uint8_t* buffer = context->data();
  delete context;
  std::free(buffer);
}

// Bins with fewer than 11 pixels count as noise.
int PostProcess::get_histogramm_auto_low() const {
  for (int bin = 0; bin < 256; ++bin)
    if (g_histogram_table[bin] >= 11) return bin;
  return 0;
}

int PostProcess::get_histogramm_auto_high() const {
  for (int bin = 255; bin >= 0; --bin)
    if (g_histogram_table[bin] >= 11) return bin;
  return 0;
}

void PostProcess::adjust_image_histogramm(uint8_t* buffer, int width, int height, int low,
                                          int high) const {
  low = std::clamp(low, 0, 255);
  high = std::clamp(high, 0, 256);
  if (!buffer || high <= low) return; // an empty range would divide by zero
  uint8_t map[256];
  for (int v = 0; v < 256; ++v)
    map[v] = v < low ? 0 : 255;
  for (int i = 0; i < high - low; ++i)
    map[low + i] = uint8_t(std::trunc(double(i) * 256.0 / double(high - low) + 0.5));
  const size_t count = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  for (size_t n = 0; n < count; ++n) {
    uint8_t* p = buffer + n * 4;
    const double luminance = 0.3 * p[1] + 0.59 * p[2] + 0.11 * p[3] + 0.5;
    const double factor = map[int(luminance)] / luminance;
    for (int c = 1; c <= 3; ++c)
      p[c] = uint8_t(std::trunc(std::min(std::max(p[c] * factor, 0.0), 255.0)));
  }
}
