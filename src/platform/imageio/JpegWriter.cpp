#include "platform/imageio/JpegWriter.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/JpegErrorManager.h"
#include "platform/imageio/StraightPixels.h"

#include <cmath>
#include <vector>

namespace imageio {
namespace {

struct JpegJob {
  const StraightPixels* pixels;
  int quality;
  int dpiWidth;
  int dpiHeight;
  uint8_t* rowBuffer; // width × 3 bytes
};

bool compress(FILE* file, const JpegJob* job, char* message) {
  jpeg_compress_struct cinfo;
  JpegErrorManager errors;
  cinfo.err = installJpegErrorManager(errors);
  if (setjmp(errors.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(job->pixels->width());
  cinfo.image_height = JDIMENSION(job->pixels->height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job->quality, TRUE);
  if (job->quality >= 90) {
    for (int c = 0; c < cinfo.num_components; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.density_unit = 1;
  cinfo.X_density = UINT16(job->dpiWidth);
  cinfo.Y_density = UINT16(job->dpiHeight);
  cinfo.write_JFIF_header = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  const int width = job->pixels->width();
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* in = job->pixels->row(int(cinfo.next_scanline));
    for (int x = 0; x < width; ++x) {
      job->rowBuffer[3 * x] = in[4 * x];
      job->rowBuffer[3 * x + 1] = in[4 * x + 1];
      job->rowBuffer[3 * x + 2] = in[4 * x + 2];
    }
    JSAMPROW row = job->rowBuffer;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

int densityValue(double dpi) {
  const long v = std::lround(dpi);
  return v < 1 ? 72 : v > 65535 ? 65535 : int(v);
}

} // namespace

int JpegWriter::libjpegQuality(std::optional<double> quality) {
  const double q = quality.value_or(0.85);
  const long value = std::lround((std::isfinite(q) ? q : 0.85) * 100);
  return value < 1 ? 1 : value > 100 ? 100 : int(value);
}

bool JpegWriter::write(const std::string& path, const graphics::Image& image,
                       const WriteOptions& options, foundation::Error* error) const {
  if (image.width() > 65500 || image.height() > 65500) {
    setError(error, kImageIOErrorWriteFailed, "The image is too large for a JPEG file.");
    return false;
  }
  const StraightPixels pixels(image, 8);
  std::vector<uint8_t> rowBuffer(size_t(image.width()) * 3);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    setError(error, kImageIOErrorWriteFailed, "The file could not be created: " + path);
    return false;
  }
  JpegJob job{&pixels, libjpegQuality(options.quality), densityValue(options.dpiWidth),
              densityValue(options.dpiHeight), rowBuffer.data()};
  char message[JMSG_LENGTH_MAX] = {0};
  const bool compressed = compress(file, &job, message);
  const bool closed = std::fclose(file) == 0;
  if (!compressed || !closed) {
    setError(error, kImageIOErrorWriteFailed,
             std::string("The JPEG file could not be written (") +
                 (compressed ? "the disk refused the data" : message) + ").");
    return false;
  }
  return true;
}

} // namespace imageio
