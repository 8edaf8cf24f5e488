/*
 * Builds images as chains of closures: a transform returns a new image whose renderer holds its
 * source and maps the requested region back to it, so pixels are computed only when render or
 * pixel is called. Both of these clip to the pixel extent first, which lets renderers and readers
 * assume that they are asked only for pixels inside the image. A pixel reader is passed along
 * wherever the source has one, and resampling then fetches single pixels instead of rendering a
 * source buffer. Sources are held by shared pointer, so a chain keeps alive what it reads.
 */
#include "platform/coreimage/CIImage.h"

#include "platform/coreimage/BilinearSampler.h"
#include "platform/coreimage/PixelCodec.h"
#include "platform/coreimage/ScratchBuffer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace coreimage {
namespace {

using graphics::AffineTransform;
using graphics::Point;
using graphics::Rect;

// A resampled region reads at most this many source pixels at once; larger regions are
// split, so a strong downscale never renders a huge source buffer.
constexpr int64_t kMaxSourcePixelsPerRegion = int64_t(1) << 20;
// Beyond this many source pixels per pixel made (a strong downscale), sampling the few
// pixels each output pixel reads costs less than rendering everything in between.
constexpr int64_t kMaxSourcePixelsPerPixel = 64;

// The comparisons are exact on purpose: a shift of 3 passes, while 3.5 must be resampled. The
// limit keeps the later casts to int in range.
bool isWholePixelTranslation(const AffineTransform& t) {
  const double limit = PixelRect::kLimit;
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && std::floor(t.tx) == t.tx &&
         std::floor(t.ty) == t.ty && std::fabs(t.tx) < limit && std::fabs(t.ty) < limit;
}

void writePixel(float* rgba, const Pixel& p) {
  rgba[0] = p.r, rgba[1] = p.g, rgba[2] = p.b, rgba[3] = p.a;
}

// The source pixels bilinear sampling needs for the centres of `region` mapped by `inverse`,
// with a pixel to spare for rounding.
PixelRect sourcePixelsFor(const PixelRect& region, const AffineTransform& inverse) {
  // Spans the first to the last pixel centre, hence the - 1: four pixels from x = 0 have centres
  // from 0.5 to 3.5.
  const Rect centres(region.x + 0.5, region.y + 0.5, region.width - 1, region.height - 1);
  const Rect bounds = inverse.apply(centres);
  const double limit = PixelRect::kLimit;
  // Clamped before the cast, since converting a double beyond the range of int is undefined.
  auto bound = [limit](double v) { return int(std::clamp(v, -limit, limit)); };
  // For centres 0.5 to 3.5 under the identity, x0 = 0 - 1 = -1 and x1 = 3 + 3 = 6. That covers
  // pixels -1 to 5: the bilinear neighbours 0 to 4 and a spare one on each side, x1 being
  // exclusive.
  const int x0 = bound(std::floor(bounds.minX() - 0.5) - 1);
  const int y0 = bound(std::floor(bounds.minY() - 0.5) - 1);
  const int x1 = bound(std::floor(bounds.maxX() - 0.5) + 3);
  const int y1 = bound(std::floor(bounds.maxY() - 0.5) + 3);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

// pixelExtent_ is computed from extent_, so extent_ must stay declared first in the class.
CIImage::CIImage(Private, const Rect& extent, RegionRenderer renderer, PixelReader reader)
    : extent_(extent.standardized()), pixelExtent_(PixelRect::pixelsCentredIn(extent_)),
      renderer_(std::move(renderer)), reader_(std::move(reader)) {}

CIImageRef CIImage::imageWithExtent(const Rect& extent, RegionRenderer renderer,
                                    PixelReader reader) {
  if (!renderer) return emptyImage();
  // make_shared needs a public constructor; the Private argument marks it as meant for this class
  // alone.
  return std::make_shared<const CIImage>(Private{}, extent, std::move(renderer), std::move(reader));
}

CIImageRef CIImage::emptyImage() {
  static const CIImageRef empty = std::make_shared<const CIImage>(
      Private{}, Rect{}, [](const PixelRect&, float*) {}, [](int, int) { return Pixel{}; });
  return empty;
}

CIImageRef CIImage::imageWithCGImage(const graphics::ImageRef& image) {
  if (!image) return nullptr;
  const int width = image->width(), height = image->height();
  auto renderer = [image, height](const PixelRect& region, float* rgba) {
    const size_t offset = size_t(region.x) * image->bytesPerPixel();
    for (int j = 0; j < region.height; ++j) {
      // Bitmap rows run from the top while image y runs upwards: with height 10, y = 0 reads row 9
      // and y = 9 reads row 0.
      const int memoryRow = height - 1 - (region.y + j);
      detail::decodeRow(image->layout(), image->row(memoryRow) + offset, region.width,
                        rgba + size_t(j) * region.width * 4);
    }
  };
  auto reader = [image, height](int x, int y) {
    return detail::decodePixel(image->layout(),
                               image->row(height - 1 - y) + size_t(x) * image->bytesPerPixel());
  };
  return imageWithExtent(Rect(0, 0, width, height), renderer, reader);
}

CIImageRef CIImage::imageWithColor(const graphics::Color& color) {
  // Images hold premultiplied colour, so red 1 at alpha 0.5 is stored as (0.5, 0, 0, 0.5).
  const float a = float(color.a);
  const Pixel p{float(color.r) * a, float(color.g) * a, float(color.b) * a, a};
  auto renderer = [p](const PixelRect& region, float* rgba) {
    for (int64_t i = 0; i < region.area(); ++i)
      writePixel(rgba + i * 4, p);
  };
  return imageWithExtent(infiniteRect(), renderer, [p](int, int) { return p; });
}

void CIImage::render(const PixelRect& region, float* rgba) const {
  if (region.isEmpty()) return;
  const PixelRect inside = region.intersection(pixelExtent_);
  // A region wholly inside is rendered straight into the caller's buffer, with no copy.
  if (inside == region) {
    renderer_(region, rgba);
    return;
  }
  std::memset(rgba, 0, size_t(region.area()) * 4 * sizeof(float));
  if (inside.isEmpty()) return;
  // A renderer packs its rows at the width of the region it is given, so the inside part needs its
  // own buffer before its rows are spread out to the caller's width.
  detail::ScratchBuffer part(size_t(inside.area()) * 4);
  renderer_(inside, part.data());
  const size_t rowFloats = size_t(inside.width) * 4;
  for (int j = 0; j < inside.height; ++j) {
    // For a region 10 pixels wide at the origin and an inside part starting at (2, 3), the first
    // row lands at pixel 3 × 10 + 2 = 32, which is float 128.
    float* target =
        rgba + (size_t(inside.y - region.y + j) * region.width + size_t(inside.x - region.x)) * 4;
    std::memcpy(target, part.data() + j * rowFloats, rowFloats * sizeof(float));
  }
}

Pixel CIImage::pixel(int x, int y) const {
  if (!pixelExtent_.contains(x, y)) return {};
  if (reader_) return reader_(x, y);
  Pixel p;
  // The renderer writes four floats starting at r, so Pixel must keep r, g, b and a adjacent and
  // in that order.
  renderer_({x, y, 1, 1}, &p.r);
  return p;
}

CIImageRef CIImage::imageByCroppingToRect(const Rect& rect) const {
  const Rect cropped = extent_.intersection(rect.standardized());
  if (cropped == extent_) return shared_from_this();
  if (cropped.isEmpty()) return emptyImage();
  // Cropping leaves coordinates alone, so the same renderer and reader serve and only the clipping
  // extent shrinks. Repeated crops add no layers to the chain.
  return imageWithExtent(cropped, renderer_, reader_);
}

CIImageRef CIImage::imageByApplyingTransform(const AffineTransform& transform) const {
  if (transform.isIdentity()) return shared_from_this();
  if (!transform.isInvertible() || extent_.isEmpty()) return emptyImage();
  // An infinite extent is kept as it is instead of being pushed through the transform.
  const Rect extent = isInfinite() ? infiniteRect() : transform.apply(extent_);
  if (isWholePixelTranslation(transform))
    return translatedByWholePixels(int(transform.tx), int(transform.ty), extent);
  return resampled(transform, extent);
}

CIImageRef CIImage::translatedByWholePixels(int dx, int dy, const Rect& extent) const {
  auto source = shared_from_this();
  auto renderer = [source, dx, dy](const PixelRect& region, float* rgba) {
    // Shifts the request back into source coordinates: with dx = 5, output pixel 5 shows source
    // pixel 0.
    source->render(region.offset(-dx, -dy), rgba);
  };
  PixelReader reader;
  // Left empty when the source has no reader, because hasPixelReader decides how a later
  // resampling fetches its pixels.
  if (reader_) reader = [source, dx, dy](int x, int y) { return source->pixel(x - dx, y - dy); };
  return imageWithExtent(extent, renderer, reader);
}

namespace {

// Fills `region` of an image resampled from `source`, writing rows `stride` floats apart.
void renderResampled(const CIImage& source, const AffineTransform& inverse, const PixelRect& region,
                     float* rgba, size_t stride) {
  auto forEachPixel = [&](auto sample) {
    for (int j = 0; j < region.height; ++j) {
      float* row = rgba + j * stride;
      for (int i = 0; i < region.width; ++i) {
        const Point p = inverse.apply(Point{region.x + i + 0.5, region.y + j + 0.5});
        writePixel(row + size_t(i) * 4, sample(p.x, p.y));
      }
    }
  };
  if (source.hasPixelReader()) {
    auto fetch = [&source](int x, int y) { return source.pixel(x, y); };
    forEachPixel([&](double u, double v) {
      return detail::sampleBilinear(u, v, source.extent(), source.pixelExtent(), fetch);
    });
    return;
  }
  const PixelRect needed = sourcePixelsFor(region, inverse).intersection(source.pixelExtent());
  const bool tooMany = needed.area() > kMaxSourcePixelsPerRegion ||
                       needed.area() > kMaxSourcePixelsPerPixel * region.area();
  // Splitting ends at one pixel, whose centre needs at most 4 × 4 source pixels. At a downscale by
  // 100, two neighbouring pixels can need 104 × 4 = 416, above 64 × 2 = 128, so they are rendered
  // separately.
  if (tooMany && region.area() > 1) {
    PixelRect first = region, second = region;
    // Halves the longer side, which is at least 2 here, so neither half is empty: a width of 5
    // gives 2 and 3.
    if (region.width >= region.height) {
      first.width = region.width / 2;
      second.x += first.width, second.width -= first.width;
    } else {
      first.height = region.height / 2;
      second.y += first.height, second.height -= first.height;
    }
    renderResampled(source, inverse, first, rgba, stride);
    // Both halves write into the outermost buffer, so the stride is passed on unchanged and only
    // the start moves, by whole rows or by pixels within a row.
    renderResampled(source, inverse, second,
                    rgba + (size_t(second.y - region.y) * stride + size_t(second.x - region.x) * 4),
                    stride);
    return;
  }
  detail::ScratchBuffer pixels(size_t(needed.area()) * 4);
  source.render(needed, pixels.data());
  auto fetch = [&](int x, int y) {
    const float* p = pixels.data() + (size_t(y - needed.y) * needed.width + (x - needed.x)) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  forEachPixel([&](double u, double v) {
    // The sampler gets `needed` as its pixel bounds, not the source's whole pixel extent, because
    // fetch indexes the buffer without a check of its own.
    return detail::sampleBilinear(u, v, source.extent(), needed, fetch);
  });
}

} // namespace

CIImageRef CIImage::resampled(const AffineTransform& transform, const Rect& extent) const {
  auto source = shared_from_this();
  // Relies on imageByApplyingTransform having turned away transforms without an inverse.
  const AffineTransform inverse = transform.inverted();
  auto renderer = [source, inverse](const PixelRect& region, float* rgba) {
    renderResampled(*source, inverse, region, rgba, size_t(region.width) * 4);
  };
  PixelReader reader;
  if (reader_) {
    // Maps the pixel centre and samples just as renderResampled does, so pixel() and render()
    // agree; the two must be changed together.
    reader = [source, inverse](int x, int y) {
      const Point p = inverse.apply(Point{x + 0.5, y + 0.5});
      auto fetch = [&source](int sx, int sy) { return source->pixel(sx, sy); };
      return detail::sampleBilinear(p.x, p.y, source->extent(), source->pixelExtent(), fetch);
    };
  }
  return imageWithExtent(extent, renderer, reader);
}

} // namespace coreimage
