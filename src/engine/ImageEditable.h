#pragma once

#include "kernels/Pixel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace graphics {
class NSImage;
}

// A read-only 32-bit copy of a picture that looks sample by pixel, by relative position or
// by normalised coordinates: overlays, paper textures, brushes. Pixels are R, G, B, X bytes
// (X is a skip byte, 255 where the picture was drawn), rows of 4 × width bytes, row 0 the
// top of the picture. Getters only read, so a copy may be sampled from several threads.
//
// Construct, then send one initialiser, or use the class operations that load resources.
class ImageEditable {
public:
  ImageEditable() = default;
  ImageEditable(const ImageEditable&) = delete;
  ImageEditable& operator=(const ImageEditable&) = delete;

  // The resource `name` (".jpg", else ".png") drawn into a copy of w × h when the target
  // and the picture are both wider than tall, else of h × w: the copy's long side follows
  // the picture's. A missing picture gives the h × w copy with every byte 1.
  static std::unique_ptr<ImageEditable> setup_overlay(const std::string& name, int w, int h);
  // What setup_overlay(name, w, h) draws: the picture (null when missing) and the copy's size.
  struct OverlayPlan {
    std::shared_ptr<graphics::NSImage> picture;
    int width = 0;
    int height = 0;
  };
  static OverlayPlan planOverlay(const std::string& name, int w, int h);
  static std::unique_ptr<ImageEditable> drawOverlay(const OverlayPlan& plan);
  // The resource `name` at its own pixel size; a 0 × 0 copy when it is missing.
  static std::unique_ptr<ImageEditable> setup_overlay_e(const std::string& name);

  // A copy at the picture's pixel size (0 × 0 without a picture).
  bool init_with_image(const graphics::NSImage* image);
  // A copy stretched to w × h; bytes the drawing does not reach keep the value 1. False,
  // with an empty copy, for a size beyond the bitmap bounds.
  bool init_with_image(const graphics::NSImage* image, int w, int h);

  // Bytes R, G, B of pixel (x, y) ÷ 255; black outside the copy.
  pixel_t get_pixel_x(int x, int y) const;
  // Byte X of pixel (x, y) ÷ 255; 0 outside the copy.
  float get_alpha_x(int x, int y) const;
  // Bilinear sample at (u, v), each clamped to 0..1, from the 2 × 2 cell at or left of and
  // above the position (so u or v of 1 extrapolates from the last cell). Black for a copy
  // narrower or lower than 2 pixels.
  pixel_t get_pixel_u(float u, float v) const;
  // get_pixel_u at (x ÷ w, y ÷ h).
  pixel_t get_pixel_relative_e_x(int x, int y, int w, int h) const;
  // The pixel at the same relative position: column trunc(x ÷ w × width), row alike.
  // Black for an empty target.
  pixel_t get_pixel_relative_x(int x, int y, int w, int h) const;
  float get_alpha_relative_x(int x, int y, int w, int h) const;
  // The column and row get_pixel_relative_x reads for x of w and y of h, -1 where it reads
  // nothing: a row loop works them out once per column and row. The pixel is at
  // data() + row × pixelWidth() × 4 + column × 4.
  int64_t sampledColumn(int x, int w) const;
  int64_t sampledRow(int y, int h) const;
  // R, G, B, X of `count` pixels along one line: row `along` at the columns `across` (with
  // `transposed`, column `along` at the rows `across`); zero bytes where an index is -1.
  // `along` is a sampled index, not -1.
  void sampleLine(int64_t along, bool transposed, const int64_t* across, int32_t count,
                  uint8_t* out) const;

  uint64_t width() const { return m_width; }
  uint64_t height() const { return m_height; }
  // Only the numbers change; the pixels stay as they are, and reads stay inside them.
  void setWidth(uint64_t width) { m_width = width; }
  void setHeight(uint64_t height) { m_height = height; }
  uint64_t bytesPerPixel() const { return m_bytesPerPixel; }
  uint64_t bytesPerRow() const { return m_bytesPerRow; }
  uint64_t bitsPerComponent() const { return m_bitsPerComponent; }
  // The pixels (pixelWidth × pixelHeight × 4 bytes); null for an empty copy.
  const uint8_t* data() const { return m_img_data.empty() ? nullptr : m_img_data.data(); }
  // The size the pixels were made at, whatever the size setters say.
  uint64_t pixelWidth() const { return m_pixel_width; }
  uint64_t pixelHeight() const { return m_pixel_height; }

private:
  // Allocates the buffer (filled with `fill`) and draws the picture stretched over it.
  bool copyPicture(const graphics::NSImage* image, int width, int height, uint8_t fill);
  // Pixel (x, y), or null outside the pixels.
  const uint8_t* pixelAt(int64_t x, int64_t y) const;
  // Column and row of the relative position, or -1 for an empty target.
  int64_t relativeColumn(int x, int w) const;
  int64_t relativeRow(int y, int h) const;

  uint64_t m_bytesPerPixel = 4;
  uint64_t m_bytesPerRow = 0;
  uint64_t m_bitsPerComponent = 8;
  uint64_t m_width = 0;
  uint64_t m_height = 0;
  uint64_t m_pixel_width = 0;
  uint64_t m_pixel_height = 0;
  std::vector<uint8_t> m_img_data;
};
