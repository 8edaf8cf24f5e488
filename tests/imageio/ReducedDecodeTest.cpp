#include "ForeignFixtures.h"
#include "PatternFiles.h"

#include "platform/imageio/CodecRegistry.h"
#include "platform/imageio/DecodedImage.h"
#include "platform/imageio/FormatSniffer.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/RowReducer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using foundation::Data;
using imageio::DecodedImage;
using namespace imageio_test;

namespace {

// `bytes` decoded by their reader at `width` × `height` (0: whole), as the reader delivers it.
DecodedImage decodeAt(const Data& bytes, int width, int height) {
  DecodedImage out;
  auto reader = imageio::CodecRegistry::readerFor(imageio::FormatSniffer::typeOf(bytes),
                                                  std::make_shared<const Data>(bytes));
  foundation::Error error;
  if (!reader || !reader->open(&error)) {
    ADD_FAILURE() << "not opened: " << error.message;
    return out;
  }
  imageio::DecodeRequest request;
  request.workingWidth = width;
  request.workingHeight = height;
  EXPECT_TRUE(reader->decode(0, request, out, &error)) << error.message;
  return out;
}

// The whole picture reduced row by row, as the readers that decode in order reduce.
DecodedImage reducedInOrder(const DecodedImage& whole, int width, int height) {
  DecodedImage out;
  out.width = width, out.height = height;
  out.bitsPerSample = whole.bitsPerSample;
  out.model = whole.model;
  out.hasAlpha = whole.hasAlpha;
  EXPECT_TRUE(out.allocate());
  imageio::RowReducer rows(out, whole.width, whole.height);
  for (int y = 0; y < whole.height; ++y) {
    std::memcpy(rows.row(y), whole.row(y), whole.rowBytes());
    rows.commit(y);
  }
  rows.finish();
  return out;
}

void expectSamePixels(const DecodedImage& actual, const DecodedImage& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.channels(), expected.channels());
  ASSERT_EQ(actual.bitsPerSample, expected.bitsPerSample);
  for (int y = 0; y < expected.height; ++y)
    ASSERT_EQ(std::memcmp(actual.row(y), expected.row(y), expected.rowBytes()), 0) << "row " << y;
}

struct Reduction {
  int width, height; // of the picture
  int channels, bits;
  int targetWidth, targetHeight; // reduced to
};

// Odd sizes, boxes of uneven widths, passes left empty by a narrow or short picture, and
// one side kept while the other shrinks.
const Reduction kReductions[] = {
    {37, 23, 3, 16, 11, 7}, {37, 23, 4, 8, 10, 9}, {29, 31, 2, 16, 6, 13}, {5, 3, 1, 8, 2, 1},
    {1, 19, 3, 8, 1, 4},    {64, 3, 1, 16, 21, 3}, {300, 200, 3, 8, 7, 5},
};

// The passes of an interlaced PNG go into the reduced picture where their pixels belong: it
// is byte for byte what the same picture stored row by row reduces to.
TEST(ReducedDecodeTest, InterlacedPngsReduceToThePixelsOfTheirPlainForm) {
  // Grey of a few bits a pixel is widened to 8 bits, pass row by pass row.
  const Reduction lowDepths[] = {{13, 11, 1, 1, 5, 4}, {13, 11, 1, 2, 4, 3}, {30, 9, 1, 4, 7, 2}};
  std::vector<Reduction> reductions(std::begin(kReductions), std::end(kReductions));
  reductions.insert(reductions.end(), std::begin(lowDepths), std::end(lowDepths));
  for (const Reduction& r : reductions) {
    SCOPED_TRACE(std::to_string(r.width) + " by " + std::to_string(r.height) + ", " +
                 std::to_string(r.channels) + " channels of " + std::to_string(r.bits) + " bits");
    const Data plain = patternPng(r.width, r.height, r.channels, r.bits, false);
    const Data interlaced = patternPng(r.width, r.height, r.channels, r.bits, true);
    const DecodedImage expected = decodeAt(plain, r.targetWidth, r.targetHeight);
    expectSamePixels(decodeAt(interlaced, r.targetWidth, r.targetHeight), expected);
    // and both are the whole picture's box averages
    expectSamePixels(expected,
                     reducedInOrder(decodeAt(interlaced, 0, 0), r.targetWidth, r.targetHeight));
  }
}

PsdSpec patternPsd(const Reduction& r, bool rle) {
  PsdSpec psd;
  psd.width = r.width, psd.height = r.height, psd.depth = r.bits, psd.rle = rle;
  psd.gray = r.channels <= 2;
  psd.alpha = r.channels % 2 == 0;
  psd.planes.resize(size_t(r.channels));
  for (int c = 0; c < r.channels; ++c)
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x)
        psd.planes[size_t(c)].push_back(patternSample(x, y, c, r.bits));
  return psd;
}

// A Photoshop document's planes, one channel after another, raw or in PackBits rows, go into
// the reduced picture's channels: byte for byte the whole picture's box averages.
TEST(ReducedDecodeTest, PhotoshopPlanesReduceToTheWholePicturesAverages) {
  for (const Reduction& r : kReductions)
    for (const bool rle : {false, true}) {
      SCOPED_TRACE(std::to_string(r.width) + " by " + std::to_string(r.height) + ", " +
                   std::to_string(r.channels) + " channels of " + std::to_string(r.bits) + " bits" +
                   (rle ? ", PackBits" : ", raw"));
      const Data psd = buildPsd(patternPsd(r, rle));
      const DecodedImage whole = decodeAt(psd, 0, 0);
      ASSERT_EQ(whole.width, r.width);
      expectSamePixels(decodeAt(psd, r.targetWidth, r.targetHeight),
                       reducedInOrder(whole, r.targetWidth, r.targetHeight));
    }
}

} // namespace
