#pragma once

#include "platform/graphics/Image.h"
#include "platform/imageio/ImageWriter.h"

#include <cstdint>
#include <vector>

namespace imageio {

// One pixel read at 16 bits per sample, premultiplied as stored; layouts without
// alpha read as opaque.
struct Sample16 {
  uint32_t r, g, b, a;
};
Sample16 storedPixel16(const graphics::Image& image, int x, int y);

// An image's pixels as straight (not premultiplied) R, G, B, A samples of 8 or 16
// bits, whatever its layout: what the file writers store. 16-bit samples are in
// native byte order; layouts without alpha get an opaque alpha.
//
// Layouts without alpha are converted a row at a time as the rows are asked for (the
// image must outlive this object, and a row's pointer holds until another row is
// asked for); layouts with alpha are converted whole up front, as opaque() needs
// every pixel. Each row goes through `finish` where given.
class StraightPixels {
public:
  StraightPixels(const graphics::Image& image, int bitsPerSample, RowFinish finish = {});

  int width() const { return width_; }
  int height() const { return height_; }
  int bitsPerSample() const { return bits_; }
  size_t rowBytes() const { return size_t(width_) * 4 * (bits_ / 8); }
  const uint8_t* row(int y) const;
  const uint16_t* row16(int y) const { return reinterpret_cast<const uint16_t*>(row(y)); }
  // Row y for readers on several threads at once: in `buffer` (the caller's, one per
  // thread) unless the rows were converted up front.
  const uint8_t* row(int y, std::vector<uint8_t>& buffer) const;
  // Every alpha sample is at its maximum: the file needs no alpha channel.
  bool opaque() const { return opaque_; }

  // Converts `width` pixels of one row; true when every one of them is opaque.
  using RowConverter = bool (*)(const uint8_t* in, int width, uint8_t* out);

private:
  void fill();
  void convertRow(int y, uint8_t* out) const;

  const graphics::Image& image_;
  int width_;
  int height_;
  int bits_;
  RowConverter convert_;
  RowFinish finish_;
  bool opaque_ = true;
  std::vector<uint8_t> samples_;     // the whole image, for layouts with alpha
  mutable std::vector<uint8_t> row_; // the last row asked for, for layouts without
  mutable int rowHeld_ = -1;
};

} // namespace imageio
