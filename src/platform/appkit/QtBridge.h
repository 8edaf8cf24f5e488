#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/appkit/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QTransform>

// Conversions between the platform's types and Qt's, done once at the boundary.
namespace appkit {

QColor toQColor(const Color& color);
Color fromQColor(const QColor& color);

// The same numbers: no change of y direction.
inline QRectF toQRectF(const Rect& r) {
  return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height);
}
inline Rect fromQRectF(const QRectF& r) {
  return Rect(r.x(), r.y(), r.width(), r.height());
}
inline QPointF toQPointF(Point p) {
  return QPointF(p.x, p.y);
}
inline Point fromQPointF(QPointF p) {
  return {p.x(), p.y()};
}

QTransform toQTransform(const AffineTransform& t);
AffineTransform fromQTransform(const QTransform& t);

QFont toQFont(const Font& font);
QPainter::CompositionMode toQCompositionMode(CompositingOperation operation);

// A premultiplied QImage with the bitmap's pixels, top row first. Conversions are cached
// for as long as the bitmap lives, so drawing the same image again costs nothing.
QImage toQImage(const graphics::Image& image);
// The best bitmap of the picture (a null QImage when it has none).
QImage toQImage(const graphics::NSImage& image);
// The pixels converted for drawing so far, every conversion counted once: what drawing
// costs, in work a test can count.
int64_t convertedPixelsForDrawing();
// A premultiplied RGBA bitmap with the picture's pixels; null for an empty QImage.
graphics::ImageRef fromQImage(const QImage& image);

} // namespace appkit
