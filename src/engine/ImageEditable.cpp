/*
 * Loads pictures into buffers of four bytes per pixel and samples them by pixel, by relative
 * position or bilinearly. Both initialisers end in copyPicture, which resets the state, sizes the
 * buffer and draws the picture stretched over it. Sampling goes through pixelAt, which answers
 * null outside the pixels, and the getters turn that null into black or zero. The relative getters
 * first map a target position to a column and row of the copy.
 */
#include "engine/ImageEditable.h"

#include "platform/foundation/Bundle.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The resource `name` as a JPEG, else as a PNG; null when neither decodes.
std::shared_ptr<graphics::NSImage> loadResourcePicture(const std::string& name) {
  const auto& bundle = foundation::Bundle::mainBundle();
  auto path = bundle.pathForResource(name, "jpg");
  // The PNG is looked up only when there is no JPEG path; a JPEG that exists but does not decode
  // ends in null.
  if (!path) path = bundle.pathForResource(name, "png");
  if (!path) return nullptr;
  foundation::Error error;
  const auto source = imageio::ImageSource::createWithPath(*path, &error);
  const graphics::ImageRef bitmap = source ? source->imageAtIndex(0, &error) : nullptr;
  if (!bitmap) {
    std::fprintf(stderr, "Overlay %s could not be read: %s\n", path->c_str(),
                 error.message.c_str());
    return nullptr;
  }
  return graphics::NSImage::imageWithCGImage(bitmap);
}

pixel_t colourOf(const uint8_t* p) {
  return {float(p[0]) / 255.0f, float(p[1]) / 255.0f, float(p[2]) / 255.0f};
}

} // namespace

std::unique_ptr<ImageEditable> ImageEditable::setup_overlay(const std::string& name, int w, int h) {
  return drawOverlay(planOverlay(name, w, h));
}

ImageEditable::OverlayPlan ImageEditable::planOverlay(const std::string& name, int w, int h) {
  auto picture = loadResourcePicture(name);
  const graphics::ImageRef bitmap = picture ? picture->CGImage() : nullptr;
  // Settled before the picture is moved into the plan. For a 300 × 200 target, a landscape picture
  // gives a 300 × 200 copy; a portrait, square or missing one gives 200 × 300.
  const bool pictureIsLandscape = bitmap && bitmap->width() > bitmap->height();
  if (w > h && pictureIsLandscape) return {std::move(picture), w, h};
  return {std::move(picture), h, w};
}

std::unique_ptr<ImageEditable> ImageEditable::drawOverlay(const OverlayPlan& plan) {
  auto overlay = std::make_unique<ImageEditable>();
  // The result is not passed on: a refused size still returns an object, an empty copy whose
  // getters read black.
  overlay->init_with_image(plan.picture.get(), plan.width, plan.height);
  return overlay;
}

std::unique_ptr<ImageEditable> ImageEditable::setup_overlay_e(const std::string& name) {
  const auto picture = loadResourcePicture(name);
  auto overlay = std::make_unique<ImageEditable>();
  overlay->init_with_image(picture.get());
  return overlay;
}

bool ImageEditable::init_with_image(const graphics::NSImage* image) {
  const graphics::ImageRef bitmap = image ? image->CGImage() : nullptr;
  // The zero size still runs the reset in copyPicture, so pixels of an earlier picture do not
  // survive.
  if (!bitmap) return copyPicture(nullptr, 0, 0, 0);
  return copyPicture(image, bitmap->width(), bitmap->height(), 0);
}

bool ImageEditable::init_with_image(const graphics::NSImage* image, int w, int h) {
  return copyPicture(image, w, h, 1);
}

bool ImageEditable::copyPicture(const graphics::NSImage* image, int width, int height,
                                uint8_t fill) {
  // Cleared before the size checks, so a refused size leaves an empty copy and not old pixels
  // under new numbers.
  m_img_data.clear();
  m_width = m_height = m_pixel_width = m_pixel_height = m_bytesPerRow = 0;
  m_bytesPerPixel = 4;
  m_bitsPerComponent = 8;
  if (width <= 0 || height <= 0) return true;
  // The product is taken in 64 bits: 50000 × 50000 is 2,500,000,000, more than a 32-bit int holds.
  if (width > graphics::kMaxImageSide || height > graphics::kMaxImageSide ||
      int64_t(width) * height > graphics::kMaxImagePixels) {
    std::fprintf(stderr, "Overlay copy of %dx%d pixels is too large\n", width, height);
    return false;
  }
  m_img_data.assign(size_t(width) * size_t(height) * 4, fill);
  m_width = m_pixel_width = uint64_t(width);
  m_height = m_pixel_height = uint64_t(height);
  m_bytesPerRow = 4 * m_width;

  const graphics::ImageRef bitmap = image ? image->CGImage() : nullptr;
  if (!bitmap) return true;
  // The context draws straight into the vector's memory, so the buffer must have its final size by
  // now.
  auto context = graphics::BitmapContext::createWithData(
      m_img_data.data(), width, height, size_t(m_bytesPerRow), graphics::PixelLayout::RGBX8);
  // Unlike a refused size, this failure leaves the buffer allocated and holding its fill.
  if (!context) return false;
  context->drawImage(graphics::Rect(0, 0, width, height), bitmap);
  return true;
}

// ---- sampling --------------------------------------------------------------------------------

const uint8_t* ImageEditable::pixelAt(int64_t x, int64_t y) const {
  // The size setters may raise or lower m_width without touching the pixels, so the smaller number
  // is the limit. With 100 pixel columns, setWidth(150) still stops reads at 100 and setWidth(50)
  // stops them at 50.
  const uint64_t columns = std::min(m_width, m_pixel_width);
  const uint64_t rows = std::min(m_height, m_pixel_height);
  if (x < 0 || y < 0 || uint64_t(x) >= columns || uint64_t(y) >= rows) return nullptr;
  // The stride comes from the width the pixels were made at, not from m_width: pixel (3, 2) of a
  // buffer 100 wide starts at byte 2 × 400 + 12 = 812.
  return m_img_data.data() + uint64_t(y) * m_pixel_width * 4 + uint64_t(x) * 4;
}

pixel_t ImageEditable::get_pixel_x(int x, int y) const {
  const uint8_t* p = pixelAt(x, y);
  return p ? colourOf(p) : pixel_t{0, 0, 0};
}

float ImageEditable::get_alpha_x(int x, int y) const {
  const uint8_t* p = pixelAt(x, y);
  return p ? float(p[3]) / 255.0f : 0.0f;
}

pixel_t ImageEditable::get_pixel_u(float u, float v) const {
  const uint64_t columns = std::min(m_width, m_pixel_width);
  const uint64_t rows = std::min(m_height, m_pixel_height);
  // The 2 × 2 cell needs two columns and two rows; a missing picture has neither.
  if (columns < 2 || rows < 2) return {0, 0, 0};
  // NaN would pass through clamp, and converting it to an integer below is undefined.
  u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
  v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  const float fx = u * float(columns);
  const float fy = v * float(rows);
  // The cell starts at the last column but one at most, so its right neighbour exists and the four
  // pixelAt calls below cannot return null. With 4 columns, u = 1 gives fx = 4, cx = 2 and tx = 2,
  // which weighs column 3 by 2 and column 2 by -1; the result can therefore leave 0..1.
  const int64_t cx = std::min(int64_t(std::floor(fx)), int64_t(columns) - 2);
  const int64_t cy = std::min(int64_t(std::floor(fy)), int64_t(rows) - 2);
  const float tx = fx - float(cx);
  const float ty = fy - float(cy);
  const uint8_t* p00 = pixelAt(cx, cy);
  const uint8_t* p10 = pixelAt(cx + 1, cy);
  const uint8_t* p01 = pixelAt(cx, cy + 1);
  const uint8_t* p11 = pixelAt(cx + 1, cy + 1);
  float out[3];
  for (int c = 0; c < 3; ++c) {
    const float top = float(p10[c]) * tx + float(p00[c]) * (1.0f - tx);
    const float bottom = float(p11[c]) * tx + float(p01[c]) * (1.0f - tx);
    out[c] = (bottom * ty + top * (1.0f - ty)) / 255.0f;
  }
  return {out[0], out[1], out[2]};
}

pixel_t ImageEditable::get_pixel_relative_e_x(int x, int y, int w, int h) const {
  // A zero w or h makes the quotient infinite or NaN, which get_pixel_u clamps or replaces with 0.
  return get_pixel_u(float(x) / float(w), float(y) / float(h));
}

int64_t ImageEditable::relativeColumn(int x, int w) const {
  if (w <= 0) return -1;
  // Column 50 of a 200-wide target over a copy 1000 wide gives 0.25 × 1000 = 250. The result is
  // not checked against the pixels, so callers do that. Truncation goes towards zero: x = -1 of
  // 200 over a width of 100 is -0.5 and lands in column 0.
  const float position = float(x) / float(w) * float(m_width);
  return std::isfinite(position) ? int64_t(std::trunc(position)) : -1;
}

int64_t ImageEditable::relativeRow(int y, int h) const {
  if (h <= 0) return -1;
  const float position = float(y) / float(h) * float(m_height);
  return std::isfinite(position) ? int64_t(std::trunc(position)) : -1;
}

pixel_t ImageEditable::get_pixel_relative_x(int x, int y, int w, int h) const {
  // The -1 of an empty target needs no test of its own, since pixelAt answers null for it.
  const uint8_t* p = pixelAt(relativeColumn(x, w), relativeRow(y, h));
  return p ? colourOf(p) : pixel_t{0, 0, 0};
}

float ImageEditable::get_alpha_relative_x(int x, int y, int w, int h) const {
  const uint8_t* p = pixelAt(relativeColumn(x, w), relativeRow(y, h));
  return p ? float(p[3]) / 255.0f : 0.0f;
}

int64_t ImageEditable::sampledColumn(int x, int w) const {
  const int64_t column = relativeColumn(x, w);
  // Applies the same limit as pixelAt, so an index other than -1 can be used on data() directly.
  // For x = w the column equals the width and becomes -1.
  return column >= 0 && uint64_t(column) < std::min(m_width, m_pixel_width) ? column : -1;
}

int64_t ImageEditable::sampledRow(int y, int h) const {
  const int64_t row = relativeRow(y, h);
  return row >= 0 && uint64_t(row) < std::min(m_height, m_pixel_height) ? row : -1;
}

// Writes four bytes for each entry of `across`, so `out` must hold 4 × count bytes. An index past
// the picture gives zeros just as -1 does, because pixelAt returns null for it.
void ImageEditable::sampleLine(int64_t along, bool transposed, const int64_t* across, int32_t count,
                               uint8_t* out) const {
  for (int32_t n = 0; n < count; ++n, out += 4) {
    const uint8_t* p = across[n] < 0 ? nullptr
                       : transposed  ? pixelAt(along, across[n])
                                     : pixelAt(across[n], along);
    if (p)
      std::copy_n(p, 4, out);
    else
      std::fill_n(out, 4, uint8_t(0));
  }
}
