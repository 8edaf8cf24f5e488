#include "FakeFilterHost.h"
#include "plugins/filter/HostImage.h"

#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using filterhost::Document;
using filterhost::FakeFilterHost;
using filterhost::RunOptions;
using filterhost::RunReport;

// A missing file gives an empty string, so a program that was never started shows up as an empty
// argument list.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the look the stand-in applies does to each byte value, from the renderer itself.
const std::vector<int>& invertedByRenderer() {
  // Built on first use and then kept, since filling it means running the renderer as a separate
  // process.
  static const std::vector<int> table = [] {
    testsupport::TempDir dir;
    std::vector<uint8_t> ramp;
    // Pixel v of the 256 × 1 picture is the grey v, so pixel v of the result is the answer for
    // byte v. Four bytes a pixel make the row 1024 bytes long.
    for (int v = 0; v < 256; ++v)
      ramp.insert(ramp.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 255});
    const std::string in = dir.file("ramp.tiff");
    const std::string out = dir.file("inverted.tiff");
    auto destination = imageio::ImageDestination::createWithPath(in, "public.tiff");
    destination->addImage(
        graphics::Image::create(256, 1, graphics::PixelLayout::RGBX8, 1024, std::move(ramp)), {});
    EXPECT_TRUE(destination->finalize());
    EXPECT_EQ(std::system(("\"" LUMI_RENDER_TOOL "\" --effect \"Invert Image\" " + in + " " + out +
                           " >/dev/null")
                              .c_str()),
              0);
    // If the result cannot be read, the table stays at -1. No byte equals that, so the comparisons
    // fail instead of passing by chance.
    std::vector<int> values(256, -1);
    auto source = imageio::ImageSource::createWithPath(out);
    graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
    if (!image) return values;
    const int step = graphics::bytesPerPixel(image->layout());
    // Layouts with the unused or alpha byte in front have red at offset 1. With four bytes a
    // pixel, value 10 is then read at byte 41, otherwise at byte 40.
    const int red = image->layout() == graphics::PixelLayout::XRGB8 ||
                            image->layout() == graphics::PixelLayout::ARGB8
                        ? 1
                        : 0;
    for (int v = 0; v < 256; ++v)
      values[size_t(v)] = image->data()[size_t(v) * step + red];
    return values;
  }();
  return table;
}

// The plug-in under test: the one built beside these tests, or an instrumented build of it.
const char* filterPlugin() {
  // A variable that is set but empty counts as not set.
  const char* other = std::getenv("LUMI_TEST_FILTER_PLUGIN");
  return other && *other ? other : LUMI_FILTER_PLUGIN;
}

FilterPluginEntry PluginMainForTest() {
  static void* library = dlopen(filterPlugin(), RTLD_NOW | RTLD_LOCAL);
  return reinterpret_cast<FilterPluginEntry>(dlsym(library, "PluginMain"));
}

std::vector<uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

// An application stand-in that does what the application does in plug-in mode, through the
// command-line renderer: inverts the image in place (or leaves it, or replaces it by a
// picture of another size), writes the preset file, records its arguments and the preset it
// was given, and ends with 112.
class FilterPluginTest : public ::testing::Test {
protected:
  // The directory is shared by the whole suite and lives until the program ends. A file that one
  // test leaves behind would therefore also show in a later test's handOffFiles().
  static void SetUpTestSuite() {
    static testsupport::TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }

  FilterPluginTest() {
    app_ = dir_.path() / "fake-app";
    // $1 is the picture and $5 the preset path, so the script depends on the order of the
    // plug-in's first five arguments. The given preset is copied aside before the script
    // overwrites it. The renderer writes to a second file that is then moved over the picture, so
    // it never writes the file it is reading. In cancel mode the script leaves before it touches
    // either file.
    std::ofstream(app_) << "#!/bin/sh\n"
                           "log=\""
                        << (dir_.path() / "calls").string()
                        << "\"\n"
                           "printf '%s\\n' \"$@\" > \"$log.args\"\n"
                           "cat \"$5\" > \"$log.preset-given\" 2>/dev/null\n"
                           "case \"$FAKE_APP_MODE\" in\n"
                           "  cancel) exit 112 ;;\n"
                           "  resize) cp \"$FAKE_APP_REPLACEMENT\" \"$1\" ;;\n"
                           "  *) \"" LUMI_RENDER_TOOL
                           "\" --effect \"Invert Image\" \"$1\" \"$1.out.tiff\""
                           " >/dev/null && mv \"$1.out.tiff\" \"$1\" ;;\n"
                           "esac\n"
                           "printf 'preset-from-app' > \"$5\"\n"
                           "exit 112\n";
    fs::permissions(app_, fs::perms::owner_all);
    setenv("LUMISCOPE_APPLICATION", app_.c_str(), 1);
    // Tests that choose a mode leave it set, so each new fixture goes back to inverting.
    unsetenv("FAKE_APP_MODE");
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which GoogleTest
    // does not allow in a constructor.
    EXPECT_TRUE(host_.load(filterPlugin(), &error)) << error;
  }
  ~FilterPluginTest() override { unsetenv("LUMISCOPE_APPLICATION"); }

  // The script overwrites its record on each run, so after several runs this gives the last one's
  // arguments.
  std::vector<std::string> lastArguments() {
    std::vector<std::string> lines;
    std::istringstream text(readText(dir_.path() / "calls.args"));
    for (std::string line; std::getline(text, line);)
      lines.push_back(line);
    return lines;
  }
  static std::vector<fs::path> handOffFiles() {
    std::vector<fs::path> files;
    // Only regular files count as left behind; an empty directory may remain.
    for (const auto& entry : fs::recursive_directory_iterator(std::getenv("XDG_RUNTIME_DIR")))
      if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
  }

  testsupport::TempDir dir_;
  fs::path app_;
  FakeFilterHost host_;
};

TEST(FilterPluginSamples, SixteenBitSamplesSurviveTheRoundTripAndUseTheFullRange) {
  // The host's 16-bit samples end at 32768 and the full range at 65535, so both ends are checked
  // before the steps between.
  EXPECT_EQ(quorvel::hostToFull16(32768), 65535);
  EXPECT_EQ(quorvel::hostToFull16(0), 0);
  EXPECT_EQ(quorvel::fullToHost16(65535), 32768) << "white must stay white";
  // All 32769 host values are tried: widening to the larger range must not make two of them fall
  // together.
  for (uint32_t host = 0; host <= 32768; ++host)
    ASSERT_EQ(quorvel::fullToHost16(quorvel::hostToFull16(host)), host) << host;
  // A byte times 257 repeats it in both halves of the 16 bits: 255 becomes 65535 and 128 becomes
  // 32896, and each must come back unchanged.
  for (uint32_t byte = 0; byte <= 255; ++byte)
    ASSERT_EQ(quorvel::fullTo8(byte * 257u), byte);
}

TEST_F(FilterPluginTest, PrepareCapsTheBufferSpaceItAsksFor) {
  struct Case {
    int32_t side;
    bool selection;
    int32_t maxSpace;
    int32_t expected;
  };
  // The side counts up to 256: a document of 1000 asks for 256 × 256 × 3 × 2 = 393,216 bytes, and
  // a selection raises the 3 to 4, giving 524,288. A document of 100 asks for just 60,000. Where
  // the host offers less, as with 100,000, its figure stands.
  for (const Case& c :
       {Case{1000, false, 10'000'000, 256 * 256 * 3 * 2}, Case{1000, false, 100'000, 100'000},
        Case{1000, true, 10'000'000, 256 * 256 * 4 * 2},
        Case{100, false, 10'000'000, 100 * 100 * 3 * 2}}) {
    Document document = Document::filled(c.side, c.side, 8, 3);
    if (c.selection) document.selection.assign(size_t(c.side) * c.side, 255);
    host_.setUp(document, {});
    // The field carries both the offer and the answer: it is set before the call and read back
    // after it.
    host_.record().maxSpace = c.maxSpace;
    EXPECT_EQ(host_.callSelector(filterSelectorPrepare, document), 0);
    EXPECT_EQ(host_.record().maxSpace, c.expected) << c.side << " " << c.selection;
    EXPECT_EQ(host_.record().bufferSpace, 0);
  }
}

TEST_F(FilterPluginTest, AnEightBitDocumentComesBackEditedAndNothingIsLeftBehind) {
  Document document = Document::filled(300, 200, 8, 3);
  const Document before = document;
  const RunReport report = host_.run(document, {});
  ASSERT_EQ(report.result, 0);
  // The application is asked for once per run, yet the host makes five calls; state has to last
  // from Start to Finish.
  EXPECT_EQ(report.selectors, (std::vector<int16_t>{filterSelectorParameters, filterSelectorPrepare,
                                                    filterSelectorStart, filterSelectorContinue,
                                                    filterSelectorFinish}));
  // 300 × 200 in tiles of 128: 2 rows × 3 columns read, then written.
  EXPECT_EQ(report.progressCalls, 6 + 6);
  // Steps of 7 and 11 do not divide the tile size of 128, so the samples fall at changing places
  // within the tiles, and all six tiles are reached.
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 200; y += 7)
      for (int x = 0; x < 300; x += 11)
        ASSERT_EQ(document.planes[p][size_t(y) * 300 + x],
                  invertedByRenderer()[before.planes[p][size_t(y) * 300 + x]])
            << p << " " << x << "," << y;
  const std::vector<std::string> arguments = lastArguments();
  // The document has no title here, so the name pair is absent and the preset path comes last.
  ASSERT_EQ(arguments.size(), 5u);
  EXPECT_EQ(arguments[1], "-QVPhotoshopPluginOwner");
  EXPECT_EQ(arguments[2], "-QVPluginMode");
  EXPECT_EQ(arguments[3], "-QVPresetPath");
  EXPECT_EQ(fs::path(arguments[4]).extension(), ".vxp");
  // What the script wrote to the preset path has to come back as the preset the host records.
  EXPECT_EQ(report.recordedPreset, bytesOf("preset-from-app"));
  EXPECT_TRUE(handOffFiles().empty());
  EXPECT_EQ(host_.liveHandles(), 0);
}

TEST_F(FilterPluginTest, SixteenBitDocumentsAndSelectionsKeepWhatIsNotEdited) {
  Document document = Document::filled(64, 48, 16, 4);
  // Only a rectangle 30 wide and 20 high is selected; the rest has to return with its exact 16-bit
  // values, not values rounded through bytes.
  document.selection.assign(64 * 48, 0);
  for (int y = 10; y < 30; ++y)
    for (int x = 20; x < 50; ++x)
      document.selection[size_t(y) * 64 + x] = 255;
  const Document before = document;
  ASSERT_EQ(host_.run(document, {}).result, 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = document.selection[size_t(y) * 64 + x] != 0;
      for (int p = 0; p < 4; ++p) {
        // A selected sample of 8192 should become 32768 - 8192 = 24576. The tolerance is 2 * 32768
        // / 255 = 257 in whole numbers.
        const int was = before.planes[p][size_t(y) * 64 + x];
        const int now = document.planes[p][size_t(y) * 64 + x];
        // The fourth plane has to stay as it was even inside the selection.
        if (!inside || p == 3) {
          ASSERT_EQ(now, was) << "untouched " << p << " " << x << "," << y;
        } else {
          // The look works on bytes: within two byte steps of the exact inversion.
          ASSERT_NEAR(now, 32768 - was, 2 * 32768 / 255) << p << " " << x << "," << y;
        }
      }
    }
  EXPECT_TRUE(handOffFiles().empty());
}

TEST_F(FilterPluginTest, AnUnchangedFileIsACancelAndTheDocumentStaysAsItWas) {
  // The script exits with 112 here just as after an edit, so the exit code cannot tell a cancel;
  // the untouched file has to.
  setenv("FAKE_APP_MODE", "cancel", 1);
  Document document = Document::filled(40, 30, 8, 3);
  const Document before = document;
  EXPECT_EQ(host_.run(document, {}).result, filterErrUserCanceled);
  EXPECT_EQ(document.planes, before.planes);
  EXPECT_TRUE(handOffFiles().empty());
  EXPECT_EQ(host_.liveHandles(), 0);
}

// A filter keeps the document's size: a cropped picture, or the reduced working copy of a
// large photo handed back unedited, is refused and the document stays as it was.
TEST_F(FilterPluginTest, AReturnedPictureOfAnotherSizeIsRefusedAndTheDocumentKept) {
  struct Case {
    const char* what;
    int32_t width, height;
  };
  // 108 × 81 is nine tenths of 120 × 90 on both sides, so comparing proportions alone would accept
  // it. The cropped picture differs in proportion too.
  for (const Case& c : {Case{"cropped", 20, 10}, Case{"reduced", 108, 81}}) {
    SCOPED_TRACE(c.what);
    const fs::path replacement = dir_.path() / (std::string(c.what) + ".tiff");
    std::vector<uint8_t> pixels;
    for (int i = 0; i < c.width * c.height; ++i)
      pixels.insert(pixels.end(), {10, 200, 30, 255});
    auto destination = imageio::ImageDestination::createWithPath(replacement, "public.tiff");
    destination->addImage(graphics::Image::create(c.width, c.height, graphics::PixelLayout::RGBX8,
                                                  size_t(c.width) * 4, std::move(pixels)),
                          {});
    // The file has to be finished before the run, as the script copies it over the picture.
    ASSERT_TRUE(destination->finalize());
    setenv("FAKE_APP_MODE", "resize", 1);
    setenv("FAKE_APP_REPLACEMENT", replacement.c_str(), 1);
    Document document = Document::filled(120, 90, 8, 3);
    const Document before = document;
    const RunReport report = host_.run(document, {});
    EXPECT_EQ(report.result, filterErrBadParameters);
    EXPECT_EQ(document.planes, before.planes);
    // In this mode the script does write a preset, so its absence shows that a refused picture
    // takes its preset with it.
    EXPECT_FALSE(report.recordedPreset);
    EXPECT_TRUE(handOffFiles().empty());
  }
  // The fixture resets the mode but not this variable.
  unsetenv("FAKE_APP_REPLACEMENT");
}

// A host short of memory hands out no more than the plug-in declared in Prepare: the
// write-back works within it, and where even that is not given the run ends in an error
// instead of a partial result.
TEST_F(FilterPluginTest, AHostThatLimitsItsBufferGetsTheWholeResultOrAnError) {
  // Larger than 256 on both sides, so one buffer of the size asked for in Prepare cannot hold the
  // whole picture and the write-back needs several.
  Document document = Document::filled(600, 500, 8, 3);
  const Document before = document;
  RunOptions limited;
  limited.holdsToDeclaredSpace = true;
  ASSERT_EQ(host_.run(document, limited).result, 0);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 500; ++y)
      for (int x = 0; x < 600; x += 3)
        ASSERT_EQ(document.planes[p][size_t(y) * 600 + x],
                  invertedByRenderer()[before.planes[p][size_t(y) * 600 + x]])
            << p << " " << x << "," << y;

  Document small = Document::filled(200, 150, 8, 3);
  const Document untouched = small;
  RunOptions starved;
  // Far below the 200 × 150 × 3 = 90,000 bytes of the picture. The planes are compared afterwards
  // because an error after some tiles were written would still be a partial result.
  starved.bufferLimit = 1000;
  EXPECT_EQ(host_.run(small, starved).result, filterErrMemFull);
  EXPECT_EQ(small.planes, untouched.planes);
  EXPECT_TRUE(handOffFiles().empty());
}

TEST_F(FilterPluginTest, ARecordedPresetIsPlayedBackWithoutTheApplicationsWindow) {
  Document document = Document::filled(32, 32, 8, 3);
  document.title = "Harbour.psd";
  // An ordinary run first, which yields a preset and shows that a title is passed on even when no
  // action is playing.
  const RunReport recording = host_.run(document, {});
  ASSERT_EQ(recording.result, 0);
  ASSERT_EQ(recording.recordedPreset, bytesOf("preset-from-app"));
  EXPECT_EQ(lastArguments().back(), "Harbour.psd");

  RunOptions playback;
  playback.playingAction = true;
  playback.playInfo = filterDialogDontDisplay;
  // Different from the text the script writes, so a match below can only be the preset the host
  // supplied.
  playback.recordedPreset = bytesOf("recorded-preset");
  const RunReport played = host_.run(document, playback);
  ASSERT_EQ(played.result, 0);
  EXPECT_EQ(played.selectors.front(), filterSelectorPrepare) << "no dialog, no Parameters call";
  const std::vector<std::string> arguments = lastArguments();
  // The five usual arguments, the flag for automatic processing, and the name pair of two.
  ASSERT_EQ(arguments.size(), 8u);
  EXPECT_EQ(arguments[5], "-QVShouldProcessAutomatically");
  EXPECT_EQ(arguments[6], "-QVPluginOriginalImageName");
  EXPECT_EQ(arguments[7], "Harbour.psd");
  EXPECT_EQ(readText(dir_.path() / "calls.preset-given"), "recorded-preset");

  // Played with the dialog shown: the preset still reaches the application, since an action
  // is playing, but the application shows its window.
  playback.playInfo = filterDialogDisplay;
  ASSERT_EQ(host_.run(document, playback).result, 0);
  EXPECT_EQ(readText(dir_.path() / "calls.preset-given"), "recorded-preset");
  // One fewer than in the silent run: the flag for automatic processing is gone, the name pair
  // stays.
  EXPECT_EQ(lastArguments().size(), 7u);
  EXPECT_TRUE(handOffFiles().empty());
  EXPECT_EQ(host_.liveHandles(), 0);
}

// Nobody sees an alert in a host without a window: the host hears that the program is
// missing, and nothing is left behind.
TEST_F(FilterPluginTest, AMissingApplicationIsAnErrorTheHostHears) {
  // Replaces the path the fixture set; the fixture's destructor clears the variable again.
  setenv("LUMISCOPE_APPLICATION", (dir_.path() / "not-installed").c_str(), 1);
  Document document = Document::filled(16, 16, 8, 3);
  const Document before = document;
  RunOptions silent;
  silent.playingAction = true;
  silent.playInfo = filterDialogDontDisplay;
  silent.recordedPreset = bytesOf("recorded-preset");
  // Once as a user would start it and once as silent playback: both must report the same error and
  // leave the document alone.
  for (const RunOptions& options : {RunOptions{}, silent}) {
    EXPECT_EQ(host_.run(document, options).result, filterErrFileNotFound);
    EXPECT_EQ(document.planes, before.planes);
    EXPECT_TRUE(handOffFiles().empty());
  }
}

// An editor with a window, playing an action without dialogs: nobody could close an alert,
// so none may open.
TEST_F(FilterPluginTest, SilentPlaybackWithoutTheApplicationAnswersAtOnce) {
  setenv("LUMISCOPE_APPLICATION", (dir_.path() / "not-installed").c_str(), 1);
  const fs::path picture = dir_.path() / "picture.png";
  auto destination = imageio::ImageDestination::createWithPath(picture, "public.png");
  destination->addImage(graphics::Image::create(8, 8, graphics::PixelLayout::RGBX8, 32,
                                                std::vector<uint8_t>(8 * 8 * 4, 128)),
                        {});
  ASSERT_TRUE(destination->finalize());
  std::ofstream(dir_.path() / "preset.vxp") << "recorded";
  // The editor runs as a process of its own, so an alert that waits for a click shows up as a
  // timeout here and does not block the tests.
  QProcess editor;
  editor.start(LUMI_FILTER_HOST_TOOL,
               {"--plugin", filterPlugin(), "--preset",
                QString::fromStdString((dir_.path() / "preset.vxp").string()),
                QString::fromStdString(picture.string())});
  // On a timeout the process is killed and collected first, and only then does the test fail, so
  // no editor is left running.
  const bool ended = editor.waitForFinished(15000);
  if (!ended) {
    editor.kill();
    editor.waitForFinished();
  }
  ASSERT_TRUE(ended) << "the editor hangs";
  EXPECT_EQ(editor.exitCode(), 1);
  // The tool's output has to name the result code; -1 from indexOf would mean that the text is not
  // there.
  EXPECT_NE(editor.readAllStandardOutput().indexOf("result -43"), -1);
  const QByteArray errors = editor.readAllStandardError();
  EXPECT_EQ(errors.indexOf("No such plugin"), -1) << errors.toStdString();
}

// Hosts give titles in Mac OS Roman.
TEST_F(FilterPluginTest, TheDocumentTitleArrivesAsTheHostNamesIt) {
  Document document = Document::filled(16, 16, 8, 3);
  // In Mac OS Roman 0x8A is ä, and 0xD2 and 0xD3 are the curly quotes. A hex escape takes in all
  // hex digits that follow, so a title with a letter from a to f right after one needs the literal
  // split.
  document.title = "B\x8Ar \xD2Hafen\xD3.psd";
  RunOptions playback;
  playback.playingAction = true;
  playback.playInfo = filterDialogDontDisplay;
  playback.recordedPreset = bytesOf("recorded-preset");
  ASSERT_EQ(host_.run(document, playback).result, 0);
  EXPECT_EQ(lastArguments().back(), "B\u00e4r \u201cHafen\u201d.psd");
}

TEST_F(FilterPluginTest, OddCallsNeverReachTheHostAsAFault) {
  Document document = Document::filled(16, 16, 8, 3);
  EXPECT_EQ(host_.about(false), 0) << "a host without the about box's suites gets no box";
  EXPECT_EQ(host_.about(true), 0);
  // A zeroed record has no callbacks and no document, so the plug-in has to notice this before it
  // uses any of them. The entry point is called directly to get such a record past the host.
  FilterRecord incomplete{};
  int16_t result = 0;
  intptr_t slot = 0;
  PluginMainForTest()(filterSelectorStart, &incomplete, &slot, &result);
  EXPECT_EQ(result, filterErrBadParameters);
  // Back to a record that the host has filled in, for the single calls made outside a complete
  // run.
  host_.setUp(document, {});
  EXPECT_EQ(host_.callSelector(7, document), 0);
  // Finish with a data handle as the host made it (garbage) but never a Start: nothing is
  // recorded and nothing is read from a stale path.
  EXPECT_EQ(host_.callSelector(filterSelectorParameters, document), 0);
  EXPECT_EQ(host_.callSelector(filterSelectorFinish, document), 0);
  // One plane in grey mode: the whole run has to end in an error, again without a handle left
  // over.
  Document grey = Document::filled(16, 16, 8, 1);
  grey.mode = filterModeGrayScale;
  EXPECT_EQ(host_.run(grey, {}).result, filterErrBadParameters);
  EXPECT_EQ(host_.liveHandles(), 0);
}

} // namespace
