/*
 * Describes the pixel layouts and builds images over a vector, a copied buffer or an adopted one.
 * Each route checks the geometry first and reports bad sizes as null. Conversion writes a new
 * vector row by row, and an adopted buffer can be handed back to a caller that holds the last
 * reference.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/LargePages.h"
#include "platform/graphics/PixelAccess.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace graphics {

int bytesPerPixel(PixelLayout layout) {
  switch (layout) {
  case PixelLayout::Gray8:
    return 1;
  case PixelLayout::RGBA16:
    return 8;
  case PixelLayout::RGBAFloat:
    return 16;
  default:
    return 4;
  }
}

int bitsPerComponent(PixelLayout layout) {
  switch (layout) {
  case PixelLayout::RGBA16:
    return 16;
  case PixelLayout::RGBAFloat:
    return 32;
  default:
    return 8;
  }
}

// Layouts without alpha other than Gray8 still count four, their skip byte included.
int componentCount(PixelLayout layout) {
  return layout == PixelLayout::Gray8 ? 1 : 4;
}

bool hasAlpha(PixelLayout layout) {
  switch (layout) {
  case PixelLayout::ARGB8:
  case PixelLayout::RGBA8:
  case PixelLayout::RGBA16:
  case PixelLayout::RGBAFloat:
    return true;
  default:
    return false;
  }
}

// The sign check comes first because the later casts to size_t and the division need positive
// sizes. The pixel count is widened to 64 bits so the product cannot overflow int. The last test
// guarantees that bytesPerRow times height fits in size_t, which create and copy rely on when they
// multiply.
bool isValidBitmapGeometry(int width, int height, PixelLayout layout, size_t bytesPerRow) {
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  if (int64_t(width) * height > kMaxImagePixels) return false;
  if (bytesPerRow < size_t(width) * size_t(graphics::bytesPerPixel(layout))) return false;
  return bytesPerRow <= std::numeric_limits<size_t>::max() / size_t(height);
}

ImageRef Image::create(int width, int height, PixelLayout layout, size_t bytesPerRow,
                       std::vector<uint8_t> pixels) {
  if (!isValidBitmapGeometry(width, height, layout, bytesPerRow)) return nullptr;
  if (pixels.size() < bytesPerRow * size_t(height)) return nullptr;
  return ImageRef(new (std::nothrow) Image(width, height, layout, bytesPerRow, std::move(pixels)));
}

ImageRef Image::copy(int width, int height, PixelLayout layout, size_t bytesPerRow,
                     const uint8_t* pixels) {
  if (!pixels || !isValidBitmapGeometry(width, height, layout, bytesPerRow)) return nullptr;
  const size_t bytes = bytesPerRow * size_t(height);
  auto* copied = static_cast<uint8_t*>(mallocLargePages(bytes));
  if (!copied) return nullptr;
  // Copies whole rows, padding included, so the stride stays the same.
  std::memcpy(copied, pixels, bytes);
  return adopt(width, height, layout, bytesPerRow, copied);
}

ImageRef Image::adopt(int width, int height, PixelLayout layout, size_t bytesPerRow,
                      uint8_t* pixels) {
  return adopt(width, height, layout, bytesPerRow, pixels, nullptr);
}

ImageRef Image::adopt(int width, int height, PixelLayout layout, size_t bytesPerRow,
                      uint8_t* pixels, std::function<void(uint8_t*)> release) {
  // Takes ownership before the checks, so a rejected buffer is released too and the caller must
  // not free it after a null result.
  AdoptedBuffer buffer(pixels, FreeDeleter{std::move(release)});
  if (!pixels || !isValidBitmapGeometry(width, height, layout, bytesPerRow)) return nullptr;
  return ImageRef(new (std::nothrow) Image(width, height, layout, bytesPerRow, std::move(buffer)));
}

uint8_t* Image::takePixels(ImageRef& image) {
  // A buffer with its own release function is refused, since the caller receives a bare pointer to
  // pass to std::free. On refusal the image is left untouched.
  if (!image || image.use_count() != 1 || !image->adopted_ || image->adopted_.get_deleter().release)
    return nullptr;
  // Sole owner: no one else can see the image lose its pixels.
  uint8_t* pixels = const_cast<Image&>(*image).adopted_.release();
  image.reset();
  return pixels;
}

void Image::FreeDeleter::operator()(uint8_t* p) const {
  if (release)
    release(p);
  else
    std::free(p);
}

ImageRef Image::converted(PixelLayout layout) const {
  // Shares this image instead of copying it, which requires that a shared pointer already owns it.
  if (layout == layout_) return shared_from_this();
  // Rows are packed without padding: 10 pixels take 40 bytes in RGBA8 and 10 in Gray8.
  const size_t rowBytes = size_t(width_) * size_t(graphics::bytesPerPixel(layout));
  try {
    std::vector<uint8_t> pixels(rowBytes * size_t(height_));
    for (int y = 0; y < height_; ++y) {
      detail::convertRow(layout_, row(y), layout, pixels.data() + rowBytes * size_t(y), width_);
    }
    return create(width_, height_, layout, rowBytes, std::move(pixels));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

} // namespace graphics
