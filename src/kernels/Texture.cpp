/*
 * Builds textures of 4 bytes per pixel from raw pixels or picture resources, blurs them and
 * samples them at coordinates where 0..1 spans the image. The three scaling constructors share one
 * nearest-neighbour loop and differ in the function applied to each pixel. The samplers clamp or
 * wrap u and v and share one nearest and one bilinear routine. A texture does not record its
 * channel order, so the caller has to pick the sampler that starts at the right byte: 1 for ARGB,
 * 0 for R, G, B, X. Both blurs replace tex->data, so a pointer taken earlier is stale afterwards.
 */
#include "kernels/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kernels/FastBlur.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageSource.h"

namespace {

constexpr int32_t kMinRescaledSide = 10;

// Negative sides count as 0, and widening before the product keeps large images from overflowing
// 32 bits.
size_t pixelBytes(int32_t width, int32_t height) {
  return static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4;
}

// No bounds check: callers must have brought x and y inside the texture.
const uint8_t* texel(const tex_t* tex, int x, int y) {
  return tex->data + (static_cast<size_t>(y) * tex->width + x) * 4;
}

uint32_t packOpaque(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16) | 0xFF000000u;
}

int32_t rescaledSide(int32_t side, float scale) {
  const float scaled = float(side) * scale;
  const int32_t truncated = scaled >= float(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(scaled);
  return truncated <= 9 ? kMinRescaledSide : truncated;
}

// Nearest-neighbour rescale; `pixel` turns one source pixel into one texture pixel.
template <typename PixelFn>
tex_t* rescaled(int32_t width, int32_t height, const uint8_t* src, float scale_x, float scale_y,
                PixelFn pixel) {
  const int32_t newWidth = rescaledSide(width, scale_x);
  const int32_t newHeight = rescaledSide(height, scale_y);
  tex_t* tex = tex_create_empty(newWidth, newHeight, 4);
  // Without usable source pixels the result is a zeroed texture of the rescaled size, never null;
  // an empty source still gives at least 10 x 10.
  if (width < 1 || height < 1 || src == nullptr) {
    std::memset(tex->data, 0, pixelBytes(newWidth, newHeight));
    return tex;
  }
  // Each row picks the same source columns, so they are worked out once. Width 4 stretched to 10
  // sends x = 5 to column 2 and x = 9 to 3.6, cut to 3; the min guards against rounding up to
  // column 4.
  std::vector<int32_t> sourceColumn(static_cast<size_t>(newWidth));
  for (int32_t x = 0; x < newWidth; ++x)
    sourceColumn[size_t(x)] =
        std::min(static_cast<int32_t>(float(x) / float(newWidth) * float(width)), width - 1);
  for (int32_t y = 0; y < newHeight; ++y) {
    const int32_t sy =
        std::min(static_cast<int32_t>(float(y) / float(newHeight) * float(height)), height - 1);
    const uint8_t* sourceRow = src + static_cast<size_t>(sy) * width * 4;
    uint8_t* row = tex->data + static_cast<size_t>(y) * newWidth * 4;
    for (int32_t x = 0; x < newWidth; ++x)
      pixel(sourceRow + static_cast<size_t>(sourceColumn[size_t(x)]) * 4, row + size_t(x) * 4);
  }
  return tex;
}

// Stretches the distance from mid-grey 128: at contrast 2, 138 becomes 148 and 100 becomes 72. The
// negated test also sends NaN to 0, which the integer conversion could not take.
uint8_t contrastByte(int value, float contrast) {
  const double v = (value - 128) * double(contrast) + 128.0;
  if (!(v >= 0.0)) return 0;
  return v >= 256.0 ? 255 : static_cast<uint8_t>(static_cast<int>(v));
}

// Written as a negated comparison so that NaN becomes 0 too.
float clampedCoordinate(float u) {
  if (!(u >= 0.0f)) return 0.0f;
  return u > 1.0f ? 1.0f : u;
}

// Tiling: whole turns are dropped (1.0 becomes 0.0, 2.25 becomes 0.25).
float wrappedCoordinate(float u) {
  // Negative coordinates are not tiled; the clamp turns -0.25 into 0. An infinite u becomes NaN
  // here and then 0.
  if (u >= 1.0f) u -= std::floor(u);
  return clampedCoordinate(u);
}

// A missing or empty texture answers 0, whose top byte is 0, unlike a real sample's 255.
// firstChannel may be 0 or 1 only, since three bytes are read from a four-byte pixel.
uint32_t nearest(const tex_t* tex, float u, float v, int firstChannel) {
  if (tex == nullptr || tex->width < 1 || tex->height < 1) return 0;
  // u = 1.0 lands on column `width`, one past the end; the min brings it back to the last column.
  const int x =
      std::min(static_cast<int>(std::floor(clampedCoordinate(u) * tex->width)), tex->width - 1);
  const int y =
      std::min(static_cast<int>(std::floor(clampedCoordinate(v) * tex->height)), tex->height - 1);
  const uint8_t* p = texel(tex, x, y) + firstChannel;
  return packOpaque(p[0], p[1], p[2]);
}

// Bilinear sample of three channels starting at byte firstChannel, u and v already
// brought into 0..1. The base cell moves back into the image at the last column and
// row, so the sample there is extrapolated from the last two; extrapolated values are
// clamped to 0..255. Images under 2 x 2 have no cell and answer 0.
void bilinear(const uint8_t* data, int width, int height, float u, float v, int firstChannel,
              float (&out)[3]) {
  // Cleared before the early return, so callers can pack or scale the result without a check.
  out[0] = out[1] = out[2] = 0.0f;
  if (data == nullptr || width < 2 || height < 2) return;
  const float fx = u * float(width);
  const float fy = v * float(height);
  int x0 = static_cast<int>(std::floor(fx));
  int y0 = static_cast<int>(std::floor(fy));
  // At width 4, u = 1 gives fx = 4 and x0 = 2, hence tx = 2: neighbours 100 and 110 extrapolate to
  // 120. Without the shift p10 and p11 would be read beyond the row.
  if (x0 + 1 >= width) x0 = width - 2;
  if (y0 + 1 >= height) y0 = height - 2;
  const float tx = fx - float(x0);
  const float ty = fy - float(y0);
  const size_t row = static_cast<size_t>(width) * 4;
  const uint8_t* p00 = data + static_cast<size_t>(y0) * row + static_cast<size_t>(x0) * 4;
  const uint8_t* p10 = p00 + 4;
  const uint8_t* p01 = p00 + row;
  const uint8_t* p11 = p01 + 4;
  for (int c = 0; c < 3; ++c) {
    const int i = firstChannel + c;
    const float value = (p11[i] * tx + p01[i] * (1.0f - tx)) * ty +
                        (p10[i] * tx + p00[i] * (1.0f - tx)) * (1.0f - ty);
    out[c] = std::clamp(value, 0.0f, 255.0f);
  }
}

// Needs no masks because bilinear has clamped the values to 0..255; fractions are cut off, so
// 127.9 packs as 127.
uint32_t packBilinear(const float (&value)[3]) {
  return static_cast<uint32_t>(value[0]) | (static_cast<uint32_t>(value[1]) << 8) |
         (static_cast<uint32_t>(value[2]) << 16);
}

uint32_t bilinearTex(const tex_t* tex, float u, float v, int firstChannel) {
  if (tex == nullptr) return 0;
  float value[3];
  bilinear(tex->data, tex->width, tex->height, u, v, firstChannel, value);
  return packBilinear(value);
}

} // namespace

// The last argument is ignored: bpp is stored as 4. At least 4 bytes are allocated, so data is
// non-null even at size 0. The pixels are uninitialised and must be written before they are read.
tex_t* tex_create_empty(int32_t width, int32_t height, int32_t) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  return new tex_t{new uint8_t[std::max<size_t>(pixelBytes(width, height), 4)], width, height, 4};
}

// src must hold width x height x 4 bytes without row padding, as they are copied in one block.
tex_t* tex_create_copy(int32_t width, int32_t height, const uint8_t* src, int32_t bpp) {
  tex_t* tex = tex_create_empty(width, height, bpp);
  if (src != nullptr) std::memcpy(tex->data, src, pixelBytes(tex->width, tex->height));
  return tex;
}

// The minimum side applies at scale 1 too, so a 5 x 5 source comes out as 10 x 10.
tex_t* tex_create(int32_t width, int32_t height, const uint8_t* src, int32_t, float scale_x,
                  float scale_y) {
  return rescaled(width, height, src, scale_x, scale_y,
                  [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 4); });
}

// Inverts all four bytes, byte 0 included: an alpha of 255 there becomes 0.
tex_t* tex_create_inv(int32_t width, int32_t height, const uint8_t* src, int32_t, float scale_x,
                      float scale_y) {
  return rescaled(width, height, src, scale_x, scale_y, [](const uint8_t* s, uint8_t* d) {
    for (int c = 0; c < 4; ++c)
      d[c] = static_cast<uint8_t>(255 - s[c]);
  });
}

// Expects ARGB: byte 0 is copied and contrast acts on the other three. With grey non-zero they are
// averaged first, so 100, 130, 160 at contrast 2 give 130 and then 132 in each.
tex_t* tex_create_ct_bw(int32_t width, int32_t height, const uint8_t* src, int32_t, int32_t grey,
                        float scale_x, float scale_y, float contrast) {
  return rescaled(width, height, src, scale_x, scale_y,
                  [grey, contrast](const uint8_t* s, uint8_t* d) {
                    d[0] = s[0];
                    if (grey == 0) {
                      for (int c = 1; c < 4; ++c)
                        d[c] = contrastByte(s[c], contrast);
                    } else {
                      d[1] = d[2] = d[3] = contrastByte((s[1] + s[2] + s[3]) / 3, contrast);
                    }
                  });
}

// The pixels go first because their pointer lives in the record.
void tex_free(tex_t* tex) {
  if (tex == nullptr) return;
  delete[] tex->data;
  delete tex;
}

// A name with a dot is looked up as it stands; if that fails, or there is no dot, the extensions
// are tried in order and the first hit wins. A picture that cannot be decoded or converted also
// gives the empty texture, which still has to be freed.
tex_t* tex_create_from_file(const std::string& name) {
  const foundation::Bundle& bundle = foundation::Bundle::mainBundle();
  std::optional<std::string> path;
  if (name.find('.') != std::string::npos) path = bundle.pathForResource(name);
  for (const char* type : {"png", "jpg", "jpeg"})
    if (!path) path = bundle.pathForResource(name, type);
  graphics::ImageRef image;
  if (path) {
    if (auto source = imageio::ImageSource::createWithPath(*path); source && source->count() > 0)
      image = source->imageAtIndex(0);
  }
  if (image) image = image->converted(graphics::PixelLayout::RGBX8);
  if (!image) return tex_create_empty(0, 0, 4);
  tex_t* tex = tex_create_empty(image->width(), image->height(), 4);
  // Copying row by row packs the texture's rows to width x 4 bytes, however the image spaces its
  // own.
  const size_t rowBytes = size_t(image->width()) * 4;
  for (int y = 0; y < image->height(); ++y)
    std::memcpy(tex->data + y * rowBytes, image->row(y), rowBytes);
  return tex;
}

// Averages bytes 1..3 over a half-open square: radius 2 and step 1 at x = 10 take columns 8 to 11.
// Positions outside the texture are skipped, not clamped, so the corner pixel averages 4 samples
// instead of 16. The 64-bit counters keep x + radius from overflowing.
uint32_t tex_blur_pixel(const tex_t* tex, int32_t x, int32_t y, int32_t radius, int32_t step) {
  // A step of 0 or less would keep the loops from advancing.
  const int32_t stride = std::max(step, 1);
  unsigned sumR = 0, sumG = 0, sumB = 0, count = 0;
  for (int64_t i = int64_t(x) - radius; i < int64_t(x) + radius; i += stride) {
    if (i < 0 || i >= tex->width) continue;
    for (int64_t j = int64_t(y) - radius; j < int64_t(y) + radius; j += stride) {
      if (j < 0 || j >= tex->height) continue;
      const uint8_t* p = texel(tex, static_cast<int>(i), static_cast<int>(j));
      sumR += p[1];
      sumG += p[2];
      sumB += p[3];
      ++count;
    }
  }
  // No samples, as with radius 0, gives opaque black and avoids dividing by zero.
  if (count == 0) return packOpaque(0, 0, 0);
  return packOpaque(sumR / count, sumG / count, sumB / count);
}

void tex_blur(tex_t* tex, int32_t radius, int32_t step) {
  const int width = tex->width;
  // A second buffer is needed because each average reads neighbours' old pixels. Bands write
  // separate rows of it, and the old pixels are released only once runInRowBands has returned.
  uint8_t* blurred = new uint8_t[std::max<size_t>(pixelBytes(width, tex->height), 4)];
  foundation::runInRowBands(tex->height, 1, int64_t(width) * radius, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t packed = tex_blur_pixel(tex, x, y, radius, step);
        uint8_t* d = blurred + (static_cast<size_t>(y) * width + x) * 4;
        // Unlike tex_blur_fast, this sets byte 0 to 255 whatever it held.
        d[0] = 255;
        d[1] = packed & 0xFF;
        d[2] = (packed >> 8) & 0xFF;
        d[3] = (packed >> 16) & 0xFF;
      }
    }
  });
  delete[] tex->data;
  tex->data = blurred;
}

void tex_blur_fast(tex_t* tex, int32_t radius) {
  const size_t bytes = pixelBytes(tex->width, tex->height);
  uint8_t* blurred = new uint8_t[std::max<size_t>(bytes, 4)];
  // The blur writes bytes 1..3 only; byte 0 keeps the old pixels' value.
  std::memcpy(blurred, tex->data, bytes);
  // Both buffers have tightly packed rows, so one row length serves source and target.
  const int32_t row = tex->width * 4;
  fast_blur_argb(tex->data, blurred, tex->width, tex->height, row, row, radius, radius);
  delete[] tex->data;
  tex->data = blurred;
}

uint32_t tex_get_pixel_nearest(const tex_t* tex, float u, float v) {
  return nearest(tex, u, v, 1);
}

uint32_t tex_get_pixel_nearest_rgba(const tex_t* tex, float u, float v) {
  return nearest(tex, u, v, 0);
}

// Clamps where the _argb variant wraps: u = 1.25 samples at 1.0 here and at 0.25 there. Both read
// bytes 1..3.
uint32_t tex_get_pixel_bilinear(const tex_t* tex, float u, float v) {
  return bilinearTex(tex, clampedCoordinate(u), clampedCoordinate(v), 1);
}

uint32_t tex_get_pixel_bilinear_argb(const tex_t* tex, float u, float v) {
  return bilinearTex(tex, wrappedCoordinate(u), wrappedCoordinate(v), 1);
}

uint32_t tex_get_pixel_bilinear_rgba(const tex_t* tex, float u, float v) {
  return bilinearTex(tex, wrappedCoordinate(u), wrappedCoordinate(v), 0);
}

// Keeps the fractions that the packed getters cut off; a value of 51 becomes 0.2. Null data or an
// image under 2 x 2 gives black.
pixel_t get_pixel_bilinear_rgba(const uint8_t* data, int32_t width, int32_t height, float u,
                                float v) {
  float value[3];
  bilinear(data, width, height, wrappedCoordinate(u), wrappedCoordinate(v), 0, value);
  return {static_cast<float>(value[0] / 255.0), static_cast<float>(value[1] / 255.0),
          static_cast<float>(value[2] / 255.0)};
}
