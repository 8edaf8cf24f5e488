/*
 * Turns a decoder's pixel buffer into a drawable image, either by handing over an already packed
 * buffer or by repacking it row by row. On the second path the order is fixed: premultiplied
 * colour is first divided by its alpha, then converted to sRGB, then multiplied by alpha again
 * while it is packed into four channels. The packers rely on the size check at the start, since
 * they index rows without checks of their own.
 */
#include "platform/imageio/PixelAssembler.h"

#include "platform/imageio/ColorManager.h"
#include "platform/imageio/ImageIOError.h"

#include <memory>
#include <new>

namespace imageio {
namespace {

// Divides each colour sample by the pixel's alpha, its last channel, rounding to nearest. With
// maxValue 255, a sample of 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
template <typename T> void unpremultiplyRow(T* p, int width, int channels, uint32_t maxValue) {
  for (int x = 0; x < width; ++x, p += channels) {
    const uint32_t a = p[channels - 1];
    if (a == maxValue) continue;
    for (int c = 0; c < channels - 1; ++c) {
      const uint64_t v = a ? (uint64_t(p[c]) * maxValue + a / 2) / a : 0;
      // A sample larger than its alpha would leave the range: 200 at alpha 100 gives 510, which is
      // held at 255.
      p[c] = T(v > maxValue ? maxValue : v);
    }
  }
}

} // namespace

graphics::ImageRef PixelAssembler::makeImage(DecodedImage decoded, foundation::Error* error) {
  // An empty buffer with height 0 would pass the size comparison, so the dimensions are tested as
  // well.
  if (decoded.pixels.size() != decoded.rowBytes() * size_t(decoded.height) || decoded.width <= 0 ||
      decoded.height <= 0) {
    setError(error, kImageIOErrorCorruptData, "The image data is incomplete.");
    return nullptr;
  }
  if (decoded.packedRGBX) {
    // The decoder's buffer becomes the image's.
    graphics::ImageRef image =
        graphics::Image::adopt(decoded.width, decoded.height, decoded.packedLayout,
                               decoded.rowBytes(), decoded.pixels.release());
    if (!image) setError(error, kImageIOErrorCorruptData, "The image data is incomplete.");
    return image;
  }
  // The packers multiply by alpha, so colour left premultiplied here would be darkened twice.
  if (decoded.hasAlpha && decoded.premultiplied) unpremultiply(decoded);
  ColorManager::convertToSRGB(decoded);
  graphics::ImageRef image;
  // The packers' output vectors throw when memory runs out; the catch turns that into the same
  // null result and error as a failed create.
  try {
    image = decoded.bitsPerSample == 16 ? pack16(decoded) : pack8(decoded);
  } catch (const std::bad_alloc&) {
    image = nullptr;
  }
  if (!image)
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
  return image;
}

void PixelAssembler::unpremultiply(DecodedImage& image) {
  for (int y = 0; y < image.height; ++y) {
    if (image.bitsPerSample == 16)
      unpremultiplyRow(reinterpret_cast<uint16_t*>(image.row(y)), image.width, image.channels(),
                       65535);
    else
      unpremultiplyRow(image.row(y), image.width, image.channels(), 255);
  }
  // Clearing the flag keeps the description true to the buffer, so the division is not repeated.
  image.premultiplied = false;
}

graphics::ImageRef PixelAssembler::pack8(const DecodedImage& image) {
  const int channels = image.channels();
  const bool gray = image.model == ColorModel::Gray;
  const size_t outRow = size_t(image.width) * 4;
  std::vector<uint8_t> out(outRow * size_t(image.height));
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* in = image.row(y);
    uint8_t* o = out.data() + size_t(y) * outRow;
    for (int x = 0; x < image.width; ++x, in += channels, o += 4) {
      // Grey has a single colour sample; in[1] would be its alpha or the next pixel.
      const uint32_t r = in[0], g = gray ? in[0] : in[1], b = gray ? in[0] : in[2];
      const uint32_t a = image.hasAlpha ? in[channels - 1] : 255;
      if (a == 255) {
        o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b);
      } else {
        // Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        o[0] = uint8_t((r * a + 127) / 255);
        o[1] = uint8_t((g * a + 127) / 255);
        o[2] = uint8_t((b * a + 127) / 255);
      }
      o[3] = uint8_t(a);
    }
  }
  const auto layout = image.hasAlpha ? graphics::PixelLayout::RGBA8 : graphics::PixelLayout::RGBX8;
  return graphics::Image::create(image.width, image.height, layout, outRow, std::move(out));
}

graphics::ImageRef PixelAssembler::pack16(const DecodedImage& image) {
  const int channels = image.channels();
  const bool gray = image.model == ColorModel::Gray;
  // Four samples of two bytes each. The row offset is counted in bytes, so it is added before the
  // cast to uint16_t.
  const size_t outRow = size_t(image.width) * 8;
  std::vector<uint8_t> out(outRow * size_t(image.height));
  for (int y = 0; y < image.height; ++y) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(image.row(y));
    uint16_t* o = reinterpret_cast<uint16_t*>(out.data() + size_t(y) * outRow);
    for (int x = 0; x < image.width; ++x, in += channels, o += 4) {
      const uint64_t r = in[0], g = gray ? in[0] : in[1], b = gray ? in[0] : in[2];
      const uint64_t a = image.hasAlpha ? in[channels - 1] : 65535;
      if (a == 65535) {
        o[0] = uint16_t(r), o[1] = uint16_t(g), o[2] = uint16_t(b);
      } else {
        o[0] = uint16_t((r * a + 32767) / 65535);
        o[1] = uint16_t((g * a + 32767) / 65535);
        o[2] = uint16_t((b * a + 32767) / 65535);
      }
      o[3] = uint16_t(a);
    }
  }
  return graphics::Image::create(image.width, image.height, graphics::PixelLayout::RGBA16, outRow,
                                 std::move(out));
}

} // namespace imageio
