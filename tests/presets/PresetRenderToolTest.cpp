/*
 * Runs the built lumiscope-render program as a child process and judges it by exit status, error
 * text and output pixels. SetUp finds the tool and writes a generated photo, and run() starts the
 * tool, waits for it and collects the result. Everything passes between the runs as files in the
 * fixture's temporary folder. One test compares a preset with the same looks given as options in
 * two runs; the other feeds in unusable presets and option mixes.
 */
#include "PresetTestSupport.h"

#include "effects/RegisterEffects.h"
#include "engine/PostProcessesManager.h"
#include "engine/PresetArchive.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/EffectHarness.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

// POSIX leaves this declaration to the program; run() passes it on so that the child gets the same
// environment as the test.
extern char** environ;

namespace {

using namespace presets_test;
using foundation::Array;
using foundation::Value;

// The status stays -1 when the tool could not be started or was ended by a signal, a value no real
// exit status (0 to 255) can take.
struct ToolRun {
  int status = -1;
  std::string err;
};

// The renderer of this build tree: under LUMI_BINARY_DIR, else beside the tests' folder.
std::string renderToolPath() {
  const std::string relative = "tools/render/lumiscope-render";
  // When the variable is set it decides alone, even if no tool lies there; SetUp then skips the
  // test.
  if (const char* binary = std::getenv("LUMI_BINARY_DIR"))
    return (std::filesystem::path(binary) / relative).string();
  std::error_code ec;
  // The link names the running test binary, and two steps up lead from it to the build folder:
  // /b/tests/t gives /b/tools/render/lumiscope-render. The error code form keeps a failed read
  // from throwing.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / relative).string();
}

class PresetRenderToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    tool = renderToolPath();
    // The skip returns from SetUp at once, and the test body does not run after it.
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "lumiscope-render is not built at " << tool;
    registerAllEffects();
    photo = dir.file("photo.png");
    writePhoto(photo, 48, 36);
  }

  // Takes the arguments by value because it adds the program's path in front and hands the child
  // pointers into these strings.
  ToolRun run(std::vector<std::string> args) {
    const std::string errPath = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The error text goes to a file and not a pipe, so a talkative child cannot fill a pipe and
    // hang while waitpid waits for it. Every run uses the same file, and O_TRUNC clears the text
    // of the run before.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Has to come before the pointers are collected, since the insert may move the strings and
    // leave earlier pointers dangling.
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    // The child finds the end of its arguments by this null pointer.
    argv.push_back(nullptr);
    ToolRun result;
    pid_t pid = 0;
    // posix_spawn returns an error number directly; anything but 0 means no child exists and there
    // is nothing to wait for.
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    // The error file and the output picture are complete only once the child has ended, so they
    // are read after this.
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readBytes(errPath);
    return result;
  }

  static void writePhoto(const std::string& path, int width, int height) {
    // The cast comes first so that the whole product is computed in size_t and not in int.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        // Red rises from left to right: at width 48 it runs from 0 to 47 * 255 / 48 = 249. Green
        // does the same from top to bottom, reaching 247 at height 36.
        p[0] = uint8_t(x * 255 / width);
        p[1] = uint8_t(y * 255 / height);
        // Blue changes by 7 per column and 13 per row and wraps at 256, which gives the photo fine
        // detail besides the smooth ramps: the last pixel, 47 and 35, has 784 % 256 = 16.
        p[2] = uint8_t((x * 7 + y * 13) % 256);
        p[3] = 255;
      }
    auto image = graphics::Image::create(width, height, graphics::PixelLayout::RGBX8,
                                         size_t(width) * 4, std::move(pixels));
    auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypePNG);
    ASSERT_NE(destination, nullptr);
    destination->addImage(image);
    ASSERT_TRUE(destination->finalize());
  }

  std::string tool;
  testsupport::TempDir dir;
  std::string photo;
};

TEST_F(PresetRenderToolTest, ATwoStepPresetEqualsItsLooksAppliedOneAfterTheOther) {
  struct Case {
    const char* what;
    Array steps;
    std::vector<std::string> firstLook, secondLook;
  };
  // Each case states its looks twice, as preset steps and as options. In the second case the
  // preset holds 50, -4 and 5 while the options hold 10, 1 and 1.1, the values that clamping must
  // produce.
  const Case cases[] = {
      {"values and a centre",
       {step("Sepia", {{"Param1NumberValue", 0.5f}}),
        step("Explosion", {{"Param1NumberValue", 3.0f},
                           {"Param2NumberValue", 7.0f},
                           {"CenterEffectXValueKey", 0.25f},
                           {"CenterEffectYValueKey", 0.75f}})},
       {"--effect", "Sepia", "--param1", "0.5"},
       {"--effect", "Explosion", "--param1", "3", "--param2", "7", "--center", "0.25,0.75"}},
      {"values beyond the ranges are clamped",
       {step("Explosion", {{"Param1NumberValue", 50.0f}, {"Param2NumberValue", -4.0f}}),
        step("Sepia", {{"Param1NumberValue", 5.0f}})},
       {"--effect", "Explosion", "--param1", "10", "--param2", "1"},
       {"--effect", "Sepia", "--param1", "1.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto preset = std::make_shared<CustomPreset>(c.steps, "Two looks");
    // The same preset is saved in two forms, as the root object of an archive and as a list with
    // one entry, and the tool must accept both.
    writeArchive(dir.file("single.preset"), *preset);
    ASSERT_TRUE(PresetArchive::writePresets({preset}, dir.file("presets.backup")));

    auto withFiles = [](std::vector<std::string> args, const std::string& in,
                        const std::string& out) {
      args.push_back(in);
      args.push_back(out);
      return args;
    };
    // PNG keeps pixels exactly, so passing through middle.png adds no compression loss and the
    // results can be compared for equality.
    ASSERT_EQ(run(withFiles(c.firstLook, photo, dir.file("middle.png"))).status, 0);
    ASSERT_EQ(run(withFiles(c.secondLook, dir.file("middle.png"), dir.file("chained.png"))).status,
              0);
    const std::vector<uint8_t> chained = harness::pixelsOfFile(dir.file("chained.png"));
    ASSERT_FALSE(chained.empty());
    // Guards against looks that do nothing, in which case all the results would agree with each
    // other and prove nothing.
    EXPECT_NE(chained, harness::pixelsOfFile(photo));

    for (const char* file : {"single.preset", "presets.backup"}) {
      const ToolRun r = run({"--preset", dir.file(file), photo, dir.file("preset.png")});
      // Stops on a failure, because preset.png from the pass before would still be there and could
      // match.
      ASSERT_EQ(r.status, 0) << file << ": " << r.err;
      EXPECT_EQ(harness::pixelsOfFile(dir.file("preset.png")), chained) << file;
    }
  }
}

TEST_F(PresetRenderToolTest, UnusablePresetsAndOptionsFailWithOneLineAndNoOutput) {
  const std::string file = dir.file("ok.preset");
  writeArchive(file, CustomPreset({step("Sepia")}, "Ok"));
  writeBytes(dir.file("damaged.preset"), "not a preset");
  writeArchive(dir.file("unknown.preset"), CustomPreset({step("No Such Look")}, "Unknown"));
  // The tool renders one preset, so a list with two entries and a list with none are both refused.
  ASSERT_TRUE(PresetArchive::writePresets(
      {std::make_shared<CustomPreset>(Array{}, "A"), std::make_shared<CustomPreset>(Array{}, "B")},
      dir.file("two.backup")));
  ASSERT_TRUE(PresetArchive::writePresets({}, dir.file("none.backup")));
  // Automatic processing refuses a preset without looks; so does the renderer.
  writeArchive(dir.file("empty.preset"), CustomPreset({}, "Nothing"));
  const std::string out = dir.file("out.png");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // The statuses sort the failures: 2 for a wrong command line, 3 for a preset or photo that is
  // missing or unusable, 4 for a look the tool does not know, and 6 for an output name whose type
  // it cannot write.
  const Case cases[] = {
      {{"--preset", file, "--effect", "Sepia", photo, out}, 2},
      {{"--preset", file, "--param1", "0.5", photo, out}, 2},
      {{"--preset", file, "--center", "0.5,0.5", photo, out}, 2},
      {{"--preset", file, "--preview", photo, out}, 2},
      {{"--preset", file, photo}, 2},
      {{"--preset"}, 2},
      {{"--preset", dir.file("missing.preset"), photo, out}, 3},
      {{"--preset", dir.file("damaged.preset"), photo, out}, 3},
      {{"--preset", dir.file("two.backup"), photo, out}, 3},
      {{"--preset", dir.file("none.backup"), photo, out}, 3},
      {{"--preset", dir.file("empty.preset"), photo, out}, 3},
      {{"--preset", dir.file("unknown.preset"), photo, out}, 4},
      {{"--preset", file, dir.file("missing.png"), out}, 3},
      {{"--preset", file, photo, dir.file("out.xyz")}, 6},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args)
      joined += a + " ";
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    // Counting line ends also catches an empty error text and a message followed by further lines.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << joined;
  }
}

} // namespace
