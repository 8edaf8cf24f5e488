/*
 * Writes an image as an uncompressed bitmap with 8 bits per channel. The opacity of the converted
 * pixels picks the layout, on which every size in the header depends. The header is built in
 * memory, then rows go out one at a time from the bottom, with red and blue swapped; the first
 * failed write stops the loop.
 */
#include "platform/imageio/BmpWriter.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/StraightPixels.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace imageio {
namespace {

class LittleEndianBuffer {
public:
  void u16(uint32_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  std::vector<uint8_t> bytes;
};

// Converts dots per inch to whole pixels per metre: 300 gives 11811. A result below 1, as from an
// unset resolution of 0, becomes 2835, about 72 dpi; the upper bound is the largest signed 32-bit
// number.
uint32_t pixelsPerMeter(double dpi) {
  const double ppm = std::round(dpi / 0.0254);
  return ppm < 1 ? 2835 : uint32_t(std::min(ppm, 2147483647.0));
}

} // namespace

bool BmpWriter::write(const std::string& path, const graphics::Image& image,
                      const WriteOptions& options, foundation::Error* error) const {
  const StraightPixels pixels(image, 8, options.finishRow);
  const bool alpha = !pixels.opaque();
  const uint32_t bytesPerPixel = alpha ? 4 : 3;
  const uint32_t headerSize = alpha ? 108 : 40;
  // Rounds a row up to four bytes: 5 opaque pixels are 15 bytes and take 16. The sizes are 64-bit
  // so that the check below sees the true total before it is narrowed.
  const uint64_t stride = (uint64_t(pixels.width()) * bytesPerPixel + 3) / 4 * 4;
  const uint64_t imageSize = stride * uint64_t(pixels.height());
  const uint64_t fileSize = 14 + headerSize + imageSize;
  if (fileSize > 0xFFFFFFFFull) {
    setError(error, kImageIOErrorWriteFailed, "The image is too large for a BMP file.");
    return false;
  }
  LittleEndianBuffer header;
  header.bytes = {'B', 'M'};
  header.u32(uint32_t(fileSize));
  header.u32(0);
  // Where the pixels start: right after the 14-byte file header and the info header, as there is
  // no palette.
  header.u32(14 + headerSize);
  header.u32(headerSize);
  header.u32(uint32_t(pixels.width()));
  header.u32(uint32_t(pixels.height())); // positive: bottom-up
  header.u16(1);
  header.u16(bytesPerPixel * 8);
  header.u32(alpha ? 3 : 0); // bit fields or plain RGB
  header.u32(uint32_t(imageSize));
  header.u32(pixelsPerMeter(options.dpiWidth));
  header.u32(pixelsPerMeter(options.dpiHeight));
  header.u32(0);
  header.u32(0);
  if (alpha) {
    header.u32(0x00FF0000);
    header.u32(0x0000FF00);
    header.u32(0x000000FF);
    header.u32(0xFF000000);
    header.u32(0x73524742); // 'sRGB'
    // Brings the header to its declared 108 bytes: 40, then 16 of masks, 4 of colour space and 48
    // zeros.
    header.zeros(36 + 12);  // end points and gamma, unused with sRGB
  }

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    setError(error, kImageIOErrorWriteFailed, "The file could not be created: " + path);
    return false;
  }
  bool ok = std::fwrite(header.bytes.data(), 1, header.bytes.size(), file) == header.bytes.size();
  // Starts as zeros, and the loop never writes the padding at the end, so it stays zero in each
  // row.
  std::vector<uint8_t> row(stride, 0);
  for (int y = pixels.height() - 1; ok && y >= 0; --y) {
    const uint8_t* in = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x) {
      uint8_t* out = row.data() + size_t(x) * bytesPerPixel;
      out[0] = in[4 * x + 2];
      out[1] = in[4 * x + 1];
      out[2] = in[4 * x];
      if (alpha) out[3] = in[4 * x + 3];
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  // Closes the file even after a failed write, and counts a failed close as an error because
  // buffered data may only reach the file then.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    setError(error, kImageIOErrorWriteFailed, "The BMP file could not be written: " + path);
    return false;
  }
  return true;
}

} // namespace imageio
