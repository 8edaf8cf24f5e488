#include "platform/imageio/PngReader.h"

#include "platform/imageio/BoxReducer.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/PngTextChunks.h"
#include "platform/imageio/RowReducer.h"
#include "platform/imageio/SizeLimits.h"

#include <png.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace imageio {
namespace {

struct PngMemorySource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  char message[256] = {0};
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<PngMemorySource*>(png_get_io_ptr(png));
  if (length > source->size - source->position) png_error(png, "the file ends early");
  std::memcpy(out, source->data + source->position, length);
  source->position += length;
}

void onError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngMemorySource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Text, profile and other chunks (inflated) are never this large in a real file.
constexpr uint32_t kMaxChunkBytes = 16u << 20;

png_structp createReadStruct(PngMemorySource* source) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, onError, onWarning);
  if (!png) return nullptr;
  png_set_read_fn(png, source, readFromMemory);
  // Our own size check answers oversized images with a clearer message than libpng's.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, 1000);
  // Text chunks are read apart, only those shown (PngTextChunks): libpng would inflate
  // every one, and a file may hold hundreds of megabytes of them.
  static const png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  return png;
}

// Header facts gathered in plain C data inside the setjmp frame.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  bool hasTransparency = false;
  bool hasGamma = false;
  double gamma = 0;
  bool hasSrgb = false;
  int srgbIntent = 0;
  bool hasPhys = false;
  png_uint_32 xPpm = 0;
  png_uint_32 yPpm = 0;
  int physUnit = 0;
  png_bytep icc = nullptr;
  png_uint_32 iccLength = 0;
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
};

void collectHeader(png_structp png, png_infop info, PngHeader* h) {
  png_get_IHDR(png, info, &h->width, &h->height, &h->bitDepth, &h->colorType, &h->interlace,
               nullptr, nullptr);
  h->hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  h->hasGamma = png_get_gAMA(png, info, &h->gamma) != 0;
  h->hasSrgb = png_get_sRGB(png, info, &h->srgbIntent) != 0;
  h->hasPhys = png_get_pHYs(png, info, &h->xPpm, &h->yPpm, &h->physUnit) != 0;
  png_charp name = nullptr;
  int compression = 0;
  png_get_iCCP(png, info, &name, &compression, &h->icc, &h->iccLength);
  png_get_eXIf_1(png, info, &h->exifLength, &h->exif);
}

// The texts shown among the file's properties, wherever their chunks stand: the first
// chunk of each keyword, before or after the image data.
void addShownTexts(const foundation::Data& file, foundation::Value& png) {
  for (const PngTextChunk& chunk : PngTextChunks::read(file)) {
    const std::string keyword = PngTextChunks::keyword(chunk);
    for (const PngTextChunks::Entry& entry : PngTextChunks::entries()) {
      if (keyword != entry.keyword || png.contains(entry.name)) continue;
      if (const std::optional<std::string> text = PngTextChunks::text(chunk))
        png[entry.name] = *text;
    }
  }
}

// Fills the info while the read struct (which owns the header's pointers) is alive.
void fillInfo(const PngHeader& h, ImageInfo& info) {
  info.width = int(h.width);
  info.height = int(h.height);
  const bool palette = h.colorType == PNG_COLOR_TYPE_PALETTE;
  info.depth = palette ? 8 : h.bitDepth;
  info.hasAlpha = (h.colorType & PNG_COLOR_MASK_ALPHA) != 0 || h.hasTransparency;
  info.model = (h.colorType & PNG_COLOR_MASK_COLOR) ? ColorModel::RGB : ColorModel::Gray;
  if (h.hasPhys && h.physUnit == PNG_RESOLUTION_METER) {
    info.dpiWidth = h.xPpm * 0.0254;
    info.dpiHeight = h.yPpm * 0.0254;
  }
  if (h.icc && h.iccLength) info.iccProfile.assign(h.icc, h.icc + h.iccLength);
  if (h.exif && h.exifLength) info.exifBlock.assign(h.exif, h.exif + h.exifLength);

  foundation::Value png;
  png["InterlaceType"] = h.interlace;
  if (h.hasGamma) png["Gamma"] = h.gamma;
  if (h.hasSrgb) png["sRGBIntent"] = h.srgbIntent;
  if (h.hasPhys && h.physUnit == PNG_RESOLUTION_METER) {
    png["XPixelsPerMeter"] = h.xPpm;
    png["YPixelsPerMeter"] = h.yPpm;
  }
  info.formatDictionaries["{PNG}"] = png;
}

bool readHeader(const foundation::Data& data, ImageInfo* info, char* message, size_t messageSize) {
  PngMemorySource source;
  source.data = data.data();
  source.size = data.size();
  png_structp png = createReadStruct(&source);
  png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
  if (!pngInfo) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(message, messageSize, "%s", "out of memory");
    return false;
  }
  PngHeader header;
  if (setjmp(png_jmpbuf(png))) {
    std::snprintf(message, messageSize, "%s", source.message);
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    return false;
  }
  png_read_info(png, pngInfo);
  collectHeader(png, pngInfo, &header);
  fillInfo(header, *info);
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  return true;
}

// Reads an interlaced image's seven passes as the small pictures they are and adds each
// pixel to the box it falls in at its place in the whole image.
void reducePasses(png_structp png, int width, int height, BoxReducer& boxes, int channels) {
  for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
    const int columns = int(PNG_PASS_COLS(png_uint_32(width), pass));
    const int rows = int(PNG_PASS_ROWS(png_uint_32(height), pass));
    if (columns == 0 || rows == 0) continue; // libpng skips empty passes too
    for (int row = 0; row < rows; ++row) {
      png_read_row(png, boxes.row(), nullptr);
      boxes.add(boxes.row(), int(PNG_ROW_FROM_PASS_ROW(png_uint_32(row), pass)),
                int(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass), columns, 0, channels);
    }
  }
  boxes.finish();
}

// What a decode says when the memory for the reduced image's sums is not there.
constexpr char kNoMemory[] = "no memory";

// The reducers a decode writes through, kept in the caller's frame: a longjmp out of libpng
// skips no destructor.
struct PngReducers {
  std::optional<RowReducer> rows;
  std::optional<BoxReducer> boxes;
};

// Decodes into `out` through `reducers`, both in the caller's frame. Interlaced images are
// decoded whole only at full size: reduced, their passes go straight into the boxes.
bool decodePixels(const foundation::Data& data, const DecodeRequest& request, DecodedImage* out,
                  PngReducers* reducers, char* message, size_t messageSize) {
  PngMemorySource source;
  source.data = data.data();
  source.size = data.size();
  png_structp png = createReadStruct(&source);
  png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
  if (!pngInfo) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(message, messageSize, "%s", "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    std::snprintf(message, messageSize, "%s", source.message);
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    return false;
  }
  png_read_info(png, pngInfo);
  png_set_expand(png);
  if (png_get_bit_depth(png, pngInfo) == 16 && std::endian::native == std::endian::little)
    png_set_swap(png);
  const bool reduce = request.workingWidth > 0;
  const bool interlaced = png_get_interlace_type(png, pngInfo) != PNG_INTERLACE_NONE;
  const int passes = reduce ? 1 : png_set_interlace_handling(png);
  png_read_update_info(png, pngInfo);
  const int colorType = png_get_color_type(png, pngInfo);
  const int width = int(png_get_image_width(png, pngInfo));
  const int height = int(png_get_image_height(png, pngInfo));
  out->width = reduce ? request.workingWidth : width;
  out->height = reduce ? request.workingHeight : height;
  out->bitsPerSample = png_get_bit_depth(png, pngInfo) == 16 ? 16 : 8;
  out->model = (colorType & PNG_COLOR_MASK_COLOR) ? ColorModel::RGB : ColorModel::Gray;
  out->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  const size_t rowBytes = size_t(width) * out->channels() * out->bytesPerSample();
  if (png_get_rowbytes(png, pngInfo) != rowBytes || !out->allocate())
    png_error(png, "unexpected row layout or no memory");
  if (reduce && interlaced) {
    BoxReducer& boxes = reducers->boxes.emplace(*out, width, height);
    if (!boxes.allocated()) png_error(png, kNoMemory);
    reducePasses(png, width, height, boxes, out->channels());
  } else {
    RowReducer& reducer = reducers->rows.emplace(*out, width, height);
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < height; ++y) {
        png_read_row(png, reducer.row(y), nullptr);
        reducer.commit(y);
      }
    reducer.finish();
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  return true;
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// What the chunk walk found.
struct ChunkWalk {
  bool hasHeader = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t rawBytes = 0;  // the rows the header promises, with their filter bytes
  uint64_t idatBytes = 0; // compressed image data present
};

// Walks the chunks before libpng reads (and allocates for) any of them: every chunk
// must lie inside the file and be of a sane size. False with the reason.
bool walkChunks(const foundation::Data& data, ChunkWalk* walk, std::string* problem) {
  size_t at = 8;
  while (at + 8 <= data.size()) {
    const uint32_t length = bigEndian32(&data[at]);
    const std::string type(data.begin() + long(at) + 4, data.begin() + long(at) + 8);
    if (length > 0x7FFFFFFFu || uint64_t(length) + 12 > data.size() - at) {
      *problem = "the " + type + " chunk runs past the end of the file";
      return false;
    }
    if (type != "IDAT" && length > kMaxChunkBytes) {
      *problem = "the " + type + " chunk is far too large";
      return false;
    }
    if (type == "IHDR" && length >= 13) {
      const uint8_t* h = &data[at + 8];
      walk->hasHeader = true;
      walk->width = bigEndian32(h);
      walk->height = bigEndian32(h + 4);
      static const int channelsForType[7] = {1, 0, 3, 1, 2, 0, 4};
      const int channels = h[9] <= 6 ? channelsForType[h[9]] : 0;
      walk->rawBytes = uint64_t(walk->height) *
                       (1 + (uint64_t(walk->width) * uint64_t(channels) * h[8] + 7) / 8);
    }
    if (type == "IDAT") walk->idatBytes += length;
    if (type == "IEND") break;
    at += size_t(length) + 12;
  }
  return true;
}

// The compressed image data must be able to inflate to the rows the header promises
// (deflate expands at most 1032 times).
bool dataCanHoldImage(const ChunkWalk& walk, std::string* problem) {
  constexpr uint64_t kMaxInflation = 1032;
  if (walk.idatBytes == 0) {
    *problem = "there is no image data";
    return false;
  }
  if (walk.rawBytes / kMaxInflation > walk.idatBytes) {
    *problem = "the image data is far too short for the image size";
    return false;
  }
  return true;
}

// A compressed text that inflates beyond what any writer stores is a bomb: refused here,
// where the file is read, rather than when a save hands the texts on. (The metadata chunks
// are not handed on: a save writes its own.)
bool textsInBounds(const foundation::Data& data, std::string* problem) {
  for (const PngTextChunk& chunk : PngTextChunks::read(data))
    if (!PngTextChunks::isMetadataChunk(chunk) && PngTextChunks::inflatesBeyondLimit(chunk)) {
      *problem = "a text chunk inflates to more than " +
                 std::to_string(PngTextChunks::kMaxTextBytes >> 20) + " MB";
      return false;
    }
  return true;
}

} // namespace

bool PngReader::open(foundation::Error* error) {
  ChunkWalk walk;
  std::string problem;
  if (!walkChunks(bytes(), &walk, &problem)) {
    setError(error, kImageIOErrorCorruptData,
             "The PNG file is damaged or incomplete (" + problem + ").");
    return false;
  }
  if (walk.hasHeader && !checkImageSize(int64_t(walk.width), int64_t(walk.height), error))
    return false;
  if (!dataCanHoldImage(walk, &problem) || !textsInBounds(bytes(), &problem)) {
    setError(error, kImageIOErrorCorruptData,
             "The PNG file is damaged or incomplete (" + problem + ").");
    return false;
  }
  ImageInfo info;
  char message[256] = {0};
  if (!readHeader(bytes(), &info, message, sizeof message)) {
    setError(error, kImageIOErrorCorruptData,
             std::string("The PNG file is damaged or incomplete (") + message + ").");
    return false;
  }
  addShownTexts(bytes(), info.formatDictionaries["{PNG}"]);
  infos_.push_back(std::move(info));
  return true;
}

bool PngReader::decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                       foundation::Error* error) const {
  char message[256] = {0};
  PngReducers reducers;
  if (!decodePixels(bytes(), request, &out, &reducers, message, sizeof message)) {
    out.pixels.clear();
    if (std::strcmp(message, kNoMemory) == 0)
      setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    else
      setError(error, kImageIOErrorCorruptData,
               std::string("The PNG image is damaged and cannot be shown (") + message + ").");
    return false;
  }
  out.iccProfile = info(index).iccProfile;
  return true;
}

} // namespace imageio
