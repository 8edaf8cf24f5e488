/*
 * Writes one-row TIFFs of half float, 32-bit float or 32-bit integer samples with libtiff, loads
 * them back and compares the pixels with 16-bit RGBA values. appendSample packs the doubles of a
 * spec into raw bytes, writeWideTiff stores them as a single scanline, and the test reads the file
 * through load and pixelAt. Float samples are taken as linear light and expected back sRGB
 * encoded, integer samples are expected back only rescaled.
 */
#include "ImageIOTestSupport.h"
#include "support/TempDir.h"

#include "platform/imageio/SrgbTransfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tiffio.h>

using namespace imageio_test;

namespace {

struct WideTiff {
  const char* name;
  uint16_t bits;
  uint16_t format;
  uint16_t samples;           // 1 grey, 3 RGB, 4 RGB with unassociated alpha
  std::vector<double> values; // one pixel per `samples` values, in one row
};

void appendSample(std::vector<uint8_t>& bytes, const WideTiff& spec, double v) {
  uint8_t raw[8];
  size_t size = spec.bits / 8;
  if (spec.format == SAMPLEFORMAT_UINT) {
    // Expects v in 0..1, as 1 already fills the 32 bits; 0.5 gives 2147483647.5, which llround
    // takes up to 2147483648.
    const uint32_t u = uint32_t(std::llround(v * 4294967295.0));
    std::memcpy(raw, &u, 4);
  } else if (spec.bits == 16) {
    // Test values are exact in half precision: 0, 0.25, 0.5, 1.
    const uint16_t h = v == 0 ? 0 : uint16_t((std::ilogb(v) + 15) << 10);
    // A power of two needs only its exponent, biased by 15, above ten zero mantissa bits: 0.25 has
    // ilogb -2, so h is 13 << 10 = 0x3400. Zero is split off because ilogb(0) gives no usable
    // exponent.
    std::memcpy(raw, &h, 2);
  } else {
    const float f = float(v);
    std::memcpy(raw, &f, 4);
  }
  bytes.insert(bytes.end(), raw, raw + size);
}

// The ASSERT macros return from this helper alone, so after a failed write the test still goes on
// to its own check of the loaded image.
void writeWideTiff(const std::string& path, const WideTiff& spec) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  const uint32_t width = uint32_t(spec.values.size() / spec.samples);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.format);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               spec.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  if (spec.samples == 4) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<uint8_t> row;
  for (double v : spec.values)
    appendSample(row, spec, v);
  ASSERT_GE(TIFFWriteScanline(tif, row.data(), 0, 0), 0);
  TIFFClose(tif);
}

uint32_t encoded(double linear) {
  return uint32_t(std::lround(imageio::linearToSrgb(linear) * 65535.0));
}

TEST(WideTiffTest, FloatAndThirtyTwoBitSamplesOpenAtSixteenBits) {
  struct Case {
    WideTiff spec;
    std::vector<Rgba16> expected;
  };
  const uint32_t half = encoded(0.5), quarter = encoded(0.25);
  const std::vector<Case> cases = {
      {{"float32 RGB", 32, SAMPLEFORMAT_IEEEFP, 3, {0, 0.25, 1, 1, 1, 1, 2.5, -1, 0.5}},
       {{0, quarter, 65535, 65535}, {65535, 65535, 65535, 65535}, {65535, 0, half, 65535}}},
      {{"float16 grey", 16, SAMPLEFORMAT_IEEEFP, 1, {0, 0.25, 0.5, 1}},
       {{0, 0, 0, 65535},
        {quarter, quarter, quarter, 65535},
        {half, half, half, 65535},
        {65535, 65535, 65535, 65535}}},
      {{"uint32 RGB", 32, SAMPLEFORMAT_UINT, 3, {0, 0.5, 1}}, {{0, 32768, 65535, 65535}}},
      // Straight alpha 0.5 over linear 0.25: stored premultiplied at 16 bits.
      {{"float32 RGBA", 32, SAMPLEFORMAT_IEEEFP, 4, {0.25, 0.25, 0.25, 0.5}},
       {{(quarter + 1) / 2, (quarter + 1) / 2, (quarter + 1) / 2, 32768}}},
  };
  testsupport::TempDir dir;
  // The cases share one path: each write replaces the previous file, and TIFFClose has to finish
  // it before load opens it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.name);
    writeWideTiff(dir.file("wide.tif"), c.spec);
    auto image = load(dir.file("wide.tif"));
    ASSERT_TRUE(image);
    ASSERT_EQ(size_t(image->width()), c.expected.size());
    for (int x = 0; x < image->width(); ++x) {
      const Rgba16 p = pixelAt(*image, x, 0);
      const Rgba16& e = c.expected[size_t(x)];
      // One step of slack allows for rounding, in the halved premultiplied colours for instance.
      // The samples 2.5 and -1 must come back clamped to 65535 and 0.
      EXPECT_NEAR(p.r, e.r, 1) << "x " << x;
      EXPECT_NEAR(p.g, e.g, 1) << "x " << x;
      EXPECT_NEAR(p.b, e.b, 1) << "x " << x;
      EXPECT_NEAR(p.a, e.a, 1) << "x " << x;
    }
  }
}

} // namespace
