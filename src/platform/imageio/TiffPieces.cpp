#include "platform/imageio/TiffPieces.h"

#include "platform/imageio/JpegMarkerWalker.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace imageio {
namespace {

// One piece's buffer may always be this large: writers store a small picture in a tile of
// the size they use for every picture.
constexpr uint64_t kAnyPieceBytes = uint64_t(4) << 20;
// Tiles come in multiples of 16 pixels: a picture's last tiles reach at most this far past it.
constexpr uint64_t kTileGrain = 16;
// A camera raw's lossy JPEG tiles.
constexpr uint16_t kCompressionDngLossyJpeg = 34892;

uint64_t times(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t ceilDiv(uint64_t a, uint64_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

uint64_t roundUp(uint64_t a, uint64_t to) {
  return times(ceilDiv(a, to), to);
}

// How many bytes of samples one byte of a compression can unpack to, at most; 0
// where a page of almost nothing is legitimate (fax codings) or no bound is known.
uint64_t maxExpansion(uint16_t compression) {
  switch (compression) {
  case COMPRESSION_NONE:
    return 1;
  case COMPRESSION_PACKBITS:
    return 64;
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE:
    return 1032;
  case COMPRESSION_LZW:
  case COMPRESSION_JPEG:
  case COMPRESSION_OJPEG:
    return 2048;
  default:
    return 0;
  }
}

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  bool separate = false;   // one plane a sample
  uint32_t pieceWidth = 0; // a tile's, or a strip's (the picture's)
  uint32_t pieceRows = 0;  // a tile's, or a whole strip's
  // YCbCr stored subsampled: a block of across × down luma samples and one of each chroma.
  uint16_t chromaAcross = 1;
  uint16_t chromaDown = 1;

  bool subsampled() const { return chromaAcross * chromaDown > 1; }
};

Layout layoutOf(TIFF* tif) {
  Layout l;
  uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  l.separate = planar == PLANARCONFIG_SEPARATE && l.samples > 1;
  l.tiled = TIFFIsTiled(tif);
  if (l.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.pieceWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.pieceRows);
  } else {
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    l.pieceWidth = l.width;
    l.pieceRows = std::clamp<uint32_t>(rows, 1, std::max<uint32_t>(l.height, 1));
  }
  // libtiff unpacks such samples as stored; a JPEG piece holds them in its own form.
  const bool jpeg = l.compression == COMPRESSION_JPEG || l.compression == COMPRESSION_OJPEG;
  if (photometric == PHOTOMETRIC_YCBCR && !jpeg && !l.separate && l.samples == 3) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &l.chromaAcross, &l.chromaDown);
    l.chromaAcross = std::max<uint16_t>(l.chromaAcross, 1);
    l.chromaDown = std::max<uint16_t>(l.chromaDown, 1);
  }
  return l;
}

// The bytes `rows` rows of `width` pixels take as stored, `samples` samples a pixel.
uint64_t storedBytes(const Layout& l, uint64_t width, uint64_t rows, uint64_t samples) {
  if (l.subsampled()) {
    const uint64_t blockSamples = uint64_t(l.chromaAcross) * l.chromaDown + 2;
    const uint64_t blocksAcross = ceilDiv(width, l.chromaAcross);
    return times(ceilDiv(rows, l.chromaDown),
                 ceilDiv(times(times(blocksAcross, blockSamples), l.bits), 8));
  }
  return times(rows, ceilDiv(times(times(width, l.bits), samples), 8));
}

// All planes of `width` × `rows` pixels.
uint64_t pictureBytes(const Layout& l, uint64_t width, uint64_t rows) {
  return l.separate ? times(l.samples, storedBytes(l, width, rows, 1))
                    : storedBytes(l, width, rows, l.samples);
}

// The buffer one strip or tile unpacks into.
uint64_t pieceBytes(const Layout& l) {
  return storedBytes(l, l.pieceWidth, l.pieceRows, l.separate ? 1 : l.samples);
}

// The pieces must be in the file and able to unpack to the samples the header promises.
bool dataCanHoldPicture(TIFF* tif, const Layout& l, uint64_t fileSize) {
  const uint64_t expansion = maxExpansion(l.compression);
  if (expansion == 0) return true;
  uint64_t* counts = nullptr;
  if (!TIFFGetField(tif, l.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      !counts)
    return false;
  const uint64_t pieces = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint64_t present = 0;
  for (uint64_t i = 0; i < pieces && present < fileSize; ++i)
    present += std::min(counts[i], fileSize);
  return pictureBytes(l, l.width, l.height) / expansion <= std::min(present, fileSize);
}

// One piece's buffer: no larger than the picture (its sides rounded up to whole tiles), and
// no more than the whole file could unpack to.
bool pieceInProportion(const Layout& l, uint64_t fileSize) {
  const uint64_t piece = pieceBytes(l);
  const uint64_t padded = storedBytes(l, roundUp(l.width, kTileGrain),
                                      roundUp(l.height, kTileGrain), l.separate ? 1 : l.samples);
  if (piece > std::max(padded, kAnyPieceBytes)) return false;
  const uint64_t expansion = maxExpansion(l.compression);
  return expansion == 0 || piece / expansion <= fileSize;
}

bool isFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

struct Frame {
  uint32_t width = 0;
  uint32_t height = 0; // 0 where a later marker gives it
};

// The frame header of the JPEG stream a piece holds, before its first scan.
std::optional<Frame> frameOf(const uint8_t* data, size_t size) {
  JpegMarkerWalker walker(data, size);
  JpegSegment segment;
  while (walker.next(segment)) {
    if (segment.marker == 0xDA) break;
    if (!isFrameMarker(segment.marker) || segment.length < 5) continue;
    const uint8_t* p = data + segment.payload;
    return Frame{uint32_t(p[3]) << 8 | p[4], uint32_t(p[1]) << 8 | p[2]};
  }
  return std::nullopt;
}

// Calls `fits(index, frame)` for each piece's frame; false at the first piece outside the
// file, without a frame, or that `fits` refuses. Pieces of no bytes (a sparse file's) are
// libtiff's to judge.
template <typename Fits>
bool everyPieceHoldsAFrame(TIFF* tif, const Layout& l, const foundation::Data& file, Fits fits) {
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  if (!TIFFGetField(tif, l.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(tif, l.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      !offsets || !counts)
    return false;
  const uint32_t pieces = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < pieces; ++i) {
    if (counts[i] == 0) continue;
    if (offsets[i] > file.size() || counts[i] > file.size() - offsets[i]) return false;
    const std::optional<Frame> frame = frameOf(file.data() + offsets[i], size_t(counts[i]));
    if (!frame || !fits(i, *frame)) return false;
  }
  return true;
}

// Each JPEG piece must hold a picture as large as its place: libtiff only warns of a smaller
// one and leaves the rest of its place black.
bool jpegPiecesCoverTheirPlaces(TIFF* tif, const Layout& l, const foundation::Data& file) {
  if (l.compression != COMPRESSION_JPEG || l.pieceRows == 0) return true;
  const uint32_t stripsPerPlane = uint32_t(ceilDiv(l.height, l.pieceRows));
  return everyPieceHoldsAFrame(tif, l, file, [&](uint32_t index, const Frame& frame) {
    uint32_t rows = l.pieceRows;
    if (!l.tiled) rows = std::min(rows, l.height - index % stripsPerPlane * l.pieceRows);
    return frame.width >= l.pieceWidth && (frame.height == 0 || frame.height >= rows);
  });
}

} // namespace

std::string TiffPieces::problem(TIFF* tif, const foundation::Data& file) {
  const Layout l = layoutOf(tif);
  if (!dataCanHoldPicture(tif, l, file.size())) return "its image data is missing or cut short";
  if (!pieceInProportion(l, file.size()))
    return std::string("its ") + (l.tiled ? "tiles" : "strips") + " are far larger than the image";
  if (!jpegPiecesCoverTheirPlaces(tif, l, file))
    return "a JPEG strip or tile holds less than its part of the image";
  return {};
}

bool TiffPieces::jpegPiecesHoldFrames(TIFF* tif, const foundation::Data& file) {
  const Layout l = layoutOf(tif);
  if (l.compression != COMPRESSION_JPEG && l.compression != kCompressionDngLossyJpeg) return true;
  return everyPieceHoldsAFrame(tif, l, file, [](uint32_t, const Frame&) { return true; });
}

} // namespace imageio
