/*
 * Makes a reduced copy of a photo for the strip and keeps the latest one, so that repeated
 * requests for the same photo share a single bitmap.
 */
#include "app/StripPicture.h"

#include "canvas/ScreenReduction.h"

#include <algorithm>

namespace {

struct Kept {
  // Held weakly so that the cache doesn't keep a closed photo in memory. Once the photo is gone,
  // lock() gives null and can't match a new one.
  std::weak_ptr<const graphics::NSImage> photo;
  StripPicture::ImagePtr standIn;
};

Kept& kept() {
  static Kept last;
  return last;
}

} // namespace

StripPicture::ImagePtr StripPicture::of(const ImagePtr& photo) {
  const graphics::ImageRef bitmap = photo ? photo->CGImage() : nullptr;
  if (!bitmap) return photo;
  Kept& last = kept();
  if (last.photo.lock() == photo) return last.standIn;
  // Scales the longer side to 512: a photo of 6000 by 4000 has a target of about 512 by 341.
  const double shrink = kLongSide / std::max(bitmap->width(), bitmap->height());
  const int side =
      ScreenReduction::blockSide(*bitmap, {bitmap->width() * shrink, bitmap->height() * shrink});
  graphics::ImageRef reduced = side > 1 ? ScreenReduction::reduced(*bitmap, side) : nullptr;
  if (!reduced) return photo;
  auto standIn = std::make_shared<graphics::NSImage>();
  standIn->setSize(photo->size());
  standIn->addRepresentation(reduced);
  last = {photo, standIn};
  return standIn;
}
