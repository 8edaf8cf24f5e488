#include "platform/imageio/JpegReader.h"

#include "platform/imageio/ColorManager.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/JpegErrorManager.h"
#include "platform/imageio/JpegRestartDecoder.h"
#include "platform/imageio/JpegSegments.h"
#include "platform/imageio/RowReducer.h"
#include "platform/imageio/SizeLimits.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace imageio {
namespace {

// Everything the header tells us, gathered in plain C data inside the setjmp frame.
struct JpegHeader {
  unsigned width = 0;
  unsigned height = 0;
  int components = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  bool progressive = false;
  bool jfif = false;
  int jfifMajor = 0;
  int jfifMinor = 0;
  int densityUnit = 0;
  int xDensity = 0;
  int yDensity = 0;
  bool adobe = false;
  int64_t coefficientBytes = 0; // of the whole image, as a multi-scan decode holds them
};

int64_t roundedUp(int64_t value, int64_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// libjpeg keeps each component's blocks, padded to whole MCUs, 64 coefficients of 2 bytes each.
int64_t coefficientBytesOf(const jpeg_decompress_struct& cinfo) {
  int64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    bytes += roundedUp(component.width_in_blocks, component.h_samp_factor) *
             roundedUp(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 *
             int64_t(sizeof(JCOEF));
  }
  return bytes;
}

bool readHeader(const uint8_t* data, size_t size, JpegHeader* header, char* message) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager errors;
  cinfo.err = installJpegErrorManager(errors);
  if (setjmp(errors.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  header->width = cinfo.image_width;
  header->height = cinfo.image_height;
  header->components = cinfo.num_components;
  header->colorSpace = cinfo.jpeg_color_space;
  header->progressive = cinfo.progressive_mode;
  header->jfif = cinfo.saw_JFIF_marker;
  header->jfifMajor = cinfo.JFIF_major_version;
  header->jfifMinor = cinfo.JFIF_minor_version;
  header->densityUnit = cinfo.density_unit;
  header->xDensity = cinfo.X_density;
  header->yDensity = cinfo.Y_density;
  header->adobe = cinfo.saw_Adobe_marker;
  header->coefficientBytes = coefficientBytesOf(cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

J_COLOR_SPACE outputSpace(J_COLOR_SPACE space) {
  switch (space) {
  case JCS_GRAYSCALE:
    return JCS_GRAYSCALE;
  case JCS_CMYK:
  case JCS_YCCK:
    return JCS_CMYK;
  default:
    return JCS_RGB;
  }
}

struct Scale {
  int eighths = 8;      // libjpeg's own scaling
  int workingWidth = 0; // 0: as libjpeg delivers; otherwise reduced further to this size
  int workingHeight = 0;
};

// Chooses the colour space libjpeg delivers and describes `out` for it: `width` × `height`
// once libjpeg knows its output size. Packed RGBA and ARGB, unlike RGBX and XRGB, have
// libjpeg fill the alpha byte with 255.
void describeOutput(jpeg_decompress_struct& cinfo, bool packRGBX,
                    graphics::PixelLayout packedLayout, DecodedImage* out) {
  cinfo.out_color_space = outputSpace(cinfo.jpeg_color_space);
  const bool packed = packRGBX && cinfo.out_color_space == JCS_RGB;
  const bool alphaFirst = packedLayout == graphics::PixelLayout::XRGB8;
  if (packed) cinfo.out_color_space = alphaFirst ? JCS_EXT_ARGB : JCS_EXT_RGBA;
  out->bitsPerSample = 8;
  out->hasAlpha = false;
  out->packedRGBX = packed;
  out->packedLayout = alphaFirst ? graphics::PixelLayout::XRGB8 : graphics::PixelLayout::RGBX8;
  out->model = cinfo.out_color_space == JCS_GRAYSCALE ? ColorModel::Gray
               : cinfo.out_color_space == JCS_CMYK    ? ColorModel::CMYK
                                                      : ColorModel::RGB;
  out->cmykInverted = out->model == ColorModel::CMYK && cinfo.saw_Adobe_marker;
}

// The whole picture's `out` at full size, described, and the colour space libjpeg delivers
// it in; false when libjpeg refuses the header.
bool describeFullSize(const uint8_t* data, size_t size, bool packRGBX,
                      graphics::PixelLayout packedLayout, DecodedImage* out, J_COLOR_SPACE* space) {
  return withJpegDecompressor([&](jpeg_decompress_struct& cinfo) {
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    describeOutput(cinfo, packRGBX, packedLayout, out);
    jpeg_calc_output_dimensions(&cinfo);
    out->width = int(cinfo.output_width);
    out->height = int(cinfo.output_height);
    *space = cinfo.out_color_space;
    return out->channels() == cinfo.output_components;
  });
}

// The rows a serial decode lets a reader have at once: a few, so that waking the reader
// costs nothing next to decoding them.
constexpr int kRowsPerArrival = 16;

// Decodes into `out` through `rows`, both in the caller's frame: a longjmp back here
// skips no destructor. `arrival`, where given, hears of the rows as they are done; rows it
// already let out (others may be working on them in place) go to `scratchRow` instead.
bool decodePixels(const uint8_t* data, size_t size, const Scale& scale, bool packRGBX,
                  graphics::PixelLayout packedLayout, DecodedImage* out,
                  std::optional<RowReducer>* rows, RowArrival* arrival, uint8_t* scratchRow,
                  char* message) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager errors;
  cinfo.err = installJpegErrorManager(errors);
  if (setjmp(errors.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // What libjpeg itself holds (progressive coefficients) stays in proportion to the file.
  cinfo.mem->max_memory_to_use = long(fileAllowance(size));
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  describeOutput(cinfo, packRGBX, packedLayout, out);
  cinfo.scale_num = unsigned(scale.eighths);
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  const bool reduce = scale.workingWidth > 0 && int(cinfo.output_width) >= scale.workingWidth &&
                      int(cinfo.output_height) >= scale.workingHeight;
  out->width = reduce ? scale.workingWidth : int(cinfo.output_width);
  out->height = reduce ? scale.workingHeight : int(cinfo.output_height);
  if (out->channels() != cinfo.output_components || !out->ensureAllocated()) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", "unexpected component count or no memory");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  RowReducer& reducer = rows->emplace(*out, int(cinfo.output_width), int(cinfo.output_height));
  const int letOut = arrival && scratchRow && !reducer.reduces() ? arrival->rows() : 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = int(cinfo.output_scanline);
    // A paced reader may be taking the rows slower than they decode: the decode waits for
    // it rather than hold the rest of the picture.
    if (arrival && y >= letOut && y % kRowsPerArrival == 0) arrival->waitUntilWanted(y);
    JSAMPROW row = y < letOut ? scratchRow : reducer.row(y);
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (y >= letOut) reducer.commit(y);
    if (arrival && (y + 1) % kRowsPerArrival == 0) arrival->arrived(y + 1);
  }
  reducer.finish();
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (arrival) arrival->arrived(out->height);
  return true;
}

foundation::Value jfifDictionary(const JpegHeader& h) {
  foundation::Value jfif;
  if (h.jfif) {
    jfif["JFIFVersion"] = foundation::Array{h.jfifMajor, h.jfifMinor / 10, h.jfifMinor % 10};
    jfif["DensityUnit"] = h.densityUnit;
    jfif["XDensity"] = h.xDensity;
    jfif["YDensity"] = h.yDensity;
  }
  if (h.jfif || h.progressive) jfif["IsProgressive"] = h.progressive;
  return jfif;
}

double densityToDpi(int unit, int density) {
  if (density <= 0) return 0;
  if (unit == 1) return density;
  if (unit == 2) return density * 2.54;
  return 0;
}

} // namespace

int JpegReader::scaleDenominator(int width, int height, int maxPixelSize) {
  if (maxPixelSize <= 0) return 1;
  const int longSide = std::max(width, height);
  for (int denom = 8; denom > 1; denom /= 2)
    if ((longSide + denom - 1) / denom >= maxPixelSize) return denom;
  return 1;
}

int JpegReader::workingScaleEighths(int width, int height, const DecodeRequest& request) {
  if (request.workingWidth <= 0 || request.workingHeight <= 0) return 8;
  for (int eighths = 1; eighths < 8; ++eighths)
    if ((int64_t(width) * eighths + 7) / 8 >= request.workingWidth &&
        (int64_t(height) * eighths + 7) / 8 >= request.workingHeight)
      return eighths;
  return 8;
}

bool JpegReader::open(foundation::Error* error) {
  JpegHeader header;
  char message[JMSG_LENGTH_MAX] = {0};
  if (!readHeader(bytes().data(), bytes().size(), &header, message)) {
    setError(error, kImageIOErrorCorruptData,
             std::string("The JPEG file is damaged or incomplete (") + message + ").");
    return false;
  }
  const JpegSegments segments = JpegSegments::read(bytes().data(), bytes().size());
  if (segments.scanCount > JpegSegments::kMaxScans) {
    setError(error, kImageIOErrorCorruptData,
             "The JPEG file is cut into more than " + std::to_string(JpegSegments::kMaxScans) +
                 " scans, far more than any camera or program writes: it is damaged or made "
                 "to stall the programs that open it.");
    return false;
  }
  ImageInfo info;
  info.iccProfile = segments.iccProfile;
  progressive_ = header.progressive;
  // A file of several scans, progressive or not, is held as coefficients until its last scan.
  coefficientBytes_ = header.progressive || segments.scanCount > 1 ? header.coefficientBytes : 0;
  restartInterval_ = segments.restartInterval;
  if (!checkImageSize(header.width, header.height, error)) return false;
  info.width = int(header.width);
  info.height = int(header.height);
  info.depth = 8;
  // Progressive files keep every coefficient (two bytes each) until the last scan.
  if (header.progressive) info.workingBytesPerPixel = 2 * header.components;
  info.model = header.components == 1   ? ColorModel::Gray
               : header.components == 4 ? ColorModel::CMYK
                                        : ColorModel::RGB;
  if (header.jfif) {
    info.dpiWidth = densityToDpi(header.densityUnit, header.xDensity);
    info.dpiHeight = densityToDpi(header.densityUnit, header.yDensity);
  }
  foundation::Value jfif = jfifDictionary(header);
  if (jfif.size() > 0) info.formatDictionaries["{JFIF}"] = jfif;
  infos_.push_back(std::move(info));
  return true;
}

bool JpegReader::decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                        foundation::Error* error) const {
  const ImageInfo& i = info(index);
  // The thumbnail's scale or the working size's, whichever is smaller.
  Scale scale;
  scale.eighths = 8 / scaleDenominator(i.width, i.height, request.maxPixelSize);
  const int working = workingScaleEighths(i.width, i.height, request);
  if (working < 8 && working <= scale.eighths) {
    scale.eighths = working;
    scale.workingWidth = request.workingWidth;
    scale.workingHeight = request.workingHeight;
  }
  const bool packRGBX = ColorManager::keepsRGB(i.iccProfile);
  if (scale.eighths == 8 && !progressive_ && decodeInBands(packRGBX, request.opaqueLayout, out)) {
    out.iccProfile = i.iccProfile;
    return true;
  }
  char message[JMSG_LENGTH_MAX] = {0};
  std::optional<RowReducer> rows;
  if (!decodePixels(bytes().data(), bytes().size(), scale, packRGBX, request.opaqueLayout, &out,
                    &rows, nullptr, nullptr, message)) {
    out.pixels.clear();
    setError(error, kImageIOErrorCorruptData,
             std::string("The JPEG image is damaged and cannot be shown (") + message + ").");
    return false;
  }
  out.iccProfile = i.iccProfile;
  return true;
}

bool JpegReader::decodeInBands(bool packRGBX, graphics::PixelLayout packedLayout, DecodedImage& out,
                               RowArrival* arrival) const {
  const JpegRestartDecoder::Plan plan = JpegRestartDecoder::plan(bytes().data(), bytes().size());
  if (plan.empty()) return false;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  return describeFullSize(bytes().data(), bytes().size(), packRGBX, packedLayout, &out, &space) &&
         out.ensureAllocated() &&
         JpegRestartDecoder::decode(bytes().data(), plan, space, out, arrival);
}

bool JpegReader::describeFromTop(size_t index, const DecodeRequest& request,
                                 DecodedImage& out) const {
  const ImageInfo& i = info(index);
  // Only the whole picture, packed as it comes: everything else needs the whole decode.
  if (progressive_ || request.maxPixelSize > 0 || request.workingWidth > 0 ||
      !ColorManager::keepsRGB(i.iccProfile))
    return false;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  if (!describeFullSize(bytes().data(), bytes().size(), true, request.opaqueLayout, &out, &space))
    return false;
  out.iccProfile = i.iccProfile;
  return out.packedRGBX;
}

bool JpegReader::decodeFromTop(size_t, const DecodeRequest& request, DecodedImage& out,
                               RowArrival& arrival, foundation::Error* error) const {
  // Bands on all cores, or one pass from the top, both letting rows out as they go. Where
  // a band fails the pass decodes every row again, but stores none of those already let
  // out: a look may be rendering over them, or the encoder reading them.
  if (decodeInBands(true, request.opaqueLayout, out, &arrival)) {
    arrival.arrived(out.height);
    return true;
  }
  char message[JMSG_LENGTH_MAX] = {0};
  std::optional<RowReducer> rows;
  std::vector<uint8_t> scratchRow(arrival.rows() > 0 ? out.rowBytes() : 0);
  if (!decodePixels(bytes().data(), bytes().size(), Scale{}, true, request.opaqueLayout, &out,
                    &rows, &arrival, scratchRow.empty() ? nullptr : scratchRow.data(), message)) {
    arrival.failed();
    setError(error, kImageIOErrorCorruptData,
             std::string("The JPEG image is damaged and cannot be shown (") + message + ").");
    return false;
  }
  return true;
}

} // namespace imageio
