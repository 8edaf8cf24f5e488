/*
 * Decodes JPEG 2000 data with openjpeg in two separate passes. Opening parses the header alone and
 * records size, depth, alpha and profile in infos_; decoding starts a fresh session on the same
 * bytes, chooses how many resolution levels to leave out, and scales the resulting component
 * planes into interleaved 8- or 16-bit rows. Each session is used in a fixed order: header first,
 * then the reduction, then the pixels. No openjpeg state passes from one call to the next.
 */
#include "platform/imageio/Jpeg2000Reader.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/OpenJpegSupport.h"
#include "platform/imageio/SizeLimits.h"

#include <algorithm>
#include <cmath>

namespace imageio {
namespace {

// One decoding session: codec, stream and image, released together.
class OpenJpegSession {
public:
  // Keeps a pointer to data, not a copy, so the bytes must outlive the session. Creation can fail
  // here; readHeader checks for it.
  OpenJpegSession(const foundation::Data& data, bool codestream) {
    memory_.data = &data;
    codec_ = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    stream_ = createOpenJpegMemoryStream(&memory_);
    if (codec_) installOpenJpegHandlers(codec_, &messages_);
  }
  ~OpenJpegSession() {
    if (image_) opj_image_destroy(image_);
    if (stream_) opj_stream_destroy(stream_);
    if (codec_) opj_destroy_codec(codec_);
  }
  // The codec and stream are handed the addresses of messages_ and memory_, and a copy would
  // release the same handles twice.
  OpenJpegSession(const OpenJpegSession&) = delete;
  OpenJpegSession& operator=(const OpenJpegSession&) = delete;

  // Must succeed before anything else is asked of the session. Strict mode makes a truncated
  // codestream fail instead of giving a partial picture, and the component check lets callers use
  // comps[0].
  bool readHeader() {
    if (!codec_ || !stream_) return false;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec_, &parameters)) return false;
    opj_decoder_set_strict_mode(codec_, OPJ_TRUE);
    return opj_read_header(stream_, codec_, &image_) && image_ && image_->numcomps > 0;
  }
  // Taken from the first component of the default tile. An answer of 1 means there is no smaller
  // level to decode.
  int resolutionLevels() {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec_);
    int levels = 1;
    if (info && info->m_default_tile_info.tccp_info)
      levels = int(info->m_default_tile_info.tccp_info[0].numresolutions);
    opj_destroy_cstr_info(&info);
    return std::max(levels, 1);
  }
  // The reduction has to be set after the header is read and before the decode. Success from
  // openjpeg is not enough: recorded damage, or fewer tiles read than the grid holds, fails it
  // too, so 3 tiles out of a 2 by 2 grid is an error.
  bool decode(int reduce) {
    if (reduce > 0 && !opj_set_decoded_resolution_factor(codec_, OPJ_UINT32(reduce))) return false;
    const uint64_t tiles = tileCount();
    if (!opj_decode(codec_, stream_, image_) || !opj_end_decompress(codec_, stream_)) return false;
    if (messages_.damage.empty() && messages_.tilesRead < tiles)
      messages_.damage = "only " + std::to_string(messages_.tilesRead) + " of " +
                         std::to_string(tiles) + " tiles are in the file";
    return messages_.damage.empty();
  }
  uint64_t tileCount() {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec_);
    // Widened before multiplying, so a large grid cannot wrap. Without codestream info the count
    // is 0, and the missing-tile test then never fires.
    const uint64_t tiles = info ? uint64_t(info->tw) * info->th : 0;
    opj_destroy_cstr_info(&info);
    return tiles;
  }
  opj_image_t* image() const { return image_; }
  std::string message() const { return messages_.text(); }

private:
  OpenJpegMemory memory_;
  OpenJpegMessages messages_;
  opj_codec_t* codec_ = nullptr;
  opj_stream_t* stream_ = nullptr;
  opj_image_t* image_ = nullptr;
};

// Two components are grey and alpha; a fourth one after R, G, B is alpha.
bool hasAlphaComponent(const opj_image_t* image) {
  // Judged by the count alone; the components' own alpha flags are not consulted.
  return image->numcomps == 2 || image->numcomps >= 4;
}

int sampleAt(const opj_image_comp_t& comp, int x, int y, int width, int height) {
  const int cx = std::min(int(comp.w) - 1, int(int64_t(x) * comp.w / width));
  const int cy = std::min(int(comp.h) - 1, int(int64_t(y) * comp.h / height));
  int v = comp.data[size_t(cy) * comp.w + cx];
  // Signed samples move up by half their range: at 8 bits, -128..127 becomes 0..255.
  if (comp.sgnd) v += 1 << (comp.prec - 1);
  return v;
}

} // namespace

// Data that does not begin with these two bytes, or is shorter, goes to the JP2 decoder.
bool Jpeg2000Reader::isCodestream() const {
  return bytes().size() >= 2 && bytes()[0] == 0xFF && bytes()[1] == 0x4F;
}

bool Jpeg2000Reader::open(foundation::Error* error) {
  OpenJpegSession session(bytes(), isCodestream());
  if (!session.readHeader()) {
    setError(error, kImageIOErrorCorruptData,
             "The JPEG 2000 file is damaged or incomplete (" + session.message() + ").");
    return false;
  }
  const opj_image_t* image = session.image();
  // The image area may start away from the grid's origin: x0 = 100 and x1 = 900 give a width of
  // 800. Subtracting in 64 bits lets a reversed area come out negative instead of wrapping.
  const int64_t width = int64_t(image->x1) - image->x0;
  const int64_t height = int64_t(image->y1) - image->y0;
  if (!checkImageSize(width, height, error)) return false;
  ImageInfo info;
  info.width = int(width);
  info.height = int(height);
  info.depth = image->comps[0].prec > 8 ? 16 : 8;
  info.hasAlpha = hasAlphaComponent(image);
  // openjpeg holds every sample as a 32-bit integer, hence 4 bytes per component; the cap keeps
  // the figure at 64 or less.
  info.workingBytesPerPixel = 4 * int(std::min<OPJ_UINT32>(image->numcomps, 16));
  info.model = image->numcomps >= 3 ? ColorModel::RGB : ColorModel::Gray;
  if (image->icc_profile_buf && image->icc_profile_len)
    info.iccProfile.assign(image->icc_profile_buf, image->icc_profile_buf + image->icc_profile_len);
  infos_.push_back(std::move(info));
  return true;
}

bool Jpeg2000Reader::decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                            foundation::Error* error) const {
  const ImageInfo& i = info(index);
  OpenJpegSession session(bytes(), isCodestream());
  // The smallest resolution level that still covers the thumbnail, or the working size: the
  // codec then holds a quarter of the samples for each level it leaves out.
  int reduce = 0;
  if (session.readHeader() && (request.maxPixelSize > 0 || request.workingWidth > 0)) {
    const int levels = session.resolutionLevels();
    const int longSide = std::max(i.width, i.height);
    // Tells whether the picture is still large enough after r halvings. For a long side of 4000
    // and maxPixelSize 500, r = 3 gives 500 and passes, r = 4 gives 250 and fails, so reduce ends
    // at 3. A thumbnail size takes precedence over the working size.
    auto covers = [&](int r) {
      const int width = (i.width + (1 << r) - 1) >> r, height = (i.height + (1 << r) - 1) >> r;
      return request.maxPixelSize > 0
                 ? (longSide >> r) >= request.maxPixelSize
                 : width >= request.workingWidth && height >= request.workingHeight;
    };
    // Stops at levels - 1, since at least the lowest resolution must remain to be decoded.
    while (reduce + 1 < levels && covers(reduce + 1))
      ++reduce;
  }
  if (!session.image() || !session.decode(reduce)) {
    setError(error, kImageIOErrorCorruptData,
             "The JPEG 2000 image is damaged and cannot be shown (" + session.message() + ").");
    return false;
  }
  const opj_image_t* image = session.image();
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
    // sampleAt and the scaling rely on these limits: an empty plane would give an index of -1,
    // precision 0 a division by zero, and more than 31 bits would overflow the signed shift.
    if (!image->comps[c].data || image->comps[c].w == 0 || image->comps[c].h == 0 ||
        image->comps[c].prec == 0 || image->comps[c].prec > 31) {
      setError(error, kImageIOErrorCorruptData, "The JPEG 2000 image has an empty component.");
      return false;
    }
  }
  // The first component, already reduced, sets the output size; the others are stretched or shrunk
  // to match it.
  const opj_image_comp_t& first = image->comps[0];
  out.width = int(first.w);
  out.height = int(first.h);
  out.bitsPerSample = first.prec > 8 ? 16 : 8;
  out.model = image->numcomps >= 3 ? ColorModel::RGB : ColorModel::Gray;
  out.hasAlpha = hasAlphaComponent(image);
  out.iccProfile = i.iccProfile;
  // A profile found in this session replaces the one recorded by open.
  if (image->icc_profile_buf && image->icc_profile_len)
    out.iccProfile.assign(image->icc_profile_buf, image->icc_profile_buf + image->icc_profile_len);
  if (!out.allocate()) {
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    return false;
  }
  const int channels = out.channels();
  const int colorChannels = out.colorChannels();
  const bool ycc = image->color_space == OPJ_CLRSPC_SYCC && colorChannels == 3;
  const double outMax = out.bitsPerSample == 16 ? 65535.0 : 255.0;
  for (int y = 0; y < out.height; ++y) {
    uint8_t* row = out.row(y);
    for (int x = 0; x < out.width; ++x) {
      double v[4];
      for (int c = 0; c < channels; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        // Each component is scaled by its own precision, so depths may differ: a 4-bit 5 is 5/15,
        // stored as 85 in 8 bits.
        const double inMax = std::ldexp(1.0, int(comp.prec)) - 1;
        v[c] = sampleAt(comp, x, y, out.width, out.height) / inMax;
      }
      if (ycc) {
        // Chroma is centred on 0.5 once scaled to 0..1. The results can leave that range and are
        // clamped below; alpha in v[3] is untouched.
        const double yy = v[0], cb = v[1] - 0.5, cr = v[2] - 0.5;
        v[0] = yy + 1.402 * cr;
        v[1] = yy - 0.344136 * cb - 0.714136 * cr;
        v[2] = yy + 1.772 * cb;
      }
      for (int c = 0; c < channels; ++c) {
        const double s = std::round(std::clamp(v[c], 0.0, 1.0) * outMax);
        if (out.bitsPerSample == 16)
          reinterpret_cast<uint16_t*>(row)[size_t(x) * channels + c] = uint16_t(s);
        else
          row[size_t(x) * channels + c] = uint8_t(s);
      }
    }
  }
  return true;
}

} // namespace imageio
