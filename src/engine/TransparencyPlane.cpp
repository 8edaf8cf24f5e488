/*
 * Pulls the alpha channel out of an image into a plane of samples, and later puts that plane onto
 * a result of the same size. Building goes through `of`, which hands the plane to `upright` when
 * the orientation calls for turning. The finished plane is then used either for a whole image,
 * through `carriedOnto`, or for one row of samples at a time, through `giveRowAlpha`. Samples keep
 * the scale of their depth, 0 to 255 or 0 to 65535, although both are stored in 16 bits, so code
 * reading them has to consult `wide_`.
 */
#include "engine/TransparencyPlane.h"

#include "kernels/NSImageAdditional.h"
#include "platform/graphics/NSImage.h"

#include <cstring>

using graphics::PixelLayout;

std::optional<TransparencyPlane> TransparencyPlane::of(const graphics::ImageRef& image,
                                                       int orientation) {
  if (!image || !image->hasAlpha()) return std::nullopt;
  const bool wide = image->bitsPerComponent() > 8;
  graphics::ImageRef samples = image->converted(wide ? PixelLayout::RGBA16 : PixelLayout::RGBA8);
  if (!samples) return std::nullopt;
  const int width = samples->width(), height = samples->height();
  std::vector<uint16_t> alpha(size_t(width) * size_t(height));
  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = samples->row(y);
    uint16_t* out = alpha.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      // A 16-bit pixel takes 8 bytes with alpha in the last two; memcpy reads them from the byte
      // row without assuming alignment.
      if (wide)
        std::memcpy(&out[x], row + size_t(x) * 8 + 6, 2);
      else
        out[x] = row[size_t(x) * 4 + 3];
      opaque = opaque && out[x] == (wide ? 65535 : 255);
    }
  }
  // An alpha channel that hides nothing gives the same answer as having none.
  if (opaque) return std::nullopt;
  TransparencyPlane plane(width, height, wide, std::move(alpha));
  // Orientations 2 to 8 need turning; -1, 0, 1 and anything above 8 keep the plane as read.
  if (orientation <= 1 || orientation > 8) return plane;
  return plane.upright(orientation);
}

// Each alpha value becomes the grey level of a fully opaque pixel, so premultiplying leaves it
// unchanged and it can be read back from the red channel after the turn.
std::optional<TransparencyPlane> TransparencyPlane::upright(int orientation) const {
  const size_t count = alpha_.size();
  std::vector<uint8_t> grey(count * (wide_ ? 8 : 4));
  for (size_t i = 0; i < count; ++i) {
    if (wide_) {
      const uint16_t sample[4] = {alpha_[i], alpha_[i], alpha_[i], 65535};
      std::memcpy(&grey[i * 8], sample, 8);
    } else {
      std::memset(&grey[i * 4], int(alpha_[i]), 3);
      grey[i * 4 + 3] = 255;
    }
  }
  graphics::ImageRef picture =
      graphics::Image::create(width_, height_, wide_ ? PixelLayout::RGBA16 : PixelLayout::RGBX8,
                              size_t(width_) * (wide_ ? 8 : 4), std::move(grey));
  graphics::NSImage turned;
  // If the turning fails, `of` answers nothing, just as for an opaque photo.
  if (!picture || !NSImageAdditional::initWithCGImageOrientation(turned, picture, orientation) ||
      turned.representations().empty())
    return std::nullopt;
  graphics::ImageRef samples =
      turned.representations().front()->converted(wide_ ? PixelLayout::RGBA16 : PixelLayout::RGBA8);
  if (!samples) return std::nullopt;
  std::vector<uint16_t> alpha(size_t(samples->width()) * size_t(samples->height()));
  for (int y = 0; y < samples->height(); ++y)
    for (int x = 0; x < samples->width(); ++x) {
      uint16_t& out = alpha[size_t(y) * size_t(samples->width()) + size_t(x)];
      if (wide_)
        std::memcpy(&out, samples->row(y) + size_t(x) * 8, 2);
      else
        out = samples->row(y)[size_t(x) * 4];
    }
  // The size comes from the turned picture, since orientations 5 to 8 swap width and height;
  // `fits` therefore compares with the upright size.
  return TransparencyPlane(samples->width(), samples->height(), wide_, std::move(alpha));
}

graphics::ImageRef TransparencyPlane::carriedOnto(const graphics::ImageRef& result) const {
  if (!result || !fits(*result)) return result;
  graphics::ImageRef carried = wide_ ? carriedOnto16(*result) : carriedOnto8(*result);
  // A failed conversion or creation falls back to the untouched result.
  return carried ? carried : result;
}

// Only the alpha samples are written; a row outside the plane or a different width leaves the
// buffer as it was.
void TransparencyPlane::giveRowAlpha(int y, uint8_t* samples, int width, int bitsPerSample) const {
  if (y < 0 || y >= height_ || width != width_) return;
  const uint16_t* alpha = alpha_.data() + size_t(y) * size_t(width_);
  if (bitsPerSample == 16) {
    for (int x = 0; x < width; ++x) {
      // Multiplying by 257 maps the 8-bit range exactly onto 16 bits: 255 gives 65535, 128 gives
      // 32896.
      const uint16_t a = wide_ ? alpha[x] : uint16_t(alpha[x] * 257);
      std::memcpy(samples + size_t(x) * 8 + 6, &a, 2);
    }
    return;
  }
  // Narrowing rounds to the nearest step: 32896 gives 33024 / 257 = 128, and 65535 gives 255.
  for (int x = 0; x < width; ++x)
    samples[size_t(x) * 4 + 3] = wide_ ? uint8_t((alpha[x] + 128) / 257) : uint8_t(alpha[x]);
}

// The layouts with alpha are premultiplied: each colour is scaled by its pixel's alpha.
graphics::ImageRef TransparencyPlane::carriedOnto8(const graphics::Image& result) const {
  graphics::ImageRef straight = result.converted(PixelLayout::RGBA8);
  if (!straight) return nullptr;
  const size_t rowBytes = size_t(width_) * 4;
  std::vector<uint8_t> pixels(rowBytes * size_t(height_));
  for (int y = 0; y < height_; ++y) {
    const uint8_t* in = straight->row(y);
    uint8_t* out = pixels.data() + rowBytes * size_t(y);
    const uint16_t* alpha = alpha_.data() + size_t(y) * size_t(width_);
    for (int x = 0; x < width_; ++x, in += 4, out += 4) {
      const unsigned a = alpha[x];
      // Adding 127 rounds to nearest: colour 200 at alpha 128 gives 25727 / 255 = 100. Colour 255
      // gives the alpha itself, so no colour exceeds its alpha, as premultiplied pixels require.
      for (int c = 0; c < 3; ++c)
        out[c] = uint8_t((in[c] * a + 127) / 255);
      out[3] = uint8_t(a);
    }
  }
  return graphics::Image::create(width_, height_, PixelLayout::RGBA8, rowBytes, std::move(pixels));
}

graphics::ImageRef TransparencyPlane::carriedOnto16(const graphics::Image& result) const {
  graphics::ImageRef straight = result.converted(PixelLayout::RGBA16);
  if (!straight) return nullptr;
  const size_t rowBytes = size_t(width_) * 8;
  std::vector<uint8_t> pixels(rowBytes * size_t(height_));
  for (int y = 0; y < height_; ++y) {
    const uint8_t* in = straight->row(y);
    uint8_t* out = pixels.data() + rowBytes * size_t(y);
    const uint16_t* alpha = alpha_.data() + size_t(y) * size_t(width_);
    for (int x = 0; x < width_; ++x, in += 8, out += 8) {
      uint16_t p[4];
      std::memcpy(p, in, 8);
      // Held in 64 bits because 65535 × 65535 would overflow the int that two 16-bit operands are
      // promoted to.
      const uint64_t a = alpha[x];
      for (int c = 0; c < 3; ++c)
        p[c] = uint16_t((p[c] * a + 32767) / 65535);
      p[3] = uint16_t(a);
      std::memcpy(out, p, 8);
    }
  }
  return graphics::Image::create(width_, height_, PixelLayout::RGBA16, rowBytes, std::move(pixels));
}
