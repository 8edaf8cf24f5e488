#pragma once

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <vector>

namespace graphics {

enum class CompositingOperation {
  Copy,      // the source replaces the destination rectangle
  SourceOver // the source is laid over the destination
};

// A picture with a size in points over one or more bitmaps. Points equal pixels here.
class NSImage {
public:
  NSImage() = default;

  static std::shared_ptr<NSImage> imageWithSize(Size size);
  // `size` zero: the bitmap's pixel size. Null when `image` is null.
  static std::shared_ptr<NSImage> imageWithCGImage(const ImageRef& image, Size size = {});

  // An empty picture of that size: no bitmap until something is drawn into it. False (and
  // nothing changes) for a negative or non-finite size.
  bool initWithSize(Size size);
  // The picture of one bitmap; `size` zero means its pixel size. False for a null image.
  bool initWithCGImage(const ImageRef& image, Size size = {});
  bool initWithImage(const ImageRef& image) { return initWithCGImage(image); }

  Size size() const { return size_; }
  // Changes the size in points; the bitmaps stay as they are and are stretched to it.
  void setSize(Size size) { size_ = size; }

  // The best bitmap (the one with the most pixels); null when there is none.
  ImageRef CGImage() const;
  const std::vector<ImageRef>& representations() const { return representations_; }
  void addRepresentation(const ImageRef& image);

  // A context the size of the picture (rounded up to whole pixels), holding what the picture
  // shows so far, to draw into until unlockFocus(). Null for an empty size or without memory.
  // Locking twice returns the same context.
  BitmapContext* lockFocus();
  // What was drawn becomes the picture's only bitmap.
  void unlockFocus();
  BitmapContext* focusContext() const { return focus_.get(); }

  // Draws the part `sourceRect` (in the picture's points, y-up; an empty rectangle means the
  // whole picture) into `destinationRect` of the context, with an opacity of `fraction`.
  void drawInRect(BitmapContext& context, const Rect& destinationRect, const Rect& sourceRect,
                  CompositingOperation operation, double fraction) const;

private:
  Size size_;
  std::vector<ImageRef> representations_;
  std::unique_ptr<BitmapContext> focus_;
};

} // namespace graphics
