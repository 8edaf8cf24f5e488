#include "HugeImageFiles.h"
#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
  int code = -1; // 0: refused, 1: opened at the working size, 2: other size, 3: out of memory
  double cpuSeconds = 0;
  long peakMegabytes = 0;
};

// Opens `bytes` in a child held to `capBytes` of address space beyond what it starts with,
// and measures the processor time and the memory it took.
Outcome openInChild(const Data& bytes, rlim_t capBytes, int expectedWidth, int expectedHeight) {
  const pid_t child = fork();
  if (child == 0) {
    imageio_test::capAddressSpaceGrowth(capBytes);
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(bytes, &error);
    graphics::ImageRef image = source ? source->imageAtIndex(0, &error) : nullptr;
    if (!image) _exit(error.message.find("memory") != std::string::npos ? 3 : 0);
    _exit(image->width() == expectedWidth && image->height() == expectedHeight ? 1 : 2);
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
  };
  const Case cases[] = {
      {"blank jpeg 20000 square", blankJpeg(20000, 20000), 6323, 6323},
      {"run-length bitmap 19950 square", runLengthBmp(19950), 6323, 6323},
      {"black png 12000 square", blackPng(12000), 6323, 6323},
      {"black tiff 12000 square", blackTiff(12000), 6323, 6323},
      {"blank jpeg panorama 30000 by 6000", blankJpeg(30000, 6000), 14141, 2828},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = openInChild(c.bytes, rlim_t(1) << 30, c.width, c.height);
    EXPECT_EQ(outcome.code, 1) << "0: refused, 2: another size, 3: out of memory, 100+: crashed";
    EXPECT_LT(outcome.peakMegabytes, 1024);
#ifndef LUMI_UNDER_SANITIZER
    // Processor time, which a busy machine does not stretch.
    EXPECT_LT(outcome.cpuSeconds, 5.0);
#endif
    std::printf("%s: %.2f s, %ld MB\n", c.name, outcome.cpuSeconds, outcome.peakMegabytes);
  }
}

} // namespace
