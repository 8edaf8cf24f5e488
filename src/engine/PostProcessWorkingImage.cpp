// The luminance histogram tools of PostProcess over its working image.
#include "engine/PostProcess.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using graphics::BitmapContext;

// ---- luminance histogram tools -----------------------------------------------------------

void PostProcess::build_histogram_table(const ImagePtr& image) {
  uint64_t* histogram = workingImage().histogram;
  // Cleared before the image is checked, so a null image leaves an empty table, for which both
  // auto limits return 0.
  std::fill(histogram, histogram + 256, 0);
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
      // Rows are read as tightly packed, four bytes a pixel; byte 0 is skipped and bytes 1 to 3
      // are weighted.
      const uint8_t* p = data + (size_t(y) * size_t(width) + size_t(x)) * 4;
      const double luminance = 0.3 * p[1] + 0.59 * p[2] + 0.11 * p[3];
      histogram[std::min<long>(255, std::lround(luminance))]++;
    }
  // The pixel buffer is freed separately from the context, so its address must be fetched before
  // the delete.
  uint8_t* buffer = context->data();
  delete context;
  std::free(buffer);
}

// Bins with fewer than 11 pixels count as noise.
int PostProcess::get_histogramm_auto_low() const {
  for (int bin = 0; bin < 256; ++bin)
    if (workingImage().histogram[bin] >= 11) return bin;
  return 0;
}

int PostProcess::get_histogramm_auto_high() const {
  for (int bin = 255; bin >= 0; --bin)
    if (workingImage().histogram[bin] >= 11) return bin;
  return 0;
}

void PostProcess::adjust_image_histogramm(uint8_t* buffer, int width, int height, int low,
                                          int high) const {
  low = std::clamp(low, 0, 255);
  // The upper limit is exclusive and may be 256, which lets bin 255 take part in the ramp.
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
    // The added 0.5 keeps the divisor above zero for black, and white still indexes bin 255. With
    // the limits 50 and 200, grey 100 gets the factor 85 / 100.5 and becomes 84.
    const double luminance = 0.3 * p[1] + 0.59 * p[2] + 0.11 * p[3] + 0.5;
    const double factor = map[int(luminance)] / luminance;
    for (int c = 1; c <= 3; ++c)
      p[c] = uint8_t(std::trunc(std::min(std::max(p[c] * factor, 0.0), 255.0)));
  }
}
