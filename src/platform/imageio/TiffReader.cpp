/*
 * Lists the pages of a TIFF and decodes them into rows of a DecodedImage. open walks the
 * directories once and stores an ImageInfo, a Layout and a separate-strips flag for each page
 * under one shared index; decode and reducesWhileDecoding look pages up there, so open has to come
 * first. decode opens its own libtiff handle, then takes one of two roads chosen by readsNatively:
 * readNative, which can keep 16 bits a sample, or libtiff's 8-bit RGBA interface for the other
 * layouts. Both pass full-width rows from top to bottom through a RowReducer, which brings them to
 * the requested size.
 */
#include "platform/imageio/TiffReader.h"

#include "platform/imageio/ColorManager.h"
#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/RowReducer.h"
#include "platform/imageio/SizeLimits.h"
#include "platform/imageio/SrgbTransfer.h"
#include "platform/imageio/TiffHandle.h"
#include "platform/imageio/TiffPieces.h"
#include "platform/imageio/TiffStructure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace imageio {
namespace {

// Caps the time and memory a file with a very long chain of directories can take; pages past it
// are not listed.
constexpr int kMaxDirectories = 1000;

// Also the index of the first sample after the colours, where open looks for alpha: 1 for grey, 3
// for RGB, 4 for CMYK.
int colorSampleCount(int photometric) {
  switch (photometric) {
  case PHOTOMETRIC_MINISBLACK:
  case PHOTOMETRIC_MINISWHITE:
    return 1;
  case PHOTOMETRIC_SEPARATED:
    return 4;
  default:
    return 3;
  }
}

// Lab falls under RGB because readNative converts it before returning.
ColorModel modelFor(int photometric) {
  switch (photometric) {
  case PHOTOMETRIC_MINISBLACK:
  case PHOTOMETRIC_MINISWHITE:
    return ColorModel::Gray;
  case PHOTOMETRIC_SEPARATED:
    return ColorModel::CMYK;
  default:
    return ColorModel::RGB;
  }
}

void copyStringTag(TIFF* tif, ttag_t tag, const char* name, foundation::Dictionary& dict) {
  // The text belongs to the handle, which open closes when it returns, so a copy is stored.
  char* text = nullptr;
  if (TIFFGetField(tif, tag, &text) == 1 && text) dict[name] = std::string(text);
}

void readTags(TIFF* tif, ImageInfo& info) {
  uint16_t compression = 1, photometric = 0, orientation = 0, unit = RESUNIT_INCH;
  float xres = 0, yres = 0;
  auto& tiff = info.tiff;
  if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression)) tiff["Compression"] = compression;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    tiff["PhotometricInterpretation"] = photometric;
  // Values outside 1 to 8 have no meaning in TIFF and leave the orientation at its default.
  if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 &&
      orientation <= 8) {
    info.orientation = orientation;
    tiff["Orientation"] = orientation;
  }
  // The result is not checked: without the tag, unit keeps the inch it started with, which is
  // TIFF's default.
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
      TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0) {
    tiff["XResolution"] = double(xres);
    tiff["YResolution"] = double(yres);
    tiff["ResolutionUnit"] = unit;
    // 118.11 pixels a centimetre become 300 dpi. A unit of "none" gives only the ratio of the
    // sides, so both dpi values become 0 while the raw numbers stay in the dictionary.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
    info.dpiWidth = xres * scale;
    info.dpiHeight = yres * scale;
  }
  copyStringTag(tif, TIFFTAG_MAKE, "Make", tiff);
  copyStringTag(tif, TIFFTAG_MODEL, "Model", tiff);
  copyStringTag(tif, TIFFTAG_SOFTWARE, "Software", tiff);
  copyStringTag(tif, TIFFTAG_DATETIME, "DateTime", tiff);
  copyStringTag(tif, TIFFTAG_ARTIST, "Artist", tiff);
  copyStringTag(tif, TIFFTAG_COPYRIGHT, "Copyright", tiff);
  copyStringTag(tif, TIFFTAG_IMAGEDESCRIPTION, "ImageDescription", tiff);
  copyStringTag(tif, TIFFTAG_HOSTCOMPUTER, "HostComputer", tiff);
  uint32_t iccLength = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength)
    info.iccProfile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccLength);
}

template <typename T>
void copySamples(const uint8_t* from, int fromSamples, const int* pick, int count, int width,
                 uint8_t* to) {
  // When the wanted channels are exactly the stored samples in stored order, the row is copied in
  // one piece. RGB with alpha as its fourth sample passes; RGB with a fourth sample that is not
  // alpha has count 3 against 4 and goes through the loop, which drops it.
  bool asStored = count == fromSamples;
  for (int c = 0; c < count; ++c)
    asStored = asStored && pick[c] == c;
  if (asStored) {
    std::memcpy(to, from, size_t(width) * count * sizeof(T));
    return;
  }
  const T* in = reinterpret_cast<const T*>(from);
  T* out = reinterpret_cast<T*>(to);
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < count; ++c)
      out[x * count + c] = in[x * fromSamples + pick[c]];
}

float halfToFloat(uint16_t h) {
  // A half has a sign bit, 5 exponent bits with a bias of 15 and 10 mantissa bits. Normal values
  // get their hidden bit back, and 25 is the bias plus those 10 bits: 0x3C00 has exponent 15 and
  // mantissa 0, so 1024 × 2^-10 = 1. Exponent 0 marks zero and the subnormals, which have no
  // hidden bit.
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  float value;
  if (exponent == 0)
    value = std::ldexp(float(mantissa), -24);
  else if (exponent == 31)
    value = mantissa ? NAN : INFINITY;
  else
    value = std::ldexp(float(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) ? -value : value;
}

// One stored sample that is neither 8- nor 16-bit unsigned, as a number where 1 is
// full scale: floats as they are, 32-bit integers scaled.
double wideSample(const uint8_t* pixel, int index, int bits, bool floating) {
  // Samples are fetched with memcpy, as the byte pointer says nothing about alignment or type.
  if (floating && bits == 16) {
    uint16_t h;
    std::memcpy(&h, pixel + index * 2, 2);
    return halfToFloat(h);
  }
  if (floating && bits == 64) {
    double d;
    std::memcpy(&d, pixel + index * 8, 8);
    return d;
  }
  // Only 32-bit samples remain, given the depths readsNatively lets through. Integer and float
  // share the four-byte load; dividing by 2^32 - 1 makes the largest integer exactly 1.
  uint32_t v;
  std::memcpy(&v, pixel + index * 4, 4);
  if (!floating) return v / 4294967295.0;
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

bool isLab(int photometric) {
  return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB;
}

// One Lab sample as read (signed a and b already turned to offset form by flipSignedAB)
// in the ICC's 16-bit encoding: 8-bit samples scale by 257, ICCLab's 16-bit ones are that
// encoding already, and CIELab's 16-bit a and b count 256ths of a unit.
uint16_t iccLabSample(uint32_t stored, bool sixteen, bool signedAB, bool lightness) {
  // 255 becomes 65535, and the neutral 128 becomes 32896, the neutral point of the 16-bit encoding
  // too.
  if (!sixteen) return uint16_t(stored * 257);
  if (lightness || !signedAB) return uint16_t(stored);
  // A unit is 256 steps in the file and 257 in the result, and the neutral point moves from 32768
  // to 32896. A stored 33024 is one unit above neutral: 256 × 257 / 256 + 32896 = 33153.
  const int64_t v = (int64_t(stored) - 32768) * 257 / 256 + 32896;
  // The top of the signed range lies just under 128, past what the encoding can hold: 65535 comes
  // out as 65790 and is held at 65535.
  return uint16_t(std::clamp<int64_t>(v, 0, 65535));
}

// Signed a and b turned to offset form, so rows averaged while reducing bring -1 and +1
// to 0 rather than to the middle of the range.
void flipSignedAB(uint8_t* row, const DecodedImage& out, int width) {
  // Flipping the top bit adds half the range. In 8 bits -1 (255) becomes 127 and +1 becomes 129,
  // which average to the neutral 128; unflipped, 255 and 1 would average to 128, which reads as
  // -128. Lightness and alpha are left alone, and the step is the output's channel count.
  const int channels = out.channels();
  for (int x = 0; x < width; ++x)
    for (int c = 1; c < 3; ++c) {
      const size_t at = size_t(x) * channels + c;
      if (out.bitsPerSample == 16)
        reinterpret_cast<uint16_t*>(row)[at] ^= 0x8000;
      else
        row[at] ^= 0x80;
    }
}

// Rows of libtiff's packed RGBA as interleaved 8-bit samples.
void unpackRgba(const uint32_t* in, int width, bool alpha, uint8_t* o) {
  // The TIFFGet macros take the packed value apart by shifts, so the result does not depend on the
  // machine's byte order. Without alpha the fourth byte is dropped and pixels are written three
  // bytes apart.
  for (int x = 0; x < width; ++x, o += alpha ? 4 : 3) {
    o[0] = uint8_t(TIFFGetR(in[x]));
    o[1] = uint8_t(TIFFGetG(in[x]));
    o[2] = uint8_t(TIFFGetB(in[x]));
    if (alpha) o[3] = uint8_t(TIFFGetA(in[x]));
  }
}

// Through the RGBA reader, strips or rows of tiles up to this many pixels are read one at
// a time; a taller one (a whole image in one strip) is read whole.
constexpr uint64_t kMaxRgbaBandPixels = uint64_t(16) << 20;
// Limits the band readNative holds when it reads whole strips; larger strips are read a scanline
// at a time.
constexpr uint64_t kMaxWholeStripBytes = uint64_t(16) << 20;

uint16_t toSixteenBits(double v) {
  // Written as a negation so that NaN, for which comparisons are false, also gives 0. Infinity is
  // caught by the next test, before lround could meet it; 0.5 gives 32768.
  if (!(v > 0)) return 0;
  if (v >= 1) return 65535;
  return uint16_t(std::lround(v * 65535.0));
}

bool separatePlanes(TIFF* tif, int samples) {
  // With a single sample both arrangements store the same bytes, so such a page counts as
  // interleaved.
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  return planar == PLANARCONFIG_SEPARATE && samples > 1;
}

// White-is-zero grey turned into black-is-zero.
void invertFirstSample(uint8_t* row, const DecodedImage& out, int width) {
  // Steps over whole pixels and changes the grey alone, so an alpha sample beside it keeps its
  // meaning. In 8 bits 0 becomes 255 and 200 becomes 55.
  for (int x = 0; x < width; ++x) {
    const size_t at = size_t(x) * out.channels();
    if (out.bitsPerSample == 16) {
      uint16_t* p = reinterpret_cast<uint16_t*>(row);
      p[at] = uint16_t(65535 - p[at]);
    } else {
      row[at] = uint8_t(255 - row[at]);
    }
  }
}

} // namespace

bool TiffReader::open(foundation::Error* error) {
  std::string message;
  // The structure is checked on the raw bytes before libtiff is given them.
  if (!TiffStructure::isComplete(bytes(), &message)) {
    setError(error, kImageIOErrorCorruptData,
             "The TIFF file is damaged or incomplete (" + message + ").");
    return false;
  }
  auto tiff = TiffHandle::openMemory(bytes(), &message);
  if (!tiff) {
    setError(error, kImageIOErrorCorruptData,
             "The TIFF file is damaged or incomplete (" + message + ").");
    return false;
  }
  TIFF* tif = tiff->get();
  // The body runs before the first TIFFReadDirectory because a newly opened handle already stands
  // at the first page.
  do {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT,
             photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // A bad first page fails the whole file; a bad later one ends the list and leaves the caller's
    // error untouched, hence the null. If the third page is unusable, open succeeds with two.
    if (!checkImageSize(width, height, infos_.empty() ? error : nullptr)) {
      if (infos_.empty()) return false;
      break; // an unusable later page ends the list
    }
    const std::string problem = TiffPieces::problem(tif, bytes());
    if (!problem.empty()) {
      if (!infos_.empty()) break;
      setError(error, kImageIOErrorCorruptData,
               "The TIFF file is damaged or incomplete (" + problem + ").");
      return false;
    }

    Layout layout;
    layout.bitsPerSample = bits;
    layout.samplesPerPixel = samples;
    layout.sampleFormat = format;
    layout.photometric = photometric;
    layout.tiled = TIFFIsTiled(tif);
    uint32_t bandRows = 0;
    if (layout.tiled)
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows);
    else
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    // A missing RowsPerStrip defaults to 2^32 - 1, meaning one strip for the whole picture: for
    // 100 rows that becomes 100.
    layout.bandRows = std::clamp<uint32_t>(bandRows, 1, height);
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    const int colorSamples = colorSampleCount(photometric);
    // Alpha is taken only from the first extra sample, directly after the colours. The sample
    // count is compared as well, since the tag could claim extras the pixel has no room for, and
    // the index is later used to read inside the pixel.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 &&
        samples > colorSamples &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
      layout.alphaSample = colorSamples;
      layout.associatedAlpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    }

    ImageInfo info;
    info.width = int(width);
    info.height = int(height);
    info.depth = bits;
    info.hasAlpha = layout.alphaSample >= 0;
    info.model = photometric == PHOTOMETRIC_PALETTE ? ColorModel::RGB : modelFor(photometric);
    readTags(tif, info);
    // Native pages count their stored samples, so 16-bit RGB takes 6 bytes and a bilevel page
    // rounds up to 1; the RGBA road holds one packed 32-bit value a pixel.
    info.workingBytesPerPixel = readsNatively(layout) ? samples * ((bits + 7) / 8) : 4;
    // The three lists grow together, so one index fits them all. The loop stops at a bad page and
    // does not skip it, which keeps that index equal to the directory number decode gives to
    // TIFFSetDirectory.
    infos_.push_back(std::move(info));
    layouts_.push_back(layout);
    separateStrips_.push_back(!TIFFIsTiled(tif) && separatePlanes(tif, samples));
  } while (int(infos_.size()) < kMaxDirectories && TIFFReadDirectory(tif));
  return true;
}

bool TiffReader::readsNatively(const Layout& layout) {
  // Whatever fails these tests, such as palette, YCbCr, signed integers or odd bit depths, goes
  // through libtiff's RGBA interface. Requiring at least as many samples as colours keeps the
  // channel picks inside the pixel.
  const int colorSamples = colorSampleCount(layout.photometric);
  const bool supportedPhotometric =
      layout.photometric == PHOTOMETRIC_MINISBLACK ||
      layout.photometric == PHOTOMETRIC_MINISWHITE || layout.photometric == PHOTOMETRIC_RGB ||
      layout.photometric == PHOTOMETRIC_SEPARATED || isLab(layout.photometric);
  const bool unsignedDepth =
      layout.sampleFormat == SAMPLEFORMAT_UINT &&
      (layout.bitsPerSample == 8 || layout.bitsPerSample == 16 || layout.bitsPerSample == 32);
  const bool floatDepth =
      layout.sampleFormat == SAMPLEFORMAT_IEEEFP &&
      (layout.bitsPerSample == 16 || layout.bitsPerSample == 32 || layout.bitsPerSample == 64);
  const bool labDepth = layout.sampleFormat == SAMPLEFORMAT_UINT &&
                        (layout.bitsPerSample == 8 || layout.bitsPerSample == 16);
  // Lab is decided before the general test because it is converted from 8 or 16 bits only; the
  // general test would also let 32-bit and floating-point samples through.
  if (isLab(layout.photometric)) return labDepth && layout.samplesPerPixel >= colorSamples;
  // The widening of packed bits works on scanlines, so bilevel pages in tiles take the RGBA road.
  if (isBilevel(layout)) return !layout.tiled;
  return supportedPhotometric && (unsignedDepth || floatDepth) &&
         layout.samplesPerPixel >= colorSamples;
}

bool TiffReader::isBilevel(const Layout& layout) {
  return layout.sampleFormat == SAMPLEFORMAT_UINT && layout.bitsPerSample == 1 &&
         layout.samplesPerPixel == 1 &&
         (layout.photometric == PHOTOMETRIC_MINISBLACK ||
          layout.photometric == PHOTOMETRIC_MINISWHITE);
}

bool TiffReader::readsBandsThroughRgba(const Layout& layout, const ImageInfo& info) {
  // Multiplied in 64 bits because the product can pass 32. Strips of 16 rows at 5000 pixels make
  // 80,000 and are read singly; one strip of 5000 rows makes 25,000,000 and passes the limit of
  // 16,777,216.
  return uint64_t(info.width) * layout.bandRows <= kMaxRgbaBandPixels;
}

bool TiffReader::reducesWhileDecoding(size_t index) const {
  const Layout& layout = layouts_.at(index);
  // False means the full picture is held in memory before it is reduced: a tall RGBA band, or
  // planes stored in separate strips. This must agree with the band heights chosen in readNative
  // and readWithRgbaInterface.
  if (!readsNatively(layout)) return readsBandsThroughRgba(layout, info(index));
  return !separateStrips_.at(index);
}

bool TiffReader::decode(size_t index, const DecodeRequest& request, DecodedImage& out,
                        foundation::Error* error) const {
  std::string message;
  // A handle for each call keeps the current directory, which libtiff stores in the handle, out of
  // this const object.
  auto tiff = TiffHandle::openMemory(bytes(), &message);
  if (!tiff || !TIFFSetDirectory(tiff->get(), tdir_t(index))) {
    setError(error, kImageIOErrorCorruptData,
             "The TIFF file is damaged or incomplete (" + (tiff ? tiff->lastError() : message) +
                 ").");
    return false;
  }
  const Layout& layout = layouts_.at(index);
  const ImageInfo& i = info(index);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff->get(), TIFFTAG_COMPRESSION, &compression);
  // Asked before any pixels are allocated, so that a codec this libtiff was built without is
  // reported as unsupported and not as damage.
  if (!TIFFIsCODECConfigured(compression)) {
    setError(error, kImageIOErrorUnsupportedType,
             "The TIFF image uses a compression that cannot be read (" +
                 std::to_string(compression) + ").");
    return false;
  }
  const bool ok = readsNatively(layout)
                      ? readNative(*tiff, layout, i, request, out, error)
                      : readWithRgbaInterface(*tiff, layout, i, request, out, error);
  // Rows may have been written before the failure; clearing them keeps a partial picture from
  // being taken for a whole one.
  if (!ok) out.pixels.clear();
  return ok;
}

bool TiffReader::readNative(TiffHandle& tiff, const Layout& layout, const ImageInfo& info,
                            const DecodeRequest& request, DecodedImage& out,
                            foundation::Error* error) const {
  TIFF* tif = tiff.get();
  const int samples = layout.samplesPerPixel;
  // Bilevel rows are read packed and widened to a byte a pixel as they come: a fax page or
  // a scan of any size costs its reduced picture, not a byte a pixel in full.
  const bool bilevel = isBilevel(layout);
  // Dividing 1 bit by 8 would give 0, so bilevel gets the size it has once widened.
  const int bytesPerSample = bilevel ? 1 : layout.bitsPerSample / 8;
  const bool separate = separatePlanes(tif, samples);
  const bool tiled = TIFFIsTiled(tif);
  uint32_t tileWidth = 0, tileHeight = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
  }

  // Samples are read interleaved into a band of rows, then the channels are picked row by
  // row: one row for strips, one row of tiles for tiles, every row for planes in strips.
  const size_t pixelBytes = size_t(samples) * bytesPerSample;
  // Counts every stored sample, including extras that are dropped later, as the band holds pixels
  // the way the file has them.
  const size_t fullRow = size_t(info.width) * pixelBytes;
  // Strips of a modest size are read whole, which lets libtiff inflate them in one go.
  const bool wholeStrips = !tiled && !separate && !bilevel &&
                           fullRow * layout.bandRows <= kMaxWholeStripBytes &&
                           uint64_t(TIFFStripSize(tif)) == fullRow * layout.bandRows;
  // With tiles 256 rows high and a picture of 1000, bands start at 0, 256, 512 and 768, and the
  // last has 232 rows. Whole strips are used only where libtiff's strip size equals the packed
  // size worked out here, because they are decoded straight into the band.
  const uint32_t bandHeight = tiled         ? std::min(tileHeight, uint32_t(info.height))
                              : separate    ? uint32_t(info.height)
                              : wholeStrips ? layout.bandRows
                                            : 1;
  auto fail = [&] {
    setError(error, kImageIOErrorCorruptData,
             "The TIFF image is damaged and cannot be shown (" + tiff.lastError() + ").");
    return false;
  };
  // A zero height would divide by zero in the row loop, and a zero width would keep the tile loop
  // from advancing.
  if (tiled && (tileWidth == 0 || tileHeight == 0)) return fail();
  std::vector<uint8_t> band;
  try {
    band.assign(fullRow * bandHeight, 0);
  } catch (const std::bad_alloc&) {
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    return false;
  }
  const int planes = separate ? samples : 1;
  // The distance between neighbouring pixels in what libtiff returns: for 16-bit RGB, 2 bytes in a
  // separate plane and 6 when interleaved.
  const size_t planePixelBytes = separate ? size_t(bytesPerSample) : pixelBytes;
  std::vector<uint8_t> piece;
  if (tiled) {
    const tmsize_t tileSize = TIFFTileSize(tif);
    // libtiff fills as many bytes as it says, while place reads as many as the layout implies; a
    // smaller tile would be read past its end. The scanline test below does the same for strips.
    if (tileSize <= 0 || size_t(tileSize) < size_t(tileWidth) * tileHeight * planePixelBytes)
      return fail();
    piece.resize(static_cast<size_t>(tileSize));
  } else {
    const tmsize_t scanline = TIFFScanlineSize(tif);
    // Packed rows round up to whole bytes: 13 pixels take 2.
    const size_t rowBytes =
        bilevel ? (size_t(info.width) + 7) / 8 : size_t(info.width) * planePixelBytes;
    if (scanline <= 0 || size_t(scanline) < rowBytes) return fail();
    piece.resize(static_cast<size_t>(scanline));
  }
  // Puts `count` pixels of one plane (or all samples) from `from` into the band.
  auto place = [&](const uint8_t* from, uint8_t* to, uint32_t count, int plane) {
    // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 5. Set bits
    // become 255, and white-is-zero pages are inverted later with the other greys.
    if (bilevel) {
      for (uint32_t c = 0; c < count; ++c)
        to[c] = (from[c / 8] >> (7 - c % 8)) & 1 ? 255 : 0;
      return;
    }
    if (!separate) {
      std::memcpy(to, from, count * pixelBytes);
      return;
    }
    // Each plane fills its own slot in the interleaved pixel. For 8-bit RGB, pixel 2 of plane 1
    // goes to byte 2 × 3 + 1 = 7.
    for (uint32_t c = 0; c < count; ++c)
      std::memcpy(to + c * pixelBytes + plane * bytesPerSample, from + c * bytesPerSample,
                  bytesPerSample);
  };
  auto readBand = [&](uint32_t top) {
    // top must be a multiple of the band height so that it falls on the start of a strip or tile;
    // the last band may be shorter.
    const uint32_t rows = std::min(bandHeight, uint32_t(info.height) - top);
    if (wholeStrips)
      return TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, 0), band.data(),
                                  tmsize_t(rows * fullRow)) == tmsize_t(rows * fullRow);
    // For planes in strips the band is the whole picture, so one plane is read from top to bottom
    // before the next. Switching planes at every row would make libtiff start compressed strips
    // again and again.
    for (int plane = 0; plane < planes; ++plane) {
      if (!tiled) {
        for (uint32_t r = 0; r < rows; ++r) {
          if (TIFFReadScanline(tif, piece.data(), top + r, uint16_t(plane)) < 0) return false;
          place(piece.data(), band.data() + r * fullRow, uint32_t(info.width), plane);
        }
        continue;
      }
      // Tiles at the right edge reach past the picture, so their width is trimmed while the step
      // between rows inside the tile stays the full tile width. At 600 pixels and tiles of 256,
      // the last starts at 512 and gives 88 columns.
      for (uint32_t tx = 0; tx < uint32_t(info.width); tx += tileWidth) {
        if (TIFFReadTile(tif, piece.data(), tx, top, 0, uint16_t(plane)) < 0) return false;
        const uint32_t cols = std::min(tileWidth, uint32_t(info.width) - tx);
        for (uint32_t r = 0; r < rows; ++r)
          place(piece.data() + size_t(r) * tileWidth * planePixelBytes,
                band.data() + r * fullRow + size_t(tx) * pixelBytes, cols, plane);
      }
    }
    return true;
  };

  // Floating-point and 32-bit samples, which convertWideRow brings to 16 bits.
  const bool wide = !bilevel && !(layout.sampleFormat == SAMPLEFORMAT_UINT &&
                                  (layout.bitsPerSample == 8 || layout.bitsPerSample == 16));
  // A working width of 0 or less asks for the full size.
  out.width = request.workingWidth > 0 ? request.workingWidth : info.width;
  out.height = request.workingWidth > 0 ? request.workingHeight : info.height;
  out.bitsPerSample = (layout.bitsPerSample == 8 || bilevel) && !wide ? 8 : 16;
  out.model = modelFor(layout.photometric);
  out.hasAlpha = layout.alphaSample >= 0;
  out.premultiplied = layout.associatedAlpha;
  // Lab samples are converted to sRGB here; a profile beside them describes no RGB.
  const bool lab = isLab(layout.photometric);
  out.iccProfile = lab ? foundation::Data() : info.iccProfile;
  if (layout.sampleFormat == SAMPLEFORMAT_IEEEFP) out.premultiplied = false; // divided below
  if (!out.allocate()) {
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    return false;
  }
  // Room for the largest case, four CMYK inks and alpha. The order here is the order of the output
  // channels.
  int pick[5];
  const int colorSamples = out.colorChannels();
  for (int c = 0; c < colorSamples; ++c)
    pick[c] = c;
  if (out.hasAlpha) pick[colorSamples] = layout.alphaSample;
  const bool invert = layout.photometric == PHOTOMETRIC_MINISWHITE;
  RowReducer rows(out, info.width, info.height);
  for (int y = 0; y < info.height; ++y) {
    // Rounds down to the start of the band: with 256 rows, row 300 belongs to the band at 256 and
    // is its row 44. As y rises by one, each band is read once, when its first row is reached.
    const uint32_t top = uint32_t(y) / bandHeight * bandHeight;
    if (uint32_t(y) == top && !readBand(top)) return fail();
    const uint8_t* src = band.data() + size_t(uint32_t(y) - top) * fullRow;
    uint8_t* row = rows.row(y);
    if (wide)
      convertWideRow(src, layout, pick, info.width, !info.iccProfile.empty(), out, row);
    else if (bytesPerSample == 2)
      copySamples<uint16_t>(src, samples, pick, out.channels(), info.width, row);
    else
      copySamples<uint8_t>(src, samples, pick, out.channels(), info.width, row);
    // Has to come before commit, which hands the row to the averaging. ICCLab already stores a and
    // b in offset form.
    if (lab && layout.photometric == PHOTOMETRIC_CIELAB) flipSignedAB(row, out, info.width);
    if (invert) invertFirstSample(row, out, info.width);
    rows.commit(y);
  }
  // The Lab conversion below works on the output rows, so the reducer has to be finished first.
  rows.finish();
  // Converted once reduced: the conversion costs far more than the reduction.
  if (lab) convertLabRows(out, layout.photometric);
  return true;
}

// Floating-point samples store linear light unless a profile says how they are
// encoded; they are brought to 16 bits as OpenEXR is (sRGB-encoded, straight
// alpha). 32-bit integers are scaled to 16 bits.
void TiffReader::convertWideRow(const uint8_t* src, const Layout& layout, const int* pick,
                                int width, bool tagged, const DecodedImage& out, uint8_t* to) {
  const bool floating = layout.sampleFormat == SAMPLEFORMAT_IEEEFP;
  const int channels = out.channels();
  const int colorChannels = out.colorChannels();
  uint16_t* row = reinterpret_cast<uint16_t*>(to);
  for (int x = 0; x < width; ++x) {
    // The step uses the stored sample count, while the output uses its own channel count, so extra
    // samples are passed over.
    const uint8_t* pixel = src + size_t(x) * layout.samplesPerPixel * (layout.bitsPerSample / 8);
    double alpha = 1;
    if (out.hasAlpha) {
      alpha = wideSample(pixel, pick[colorChannels], layout.bitsPerSample, floating);
      // NaN and infinities count as transparent, and the range is limited before alpha is used as
      // a divisor. It is stored as it is, without the sRGB curve.
      alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0;
      row[size_t(x) * channels + colorChannels] = toSixteenBits(alpha);
    }
    for (int c = 0; c < colorChannels; ++c) {
      double v = wideSample(pixel, pick[c], layout.bitsPerSample, floating);
      // The division must come before the curve, since the colours were multiplied in linear
      // light: 0.25 at alpha 0.5 becomes 0.5 and is then encoded as about 0.735. Where alpha is 0
      // no colour can be recovered, so 0 is used. Integers stay multiplied, and out.premultiplied
      // still says so.
      if (floating && layout.associatedAlpha) v = alpha > 0 ? v / alpha : 0;
      if (floating && !tagged) v = linearToSrgb(std::isfinite(v) ? std::max(v, 0.0) : 0.0);
      row[size_t(x) * channels + c] = toSixteenBits(v);
    }
  }
}

void TiffReader::convertLabRows(DecodedImage& out, int photometric) {
  const int channels = out.channels();
  const bool sixteen = out.bitsPerSample == 16;
  const bool signedAB = photometric == PHOTOMETRIC_CIELAB;
  // Sized for the worst case, in which no two neighbours match and each pixel is a run of its own.
  std::vector<uint16_t> lab(size_t(out.width) * 3);
  std::vector<uint16_t> rgb(size_t(out.width) * 3);
  std::vector<uint32_t> runOf(size_t(out.width));
  // The same buffer takes the result at either depth; for 8-bit output it is read back as packed
  // bytes.
  const uint8_t* rgb8 = reinterpret_cast<const uint8_t*>(rgb.data());
  const size_t rgbBytes = sixteen ? 6 : 3;
  for (int y = 0; y < out.height; ++y) {
    uint8_t* row = out.row(y);
    const uint16_t* row16 = reinterpret_cast<const uint16_t*>(row);
    // Runs of one colour converted once: the exact conversion costs far more than the
    // comparison, and flat areas (or a flat picture reduced) repeat colours side by side.
    size_t runs = 0;
    for (int x = 0; x < out.width; ++x) {
      uint16_t sample[3];
      for (int c = 0; c < 3; ++c)
        sample[c] =
            iccLabSample(sixteen ? row16[size_t(x) * channels + c] : row[size_t(x) * channels + c],
                         sixteen, signedAB, c == 0);
      // Only the previous run is compared, so a colour that returns later starts a new one: A A B
      // A gives three runs, and runOf holds 0, 0, 1, 2.
      if (runs == 0 || std::memcmp(&lab[(runs - 1) * 3], sample, sizeof sample) != 0)
        std::memcpy(&lab[runs++ * 3], sample, sizeof sample);
      runOf[size_t(x)] = uint32_t(runs - 1);
    }
    ColorManager::labToSRGB(lab.data(), runs, out.bitsPerSample, rgb.data());
    // Results go back over the first three channels of the same row, which is possible because its
    // samples were already copied out. An alpha channel keeps its value.
    for (int x = 0; x < out.width; ++x) {
      const size_t at = size_t(x) * channels;
      const size_t run = runOf[size_t(x)];
      if (sixteen)
        std::memcpy(reinterpret_cast<uint16_t*>(row) + at, &rgb[run * 3], rgbBytes);
      else
        std::memcpy(row + at, rgb8 + run * 3, rgbBytes);
    }
  }
}

bool TiffReader::readWithRgbaInterface(TiffHandle& tiff, const Layout& layout,
                                       const ImageInfo& info, const DecodeRequest& request,
                                       DecodedImage& out, foundation::Error* error) const {
  TIFF* tif = tiff.get();
  char message[1024] = {0};
  TIFFRGBAImage image;
  // The 1 asks libtiff to stop at the first read error instead of carrying on with what it has.
  // Once Begin has succeeded, later exits must call TIFFRGBAImageEnd.
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 1, message)) {
    setError(error, kImageIOErrorUnsupportedType,
             std::string("This kind of TIFF image cannot be read (") + message + ").");
    return false;
  }
  // Ask for the file's own orientation: the pixels stay as stored and the
  // orientation is reported with the properties.
  image.req_orientation = image.orientation;
  out.width = request.workingWidth > 0 ? request.workingWidth : info.width;
  out.height = request.workingWidth > 0 ? request.workingHeight : info.height;
  out.bitsPerSample = 8;
  out.model = ColorModel::RGB;
  out.hasAlpha = info.hasAlpha;
  out.premultiplied = true; // libtiff's RGBA interface associates the alpha
  out.iccProfile = info.iccProfile;
  // A strip or a row of tiles at a time, reduced as it comes.
  const uint32_t height = uint32_t(info.height);
  // Must follow the same test as reducesWhileDecoding, which tells callers whether the whole
  // picture will be held at once.
  const uint32_t band = readsBandsThroughRgba(layout, info) ? layout.bandRows : height;
  std::vector<uint32_t> raster;
  try {
    raster.assign(size_t(info.width) * band, 0);
  } catch (const std::bad_alloc&) {
    // An empty raster sends this failure through the same exit as a failed output allocation,
    // where the libtiff image is released.
    raster.clear();
  }
  if (raster.empty() || !out.allocate()) {
    TIFFRGBAImageEnd(&image);
    setError(error, kImageIOErrorImageTooLarge, "There is not enough memory for the image.");
    return false;
  }
  RowReducer rows(out, info.width, info.height);
  bool ok = true;
  for (uint32_t top = 0; ok && top < height; top += band) {
    const uint32_t count = std::min(band, height - top);
    // Tells libtiff which row of the picture the next call begins at. Steps of one strip or one
    // row of tiles mean that none is decoded twice.
    image.row_offset = int(top);
    ok = TIFFRGBAImageGet(&image, raster.data(), uint32_t(info.width), count) != 0;
    for (uint32_t r = 0; ok && r < count; ++r) {
      // Because the requested orientation equals the stored one, libtiff does not flip the raster:
      // its row r is row top + r of the picture.
      unpackRgba(raster.data() + size_t(r) * info.width, info.width, out.hasAlpha,
                 rows.row(int(top + r)));
      rows.commit(int(top + r));
    }
  }
  TIFFRGBAImageEnd(&image);
  if (!ok) {
    // The message is read from the handle after the RGBA image has been released, which leaves the
    // handle itself open.
    setError(error, kImageIOErrorCorruptData,
             "The TIFF image is damaged and cannot be shown (" + tiff.lastError() + ").");
    return false;
  }
  rows.finish();
  return true;
}

} // namespace imageio
