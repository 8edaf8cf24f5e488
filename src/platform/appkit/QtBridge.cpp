/*
 * Translates colours, transforms, fonts, blend modes and bitmaps between the platform's types and
 * Qt's. Apart from bitmaps the conversions are stateless. Bitmaps for drawing pass through one
 * process-wide cache, keyed by the address of the source and checked against a weak reference to
 * it. A cache miss adds the source's size to a pixel counter, so the counter grows with
 * conversions and not with draws.
 */
#include "platform/appkit/QtBridge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

namespace appkit {
namespace {

std::atomic<int64_t> convertedPixels{0};

// Clamps, then rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 1.7 gives 255.
int toByte(double component) {
  return int(std::clamp(component, 0.0, 1.0) * 255.0 + 0.5);
}

// Converted bitmaps by the identity of their source; entries die with the source.
class QImageCache {
public:
  static QImageCache& shared() {
    static QImageCache cache;
    return cache;
  }

  // Returns the cached bitmap or converts and stores a new one. The address alone does not prove a
  // hit, because a new image may be allocated where a dead one was; an expired weak reference
  // reveals that, and the stale entry is dropped.
  QImage lookup(const graphics::Image& image) {
    auto it = entries_.find(&image);
    if (it != entries_.end()) {
      if (!it->second.source.expired()) return it->second.converted;
      entries_.erase(it);
    }
    // A dead source's bitmap may be a whole photo: the ones past go before another comes.
    purgeExpired();
    QImage converted = convert(image);
    std::weak_ptr<const graphics::Image> source = image.weak_from_this();
    // An image not owned by a shared_ptr yields an empty weak reference. It is not stored, as its
    // death could not be noticed, and is converted again on the next call.
    if (!source.expired()) entries_[&image] = Entry{std::move(source), converted};
    return converted;
  }

private:
  struct Entry {
    std::weak_ptr<const graphics::Image> source;
    QImage converted;
  };

  static QImage convert(const graphics::Image& image) {
    // Widened before multiplying so that a large image does not overflow int.
    convertedPixels += int64_t(image.width()) * image.height();
    graphics::ImageRef rgba = image.converted(graphics::PixelLayout::RGBA8);
    if (!rgba) return {};
    // This QImage only borrows the pixels of `rgba`, which must stay alive until the conversion
    // below has made a copy in the other format.
    QImage wrapped(rgba->data(), rgba->width(), rgba->height(), int(rgba->bytesPerRow()),
                   QImage::Format_RGBA8888_Premultiplied);
    return wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }

  void purgeExpired() {
    std::erase_if(entries_, [](const auto& item) { return item.second.source.expired(); });
  }

  std::unordered_map<const graphics::Image*, Entry> entries_;
};

} // namespace

QColor toQColor(const Color& color) {
  return QColor(toByte(color.r), toByte(color.g), toByte(color.b), toByte(color.a));
}

Color fromQColor(const QColor& color) {
  return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

QTransform toQTransform(const AffineTransform& t) {
  return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// The inverse of toQTransform. Only the affine part is carried over; the projective terms of a
// QTransform are dropped.
AffineTransform fromQTransform(const QTransform& t) {
  return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}

QFont toQFont(const Font& font) {
  QFont qfont(QString::fromStdString(font.family));
  // A point here is one device-independent pixel; Qt's points are 1/72 inch at 96 dpi,
  // a third larger.
  const double size = font.pointSize > 0 ? font.pointSize : 13;
  // setPixelSize takes whole numbers only, so a fractional size goes through points: 13.5 becomes
  // 13.5 * 72 / 96 = 10.125. A size of zero or less has already become 13.
  if (size == std::round(size))
    qfont.setPixelSize(int(size));
  else
    qfont.setPointSizeF(size * 72.0 / 96.0);
  qfont.setBold(font.bold);
  return qfont;
}

QPainter::CompositionMode toQCompositionMode(CompositingOperation operation) {
  using Op = CompositingOperation;
  switch (operation) {
  case Op::Clear:
    return QPainter::CompositionMode_Clear;
  case Op::Copy:
    return QPainter::CompositionMode_Source;
  case Op::SourceOver:
    return QPainter::CompositionMode_SourceOver;
  case Op::SourceIn:
    return QPainter::CompositionMode_SourceIn;
  case Op::SourceOut:
    return QPainter::CompositionMode_SourceOut;
  case Op::SourceAtop:
    return QPainter::CompositionMode_SourceAtop;
  case Op::DestinationOver:
    return QPainter::CompositionMode_DestinationOver;
  case Op::DestinationIn:
    return QPainter::CompositionMode_DestinationIn;
  case Op::DestinationOut:
    return QPainter::CompositionMode_DestinationOut;
  case Op::DestinationAtop:
    return QPainter::CompositionMode_DestinationAtop;
  case Op::Xor:
    return QPainter::CompositionMode_Xor;
  case Op::PlusLighter:
    return QPainter::CompositionMode_Plus;
  case Op::Multiply:
    return QPainter::CompositionMode_Multiply;
  case Op::Screen:
    return QPainter::CompositionMode_Screen;
  case Op::Overlay:
    return QPainter::CompositionMode_Overlay;
  case Op::Darken:
    return QPainter::CompositionMode_Darken;
  case Op::Lighten:
    return QPainter::CompositionMode_Lighten;
  }
  // Reached only by a value outside the enumerators above.
  return QPainter::CompositionMode_SourceOver;
}

QImage toQImage(const graphics::Image& image) {
  return QImageCache::shared().lookup(image);
}

QImage toQImage(const graphics::NSImage& image) {
  graphics::ImageRef bitmap = image.CGImage();
  return bitmap ? toQImage(*bitmap) : QImage();
}

int64_t convertedPixelsForDrawing() {
  return convertedPixels.load();
}

graphics::ImageRef fromQImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  // Fixes the byte order to red, green, blue, alpha whatever format the picture had, to match the
  // RGBA8 layout named below.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  return graphics::Image::copy(rgba.width(), rgba.height(), graphics::PixelLayout::RGBA8,
                               size_t(rgba.bytesPerLine()), rgba.constBits());
}

} // namespace appkit
