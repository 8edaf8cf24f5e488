#include "engine/PhotoWriter.h"
#include "engine/TransparencyPlane.h"
#include "imageio/FormFixtures.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using graphics::PixelLayout;

// An RGB profile with Adobe RGB's primaries, as a photo would embed it.
foundation::Data wideProfile() {
  const double adobe[3][2] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
  return imageio_test::rgbProfile("Wide RGB", adobe);
}

// The properties of a photo opened from a file with `profile`.
foundation::Value propertiesWithProfile(const foundation::Data& profile) {
  foundation::Value properties = foundation::Dictionary{};
  foundation::Value blocks = foundation::Dictionary{};
  blocks["ICC"] = profile;
  properties[imageio::kImagePropertySourceMetadata] = blocks;
  return properties;
}

graphics::ImageRef picture(int width, int height, PixelLayout layout, uint8_t alpha) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = alpha;
    pixels[i + 1] = uint8_t(i / 4 % 251);
    pixels[i + 2] = uint8_t(i / 4 % 241);
    pixels[i + 3] = uint8_t(i / 4 % 239);
  }
  return graphics::Image::create(width, height, layout, size_t(width) * 4, std::move(pixels));
}

struct LeanCase {
  const char* what;
  PhotoWriter::Road road;
  const char* type;
  bool transparent;
  int width, height;
};

// The editor keeps its picture while it is saved: a save that gives the pixels the photo's
// own profile or its transparency does so a row at a time, never beside a second picture.
TEST(PhotoWriterTest, GivingBackTheProfileOrTheTransparencyMakesNoSecondPicture) {
  testsupport::TempDir dir;
  const foundation::Data profile = wideProfile();
  for (const LeanCase& c :
       {LeanCase{"a hand-back in the photo's profile", PhotoWriter::Road::HandBack,
                 imageio::kTypeJPEG, false, 6000, 4000},
        LeanCase{"a new file with the photo's transparency", PhotoWriter::Road::NewFile,
                 imageio::kTypePNG, true, 3000, 2000}}) {
    SCOPED_TRACE(c.what);
    // The document's picture, held by the editor throughout, as its ARGB opaque working form.
    const graphics::ImageRef document = picture(c.width, c.height, PixelLayout::XRGB8, 255);
    std::optional<TransparencyPlane> plane;
    if (c.transparent)
      plane = TransparencyPlane::of(picture(c.width, c.height, PixelLayout::ARGB8, 128), -1);
    ASSERT_EQ(plane.has_value(), c.transparent);
    PhotoWriter writer(c.road, dir.file(std::string("out.") + c.type), c.type);
    if (plane) writer.setTransparency(&*plane);
    testsupport::PeakMemory peak;
    if (!peak.start()) GTEST_SKIP() << "the peak memory cannot be reset here";
    foundation::Error error;
    ASSERT_TRUE(writer.write(document, propertiesWithProfile(profile), &error)) << error.message;
    const double bytes = double(c.width) * c.height * 4;
    // Rows, the encoder's buffers and the compressed file: a small part of the picture
    // (a second picture, or three for the transparency, before).
    EXPECT_LT(peak.heldBytes() / bytes, 0.3);

    auto written = imageio::ImageSource::createWithPath(dir.file(std::string("out.") + c.type));
    ASSERT_NE(written, nullptr);
    const foundation::Value properties = written->propertiesAtIndex(0);
    EXPECT_EQ(properties.get("HasAlpha") && properties.get("HasAlpha")->toBool(), c.transparent);
    const foundation::Value* name = properties.get("ProfileName");
    const bool wide = c.road != PhotoWriter::Road::NewFile;
    EXPECT_EQ(name && name->isString() && name->asString()->rfind("sRGB", 0) == 0, !wide);
  }
}

} // namespace
