/*
 * Runs the command-line render tool as a child process and checks what --mask does to its output.
 * Each test writes its input pictures to a temporary directory, spawns the tool and checks its
 * exit code; the mask comparison then reads the written files back as plain bytes. The tests are
 * compiled in only if the build defines LUMI_RENDER_TOOL, the path of the tool.
 */
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the tool
// inherits the test's environment.
extern char** environ;

#ifdef LUMI_RENDER_TOOL

namespace {

// lumiscope-render --mask: the render goes through the effect manager's delegate path and
// its mask; an all-white mask must give the plain render, an all-black one the input.
class RenderToolMaskTest : public ::testing::Test {
protected:
  // Returns the tool's exit code, or -1 if it could not be started or did not exit normally.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), LUMI_RENDER_TOOL);
    // These pointers lead into the strings of args, so args must not change after this until the
    // tool has been spawned.
    std::vector<char*> argv;
    for (std::string& s : args)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, LUMI_RENDER_TOOL, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The callback gives R, G and B for c = 0 to 2; the fourth byte is always 255. It is a plain
  // function pointer, so a lambda passed here cannot capture anything.
  std::string writePng(const std::string& name, int width, int height,
                       uint8_t (*channel)(int x, int y, int c)) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c)
          pixels[(size_t(y) * width + x) * 4 + c] = c == 3 ? 255 : channel(x, y, c);
    auto image = graphics::Image::create(width, height, graphics::PixelLayout::RGBX8,
                                         size_t(width) * 4, std::move(pixels));
    const std::string path = dir.file(name);
    auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypePNG);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(destination, nullptr);
    if (destination) {
      destination->addImage(image);
      EXPECT_TRUE(destination->finalize());
    }
    return path;
  }

  // The X,R,G,B bytes of a file, or nothing.
  static std::vector<uint8_t> pixelsOf(const std::string& path) {
    auto source = imageio::ImageSource::createWithPath(path);
    graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
    if (!image) return {};
    graphics::ImageRef xrgb = image->converted(graphics::PixelLayout::XRGB8);
    // Rows are copied one by one, width * 4 bytes each, so any padding between rows stays out of
    // the comparison.
    std::vector<uint8_t> bytes;
    for (int y = 0; y < xrgb->height(); ++y)
      bytes.insert(bytes.end(), xrgb->row(y), xrgb->row(y) + size_t(xrgb->width()) * 4);
    return bytes;
  }

  testsupport::TempDir dir;
};

TEST_F(RenderToolMaskTest, WhiteMaskGivesThePlainRenderAndBlackTheInput) {
  // The largest values are 47 * 5 = 235, 35 * 7 = 245 and (47 + 35) * 3 = 246, so no channel wraps
  // around.
  const std::string input = writePng("in.png", 48, 36, [](int x, int y, int c) {
    return uint8_t(c == 0 ? x * 5 : c == 1 ? y * 7 : (x + y) * 3);
  });
  // Twice the input's size in both directions, so the mask has to be fitted to the picture; the
  // black one matches it exactly.
  const std::string white =
      writePng("white.png", 96, 72, [](int, int, int) { return uint8_t(255); });
  const std::string black = writePng("black.png", 48, 36, [](int, int, int) { return uint8_t(0); });

  for (const bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "preview" : "full size");
    std::vector<std::string> render{"--effect", "Invert Image"};
    if (preview) render.push_back("--preview");
    auto with = [&](std::vector<std::string> extra, const std::string& output) {
      std::vector<std::string> args = render;
      args.insert(args.end(), extra.begin(), extra.end());
      args.push_back(input);
      args.push_back(dir.file(output));
      return run(args);
    };
    ASSERT_EQ(with({}, "plain.png"), 0);
    ASSERT_EQ(with({"--mask", white}, "white-out.png"), 0);
    ASSERT_EQ(with({"--mask", black}, "black-out.png"), 0);
    const std::vector<uint8_t> plain = pixelsOf(dir.file("plain.png"));
    // An unreadable file gives an empty list, and two empty lists would compare equal below.
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(plain, pixelsOf(input));
    EXPECT_EQ(pixelsOf(dir.file("white-out.png")), plain);
    EXPECT_EQ(pixelsOf(dir.file("black-out.png")), pixelsOf(input));
  }
}

TEST_F(RenderToolMaskTest, MaskIsRefusedForPresetsAndAMissingMaskFileFails) {
  const std::string input = writePng("in.png", 8, 8, [](int, int, int) { return uint8_t(9); });
  // Exit code 2 stands for refused arguments, 3 for a mask file that cannot be read.
  EXPECT_EQ(run({"--preset", "p.plist", "--mask", input, input, dir.file("o.png")}), 2);
  EXPECT_EQ(
      run({"--effect", "Invert Image", "--mask", dir.file("none.png"), input, dir.file("o.png")}),
      3);
}

} // namespace

#endif
