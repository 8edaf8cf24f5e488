#include "HostileFiles.h"
#include "HugeImageFiles.h"
#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/SizeLimits.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

using foundation::Data;
using namespace imageio_test;

namespace {

struct Outcome {
  // 0: refused, 1: opened at the working size, 2: other size or colour, 3: out of memory
  int code = -1;
  // The most memory the opening held above what the process held before it.
  double heldBytes = 0;
};

// Opens `bytes` in a child held to `capBytes` of address space beyond what it starts with,
// and measures the memory it took. The middle of the picture is grey of `expectedGrey`
// (8-bit sRGB level) on average, give or take a few levels.
Outcome openInChild(const Data& bytes, rlim_t capBytes, int expectedWidth, int expectedHeight,
                    int expectedGrey) {
  auto* held = static_cast<double*>(
      mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (held == MAP_FAILED) return {};
  *held = 0;
  const pid_t child = fork();
  if (child == 0) {
    testsupport::PeakMemory peak;
    peak.start();
    imageio_test::capAddressSpaceGrowth(capBytes);
    foundation::Error error;
    auto source = imageio::ImageSource::createWithData(bytes, &error);
    graphics::ImageRef image = source ? source->imageAtIndex(0, &error) : nullptr;
    *held = peak.heldBytes();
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
  waitpid(child, &status, 0);
  Outcome outcome;
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  outcome.heldBytes = *held;
  munmap(held, sizeof(double));
  return outcome;
}

// The readers reduce the same way whatever the working size: with one of a megapixel, files
// of 4000 square (sixteen times as many pixels) show whether a reader holds the whole
// picture, in a fraction of the time the editor's own size would take.
class HugeImageTest : public ::testing::Test {
protected:
  static constexpr int64_t kWorkingPixels = 1000000;
  void SetUp() override { imageio::setWorkingImagePixelsForTesting(kWorkingPixels); }
  void TearDown() override { imageio::setWorkingImagePixelsForTesting(0); }
};

TEST_F(HugeImageTest, ImagesAboveTheWorkingSizeOpenReducedHoldingAFewTimesTheReducedPicture) {
  struct Case {
    const char* name;
    Data bytes;
    int width, height; // the editor's reduction of the image
    int grey = 0;
    // What the reader holds for the whole image whatever size it decodes at (a progressive
    // JPEG's coefficients, two bytes each).
    double wholeImageBytes = 0;
  };
  const Case cases[] = {
      {"blank jpeg 4000 square", blankJpeg(4000, 4000), 999, 999, 128},
      {"run-length bitmap 4000 square", runLengthBmp(4000), 999, 999, 80},
      {"run-length bitmap 4000 square ending at once", runLengthBmp(4000, true), 999, 999},
      {"black png 4000 square", blackPng(4000), 999, 999},
      {"black tiff 4000 square", blackTiff(4000), 999, 999},
      {"grey lab tiff 4000 square", blackTiff(4000, TiffColour::Lab), 999, 999, 119},
      {"grey 16-bit lab tiff 4000 square", blackTiff(4000, TiffColour::Lab, 16), 999, 999, 119},
      {"black palette tiff 4000 square", blackTiff(4000, TiffColour::Palette), 999, 999},
      {"blank jpeg panorama 6000 by 1200", blankJpeg(6000, 1200), 2235, 447, 128},
      // Reduced as their passes, planes or scans come, of a size no file of theirs bears out
      // when decoded whole.
      {"black interlaced png 4000 square", blackPng(4000, true), 999, 999},
      {"black interlaced png 4000 by 3000", blackPng(4000, 3000, true), 1153, 865},
      {"grey psd 4000 by 3000", greyPsd(4000, 3000), 1153, 865, 128},
      {"blank progressive jpeg 4000 square", blankProgressiveJpeg(4000, 4000), 999, 999, 128,
       4000.0 * 4000 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = openInChild(c.bytes, rlim_t(1) << 30, c.width, c.height, c.grey);
    EXPECT_EQ(outcome.code, 1) << "0: refused, 2: another size or colour, 3: out of memory, "
                                  "100+: crashed";
    // Sixteen-bit pictures take eight bytes a pixel; the whole picture, four times as many
    // pixels as this allows, would take 64 MB or more.
    const double reducedPicture = double(c.width) * c.height * 8;
    EXPECT_LT(outcome.heldBytes, 4 * reducedPicture + c.wholeImageBytes);
    std::printf("%s: %.1f MB, %.2f reduced pictures\n", c.name, outcome.heldBytes / 1e6,
                (outcome.heldBytes - c.wholeImageBytes) / reducedPicture);
  }
}

// Where the reduced picture fits but the sums its boxes add up in do not, opening says
// memory is short: it never shows the boxes left unsummed, nor calls the file damaged.
TEST_F(HugeImageTest, SumsBeyondTheMemoryLeftAreReportedAsShortMemory) {
  imageio::setWorkingImagePixelsForTesting(0); // the sizes below are the editor's own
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
// once, by its size. Files of a few hundred kilobytes claiming more than the working size,
// their data cut short or too little, are drawn or refused within the same memory.
TEST_F(HugeImageTest,
       FilesClaimingMoreThanTheyHoldAreRefusedOrDrawnWithinTheMemoryOfTheReducedPicture) {
  const Data progressive = blankProgressiveJpeg(1600, 1600);
  const Data claiming = jpegClaiming(progressive, 16000);
  foundation::Error error;
  EXPECT_FALSE(imageio::ImageSource::createWithData(claiming, &error));
  EXPECT_NE(error.message.find("16000 by 16000"), std::string::npos) << error.message;
  EXPECT_LT(openInChild(claiming, rlim_t(64) << 20, 0, 0, 0).code, 1);

  // Its image data cut in half, the chunks around it whole.
  const Data whole = blackPng(4000, 4000, true);
  const size_t idat =
      size_t(std::search(whole.begin(), whole.end(), "IDAT", "IDAT" + 4) - whole.begin());
  const size_t idatBytes = size_t(whole[idat - 4]) << 24 | size_t(whole[idat - 3]) << 16 |
                           size_t(whole[idat - 2]) << 8 | whole[idat - 1];
  Data interlaced(whole.begin(), whole.begin() + long(idat - 4));
  appendPngChunk(
      interlaced, "IDAT",
      Data(whole.begin() + long(idat + 4), whole.begin() + long(idat + 4 + idatBytes / 2)));
  appendPngChunk(interlaced, "IEND", {});
  Data psd = greyPsd(4000, 250);
  psd[16] = 0x0F, psd[17] = 0xA0; // claiming 4000 rows
  const struct {
    const char* name;
    Data bytes;
  } cases[] = {
      {"interlaced png cut in half", interlaced},
      {"progressive jpeg of 300 KB", withEmptySegments(claiming, 60000)},
      {"psd of 250 rows claiming 4000", psd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), size_t(1) << 20);
    const Outcome outcome = openInChild(c.bytes, rlim_t(1) << 30, 999, 999, 128);
    EXPECT_TRUE(outcome.code == 0 || outcome.code == 1)
        << outcome.code << " (2: another size, 3: out of memory, 100+: crashed)";
    // A few reduced pictures (999 square, 4 MB each), never the whole picture's 64 MB.
    EXPECT_LT(outcome.heldBytes, 32e6);
    std::printf("%s: %.1f MB\n", c.name, outcome.heldBytes / 1e6);
  }
}

// Decoding costs every pixel a file claims, even reduced: a small file claiming a huge flat
// picture, packed as tightly as its codec allows, is refused before any of that work, with
// the damaged-file message, on every road. Files of photographs' weight still open (the
// 12000 square PNG and 16000 by 12000 PSD above, and the reduced 4000 square files).
TEST_F(HugeImageTest, SmallFilesClaimingHugeFlatPicturesAreRefusedBeforeAnyDecoding) {
  const struct {
    const char* name;
    Data bytes;
    const char* size;
  } cases[] = {
      {"16-bit rgba png 8000 square", blackPng16(8000), "8000 by 8000"},
      {"fax tiff 22000 square", whiteFaxTiff(22000), "22000 by 22000"},
      {"progressive jpeg 16000 square", blankProgressiveJpeg(16000, 16000), "16000 by 16000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    foundation::Error error;
    EXPECT_FALSE(imageio::ImageSource::createWithData(c.bytes, &error));
    EXPECT_NE(error.message.find("cannot hold an image of " + std::string(c.size)),
              std::string::npos)
        << error.message;
    // Nothing of the picture's size is ever made: the file and its headers only.
    EXPECT_EQ(openInChild(c.bytes, rlim_t(16) << 20, 0, 0, 0).code, 0);
  }
}

// Pages after the edited one are copied, all of them, past the 65,536 a 16-bit count of
// directories would hold (how fast is bench/huge-images' to say).
TEST_F(HugeImageTest, ATiffOfSeventyThousandPagesKeepsThemAllWhenSaved) {
  constexpr int kPages = 70000;
  testsupport::TempDir dir;
  const std::string path = dir.file("pages.tiff");
  const Data pages = manyPageTiff(kPages);
  writeBytes(path, std::vector<uint8_t>(pages.begin(), pages.end()));
  auto source = imageio::ImageSource::createWithPath(path);
  ASSERT_TRUE(source);
  graphics::ImageRef image = source->imageAtIndex(0);
  ASSERT_TRUE(image);

  foundation::Error error;
  auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypeTIFF, &error);
  ASSERT_TRUE(destination) << error.message;
  destination->setKeepsFileForm(true);
  destination->addImage(image, source->propertiesAtIndex(0));
  ASSERT_TRUE(destination->finalize(&error)) << error.message;

  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_TRUE(tif);
  EXPECT_EQ(TIFFNumberOfDirectories(tif), tdir_t(kPages));
  TIFFClose(tif);
}

} // namespace
