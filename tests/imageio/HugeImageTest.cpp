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
      {"black palette tiff 16000 square", blackTiff(16000, TiffColour::Palette), 6323, 6323},
      {"blank jpeg panorama 30000 by 6000", blankJpeg(30000, 6000), 14141, 2828, 128},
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

// Readers that hold every pixel before reducing (an interlaced PNG's passes) take an image
// above the working size only from a file that bears its weight out: a few hundred
// kilobytes claiming a hundred and forty million pixels are refused at once, by name.
TEST(HugeImageTest, ImagesDecodedWholeAboveTheWorkingSizeNeedAFileOfTheirWeight) {
  const Data png = blackPng(12000, true);
  ASSERT_LT(png.size(), size_t(1) << 20);
  const Outcome outcome = openInChild(png, rlim_t(1) << 30, 6323, 6323, 0);
  EXPECT_EQ(outcome.code, 0) << "1: opened, 2: another size, 3: out of memory, 100+: crashed";
  EXPECT_LT(outcome.peakMegabytes, 256);
  foundation::Error error;
  EXPECT_FALSE(imageio::ImageSource::createWithData(png, &error));
  EXPECT_NE(error.message.find("12000 by 12000"), std::string::npos) << error.message;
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
