#include "platform/graphics/BitmapContext.h"

#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/LargePages.h"
#include "platform/graphics/PixelAccess.h"
#include "platform/graphics/ShrunkImageCache.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace graphics {
namespace {

using detail::Premul;

constexpr double kSnapTolerance = 1e-9;

// Drawing splits only large areas: about 256K units of work, 16 rows a band at least.
void runDrawingRowBands(int rows, int64_t workPerRow, const std::function<void(int, int)>& body) {
  foundation::runInRowBands(rows, 16, workPerRow, body, int64_t(1) << 18);
}
// Rows of a large layer painted at a time: about what stays in a core's cache.
constexpr size_t kLayerChunkBytes = size_t(1) << 20;
// Source rows converted beyond those a chunk of the layer maps onto: smooth resampling reads
// a neighbour on each side.
constexpr int kSourceRowMargin = 3;

// A value within rounding noise of an integer (as cos(pi/2) is of 0), or NaN.
double snapped(double v) {
  const double r = std::round(v);
  return std::abs(v - r) <= kSnapTolerance ? r : std::nan("");
}

bool isAxisAligned(const AffineTransform& t) {
  return std::abs(t.b) <= kSnapTolerance && std::abs(t.c) <= kSnapTolerance;
}

// The transform itself when it moves whole pixels onto whole pixels (any of the eight
// flips and quarter turns plus an integer offset); nothing otherwise.
std::optional<AffineTransform> pixelExact(const AffineTransform& t) {
  const AffineTransform s{snapped(t.a), snapped(t.b),  snapped(t.c),
                          snapped(t.d), snapped(t.tx), snapped(t.ty)};
  for (double v : {s.a, s.b, s.c, s.d, s.tx, s.ty}) {
    if (std::isnan(v)) return std::nullopt;
  }
  // Offsets this far out put nothing on any bitmap, and would overflow pixel indices.
  if (std::abs(s.tx) > 1e9 || std::abs(s.ty) > 1e9) return std::nullopt;
  const bool straight = std::abs(s.a) == 1 && std::abs(s.d) == 1 && s.b == 0 && s.c == 0;
  const bool turned = std::abs(s.b) == 1 && std::abs(s.c) == 1 && s.a == 0 && s.d == 0;
  if (!straight && !turned) return std::nullopt;
  return s;
}

Premul scaled(const Premul& p, double alpha) {
  return {p.r * alpha, p.g * alpha, p.b * alpha, p.a * alpha};
}

Premul premultiplied(const Color& c, double alpha) {
  const double a = std::clamp(c.a, 0.0, 1.0) * alpha;
  return {c.r * a, c.g * a, c.b * a, a};
}

bool isAligned(const void* p, size_t bytesPerRow, size_t alignment) {
  return reinterpret_cast<uintptr_t>(p) % alignment == 0 && bytesPerRow % alignment == 0;
}

bool skipBytesAreOpaque(const Image& image, int skip) {
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* p = image.row(y) + skip;
    uint8_t all = 255;
    for (int x = 0; x < image.width(); ++x)
      all &= p[size_t(x) * 4];
    if (all != 255) return false;
  }
  return true;
}

// Qt's own 32-bit format (B,G,R,255 in memory on a little-endian machine) draws fastest.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr QImage::Format kOpaqueFormat =
    kLittleEndian ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
constexpr PixelLayout kOpaqueLayout = kLittleEndian ? PixelLayout::BGRX8 : PixelLayout::RGBX8;

// Where row 0 of a bitmap would start whose row `firstRow` starts at `rows`: Qt is shown a
// bitmap of full size of which only the rows held are ever read or written (the painter is
// clipped to them, or draws only through them).
uchar* rowsSeenFrom(uint8_t* rows, int firstRow, size_t bytesPerRow) {
  return reinterpret_cast<uchar*>(reinterpret_cast<uintptr_t>(rows) -
                                  uintptr_t(firstRow) * bytesPerRow);
}

// Rows [first, end) of an opaque image in Qt's opaque format, in a buffer reused from one
// chunk to the next, seen by Qt as the image of full size.
class RowsOfImage {
public:
  QImage convert(const Image& image, int first, int end) {
    first = std::clamp(first, 0, image.height() - 1);
    end = std::clamp(end, first + 1, image.height());
    const size_t bytesPerRow = size_t(image.width()) * 4;
    try {
      buffer_.resize(bytesPerRow * size_t(end - first));
    } catch (const std::bad_alloc&) {
      return {};
    }
    for (int y = first; y < end; ++y)
      detail::convertRow(image.layout(), image.row(y), kOpaqueLayout,
                         buffer_.data() + size_t(y - first) * bytesPerRow, image.width());
    return QImage(rowsSeenFrom(buffer_.data(), first, bytesPerRow), image.width(), image.height(),
                  qsizetype(bytesPerRow), kOpaqueFormat);
  }

private:
  std::vector<uint8_t> buffer_;
};

QImage opaqueCopy(const Image& image) {
  constexpr bool little = kLittleEndian;
  QImage opaque(image.width(), image.height(), kOpaqueFormat);
  if (opaque.isNull()) return {};
  uint8_t* bits = opaque.bits();
  const size_t bytesPerLine = size_t(opaque.bytesPerLine());
  runDrawingRowBands(image.height(), image.width(), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      detail::convertRow(image.layout(), image.row(y),
                         little ? PixelLayout::BGRX8 : PixelLayout::RGBX8,
                         bits + size_t(y) * bytesPerLine, image.width());
    }
  });
  return opaque;
}

// The image as a QImage Qt can draw. Layouts Qt reads as they are get wrapped, not copied
// (`keepAlive` then holds the pixels while the QImage is in use); Qt must never see a skip
// byte other than 255, so opaque layouts with other skip bytes, and those Qt has no format
// for, are copied as R,G,B,255.
QImage toQImage(const Image& image, ImageRef& keepAlive) {
  const Image* source = &image;
  if (image.layout() == PixelLayout::ARGB8) {
    keepAlive = image.converted(PixelLayout::RGBA8);
    if (!keepAlive) return {};
    source = keepAlive.get();
  }
  QImage::Format format;
  size_t alignment = 4;
  switch (source->layout()) {
  case PixelLayout::RGBX8:
    if (!skipBytesAreOpaque(*source, 3)) return opaqueCopy(*source);
    format = QImage::Format_RGBX8888;
    break;
  case PixelLayout::BGRX8: // 0xffRRGGBB words on a little-endian machine
    if (std::endian::native != std::endian::little || !skipBytesAreOpaque(*source, 3)) {
      return opaqueCopy(*source);
    }
    format = QImage::Format_RGB32;
    break;
  case PixelLayout::RGBA8:
    format = QImage::Format_RGBA8888_Premultiplied;
    break;
  case PixelLayout::Gray8:
    format = QImage::Format_Grayscale8, alignment = 1;
    break;
  case PixelLayout::RGBA16:
    format = QImage::Format_RGBA64_Premultiplied, alignment = 8;
    break;
  case PixelLayout::RGBAFloat:
    format = QImage::Format_RGBA32FPx4_Premultiplied;
    break;
  default:
    return opaqueCopy(*source);
  }
  const QImage wrapped(source->data(), source->width(), source->height(),
                       qsizetype(source->bytesPerRow()), format);
  if (isAligned(source->data(), source->bytesPerRow(), alignment)) {
    if (source == &image) keepAlive = image.shared_from_this();
    return wrapped;
  }
  return wrapped.copy();
}

// The transparent layer Qt paints into before it is composited onto the bitmap, in the
// premultiplied format whose memory order matches one of ours.
struct LayerFormat {
  QImage::Format qt;
  PixelLayout layout;
};

LayerFormat layerFormatFor(PixelLayout destination) {
  switch (destination) {
  case PixelLayout::RGBA16:
    return {QImage::Format_RGBA64_Premultiplied, PixelLayout::RGBA16};
  case PixelLayout::RGBAFloat:
    return {QImage::Format_RGBA32FPx4_Premultiplied, PixelLayout::RGBAFloat};
  default:
    return {QImage::Format_RGBA8888_Premultiplied, PixelLayout::RGBA8};
  }
}

} // namespace

// ---- creation ----------------------------------------------------------------------------

BitmapContext::BitmapContext(uint8_t* data, std::unique_ptr<uint8_t, FreeDeleter> owned, int width,
                             int height, size_t bytesPerRow, PixelLayout layout)
    : data_(data), ownedData_(std::move(owned)), width_(width), height_(height),
      bytesPerRow_(bytesPerRow), layout_(layout), bandEnd_(height) {
  state_.clip = bounds();
}

BitmapContext::~BitmapContext() = default;

std::unique_ptr<BitmapContext> BitmapContext::create(int width, int height, PixelLayout layout,
                                                     Failure* failure) {
  auto fail = [&](Failure why) {
    if (failure) *failure = why;
    return nullptr;
  };
  const size_t bytesPerRow = size_t(std::max(width, 0)) * size_t(graphics::bytesPerPixel(layout));
  if (!isValidBitmapGeometry(width, height, layout, bytesPerRow)) return fail(Failure::InvalidSize);
  std::unique_ptr<uint8_t, FreeDeleter> buffer(
      static_cast<uint8_t*>(callocLargePages(bytesPerRow * size_t(height))));
  if (!buffer) return fail(Failure::OutOfMemory);
  if (failure) *failure = Failure::None;
  uint8_t* data = buffer.get();
  return std::unique_ptr<BitmapContext>(
      new BitmapContext(data, std::move(buffer), width, height, bytesPerRow, layout));
}

std::unique_ptr<BitmapContext> BitmapContext::createWithData(uint8_t* data, int width, int height,
                                                             size_t bytesPerRow,
                                                             PixelLayout layout) {
  if (!data || !isValidBitmapGeometry(width, height, layout, bytesPerRow)) return nullptr;
  return std::unique_ptr<BitmapContext>(
      new BitmapContext(data, nullptr, width, height, bytesPerRow, layout));
}

// ---- state -------------------------------------------------------------------------------

void BitmapContext::saveGState() {
  savedStates_.push_back(state_);
}

void BitmapContext::restoreGState() {
  if (savedStates_.empty()) return;
  state_ = savedStates_.back();
  savedStates_.pop_back();
}

void BitmapContext::concatCTM(const AffineTransform& transform) {
  state_.ctm = transform.concatenated(state_.ctm);
}
void BitmapContext::translateCTM(double tx, double ty) {
  state_.ctm = state_.ctm.translated(tx, ty);
}
void BitmapContext::scaleCTM(double sx, double sy) {
  state_.ctm = state_.ctm.scaled(sx, sy);
}
void BitmapContext::rotateCTM(double radians) {
  state_.ctm = state_.ctm.rotated(radians);
}

void BitmapContext::setAlpha(double alpha) {
  state_.alpha = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
}

void BitmapContext::clipToRect(const Rect& rect) {
  state_.clip = state_.clip.intersection(state_.ctm.apply(rect.standardized()));
}

Rect BitmapContext::clipBoundingBox() const {
  if (state_.clip.isEmpty() || !state_.ctm.isInvertible()) return {};
  return state_.ctm.inverted().apply(state_.clip);
}

void BitmapContext::setRowBand(int first, int end) {
  bandFirst_ = std::clamp(first, 0, height_);
  bandEnd_ = std::clamp(end, bandFirst_, height_);
  banded_ = true;
}

BitmapContext::PixelBox BitmapContext::inRowBand(PixelBox box) const {
  box.y0 = std::max(box.y0, bandFirst_);
  box.y1 = std::min(box.y1, bandEnd_);
  return box;
}

void BitmapContext::forEachRows(int rows, int64_t workPerRow,
                                const std::function<void(int, int)>& body) const {
  if (banded_) {
    if (rows > 0) body(0, rows);
    return;
  }
  runDrawingRowBands(rows, workPerRow, body);
}

// ---- coordinates -------------------------------------------------------------------------

AffineTransform BitmapContext::deviceToMemory() const {
  return {1, 0, 0, -1, 0, double(height_)};
}

BitmapContext::PixelBox BitmapContext::coveredPixels(const Rect& deviceRect) const {
  const Rect r = deviceRect.intersection(state_.clip);
  if (r.isEmpty() || !std::isfinite(r.origin.x + r.origin.y + r.size.width + r.size.height)) {
    return {};
  }
  auto column = [&](double v) { return int(std::clamp(std::ceil(v - 0.5), 0.0, double(width_))); };
  auto rowUp = [&](double v) { return int(std::clamp(std::ceil(v - 0.5), 0.0, double(height_))); };
  // Rows counted upwards from the bottom become rows counted down from the top.
  return {column(r.minX()), height_ - rowUp(r.maxY()), column(r.maxX()), height_ - rowUp(r.minY())};
}

BitmapContext::PixelBox BitmapContext::touchedPixels(const Rect& deviceRect) const {
  const Rect r = deviceRect.standardized();
  if (r.isEmpty()) return {};
  const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
  const PixelBox touched =
      coveredPixels(Rect(x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0));
  return touched;
}

// ---- drawing -----------------------------------------------------------------------------

void BitmapContext::drawImage(const Rect& rect, const ImageRef& image) {
  if (image) drawImage(rect, *image);
}

void BitmapContext::drawImage(const Rect& rect, const Image& image) {
  const Rect r = rect.standardized();
  if (r.isEmpty()) return;
  if (state_.alpha <= 0 && state_.blend == BlendMode::Normal) return;
  // Image space has the image's first memory row at the top: it maps onto the rectangle
  // with y flipped, then through the user transform into the bitmap's memory rows.
  const AffineTransform imageToUser{
      r.size.width / image.width(),    0,          0,
      -r.size.height / image.height(), r.origin.x, r.origin.y + r.size.height};
  const AffineTransform imageToMemory =
      imageToUser.concatenated(state_.ctm).concatenated(deviceToMemory());
  if (!imageToMemory.isInvertible()) return;
  if (drawImageDirectly(imageToMemory, image)) return;
  drawImagePainted(imageToMemory, image);
}

// Whole pixels onto whole pixels: each destination pixel takes exactly one source pixel, so
// opaque sources arrive unchanged.
bool BitmapContext::drawImageDirectly(const AffineTransform& imageToMemory, const Image& image) {
  const std::optional<AffineTransform> exact = pixelExact(imageToMemory);
  if (!exact) return false;
  const Rect footprint = exact->apply(Rect(0, 0, image.width(), image.height()));
  const PixelBox box = inRowBand(coveredPixels(deviceToMemory().apply(footprint)));
  if (box.isEmpty()) return true;

  // Source pixel of destination pixel (x, y), in integers: the inverse maps pixel centres
  // onto pixel centres.
  const AffineTransform inv = exact->inverted();
  const int ia = int(inv.a), ib = int(inv.b), ic = int(inv.c), id = int(inv.d);
  const int ku = int(std::lround(0.5 * inv.a + 0.5 * inv.c + inv.tx - 0.5));
  const int kv = int(std::lround(0.5 * inv.b + 0.5 * inv.d + inv.ty - 0.5));

  const PixelLayout from = image.layout();
  const int sourceStep = image.bytesPerPixel();
  const bool opaqueCopy = !image.hasAlpha() && state_.alpha >= 1.0;
  const bool copy = state_.blend == BlendMode::Copy;
  const bool blendRows = !opaqueCopy && !copy && state_.alpha >= 1.0;
  auto drawRows = [&](int first, int end) {
    for (int y = box.y0 + first; y < box.y0 + end; ++y) {
      uint8_t* out = pixelAt(box.x0, y);
      const int u0 = ia * box.x0 + ic * y + ku, v0 = ib * box.x0 + id * y + kv;
      if (ia == 1 && ib == 0) {
        const uint8_t* in = image.row(v0) + size_t(u0) * sourceStep;
        if (opaqueCopy) {
          detail::convertRow(from, in, layout_, out, box.x1 - box.x0);
          continue;
        }
        if (blendRows && detail::blendRow(from, in, layout_, out, box.x1 - box.x0)) continue;
      }
      for (int x = box.x0; x < box.x1; ++x, out += bytesPerPixel(layout_)) {
        const int u = u0 + ia * (x - box.x0), v = v0 + ib * (x - box.x0);
        const uint8_t* in = image.row(v) + size_t(u) * sourceStep;
        if (opaqueCopy) {
          detail::convertRow(from, in, layout_, out, 1);
        } else {
          const Premul source = scaled(detail::readPixel(from, in), state_.alpha);
          detail::blendPixel(layout_, out, source, copy);
        }
      }
    }
  };
  // Every destination pixel takes its own source pixel: rows are independent. Blending
  // costs several times a conversion.
  const int64_t workPerRow = int64_t(box.x1 - box.x0) * (opaqueCopy ? 1 : 4);
  forEachRows(box.y1 - box.y0, workPerRow, drawRows);
  return true;
}

// Scaled or turned draws: Qt resamples the image into a transparent layer the size of the
// affected pixels, and the layer is composited onto the bitmap here, so that pixels the
// image does not reach keep every byte.
void BitmapContext::drawImagePainted(const AffineTransform& imageToMemory, const Image& image) {
  const Rect footprint = imageToMemory.apply(Rect(0, 0, image.width(), image.height()));
  const Rect deviceFootprint = deviceToMemory().apply(footprint);
  const PixelBox box = touchedPixels(deviceFootprint);
  // A band that holds none of the image's rows needs none of its conversions either.
  if (box.isEmpty() || inRowBand(box).isEmpty()) return;

  AffineTransform placement = imageToMemory;
  const InterpolationQuality quality = state_.interpolation;
  const bool smooth = quality == InterpolationQuality::Default ||
                      quality == InterpolationQuality::Medium ||
                      quality == InterpolationQuality::High;
  QImage source;
  if (smooth) {
    // Shrinking averages areas first, so that no source pixel is skipped over.
    const double sx = std::hypot(placement.a, placement.b);
    const double sy = std::hypot(placement.c, placement.d);
    if (sx < 1 || sy < 1) {
      const int w = sx < 1 ? std::max(1, int(std::lround(image.width() * sx))) : image.width();
      const int h = sy < 1 ? std::max(1, int(std::lround(image.height() * sy))) : image.height();
      source = shrunk(image, w, h);
      if (source.isNull()) return;
      placement = AffineTransform::makeScale(double(image.width()) / w, double(image.height()) / h)
                      .concatenated(placement);
    }
  }
  // A large image Qt cannot read as it is gets converted a few rows at a time, just the rows
  // each chunk of the layer reads, instead of as a whole copy.
  // Only straight draws split: Qt's antialiased edges of a turned image depend on where a
  // clip starts.
  const bool axisAligned = isAxisAligned(imageToMemory);
  const bool convertInChunks = axisAligned && source.isNull() &&
                               image.layout() == PixelLayout::XRGB8 &&
                               image.byteCount() >= kLayerChunkBytes;
  ImageRef keepAlive;
  if (source.isNull() && !convertInChunks) source = toQImage(image, keepAlive);
  if (source.isNull() && !convertInChunks) return;

  if (state_.blend == BlendMode::Copy && isAxisAligned(imageToMemory)) {
    clearPixels(coveredPixels(deviceFootprint));
  }

  const LayerFormat format = layerFormatFor(layout_);
  const int layerWidth = box.x1 - box.x0, layerHeight = box.y1 - box.y0;
  const size_t layerBytesPerRow = size_t(layerWidth) * size_t(bytesPerPixel(format.layout));
  const int chunkRows = int(std::clamp<size_t>(kLayerChunkBytes / layerBytesPerRow, 1, 1 << 20));
  const QTransform transform(placement.a, placement.b, placement.c, placement.d,
                             placement.tx - box.x0, placement.ty - box.y0);
  if (!axisAligned) {
    // One painting of the whole layer; a row band takes its own rows of it.
    QImage layer(layerWidth, layerHeight, format.qt);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
      QPainter painter(&layer);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, quality != InterpolationQuality::None);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setTransform(transform);
      painter.drawImage(QPointF(0, 0), source);
    }
    const PixelBox rows = inRowBand(box);
    if (rows.isEmpty()) return;
    compositeLayer(layer.constBits() + size_t(rows.y0 - box.y0) * layerBytesPerRow,
                   size_t(layer.bytesPerLine()), format.layout, rows);
    return;
  }
  // The layer never exists as a whole: bands of rows, a few at a time, are painted into a
  // small buffer that Qt sees as those rows of a layer the size of the whole box, clipped to
  // them, and composited. Every chunk paints through the same transform, so each pixel comes
  // out as from one painting of the whole layer; no row outside the clip is touched.
  const AffineTransform layerToImage =
      AffineTransform{placement.a, placement.b,           placement.c,
                      placement.d, placement.tx - box.x0, placement.ty - box.y0}
          .inverted();
  auto paintRows = [&](int first, int end) {
    const int rows = std::min(end - first, chunkRows);
    QImage chunk(layerWidth, rows, format.qt);
    if (chunk.isNull() || size_t(chunk.bytesPerLine()) != layerBytesPerRow) return;
    uint8_t* bits = chunk.bits();
    RowsOfImage sourceRows;
    QImage drawn = source;
    for (int y0 = first; y0 < end; y0 += rows) {
      const int y1 = std::min(end, y0 + rows);
      std::memset(bits, 0, size_t(y1 - y0) * layerBytesPerRow);
      if (convertInChunks) {
        const Rect read = layerToImage.apply(Rect(0, y0, layerWidth, y1 - y0));
        drawn = sourceRows.convert(image, int(std::floor(read.minY())) - kSourceRowMargin,
                                   int(std::ceil(read.maxY())) + kSourceRowMargin);
        if (drawn.isNull()) return;
      }
      {
        QImage layer(rowsSeenFrom(bits, y0, layerBytesPerRow), layerWidth, layerHeight,
                     qsizetype(layerBytesPerRow), format.qt);
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform,
                              quality != InterpolationQuality::None);
        if (y0 > 0 || y1 < layerHeight) painter.setClipRect(QRect(0, y0, layerWidth, y1 - y0));
        painter.setTransform(transform);
        painter.drawImage(QPointF(0, 0), drawn);
      }
      compositeLayer(bits, layerBytesPerRow, format.layout,
                     PixelBox{box.x0, box.y0 + y0, box.x1, box.y0 + y1});
    }
  };
  // Only the layer rows inside the row band are painted; the layer keeps its place.
  const int bandFirst = std::max(0, bandFirst_ - box.y0);
  const int bandEnd = std::min(layerHeight, bandEnd_ - box.y0);
  forEachRows(bandEnd - bandFirst, int64_t(layerWidth) * 8,
              [&](int first, int end) { paintRows(bandFirst + first, bandFirst + end); });
}

QImage BitmapContext::shrunk(const Image& image, int width, int height) {
  auto& cache = detail::ShrunkImageCache::shared();
  if (std::optional<QImage> cached = cache.find(image, width, height)) return *cached;
  ImageRef keepAlive;
  const QImage source = toQImage(image, keepAlive);
  if (source.isNull()) return {};
  QImage result = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // A copy of its own: a scaled image can share the pixels of the source it came from.
  if (result.constBits() == source.constBits()) result = result.copy();
  cache.insert(image, width, height, result);
  return result;
}

void BitmapContext::fillRect(const Rect& rect) {
  const Rect r = rect.standardized();
  if (r.isEmpty()) return;
  if (isAxisAligned(state_.ctm)) {
    fillPixels(coveredPixels(state_.ctm.apply(r)), state_.fill, state_.blend == BlendMode::Copy);
    return;
  }
  paintRect(r, false);
}

void BitmapContext::strokeRect(const Rect& rect) {
  if (state_.lineWidth <= 0) return;
  paintRect(rect.standardized(), true);
}

void BitmapContext::clearRect(const Rect& rect) {
  clearPixels(coveredPixels(state_.ctm.apply(rect.standardized())));
}

void BitmapContext::paintRect(const Rect& rect, bool stroke) {
  const double margin = stroke ? state_.lineWidth / 2 + 1 : 1;
  const AffineTransform userToMemory = state_.ctm.concatenated(deviceToMemory());
  const PixelBox box = touchedPixels(state_.ctm.apply(rect.inset(-margin, -margin)));
  if (box.isEmpty()) return;

  const LayerFormat format = layerFormatFor(layout_);
  QImage layer(box.x1 - box.x0, box.y1 - box.y0, format.qt);
  if (layer.isNull()) return;
  layer.fill(Qt::transparent);
  {
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(QTransform(userToMemory.a, userToMemory.b, userToMemory.c, userToMemory.d,
                                    userToMemory.tx - box.x0, userToMemory.ty - box.y0));
    const Color& c = stroke ? state_.stroke : state_.fill;
    const QColor colour =
        QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                         float(std::clamp(c.b, 0.0, 1.0)), float(std::clamp(c.a, 0.0, 1.0)));
    const QRectF shape(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    if (stroke) {
      painter.setPen(QPen(colour, state_.lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(shape);
    } else {
      painter.fillRect(shape, colour);
    }
  }
  const PixelBox rows = inRowBand(box);
  if (rows.isEmpty()) return;
  compositeLayer(layer.constBits() + size_t(rows.y0 - box.y0) * size_t(layer.bytesPerLine()),
                 size_t(layer.bytesPerLine()), format.layout, rows);
}

void BitmapContext::compositeLayer(const uint8_t* layer, size_t layerBytesPerRow,
                                   PixelLayout layerLayout, const PixelBox& box) {
  const int step = graphics::bytesPerPixel(layerLayout);
  const int outStep = bytesPerPixel(layout_);
  // Opaque 8-bit layer pixels at full strength are converted in runs, exactly.
  const bool opaqueRuns = layerLayout == PixelLayout::RGBA8 && state_.alpha >= 1.0;
  for (int y = box.y0; y < box.y1; ++y) {
    const uint8_t* in = layer + size_t(y - box.y0) * layerBytesPerRow;
    uint8_t* out = pixelAt(box.x0, y);
    if (opaqueRuns && detail::blendRow(layerLayout, in, layout_, out, box.x1 - box.x0)) continue;
    for (int x = box.x0; x < box.x1;) {
      int run = 0;
      while (opaqueRuns && x + run < box.x1 && in[size_t(run) * 4 + 3] == 255)
        ++run;
      if (run > 0) {
        detail::convertRow(layerLayout, in, layout_, out, run);
        x += run, in += size_t(run) * step, out += size_t(run) * outStep;
        continue;
      }
      const Premul p = detail::readPixel(layerLayout, in);
      if (p.a != 0 || p.r != 0 || p.g != 0 || p.b != 0) { // fully transparent: untouched
        detail::blendPixel(layout_, out, scaled(p, state_.alpha), false);
      }
      ++x, in += step, out += outStep;
    }
  }
}

void BitmapContext::fillPixels(const PixelBox& area, const Color& color, bool copy) {
  const PixelBox box = inRowBand(area);
  if (box.isEmpty()) return;
  const Premul source = premultiplied(color, state_.alpha);
  const int step = bytesPerPixel(layout_);
  if (copy || source.a >= 1.0) {
    uint8_t encoded[16];
    detail::writePixel(layout_, encoded, source, detail::OpaqueWrite::OverBlack);
    const size_t rowBytes = size_t(box.x1 - box.x0) * size_t(step);
    std::vector<uint8_t> pattern(rowBytes);
    for (size_t i = 0; i < rowBytes; i += size_t(step))
      std::memcpy(pattern.data() + i, encoded, size_t(step));
    forEachRows(box.y1 - box.y0, box.x1 - box.x0, [&](int first, int end) {
      for (int y = box.y0 + first; y < box.y0 + end; ++y)
        std::memcpy(pixelAt(box.x0, y), pattern.data(), rowBytes);
    });
    return;
  }
  for (int y = box.y0; y < box.y1; ++y) {
    uint8_t* out = pixelAt(box.x0, y);
    for (int x = box.x0; x < box.x1; ++x, out += step)
      detail::blendPixel(layout_, out, source, false);
  }
}

void BitmapContext::clearPixels(const PixelBox& box) {
  const double alpha = state_.alpha;
  state_.alpha = 1.0;
  fillPixels(box, Color::clear(), true);
  state_.alpha = alpha;
}

ImageRef BitmapContext::makeImage() const {
  return Image::copy(width_, height_, layout_, bytesPerRow_, data_);
}

} // namespace graphics
