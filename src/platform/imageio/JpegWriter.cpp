#include "platform/imageio/JpegWriter.h"

#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/LargePages.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/JpegHeaderSink.h"
#include "platform/imageio/JpegStripEncoder.h"
#include "platform/imageio/StraightPixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>

namespace imageio {
namespace {

// Where the encoder takes its rows from: the image itself when its layout is one
// libjpeg reads (4 bytes a pixel, no alpha), else straight R, G, B, A rows.
struct JpegRows {
  const graphics::Image* image;
  const StraightPixels* pixels; // null when the image's rows go in as they are
  J_COLOR_SPACE space;
  const RowReady* ready;      // null when every row is there
  std::atomic<bool>* missing; // set when a row will never be ready

  const uint8_t* row(int y) const {
    // The file is refused as a whole once a row is missing.
    if (ready && !(*ready)(y)) missing->store(true);
    if (!pixels) return image->row(y);
    // Bands are encoded on several threads, each taking one row at a time.
    thread_local std::vector<uint8_t> straightRow;
    return pixels->row(y, straightRow);
  }
};

struct JpegJob {
  const JpegRows* rows;
  int width;
  int height;
  int quality;
  int dpiWidth;
  int dpiHeight;
  const WriteOptions* options;
};

// The colour order libjpeg reads straight from the image's rows, or JCS_UNKNOWN.
J_COLOR_SPACE directSpace(graphics::PixelLayout layout) {
  switch (layout) {
  case graphics::PixelLayout::XRGB8:
    return JCS_EXT_XRGB;
  case graphics::PixelLayout::RGBX8:
    return JCS_EXT_RGBX;
  case graphics::PixelLayout::BGRX8:
    return JCS_EXT_BGRX;
  default:
    return JCS_UNKNOWN;
  }
}

// The file's own luma sampling when it is kept; otherwise none from quality 90 up.
void setSampling(jpeg_compress_struct& cinfo, const JpegJob* job) {
  const bool full = job->quality >= 90 || cinfo.num_components == 1;
  int h = full ? 1 : cinfo.comp_info[0].h_samp_factor;
  int v = full ? 1 : cinfo.comp_info[0].v_samp_factor;
  if (job->options->jpegLumaSampling && cinfo.num_components > 1) {
    h = std::clamp(job->options->jpegLumaSampling->first, 1, 4);
    v = std::clamp(job->options->jpegLumaSampling->second, 1, 4);
  }
  cinfo.comp_info[0].h_samp_factor = h;
  cinfo.comp_info[0].v_samp_factor = v;
  for (int c = 1; c < cinfo.num_components; ++c)
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
}

// Grey pixels go in as one channel (libjpeg takes the luma of R = G = B exactly).
void setColourSpace(jpeg_compress_struct& cinfo, const JpegJob* job) {
  if (job->options->gray) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
}

void writeProfile(jpeg_compress_struct& cinfo, const JpegJob* job) {
  const foundation::Data& profile = job->options->iccProfile;
  if (!profile.empty())
    jpeg_write_icc_profile(&cinfo, profile.data(), static_cast<unsigned int>(profile.size()));
}

// Quality, sampling and density, after libjpeg's defaults.
void configure(jpeg_compress_struct& cinfo, const JpegJob& job) {
  setColourSpace(cinfo, &job);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  setSampling(cinfo, &job);
  if (job.options->jpegProgressive) jpeg_simple_progression(&cinfo);
  cinfo.density_unit = 1;
  cinfo.X_density = UINT16(job.dpiWidth);
  cinfo.Y_density = UINT16(job.dpiHeight);
  cinfo.write_JFIF_header = TRUE;
}

JpegStripEncoder::Settings stripSettings(const JpegJob& job) {
  JpegStripEncoder::Settings settings;
  settings.width = job.width;
  settings.height = job.height;
  settings.space = job.rows->space;
  settings.components = 4;
  settings.configure = [&job](jpeg_compress_struct& cinfo) { configure(cinfo, job); };
  settings.writeMarkers = [&job](jpeg_compress_struct& cinfo) { writeProfile(cinfo, &job); };
  // Rows still being made come from a decoder that sets the pace. One that decodes on one
  // thread is kept pace with by one encoder, and every further one slows it (measured: a
  // fifth with four); one that decodes in bands on all cores leaves half of them to the
  // encoders.
  if (job.rows->ready)
    settings.coresSpared = job.options->rowsFromOneThread ? foundation::parallelThreadCount() - 1
                                                          : foundation::parallelThreadCount() / 2;
  // Rows read from the image as they are encoded give their memory back once in the file
  // (an image with alpha is straightened whole up front and read from that copy).
  if (job.options->releasesWrittenRows && !job.rows->image->hasAlpha())
    settings.rowsWritten = [&job, released = size_t(0)](int rows) mutable {
      const graphics::Image& image = *job.rows->image;
      // The image is read by this write only: its bytes may be given back, some megabytes
      // at a time, since each release interrupts every thread of the process.
      constexpr size_t kReleaseStep = size_t(8) << 20;
      const size_t written = size_t(rows) * image.bytesPerRow();
      if (written - released < kReleaseStep) return;
      graphics::releasePages(const_cast<uint8_t*>(image.data()), written);
      released = written;
    };
  return settings;
}

using ByteSink = JpegStripEncoder::ByteSink;

// Large pictures are encoded in bands on all cores; each band is stored as it is joined to
// the others.
bool compressInBands(const JpegJob& job, const ByteSink& store, char* message) {
  std::string failure;
  const JpegRows& rows = *job.rows;
  const bool encoded = JpegStripEncoder::encode(
      stripSettings(job), [&rows](int y) { return rows.row(y); }, store, failure);
  if (!encoded) std::snprintf(message, JMSG_LENGTH_MAX, "%s", failure.c_str());
  return encoded;
}

// A small picture by one encoder, without restarts, then stored.
bool compressWhole(const JpegJob& job, const ByteSink& store, char* message) {
  JpegStripEncoder::Settings settings = stripSettings(job);
  settings.restartsAtRows = false;
  const JpegRows& rows = *job.rows;
  std::vector<uint8_t> bytes;
  std::string failure;
  if (!JpegStripEncoder::encodeWhole(
          settings, [&rows](int y) { return rows.row(y); }, bytes, failure)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", failure.c_str());
    return false;
  }
  if (store(bytes.data(), bytes.size())) return true;
  std::snprintf(message, JMSG_LENGTH_MAX, "the disk refused the data");
  return false;
}

bool compress(const JpegJob* job, const ByteSink& store, char* message) {
  // Progressive scans each cover the whole picture: there are no bands to share out.
  if (!job->options->jpegProgressive && JpegStripEncoder::splits(stripSettings(*job)))
    return compressInBands(*job, store, message);
  return compressWhole(*job, store, message);
}

bool incomplete(foundation::Error* error) {
  setError(error, kImageIOErrorWriteFailed, kImageIncomplete);
  return false;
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
  // Rows that are finished on their way in are never taken as they are.
  const J_COLOR_SPACE direct = options.finishRow ? JCS_UNKNOWN : directSpace(image.layout());
  const RowReady* ready = options.rowReady ? &options.rowReady : nullptr;
  std::optional<StraightPixels> straight;
  if (direct == JCS_UNKNOWN) {
    // Straightening reads every row first.
    if (ready && !allRowsReady(*ready, image.height())) return incomplete(error);
    ready = nullptr;
    straight.emplace(image, 8, options.finishRow);
  }
  std::atomic<bool> missing{false};
  const JpegRows rows{&image, straight ? &*straight : nullptr,
                      direct == JCS_UNKNOWN ? JCS_EXT_RGBX : direct, ready, &missing};
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    setError(error, kImageIOErrorWriteFailed, "The file could not be created: " + path);
    return false;
  }
  JpegJob job{&rows,
              image.width(),
              image.height(),
              libjpegQuality(options.quality),
              densityValue(options.dpiWidth),
              densityValue(options.dpiHeight),
              &options};
  const ByteSink toFile = [file, written = size_t(0), started = size_t(0)](const uint8_t* bytes,
                                                                           size_t count) mutable {
    if (std::fwrite(bytes, 1, count, file) != count) return false;
    written += count;
    // The disk starts on what is written so far: the flush that makes the save durable
    // then has little left to wait for.
    constexpr size_t kWriteBackStep = size_t(2) << 20;
    if (written - started >= kWriteBackStep && std::fflush(file) == 0) {
      sync_file_range(fileno(file), off_t(started), off_t(written - started),
                      SYNC_FILE_RANGE_WRITE);
      started = written;
    }
    return true;
  };
  std::optional<JpegHeaderSink> header;
  if (options.rewriteHeader) header.emplace(options.rewriteHeader, toFile);
  const ByteSink store = header ? ByteSink([&header](const uint8_t* bytes, size_t count) {
    return header->write(bytes, count);
  })
                                : toFile;
  char message[JMSG_LENGTH_MAX] = {0};
  bool compressed = compress(&job, store, message);
  if (compressed && header && !header->finish()) {
    std::snprintf(message, JMSG_LENGTH_MAX, "its header was not written as expected");
    compressed = false;
  }
  const bool closed = std::fclose(file) == 0;
  if (missing.load()) return incomplete(error);
  if (header && header->rewriteFailed()) {
    if (error) *error = header->rewriteError();
    return false;
  }
  if (!compressed || !closed) {
    setError(error, kImageIOErrorWriteFailed,
             std::string("The JPEG file could not be written (") +
                 (compressed ? "the disk refused the data" : message) + ").");
    return false;
  }
  return true;
}

} // namespace imageio
