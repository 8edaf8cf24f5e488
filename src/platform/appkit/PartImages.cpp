/*
 * Lays out stretchable images made of three or nine pieces and paints the pieces one by one. Both
 * public functions standardize the frame, take the outer sizes from the cap or corner images,
 * clamp them to the frame and leave the rest to the middle. The resulting rectangles go to
 * drawPiece, which fills them with a brush made from the piece's bitmap. Nothing is kept between
 * calls here; the converted bitmaps come from toQImage.
 */
#include "platform/appkit/PartImages.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/QtBridge.h"

#include <QPainter>

#include <algorithm>

namespace appkit {
namespace {

// Names the axes along which a piece keeps its natural length and tiles. Along the other axes one
// tile is scaled to the rectangle.
enum class Fill { Stretch, RepeatX, RepeatY, RepeatBoth };

Size naturalSize(const graphics::NSImage& image) {
  return image.size();
}

// Fills `rect` with one piece. With RepeatX, a piece 4 points wide whose bitmap is 8 pixels wide
// gets sx = 4 / 8 = 0.5, so a rectangle 10 points wide shows two and a half tiles.
void drawPiece(GraphicsContext& context, const ImagePtr& image, const Rect& rect, Fill fill,
               CompositingOperation operation, double fraction, bool mirror) {
  // Missing pieces and collapsed cells end here, so the layout code can pass them on unchecked.
  if (!image || rect.width() <= 0 || rect.height() <= 0) return;
  const QImage bitmap = toQImage(*image);
  const Size natural = naturalSize(*image);
  // A null bitmap has zero width and height, which the scales below divide by.
  if (bitmap.isNull() || natural.width <= 0 || natural.height <= 0) return;

  // Texture pixels to user space: one tile of the natural size (or the rectangle's length
  // where the piece stretches), its top row at the visual top of the rectangle.
  const bool repeatX = fill == Fill::RepeatX || fill == Fill::RepeatBoth;
  const bool repeatY = fill == Fill::RepeatY || fill == Fill::RepeatBoth;
  const double tileWidth = repeatX ? natural.width : rect.width();
  const double tileHeight = repeatY ? natural.height : rect.height();
  const double sx = tileWidth / bitmap.width();
  const double sy = tileHeight / bitmap.height();
  // The translation starts the tiling at the rectangle's own corner instead of the origin of the
  // space. In y-up space bitmap row 0 sits at maxY and the negative scale runs later rows
  // downward; mirrored, row 0 sits at minY and rows run toward higher y.
  const QTransform placement = mirror ? QTransform(sx, 0, 0, sy, rect.minX(), rect.minY())
                                      : QTransform(sx, 0, 0, -sy, rect.minX(), rect.maxY());
  QBrush brush(bitmap);
  brush.setTransform(placement);
  const QPainter::CompositionMode mode = toQCompositionMode(operation);
  const double opacity = std::clamp(fraction, 0.0, 1.0);
  context.paint([&](QPainter& p) {
    p.setCompositionMode(mode);
    // Multiplied into the painter's opacity, so an opacity set before still counts.
    p.setOpacity(p.opacity() * opacity);
    p.fillRect(toQRectF(rect), brush);
  });
}

// A missing image measures zero, which gives its room to the middle.
double widthOf(const ImagePtr& image) {
  return image ? image->size().width : 0;
}

double heightOf(const ImagePtr& image) {
  return image ? image->size().height : 0;
}

} // namespace

void drawThreePartImage(GraphicsContext& context, const Rect& frameIn, const ImagePtr& startCap,
                        const ImagePtr& centerFill, const ImagePtr& endCap, bool vertical,
                        CompositingOperation operation, double fraction, bool flipped) {
  const Rect frame = frameIn.standardized();
  if (!vertical) {
    // The start cap is served first and the end cap gets what is left, so the middle is not
    // negative. In a frame 10 wide with two caps of 8, left is 8, right is 2 and middle is 0; the
    // end cap is squeezed into its 2 points, not cut off.
    const double left = std::min(widthOf(startCap), frame.width());
    const double right = std::min(widthOf(endCap), frame.width() - left);
    const double middle = frame.width() - left - right;
    drawPiece(context, startCap, Rect(frame.minX(), frame.minY(), left, frame.height()),
              Fill::Stretch, operation, fraction, flipped);
    drawPiece(context, centerFill, Rect(frame.minX() + left, frame.minY(), middle, frame.height()),
              Fill::RepeatX, operation, fraction, flipped);
    drawPiece(context, endCap, Rect(frame.maxX() - right, frame.minY(), right, frame.height()),
              Fill::Stretch, operation, fraction, flipped);
    return;
  }
  const double top = std::min(heightOf(startCap), frame.height());
  const double bottom = std::min(heightOf(endCap), frame.height() - top);
  const double middle = frame.height() - top - bottom;
  // The start cap goes to the visual top, which is the low-y end in a flipped space and the high-y
  // end otherwise.
  const Rect topRect = flipped ? Rect(frame.minX(), frame.minY(), frame.width(), top)
                               : Rect(frame.minX(), frame.maxY() - top, frame.width(), top);
  const Rect bottomRect = flipped ? Rect(frame.minX(), frame.maxY() - bottom, frame.width(), bottom)
                                  : Rect(frame.minX(), frame.minY(), frame.width(), bottom);
  // The middle starts after whichever cap lies on the low-y side.
  const Rect middleRect(frame.minX(), flipped ? frame.minY() + top : frame.minY() + bottom,
                        frame.width(), middle);
  drawPiece(context, startCap, topRect, Fill::Stretch, operation, fraction, flipped);
  drawPiece(context, centerFill, middleRect, Fill::RepeatY, operation, fraction, flipped);
  drawPiece(context, endCap, bottomRect, Fill::Stretch, operation, fraction, flipped);
}

void drawNinePartImage(GraphicsContext& context, const Rect& frameIn, const NinePartImages& parts,
                       CompositingOperation operation, double fraction, bool flipped) {
  const Rect frame = frameIn.standardized();
  // Three corners set the whole grid; the bottom-right one is stretched to the cell they leave it.
  // Without a top-left image the left column and the top row have no size, so the other pieces in
  // them are not drawn either.
  const double leftWidth = std::min(widthOf(parts.topLeft), frame.width());
  const double rightWidth = std::min(widthOf(parts.topRight), frame.width() - leftWidth);
  const double topHeight = std::min(heightOf(parts.topLeft), frame.height());
  const double bottomHeight = std::min(heightOf(parts.bottomLeft), frame.height() - topHeight);
  const double middleWidth = frame.width() - leftWidth - rightWidth;
  const double middleHeight = frame.height() - topHeight - bottomHeight;

  // For a frame from 0 to 100 with corners 10 and 20 wide, the columns start at 0, 10 and 80 and
  // are 10, 70 and 20 wide.
  const double x[3] = {frame.minX(), frame.minX() + leftWidth, frame.maxX() - rightWidth};
  const double widths[3] = {leftWidth, middleWidth, rightWidth};
  // Rows from the visual top down.
  const double heights[3] = {topHeight, middleHeight, bottomHeight};
  double y[3];
  if (flipped) {
    y[0] = frame.minY();
    y[1] = frame.minY() + topHeight;
    y[2] = frame.maxY() - bottomHeight;
  } else {
    // In y-up space row 0 has the highest y, and the middle row rests on the bottom row.
    y[0] = frame.maxY() - topHeight;
    y[1] = frame.minY() + bottomHeight;
    y[2] = frame.minY();
  }
  // Rows and columns here must keep the order of `x`, `y`, `widths`, `heights` and `fills`, since
  // the loop uses the same indices for them all.
  const ImagePtr* grid[3][3] = {{&parts.topLeft, &parts.topEdge, &parts.topRight},
                                {&parts.leftEdge, &parts.center, &parts.rightEdge},
                                {&parts.bottomLeft, &parts.bottomEdge, &parts.bottomRight}};
  const Fill fills[3][3] = {{Fill::Stretch, Fill::RepeatX, Fill::Stretch},
                            {Fill::RepeatY, Fill::RepeatBoth, Fill::RepeatY},
                            {Fill::Stretch, Fill::RepeatX, Fill::Stretch}};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      drawPiece(context, *grid[row][column], Rect(x[column], y[row], widths[column], heights[row]),
                fills[row][column], operation, fraction, flipped);
}

} // namespace appkit
