/*
 * Saves an image as half-float OpenEXR in linear light. Pixels arrive as 16-bit RGBA rows, go
 * through a lookup table that undoes the sRGB curve, are multiplied by alpha and gather in one
 * full-size buffer, which the library then writes in a single call. An exception thrown on the way
 * becomes an error message and a false result.
 */
#include "platform/imageio/ExrWriter.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/SrgbTransfer.h"
#include "platform/imageio/StraightPixels.h"

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>

#include <exception>
#include <vector>

namespace imageio {
namespace {

// One entry per possible 16-bit sample, so a sample can index it without a range check. Built on
// first use, once even when several threads arrive together.
const std::vector<float>& linearTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(65536);
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = float(srgbToLinear(double(i) / 65535.0));
    return t;
  }();
  return table;
}

} // namespace

bool ExrWriter::write(const std::string& path, const graphics::Image& image,
                      const WriteOptions& options, foundation::Error* error) const {
  try {
    const StraightPixels pixels(image, 16, options.finishRow);
    const bool alpha = !pixels.opaque();
    const std::vector<float>& linear = linearTable();
    Imf::Array2D<Imf::Rgba> rgba(pixels.height(), pixels.width());
    for (int y = 0; y < pixels.height(); ++y) {
      const uint16_t* in = pixels.row16(y);
      for (int x = 0; x < pixels.width(); ++x, in += 4) {
        // Alpha carries no sRGB curve and is only scaled: 32768 gives about 0.5, and full white
        // under it is stored as about 0.5.
        const float a = in[3] / 65535.0f;
        rgba[y][x] = Imf::Rgba(linear[in[0]] * a, linear[in[1]] * a, linear[in[2]] * a, a);
      }
    }
    Imf::Header header(pixels.width(), pixels.height());
    header.compression() = Imf::ZIP_COMPRESSION;
    {
      // Closing the file writes its offset table; keep that inside the try.
      Imf::RgbaOutputFile file(path.c_str(), header, alpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB, 0);
      // Strides count pixels, not bytes: 1 across and the width down.
      file.setFrameBuffer(&rgba[0][0], 1, size_t(pixels.width()));
      file.writePixels(pixels.height());
    }
    return true;
  } catch (const std::exception& e) {
    setError(error, kImageIOErrorWriteFailed,
             std::string("The OpenEXR file could not be written (") + e.what() + ").");
    return false;
  }
}

} // namespace imageio
