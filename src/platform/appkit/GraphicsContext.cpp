/*
 * Maps a y-up drawing model onto a QPainter. Colours, line settings and the shadow live in state_
 * until something is drawn, while transform, clip, opacity and compositing mode go to the painter
 * at once; saveGState and restoreGState therefore push and pop both together. Shapes, pictures and
 * text become a callback handed to paint, which casts a shadow first if one is set and then draws.
 * The context borrows the painter, which must outlive it, and hands it back in the state it was
 * given.
 */
#include "platform/appkit/GraphicsContext.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/QtBridge.h"
#include "platform/appkit/ShadowBlur.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

Qt::PenCapStyle toQt(LineCap cap) {
  switch (cap) {
  case LineCap::Round:
    return Qt::RoundCap;
  case LineCap::Square:
    return Qt::SquareCap;
  case LineCap::Butt:
    break;
  }
  return Qt::FlatCap;
}

Qt::PenJoinStyle toQt(LineJoin join) {
  switch (join) {
  case LineJoin::Round:
    return Qt::RoundJoin;
  case LineJoin::Bevel:
    return Qt::BevelJoin;
  case LineJoin::Miter:
    break;
  }
  return Qt::MiterJoin;
}

Qt::Alignment toQt(TextAlignment alignment) {
  switch (alignment) {
  case TextAlignment::Right:
    return Qt::AlignRight;
  case TextAlignment::Center:
    return Qt::AlignHCenter;
  case TextAlignment::Justified:
    return Qt::AlignJustify;
  case TextAlignment::Left:
  case TextAlignment::Natural:
    // Natural alignment is laid out as left.
    break;
  }
  return Qt::AlignLeft;
}

} // namespace

// The opacity is read first because setAlpha later scales it. The save here pairs with the last
// restore in the destructor.
GraphicsContext::GraphicsContext(QPainter& painter, double height, bool flipped)
    : painter_(painter), flipped_(flipped), baseOpacity_(painter.opacity()) {
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (!flipped_) {
    // Puts the origin at the bottom and turns y upwards: with a height of 100, user y = 10 lands
    // on painter y = 90.
    painter_.translate(0, height);
    painter_.scale(1, -1);
  }
  // Kept as the base space that ctm and the shadow offset are measured in; later transforms do not
  // alter it.
  baseTransform_ = painter_.transform();
}

GraphicsContext::~GraphicsContext() {
  // Saves left open must be popped first, or the final restore would undo one of them instead of
  // the constructor's save.
  while (!saved_.empty())
    restoreGState();
  painter_.restore();
}

void GraphicsContext::saveGState() {
  saved_.push_back(state_);
  painter_.save();
}

void GraphicsContext::restoreGState() {
  if (saved_.empty()) return;
  state_ = std::move(saved_.back());
  saved_.pop_back();
  painter_.restore();
}

void GraphicsContext::translate(double dx, double dy) {
  painter_.translate(dx, dy);
}

void GraphicsContext::scale(double sx, double sy) {
  painter_.scale(sx, sy);
}

void GraphicsContext::rotate(double radians) {
  // Qt turns clockwise on a y-down screen, which is counter-clockwise in y-up space.
  painter_.rotate(radians * 180.0 / M_PI);
}

// The `true` combines the matrix with the current one instead of replacing it, which would lose
// the y-up base.
void GraphicsContext::concat(const AffineTransform& transform) {
  painter_.setTransform(toQTransform(transform), true);
}

AffineTransform GraphicsContext::ctm() const {
  // Qt applies the left matrix first: user space to device, then device back to base. Before any
  // transform the result is the identity.
  return fromQTransform(painter_.transform() * baseTransform_.inverted());
}

void GraphicsContext::setLineDash(std::vector<double> pattern, double phase) {
  state_.dash = std::move(pattern);
  state_.dashPhase = phase;
}

void GraphicsContext::setCompositingOperation(CompositingOperation operation) {
  state_.operation = operation;
  painter_.setCompositionMode(toQCompositionMode(operation));
}

void GraphicsContext::setAlpha(double alpha) {
  state_.alpha = std::clamp(alpha, 0.0, 1.0);
  // QPainter's opacity is absolute, so the surface's own share is multiplied in each time: base
  // 0.5 with alpha 0.5 gives 0.25.
  painter_.setOpacity(baseOpacity_ * state_.alpha);
}

void GraphicsContext::setShouldAntialias(bool antialias) {
  painter_.setRenderHint(QPainter::Antialiasing, antialias);
}

void GraphicsContext::setImageInterpolation(bool smooth) {
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void GraphicsContext::fillRect(const Rect& rect) {
  QPainterPath path;
  path.addRect(toQRectF(rect));
  fillQtPath(path);
}

void GraphicsContext::strokeRect(const Rect& rect) {
  QPainterPath path;
  path.addRect(toQRectF(rect));
  strokeQtPath(path, state_.lineWidth, state_.cap, state_.join, state_.dash, state_.dashPhase);
}

// Works on the painter directly, not through paint, so no shadow is cast. The Clear mode ignores
// the colour, and the restore brings back the mode in use.
void GraphicsContext::clearRect(const Rect& rect) {
  painter_.save();
  painter_.setCompositionMode(QPainter::CompositionMode_Clear);
  painter_.fillRect(toQRectF(rect), Qt::black);
  painter_.restore();
}

void GraphicsContext::fillPath(const BezierPath& path) {
  fillQtPath(path.qtPath());
}

// Line settings come from the path, not from state_; only the stroke colour is the context's.
void GraphicsContext::strokePath(const BezierPath& path) {
  strokeQtPath(path.qtPath(), path.lineWidth(), path.lineCap(), path.lineJoin(), path.lineDash(),
               path.lineDashPhase());
}

void GraphicsContext::fillEllipse(const Rect& rect) {
  QPainterPath path;
  path.addEllipse(toQRectF(rect));
  fillQtPath(path);
}

void GraphicsContext::strokeEllipse(const Rect& rect) {
  QPainterPath path;
  path.addEllipse(toQRectF(rect));
  strokeQtPath(path, state_.lineWidth, state_.cap, state_.join, state_.dash, state_.dashPhase);
}

void GraphicsContext::strokeLine(Point from, Point to) {
  QPainterPath path;
  path.moveTo(toQPointF(from));
  path.lineTo(toQPointF(to));
  strokeQtPath(path, state_.lineWidth, state_.cap, state_.join, state_.dash, state_.dashPhase);
}

void GraphicsContext::fillQtPath(const QPainterPath& path) {
  const QColor color = toQColor(state_.fill);
  paint([&](QPainter& p) { p.fillPath(path, color); });
}

void GraphicsContext::strokeQtPath(const QPainterPath& path, double width, LineCap cap,
                                   LineJoin join, const std::vector<double>& dash, double phase) {
  QPen pen(toQColor(state_.stroke));
  pen.setWidthF(width);
  pen.setCapStyle(toQt(cap));
  pen.setJoinStyle(toQt(join));
  pen.setMiterLimit(5);
  if (!dash.empty()) {
    // Qt measures dashes in line widths and wants an even number of entries.
    const double unit = width > 0 ? width : 1.0;
    QList<qreal> pattern;
    // An odd pattern is run through twice: {4} at line width 2 becomes {2, 2}, and a phase of 3
    // becomes 1.5. Zero lengths are raised to a tiny positive one.
    for (int repeat = 0; repeat < (dash.size() % 2 ? 2 : 1); ++repeat)
      for (double length : dash)
        pattern.append(std::max(length, 1e-4) / unit);
    pen.setDashPattern(pattern);
    pen.setDashOffset(phase / unit);
  }
  paint([&](QPainter& p) { p.strokePath(path, pen); });
}

void GraphicsContext::clipToRect(const Rect& rect) {
  // The first clip replaces, later ones intersect, so a clip can only shrink until restoreGState
  // brings back an earlier one.
  painter_.setClipRect(toQRectF(rect),
                       painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void GraphicsContext::clipToPath(const BezierPath& path) {
  painter_.setClipPath(path.qtPath(), painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

Rect GraphicsContext::clipBoundingBox() const {
  if (painter_.hasClipping()) return fromQRectF(painter_.clipBoundingRect());
  const QPaintDevice* device = painter_.device();
  const QRectF surface(0, 0, device ? device->width() : 0, device ? device->height() : 0);
  // Maps the device rectangle back to user space; under a rotation this is the box around the
  // turned surface. Without a device it is empty.
  return fromQRectF(painter_.transform().inverted().mapRect(surface));
}

void GraphicsContext::fillRectWithPattern(const Rect& rect, const graphics::NSImage& pattern,
                                          Point phase) {
  const QImage tile = toQImage(pattern);
  if (tile.isNull() || pattern.size().width <= 0 || pattern.size().height <= 0) return;
  QTransform placement;
  // Each Qt call here acts before the ones above it: pixels are scaled to points, then flipped,
  // then moved to the phase. A 32-pixel tile for a 16-point pattern is scaled by 0.5.
  placement.translate(phase.x, phase.y);
  if (!flipped_) placement.scale(1, -1);
  placement.scale(pattern.size().width / tile.width(), pattern.size().height / tile.height());
  QBrush brush(tile);
  brush.setTransform(placement);
  paint([&](QPainter& p) { p.fillRect(toQRectF(rect), brush); });
}

// Maps y to minY + maxY - y, so the rectangle lands on itself with top and bottom swapped: for 10
// to 30, 10 becomes 30 and 30 becomes 10.
void GraphicsContext::flipLocally(QPainter& painter, const Rect& rect) const {
  painter.translate(0, rect.minY() + rect.maxY());
  painter.scale(1, -1);
}

void GraphicsContext::drawImage(const graphics::NSImage& image, const Rect& destination,
                                const Rect& source, CompositingOperation operation, double fraction,
                                bool respectFlipped) {
  const QImage bitmap = toQImage(image);
  if (bitmap.isNull()) return;
  // A picture without a usable size counts one point per pixel, which also keeps the divisions
  // below away from zero.
  Size points = image.size();
  if (points.width <= 0 || points.height <= 0)
    points = {double(bitmap.width()), double(bitmap.height())};
  const Rect part = source.isEmpty() ? Rect(0, 0, points.width, points.height) : source;
  const double sx = bitmap.width() / points.width;
  const double sy = bitmap.height() / points.height;
  // Turns y-up points into pixel rows counted from the top. For 20 by 10 points held in 40 by 20
  // pixels, the lower half (y 0 to 5) starts at row (10 - 5) * 2 = 10.
  const QRectF pixels(part.minX() * sx, (points.height - part.maxY()) * sy, part.width() * sx,
                      part.height() * sy);
  const bool upright = respectFlipped && flipped_;

  painter_.save();
  painter_.setCompositionMode(toQCompositionMode(operation));
  painter_.setOpacity(baseOpacity_ * state_.alpha * std::clamp(fraction, 0.0, 1.0));
  paint([&](QPainter& p) {
    // Qt puts the first row at the smallest y, which is the bottom in y-up space, hence the flip.
    if (!upright) flipLocally(p, destination);
    p.drawImage(toQRectF(destination), bitmap, pixels);
  });
  painter_.restore();
}

void GraphicsContext::drawImage(const graphics::Image& image, const Rect& destination) {
  const QImage bitmap = toQImage(image);
  if (bitmap.isNull()) return;
  paint([&](QPainter& p) {
    flipLocally(p, destination);
    p.drawImage(toQRectF(destination), bitmap);
  });
}

void GraphicsContext::drawString(const std::string& text, const Rect& rect, const Font& font,
                                 const Color& color, TextAlignment alignment, bool wraps) {
  const QString qtext = QString::fromStdString(text);
  const QFont qfont = toQFont(font);
  const int flags = int(toQt(alignment) | Qt::AlignTop) | (wraps ? Qt::TextWordWrap : 0);
  paint([&](QPainter& p) {
    // Text would come out mirrored in y-up space. After the flip, Qt's top alignment also means
    // the visual top of `rect`.
    if (!flipped_) flipLocally(p, rect);
    p.setFont(qfont);
    p.setPen(toQColor(color));
    p.drawText(toQRectF(rect), flags, qtext);
  });
}

void GraphicsContext::drawStringAtPoint(const std::string& text, Point origin, const Font& font,
                                        const Color& color) {
  const Size size = font.sizeOfString(text);
  // The spare unit of width does not move the text, since it is aligned left.
  drawString(text, Rect(origin, Size{size.width + 1, size.height}), font, color,
             TextAlignment::Left, false);
}

void GraphicsContext::paint(const std::function<void(QPainter&)>& draw) {
  // With a shadow, `draw` runs twice, first on an off-screen layer, so it must draw on the painter
  // it is passed and have no other effects. The shadow goes first to lie beneath the shape.
  if (state_.shadow && state_.operation != CompositingOperation::Clear) castShadow(draw);
  painter_.save();
  draw(painter_);
  painter_.restore();
}

void GraphicsContext::castShadow(const std::function<void(QPainter&)>& draw) {
  const Shadow& shadow = *state_.shadow;
  const QPaintDevice* device = painter_.device();
  if (!device || device->width() <= 0 || device->height() <= 0) return;
  // The layer matches the device's size and takes the painter's transform, so the shape falls on
  // the same pixels as the real drawing.
  QImage layer(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter shape(&layer);
    shape.setRenderHints(painter_.renderHints());
    shape.setTransform(painter_.transform());
    shape.setOpacity(1.0);
    draw(shape);
  }
  blurAlpha(layer, shadow.blurRadius);
  {
    QPainter tint(&layer);
    // SourceIn keeps the blurred alpha and swaps the colours for the shadow's, so only the outline
    // of what was drawn matters.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(layer.rect(), toQColor(shadow.color));
  }
  // Subtracting the mapped origin leaves just the direction and length of the offset. With a y-up
  // base of height 100 on an unscaled painter, an offset of (0, -3) gives 103 - 100 = 3 pixels
  // down.
  const QPointF origin = baseTransform_.map(QPointF(0, 0));
  const QPointF moved = baseTransform_.map(
      QPointF(shadow.offset.width, flipped_ ? -shadow.offset.height : shadow.offset.height));
  painter_.save();
  // The layer is already in device pixels, so the transform must not act again. The painter's
  // clip, opacity and compositing mode still apply.
  painter_.resetTransform();
  painter_.drawImage(moved - origin, layer);
  painter_.restore();
}

} // namespace appkit
