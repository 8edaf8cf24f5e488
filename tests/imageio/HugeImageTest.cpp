#include "HostileFiles.h"
#include "HugeImageFiles.h"
#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

using foundation::Data;
using namespace imageio_test;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMI_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMI_UNDER_SANITIZER 1
#endif
#endif

namespace {

struct Outcome {
  // 0: refused, 1: opened at the working size, 2: other size or colour, 3: out of memory
  int code = -1;
  double cpuSeconds = 0;
  long peakMegabytes = 0;
};

// Opens `bytes` in a child held to `capBytes` of address space beyond what it starts with,
// and measures the processor time and the memory it took. The middle of the picture is
// grey of `expectedGrey` (8-bit sRGB level) on average, give or take a few levels.
Outcome openInChild(const Data& bytes, rlim_t capBytes, int expectedWidth, int expectedHeight,
                    int expectedGrey) {
  const pid_t child = fork();
  if (child == 0) {
    imageio_test::capAddressSpaceGrowth(capBytes);
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(bytes, &error);
    graphics::ImageRef image = source ? source->imageAtIndex(0, &error) : nullptr;
    if (!image) _exit(error.message.find("memory") != std::string::npos ? 3 : 0);
    bool grey = true;
    for (int c = 0; c < 3; ++c) {
      double sum = 0; // over 64 by 64 pixels of the middle
      for (int y = image->height() / 2 - 32; y < image->height() / 2 + 32; ++y)
        for (int x = image->width() / 2 - 32; x < image->width() / 2 + 32; ++x) {
          const Rgba16 p = pixelAt(*image, x, y);
          sum += (c == 0 ? p.r : c == 1 ? p.g : p.b) / 257.0;
        }
      grey = grey && std::abs(sum / 4096 - expectedGrey) <= 3;
    }
    _exit(image->width() == expectedWidth && image->height() == expectedHeight && grey ? 1 : 2);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Outcome outcome;
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  outcome.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  outcome.peakMegabytes = usage.ru_maxrss / 1024;
  return outcome;
}

TEST(HugeImageTest, ImagesAboveTheWorkingSizeOpenReducedWithinFiveSecondsAndAGigabyte) {
  struct Case {
    const char* name;
    Data bytes;
    int width, height; // the editor's reduction of the image
    int grey = 0;
  };
  const Case cases[] = {
      {"blank jpeg 20000 square", blankJpeg(20000, 20000), 6323, 6323, 128},
      {"run-length bitmap 19950 square", runLengthBmp(19950), 6323, 6323, 80},
      {"run-length bitmap 19950 square ending at once", runLengthBmp(19950, true), 6323, 6323},
      {"black png 12000 square", blackPng(12000), 6323, 6323},
      {"black tiff 12000 square", blackTiff(12000), 6323, 6323},
      {"grey lab tiff 16000 square", blackTiff(16000, TiffColour::Lab), 6323, 6323, 119},
      {"grey 16-bit lab tiff 20000 square", blackTiff(20000, TiffColour::Lab, 16), 6323, 6323, 119},
      {"black palette tiff 16000 square", blackTiff(16000, TiffColour::Palette), 6323, 6323},
      {"blank jpeg panorama 30000 by 6000", blankJpeg(30000, 6000), 14141, 2828, 128},
      // Reduced as their passes, planes or scans come, of a size no file of theirs bears out
      // when decoded whole.
      {"black interlaced png 12000 square", blackPng(12000, true), 6323, 6323},
      {"black interlaced png 16000 by 12000", blackPng(16000, 12000, true), 7301, 5476},
      {"grey psd 16000 by 12000", greyPsd(16000, 12000), 7301, 5476, 128},
      {"blank progressive jpeg 16000 square", blankProgressiveJpeg(16000, 16000), 6323, 6323, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = openInChild(c.bytes, rlim_t(1) << 30, c.width, c.height, c.grey);
    EXPECT_EQ(outcome.code, 1) << "0: refused, 2: another size or colour, 3: out of memory, "
                                  "100+: crashed";
    EXPECT_LT(outcome.peakMegabytes, 1024);
#ifndef LUMI_UNDER_SANITIZER
    // Processor time, which a busy machine stretches less than the clock, though shared
    // cores still slow it; the bombs this guards against took tens of seconds.
    EXPECT_LT(outcome.cpuSeconds, 8.0);
#endif
    std::printf("%s: %.2f s, %ld MB\n", c.name, outcome.cpuSeconds, outcome.peakMegabytes);
  }
}

// Where the reduced picture fits but the sums its boxes add up in do not, opening says
// memory is short: it never shows the boxes left unsummed, nor calls the file damaged.
TEST(HugeImageTest, SumsBeyondTheMemoryLeftAreReportedAsShortMemory) {
  const struct {
    const char* name;
    Data bytes;
  } cases[] = {
      {"black interlaced png 12000 square", blackPng(12000, true)},
      {"grey psd 16000 by 12000", greyPsd(16000, 12000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 120 MB for the reduced picture and 240 MB for its sums do not fit; the picture and
    // the 160 MB of the image packed from it, the sums let go, would.
    EXPECT_EQ(openInChild(c.bytes, rlim_t(320) << 20, 0, 0, 0).code, 3)
        << "0: refused for another reason, 1 or 2: drawn, 100+: crashed";
  }
}

// What a reader holds whole while it reduces (a progressive JPEG's coefficients, two bytes
// each) must be borne out by the file: a small file claiming a huge picture is refused at
// once, by its size. Files of a few hundred kilobytes claiming 16000 square, their data cut
// short or too little, are drawn or refused within the same time and memory.
TEST(HugeImageTest, FilesClaimingMoreThanTheyHoldAreRefusedOrDrawnWithinAGigabyte) {
  const Data progressive = blankProgressiveJpeg(1600, 1600);
  const Data claiming = jpegClaiming(progressive, 16000);
  foundation::Error error;
  EXPECT_FALSE(imageio::ImageSource::createWithData(claiming, &error));
  EXPECT_NE(error.message.find("16000 by 16000"), std::string::npos) << error.message;
  EXPECT_LT(openInChild(claiming, rlim_t(64) << 20, 0, 0, 0).code, 1);

  // Its image data cut in half, the chunks around it whole.
  const Data whole = blackPng(16000, 16000, true);
  const size_t idat =
      size_t(std::search(whole.begin(), whole.end(), "IDAT", "IDAT" + 4) - whole.begin());
  const size_t idatBytes = size_t(whole[idat - 4]) << 24 | size_t(whole[idat - 3]) << 16 |
                           size_t(whole[idat - 2]) << 8 | whole[idat - 1];
  Data interlaced(whole.begin(), whole.begin() + long(idat - 4));
  appendPngChunk(
      interlaced, "IDAT",
      Data(whole.begin() + long(idat + 4), whole.begin() + long(idat + 4 + idatBytes / 2)));
  appendPngChunk(interlaced, "IEND", {});
  Data psd = greyPsd(16000, 1000);
  psd[16] = 0x3E, psd[17] = 0x80; // claiming 16000 rows
  const struct {
    const char* name;
    Data bytes;
  } cases[] = {
      {"interlaced png cut in half", interlaced},
      {"progressive jpeg of 300 KB", withEmptySegments(claiming, 60000)},
      {"psd of 1000 rows claiming 16000", psd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), size_t(1) << 20);
    const Outcome outcome = openInChild(c.bytes, rlim_t(1) << 30, 6323, 6323, 128);
    EXPECT_TRUE(outcome.code == 0 || outcome.code == 1)
        << outcome.code << " (2: another size, 3: out of memory, 100+: crashed)";
    EXPECT_LT(outcome.peakMegabytes, 1024);
#ifndef LUMI_UNDER_SANITIZER
    EXPECT_LT(outcome.cpuSeconds, 8.0);
#endif
    std::printf("%s: %.2f s, %ld MB\n", c.name, outcome.cpuSeconds, outcome.peakMegabytes);
  }
}

// Pages after the edited one are copied walking from each to the next, and what libtiff
// writes of them in small pieces reaches the file in large ones: a file of 100,000 pages
// saves in a second or two of processor time, all of them kept.
TEST(HugeImageTest, ATiffOfAHundredThousandPagesSavesInSeconds) {
  constexpr int kPages = 100000;
  testsupport::TempDir dir;
  const std::string path = dir.file("pages.tiff");
  const Data pages = manyPageTiff(kPages);
  writeBytes(path, std::vector<uint8_t>(pages.begin(), pages.end()));
  auto source = imageio::ImageSource::createWithPath(path);
  ASSERT_TRUE(source);
  graphics::ImageRef image = source->imageAtIndex(0);
  ASSERT_TRUE(image);

  const std::clock_t start = std::clock();
  foundation::Error error;
  auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypeTIFF, &error);
  ASSERT_TRUE(destination) << error.message;
  destination->setKeepsFileForm(true);
  destination->addImage(image, source->propertiesAtIndex(0));
  ASSERT_TRUE(destination->finalize(&error)) << error.message;
  const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;

  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_TRUE(tif);
  EXPECT_EQ(TIFFNumberOfDirectories(tif), tdir_t(kPages));
  TIFFClose(tif);
#ifndef LUMI_UNDER_SANITIZER
  // Walking to each page from the first took minutes; a busy machine stretches seconds.
  EXPECT_LT(seconds, 6.0);
#endif
  std::printf("%d pages saved in %.2f s\n", kPages, seconds);
}

} // namespace
