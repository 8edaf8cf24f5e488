#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <zlib.h>

using foundation::Data;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMI_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMI_UNDER_SANITIZER 1
#endif
#endif

namespace {

void append16be(Data& bytes, uint32_t v) {
  bytes.push_back(uint8_t(v >> 8)), bytes.push_back(uint8_t(v));
}

void append32be(Data& bytes, uint32_t v) {
  append16be(bytes, v >> 16), append16be(bytes, v);
}

void append16le(Data& bytes, uint32_t v) {
  bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
}

void append32le(Data& bytes, uint32_t v) {
  append16le(bytes, v), append16le(bytes, v >> 16);
}

void appendSegment(Data& jpeg, uint8_t marker, const Data& body) {
  jpeg.push_back(0xFF), jpeg.push_back(marker);
  append16be(jpeg, uint32_t(body.size() + 2));
  jpeg.insert(jpeg.end(), body.begin(), body.end());
}

// A baseline colour JPEG whose every block is flat grey, coded in two bits (a one-bit
// difference of zero and a one-bit end of block): 20000 by 20000 pixels fit in 4.7 MB.
Data blankJpeg(int width, int height) {
  Data jpeg = {0xFF, 0xD8};
  Data quantisation = {0x00};
  quantisation.insert(quantisation.end(), 64, 1);
  appendSegment(jpeg, 0xDB, quantisation);
  Data frame = {8};
  append16be(frame, uint32_t(height)), append16be(frame, uint32_t(width));
  frame.insert(frame.end(), {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
  appendSegment(jpeg, 0xC0, frame);
  for (uint8_t tableClass : {0x00, 0x10}) { // one code of one bit: difference 0, end of block
    Data table = {tableClass, 1};
    table.insert(table.end(), 15, 0);
    table.push_back(0);
    appendSegment(jpeg, 0xC4, table);
  }
  appendSegment(jpeg, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});
  const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8) * 3;
  jpeg.insert(jpeg.end(), size_t((blocks * 2 + 7) / 8), 0);
  jpeg.push_back(0xFF), jpeg.push_back(0xD9);
  return jpeg;
}

// A run-length 4-bit bitmap painted in runs of 255 pixels: 19950 by 19950 (398 Mpx) in
// 3.2 MB.
Data runLengthBmp(int side) {
  Data bmp = {'B', 'M'};
  append32le(bmp, 0), append32le(bmp, 0), append32le(bmp, 14 + 40 + 16 * 4);
  append32le(bmp, 40), append32le(bmp, uint32_t(side)), append32le(bmp, uint32_t(side));
  append16le(bmp, 1), append16le(bmp, 4), append32le(bmp, 2); // RLE4
  append32le(bmp, 0), append32le(bmp, 2835), append32le(bmp, 2835);
  append32le(bmp, 16), append32le(bmp, 0);
  for (uint32_t i = 0; i < 16; ++i)
    append32le(bmp, i * 0x101010);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; x += 255)
      bmp.push_back(uint8_t(std::min(255, side - x))), bmp.push_back(0x55);
    bmp.push_back(0), bmp.push_back(0);
  }
  bmp.push_back(0), bmp.push_back(1);
  bmp[2] = uint8_t(bmp.size()), bmp[3] = uint8_t(bmp.size() >> 8);
  bmp[4] = uint8_t(bmp.size() >> 16), bmp[5] = uint8_t(bmp.size() >> 24);
  return bmp;
}

void appendPngChunk(Data& png, const char* type, const Data& body) {
  append32be(png, uint32_t(body.size()));
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  append32be(png, uint32_t(crc32(0, png.data() + typeAt, uInt(png.size() - typeAt))));
}

// An 8-bit RGB PNG of black rows, deflated as tightly as zlib can: 12000 square in 420 KB.
Data blackPng(int side) {
  Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Data header;
  append32be(header, uint32_t(side)), append32be(header, uint32_t(side));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  appendPngChunk(png, "IHDR", header);
  z_stream z{};
  deflateInit(&z, 9);
  const Data row(size_t(side) * 3 + 1, 0);
  Data packed(1 << 20);
  Data idat;
  for (int y = 0; y < side; ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = uInt(row.size());
    const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = packed.data();
      z.avail_out = uInt(packed.size());
      deflate(&z, flush);
      idat.insert(idat.end(), packed.data(), packed.data() + (packed.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  appendPngChunk(png, "IDAT", idat);
  appendPngChunk(png, "IEND", {});
  return png;
}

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
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    const rlimit limit = {now + capBytes, now + capBytes};
    setrlimit(RLIMIT_AS, &limit);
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
