#include "platform/imageio/ExrReader.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/RowReducer.h"
#include "platform/imageio/SizeLimits.h"
#include "platform/imageio/SrgbTransfer.h"

#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace imageio {
namespace {

class MemoryInputStream : public Imf::IStream {
public:
  explicit MemoryInputStream(const foundation::Data& data) : Imf::IStream("memory"), data_(data) {}

  bool read(char c[], int n) override {
    // A seek may have put the position anywhere: compare without adding to it.
    if (n < 0 || position_ > data_.size() || uint64_t(n) > data_.size() - position_)
      throw std::runtime_error("the file ends early");
    std::memcpy(c, data_.data() + position_, size_t(n));
    position_ += uint64_t(n);
    return position_ < data_.size();
  }
  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }

private:
  const foundation::Data& data_;
  uint64_t position_ = 0;
};

struct Window {
  int64_t x0, y0, width, height;
};

Window windowOf(const Imf::RgbaInputFile& file) {
  const Imath::Box2i& box = file.dataWindow();
  return {box.min.x, box.min.y, int64_t(box.max.x) - box.min.x + 1,
          int64_t(box.max.y) - box.min.y + 1};
}

uint16_t encode16(float value) {
  return uint16_t(std::lround(linearToSrgb(value) * 65535.0));
}

// The size a value of a fixed-size attribute type takes, as the library reads it whatever
// size the file declares; 0 for types whose size the declaration gives.
uint32_t fixedValueSize(const std::string& type) {
  static const std::map<std::string, uint32_t> sizes{{"box2i", 16},
                                                     {"box2f", 16},
                                                     {"compression", 1},
                                                     {"double", 8},
                                                     {"envmap", 1},
                                                     {"float", 4},
                                                     {"int", 4},
                                                     {"keycode", 28},
                                                     {"lineOrder", 1},
                                                     {"m33f", 36},
                                                     {"m33d", 72},
                                                     {"m44f", 64},
                                                     {"m44d", 128},
                                                     {"rational", 8},
                                                     {"tiledesc", 9},
                                                     {"timecode", 8},
                                                     {"v2i", 8},
                                                     {"v2f", 8},
                                                     {"v2d", 16},
                                                     {"v3i", 12},
                                                     {"v3f", 12},
                                                     {"v3d", 24},
                                                     {"chromaticities", 32},
                                                     {"deepImageState", 1}};
  const auto found = sizes.find(type);
  return found == sizes.end() ? 0 : found->second;
}

uint32_t readLE32(const foundation::Data& data, size_t at) {
  return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
         uint32_t(data[at + 3]) << 24;
}

// Whether a channel list takes exactly `size` bytes: names with 16 bytes each, then an
// empty name. The library reads channels until that empty name, not by the declared size.
bool channelListFills(const foundation::Data& data, size_t at, uint32_t size) {
  const size_t end = at + size;
  while (at < end) {
    const auto nameEnd = std::find(data.begin() + long(at), data.begin() + long(end), 0);
    if (nameEnd == data.begin() + long(end)) return false;
    const size_t nameLength = size_t(nameEnd - data.begin()) - at;
    if (nameLength == 0) return at + 1 == end;
    at += nameLength + 1 + 16;
  }
  return false;
}

// Whether a preview image's pixels take exactly the rest of its declared size.
bool previewFills(const foundation::Data& data, size_t at, uint32_t size) {
  if (size < 8) return false;
  const uint64_t pixels = uint64_t(readLE32(data, at)) * readLE32(data, at + 4);
  return pixels * 4 + 8 == size;
}

// What the header check learns of the image before the library sees the file.
struct HeaderFacts {
  std::optional<Window> dataWindow;
  int compression = -1;
  int64_t channelBytes = 0; // per pixel, at the widest sample type
  int64_t tileWidth = 0, tileHeight = 0;
};

void noteAttribute(const std::string& name, const std::string& type, const foundation::Data& data,
                   size_t at, uint32_t size, HeaderFacts& facts) {
  if (name == "dataWindow" && type == "box2i") {
    const auto coordinate = [&](size_t index) { return int32_t(readLE32(data, at + 4 * index)); };
    facts.dataWindow =
        Window{coordinate(0), coordinate(1), int64_t(coordinate(2)) - coordinate(0) + 1,
               int64_t(coordinate(3)) - coordinate(1) + 1};
  } else if (name == "compression" && type == "compression") {
    facts.compression = data[at];
  } else if (name == "tiles" && type == "tiledesc") {
    facts.tileWidth = readLE32(data, at);
    facts.tileHeight = readLE32(data, at + 4);
  } else if (type == "chlist") {
    // Each channel is a name, its terminator and 16 bytes; the list ends with an empty name.
    for (size_t entry = at; entry + 1 < at + size;) {
      const size_t nameLength =
          size_t(std::find(data.begin() + long(entry), data.end(), 0) - data.begin()) - entry;
      facts.channelBytes += 4;
      entry += nameLength + 1 + 16;
    }
  }
}

// The header's attributes must each lie inside the file and be read by the library just as
// they are declared: OpenEXR allocates what an attribute claims before it finds the file too
// short, and reads some types by their own layout, whatever size they declare, which would
// make it read later bytes as other attributes than the ones checked here. Walks the first
// header (the one part this reader reads) up to its end, noting what sizes the image.
std::optional<HeaderFacts> readHeaderFacts(const foundation::Data& data) {
  HeaderFacts facts;
  size_t at = 8;
  for (int count = 0; count < 10000; ++count) {
    const auto nameEnd = std::find(data.begin() + long(std::min(at, data.size())), data.end(), 0);
    if (nameEnd == data.end()) return std::nullopt;
    const std::string name(data.begin() + long(std::min(at, data.size())), nameEnd);
    if (name.empty()) return facts; // the empty name ends the header
    at += name.size() + 1;
    const auto typeEnd = std::find(data.begin() + long(std::min(at, data.size())), data.end(), 0);
    if (typeEnd == data.end()) return std::nullopt;
    const std::string type(data.begin() + long(at), typeEnd);
    at = size_t(typeEnd - data.begin()) + 1;
    if (at + 4 > data.size()) return std::nullopt;
    const uint32_t size = readLE32(data, at);
    at += 4;
    if (size > data.size() - at) return std::nullopt;
    if (const uint32_t fixed = fixedValueSize(type); fixed && fixed != size) return std::nullopt;
    if (type == "chlist" && !channelListFills(data, at, size)) return std::nullopt;
    if (type == "preview" && !previewFills(data, at, size)) return std::nullopt;
    noteAttribute(name, type, data, at, size, facts);
    at += size;
  }
  return std::nullopt;
}

// How many scan lines the library compresses together, and so holds at once, for each
// compression; unknown ones are taken at the largest.
int64_t linesPerBlock(int compression) {
  static const int64_t lines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  return compression >= 0 && compression < int(std::size(lines)) ? lines[compression] : 256;
}

// The library sizes its decoding buffers from the header alone when the file is opened: one
// block of lines (or one tile), compressed and uncompressed. A damaged header can claim a
// window or tile that would cost gigabytes, so it is weighed against the file first.
bool buffersInProportion(const HeaderFacts& facts, size_t fileBytes, foundation::Error* error) {
  if (!facts.dataWindow) {
    setError(error, kImageIOErrorCorruptData, "The OpenEXR file has no data window.");
    return false;
  }
  const Window& window = *facts.dataWindow;
  if (!checkImageSize(window.width, window.height, error)) return false;
  const int64_t bytesPerPixel = std::max<int64_t>(facts.channelBytes, 4) * 2;
  if (facts.tileWidth || facts.tileHeight)
    return checkFileCanHold(facts.tileWidth, facts.tileHeight, bytesPerPixel, fileBytes, error);
  const int64_t lines = std::min(linesPerBlock(facts.compression), window.height);
  return checkFileCanHold(window.width, lines, bytesPerPixel, fileBytes, error);
}

// Lines decoded together: a whole number of blocks for every compression.
constexpr int64_t kBandLines = 256;

// One line of half-float RGBA as 16-bit sRGB-encoded samples, colour divided by alpha.
void encodeRow(const Imf::Rgba* in, int width, bool hasAlpha, uint16_t* row) {
  const int channels = hasAlpha ? 4 : 3;
  for (int x = 0; x < width; ++x, row += channels) {
    const Imf::Rgba& p = in[x];
    float a = hasAlpha ? float(p.a) : 1.0f;
    if (!(a > 0)) a = 0;
    if (a > 1) a = 1;
    // Stored colour is premultiplied: divide before encoding.
    const float scale = hasAlpha ? (a > 0 ? 1.0f / a : 0.0f) : 1.0f;
    row[0] = encode16(float(p.r) * scale);
    row[1] = encode16(float(p.g) * scale);
    row[2] = encode16(float(p.b) * scale);
    if (hasAlpha) row[3] = uint16_t(std::lround(a * 65535.0f));
  }
}

} // namespace

bool ExrReader::open(foundation::Error* error) {
  const std::optional<HeaderFacts> facts = readHeaderFacts(bytes());
  if (!facts) {
    setError(error, kImageIOErrorCorruptData,
             "The OpenEXR file is damaged or incomplete (its header runs past the end of the "
             "file).");
    return false;
  }
  if (!buffersInProportion(*facts, bytes().size(), error)) return false;
  try {
    MemoryInputStream stream(bytes());
    Imf::RgbaInputFile file(stream, 0);
    const Window window = windowOf(file);
    if (!checkImageSize(window.width, window.height, error)) return false;
    ImageInfo info;
    info.width = int(window.width);
    info.height = int(window.height);
    info.depth = 16;
    info.workingBytesPerPixel = int(sizeof(Imf::Rgba));
    info.hasAlpha = (file.channels() & Imf::WRITE_A) != 0;
    const Imf::RgbaChannels channels = file.channels();
    const bool lumaOnly =
        (channels & Imf::WRITE_Y) && !(channels & (Imf::WRITE_C | Imf::WRITE_RGB));
    info.model = lumaOnly ? ColorModel::Gray : ColorModel::RGB;
    infos_.push_back(std::move(info));
    return true;
  } catch (const std::exception& e) {
    setError(error, kImageIOErrorCorruptData,
             std::string("The OpenEXR file is damaged or incomplete (") + e.what() + ").");
    return false;
  }
}

bool ExrReader::decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                       foundation::Error* error) const {
  try {
    MemoryInputStream stream(bytes());
    Imf::RgbaInputFile file(stream, 0);
    if (!file.isComplete()) {
      setError(error, kImageIOErrorCorruptData, "The OpenEXR file is incomplete.");
      return false;
    }
    const Window window = windowOf(file);
    if (window.width != info(index).width || window.height != info(index).height) {
      setError(error, kImageIOErrorCorruptData, "The OpenEXR file changed while reading.");
      return false;
    }
    out.width = request.workingWidth > 0 ? request.workingWidth : int(window.width);
    out.height = request.workingWidth > 0 ? request.workingHeight : int(window.height);
    out.bitsPerSample = 16;
    out.model = ColorModel::RGB;
    out.hasAlpha = info(index).hasAlpha;
    if (!out.allocate()) {
      setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
      return false;
    }
    // A band of lines at a time (a whole number of the library's blocks), reduced as it
    // comes: memory follows the picture delivered, not the file's.
    const int64_t bandLines = std::min<int64_t>(kBandLines, window.height);
    std::vector<Imf::Rgba> band(size_t(window.width) * size_t(bandLines));
    RowReducer rows(out, int(window.width), int(window.height));
    for (int64_t top = 0; top < window.height; top += bandLines) {
      const int64_t lines = std::min(bandLines, window.height - top);
      const int64_t first = window.y0 + top;
      file.setFrameBuffer(band.data() - window.x0 - first * window.width, 1, size_t(window.width));
      file.readPixels(int(first), int(first + lines - 1));
      for (int64_t y = 0; y < lines; ++y) {
        encodeRow(band.data() + y * window.width, int(window.width), out.hasAlpha,
                  reinterpret_cast<uint16_t*>(rows.row(int(top + y))));
        rows.commit(int(top + y));
      }
    }
    rows.finish();
    return true;
  } catch (const std::exception& e) {
    out.pixels.clear();
    setError(error, kImageIOErrorCorruptData,
             std::string("The OpenEXR image is damaged and cannot be shown (") + e.what() + ").");
    return false;
  }
}

} // namespace imageio
