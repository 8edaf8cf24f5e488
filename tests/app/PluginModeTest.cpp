/*
 * Tests an image editor started by a host application to edit one photo, both inside the test
 * process and as a separate program. The window tests configure the shared session manager with a
 * host's arguments, open the photo, run looks on it and end by Apply, Cancel, close or the host
 * letting go. They then compare the host's file, the preset path, the recorded exit codes and the
 * session outcome. Exit status 112 is expected for applied and cancelled sessions alike, so the
 * outcome and the file's bytes tell the two apart. Program tests start the built executable and
 * judge it by status, standard error and the file left behind.
 */
#include "AppTestSupport.h"
#include "imageio/FormFixtures.h"

#include "app/PhotoFile.h"
#include "app/PluginAutomaticProcessing.h"
#include "canvas/QVImageView.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "engine/PresetArchive.h"
#include "kit/QVButton.h"
#include "platform/appkit/Window.h"
#include "platform/imageio/FileForm.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <tiffio.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

using apptest::AppFixture;
using foundation::Value;

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string, so a test that expects the original bytes fails if the file has gone.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Flattens an image to three bytes a pixel. Going through RGBA8 and copying by row leaves out the
// fourth byte and whatever padding a row may have, so two images of different layout can be
// compared as plain vectors.
std::vector<uint8_t> rgbBytes(const graphics::Image& image) {
  auto rgba = image.converted(graphics::PixelLayout::RGBA8);
  std::vector<uint8_t> bytes;
  for (int y = 0; y < rgba->height(); ++y)
    for (int x = 0; x < rgba->width(); ++x)
      bytes.insert(bytes.end(), rgba->row(y) + x * 4, rgba->row(y) + x * 4 + 3);
  return bytes;
}

// An unreadable file or a first image that does not decode gives an empty vector, which cannot
// equal the pixels of a real image.
std::vector<uint8_t> filePixels(const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  if (!source) return {};
  auto image = source->imageAtIndex(0);
  return image ? rgbBytes(*image) : std::vector<uint8_t>{};
}

// A wide-gamut RGB profile, as a photo from a camera set to it embeds.
std::vector<uint8_t> wideGamutProfile() {
  // The x and y chromaticities of red, green and blue, in that order.
  const double primaries[3][2] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
  return imageio_test::rgbProfile("Wide gamut", primaries);
}

// A 16-bit RGB TIFF of `pages` pages, LZW in strips of 8 rows, in a wide-gamut profile.
void writeWideTiffPages(const std::string& path, int pages) {
  // Held in a local for the whole function because each page's tag call below passes its size and
  // data pointer.
  const std::vector<uint8_t> profile = wideGamutProfile();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < pages; ++page) {
    // The tags are set inside the loop because libtiff starts a fresh directory after
    // TIFFWriteDirectory and keeps none of the previous page's fields.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 24u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // With 24 rows to a page this makes three strips, a layout the form test can recognise when
    // the file comes back.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8u);
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
    std::vector<uint16_t> row(32 * 3);
    for (uint32_t y = 0; y < 24; ++y) {
      // Each sample depends on column, row and page, so pages differ. The sum wraps at 16 bits: on
      // page 0, row 0, sample 44 is 44 * 1500 = 66000, stored as 464.
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = uint16_t((i * 1500 + y * 2000 + size_t(page) * 9000) % 65536);
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // Closes the current page and begins the next one; without it the pages would not become
    // separate directories.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

// A PNG whose left half is clear, a column half clear, and the rest opaque.
std::string writeTransparentPng(const testsupport::TempDir& dir, const std::string& name) {
  // Sixteen by eight pixels of four bytes. The colour bytes are stored already multiplied by
  // alpha, so clear pixels are four zero bytes.
  std::vector<uint8_t> pixels(16 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &pixels[(size_t(y) * 16 + x) * 4];
      // Columns 0 to 7 get 0, column 8 gets 128 and columns 9 to 15 get 255. The single partial
      // column shows whether intermediate alpha survives, not just clear and opaque.
      const uint8_t alpha = x < 8 ? 0 : x == 8 ? 128 : 255;
      // Integer division rounds down: at alpha 128 the colour 40, 160, 220 is stored as 20, 80,
      // 110, and at 255 it is stored unchanged.
      p[0] = uint8_t(40 * alpha / 255);
      p[1] = uint8_t(160 * alpha / 255);
      p[2] = uint8_t(220 * alpha / 255);
      p[3] = alpha;
    }
  const std::string path = dir.file(name);
  auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypePNG);
  destination->addImage(
      graphics::Image::create(16, 8, graphics::PixelLayout::RGBA8, 16 * 4, std::move(pixels)));
  EXPECT_TRUE(destination->finalize());
  return path;
}

// An opaque pixel of the logo above came back with the look (Invert Image) applied.
bool showsInvertedLogo(const std::vector<uint8_t>& rgb) {
  // Row 3, column 12 lies inside the opaque part. With three bytes a pixel its offset is (48 + 12)
  // * 3 = 180, which matches the packing of rgbBytes.
  const size_t opaque = (size_t(3) * 16 + 12) * 3;
  // Inverting 40, 160, 220 gives 215, 95, 35. The loop below allows a difference of 2 in a channel
  // for rounding and colour conversion.
  const int expected[3] = {255 - 40, 255 - 160, 255 - 220};
  // Guards the indexing when filePixels returned nothing because the file did not decode.
  if (rgb.size() < opaque + 3) return false;
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(rgb[opaque + c]) - expected[c]) > 2) return false;
  return true;
}

// Collects the fourth byte of each pixel, the one rgbBytes drops. An unreadable file gives an
// empty vector, so it does not match the alpha recorded from a good file.
std::vector<uint8_t> alphaBytes(const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  auto image = source ? source->imageAtIndex(0) : nullptr;
  if (!image) return {};
  auto rgba = image->converted(graphics::PixelLayout::RGBA8);
  std::vector<uint8_t> alpha;
  for (int y = 0; y < rgba->height(); ++y)
    for (int x = 0; x < rgba->width(); ++x)
      alpha.push_back(rgba->row(y)[x * 4 + 3]);
  return alpha;
}

// Reads how a file is encoded rather than what it shows. When the form cannot be read the result
// is a default FileForm, so the callers' checks on particular fields are what report the failure.
imageio::FileForm formOf(const std::string& path, const std::string& type) {
  const std::string bytes = fileBytes(path);
  return imageio::FileForm::read(foundation::Data(bytes.begin(), bytes.end()), type)
      .value_or(imageio::FileForm{});
}

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// A preset of the given looks at their default settings, archived alone as a host keeps it.
std::string writePreset(const testsupport::TempDir& dir, const std::string& name,
                        const std::vector<std::string>& looks) {
  // A step holds just the effect name, with no settings, and the name is not checked here. That
  // lets a test archive a look that does not exist.
  foundation::Array steps;
  for (const auto& look : looks) {
    foundation::Value step;
    step[CustomPresetEffectNameKey] = look;
    steps.push_back(step);
  }
  std::string path = dir.file(name);
  EXPECT_TRUE(
      PresetArchive::writePresets({std::make_shared<CustomPreset>(steps, "Recorded")}, path));
  return path;
}

// The program as a host plug-in starts it; answers its exit status (-1 when it did not end
// normally) and what it wrote on standard error.
struct ProgramRun {
  // Stays -1 unless finish sees a normal exit, so a crash, a timeout or a failed start cannot be
  // mistaken for a real exit code.
  int status = -1;
  std::string errors;
};

// Starts from the test's own environment so that paths and libraries still resolve in the child;
// with a display wanted, it is passed on untouched.
QProcessEnvironment environment(bool display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!display) {
    // Nothing to show on: automatic processing must not need a display at all.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // A platform plug-in chosen for the test run, such as offscreen, would otherwise be inherited
    // and could hide a need for a display.
    env.remove("QT_QPA_PLATFORM");
  }
  return env;
}

ProgramRun finish(QProcess& process) {
  ProgramRun run;
  // Blocks for at most 60 seconds. A process that did not start also makes this false, which
  // leaves the status at -1.
  bool ended = process.waitForFinished(60000);
  run.errors = process.readAllStandardError().toStdString();
  // QProcess's exit code is meaningful only after a normal exit, so a process ended by a signal
  // keeps -1.
  if (ended && process.exitStatus() == QProcess::NormalExit) run.status = process.exitCode();
  // A program that hangs is killed so that it does not outlive the test; the errors read so far
  // are still returned for the failure message.
  if (!ended) process.kill();
  return run;
}

// Runs the program to its end with no display variables set. No event loop is needed, since finish
// waits on the process directly.
ProgramRun runAutomatic(const QStringList& arguments) {
  QProcess process;
  process.setProcessEnvironment(environment(false));
  process.start(LUMISCOPE_PROGRAM, arguments);
  return finish(process);
}

// Whether the process has its handler for `signal` in place.
bool catchesSignal(qint64 pid, int signal) {
  // Linux lists the caught signals as a hexadecimal mask in which signal n is bit n - 1: SIGTERM
  // is 15, so its bit is 14, the mask 0x4000. If the process has gone the file does not open, the
  // loop reads nothing and the answer is false.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// Drives the editor's window inside the test process. A test calls openHostImage first, then
// applyLook for each look it wants, then ends the session and waits for an entry in exits.
class PluginModeTest : public AppFixture {
protected:
  // The presets manager is shared by the whole process, so what one test leaves in it would
  // otherwise reach the next.
  ~PluginModeTest() override {
    CustomPresetsManager::sharedCustomPresetsManager().resetCurrentState();
  }

  // Follows the order of a real start: the arguments are configured and the session begun before
  // the application finishes launching and opens its document. It returns once the window has its
  // image and pending work has settled, so callers can act on the window at once.
  QuillframeViewController& openHostImage(const std::vector<std::string>& arguments) {
    auto& session = services::QVSPluginModeManager::sharedManager();
    session.configureWithArguments(arguments);
    EXPECT_TRUE(session.beginSession());
    controller().applicationWillFinishLaunching();
    controller().applicationDidFinishLaunching();
    controller().openUntitledDocumentAndDisplay(true);
    EXPECT_TRUE(runUntil([&] { return window() && window()->image(); }));
    settle();
    return *window();
  }

  // Selects a look, waits for its preview, then renders it into the photo. The render is finished
  // when the window holds a different image from before and the progress view is gone; waiting for
  // just one of these could let the next step start too early. A failed ASSERT leaves this helper
  // but not the calling test.
  void applyLook(QuillframeViewController& main, const std::string& name) {
    auto before = main.image();
    main.selectPostProcess(engine().postProcessWithName(name));
    ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; })) << name;
    main.generateImageForSelectedPostProcessOrPreset();
    ASSERT_TRUE(runUntil([&] { return main.image() != before && !main.progressViewController(); }))
        << name;
    settle();
  }
};

// Checks two results of Apply against each other: the pixels written to the host's file, and the
// recorded preset, which must produce the same pixels when a separate run applies it to the
// untouched photo.
TEST_F(PluginModeTest, ApplyWritesTheEditedPixelsAndThePresetThatReplaysThem) {
  std::string host = apptest::writePhoto(dir, "QuorvelPlugin-1-2.tiff", 48, 32, imageio::kTypeTIFF);
  // Copied before the session starts, because Apply overwrites the host's file and the replay
  // needs the unedited photo.
  fs::copy_file(host, dir.file("original.tiff"));
  std::string preset = dir.file("Recorded.vxp");
  QuillframeViewController& main =
      openHostImage({host, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", preset});
  applyLook(main, "Sepia");
  applyLook(main, "Invert Image");
  main.setDocumentEdited(true); // what the edits mark once the undo count does
  // Taken before Apply, while the window still holds the image, as the reference for both the
  // written file and the replay.
  std::vector<uint8_t> edited = rgbBytes(*main.image()->representations().front());

  main.outlets().applyPluginButton->performClick();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  // Comparing with a vector of one element also checks that the exit was asked for just once.
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "applied");
  EXPECT_EQ(filePixels(host), edited);
  auto source = imageio::ImageSource::createWithPath(host);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), imageio::kTypeTIFF);

  // The recorded preset replays the same looks without a window.
  std::string message;
  auto recorded = app::PluginAutomaticProcessing::readPresetFile(preset, &message);
  ASSERT_NE(recorded, nullptr) << message;
  // Order matters as well as count: Sepia followed by Invert Image generally gives other pixels
  // than the reverse.
  ASSERT_EQ(recorded->ppStackArray().size(), 2u);
  EXPECT_EQ(CustomPresetStep::effectName(recorded->ppStackArray()[0]), "Sepia");
  EXPECT_EQ(CustomPresetStep::effectName(recorded->ppStackArray()[1]), "Invert Image");
  std::string replayed = dir.file("replayed.tiff");
  fs::copy_file(dir.file("original.tiff"), replayed);
  ProgramRun run = runAutomatic({QString::fromStdString(replayed), "-QVPhotoshopPluginOwner",
                                 "-QVPluginMode", "-QVPresetPath", QString::fromStdString(preset),
                                 "-QVShouldProcessAutomatically"});
  EXPECT_EQ(run.status, 112) << run.errors;
  EXPECT_EQ(filePixels(replayed), edited);
}

TEST_F(PluginModeTest, CancelHandsTheHostItsFileBackByteForByteEvenAfterASave) {
  std::string host = apptest::writePhoto(dir, "Version.jpg", 40, 30);
  std::string original = fileBytes(host);
  std::string preset = dir.file("unused.vxp");
  // The name after -QVPluginOriginalImageName and the trailing program path also look like files.
  // The photo is the first argument, and the restored bytes below show that the session kept to
  // it.
  QuillframeViewController& main =
      openHostImage({host, "-QVPluginOriginalImageName", "Master.NEF", "-QVAperturePluginOwner",
                     "-QVPluginMode", "-QVPresetPath", preset, "/usr/bin/lumiscope"});
  applyLook(main, "Sepia");
  main.saveMenuItemClick(); // Save in place writes the host's file meanwhile
  settle();
  // Proves that the save really changed the file; otherwise the comparison after Cancel would pass
  // without anything having been restored.
  ASSERT_NE(fileBytes(host), original);

  main.outlets().cancelPluginButton->performClick();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "cancelled");
  EXPECT_EQ(fileBytes(host), original);
  EXPECT_FALSE(fs::exists(preset));
}

// The desktop's quit, or the host letting go of the edit (a hang-up through the bridge),
// ends the program as a cancel.
TEST_F(PluginModeTest, TheProgramStartedByEitherPluginEndsWith112AndLeavesTheFileOnQuit) {
  std::string host = apptest::writePhoto(dir, "QuorvelPlugin-7-8.tiff", 40, 30, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  QString image = QString::fromStdString(host);
  QString preset = QString::fromStdString(dir.file("p.vxp"));
  const std::vector<QStringList> hosts{
      {image, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", preset},
      {image, "-QVPluginOriginalImageName", "Master.NEF", "-QVAperturePluginOwner", "-QVPluginMode",
       LUMISCOPE_PROGRAM}};
  // Two argument lists and two signals make four runs on the same photo. Each must leave the file
  // intact for the next.
  for (const QStringList& arguments : hosts) {
    for (int signal : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(arguments.join(' ').toStdString() + " signal " + std::to_string(signal));
      QProcess process;
      process.setProcessEnvironment(environment(true));
      process.start(LUMISCOPE_PROGRAM, arguments);
      ASSERT_TRUE(process.waitForStarted(20000));
      qint64 pid = process.processId();
      // Until a handler is installed, SIGTERM and SIGHUP end a process by default action, which
      // finish would report as -1 instead of 112.
      ASSERT_TRUE(runUntil([&] { return catchesSignal(pid, SIGTERM); }, 30));
      ::kill(pid_t(pid), signal);
      ProgramRun run = finish(process);
      EXPECT_EQ(run.status, 112) << run.errors;
      EXPECT_EQ(fileBytes(host), original);
    }
  }
}

// The host let go of the edit mid-way: untouched, the session ends at once; edited work is
// asked about first and never goes into the file the host has taken back.
TEST_F(PluginModeTest, AHostThatLetsGoEndsTheSessionAskingFirstAboutUnsavedWork) {
  std::string host = apptest::writePhoto(dir, "Version.tiff", 40, 30, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  QuillframeViewController& main = openHostImage(
      {host, "-QVAperturePluginOwner", "-QVPluginMode", "-QVPresetPath", dir.file("p.vxp")});
  applyLook(main, "Sepia");
  main.hostEndedEdit();
  settle();
  EXPECT_EQ(alertText(), "The application that started this edit has ended it.");
  // The session must wait for the answer: no exit is recorded while the question is open.
  EXPECT_TRUE(exits.empty());
  ASSERT_TRUE(answerAlert("Don't Save"));
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "cancelled");
  EXPECT_EQ(fileBytes(host), original);
  EXPECT_FALSE(fs::exists(dir.file("p.vxp")));
}

// With no look applied there is nothing to lose, so the session ends as cancelled without the
// question the previous test has to answer.
TEST_F(PluginModeTest, AHostThatLetsGoOfAnUntouchedPhotoEndsTheSessionAtOnce) {
  std::string host = apptest::writePhoto(dir, "Version.tiff", 40, 30, imageio::kTypeTIFF);
  QuillframeViewController& main = openHostImage({host, "-QVAperturePluginOwner", "-QVPluginMode"});
  main.hostEndedEdit();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(alertText(), "");
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "cancelled");
}

// A preset that cannot be used still ends with 112, so the message on standard error is what tells
// the cases apart, and the photo must keep its bytes.
TEST_F(PluginModeTest, AutomaticProcessingLeavesTheImageWhenThePresetCannotBeUsed) {
  std::string host = apptest::writePhoto(dir, "QuorvelPlugin-3-4.tiff", 40, 30, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  struct Case {
    std::string what;
    std::string preset;
    std::string says;
  };
  // The second case puts a valid look before the unknown one, so an unchanged file also shows that
  // the stack is not applied in part. The third names a path at which nothing was created.
  const std::vector<Case> cases{
      {"damaged", apptest::writeText(dir, "damaged.vxp", "not a preset"), "cannot be read"},
      {"unknown look", writePreset(dir, "unknown.vxp", {"Sepia", "No Such Look"}), "No Such Look"},
      {"missing", dir.file("missing.vxp"), "cannot be read"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run = runAutomatic(
        {QString::fromStdString(host), "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath",
         QString::fromStdString(c.preset), "-QVShouldProcessAutomatically"});
    EXPECT_EQ(run.status, 112);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_EQ(fileBytes(host), original);
  }
}

// Automatic processing saves in place as the window's Apply does: the file comes back in
// its own form, profile and transparency, only its pixels changed.
TEST_F(PluginModeTest, AutomaticProcessingKeepsTheFilesFormProfileAndTransparency) {
  const std::string preset = writePreset(dir, "invert.vxp", {"Invert Image"});
  Value q95;
  q95[imageio::kImageDestinationLossyCompressionQuality] = 0.95;
  const std::string jpeg = apptest::writePhoto(dir, "Harbour.jpg", 40, 30, imageio::kTypeJPEG, q95);
  const std::string tiff = dir.file("Pages.tiff");
  writeWideTiffPages(tiff, 3);
  const std::string png = dir.file("Deep.png");
  {
    // Eight bytes a pixel, two to a channel, start as opaque white. The loop changes the second
    // byte of red, the low one on a little-endian machine, so the variation exists only at 16
    // bits.
    std::vector<uint8_t> pixels(20 * 10 * 8, 0xff);
    for (size_t i = 0; i < pixels.size(); i += 8)
      pixels[i + 1] = uint8_t(i % 251); // red varies below the top byte
    auto destination = imageio::ImageDestination::createWithPath(png, imageio::kTypePNG);
    destination->addImage(
        graphics::Image::create(20, 10, graphics::PixelLayout::RGBA16, 20 * 8, std::move(pixels)));
    ASSERT_TRUE(destination->finalize());
  }
  const std::string clear = writeTransparentPng(dir, "Logo.png");
  // Recorded before the run, since the program writes its result over the same file.
  const std::vector<uint8_t> clearAlpha = alphaBytes(clear);
  for (const std::string& path : {jpeg, tiff, png, clear}) {
    const std::string before = fileBytes(path);
    ProgramRun run = runAutomatic({QString::fromStdString(path), "-QVPhotoshopPluginOwner",
                                   "-QVPluginMode", "-QVPresetPath", QString::fromStdString(preset),
                                   "-QVShouldProcessAutomatically"});
    ASSERT_EQ(run.status, 112) << run.errors;
    // A file left untouched would pass the form checks below trivially, so each must first be
    // shown to have changed.
    ASSERT_NE(fileBytes(path), before) << path;
  }

  const imageio::FileForm jpegForm = formOf(jpeg, imageio::kTypeJPEG);
  // Matches the quality of 0.95 the photo was written with.
  EXPECT_EQ(jpegForm.jpegQuality, 95);
  EXPECT_EQ(jpegForm.jpegLumaSampling, std::pair(1, 1));
  const imageio::FileForm tiffForm = formOf(tiff, imageio::kTypeTIFF);
  EXPECT_EQ(tiffForm.pages, 3);
  EXPECT_EQ(tiffForm.bitsPerSample, 16);
  // This is the value of libtiff's COMPRESSION_LZW, the scheme writeWideTiffPages chose; the 8
  // rows and 3 pages come from there too.
  EXPECT_EQ(tiffForm.tiffCompression, 5);
  EXPECT_EQ(tiffForm.tiffRowsPerStrip, 8);
  auto pages = imageio::ImageSource::createWithPath(tiff);
  ASSERT_NE(pages, nullptr);
  EXPECT_TRUE(pages->isWideGamutAtIndex(0)) << "the photo's own profile comes back";
  EXPECT_EQ(formOf(png, imageio::kTypePNG).bitsPerSample, 16);

  EXPECT_EQ(alphaBytes(clear), clearAlpha);
  EXPECT_TRUE(showsInvertedLogo(filePixels(clear)));
}

// Without a window there is no canvas to spare: a host's document above the editor's working
// size is rendered at its own size and goes back whole.
TEST_F(PluginModeTest, AutomaticProcessingRendersALargeDocumentAtItsOwnSize) {
  const std::string preset = writePreset(dir, "invert.vxp", {"Invert Image"});
  const std::string host = apptest::writePhoto(dir, "Large.jpg", 8000, 6000);
  const std::string before = fileBytes(host);
  ProgramRun run = runAutomatic({QString::fromStdString(host), "-QVPhotoshopPluginOwner",
                                 "-QVPluginMode", "-QVPresetPath", QString::fromStdString(preset),
                                 "-QVShouldProcessAutomatically"});
  ASSERT_EQ(run.status, 112) << run.errors;
  // Status 112 also covers runs that leave the photo alone, so the message and the bytes are
  // checked as well.
  EXPECT_EQ(run.errors.find("unchanged"), std::string::npos) << run.errors;
  EXPECT_NE(fileBytes(host), before);
  auto source = imageio::ImageSource::createWithPath(host);
  ASSERT_NE(source, nullptr);
  Value properties = source->propertiesAtIndex(0);
  // The full 8000 by 6000, 48 million pixels, must come back; a smaller rendering would show up
  // here.
  EXPECT_EQ(properties["PixelWidth"].toInteger(), 8000);
  EXPECT_EQ(properties["PixelHeight"].toInteger(), 6000);
}

// The window's Apply in plug-in mode hands a transparent photo back with its transparency.
TEST_F(PluginModeTest, ApplyHandsATransparentPhotoBackWithItsTransparency) {
  const std::string host = writeTransparentPng(dir, "QuorvelPlugin-11-12.png");
  // Read before the window opens, because Apply replaces the file it came from.
  const std::vector<uint8_t> alpha = alphaBytes(host);
  QuillframeViewController& main = openHostImage(
      {host, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", dir.file("p.vxp")});
  applyLook(main, "Invert Image");
  main.outlets().applyPluginButton->performClick();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "applied");
  EXPECT_EQ(alertText(), "");
  EXPECT_EQ(alphaBytes(host), alpha);
  EXPECT_TRUE(showsInvertedLogo(filePixels(host)));
}

// The hand-back is written whole or the host hears "cancelled": a write that fails leaves
// the window open with the reason, and a later close is a cancel, without a preset.
TEST_F(PluginModeTest, AnApplyThatCannotBeWrittenIsNeverReportedAsApplied) {
  // The photo gets a folder of its own so that the folder can be moved away later while the
  // preset's path stays writable.
  fs::create_directories(dir.path() / "volume");
  std::string host = apptest::writePhoto(dir, "volume/Version.tiff", 40, 30, imageio::kTypeTIFF);
  std::string preset = dir.file("Recorded.vxp");
  QuillframeViewController& main =
      openHostImage({host, "-QVAperturePluginOwner", "-QVPluginMode", "-QVPresetPath", preset});
  auto& session = services::QVSPluginModeManager::sharedManager();
  // Collects what the observer hears. The single false expected at the end shows that the failed
  // Apply announced nothing and the close announced a cancel.
  std::vector<bool> told;
  session.setSessionEndObserver([&](bool applied) { told.push_back(applied); });
  applyLook(main, "Sepia");
  // The host's volume goes away under the editor: nothing can be written there now.
  fs::rename(dir.path() / "volume", dir.path() / "unmounted");

  main.outlets().applyPluginButton->performClick();
  settle();
  EXPECT_EQ(alertText(), "The photo cannot be saved.");
  ASSERT_TRUE(answerAlert("OK"));
  EXPECT_TRUE(exits.empty());
  // An empty outcome means the session is still open, so the person can go on working after the
  // failed write.
  EXPECT_EQ(session.sessionOutcome(), "");

  main.window()->performClose();
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(session.sessionOutcome(), "cancelled");
  EXPECT_EQ(told, std::vector<bool>{false});
  EXPECT_FALSE(fs::exists(preset));
}

// The folder "gone" is not created, so recording the preset fails although the photo itself can be
// written. Without its preset the edit counts as cancelled, and the host's original bytes must be
// back.
TEST_F(PluginModeTest, APresetThatCannotBeRecordedCancelsTheSessionAndPutsTheFileBack) {
  std::string host = apptest::writePhoto(dir, "QuorvelPlugin-5-6.tiff", 40, 30, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  QuillframeViewController& main = openHostImage(
      {host, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", dir.file("gone/p.vxp")});
  applyLook(main, "Sepia");
  main.outlets().applyPluginButton->performClick();
  settle();
  // Told in the window, not only on standard error.
  EXPECT_EQ(alertText(), "The looks cannot be recorded for the host application.");
  // The exit waits until the message has been answered.
  EXPECT_TRUE(exits.empty());
  ASSERT_TRUE(answerAlert("OK"));
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "cancelled");
  EXPECT_EQ(fileBytes(host), original);
}

// The editor works on at most its pixel limit, and a host's document goes back whole: one
// above the limit is refused before it opens, naming the limit, and the host keeps it.
TEST_F(PluginModeTest, AHostsPhotoAboveTheWorkingSizeIsRefusedBeforeItOpens) {
  // The photo below has 200 * 150 = 30000 pixels, three times this limit, so a small file is
  // enough to test the refusal.
  imageio::setWorkingImagePixelsForTesting(10000);
  std::string host =
      apptest::writePhoto(dir, "QuorvelPlugin-9-10.tiff", 200, 150, imageio::kTypeTIFF);
  std::string original = fileBytes(host);
  std::string preset = dir.file("p.vxp");
  auto& session = services::QVSPluginModeManager::sharedManager();
  // Repeats the steps of openHostImage instead of calling it, because that helper waits for an
  // image and here none may appear.
  session.configureWithArguments(
      {host, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", preset});
  ASSERT_TRUE(session.beginSession());
  controller().applicationWillFinishLaunching();
  controller().applicationDidFinishLaunching();
  controller().openUntitledDocumentAndDisplay(true);
  ASSERT_TRUE(runUntil([&] { return !alertText().empty(); }));
  EXPECT_EQ(alertText(), "This photo is too large to edit here.");
  const std::string details = window()->currentAlert()->informativeText().toStdString();
  EXPECT_NE(details.find("200 × 150"), std::string::npos) << details;
  EXPECT_NE(details.find("10000"), std::string::npos) << details;
  EXPECT_EQ(window()->image(), nullptr);
  // The photo must not be scaled down to fit either, since a reduced copy could not go back whole.
  EXPECT_FALSE(window()->isReducingImage());
  ASSERT_TRUE(answerAlert("OK"));
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(session.sessionOutcome(), "cancelled");
  EXPECT_EQ(fileBytes(host), original);
  EXPECT_FALSE(fs::exists(preset));
}

// JPEG, PNG and TIFF keep their type. Camera raw, DNG, Photoshop and an empty type fall back to
// TIFF.
TEST(PluginModeHandBack, TypesWithoutAWriterGoBackAsTiff) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {imageio::kTypeJPEG, imageio::kTypeJPEG},      {imageio::kTypePNG, imageio::kTypePNG},
      {imageio::kTypeTIFF, imageio::kTypeTIFF},      {"", imageio::kTypeTIFF},
      {imageio::kTypeCameraRaw, imageio::kTypeTIFF}, {imageio::kTypeDNG, imageio::kTypeTIFF},
      {imageio::kTypePhotoshop, imageio::kTypeTIFF}};
  for (const auto& [type, expected] : cases)
    EXPECT_EQ(app::PhotoFile::handBackType(type), expected) << type;
}

// A session of the manager alone, ended the way the window ends it.
class PluginModeSession : public ::testing::Test {
protected:
  // The manager is shared by the process, so its session is cleared after each test of this
  // fixture.
  ~PluginModeSession() override { session().resetForTesting(); }
  static services::QVSPluginModeManager& session() {
    return services::QVSPluginModeManager::sharedManager();
  }
  testsupport::TempDir dir;
};

TEST_F(PluginModeSession, CancelPutsTheOriginalBackWithoutFollowingALinkPlantedBesideIt) {
  const std::string host = dir.file("Version.jpg");
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the session begins. Cancel must bring back what the file held at that moment, not the later
  // edit.
  std::ofstream(host) << "the host's photo";
  testsupport::TempDir elsewhere;
  const std::string victim = elsewhere.file("notes.txt");
  std::ofstream(victim) << "mine";
  session().configureWithArguments({host, "-QVPluginMode"});
  ASSERT_TRUE(session().beginSession());
  std::ofstream(host) << "an edit written meanwhile";
  // What the restore used to write through, planted by another user of the folder.
  fs::create_symlink(victim, host + ".lumiscope-restore");

  session().cancelPluginMode();
  EXPECT_EQ(fileBytes(host), "the host's photo");
  EXPECT_EQ(fileBytes(victim), "mine");
  EXPECT_TRUE(fs::is_symlink(host + ".lumiscope-restore")) << "left alone, not followed";
}

// Apply must not let the preset writer replace the photo, however the path is spelled: the same
// string, one with "/./" in it, or a symbolic link to the photo. Comparing the strings alone would
// catch just the first.
TEST_F(PluginModeSession, APresetPathNamingThePhotoIsNotWrittenOverIt) {
  const std::string host = dir.file("Version.tiff");
  std::ofstream(host) << "the edited photo";
  fs::create_symlink(host, dir.file("link.vxp"));
  for (const std::string& presetPath :
       {host, dir.path().string() + "/./Version.tiff", dir.file("link.vxp")}) {
    SCOPED_TRACE(presetPath);
    // Each round needs a new session, because the previous one ended with Apply.
    session().resetForTesting();
    session().configureWithArguments({host, "-QVPluginMode", "-QVPresetPath", presetPath});
    ASSERT_TRUE(session().beginSession());
    int written = 0;
    session().setPresetWriter([&](const std::string& path) {
      ++written;
      std::ofstream(path) << "a preset";
      return true;
    });
    session().applyPluginMode();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(fileBytes(host), "the edited photo");
  }
}

// Runs without a display, so asking for help must work from a plain terminal. The output must name
// both automatic processing options and the exit status a host looks for.
TEST(PluginModeProgram, HelpDescribesAutomaticProcessing) {
  QProcess process;
  process.setProcessEnvironment(environment(false));
  process.start(LUMISCOPE_PROGRAM, {"--help"});
  ASSERT_TRUE(process.waitForFinished(30000));
  std::string help = process.readAllStandardOutput().toStdString();
  EXPECT_EQ(process.exitCode(), 0);
  for (const char* word : {"-QVShouldProcessAutomatically", "-QVPresetPath", "112"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

} // namespace
