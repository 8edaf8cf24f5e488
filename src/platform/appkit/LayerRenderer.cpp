/*
 * Paints a layer tree recursively, parents before their sublayers. A visible layer first refreshes
 * its drawn contents, then its presentation values are captured and used for shadow, background,
 * contents, sublayers and border, in that order. Transforms accumulate in the painter, while
 * opacity is passed down as a product.
 */
#include "platform/appkit/LayerRenderer.h"

#include "platform/appkit/Layer.h"
#include "platform/appkit/LayerBacking.h"
#include "platform/appkit/QtBridge.h"
#include "platform/appkit/ShadowBlur.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

QPainterPath roundedBounds(const QRectF& box, double radius) {
  QPainterPath path;
  // Limits the radius to half the shorter side: a 100 by 40 box with radius 30 gets 20.
  const double r = std::min({radius, box.width() / 2, box.height() / 2});
  if (r > 0)
    path.addRoundedRect(box, r, r);
  else
    path.addRect(box);
  return path;
}

// Image rows run downwards but layer coordinates run upwards, so y is mirrored within the box.
// With edges at 10 and 30, y becomes 40 - y, which swaps the edges and leaves the box in place.
void drawUpright(QPainter& painter, const QRectF& box, const QImage& image) {
  painter.save();
  painter.translate(0, box.top() + box.bottom());
  painter.scale(1, -1);
  painter.drawImage(box, image);
  painter.restore();
}

// Works in device pixels: the shape is drawn in black, blurred, tinted and then placed under the
// layer. The margin leaves room for the blur to spread; a radius of 3 adds 11 pixels on each side.
void drawShadow(QPainter& painter, const Layer& layer, const QPainterPath& shape, double opacity) {
  const double radius = layer.shadowRadius();
  const QTransform device = painter.transform();
  const QRectF area = device.map(shape).boundingRect().adjusted(-3 * radius - 2, -3 * radius - 2,
                                                                3 * radius + 2, 3 * radius + 2);
  const QRect pixels = area.toAlignedRect();
  // Beyond 8192 pixels either way the shadow is left out, which bounds the temporary image.
  if (pixels.isEmpty() || pixels.width() > 8192 || pixels.height() > 8192) return;
  QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter shapePainter(&image);
    shapePainter.setRenderHint(QPainter::Antialiasing);
    shapePainter.setTransform(device * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
    shapePainter.fillPath(shape, Qt::black);
  }
  blurAlpha(image, radius * 2);
  {
    QPainter tint(&image);
    // SourceIn keeps the blurred alpha as coverage and replaces the black with the shadow colour.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    Color color = layer.shadowColor();
    color.a *= layer.shadowOpacity();
    tint.fillRect(image.rect(), toQColor(color));
  }
  const Size offset = layer.shadowOffset();
  // Subtracting the mapped origin drops the translation, so the offset is only turned and scaled
  // with the layer.
  const QPointF shift =
      device.map(QPointF(offset.width, offset.height)) - device.map(QPointF(0, 0));
  painter.save();
  painter.resetTransform();
  painter.setOpacity(opacity);
  painter.drawImage(QPointF(pixels.topLeft()) + shift, image);
  painter.restore();
}

} // namespace

void LayerRenderer::render(QPainter& painter, Layer& root) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  renderLayer(painter, root, painter.opacity());
  painter.restore();
}

void LayerRenderer::renderLayer(QPainter& painter, Layer& layer, double inheritedOpacity) {
  if (layer.isHidden()) return;
  // Must precede the snapshot and the use of the backing, since displaying can replace the backing
  // and run delegate code.
  layer.displayIfNeeded();
  const LayerPresentation shown = layer.presentationLayer();
  const double opacity = inheritedOpacity * std::clamp(shown.opacity, 0.0, 1.0);
  // Sublayers inherit this product, so the whole subtree can be skipped. A layer at 0.5 inside
  // another at 0.5 draws at 0.25.
  if (opacity <= 0) return;

  painter.save();
  painter.setTransform(toQTransform(shown.toSuperlayer()), true);
  const QRectF box = toQRectF(shown.bounds);
  const QPainterPath shape = roundedBounds(box, shown.cornerRadius);

  // Drawn before the layer's own clip is set, because masking to the bounds would cut it off.
  if (layer.shadowOpacity() > 0) drawShadow(painter, layer, shape, opacity);
  painter.setOpacity(opacity);
  if (shown.backgroundColor) painter.fillPath(shape, toQColor(*shown.backgroundColor));

  // Confines the clip to contents and sublayers; the border is stroked after it is lifted.
  painter.save();
  if (layer.masksToBounds()) painter.setClipPath(shape, Qt::IntersectClip);
  if (const LayerBacking* backing = layer.backing(); backing && !backing->image.isNull())
    drawUpright(painter, box, backing->image);
  else if (layer.contents())
    drawUpright(painter, box, toQImage(*layer.contents()));

  // A copy: drawing a layer may change the tree.
  std::vector<std::shared_ptr<Layer>> sublayers = layer.sublayers();
  // A stable sort keeps sublayer order among equal z-positions: A, B, C at 0, 1, 0 are drawn A, C,
  // B.
  std::stable_sort(sublayers.begin(), sublayers.end(),
                   [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
  for (const auto& sublayer : sublayers)
    renderLayer(painter, *sublayer, opacity);
  painter.restore();

  if (layer.borderWidth() > 0) {
    const double width = layer.borderWidth();
    QPen pen(toQColor(layer.borderColor()));
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setOpacity(opacity);
    // A stroke is centred on its path, so the path is inset by half the width to keep the border
    // inside the bounds. Width 4 and corner radius 10 give an inset of 2 and a path radius of 8,
    // and the outer edge still curves at 10.
    painter.strokePath(roundedBounds(box.adjusted(width / 2, width / 2, -width / 2, -width / 2),
                                     std::max(0.0, shown.cornerRadius - width / 2)),
                       pen);
  }
  painter.restore();
}

} // namespace appkit
