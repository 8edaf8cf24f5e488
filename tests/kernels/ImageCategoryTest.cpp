/*
 * Exercises the image helpers on tiny bitmaps whose every pixel can be predicted: fit and cover
 * sizes, scaling, orientation, rendering from Core Image, black tests, trimming and saving. A
 * bitmap is built from a colour function, wrapped in an NSImage where needed, passed through one
 * helper, and read back as X,R,G,B with rows counted from the top. Rectangles reported by the
 * trimming helpers count y from the bottom instead, so the two directions must not be mixed. Most
 * tests are a table of cases with a loop, and several end with null or empty input that must give
 * nothing.
 */
#include "kernels/CIContextAdditional.h"
#include "kernels/NSImageAdditional.h"

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIImage.h"
#include "platform/imageio/ImageSource.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

using graphics::Image;
using graphics::ImageRef;
using graphics::InterpolationQuality;
using graphics::NSImage;
using graphics::PixelLayout;
using graphics::Rect;
using graphics::Size;

namespace {

using Rgb = std::array<uint8_t, 3>;

// An opaque X,R,G,B bitmap whose pixel (x, y), y from the top, is `colour(x, y)`.
ImageRef xrgb(int width, int height, const std::function<Rgb(int, int)>& colour) {
  // Rows are packed without padding, so the stride handed over below is exactly width * 4.
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
      p[0] = 255;
      std::memcpy(p + 1, c.data(), 3);
    }
  return Image::create(width, height, PixelLayout::XRGB8, size_t(width) * 4, std::move(bytes));
}

// Every pixel different from every other.
Rgb distinct(int x, int y) {
  // Meant for the 3 × 2 pictures used here: red alone tells the six pixels apart, running 10, 40,
  // 70 in the top row and 110, 140, 170 below. A much larger picture would wrap around in uint8_t
  // and could repeat colours.
  return {uint8_t(10 + 30 * x + 100 * y), uint8_t(200 - 7 * x), uint8_t(3 + 50 * y)};
}

// The colour of pixel (x, y), y from the top, of any 8-bit bitmap.
Rgb colourAt(const ImageRef& bitmap, int x, int y) {
  // Converting first fixes the byte order whatever the layout of the result, so bytes 1 to 3 are
  // red, green and blue. The whole bitmap is converted for each pixel read, which is affordable
  // only because the pictures are tiny.
  const ImageRef converted = bitmap->converted(PixelLayout::XRGB8);
  const uint8_t* p = converted->row(y) + size_t(x) * 4;
  return {p[1], p[2], p[3]};
}

// Passing a size sets the size in points apart from the pixel count; the black picture test relies
// on this.
std::shared_ptr<NSImage> picture(const ImageRef& bitmap, Size size = {}) {
  return NSImage::imageWithCGImage(bitmap, size);
}

} // namespace

// ---- fit and cover ---------------------------------------------------------------------------

TEST(ImageCategorySizes, FitKeepsTheAspectRatioInAnyBox) {
  struct Case {
    Size image, box, fit;
  };
  // The smaller of the two scales wins: 200 × 100 in 300 × 100 could grow by 1.5 in width but only
  // by 1 in height, so it stays as it is. Sizes are compared exactly, so where the ratio is not a
  // whole number the expected side is computed through float as well; a ratio kept in double would
  // differ in the last digits. A picture of zero width gives an empty size, not a division result.
  const std::vector<Case> cases = {
      {{200, 100}, {100, 100}, {100, 50}},
      {{100, 200}, {100, 100}, {50, 100}},
      {{300, 300}, {300, 200}, {200, 200}},
      // Boxes that are not square: the fitted picture never leaves them.
      {{200, 100}, {300, 100}, {200, 100}},
      {{100, 200}, {300, 100}, {50, 100}},
      {{200, 100}, {100, 300}, {100, 50}},
      {{100, 200}, {100, 300}, {100, 200}},
      {{400, 300}, {200, 100}, {double(float(400.0 / 300.0)) * 100, 100}},
      {{3000, 2000}, {800, 600}, {800, double(float(2000.0 / 3000.0)) * 800}},
      {{0, 100}, {100, 100}, {0, 0}},
  };
  for (const Case& c : cases) {
    const Size fit = NSImageAdditional::scaledSizeToFitSize(c.image, c.box);
    EXPECT_EQ(fit, c.fit) << c.image.width << "x" << c.image.height << " in " << c.box.width << "x"
                          << c.box.height;
    // Checked apart from the table, so an expected size entered too large cannot hide a picture
    // that leaves its box.
    EXPECT_LE(fit.width, c.box.width);
    EXPECT_LE(fit.height, c.box.height);
  }
  // The overload that takes an image must give what the size overload gives for that image's own
  // size.
  const auto image = NSImage::imageWithSize({200, 100});
  EXPECT_EQ(NSImageAdditional::scaledSizeToFitSize(*image, {300, 100}), (Size{200, 100}));
}

TEST(ImageCategorySizes, CoverFillsTheBoxWithTheAspectRatioKept) {
  struct Case {
    Size image, box, cover;
  };
  // Here the larger scale wins: 100 × 200 on 300 × 100 needs 3 for the width and 0.5 for the
  // height, so it becomes 300 × 600 and overhangs the box vertically. An empty picture stays
  // empty.
  const std::vector<Case> cases = {
      {{200, 100}, {100, 100}, {200, 100}}, {{100, 200}, {100, 100}, {100, 200}},
      {{200, 100}, {300, 100}, {300, 150}}, {{100, 200}, {300, 100}, {300, 600}},
      {{200, 100}, {100, 300}, {600, 300}}, {{300, 300}, {300, 200}, {300, 300}},
      {{0, 0}, {100, 100}, {0, 0}},
  };
  for (const Case& c : cases) {
    const Size cover = NSImageAdditional::scaledSizeToCoverSize(c.image, c.box);
    EXPECT_EQ(cover, c.cover) << c.image.width << "x" << c.image.height << " on " << c.box.width
                              << "x" << c.box.height;
  }
}

// Both pictures already cover the 2 × 2 box at scale 1, so nothing is resampled and the colours
// can be compared exactly. Only the choice of which two columns or rows to cut away is left to the
// alignment.
TEST(ImageCategoryScaling, CoverShowsThePartTheAlignmentPicks) {
  // Columns 0..3 of a 4 × 2 picture on a 2 × 2 box, rows 0..3 of a 2 × 4 one.
  const auto wide = picture(xrgb(4, 2, [](int x, int) { return Rgb{uint8_t(50 * x), 0, 0}; }));
  const auto tall = picture(xrgb(2, 4, [](int, int y) { return Rgb{0, uint8_t(50 * y), 0}; }));
  struct Case {
    int align;
    int firstColumn; // of the wide picture, shown at the box's left
    int firstRow;    // of the tall picture, shown at the box's top
  };
  // A first column of 0, 1 or 2 means left, centre or right, and a first row of 0, 1 or 2 means
  // top, centre or bottom. So 0 is centred, 1 is top centre, 2 top left, 3 top right, 4 left, 5
  // bottom centre, 6 bottom left, 7 bottom right and 8 right. The unknown value 42 lands at the
  // bottom left, like 6.
  const std::vector<Case> cases = {{0, 1, 1}, {1, 1, 0}, {2, 0, 0}, {3, 2, 0}, {4, 0, 1},
                                   {5, 1, 2}, {6, 0, 2}, {7, 2, 2}, {8, 2, 1}, {42, 0, 2}};
  for (const Case& c : cases) {
    const auto a = NSImageAdditional::scaledImageToCoverSizeWithInterpolation(
        *wide, {2, 2}, InterpolationQuality::High, false, c.align);
    const auto b = NSImageAdditional::scaledImageToCoverSizeWithInterpolation(
        *tall, {2, 2}, InterpolationQuality::High, false, c.align);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), (Size{2, 2}));
    // The opposite corners (0, 0) and (1, 1) together show that two neighbouring columns or rows
    // are visible, unscaled. For align 3 the wide picture shows reds 100 and 150.
    EXPECT_EQ(colourAt(a->CGImage(), 0, 0)[0], 50 * c.firstColumn) << "align " << c.align;
    EXPECT_EQ(colourAt(a->CGImage(), 1, 1)[0], 50 * (c.firstColumn + 1)) << "align " << c.align;
    EXPECT_EQ(colourAt(b->CGImage(), 0, 0)[1], 50 * c.firstRow) << "align " << c.align;
    EXPECT_EQ(colourAt(b->CGImage(), 1, 1)[1], 50 * (c.firstRow + 1)) << "align " << c.align;
  }
  // The short form rounds the box first.
  const auto rounded = NSImageAdditional::scaledImageToCoverSize(*wide, {2.4, 1.6});
  ASSERT_TRUE(rounded);
  EXPECT_EQ(rounded->size(), (Size{2, 2}));
  // A box with a zero side gives no image at all, not an empty one.
  EXPECT_FALSE(NSImageAdditional::scaledImageToCoverSize(*wide, {0, 2}));
}

TEST(ImageCategoryScaling, FitCentresThePictureInTheBox) {
  const auto image = picture(xrgb(4, 2, [](int, int) { return Rgb{200, 100, 50}; }));
  const auto fitted = NSImageAdditional::scaledImageToFitSize(*image, {4, 4});
  ASSERT_TRUE(fitted);
  // RGBA8 keeps the alpha, which colourAt would discard, and the alpha is what tells the margin
  // from the picture.
  const ImageRef rgba = fitted->CGImage()->converted(PixelLayout::RGBA8);
  ASSERT_EQ(rgba->width(), 4);
  ASSERT_EQ(rgba->height(), 4);
  for (int y = 0; y < 4; ++y) {
    const uint8_t* p = rgba->row(y);
    // The 4 × 2 picture fits at scale 1 and leaves two spare rows, one above and one below, so
    // rows 0 and 3 must be fully transparent.
    const bool inside = y == 1 || y == 2;
    EXPECT_EQ(p[3], inside ? 255 : 0) << "row " << y;
    if (inside) {
      EXPECT_EQ((Rgb{p[0], p[1], p[2]}), (Rgb{200, 100, 50}));
    }
  }
}

// ---- orientation -------------------------------------------------------------------------------

TEST(ImageCategoryOrientation, AllEightOrientationsOfAThreeByTwoPicture) {
  // The sides differ so that a mapping that mixes up width and height shows in the size or the
  // colours.
  const int W = 3, H = 2;
  const ImageRef source = xrgb(W, H, distinct);
  // Where each output pixel comes from, by the meaning of the EXIF orientation values.
  using Source = std::function<std::array<int, 2>(int x, int y)>;
  // Indexed by the orientation value itself, so entry 0 is an empty placeholder that must not be
  // called. Each function goes backwards, from an output pixel to its source. For orientation 6,
  // output (0, 0) comes from source (0, 1): the bottom left corner moves to the top left, a
  // quarter turn clockwise.
  const std::array<Source, 9> from = {
      Source{},
      [](int x, int y) {
        return std::array{x, y};
      },
      [=](int x, int y) {
        return std::array{W - 1 - x, y};
      },
      [=](int x, int y) {
        return std::array{W - 1 - x, H - 1 - y};
      },
      [=](int x, int y) {
        return std::array{x, H - 1 - y};
      },
      [](int x, int y) {
        return std::array{y, x};
      },
      [=](int x, int y) {
        return std::array{y, H - 1 - x};
      },
      [=](int x, int y) {
        return std::array{W - 1 - y, H - 1 - x};
      },
      [=](int x, int y) {
        return std::array{W - 1 - y, x};
      },
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    NSImage image;
    ASSERT_TRUE(NSImageAdditional::initWithCGImageOrientation(image, source, orientation));
    const ImageRef upright = image.CGImage();
    // Orientations 5 to 8 swap rows and columns, so a 3 × 2 source comes out 2 × 3.
    const bool turned = orientation >= 5;
    ASSERT_EQ(upright->width(), turned ? H : W) << orientation;
    ASSERT_EQ(upright->height(), turned ? W : H) << orientation;
    EXPECT_EQ(image.size(), (Size{double(upright->width()), double(upright->height())}));
    for (int y = 0; y < upright->height(); ++y)
      for (int x = 0; x < upright->width(); ++x) {
        const auto [sx, sy] = from[orientation](x, y);
        EXPECT_EQ(colourAt(upright, x, y), distinct(sx, sy))
            << "orientation " << orientation << " at " << x << "," << y;
      }
  }
  // An orientation outside 1 to 8 is treated as upright, so pixel (2, 0) stays where it was. A
  // null bitmap is refused.
  NSImage unknown;
  ASSERT_TRUE(NSImageAdditional::initWithCGImageOrientation(unknown, source, -1));
  EXPECT_EQ(colourAt(unknown.CGImage(), 2, 0), distinct(2, 0));
  EXPECT_FALSE(NSImageAdditional::initWithCGImageOrientation(unknown, nullptr, 1));
}

TEST(ImageCategoryOrientation, DeepBitmapsKeepTheirDepthAndValues) {
  // A 3 × 2 RGBA16 and a float bitmap, opaque, turned by orientation 6.
  std::vector<uint16_t> deep(3 * 2 * 4);
  std::vector<float> real(3 * 2 * 4);
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 3; ++c) {
      // None of these values is a multiple of 257, so a detour through 8 bits would change them
      // and fail the exact comparison below.
      deep[i * 4 + c] = uint16_t(1000 * i + 300 * c + 7);
      real[i * 4 + c] = 0.1f * float(i) + 0.03f * float(c);
    }
    // Full alpha makes premultiplied and plain colours the same, so the values can be compared
    // without regard to alpha handling.
    deep[i * 4 + 3] = 65535;
    real[i * 4 + 3] = 1.0f;
  }
  auto bytesOf = [](const auto& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(values[0]));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
  };
  // The strides are three pixels of four channels: 3 * 4 * 2 = 24 bytes for 16-bit values and 3 *
  // 4 * 4 = 48 for floats.
  const ImageRef sixteen = Image::create(3, 2, PixelLayout::RGBA16, 24, bytesOf(deep));
  const ImageRef floats = Image::create(3, 2, PixelLayout::RGBAFloat, 48, bytesOf(real));
  NSImage a, b;
  ASSERT_TRUE(NSImageAdditional::initWithCGImageOrientation(a, sixteen, 6));
  ASSERT_TRUE(NSImageAdditional::initWithCGImageOrientation(b, floats, 6));
  const ImageRef ua = a.CGImage(), ub = b.CGImage();
  ASSERT_EQ(ua->layout(), PixelLayout::RGBA16);
  ASSERT_EQ(ub->layout(), PixelLayout::RGBAFloat);
  ASSERT_EQ(ua->width(), 2);
  ASSERT_EQ(ua->height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      // The 2 is the source height and the 3 its width. Output (0, 0) gives index 3, the first
      // pixel of the source's lower row.
      const int sourceIndex = (2 - 1 - x) * 3 + y; // pixel (y, H-1-x) of the source
      const auto* p16 = reinterpret_cast<const uint16_t*>(ua->row(y)) + x * 4;
      const auto* pf = reinterpret_cast<const float*>(ub->row(y)) + x * 4;
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(p16[c], deep[sourceIndex * 4 + c]) << x << "," << y << " c" << c;
        EXPECT_FLOAT_EQ(pf[c], real[sourceIndex * 4 + c]) << x << "," << y << " c" << c;
      }
    }
}

// ---- conversions from Core Image ---------------------------------------------------------------

class ImageCategoryConversion : public ::testing::Test {
protected:
  // Must stay declared before ci_, whose initialiser reads it; members are initialised in order of
  // declaration.
  ImageRef source_ = xrgb(3, 2, distinct);
  coreimage::CIImageRef ci_ = coreimage::CIImage::imageWithCGImage(source_);
};

TEST_F(ImageCategoryConversion, EightSixteenAndThirtyTwoBitsCarryTheSameColours) {
  // The requested depth picks the layout of the result: 8 gives XRGB8, 16 gives RGBA16 and 32
  // gives float.
  NSImage eight, twelve, sixteen, real;
  ASSERT_TRUE(NSImageAdditional::initWithCIImage(eight, ci_, 8));
  ASSERT_TRUE(NSImageAdditional::initWithCIImage(twelve, ci_, 12)); // works as 8
  ASSERT_TRUE(NSImageAdditional::initWithCIImage(sixteen, ci_, 16));
  ASSERT_TRUE(NSImageAdditional::initWithCIImage(real, ci_, 32));
  EXPECT_EQ(eight.CGImage()->layout(), PixelLayout::XRGB8);
  EXPECT_EQ(twelve.CGImage()->layout(), PixelLayout::XRGB8);
  EXPECT_EQ(sixteen.CGImage()->layout(), PixelLayout::RGBA16);
  EXPECT_EQ(real.CGImage()->layout(), PixelLayout::RGBAFloat);
  EXPECT_EQ(eight.size(), (Size{3, 2}));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const Rgb expected = distinct(x, y);
      EXPECT_EQ(colourAt(eight.CGImage(), x, y), expected);
      EXPECT_EQ(colourAt(twelve.CGImage(), x, y), expected);
      const auto* p16 = reinterpret_cast<const uint16_t*>(sixteen.CGImage()->row(y)) + x * 4;
      const auto* pf = reinterpret_cast<const float*>(real.CGImage()->row(y)) + x * 4;
      for (int c = 0; c < 3; ++c) {
        // Multiplying by 257 widens 8 bits to 16 exactly, since 255 * 257 = 65535; a red of 10
        // becomes 2570.
        EXPECT_EQ(p16[c], expected[c] * 257);
        EXPECT_NEAR(pf[c], expected[c] / 255.0f, 1e-6f);
      }
      EXPECT_EQ(p16[3], 65535);
      EXPECT_EQ(pf[3], 1.0f);
    }
}

TEST_F(ImageCategoryConversion, UnsupportedDepthsAndImagesGiveNothing) {
  NSImage image;
  // Gives the image a recognisable size, so the check after the failed call can tell that it was
  // left alone.
  ASSERT_TRUE(image.initWithSize({7, 7}));
  // Capturing has to start before the call that prints and ends with GetCapturedStdout. The text
  // is compared whole, including the line break.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(NSImageAdditional::initWithCIImage(image, ci_, 24));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wrong bits per component: 24\n");
  EXPECT_EQ(image.size(), (Size{7, 7})); // unchanged
  EXPECT_FALSE(NSImageAdditional::initWithCIImage(image, nullptr, 8));
  // A plain colour image in Core Image has infinite extent, so there is no finite bitmap to render
  // it into, and both entry points must refuse it.
  const auto everywhere = coreimage::CIImage::imageWithColor(graphics::Color::white());
  EXPECT_FALSE(NSImageAdditional::initWithCIImage(image, everywhere, 8));
  EXPECT_FALSE(NSImageAdditional::imageWithCIImage(everywhere));
  EXPECT_FALSE(NSImageAdditional::imageWithCIImage(nullptr));
}

// The shift moves the picture to x 5..8 and y 3..5, clear of the 3 × 2 area at the origin.
// Rendering from the origin instead of from the image's own extent would therefore miss all its
// pixels.
TEST_F(ImageCategoryConversion, AnImageAwayFromTheOriginRendersItsOwnPixels) {
  const auto moved =
      ci_->imageByApplyingTransform(graphics::AffineTransform::makeTranslation(5, 3));
  NSImage image;
  ASSERT_TRUE(NSImageAdditional::initWithCIImage(image, moved, 8));
  const auto bitmap = NSImageAdditional::imageWithCIImage(moved);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->size(), (Size{3, 2}));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(colourAt(image.CGImage(), x, y), distinct(x, y));
      EXPECT_EQ(colourAt(bitmap->CGImage(), x, y), distinct(x, y));
    }
}

TEST_F(ImageCategoryConversion, BlendWithMaskOfOneOrZeroGivesOneInputsBytes) {
  const ImageRef back = xrgb(3, 2, [](int x, int y) {
    return Rgb{uint8_t(255 - 40 * x), uint8_t(17 * y + 1), uint8_t(99 + x + y)};
  });
  // Builds a grey mask of a single level. At 255 the filter must return the input image, at 0 the
  // background.
  auto blend = [&](uint8_t maskLevel) {
    const ImageRef mask = xrgb(3, 2, [=](int, int) {
      return Rgb{maskLevel, maskLevel, maskLevel};
    });
    auto filter = coreimage::CIFilter::filterWithName("CIBlendWithMask");
    filter->setValue("inputImage", ci_);
    filter->setValue("inputBackgroundImage", coreimage::CIImage::imageWithCGImage(back));
    filter->setValue("inputMaskImage", coreimage::CIImage::imageWithCGImage(mask));
    return filter->outputImage();
  };
  // Both depths are tested because the blend must be exact in each: at the two ends of the mask,
  // even a small rounding error would change a 16-bit value.
  for (const int depth : {8, 16}) {
    NSImage foreground, background;
    ASSERT_TRUE(NSImageAdditional::initWithCIImage(foreground, blend(255), depth));
    ASSERT_TRUE(NSImageAdditional::initWithCIImage(background, blend(0), depth));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        if (depth == 8) {
          EXPECT_EQ(colourAt(foreground.CGImage(), x, y), distinct(x, y));
          EXPECT_EQ(colourAt(background.CGImage(), x, y), colourAt(back, x, y));
        } else {
          const auto* f = reinterpret_cast<const uint16_t*>(foreground.CGImage()->row(y)) + x * 4;
          const auto* b = reinterpret_cast<const uint16_t*>(background.CGImage()->row(y)) + x * 4;
          for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(f[c], distinct(x, y)[c] * 257);
            EXPECT_EQ(b[c], colourAt(back, x, y)[c] * 257);
          }
        }
      }
  }
}

TEST(ImageCategoryOptions, TurningOffColourConversionSetsTheWorkingSpaceToNull) {
  const foundation::Value options(foundation::Dictionary{{"kCIContextUseSoftwareRenderer", true}});
  const foundation::Value turned =
      CIContextAdditional::turnOffColorSpaceConversionFromOptions(options);
  // The key must be present and hold an explicit null, which is different from being absent; hence
  // one check for presence and one for the value.
  ASSERT_TRUE(turned.get("kCIContextWorkingColorSpace"));
  EXPECT_TRUE(turned.get("kCIContextWorkingColorSpace")->isNull());
  EXPECT_EQ(*turned.get("kCIContextUseSoftwareRenderer"), foundation::Value(true));
  // The caller's options stay unchanged, because the helper returns a changed copy. Empty options
  // gain the key as well.
  EXPECT_FALSE(options.contains("kCIContextWorkingColorSpace"));
  EXPECT_TRUE(CIContextAdditional::turnOffColorSpaceConversionFromOptions({}).contains(
      "kCIContextWorkingColorSpace"));
}

// ---- black pictures and trimming
// ------------------------------------------------------------------

TEST(ImageCategoryBlack, EveryPixelIsCheckedWhateverThePointSize) {
  const ImageRef black = xrgb(4, 4, [](int, int) { return Rgb{0, 0, 0}; });
  // Differs from black by a single step of blue in the last pixel, so it is caught only if the
  // last row and column are read and no tolerance is applied.
  const ImageRef dot = xrgb(4, 4, [](int x, int y) {
    return x == 3 && y == 3 ? Rgb{0, 0, 1} : Rgb{0, 0, 0};
  });
  EXPECT_TRUE(NSImageAdditional::isBlackColorImage(*picture(black)));
  EXPECT_FALSE(NSImageAdditional::isBlackColorImage(*picture(dot)));
  // Shown at 2 × 2 points, the last pixel still counts; shown larger, nothing beyond the
  // pixels is read.
  EXPECT_FALSE(NSImageAdditional::isBlackColorImage(*picture(dot, {2, 2})));
  EXPECT_TRUE(NSImageAdditional::isBlackColorImage(*picture(black, {40, 40})));
  // An image without a bitmap does not count as black.
  EXPECT_FALSE(NSImageAdditional::isBlackColorImage(NSImage()));
  // Two pixels of four bytes. The 9 sits in byte 0 of the first, which is not a colour, so that
  // pixel is black; the second has a green of 1 and is not.
  const uint8_t pixels[] = {9, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_TRUE(NSImageAdditional::checkBlackColorInPixelX(0, 0, 2, pixels, 4));
  EXPECT_FALSE(NSImageAdditional::checkBlackColorInPixelX(1, 0, 2, pixels, 4));
}

TEST(ImageCategoryTrimming, BlackAndTransparentMarginsAreCutAway) {
  // Content in columns 1..3 and rows 1..2 (from the top) of a 5 × 4 picture.
  const ImageRef framed = xrgb(5, 4, [](int x, int y) {
    // Red carries the column and green the row, so the corners read back below show where the cut
    // was made: trimmed pixel (0, 0) is source pixel (1, 1), with colour 101, 1, 0.
    const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
    return inside ? Rgb{uint8_t(100 + x), uint8_t(y), 0} : Rgb{0, 0, 0};
  });
  // Filled by each trimming call in turn, so it has to be checked before the next call overwrites
  // it.
  Rect kept;
  const auto trimmed =
      NSImageAdditional::imageByRemovingBlackAreasWithFinalRect(*picture(framed), &kept);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(kept, Rect(1, 1, 3, 2)); // y-up: one margin row below
  EXPECT_EQ(trimmed->size(), (Size{3, 2}));
  EXPECT_EQ(colourAt(trimmed->CGImage(), 0, 0), (Rgb{101, 1, 0}));
  EXPECT_EQ(colourAt(trimmed->CGImage(), 2, 1), (Rgb{103, 2, 0}));

  // Alpha up to 0.01 is margin; 3/255 is not.
  std::vector<uint8_t> rgba(4 * 3 * 4, 0);
  // 3/255 is about 0.0118, just over the limit, while 2/255 is about 0.0078 and stays under it.
  // Only this pixel survives, which makes the kept area 1 × 1.
  rgba[(1 * 4 + 2) * 4 + 3] = 3; // pixel (2, 1)
  rgba[(2 * 4 + 1) * 4 + 3] = 2; // pixel (1, 2): still margin
  rgba[(0 * 4 + 0) * 4 + 3] = 1; // pixel (0, 0): margin
  const ImageRef faint = Image::create(4, 3, PixelLayout::RGBA8, 16, rgba);
  const auto cut =
      NSImageAdditional::imageByRemovingTransparentAreasWithFinalRect(*picture(faint), &kept);
  ASSERT_TRUE(cut);
  EXPECT_EQ(kept, Rect(2, 1, 1, 1));
  EXPECT_EQ(cut->size(), (Size{1, 1}));

  // With nothing to keep, the call still returns an image, but one without a bitmap, and the
  // rectangle is empty. An input that has no bitmap to begin with returns null instead, so callers
  // must tell the two results apart.
  const ImageRef black = xrgb(3, 3, [](int, int) { return Rgb{0, 0, 0}; });
  const auto nothing =
      NSImageAdditional::imageByRemovingBlackAreasWithFinalRect(*picture(black), &kept);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(kept.isEmpty());
  EXPECT_FALSE(nothing->CGImage());
  EXPECT_FALSE(NSImageAdditional::imageByRemovingBlackAreasWithFinalRect(NSImage(), &kept));
}

// ---- saving ------------------------------------------------------------------------------------

TEST(ImageCategorySaving, SavedFilesReadBackWithTheirTypes) {
  testsupport::TempDir dir;
  const auto image = picture(xrgb(3, 2, distinct));
  // Holding the save function as a pointer lets one loop cover the three formats. The exact flag
  // is false for JPEG, whose lossy compression may change the colours, so only its type and size
  // are checked.
  struct Case {
    const char* file;
    bool (*save)(const NSImage&, const std::string&, foundation::Error*);
    const char* type;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"a.jpg", &NSImageAdditional::saveJPEGPath, "public.jpeg", false},
      {"a.png", &NSImageAdditional::savePNGPath, "public.png", true},
      {"a.tif", &NSImageAdditional::saveTIFFPath, "public.tiff", true}};
  for (const Case& c : cases) {
    foundation::Error error;
    ASSERT_TRUE(c.save(*image, dir.file(c.file), &error)) << c.file << ": " << error.message;
    // The type is read from the saved file, so it shows the format that was actually written.
    const auto source = imageio::ImageSource::createWithPath(dir.file(c.file));
    ASSERT_TRUE(source) << c.file;
    EXPECT_EQ(source->type(), c.type);
    const ImageRef back = source->imageAtIndex(0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 3);
    EXPECT_EQ(back->height(), 2);
    if (c.exact) {
      // The far corner pixel is compared, which would also show swapped rows or columns.
      EXPECT_EQ(colourAt(back, 2, 1), distinct(2, 1)) << c.file;
    }
  }
  // Saving an image without a bitmap must fail and leave a message in the error. Saving into a
  // directory that does not exist must fail too, so the helper does not create directories.
  foundation::Error error;
  EXPECT_FALSE(NSImageAdditional::savePNGPath(NSImage(), dir.file("empty.png"), &error));
  EXPECT_FALSE(error.message.empty());
  EXPECT_FALSE(NSImageAdditional::savePNGPath(*image, dir.file("missing/a.png"), &error));
}
