/*
 * Encodes an image as a JP2 file through openjpeg. The straight samples are first copied into one
 * plane per component, then the encoder is set up, the file stream opened, and the compression
 * started, run and ended, each step only if the one before succeeded. One session object owns the
 * image, codec and stream, so early returns release them all.
 */
#include "platform/imageio/Jpeg2000Writer.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/OpenJpegSupport.h"
#include "platform/imageio/StraightPixels.h"

#include <algorithm>
#include <cmath>

namespace imageio {
namespace {

// Encoder objects released together.
struct EncoderSession {
  opj_image_t* image = nullptr;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  ~EncoderSession() {
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    if (image) opj_image_destroy(image);
  }
};

// Adds a level while the shorter side still has a pixel after the halvings, up to 6: a side of 20
// gives 5 levels, a side of 1 gives 1.
int resolutionLevels(int width, int height) {
  int levels = 1;
  while (levels < 6 && (1 << levels) <= std::min(width, height))
    ++levels;
  return levels;
}

// The caller owns the result, which is null when openjpeg cannot create it. All components are
// full size, without chroma subsampling.
opj_image_t* makeImage(const StraightPixels& pixels, bool alpha) {
  const int components = alpha ? 4 : 3;
  opj_image_cmptparm_t parameters[4] = {};
  for (int c = 0; c < components; ++c) {
    parameters[c].dx = parameters[c].dy = 1;
    parameters[c].w = OPJ_UINT32(pixels.width());
    parameters[c].h = OPJ_UINT32(pixels.height());
    parameters[c].prec = OPJ_UINT32(pixels.bitsPerSample());
    parameters[c].sgnd = 0;
  }
  opj_image_t* image = opj_image_create(OPJ_UINT32(components), parameters, OPJ_CLRSPC_SRGB);
  if (!image) return nullptr;
  image->x0 = image->y0 = 0;
  image->x1 = OPJ_UINT32(pixels.width());
  image->y1 = OPJ_UINT32(pixels.height());
  // Marks the fourth component as opacity, not a further colour.
  if (alpha) image->comps[3].alpha = 1;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) {
      const size_t at = size_t(y) * pixels.width() + x;
      // The source has four samples per pixel even when alpha is left out, hence the step of 4 *
      // x.
      for (int c = 0; c < components; ++c)
        image->comps[c].data[at] =
            pixels.bitsPerSample() == 16 ? pixels.row16(y)[4 * x + c] : pixels.row(y)[4 * x + c];
    }
  return image;
}

} // namespace

bool Jpeg2000Writer::write(const std::string& path, const graphics::Image& image,
                           const WriteOptions& options, foundation::Error* error) const {
  const StraightPixels pixels(image, options.bitsPerSample, options.finishRow);
  EncoderSession session;
  OpenJpegMessages messages;
  session.image = makeImage(pixels, !pixels.opaque());
  session.codec = opj_create_compress(OPJ_CODEC_JP2);
  if (!session.image || !session.codec) {
    setError(error, kImageIOErrorWriteFailed, "There is not enough memory to encode the image.");
    return false;
  }
  installOpenJpegHandlers(session.codec, &messages);

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  // Allocates by rate, which is what makes tcp_rates[0] govern the single layer.
  parameters.cp_disto_alloc = 1;
  parameters.numresolution = resolutionLevels(pixels.width(), pixels.height());
  parameters.tcp_mct = 1;
  // No quality given counts as 1.0 and so means lossless.
  const double quality = std::clamp(options.quality.value_or(1.0), 0.0, 1.0);
  if (quality < 1.0) {
    parameters.irreversible = 1;
    // The rate is a compression ratio: quality 0.5 asks for 26 to 1, quality 0 for 50 to 1.
    parameters.tcp_rates[0] = float(2 + (1 - quality) * 48);
  } else {
    parameters.irreversible = 0;
    parameters.tcp_rates[0] = 0; // lossless
  }
  bool ok = opj_setup_encoder(session.codec, &parameters, session.image);
  // Opened only after the encoder accepts its parameters, so a refused setup creates no file.
  if (ok) session.stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  ok = ok && session.stream && opj_start_compress(session.codec, session.image, session.stream) &&
       opj_encode(session.codec, session.stream) && opj_end_compress(session.codec, session.stream);
  if (!ok) {
    setError(error, kImageIOErrorWriteFailed,
             "The JPEG 2000 file could not be written (" + messages.text() + ").");
    return false;
  }
  // The stream flushes and closes the file when destroyed.
  opj_stream_destroy(session.stream);
  // Cleared so that the session's destructor does not destroy the stream again.
  session.stream = nullptr;
  return true;
}

} // namespace imageio
