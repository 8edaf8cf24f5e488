#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <memory>

// A photo's bitmap brought down to about the size the canvas draws it at. Drawing a bitmap
// converts all of its pixels for the screen first: for a large photo shown whole that is
// a second of work on the main thread, where a reduced copy costs a few milliseconds.
class ScreenReduction {
public:
  // The bitmap to draw `full` from when it covers `drawnPixels` device pixels: `full`
  // itself when it is drawn at half its size or larger (or its layout cannot be averaged),
  // else its average over square blocks of a power-of-two side. The last reduction made is
  // kept for the next call with the same bitmap and block side.
  graphics::ImageRef bitmapToDraw(const graphics::ImageRef& full, graphics::Size drawnPixels);

  // The side of the square blocks `full` is averaged over to be drawn at `drawnPixels`.
  static int blockSide(const graphics::Image& full, graphics::Size drawnPixels);
  // Each output pixel the average of one block of `side` × `side` pixels (fewer at the right
  // and bottom edges); every byte of the pixel is averaged alike, so premultiplied pixels
  // stay premultiplied. Null for layouts other than four bytes a pixel.
  static graphics::ImageRef reduced(const graphics::Image& full, int side);

private:
  std::weak_ptr<const graphics::Image> source_;
  int side_ = 1;
  graphics::ImageRef reduced_;
};
