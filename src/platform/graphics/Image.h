#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace graphics {

// Byte order of one pixel in memory, named after the order of its components.
// Layouts with alpha are premultiplied; X is a skip byte (255 when drawn into).
enum class PixelLayout {
  XRGB8,    // X,R,G,B   skip-first, big-endian (the engine's working image)
  ARGB8,    // A,R,G,B   premultiplied-first
  RGBX8,    // R,G,B,X   skip-last, big-endian (overlays)
  BGRX8,    // B,G,R,X   skip-first, little-endian
  RGBA8,    // R,G,B,A   premultiplied-last
  Gray8,    // one byte of grey (masks)
  RGBA16,   // R,G,B,A   16-bit native-endian components, premultiplied-last
  RGBAFloat // R,G,B,A   32-bit float components, premultiplied-last
};

int bytesPerPixel(PixelLayout layout);
int bitsPerComponent(PixelLayout layout);
int componentCount(PixelLayout layout);
bool hasAlpha(PixelLayout layout);

// Bounds every bitmap is held to: anything larger is a damaged file or a mistake.
constexpr int kMaxImageSide = 100000;
constexpr int64_t kMaxImagePixels = 1000000000;

// True when a bitmap of these dimensions with rows of `bytesPerRow` bytes is sane: positive
// sides within the bounds above, and rows long enough for `width` pixels.
bool isValidBitmapGeometry(int width, int height, PixelLayout layout, size_t bytesPerRow);

class Image;
using ImageRef = std::shared_ptr<const Image>;

// An immutable, shared bitmap. Rows run top to bottom in memory; `bytesPerRow` may
// exceed width × bytes per pixel.
class Image : public std::enable_shared_from_this<Image> {
public:
  // Takes the pixels; returns nullptr when the sizes and the buffer disagree or the
  // dimensions are zero or absurd.
  static ImageRef create(int width, int height, PixelLayout layout, size_t bytesPerRow,
                         std::vector<uint8_t> pixels);
  // Copies `height` rows of `bytesPerRow` bytes from `pixels`.
  static ImageRef copy(int width, int height, PixelLayout layout, size_t bytesPerRow,
                       const uint8_t* pixels);
  // Takes a buffer from std::malloc holding `height` rows of `bytesPerRow` bytes, freed with
  // the image; nullptr (the buffer freed) when the sizes are unsound or `pixels` is null.
  static ImageRef adopt(int width, int height, PixelLayout layout, size_t bytesPerRow,
                        uint8_t* pixels);
  // As above, but the buffer is handed to `release` instead of freed, also when no image
  // is made.
  static ImageRef adopt(int width, int height, PixelLayout layout, size_t bytesPerRow,
                        uint8_t* pixels, std::function<void(uint8_t*)> release);

  // The pixels of `image` for the caller to own (to free with std::free), when nothing
  // else holds the image and its buffer came from std::malloc; `image` is then null.
  // Otherwise null, and `image` is left as it was.
  static uint8_t* takePixels(ImageRef& image);

  int width() const { return width_; }
  int height() const { return height_; }
  PixelLayout layout() const { return layout_; }
  size_t bytesPerRow() const { return bytesPerRow_; }
  int bytesPerPixel() const { return graphics::bytesPerPixel(layout_); }
  int bitsPerComponent() const { return graphics::bitsPerComponent(layout_); }
  bool hasAlpha() const { return graphics::hasAlpha(layout_); }
  const uint8_t* data() const { return data_; }
  const uint8_t* row(int y) const { return data_ + size_t(y) * bytesPerRow_; }
  size_t byteCount() const { return byteCount_; }

  // This image in another layout (a copy, or this one when the layout already matches).
  // Unpremultiplies and repremultiplies as needed; 16-bit and float round to nearest.
  ImageRef converted(PixelLayout layout) const;

private:
  struct FreeDeleter {
    std::function<void(uint8_t*)> release; // std::free when empty
    void operator()(uint8_t* p) const;
  };
  using AdoptedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

  Image(int width, int height, PixelLayout layout, size_t bytesPerRow, std::vector<uint8_t> pixels)
      : width_(width), height_(height), layout_(layout), bytesPerRow_(bytesPerRow),
        pixels_(std::move(pixels)), data_(pixels_.data()), byteCount_(pixels_.size()) {}
  Image(int width, int height, PixelLayout layout, size_t bytesPerRow, AdoptedBuffer adopted)
      : width_(width), height_(height), layout_(layout), bytesPerRow_(bytesPerRow),
        adopted_(std::move(adopted)), data_(adopted_.get()),
        byteCount_(bytesPerRow * size_t(height)) {}

  int width_;
  int height_;
  PixelLayout layout_;
  size_t bytesPerRow_;
  std::vector<uint8_t> pixels_;
  AdoptedBuffer adopted_;
  const uint8_t* data_;
  size_t byteCount_;
};

} // namespace graphics
