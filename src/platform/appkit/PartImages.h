#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/graphics/NSImage.h"

#include <memory>

namespace appkit {

class GraphicsContext;

using ImagePtr = std::shared_ptr<graphics::NSImage>;

// The pieces of a nine-part image, corners at their own size, edges and centre filling
// the rest.
struct NinePartImages {
  ImagePtr topLeft, topEdge, topRight;
  ImagePtr leftEdge, center, rightEdge;
  ImagePtr bottomLeft, bottomEdge, bottomRight;
};

// Draws a stretchable bar: the caps at their own length along the axis (left and right, or
// top and bottom when `vertical`), the centre repeated between them; across the axis every
// piece fills the frame. `flipped` says the drawing happens in a flipped (y-down) space:
// the pieces are mirrored so that they show upright there, and "top" is the low-y side.
// Missing pieces leave their part empty.
void drawThreePartImage(GraphicsContext& context, const Rect& frame, const ImagePtr& startCap,
                        const ImagePtr& centerFill, const ImagePtr& endCap, bool vertical,
                        CompositingOperation operation, double fraction, bool flipped);

// Draws a nine-part image over `frame`: the left column as wide as the top-left corner, the
// right column as wide as the top-right corner, the top row as high as the top-left corner
// and the bottom row as high as the bottom-left corner; edges repeat along their length and
// stretch across it; the centre repeats both ways.
void drawNinePartImage(GraphicsContext& context, const Rect& frame, const NinePartImages& parts,
                       CompositingOperation operation, double fraction, bool flipped);

} // namespace appkit
