#include "platform/imageio/PngWriter.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/StraightPixels.h"

#include <png.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

namespace imageio {
namespace {

struct PngJob {
  const StraightPixels* pixels;
  bool alpha;
  double dpiWidth;
  double dpiHeight;
  uint8_t* rowBuffer; // width × channels × bytes per sample
  char message[256];
};

void onError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

png_uint_32 pixelsPerMeter(double dpi) {
  const double ppm = std::round(dpi / 0.0254);
  return ppm < 1 ? 2835 : png_uint_32(std::min(ppm, 2147483647.0));
}

void copyRow(const PngJob* job, int y) {
  const StraightPixels& p = *job->pixels;
  const int channels = job->alpha ? 4 : 3;
  const int width = p.width();
  if (p.bitsPerSample() == 16) {
    const uint16_t* in = p.row16(y);
    uint16_t* out = reinterpret_cast<uint16_t*>(job->rowBuffer);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        out[x * channels + c] = in[x * 4 + c];
  } else {
    const uint8_t* in = p.row(y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        job->rowBuffer[x * channels + c] = in[x * 4 + c];
  }
}

bool compress(FILE* file, PngJob* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(job->message, sizeof job->message, "%s", "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  const StraightPixels& p = *job->pixels;
  png_set_IHDR(png, info, png_uint_32(p.width()), png_uint_32(p.height()), p.bitsPerSample(),
               job->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, pixelsPerMeter(job->dpiWidth), pixelsPerMeter(job->dpiHeight),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  if (p.bitsPerSample() == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  for (int y = 0; y < p.height(); ++y) {
    copyRow(job, y);
    png_write_row(png, job->rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool PngWriter::write(const std::string& path, const graphics::Image& image,
                      const WriteOptions& options, foundation::Error* error) const {
  const StraightPixels pixels(image, options.bitsPerSample);
  const bool alpha = !pixels.opaque();
  std::vector<uint8_t> rowBuffer(pixels.rowBytes());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    setError(error, kImageIOErrorWriteFailed, "The file could not be created: " + path);
    return false;
  }
  PngJob job{&pixels, alpha, options.dpiWidth, options.dpiHeight, rowBuffer.data(), {0}};
  const bool compressed = compress(file, &job);
  const bool closed = std::fclose(file) == 0;
  if (!compressed || !closed) {
    setError(error, kImageIOErrorWriteFailed,
             std::string("The PNG file could not be written (") +
                 (compressed ? "the disk refused the data" : job.message) + ").");
    return false;
  }
  return true;
}

} // namespace imageio
