/*
 * Keeps a picture as a size in points plus a list of bitmaps, and stretches the largest of them to
 * that size when it is drawn. The static makers hand out an object only if its init function
 * accepts the arguments. lockFocus() paints the current picture into a bitmap context, and
 * unlockFocus() turns that context into the sole bitmap. Until then CGImage() and drawInRect()
 * still show the old bitmaps.
 */
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <cmath>

namespace graphics {
namespace {

bool isSaneSize(Size size) {
  return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 0 &&
         size.height >= 0;
}

} // namespace

std::shared_ptr<NSImage> NSImage::imageWithSize(Size size) {
  auto image = std::make_shared<NSImage>();
  if (!image->initWithSize(size)) return nullptr;
  return image;
}

std::shared_ptr<NSImage> NSImage::imageWithCGImage(const ImageRef& cgImage, Size size) {
  auto image = std::make_shared<NSImage>();
  if (!image->initWithCGImage(cgImage, size)) return nullptr;
  return image;
}

bool NSImage::initWithSize(Size size) {
  if (!isSaneSize(size)) return false;
  size_ = size;
  representations_.clear();
  focus_.reset();
  return true;
}

bool NSImage::initWithCGImage(const ImageRef& image, Size size) {
  if (!image || !isSaneSize(size)) return false;
  // Only a size with both sides zero means the pixel size: 0 × 20 is kept as given, and such a
  // picture neither draws nor takes focus.
  size_ = (size.width == 0 && size.height == 0)
              ? Size{double(image->width()), double(image->height())}
              : size;
  representations_ = {image};
  focus_.reset();
  return true;
}

ImageRef NSImage::CGImage() const {
  ImageRef best;
  for (const ImageRef& image : representations_) {
    // Multiplied in 64 bits, as 100000 × 100000 overflows an int. On a tie the bitmap added first
    // wins.
    if (!best ||
        int64_t(image->width()) * image->height() > int64_t(best->width()) * best->height()) {
      best = image;
    }
  }
  return best;
}

void NSImage::addRepresentation(const ImageRef& image) {
  if (image) representations_.push_back(image);
}

BitmapContext* NSImage::lockFocus() {
  if (focus_) return focus_.get();
  const double w = std::ceil(size_.width), h = std::ceil(size_.height);
  // A negated test, so that a NaN let in by setSize() is refused before the casts to int.
  if (!(w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide)) return nullptr;
  focus_ = BitmapContext::create(int(w), int(h), PixelLayout::RGBA8);
  if (!focus_) return nullptr;
  if (const ImageRef current = CGImage()) {
    focus_->saveGState();
    focus_->setBlendMode(BlendMode::Copy);
    focus_->drawImage(Rect(0, 0, size_.width, size_.height), current);
    focus_->restoreGState();
  }
  return focus_.get();
}

void NSImage::unlockFocus() {
  if (!focus_) return;
  // When makeImage() gives null the earlier bitmaps stay.
  if (ImageRef drawn = focus_->makeImage()) representations_ = {std::move(drawn)};
  focus_.reset();
}

void NSImage::drawInRect(BitmapContext& context, const Rect& destinationRect,
                         const Rect& sourceRect, CompositingOperation operation,
                         double fraction) const {
  const ImageRef image = CGImage();
  const Rect destination = destinationRect.standardized();
  if (!image || destination.isEmpty() || size_.width <= 0 || size_.height <= 0) return;
  const Rect whole(0, 0, size_.width, size_.height);
  const Rect source = sourceRect.isEmpty() ? whole : sourceRect.standardized();

  // Stretch the whole picture so that `source` lands on `destination`, and clip to it.
  const double sx = destination.size.width / source.size.width;
  const double sy = destination.size.height / source.size.height;
  // For a 100 × 50 picture, source (50, 0, 50, 50) into destination (0, 0, 100, 100) scales by 2
  // and places the whole at (-100, 0, 200, 100); the clip then shows just its right half.
  const Rect placed(destination.origin.x - source.origin.x * sx,
                    destination.origin.y - source.origin.y * sy, whole.size.width * sx,
                    whole.size.height * sy);
  context.saveGState();
  context.clipToRect(destination);
  context.setAlpha(context.alpha() * std::clamp(fraction, 0.0, 1.0));
  context.setBlendMode(operation == CompositingOperation::Copy ? BlendMode::Copy
                                                               : BlendMode::Normal);
  context.drawImage(placed, image);
  context.restoreGState();
}

} // namespace graphics
