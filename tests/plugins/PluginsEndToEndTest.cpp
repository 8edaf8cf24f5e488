// The host plug-ins with the real application in plug-in mode, processing automatically.
#include "FakeApertureHost.h"
#include "FakeFilterHost.h"

#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PresetArchive.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using filterhost::Document;

// An unopened file yields an empty vector rather than an error, because the stream iterators meet
// the end at once. Stream-buffer iterators are used so that whitespace bytes are not skipped.
std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns each look name into a step that holds nothing but the effect name, in the order given, and
// wraps the steps in one preset. The file name is fixed, so a test that calls this twice with the
// same directory gets the same path again. A failed write is recorded as a test failure, yet the
// path is still returned.
std::string writePreset(const testsupport::TempDir& dir, const std::vector<std::string>& looks) {
  foundation::Array steps;
  for (const std::string& look : looks) {
    foundation::Value step;
    step[CustomPresetEffectNameKey] = look;
    steps.push_back(step);
  }
  const std::string path = dir.file("looks.vxp");
  EXPECT_TRUE(
      PresetArchive::writePresets({std::make_shared<CustomPreset>(steps, "Recorded")}, path));
  return path;
}

// What the command-line renderer makes of an 8-bit RGB picture under the preset: R, G, B
// bytes per pixel.
std::vector<uint8_t> renderedByRenderer(const testsupport::TempDir& dir, const Document& document,
                                        const std::string& preset) {
  // The planar samples are interleaved into four bytes per pixel, with 255 in the unused fourth
  // byte. The cast keeps just the low eight bits, so the document has to be an 8-bit one with at
  // least three planes.
  std::vector<uint8_t> pixels;
  for (int y = 0; y < document.height; ++y)
    for (int x = 0; x < document.width; ++x)
      for (int p = 0; p < 4; ++p)
        pixels.push_back(p < 3 ? uint8_t(document.planes[p][size_t(y) * document.width + x]) : 255);
  const std::string in = dir.file("expected-in.tiff");
  const std::string out = dir.file("expected-out.tiff");
  auto destination = imageio::ImageDestination::createWithPath(in, "public.tiff");
  destination->addImage(graphics::Image::create(document.width, document.height,
                                                graphics::PixelLayout::RGBX8,
                                                size_t(document.width) * 4, std::move(pixels)),
                        {});
  // The input has to be finalized before the tool is started, since the tool reads it from disk.
  EXPECT_TRUE(destination->finalize());
  // The tool's normal output is dropped, but its error output still reaches the test log. An exit
  // status other than 0 fails the test without stopping it here.
  EXPECT_EQ(std::system(("\"" LUMI_RENDER_TOOL "\" --preset " + preset + " " + in + " " + out +
                         " >/dev/null")
                            .c_str()),
            0);
  std::vector<uint8_t> rgb;
  auto source = imageio::ImageSource::createWithPath(out);
  // A missing or unreadable result gives an empty vector, so callers check the size before they
  // index into it.
  graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
  if (!image) return rgb;
  // The output file may decode to another layout than the one written, so the pixel size and the
  // place of red come from the image. With XRGB8, red of the pixel at x = 2 in the first row is at
  // 2 * 4 + 0 + 1 = byte 9. Rows are found through bytesPerRow because they may be padded.
  const int step = graphics::bytesPerPixel(image->layout());
  const bool skipFirst = image->layout() == graphics::PixelLayout::XRGB8 ||
                         image->layout() == graphics::PixelLayout::ARGB8;
  for (int y = 0; y < image->height(); ++y)
    for (int x = 0; x < image->width(); ++x)
      for (int c = 0; c < 3; ++c)
        rgb.push_back(image->data()[size_t(y) * image->bytesPerRow() + size_t(x) * step + c +
                                    (skipFirst ? 1 : 0)]);
  return rgb;
}

class PluginsEndToEndTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Static, so that the directory outlasts the suite: the environment variable goes on pointing
    // at it until the process ends. A runtime directory that the session already provides is left
    // in place.
    static testsupport::TempDir runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }
  // Set again for each test, because a test may point the variable at a program of its own; the
  // destructor then clears it.
  PluginsEndToEndTest() { setenv("LUMISCOPE_APPLICATION", LUMISCOPE_PROGRAM, 1); }
  ~PluginsEndToEndTest() override { unsetenv("LUMISCOPE_APPLICATION"); }

  testsupport::TempDir dir_;
};

// The command-line renderer supplies the expected pixels, so the test asks for agreement between
// two routes to the same look and holds no colour values of its own.
TEST_F(PluginsEndToEndTest, TheFilterPlugInPlaysARecordedPresetThroughTheApplication) {
  filterhost::FakeFilterHost host;
  std::string error;
  ASSERT_TRUE(host.load(LUMI_FILTER_PLUGIN, &error)) << error;
  const std::string preset = writePreset(dir_, {"Sepia", "Invert Image"});
  Document document = Document::filled(96, 64, 8, 3);
  // This has to come before the run, which changes the document in place; the renderer must see
  // the untouched picture.
  const std::vector<uint8_t> expected = renderedByRenderer(dir_, document, preset);
  ASSERT_EQ(expected.size(), size_t(96 * 64 * 3));

  filterhost::RunOptions playback;
  playback.playingAction = true;
  playback.playInfo = filterDialogDontDisplay;
  playback.recordedPreset = readBytes(preset);
  const filterhost::RunReport report = host.run(document, playback);
  ASSERT_EQ(report.result, 0);
  // The expected bytes are interleaved while the document is planar: plane 1 at x = 5, y = 2 is
  // compared with byte (2 * 96 + 5) * 3 + 1 = 592. ASSERT stops at the first difference instead of
  // printing thousands.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x)
      for (int p = 0; p < 3; ++p)
        ASSERT_EQ(document.at(p, x, y), expected[(size_t(y) * 96 + x) * 3 + p])
            << p << " " << x << "," << y;

  // A selection: only what is selected changes.
  Document selected = Document::filled(96, 64, 8, 3);
  Document before = selected;
  // One mask byte per pixel: 0 is unselected, 255 fully selected. The selected block covers x 0 to
  // 39 and y 16 to 47, so the probe at (80, 5) lies outside it and the one at (10, 20) inside.
  selected.selection.assign(96 * 64, 0);
  for (int y = 16; y < 48; ++y)
    for (int x = 0; x < 40; ++x)
      selected.selection[size_t(y) * 96 + x] = 255;
  ASSERT_EQ(host.run(selected, playback).result, 0);
  EXPECT_EQ(selected.at(0, 80, 5), before.at(0, 80, 5));
  EXPECT_NE(selected.at(0, 10, 20), before.at(0, 10, 20));
  // Checked after both runs, so a handle left over from either of them shows up here.
  EXPECT_EQ(host.liveHandles(), 0);
}

// A recorded action over a document above the editor's working size: without a window the
// look is rendered at the document's own size, and the document takes it.
TEST_F(PluginsEndToEndTest, SilentPlaybackOverALargeDocumentTakesTheLook) {
  filterhost::FakeFilterHost host;
  std::string error;
  ASSERT_TRUE(host.load(LUMI_FILTER_PLUGIN, &error)) << error;
  const std::string preset = writePreset(dir_, {"Invert Image"});
  Document document = Document::filled(8000, 6000, 8, 3);
  // Three corners and the centre stand for 48 million pixels, which avoids keeping a second copy
  // of the document. The far corners would show a result that stops short of the full width or
  // height.
  const std::vector<std::pair<int, int>> probes{{0, 0}, {7999, 0}, {4000, 3000}, {7999, 5999}};
  std::vector<int> before;
  for (const auto& [x, y] : probes)
    for (int p = 0; p < 3; ++p)
      before.push_back(document.at(p, x, y));

  filterhost::RunOptions playback;
  playback.playingAction = true;
  playback.playInfo = filterDialogDontDisplay;
  playback.recordedPreset = readBytes(preset);
  ASSERT_EQ(host.run(document, playback).result, 0);
  // Walks the saved samples in the order they were stored, three per probe. An inverted sample may
  // be off by 2: a value of 40 has to come out between 213 and 217.
  size_t i = 0;
  for (const auto& [x, y] : probes)
    for (int p = 0; p < 3; ++p, ++i)
      EXPECT_NEAR(document.at(p, x, y), 255 - before[i], 2) << p << " " << x << "," << y;
}

TEST_F(PluginsEndToEndTest, ADamagedPresetLeavesTheDocumentAsItWas) {
  filterhost::FakeFilterHost host;
  std::string error;
  ASSERT_TRUE(host.load(LUMI_FILTER_PLUGIN, &error)) << error;
  Document document = Document::filled(32, 32, 16, 3);
  // A full copy taken before the run, since the run works on the document itself.
  const Document before = document;
  filterhost::RunOptions playback;
  playback.playingAction = true;
  playback.playInfo = filterDialogDontDisplay;
  // Three bytes that form no preset file. The plug-in has to answer with the cancel code and leave
  // the planes alone, here on a 16-bit document.
  playback.recordedPreset = std::vector<uint8_t>{'n', 'o', 't'};
  EXPECT_EQ(host.run(document, playback).result, filterErrUserCanceled);
  EXPECT_EQ(document.planes, before.planes);
}

// The photo manager's plug-in starts the application through the bridge with its own fixed
// arguments; a stand-in for the installed program adds the preset and automatic processing.
TEST_F(PluginsEndToEndTest, ThePhotoManagerPlugInEditsAVersionThroughTheBridge) {
  // The private bus is static so that it outlives the test body and the address in the environment
  // stays valid. If the test is repeated in the same process, the running daemon is used again.
  static QProcess bus;
  if (bus.state() == QProcess::NotRunning) {
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    // The daemon prints its address once it is listening, so waiting for output also waits for the
    // bus. The line end has to be trimmed off before the address is usable.
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed().constData(), 1);
  }
  const std::string preset = writePreset(dir_, {"Invert Image"});
  const fs::path program = dir_.path() / "lumiscope";
  // The script passes on the plug-in's arguments and then adds its own. With exec the application
  // takes over the shell's process, so whoever started the script is watching the application
  // itself. The temporary stream closes at the end of the statement, before the file is made
  // executable and run.
  std::ofstream(program) << "#!/bin/sh\nexec \"" LUMISCOPE_PROGRAM "\" \"$@\" -QVPresetPath \""
                         << preset << "\" -QVShouldProcessAutomatically\n";
  fs::permissions(program, fs::perms::owner_all);
  setenv("LUMISCOPE_APPLICATION", program.c_str(), 1);

  // The space and the brackets in the name check that the path reaches the application in one
  // piece.
  const std::string editable = dir_.file("Harbour (edit).tiff");
  Document picture = Document::filled(40, 30, 8, 3);
  {
    std::vector<uint8_t> pixels(40 * 30 * 4, 200);
    auto destination = imageio::ImageDestination::createWithPath(editable, "public.tiff");
    destination->addImage(
        graphics::Image::create(40, 30, graphics::PixelLayout::RGBX8, 160, std::move(pixels)), {});
    ASSERT_TRUE(destination->finalize());
  }
  // The file is edited in place, so its bytes are kept before the session for comparison.
  const std::vector<uint8_t> original = readBytes(editable);
  aperturehost::FakeApertureHost host;
  std::string error;
  ASSERT_TRUE(host.load(LUMI_APERTURE_PLUGIN, &error)) << error;
  ASSERT_TRUE(host.createPlugin());
  host.editManager().versions.push_back({"V1", editable, ""});
  host.editManager().selected = {"V1"};
  EXPECT_EQ(host.runEditSession(60), aperturehost::FakeApertureHost::Outcome::Ended);
  EXPECT_NE(readBytes(editable), original);
  // Different bytes alone would also be seen for a broken file, so the result is decoded again and
  // its width checked.
  auto source = imageio::ImageSource::createWithPath(editable);
  ASSERT_NE(source, nullptr);
  graphics::ImageRef edited = source->imageAtIndex(0);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->width(), 40);

  // A preset that cannot be used: the application leaves the file and the edit is cancelled.
  std::ofstream(preset) << "damaged";
  // The script names the preset by path, so overwriting the contents is enough for the next
  // session to meet the damaged one.
  const std::vector<uint8_t> now = readBytes(editable);
  EXPECT_EQ(host.runEditSession(60), aperturehost::FakeApertureHost::Outcome::Cancelled);
  EXPECT_EQ(readBytes(editable), now);
  // The counters run across both sessions: one ended, then one cancelled.
  EXPECT_EQ(host.editManager().ended, 1);
  EXPECT_EQ(host.editManager().cancelled, 1);
}

} // namespace
