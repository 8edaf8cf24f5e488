#pragma once

#include "kernels/Pixel.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace graphics {
class BitmapContext;
class NSImage;
} // namespace graphics

// Creates a bitmap context over a new zero-filled buffer of width × height pixels,
// 4 bytes each: X,R,G,B when `skip` is 1 (byte 0 carries no colour), premultiplied
// A,R,G,B when 0. The caller owns both: it deletes the context and then frees the buffer
// (context->data()) with free(). Null on failure, with a line on standard error.
graphics::BitmapContext* CreateARGBBitmapContextAlphaSkip(int width, int height, int skip);
graphics::BitmapContext* CreateARGBBitmapContext(int width, int height);

// A sampling grid of the working image: every stepX-th column of every stepY-th row,
// width × height pixels in `data` (4 bytes each, rows not padded).
struct PreviewGrid {
  uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stepX = 1;
  int32_t stepY = 1;
};

// The picture a render reads: 4 bytes per pixel, byte 0 the alpha/skip byte, bytes 1..3
// red, green, blue; row 0 is the top row; rows are not padded. Beside it, the buffers a
// preview and a thumbnail render into (sized by the preview quality) and what the looks
// keep per picture. One render at a time reads and replaces it; two renders side by side
// each have their own.
class WorkingImage {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  static constexpr int32_t bytesPerPixel = 4;

  WorkingImage() = default;
  ~WorkingImage();
  WorkingImage(const WorkingImage&) = delete;
  WorkingImage& operator=(const WorkingImage&) = delete;

  uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  graphics::BitmapContext* context = nullptr;
  PreviewGrid preview;
  PreviewGrid smallPreview;
  // Luminance bins of the picture the adjustments look at.
  uint64_t histogram[256] = {};
  // A picture-sized buffer a look paints into between its passes; the look frees it.
  uint8_t* scratch = nullptr;

  // The preview size the grids are built for: 0 → 640×480, 2 → 1024×768, else 800×600.
  // A change counts from the next build.
  void setPreviewQuality(int32_t quality) { previewQuality_ = quality; }
  int32_t previewQuality() const { return previewQuality_; }
  graphics::Size previewSize() const;

  // Whether the picture and both grids exist.
  bool isBuilt() const { return built_; }
  // Builds the picture and both grids from the image, once. True when they exist.
  bool build(const ImagePtr& image);
  // As build, but a tightly packed XRGB8 image that nothing else holds lends its pixels
  // to the picture instead of being drawn into a new one.
  bool buildAdopting(graphics::ImageRef image);
  // Nothing reads the picture after the next full-size run (a one-shot render): a look
  // that reads only its own pixel renders over it. clear ends the promise.
  void setReadOnce(bool once) { readOnce_ = once; }
  bool isReadOnce() const { return readOnce_; }
  // Works over `pixels` (tightly packed XRGB8) that another owns and whose rows may still
  // be arriving: the picture without grids, for a full-size run in place that reads each
  // row only as it renders it. clear gives them back unfreed. False when one is built.
  bool lend(uint8_t* pixels, int32_t w, int32_t h);
  // The picture as an opaque image, its pixels handed over without a copy; then clear.
  // Null when there is none.
  graphics::ImageRef takePicture();
  void clear();
  // Adopts a malloc'ed buffer as the picture (a grid's buffer by identity, which takes
  // the grid's size). On failure nothing changes and the buffer stays the caller's.
  bool adopt(uint8_t* buffer);
  // A malloc'ed buffer of `bytes` for a run's full-size result: the spare one when its
  // size fits (a former picture or a cancelled run's result), else a new one. Null when
  // out of memory. The caller owns it.
  uint8_t* takeResultBuffer(size_t bytes);
  // Keeps a malloc'ed buffer that nothing reads any more as the spare (the one before is
  // freed); clear frees it.
  void giveBackResultBuffer(uint8_t* buffer, size_t bytes);
  // An opaque copy of type 1 the preview, 2 the small preview, else the picture.
  ImagePtr resultImage(int type) const;

private:
  void setPicture(uint8_t* buffer, int32_t w, int32_t h, graphics::BitmapContext* bitmap);
  bool buildGrids();
  // Makes `bitmap` (over its malloc'ed pixels, which the picture then owns) the picture.
  bool publish(graphics::BitmapContext* bitmap);
  void dropSpareBuffer();

  bool built_ = false;
  bool readOnce_ = false;
  bool lent_ = false; // the picture's pixels are another's
  int32_t previewQuality_ = 1;
  // A full-size buffer no one reads any more, kept so the next run's result lands in
  // pages that are already mapped instead of faulting in a fresh allocation.
  uint8_t* spareBuffer_ = nullptr;
  size_t spareBytes_ = 0;
};

// The colour of pixel (x, y): bytes 1..3 times 1/255 (as float); black outside the picture
// or without one. Alpha is never read.
inline pixel_t sourcePixelOf(const WorkingImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || image.data == nullptr)
    return {0, 0, 0};
  const uint8_t* p = image.data + (size_t(image.width) * size_t(y) + size_t(x)) * 4;
  constexpr float k = 1.0f / 255.0f;
  return {float(p[1]) * k, float(p[2]) * k, float(p[3]) * k};
}
