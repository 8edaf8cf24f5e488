/*
 * Builds image files for tests by driving libtiff, libjpeg, libpng and Exiv2 directly, and a PSD
 * byte by byte, with pixels and metadata fixed here or passed in by the caller. The public
 * functions share no state. Except for the PSD builder, which returns its bytes, they write to a
 * path and report failure through gtest's ASSERT macros, which return from the current function
 * only, so a caller that must stop has to check for fatal failures itself. Where a JPEG needs
 * metadata, libjpeg finishes and closes the file first and Exiv2 then reopens it by path. The ICC
 * profiles are made in memory with lcms2, and describedProfileBytes turns each into bytes for
 * embedding.
 */
#include "ForeignFixtures.h"

#include "ImageIOTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

namespace imageio_test {

// Writes the image as 16-bit RGB, dropping alpha, in one of four layouts: tiles or strips, each
// with interleaved or separate planes. Both branches run the same plane loop. Interleaved data
// makes one pass with three samples per pixel, separate data makes three passes with one sample
// per pixel.
void writeTiff16(const std::string& path, const graphics::Image& image, uint16_t compression,
                 bool tiled, bool separatePlanes, const char* make) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  const int w = image.width(), h = image.height();
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // The predictor tag belongs to the LZW codec, so libtiff accepts it only once the compression
  // tag has selected that codec. This line has to stay below the one above.
  if (compression == COMPRESSION_LZW) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
               separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_MAKE, make);
  auto sample = [&](int x, int y, int c) {
    const Rgba16 p = pixelAt(image, x, y);
    return uint16_t(c == 0 ? p.r : c == 1 ? p.g : p.b);
  };
  const int planes = separatePlanes ? 3 : 1;
  const int perPixel = separatePlanes ? 1 : 3;
  if (tiled) {
    // TIFF requires tile sides to be multiples of 16, so this is the smallest tile allowed. Small
    // images therefore still span several tiles: a 20 pixel wide image has two across, the second
    // holding 4 real columns.
    const int tile = 16;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
    std::vector<uint16_t> buffer(size_t(tile) * tile * perPixel);
    for (int plane = 0; plane < planes; ++plane)
      for (int ty = 0; ty < h; ty += tile)
        for (int tx = 0; tx < w; tx += tile) {
          // Tiles on the right and bottom edges are written at full size, so the part outside the
          // image has to hold something defined. Clearing the buffer first pads it with zeros
          // instead of samples left from the previous tile.
          std::fill(buffer.begin(), buffer.end(), 0);
          // Clamping to the image size keeps sample() from reading outside the image. The buffer
          // index is relative to the tile: with interleaved data, the pixel at x = 17 in the third
          // row of the tile starting at tx = 16 begins at (2 * 16 + 1) * 3 = 99.
          for (int y = ty; y < std::min(h, ty + tile); ++y)
            for (int x = tx; x < std::min(w, tx + tile); ++x)
              for (int c = 0; c < perPixel; ++c)
                buffer[(size_t(y - ty) * tile + (x - tx)) * perPixel + c] =
                    sample(x, y, separatePlanes ? plane : c);
          // The tile is addressed by the pixel position of its corner, not by a tile index. The
          // plane argument matters only for separate planes; interleaved data passes 0.
          ASSERT_GE(TIFFWriteTile(tif, buffer.data(), tx, ty, 0, uint16_t(plane)), 0);
        }
  } else {
    // An image whose height is not a multiple of 7 ends in a shorter strip: 10 rows give strips of
    // 7 and 3.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
    std::vector<uint16_t> row(size_t(w) * perPixel);
    // The plane loop is outermost because scanlines of compressed data have to arrive in order
    // within a plane. The row is refilled before each write, so an encoder that works in place on
    // the buffer does no harm.
    for (int plane = 0; plane < planes; ++plane)
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < perPixel; ++c)
            row[size_t(x) * perPixel + c] = sample(x, y, separatePlanes ? plane : c);
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(plane)), 0);
      }
  }
  TIFFClose(tif);
}

// Encodes the image as a progressive 8-bit JPEG, then reopens it with Exiv2 to add a small set of
// camera and GPS tags. The pixels are lossy, so comparisons with the source image need a
// tolerance.
void writeProgressiveJpegWithExif(const std::string& path, const graphics::Image& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(image.width());
  cinfo.image_height = JDIMENSION(image.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so the input format is set before this call. The
  // quality and progression calls change those defaults and so come after it, but before
  // compression starts.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(image.width()) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < image.width(); ++x) {
      const Rgba16 p = pixelAt(image, x, int(cinfo.next_scanline));
      // Dividing by 257 maps 0..65535 onto 0..255, since 255 * 257 = 65535. The division
      // truncates: 32896 gives exactly 128, while 65534 gives 254.
      row[3 * x] = uint8_t(p.r / 257), row[3 * x + 1] = uint8_t(p.g / 257),
              row[3 * x + 2] = uint8_t(p.b / 257);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Closing the file flushes the stdio buffer. Exiv2 opens the same path next and would otherwise
  // find an incomplete JPEG.
  std::fclose(file);

  auto exif = Exiv2::ImageFactory::open(path);
  exif->readMetadata();
  Exiv2::ExifData& data = exif->exifData();
  data["Exif.Image.Make"] = std::string("Quorvel");
  data["Exif.Image.Model"] = std::string("QX-100");
  data["Exif.Photo.DateTimeOriginal"] = std::string("2021:07:14 09:30:00");
  data["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
  data["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
  // A coordinate is one tag holding three rationals, for degrees, minutes and seconds, so it is
  // parsed into a value object instead of being assigned as a single URational. The hemisphere is
  // kept in the separate Ref tag.
  Exiv2::URationalValue latitude;
  latitude.read("35/1 39/1 3096/100"); // 35° 39' 30.96" = 35.6586
  data.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
  data["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
  Exiv2::URationalValue longitude;
  longitude.read("139/1 44/1 4344/100"); // 139° 44' 43.44" = 139.7454
  data.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &longitude);
  data["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(40, 1);
  exif->writeMetadata();
}

// Writes a 40 by 8 CMYK JPEG of five vertical bars, 8 pixels wide: cyan, magenta, yellow, black
// and bare paper. CMYK components are not subsampled by default, so each bar fills exactly one 8
// by 8 DCT block and does not bleed into its neighbours.
void writeAdobeCmykJpeg(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = 40;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_CMYK); // writes the Adobe marker
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const uint8_t inks[5][4] = {
      {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}};
  std::vector<uint8_t> row(40 * 4);
  // Adobe CMYK JPEGs store ink inverted, with 0 for full ink and 255 for none. Pixels 0 to 7 take
  // the cyan entry {255, 0, 0, 0} and are stored as 0, 255, 255, 255. All scanlines are alike, so
  // the row is built once.
  for (int x = 0; x < 40; ++x)
    for (int c = 0; c < 4; ++c)
      row[size_t(x) * 4 + c] = uint8_t(255 - inks[x / 8][c]);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

namespace {

// Names the profile, closes it and returns its bytes.
std::vector<uint8_t> describedProfileBytes(cmsHPROFILE profile, const char* name) {
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", name);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  // The first save has no buffer and only reports the size needed; the second fills a buffer of
  // that size. The description tag must be written before either, or it would be missing from the
  // bytes.
  cmsUInt32Number length = 0;
  cmsSaveProfileToMem(profile, nullptr, &length);
  std::vector<uint8_t> icc(length);
  cmsSaveProfileToMem(profile, icc.data(), &length);
  cmsMLUfree(description);
  cmsCloseProfile(profile);
  return icc;
}

// A CMYK input profile whose table takes each corner of the ink cube to the
// sRGB colour (1 - ink) × (1 - black), through Lab.
std::vector<uint8_t> naiveCmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab =
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  // Two grid points for each of four inks give 2^4 = 16 entries of three Lab values. Colours
  // between the corners come from interpolation in the colour engine.
  cmsUInt16Number table[16 * 3];
  for (int corner = 0; corner < 16; ++corner) {
    // The first input channel (cyan) varies slowest in an lcms table.
    const int c = corner >> 3 & 1, m = corner >> 2 & 1, y = corner >> 1 & 1, k = corner & 1;
    // Corner 8 is binary 1000, cyan alone, and gives RGB (0, 1, 1). Corner 0 gives white. With k =
    // 1 all three products are 0, so the eight odd corners are black whatever the other inks are.
    const double rgb[3] = {double((1 - c) * (1 - k)), double((1 - m) * (1 - k)),
                           double((1 - y) * (1 - k))};
    cmsCIELab value;
    cmsDoTransform(toLab, rgb, &value, 1);
    // This produces the 16-bit Lab encoding of version 4 profiles, which is why the profile below
    // is declared as version 4.3 with Lab as its connection space.
    cmsFloat2LabEncoded(table + corner * 3, &value);
  }
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);

  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  // A stored A-to-B table needs its curves on both sides of the grid.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  // Arguments after the context are 2 grid points per axis, 4 inputs and 3 outputs, which must
  // agree with the size of the table and with the pipeline's channel counts. The null curves on
  // either side are identities and leave the values unchanged.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table));
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  // The helper closes the profile, so it must not be used after this call; only the pipeline is
  // left to free here.
  std::vector<uint8_t> icc = describedProfileBytes(profile, "Naive Test CMYK");
  cmsPipelineFree(pipeline);
  return icc;
}

} // namespace

// Writes a 2 by 1 CMYK TIFF with a fifth, unassociated alpha sample and the naive CMYK profile
// embedded. The profile is built first, so no file is created if that yields nothing.
void writeCmykTiffWithAlphaAndProfile(const std::string& path) {
  const std::vector<uint8_t> icc = naiveCmykProfile();
  ASSERT_FALSE(icc.empty());
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 5);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  // The extra sample count is checked against the samples per pixel, so that tag is set first: 4
  // inks plus 1 alpha make 5. Unassociated means the inks are not premultiplied by alpha.
  const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
  // The first pixel is full cyan and opaque, the second has no ink and alpha 128, about half. Here
  // 255 means full ink, the opposite of the Adobe JPEG above. Through the embedded profile the two
  // come out as sRGB cyan and white.
  uint8_t row[10] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 128};
  ASSERT_GE(TIFFWriteScanline(tif, row, 0, 0), 0);
  TIFFClose(tif);
}

// Writes a 6 by 4 red page followed by a 3 by 5 blue one. The pages differ in width, height and
// colour, so any of these shows which page a reader returned.
void writeTwoPageTiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  struct Page {
    int width, height;
    uint8_t r, g, b;
  };
  for (const Page& page : {Page{6, 4, 255, 0, 0}, Page{3, 5, 0, 0, 255}}) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint8_t> row;
    for (int x = 0; x < page.width; ++x)
      row.insert(row.end(), {page.r, page.g, page.b});
    for (int y = 0; y < page.height; ++y)
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 0);
    // This finishes the current page and starts an empty directory, so no tags carry over and the
    // loop sets them all again for the next page.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

namespace {

// Appends the low 16 bits in big-endian order, as PSD needs; higher bits are dropped, so 0x12345
// is written as 23 45.
void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  putU16(out, v >> 16);
  putU16(out, v & 0xFFFF);
}

// Compresses one row with PackBits, choosing between repeat runs and literal stretches. For
// example, 7 7 7 7 1 2 becomes FD 07 01 01 02: a run of four, then two literals. An empty row
// gives empty output.
std::vector<uint8_t> packBits(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i])
      ++run;
    // A run of two saves nothing over literals, so runs start at three. The header is 1 - run as a
    // signed byte: 3 gives -2 (FE) and the maximum of 128 gives -127 (81), so the value -128 never
    // occurs.
    if (run >= 3) {
      out.push_back(uint8_t(int8_t(1 - int(run))));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t literal = 0;
    while (i + literal < row.size() && literal < 128) {
      // The literal stretch stops where a run of three begins, leaving it to the next pass. It
      // cannot stop at once, because a run of three at i was already taken above. So literal is at
      // least 1, the header cannot underflow and the loop advances.
      if (i + literal + 2 < row.size() && row[i + literal] == row[i + literal + 1] &&
          row[i + literal] == row[i + literal + 2])
        break;
      ++literal;
    }
    out.push_back(uint8_t(literal - 1));
    out.insert(out.end(), row.begin() + long(i), row.begin() + long(i + literal));
    i += literal;
  }
  return out;
}

} // namespace

// Assembles a flattened PSD in memory: header, resolution resource, layer section, then the merged
// image. Each entry of spec.planes must hold at least width * height samples in row order.
// Failures use EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> buildPsd(const PsdSpec& spec) {
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  putU16(out, 1);
  out.insert(out.end(), 6, 0);
  putU16(out, uint32_t(spec.planes.size()));
  // Height comes before width in a PSD header, the reverse of the usual argument order.
  putU32(out, uint32_t(spec.height));
  putU32(out, uint32_t(spec.width));
  putU16(out, uint32_t(spec.depth));
  putU16(out, spec.gray ? 1 : 3);
  putU32(out, 0); // colour mode data

  std::vector<uint8_t> resources = {'8', 'B', 'I', 'M'};
  putU16(resources, 1005);
  putU16(resources, 0); // empty name, padded
  // The payload is 16 bytes: for each axis a 4-byte resolution and two 2-byte unit fields, 2 * (4
  // + 2 + 2). Changing the fields below means changing this length too.
  putU32(resources, 16);
  // Resolution is stored as 16.16 fixed point, so 72 dpi becomes 72 * 65536 = 0x00480000.
  const uint32_t fixed = uint32_t(spec.dpi * 65536);
  putU32(resources, fixed);
  putU16(resources, 1);
  putU16(resources, 1);
  putU32(resources, fixed);
  putU16(resources, 1);
  putU16(resources, 1);
  putU32(out, uint32_t(resources.size()));
  out.insert(out.end(), resources.begin(), resources.end());

  if (spec.alpha) { // layer section whose negative count marks merged transparency
    // The outer length of 6 covers the 4-byte inner length and the 2-byte layer count that the
    // inner length of 2 describes. 0xFFFF read as a signed 16-bit count is -1.
    putU32(out, 6);
    putU32(out, 2);
    putU16(out, 0xFFFF);
  } else {
    putU32(out, 0);
  }

  const size_t rowBytes = size_t(spec.width) * (spec.depth / 8);
  // Rows are collected before any is written, because with RLE the byte counts of all rows in all
  // planes come ahead of the pixel data.
  std::vector<std::vector<uint8_t>> rows;
  for (const auto& plane : spec.planes)
    for (int y = 0; y < spec.height; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < spec.width; ++x) {
        const uint16_t v = plane[size_t(y) * spec.width + x];
        // Samples of 16 bits go out high byte first: 0x1234 becomes 12 34. At 8 bits only the low
        // byte is written, so plane values have to be in 0..255 already, not scaled to 16 bits.
        if (spec.depth == 16) row.push_back(uint8_t(v >> 8));
        row.push_back(uint8_t(v));
      }
      rows.push_back(spec.rle ? packBits(row) : row);
      // Only unpacked rows have a predictable length. The check also fails for a depth other than
      // 8 or 16, since the loop above emits just one or two bytes per sample.
      EXPECT_TRUE(spec.rle || row.size() == rowBytes);
    }
  putU16(out, spec.rle ? 1 : 0);
  if (spec.rle)
    for (const auto& row : rows)
      putU16(out, uint32_t(row.size()));
  for (const auto& row : rows)
    out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Writes an uncompressed 16-bit linear DNG, mostly red on the left half and mostly blue on the
// right. The halves split at width / 2 rounded down, so a width of 5 has two red columns and three
// blue.
void writeLinearDng(const std::string& path, int width, int height) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892); // linear raw
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The whole image is a single strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_MAKE, "Quorvel");
  TIFFSetField(tif, TIFFTAG_MODEL, "DNG-1");
  // Written as DNG 1.4, while readers that support 1.1 or later are told they can open it.
  const uint8_t version[4] = {1, 4, 0, 0}, backward[4] = {1, 1, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quorvel DNG-1");
  // XYZ (D65) to linear sRGB: the camera sees sRGB primaries.
  const float xyzToCamera[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                0.0415f, 0.0557f,  -0.2040f, 1.0570f};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyzToCamera);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  // Equal values mean a neutral object reads the same in all channels, so no white balance gain is
  // needed. This agrees with the matrix: D65 white, XYZ about (0.9505, 1, 1.089), maps to roughly
  // (1, 1, 1).
  const float neutral[3] = {1, 1, 1};
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  std::vector<uint16_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool left = x < width / 2;
      row[3 * x] = left ? 40000 : 2000;
      row[3 * x + 1] = 2000;
      row[3 * x + 2] = left ? 2000 : 40000;
    }
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 0);
  }
  TIFFClose(tif);
}

// Writes a uniform grey PNG whose profile has sRGB primaries but a linear curve, so its samples
// are proportional to light. Level 128 is about 0.50 linear and should convert to roughly 188 in
// sRGB; a reader that ignores the profile would leave it at 128.
void writePngWithLinearProfile(const std::string& path, int width, int height, uint8_t level) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  // One curve serves all three channels, so it is freed once, not three times.
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  const std::vector<uint8_t> icc = describedProfileBytes(profile, "Linear Test RGB");
  cmsFreeToneCurve(linear);

  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The profile chunk has to be set before png_write_info, which writes the chunks that precede
  // the pixels.
  png_set_iCCP(png, info, "Linear Test RGB", PNG_COMPRESSION_TYPE_BASE, icc.data(),
               png_uint_32(icc.size()));
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width) * 3, level);
  for (int y = 0; y < height; ++y)
    png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

namespace {

// Shares red, blue and white with the linear test profile and differs in its green primary, (0.21,
// 0.71) instead of (0.30, 0.60), and its 2.2 gamma. Saturated greens therefore change most when
// the profile is applied.
std::vector<uint8_t> wideGamutProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return describedProfileBytes(profile, "Test Wide RGB");
}

// Parses the text according to the given type: rationals are written as "1/250", several
// components are separated by spaces, and undefined data is a list of decimal byte values. A parse
// failure names the key and returns from this helper only, so the caller carries on without that
// tag.
void addValue(Exiv2::ExifData& exif, const char* key, Exiv2::TypeId type, const char* text) {
  Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
  ASSERT_EQ(value->read(text), 0) << key;
  exif.add(Exiv2::ExifKey(key), value.get());
}

// Appends an entry instead of replacing one, which lets a repeatable dataset such as Keywords
// occur twice. The text is stored as a plain string even for dates and times, so "070809" carries
// no zone offset.
void addIptcText(Exiv2::IptcData& iptc, const char* key, const char* text) {
  Exiv2::StringValue value(text);
  iptc.add(Exiv2::IptcKey(key), &value);
}

} // namespace

// Encodes a JPEG with a wide-gamut profile, then attaches Exif, IPTC and XMP blocks that largely
// describe the same photo. Tests can follow a field through all three, so related values should be
// changed together.
void writeJpegWithFullMetadata(const std::string& path, const graphics::Image& image) {
  const std::vector<uint8_t> icc = wideGamutProfile();
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(image.width());
  cinfo.image_height = JDIMENSION(image.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // The profile goes into markers ahead of the image data, so this call belongs after
  // jpeg_start_compress and before the first scanline.
  jpeg_write_icc_profile(&cinfo, icc.data(), unsigned(icc.size()));
  std::vector<uint8_t> row(size_t(image.width()) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < image.width(); ++x) {
      const Rgba16 p = pixelAt(image, x, int(cinfo.next_scanline));
      row[3 * x] = uint8_t(p.r / 257), row[3 * x + 1] = uint8_t(p.g / 257),
              row[3 * x + 2] = uint8_t(p.b / 257);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);

  auto photo = Exiv2::ImageFactory::open(path);
  photo->readMetadata();
  // The Exif set starts empty and replaces whatever the file held when passed to setExifData,
  // unlike the progressive JPEG above, whose existing data is edited in place.
  Exiv2::ExifData exif;
  using Exiv2::asciiString, Exiv2::unsignedShort, Exiv2::unsignedLong, Exiv2::unsignedRational,
      Exiv2::signedRational, Exiv2::undefined, Exiv2::unsignedByte;
  addValue(exif, "Exif.Image.Make", asciiString, "Quorvel");
  addValue(exif, "Exif.Image.Model", asciiString, "QX-300");
  // Orientation 6 asks the viewer to turn the picture 90 degrees clockwise. The pixels are stored
  // unturned, and the pixel dimensions below are those of the stored image. The XMP block repeats
  // the same orientation.
  addValue(exif, "Exif.Image.Orientation", unsignedShort, "6");
  addValue(exif, "Exif.Image.XResolution", unsignedRational, "300/1");
  addValue(exif, "Exif.Image.YResolution", unsignedRational, "300/1");
  addValue(exif, "Exif.Image.ResolutionUnit", unsignedShort, "2");
  addValue(exif, "Exif.Image.Software", asciiString, "QX-300 Firmware 1.02");
  addValue(exif, "Exif.Image.DateTime", asciiString, "2023:05:06 07:08:09");
  addValue(exif, "Exif.Image.Artist", asciiString, "Ana Example");
  addValue(exif, "Exif.Image.Copyright", asciiString, "(c) 2023 Ana Example");
  addValue(exif, "Exif.Image.YCbCrPositioning", unsignedShort, "2");
  addValue(exif, "Exif.Photo.ExposureTime", unsignedRational, "1/250");
  addValue(exif, "Exif.Photo.FNumber", unsignedRational, "28/10");
  addValue(exif, "Exif.Photo.ExposureProgram", unsignedShort, "3");
  addValue(exif, "Exif.Photo.ISOSpeedRatings", unsignedShort, "400");
  addValue(exif, "Exif.Photo.SensitivityType", unsignedShort, "2");
  addValue(exif, "Exif.Photo.RecommendedExposureIndex", unsignedLong, "400");
  addValue(exif, "Exif.Photo.ExifVersion", undefined, "48 50 51 50");
  addValue(exif, "Exif.Photo.DateTimeOriginal", asciiString, "2023:05:06 07:08:09");
  addValue(exif, "Exif.Photo.DateTimeDigitized", asciiString, "2023:05:06 07:08:09");
  addValue(exif, "Exif.Photo.OffsetTimeOriginal", asciiString, "+02:00");
  addValue(exif, "Exif.Photo.ExposureBiasValue", signedRational, "-1/3");
  addValue(exif, "Exif.Photo.MeteringMode", unsignedShort, "5");
  addValue(exif, "Exif.Photo.Flash", unsignedShort, "16");
  addValue(exif, "Exif.Photo.FocalLength", unsignedRational, "50/1");
  addValue(exif, "Exif.Photo.MakerNote", undefined,
           "81 86 79 82 86 69 76 0 1 0 2 0 3 0 4 0 5 0 6 0 7 0 8 0 9 0 10 0 11 0 12 0 13 0 14 0");
  addValue(exif, "Exif.Photo.SubSecTimeOriginal", asciiString, "42");
  // 65535 means uncalibrated, which fits the embedded profile not being sRGB; the Gamma tag of
  // 22/10 matches its 2.2 curve.
  addValue(exif, "Exif.Photo.ColorSpace", unsignedShort, "65535");
  addValue(exif, "Exif.Photo.PixelXDimension", unsignedLong, std::to_string(image.width()).c_str());
  addValue(exif, "Exif.Photo.PixelYDimension", unsignedLong,
           std::to_string(image.height()).c_str());
  addValue(exif, "Exif.Photo.SubjectLocation", unsignedShort, "120 80");
  addValue(exif, "Exif.Photo.Gamma", unsignedRational, "22/10");
  addValue(exif, "Exif.Photo.WhiteBalance", unsignedShort, "0");
  addValue(exif, "Exif.Photo.BodySerialNumber", asciiString, "QX3-000123");
  // The four values are shortest and longest focal length, then the smallest f-number at each; 0/0
  // marks those two as unknown.
  addValue(exif, "Exif.Photo.LensSpecification", unsignedRational, "24/1 70/1 0/0 0/0");
  addValue(exif, "Exif.Photo.LensModel", asciiString, "Quorvel 24-70mm");
  addValue(exif, "Exif.Iop.InteroperabilityIndex", asciiString, "R03");
  addValue(exif, "Exif.GPSInfo.GPSVersionID", unsignedByte, "2 3 0 0");
  addValue(exif, "Exif.GPSInfo.GPSLatitudeRef", asciiString, "N");
  // 48° 51' 29.64" is about 48.85823, and the longitude below, 2° 17' 40.20", is 2.2945.
  addValue(exif, "Exif.GPSInfo.GPSLatitude", unsignedRational, "48/1 51/1 2964/100");
  addValue(exif, "Exif.GPSInfo.GPSLongitudeRef", asciiString, "E");
  addValue(exif, "Exif.GPSInfo.GPSLongitude", unsignedRational, "2/1 17/1 4020/100");
  addValue(exif, "Exif.GPSInfo.GPSAltitudeRef", unsignedByte, "0");
  addValue(exif, "Exif.GPSInfo.GPSAltitude", unsignedRational, "355/10");
  // GPS time is UTC: 05:08:09 is the original time 07:08:09 less its +02:00 offset.
  addValue(exif, "Exif.GPSInfo.GPSTimeStamp", unsignedRational, "5/1 8/1 9/1");
  addValue(exif, "Exif.GPSInfo.GPSDateStamp", asciiString, "2023:05:06");
  addValue(exif, "Exif.GPSInfo.GPSMapDatum", asciiString, "WGS-84");
  photo->setExifData(exif);

  Exiv2::IptcData iptc;
  iptc["Iptc.Envelope.ModelVersion"] = uint16_t(4);
  iptc["Iptc.Application2.RecordVersion"] = uint16_t(4);
  addIptcText(iptc, "Iptc.Application2.ObjectName", "Evening");
  addIptcText(iptc, "Iptc.Application2.Keywords", "tower");
  addIptcText(iptc, "Iptc.Application2.Keywords", "night");
  addIptcText(iptc, "Iptc.Application2.City", "Paris");
  addIptcText(iptc, "Iptc.Application2.DateCreated", "20230506");
  addIptcText(iptc, "Iptc.Application2.TimeCreated", "070809");
  addIptcText(iptc, "Iptc.Application2.DigitizationDate", "20230506");
  addIptcText(iptc, "Iptc.Application2.DigitizationTime", "070809");
  addIptcText(iptc, "Iptc.Application2.Byline", "Ana Example");
  addIptcText(iptc, "Iptc.Application2.Caption", "The tower at dusk");
  photo->setIptcData(iptc);

  Exiv2::XmpData xmp;
  Exiv2::LangAltValue title("lang=\"x-default\" Evening");
  xmp.add(Exiv2::XmpKey("Xmp.dc.title"), &title);
  Exiv2::LangAltValue description("lang=\"x-default\" The tower at dusk");
  xmp.add(Exiv2::XmpKey("Xmp.dc.description"), &description);
  // On an XMP array value each read call appends one item, so this bag ends up with two entries
  // matching the IPTC keywords.
  Exiv2::Value::AutoPtr subject = Exiv2::Value::create(Exiv2::xmpBag);
  subject->read("tower");
  subject->read("night");
  xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), subject.get());
  Exiv2::Value::AutoPtr creator = Exiv2::Value::create(Exiv2::xmpSeq);
  creator->read("Ana Example");
  xmp.add(Exiv2::XmpKey("Xmp.dc.creator"), creator.get());
  xmp["Xmp.xmp.Rating"] = "4";
  // The tool and modification date differ from the Exif Software and DateTime values, so a test
  // can tell which block a reader took them from.
  xmp["Xmp.xmp.CreatorTool"] = "Other Editor 2.0";
  xmp["Xmp.xmp.ModifyDate"] = "2023-05-07T10:00:00+02:00";
  xmp["Xmp.photoshop.Headline"] = "Tower";
  xmp["Xmp.crs.Exposure2012"] = "+0.50";
  xmp["Xmp.tiff.Orientation"] = "6";
  xmp["Xmp.exif.PixelXDimension"] = std::to_string(image.width());
  photo->setXmpData(xmp);
  // The set calls change only the in-memory image; this one call writes all three blocks to the
  // file.
  photo->writeMetadata();
}

} // namespace imageio_test
