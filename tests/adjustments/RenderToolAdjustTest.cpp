// lumiscope-render --adjust, run as a user would from a shell.

#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test writes its photo into its own directory, runs the built tool through the shell and
// decodes what it saved, so results are compared as pixels and not as file bytes.
class RenderToolAdjustTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The build tree: from the environment, else two levels above this executable.
    const char* binaries = std::getenv("LUMI_BINARY_DIR");
    // With an error code, a failed read of the link gives an empty path instead of throwing out of
    // SetUp.
    std::error_code ignored;
    // The first parent_path drops the executable's name and the second its directory: /b/tests/run
    // gives /b.
    const fs::path root =
        binaries ? fs::path(binaries)
                 : fs::read_symlink("/proc/self/exe", ignored).parent_path().parent_path();
    tool = root / "tools" / "render" / "lumiscope-render";
    if (!fs::exists(tool)) GTEST_SKIP() << "lumiscope-render is not built";
  }

  // The exit status; standard error goes to `errors`.
  int run(const std::string& args) {
    // `args` goes in unquoted so that it can hold several words, which leaves the quoting of paths
    // to the caller.
    const std::string command = "'" + tool.string() + "' " + args + " > '" + dir.file("out.txt") +
                                "' 2> '" + dir.file("err.txt") + "'";
    // The call returns after the shell has ended, so err.txt is complete when it is read. The
    // redirection empties the file first, so `errors` holds the latest run alone.
    const int status = std::system(command.c_str());
    std::ifstream in(dir.file("err.txt"));
    std::ostringstream text;
    text << in.rdbuf();
    errors = text.str();
    // The status is packed by the system, with exit code 2 arriving as 512 on Linux, so it has to
    // be unpacked. A shell that did not exit normally gives -1, which no exit code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string writePhoto(int width = 30, int height = 20, const char* name = "in.tif",
                         const std::string& type = imageio::kTypeTIFF) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    // The bytes wrap and differ between channels: the second pixel, i = 4, is 28, 52, 196. A photo
    // that was already grey would prove nothing about saturation.
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = uint8_t(i * 7);
      pixels[i + 1] = uint8_t(i * 3 + 40);
      pixels[i + 2] = uint8_t(200 - i % 150);
      pixels[i + 3] = 255;
    }
    auto image = graphics::Image::create(width, height, graphics::PixelLayout::RGBX8,
                                         size_t(width) * 4, std::move(pixels));
    const std::string path = dir.file(name);
    auto destination = imageio::ImageDestination::createWithPath(path, type);
    destination->addImage(image);
    // An ASSERT cannot be used here, since it returns without a value.
    EXPECT_TRUE(destination->finalize());
    return path;
  }

  // Gives an empty vector when the file cannot be opened or decoded.
  static std::vector<uint8_t> pixels(const std::string& path) {
    auto source = imageio::ImageSource::createWithPath(path);
    const graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
    if (!image) return {};
    const auto rgbx = image->converted(graphics::PixelLayout::RGBX8);
    std::vector<uint8_t> bytes;
    // Copies width x 4 bytes of each row, so padding at the row ends never reaches the comparison.
    for (int y = 0; y < rgbx->height(); ++y)
      bytes.insert(bytes.end(), rgbx->row(y), rgbx->row(y) + size_t(rgbx->width()) * 4);
    return bytes;
  }

  fs::path tool;
  testsupport::TempDir dir;
  std::string errors;
};

} // namespace

// One run mixes a lower-case name, an upper-case name and a bare number as keys, so all three
// spellings must be accepted.
TEST_F(RenderToolAdjustTest, RendersTheNamedValues) {
  const std::string photo = writePhoto();
  const std::string same = dir.file("same.png"), grey = dir.file("grey.png");
  // Values at their defaults leave the photo as it is.
  ASSERT_EQ(run("--adjust contrast=1,TEMPERATURE=6.8,19=0.5 '" + photo + "' '" + same + "'"), 0)
      << errors;
  EXPECT_EQ(pixels(same), pixels(photo));

  ASSERT_EQ(run("--adjust saturation=0 '" + photo + "' '" + grey + "'"), 0) << errors;
  const std::vector<uint8_t> result = pixels(grey);
  // Without this check an output that failed to decode would pass the loop below with no pixels to
  // look at.
  ASSERT_EQ(result.size(), pixels(photo).size());
  for (size_t i = 0; i < result.size(); i += 4)
    ASSERT_TRUE(result[i] == result[i + 1] && result[i + 1] == result[i + 2]) << i / 4;
}

TEST_F(RenderToolAdjustTest, DefaultsSaveWhatARenderThatChangesNothingSaves) {
  const std::string photo = writePhoto();
  // Contrast 1 is the default, so the photo is saved without a render; a hair above 1 is
  // not, so it renders, yet the effect takes it as the same contrast.
  for (const std::string type : {"jpg", "png"}) {
    SCOPED_TRACE(type);
    const std::string saved = dir.file("saved." + type), rendered = dir.file("rendered." + type);
    ASSERT_EQ(run("--adjust contrast=1 '" + photo + "' '" + saved + "'"), 0) << errors;
    // The jpg round also needs both paths to encode alike, since that format changes the pixels on
    // saving.
    ASSERT_EQ(run("--adjust contrast=1.00000000001 '" + photo + "' '" + rendered + "'"), 0)
        << errors;
    // Two files that both failed to decode would compare equal as empty vectors.
    EXPECT_FALSE(pixels(saved).empty());
    EXPECT_EQ(pixels(saved), pixels(rendered));
  }
}

TEST_F(RenderToolAdjustTest, BadSettingsAreBadUsage) {
  const std::string photo = writePhoto(), out = dir.file("out.png");
  // An unknown name, a value that is no number, a missing value, an empty list, and adjustments
  // together with an effect.
  for (const std::string& args : {"--adjust bogus=1", "--adjust contrast=high", "--adjust contrast",
                                  "--adjust ''", "--adjust red=1 --effect Sepia"}) {
    EXPECT_EQ(run(args + " '" + photo + "' '" + out + "'"), 2) << args;
    EXPECT_NE(errors.find("usage:"), std::string::npos) << args;
  }
  // The runs share one output path, so a single check at the end covers them all.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(RenderToolAdjustTest, AJpegLeftAsItIsIsWrittenAsItDecodesAndNotAtAllWhenItIsCutShort) {
  // Tall enough for the encoder's bands to wait for the decoder's rows.
  const std::string photo = writePhoto(640, 1100, "in.jpg", imageio::kTypeJPEG);
  const std::string saved = dir.file("saved.jpg"), rendered = dir.file("rendered.jpg");
  ASSERT_EQ(run("--adjust contrast=1 '" + photo + "' '" + saved + "'"), 0) << errors;
  ASSERT_EQ(run("--adjust contrast=1.00000000001 '" + photo + "' '" + rendered + "'"), 0) << errors;
  EXPECT_FALSE(pixels(saved).empty());
  EXPECT_EQ(pixels(saved), pixels(rendered));

  const std::string cut = dir.file("cut.jpg");
  fs::copy_file(photo, cut);
  // The header at the front survives the cut while later rows are lost, so the file still looks
  // like a JPEG when it is opened.
  fs::resize_file(cut, fs::file_size(photo) / 2);
  // Left as it is, and rendered.
  for (const std::string adjust : {"contrast=1", "contrast=2"}) {
    SCOPED_TRACE(adjust);
    const std::string out = dir.file("out.jpg");
    EXPECT_EQ(run("--adjust " + adjust + " '" + cut + "' '" + out + "'"), 3);
    EXPECT_NE(errors.find("cannot read"), std::string::npos) << errors;
    // Both rounds use the same path, so a file left by the first would also show up in the second.
    EXPECT_FALSE(fs::exists(out));
  }
}
