#pragma once

#include "platform/coreimage/CIImage.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <cstdint>
#include <memory>
#include <string>

// Conversions and scaling of pictures that the windows, the mask view and the canvas use:
// lazy Core Image results turned into pictures, camera orientations turned upright, sizes
// and pictures fitted into or covering a box, black-picture tests, margin trimming and
// saving. Everything runs on the caller's thread. Operations of a picture take it as their
// first argument.
class NSImageAdditional {
public:
  using ImagePtr = std::shared_ptr<graphics::NSImage>;

  // ---- from Core Image ---------------------------------------------------------------------
  // A picture of the image's extent (8 bits with alpha); null for no image, an empty or
  // infinite extent, or a failed render.
  static ImagePtr imageWithCIImage(const coreimage::CIImageRef& image);
  // Renders the image's extent (width and height truncated to whole pixels) into an opaque
  // bitmap of `bitsPerComponent` (rounded down to a multiple of 8): 8 gives X,R,G,B bytes,
  // 16 RGBA16 and 32 float RGBA, both with alpha 1 and the colour as it shows over black.
  // False, with `image` unchanged, for no image, an empty or infinite extent, a failed
  // render, or another depth (that one also prints "Wrong bits per component: %d").
  // Colour spaces do not exist here: every bitmap is device RGB.
  static bool initWithCIImage(graphics::NSImage& image, const coreimage::CIImageRef& ciImage,
                              int bitsPerComponent);

  // ---- bitmaps -----------------------------------------------------------------------------
  // The picture's best bitmap; null when it has none.
  static graphics::ImageRef CGImage(const graphics::NSImage& image);
  // The pixel size of that bitmap; (0, 0) without one.
  static graphics::Size realSize(const graphics::NSImage& image);
  // `bitmap` turned upright for its EXIF orientation (1 to 8; other values keep it as it
  // is); 5 to 8 swap width and height. The bitmap keeps its depth (8-bit X,R,G,B, opaque
  // RGBA16 or opaque float) and the picture's size is in points. False for no bitmap.
  static bool initWithCGImageOrientation(graphics::NSImage& image, const graphics::ImageRef& bitmap,
                                         int orientation);

  // ---- fit and cover -----------------------------------------------------------------------
  // The largest size of the same aspect ratio inside `box`; (0, 0) for an empty size.
  static graphics::Size scaledSizeToFitSize(graphics::Size size, graphics::Size box);
  // The smallest size of the same aspect ratio that covers `box`; (0, 0) for an empty size.
  static graphics::Size scaledSizeToCoverSize(graphics::Size size, graphics::Size box);
  static graphics::Size scaledSizeToFitSize(const graphics::NSImage& image, graphics::Size box);
  static graphics::Size scaledSizeToCoverSize(const graphics::NSImage& image, graphics::Size box);

  // A picture of the box's size (each side rounded) covered by `image`, centred, drawn at
  // high quality; null when no picture of that size can be made.
  static ImagePtr scaledImageToCoverSize(const graphics::NSImage& image, graphics::Size box);
  // Alignment 0 centre, 1 top centre, 2 top left, 3 top right, 4 left centre,
  // 5 bottom centre, 6 bottom left, 7 bottom right, 8 right centre; others bottom left.
  // With `frameBox` a black frame is stroked round the box.
  static ImagePtr scaledImageToCoverSizeWithInterpolation(const graphics::NSImage& image,
                                                          graphics::Size box,
                                                          graphics::InterpolationQuality quality,
                                                          bool frameBox = false, int align = 0);
  // A picture of the box's size with `image` fitted and centred (the rest transparent).
  static ImagePtr scaledImageToFitSize(const graphics::NSImage& image, graphics::Size box);
  // With `frameBox` the fitted rectangle is filled white first and framed in black after.
  static ImagePtr scaledImageToFitSizeWithInterpolation(const graphics::NSImage& image,
                                                        graphics::Size box,
                                                        graphics::InterpolationQuality quality,
                                                        bool frameBox = false);

  // ---- black and trimming ------------------------------------------------------------------
  // True when every pixel of the bitmap is black (as drawn over black); false without one.
  static bool isBlackColorImage(const graphics::NSImage& image);
  // Whether bytes 1, 2 and 3 of pixel (x, y) of rows `width` pixels long are all 0.
  static bool checkBlackColorInPixelX(int x, int y, int width, const uint8_t* data, int bpp8);
  // The picture cut down to the part inside its transparent (alpha at most 0.01) or black
  // margins; `finalRect` (optional) receives that part in y-up pixels. Null without a
  // bitmap; a picture that is margin only gives an empty picture and an empty rectangle.
  static ImagePtr imageByRemovingTransparentAreasWithFinalRect(const graphics::NSImage& image,
                                                               graphics::Rect* finalRect);
  static ImagePtr imageByRemovingBlackAreasWithFinalRect(const graphics::NSImage& image,
                                                         graphics::Rect* finalRect);

  // ---- saving ------------------------------------------------------------------------------
  // Write the bitmap as JPEG (quality 1.0), PNG, or TIFF (LZW). The target is replaced only
  // once the new file is complete. False, with `error` set, on failure or without a bitmap.
  static bool saveJPEGPath(const graphics::NSImage& image, const std::string& path,
                           foundation::Error* error = nullptr);
  static bool savePNGPath(const graphics::NSImage& image, const std::string& path,
                          foundation::Error* error = nullptr);
  static bool saveTIFFPath(const graphics::NSImage& image, const std::string& path,
                           foundation::Error* error = nullptr);
};
