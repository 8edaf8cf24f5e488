/*
 * Creates, orients, scales, trims and saves pictures. Scaling works on the size a picture reports,
 * computes a target rectangle and draws into a new picture through drawnInBox. Trimming and saving
 * work on the underlying bitmap instead: trimming tests pixels in a converted copy, but cuts the
 * result from the original bitmap so that its layout survives. Rectangles are y-up while bitmap
 * rows count from the top, so the trimming helpers flip between the two. Failures come back as
 * null or false.
 */
#include "kernels/NSImageAdditional.h"

#include "platform/coreimage/CIContext.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

using graphics::BitmapContext;
using graphics::Image;
using graphics::ImageRef;
using graphics::InterpolationQuality;
using graphics::NSImage;
using graphics::PixelLayout;
using graphics::Rect;
using graphics::Size;

namespace {

// Infinite and NaN sides are refused along with zero and negative ones, so callers can divide by
// either side.
bool isUsableSize(Size size) {
  return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 &&
         size.height > 0;
}

PixelLayout layoutForDepth(int depth) {
  switch (depth) {
  case 8:
    return PixelLayout::XRGB8;
  case 16:
    return PixelLayout::RGBA16;
  default:
    return PixelLayout::RGBAFloat;
  }
}

// Premultiplied colours already show as over black; full alpha keeps them so and makes the
// bitmap opaque, as a bitmap without alpha would be.
void makeOpaque(std::vector<uint8_t>& pixels, PixelLayout layout) {
  if (layout == PixelLayout::RGBA16) {
    const uint16_t full = 0xFFFF;
    // Alpha is the fourth 16-bit component, at byte 6 of each 8-byte pixel. In the float layout
    // below it is at byte 12 of 16. XRGB8 matches neither branch and stays as it is.
    for (size_t i = 6; i + 2 <= pixels.size(); i += 8)
      std::memcpy(&pixels[i], &full, sizeof full);
  } else if (layout == PixelLayout::RGBAFloat) {
    const float one = 1.0f;
    for (size_t i = 12; i + 4 <= pixels.size(); i += 16)
      std::memcpy(&pixels[i], &one, sizeof one);
  }
}

// The bitmap drawn over opaque black into a context of `layout`, pixel for pixel.
std::unique_ptr<BitmapContext> opaqueCopy(const Image& bitmap, PixelLayout layout) {
  auto context = BitmapContext::create(bitmap.width(), bitmap.height(), layout);
  if (!context) return nullptr;
  context->setFillColor(graphics::Color::black());
  context->fillRect(context->bounds());
  context->drawImage(context->bounds(), bitmap);
  return context;
}

// Trims whole rows and columns from the edges while `isMargin(x, y)` holds for every pixel
// of them (x from the left, y from the top): bottom rows, then top rows, then left and
// right columns. Answers the kept part in y-up pixel coordinates.
Rect marginlessRect(int width, int height, const std::function<bool(int, int)>& isMargin) {
  int left = 0, right = width, top = 0, bottom = height; // half-open, rows from the top
  auto rowIsMargin = [&](int y) {
    for (int x = left; x < right; ++x)
      if (!isMargin(x, y)) return false;
    return true;
  };
  auto columnIsMargin = [&](int x) {
    for (int y = top; y < bottom; ++y)
      if (!isMargin(x, y)) return false;
    return true;
  };
  // Rows go first, and the column tests then look only at the rows that are left. The lambdas
  // capture the edges by reference, so each step narrows the later scans.
  while (bottom > top && rowIsMargin(bottom - 1))
    --bottom;
  while (top < bottom && rowIsMargin(top))
    ++top;
  // Every row was margin. Past this point at least one kept row has a pixel that is not margin, so
  // the column loops stop before the width reaches 0.
  if (top == bottom) return {};
  while (left < right && columnIsMargin(left))
    ++left;
  while (right > left && columnIsMargin(right - 1))
    --right;
  // The y origin is the distance from the bitmap's bottom edge: with height 10, top 2 and bottom 7
  // the result starts at y 3 and is 5 high.
  return {double(left), double(height - bottom), double(right - left), double(bottom - top)};
}

// The part `rect` (y-up pixels) of the bitmap, in its own layout.
NSImageAdditional::ImagePtr croppedImage(const Image& bitmap, const Rect& rect, Rect* finalRect) {
  // Stored before the emptiness test, so the caller also learns of an empty result. That case
  // yields a picture of size 0 x 0, not null.
  if (finalRect) *finalRect = rect;
  if (rect.isEmpty()) return NSImage::imageWithSize({0, 0});
  const int x = int(rect.origin.x), width = int(rect.size.width), height = int(rect.size.height);
  // Undoes the flip made by marginlessRect: height 10, y 3 and a kept height of 5 give row 2 from
  // the top.
  const int top = bitmap.height() - int(rect.origin.y) - height;
  const size_t rowBytes = size_t(width) * size_t(bitmap.bytesPerPixel());
  std::vector<uint8_t> pixels(rowBytes * size_t(height));
  // Copied row by row because the source rows may be longer than the kept part; the new rows are
  // packed without padding.
  for (int row = 0; row < height; ++row)
    std::memcpy(&pixels[size_t(row) * rowBytes],
                bitmap.row(top + row) + size_t(x) * size_t(bitmap.bytesPerPixel()), rowBytes);
  return NSImage::imageWithCGImage(
      Image::create(width, height, bitmap.layout(), rowBytes, std::move(pixels)));
}

// The common path of the three save methods. A picture without a bitmap is reported here, while
// later failures are reported through `error` by the destination. The result is that of finalize,
// so adding the image is not yet success.
bool saveAs(const NSImage& image, const std::string& path, const char* type,
            const foundation::Value& properties, foundation::Error* error) {
  const ImageRef bitmap = image.CGImage();
  if (!bitmap) {
    imageio::setError(error, imageio::kImageIOErrorInvalidParameter,
                      "The picture has no pixels to save.");
    return false;
  }
  auto destination = imageio::ImageDestination::createWithPath(path, type, error);
  if (!destination) return false;
  destination->addImage(bitmap, properties);
  return destination->finalize(error);
}

// Where the covering picture starts (y-up) so that the alignment's edge or centre meets
// the box; dx and dy are how far it overhangs the box.
graphics::Point coverOrigin(int align, double dx, double dy) {
  // With y pointing up, an origin of -dy makes the top edges meet and 0 makes the bottom edges
  // meet; likewise -dx aligns the right edges and 0 the left ones. With dx 20 and dy 0, code 0
  // starts at x -10 and cuts 10 from each side, while code 3 starts at -20 and cuts only the left.
  // Code 6 and unlisted codes fall to the bottom left.
  switch (align) {
  case 0:
    return {-dx / 2, -dy / 2};
  case 1:
    return {-dx / 2, -dy};
  case 2:
    return {0, -dy};
  case 3:
    return {-dx, -dy};
  case 4:
    return {0, -dy / 2};
  case 5:
    return {-dx / 2, 0};
  case 7:
    return {-dx, 0};
  case 8:
    return {-dx, -dy / 2};
  default:
    return {0, 0};
  }
}

// Draws `image` into a new picture of the box's size; `draw` gets the focused context.
NSImageAdditional::ImagePtr drawnInBox(const NSImage& image, Size box,
                                       const std::function<void(BitmapContext&)>& draw) {
  // An unusable box takes the same route as a failed lock: a message on standard error and null,
  // without `draw` being called.
  auto result = isUsableSize(box) ? NSImage::imageWithSize(box) : nullptr;
  BitmapContext* context = result ? result->lockFocus() : nullptr;
  if (!context) {
    std::fprintf(stderr, "Couldn't scale image of %gx%g to %gx%g\n", image.size().width,
                 image.size().height, box.width, box.height);
    return nullptr;
  }
  // `draw` runs synchronously between lock and unlock, so the lambdas passed in may capture their
  // caller's locals by reference. They must not keep the context.
  draw(*context);
  result->unlockFocus();
  return result;
}

} // namespace

// ---- from Core Image -----------------------------------------------------------------------

NSImageAdditional::ImagePtr
NSImageAdditional::imageWithCIImage(const coreimage::CIImageRef& image) {
  // An infinite or empty extent has no bitmap size, so it is refused before rendering.
  if (!image || image->isInfinite() || image->extent().isEmpty()) return nullptr;
  const ImageRef bitmap =
      coreimage::CIContext().createCGImage(image, image->extent(), PixelLayout::RGBA8);
  if (!bitmap) return nullptr;
  // The picture's size is set to the pixel counts, one unit per pixel, with no backing scale
  // applied.
  return NSImage::imageWithCGImage(bitmap, {double(bitmap->width()), double(bitmap->height())});
}

bool NSImageAdditional::initWithCIImage(NSImage& image, const coreimage::CIImageRef& ciImage,
                                        int bitsPerComponent) {
  // Clearing the low three bits rounds down to a multiple of 8: 12 becomes 8 and 17 becomes 16,
  // while 24 stays 24 and is refused below.
  const int depth = bitsPerComponent & ~7;
  if (depth != 8 && depth != 16 && depth != 32) {
    std::printf("Wrong bits per component: %d\n", bitsPerComponent);
    return false;
  }
  if (!ciImage || ciImage->isInfinite()) return false;
  const Rect extent = ciImage->extent();
  const double w = std::trunc(extent.size.width), h = std::trunc(extent.size.height);
  // The negated form also refuses NaN, for which every comparison is false. The upper limit has to
  // be checked before the conversions to int that follow.
  if (!(w >= 1 && h >= 1 && w <= graphics::kMaxImageSide && h <= graphics::kMaxImageSide))
    return false;
  const int width = int(w), height = int(h);
  const PixelLayout layout = layoutForDepth(depth);
  // Four components per pixel at each depth: 16 bits and a width of 100 give 2 * 4 * 100 = 800
  // bytes.
  const size_t rowBytes = size_t(depth / 8) * 4 * size_t(width);
  if (!graphics::isValidBitmapGeometry(width, height, layout, rowBytes)) return false;

  std::vector<uint8_t> pixels(rowBytes * size_t(height));
  // The image's own extent, wherever it lies (a cropped image keeps its origin), in whole
  // pixels, so exactly width × height of them are written.
  const Rect bounds(std::ceil(extent.minX() - 0.5), std::ceil(extent.minY() - 0.5), w, h);
  // Rendering must precede makeOpaque, which overwrites the alpha that the render leaves in the
  // buffer.
  if (!coreimage::CIContext().render(ciImage, pixels.data(), rowBytes, bounds, layout))
    return false;
  makeOpaque(pixels, layout);
  const ImageRef bitmap = Image::create(width, height, layout, rowBytes, std::move(pixels));
  return bitmap && image.initWithCGImage(bitmap, {w, h});
}

// ---- bitmaps -------------------------------------------------------------------------------

ImageRef NSImageAdditional::CGImage(const NSImage& image) {
  return image.CGImage();
}

// Counts the bitmap's pixels, which can differ from image.size(), for instance after
// initWithCGImageOrientation divides by the backing scale. Without a bitmap the answer is a
// default Size.
Size NSImageAdditional::realSize(const NSImage& image) {
  const ImageRef bitmap = image.CGImage();
  return bitmap ? Size{double(bitmap->width()), double(bitmap->height())} : Size{};
}

// Redraws the bitmap upright according to the EXIF orientation codes 1 to 8. The component depth
// picks the output layout, and depths other than 8, 16 and 32 are refused. The picture is
// initialised only after the drawing succeeded.
bool NSImageAdditional::initWithCGImageOrientation(NSImage& image, const ImageRef& bitmap,
                                                   int orientation) {
  if (!bitmap) return false;
  PixelLayout layout;
  switch (bitmap->bitsPerComponent()) {
  case 8:
    layout = PixelLayout::XRGB8;
    break;
  case 16:
    layout = PixelLayout::RGBA16;
    break;
  case 32:
    layout = PixelLayout::RGBAFloat;
    break;
  default:
    return false;
  }
  const double W = bitmap->width(), H = bitmap->height();
  // Codes 5 to 8 involve a quarter turn, so a 400 x 300 bitmap needs a 300 x 400 context.
  const bool swapsSides = orientation >= 5 && orientation <= 8;
  const int outWidth = int(swapsSides ? H : W), outHeight = int(swapsSides ? W : H);
  auto context = BitmapContext::create(outWidth, outHeight, layout);
  if (!context) return false;
  // Layouts with alpha start as opaque black, so the result is opaque like the 8-bit one.
  context->setFillColor(graphics::Color::black());
  context->fillRect(context->bounds());

  constexpr double pi = std::numbers::pi;
  // The call made last acts on the bitmap's coordinates first, so each translation, though written
  // first, moves the mirrored or turned picture back into the context. For code 6 the rotation
  // takes (x, y) to (y, -x) and the translation makes that (y, W - x), which lies within H x W.
  // Swapping the calls would draw outside. Code 7 needs no translation, as its two steps give (y,
  // x).
  switch (orientation) {
  case 2:
    context->translateCTM(W, 0);
    context->scaleCTM(-1, 1);
    break;
  case 3:
    context->translateCTM(W, H);
    context->rotateCTM(pi);
    break;
  case 4:
    context->translateCTM(0, H);
    context->scaleCTM(1, -1);
    break;
  case 5:
    context->translateCTM(H, W);
    context->scaleCTM(-1, 1);
    context->rotateCTM(3 * pi / 2);
    break;
  case 6:
    context->translateCTM(0, W);
    context->rotateCTM(3 * pi / 2);
    break;
  case 7:
    context->scaleCTM(-1, 1);
    context->rotateCTM(pi / 2);
    break;
  case 8:
    context->translateCTM(H, 0);
    context->rotateCTM(pi / 2);
    break;
  // Code 1 and unknown codes draw the bitmap unturned.
  default:
    break;
  }
  // The rectangle has the bitmap's own sides even when the output swaps them, because the
  // transform is applied to it.
  context->drawImage(Rect(0, 0, W, H), bitmap);
  const ImageRef upright = context->makeImage();
  if (!upright) return false;
  const double scale = services::VAZozuvadAzazi::backingScaleFactor();
  // Pixels become points here: 200 pixels at a scale of 2 give a size of 100, and the bitmap keeps
  // all 200.
  return image.initWithCGImage(upright, {outWidth / scale, outHeight / scale});
}

// ---- fit and cover -------------------------------------------------------------------------

// Ratios are rounded to single precision before they multiply. The other side follows from
// the box side that limits: a box that is not square still holds the whole picture.
Size NSImageAdditional::scaledSizeToFitSize(Size size, Size box) {
  const double w = size.width, h = size.height;
  if (!isUsableSize(size)) return {};
  // A square needs no ratio: it takes the shorter side of the box, so 50 x 50 in 100 x 80 gives 80
  // x 80.
  if (w == h) {
    const double m = std::min(box.width, box.height);
    return {m, m};
  }
  // Try the full box width first. 400 x 300 in 100 x 100 gives t = 75, which fits, so the result
  // is 100 x 75. For 300 x 400 t is about 133, too tall, so the height limits and the result is 75
  // x 100.
  const double t = double(float(h / w)) * box.width;
  if (t > box.height) return {double(float(w / h)) * box.height, box.height};
  return {box.width, t};
}

// The mirror image of the fit rule: the full width is kept only if the height it implies reaches
// the box's height. 400 x 300 over 100 x 100 gives t = 75, which falls short, so the height is
// used and the width becomes about 133.3.
Size NSImageAdditional::scaledSizeToCoverSize(Size size, Size box) {
  const double w = size.width, h = size.height;
  if (!isUsableSize(size)) return {};
  const double t = double(float(h / w)) * box.width;
  if (box.height > t) return {double(float(w / h)) * box.height, box.height};
  return {box.width, t};
}

Size NSImageAdditional::scaledSizeToFitSize(const NSImage& image, Size box) {
  return scaledSizeToFitSize(image.size(), box);
}

Size NSImageAdditional::scaledSizeToCoverSize(const NSImage& image, Size box) {
  return scaledSizeToCoverSize(image.size(), box);
}

NSImageAdditional::ImagePtr NSImageAdditional::scaledImageToCoverSize(const NSImage& image,
                                                                      Size box) {
  // The box is rounded to whole units, halves away from zero: 99.5 becomes 100. A side below 0.5
  // becomes 0, which drawnInBox refuses. The fit counterpart passes its box on unrounded.
  const Size rounded{std::round(float(box.width)), std::round(float(box.height))};
  return scaledImageToCoverSizeWithInterpolation(image, rounded, InterpolationQuality::High);
}

NSImageAdditional::ImagePtr NSImageAdditional::scaledImageToCoverSizeWithInterpolation(
    const NSImage& image, Size box, InterpolationQuality quality, bool frameBox, int align) {
  return drawnInBox(image, box, [&](BitmapContext& context) {
    const Size target = scaledSizeToCoverSize(image, box);
    // The overhang is about 0 in one direction and the excess in the other: 133.3 x 100 over a 100
    // x 100 box gives dx 33.3 and dy 0, so centring starts at x -16.7.
    const double dx = target.width - box.width, dy = target.height - box.height;
    const graphics::Point origin = coverOrigin(align, dx, dy);
    const Rect boxRect(0, 0, box.width, box.height);
    context.setInterpolationQuality(quality);
    // The clip is limited to the picture; restoring the state removes it before the frame is
    // stroked.
    context.saveGState();
    context.clipToRect(boxRect);
    image.drawInRect(context, Rect(origin, target), Rect(),
                     graphics::CompositingOperation::SourceOver, 1.0);
    context.restoreGState();
    if (frameBox) {
      context.setStrokeColor(graphics::Color::black());
      context.strokeRect(boxRect);
    }
  });
}

NSImageAdditional::ImagePtr NSImageAdditional::scaledImageToFitSize(const NSImage& image,
                                                                    Size box) {
  return scaledImageToFitSizeWithInterpolation(image, box, InterpolationQuality::High);
}

NSImageAdditional::ImagePtr NSImageAdditional::scaledImageToFitSizeWithInterpolation(
    const NSImage& image, Size box, InterpolationQuality quality, bool frameBox) {
  return drawnInBox(image, box, [&](BitmapContext& context) {
    const Size target = scaledSizeToFitSize(image, box);
    // Centres the picture, so a 100 x 75 target in a 100 x 100 box starts at y 12.5. The bands
    // beside it are not painted.
    const Rect targetRect((box.width - target.width) / 2, (box.height - target.height) / 2,
                          target.width, target.height);
    context.setInterpolationQuality(quality);
    // White goes under the picture, so its transparent parts show white inside the frame. The fill
    // must come before the drawing, and the stroke after it so that the picture does not cover the
    // line.
    if (frameBox) {
      context.setFillColor(graphics::Color::white());
      context.fillRect(targetRect);
    }
    image.drawInRect(context, targetRect, Rect(), graphics::CompositingOperation::SourceOver, 1.0);
    if (frameBox) {
      context.setStrokeColor(graphics::Color::black());
      context.strokeRect(targetRect);
    }
  });
}

// ---- black and trimming --------------------------------------------------------------------

bool NSImageAdditional::checkBlackColorInPixelX(int x, int y, int width, const uint8_t* data,
                                                int bpp8) {
  // Needs four bytes per pixel or more and rows packed at exactly width * bpp8 bytes. Byte 0 is
  // ignored and the other three must be exactly 0, so even a value of 1 is not black.
  const uint8_t* p = data + (size_t(x) + size_t(y) * size_t(width)) * size_t(bpp8);
  return p[1] == 0 && p[2] == 0 && p[3] == 0;
}

// Transparent pixels count as black, since the test runs on a copy drawn over black. False can
// also mean that there was no bitmap or that the copy could not be made.
bool NSImageAdditional::isBlackColorImage(const NSImage& image) {
  const ImageRef bitmap = image.CGImage();
  if (!bitmap) return false;
  const auto context = opaqueCopy(*bitmap, PixelLayout::XRGB8);
  if (!context) return false;
  // Every pixel of the bitmap, whatever size in points the picture shows it at.
  for (int y = 0; y < context->height(); ++y)
    for (int x = 0; x < context->width(); ++x)
      if (!checkBlackColorInPixelX(x, y, context->width(), context->data(), 4)) return false;
  return true;
}

NSImageAdditional::ImagePtr
NSImageAdditional::imageByRemovingTransparentAreasWithFinalRect(const NSImage& image,
                                                                Rect* finalRect) {
  const ImageRef bitmap = image.CGImage();
  if (!bitmap) return nullptr;
  // Converting gives one 8-bit alpha test for every source layout. Only the test uses this copy.
  const ImageRef rgba = bitmap->converted(PixelLayout::RGBA8);
  if (!rgba) return nullptr;
  // Alpha at most 0.01: bytes 0 to 2.
  const Rect kept = marginlessRect(rgba->width(), rgba->height(), [&](int x, int y) {
    // 2 / 255 is about 0.008 and still counts as transparent, while 3 / 255 is about 0.012 and
    // ends the trimming.
    return rgba->row(y)[size_t(x) * 4 + 3] <= 2;
  });
  return croppedImage(*bitmap, kept, finalRect);
}

NSImageAdditional::ImagePtr
NSImageAdditional::imageByRemovingBlackAreasWithFinalRect(const NSImage& image, Rect* finalRect) {
  const ImageRef bitmap = image.CGImage();
  if (!bitmap) return nullptr;
  // Drawn over black, transparent edges turn black as well and are trimmed with the black ones.
  const auto context = opaqueCopy(*bitmap, PixelLayout::XRGB8);
  if (!context) return nullptr;
  const int width = context->width();
  const uint8_t* data = context->data();
  const Rect kept = marginlessRect(width, context->height(), [&](int x, int y) {
    return checkBlackColorInPixelX(x, y, width, data, 4);
  });
  // Cut from the original and not from the opaque copy, so transparency inside the kept part is
  // preserved.
  return croppedImage(*bitmap, kept, finalRect);
}

// ---- saving --------------------------------------------------------------------------------

bool NSImageAdditional::saveJPEGPath(const NSImage& image, const std::string& path,
                                     foundation::Error* error) {
  // 1.0 is the top of the quality range, which favours fidelity over file size.
  foundation::Dictionary properties{{imageio::kImageDestinationLossyCompressionQuality, 1.0}};
  return saveAs(image, path, imageio::kTypeJPEG, properties, error);
}

bool NSImageAdditional::savePNGPath(const NSImage& image, const std::string& path,
                                    foundation::Error* error) {
  return saveAs(image, path, imageio::kTypePNG, foundation::Value(), error);
}

bool NSImageAdditional::saveTIFFPath(const NSImage& image, const std::string& path,
                                     foundation::Error* error) {
  foundation::Dictionary tiff{{"Compression", 5}};
  // TIFF settings are read from a nested dictionary under this key, so the compression entry
  // cannot sit at the top level as the JPEG quality does.
  foundation::Dictionary properties{{"{TIFF}", tiff}};
  return saveAs(image, path, imageio::kTypeTIFF, properties, error);
}
