#pragma once

#include "platform/appkit/PartImages.h"

// Small pictures made in code for the gallery's samples.
namespace gallery {

// Caps and fill of a pill-shaped bar: rounded orange caps and a striped middle.
appkit::ImagePtr barLeft();
appkit::ImagePtr barCenter();
appkit::ImagePtr barRight();
// Caps and fill of a vertical bar (top cap teal, bottom cap purple).
appkit::ImagePtr columnTop();
appkit::ImagePtr columnCenter();
appkit::ImagePtr columnBottom();
// A framed panel: dark corners, coloured edges, light centre.
appkit::NinePartImages panelParts();
// A small chequerboard tile.
appkit::ImagePtr checkerTile();
// A photo-like picture (sky, sun, hills), 120 × 80.
appkit::ImagePtr samplePicture();
// Cursor pictures drawn as the canvas and the mask painter draw theirs.
appkit::ImagePtr brushCursorImage(double diameter);
appkit::ImagePtr targetCursorImage();
appkit::ImagePtr cropCursorImage(bool left);

} // namespace gallery
