/*
 * Runs photo batches from end to end over real files in the test's folder and checks the outputs,
 * their names and the report. The fixture writes eleven readable photos and one unreadable file,
 * opens the main window with a look and opens its batch window over that folder. A test then calls
 * process(), runs the event loop until isProcessing() turns false, and reads the summary. Tests
 * that must control rendering, writing or free space hand their own callbacks to the batch window
 * or to BatchProcessor. Expected pixels come from the shared engine, whose working image the main
 * window's preview also uses, so it is cleared only after that run has ended.
 */
#include "AppTestSupport.h"

#include "app/BatchWindowController.h"
#include "app/PhotoFile.h"
#include "canvas/QVImageView.h"
#include "engine/CatalogueTable.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/CustomPresetsManager.h"
#include "engine/DetachedRender.h"
#include "engine/EffectFactory.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/NSImageAdditional.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/PeakMemory.h"

#include <QDialog>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include <unistd.h>

using apptest::AppFixture;

namespace {

namespace fs = std::filesystem;
using ImagePtr = QuillframeViewController::ImagePtr;

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// Copies three of every four bytes, so two pictures compare equal whatever their alpha: a 2 × 1
// image gives 6 bytes. Going through row(y) keeps padding at the end of a row out of the
// comparison.
std::vector<uint8_t> rgbBytes(const graphics::Image& image) {
  auto rgba = image.converted(graphics::PixelLayout::RGBA8);
  std::vector<uint8_t> bytes;
  for (int y = 0; y < rgba->height(); ++y)
    for (int x = 0; x < rgba->width(); ++x)
      bytes.insert(bytes.end(), rgba->row(y) + x * 4, rgba->row(y) + x * 4 + 3);
  return bytes;
}

// Orientation 1 means the pixels are stored upright; 6 means a reader must turn them a quarter, so
// a file stored 60 × 40 is shown 40 × 60. The "Make" entry is what the output checks look for.
foundation::Value cameraProperties(int orientation) {
  foundation::Value properties = foundation::Dictionary{};
  properties["{TIFF}"]["Make"] = "Fotoco";
  properties["{TIFF}"]["Model"] = "F-100";
  properties["{TIFF}"]["Orientation"] = orientation;
  properties["{Exif}"]["DateTimeOriginal"] = "2021:07:14 09:30:00";
  return properties;
}

// Steps four bytes per pixel, so the image must already be in a four-byte layout; callers convert
// to RGBA8 first. The pointer goes into the image's own pixels and must not outlive it.
const uint8_t* pixelAt(const graphics::Image& image, int x, int y) {
  return image.row(y) + x * 4;
}

// Makes `folder` refuse new files, for root too (the immutable flag binds everyone); false
// where the file system cannot do that.
bool refuseWrites(const fs::path& folder) {
  // Without the write bit the folder can still be listed and entered, but no file can be created
  // in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Permission bits do not bind root, so only other users are done here.
  if (geteuid() != 0) return true;
  // The exit status tells whether the flag took: a file system without it, or a missing chattr,
  // gives a non-zero status and so false.
  return std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str()) == 0;
}

// Undoes refuseWrites in the opposite order: while the immutable flag is set, even root cannot
// change the permissions. It must run before the test ends, or the folder's contents cannot be
// cleaned up.
void allowWrites(const fs::path& folder) {
  if (geteuid() == 0) std::system(("chattr -i '" + folder.string() + "' 2>/dev/null").c_str());
  fs::permissions(folder, fs::perms::owner_all);
}

// Gives up as its run prepares, as a look whose resources are damaged would.
class GivingUpLook : public PostProcess {
public:
  // The text thrown here is what the batch must repeat at the end of its failure reason.
  void prepare_for_process() override { throw std::runtime_error("the look's table is missing"); }
};

// Has the batch's looks of `effect`'s class built as GivingUpLook while it lives.
class GivingUpLooks {
public:
  // Finds the class name through the effect's catalogue row, then swaps the builder for that class
  // and keeps the value registerBuilder returns, which the destructor registers again. The swap
  // acts on the shared factory, so it reaches whatever builds this class meanwhile.
  explicit GivingUpLooks(const PostProcess& effect)
      : className_(CatalogueTable::rows()[size_t(effect.get_index())].className),
        saved_(EffectFactory::shared().registerBuilder(
            className_, [](const CatalogueRow&) { return std::make_unique<GivingUpLook>(); })) {}
  ~GivingUpLooks() { EffectFactory::shared().registerBuilder(className_, saved_); }
  // A copy would put the old builder back when it died, while the first object still counts on its
  // own.
  GivingUpLooks(const GivingUpLooks&) = delete;
  GivingUpLooks& operator=(const GivingUpLooks&) = delete;

private:
  // Must stay declared before saved_: members are initialised in this order, and saved_'s
  // initialiser reads the name.
  std::string className_;
  EffectBuilder saved_;
};

class BatchProcessingTest : public AppFixture {
protected:
  // The ten plain photos are 48 to 57 pixels wide, so an output that belongs to the wrong source
  // shows by its width. They carry a .jpg name but hold PNG data, which keeps their pixels exact.
  BatchProcessingTest() {
    fs::create_directories(dir.path() / "in");
    fs::create_directories(dir.path() / "out");
    // Eleven photos with camera metadata, one of them a portrait stored on its side, and a
    // file that only looks like a photo.
    for (int i = 0; i < 10; ++i)
      photos.push_back(apptest::writePhoto(dir, "in/photo" + std::to_string(i) + ".jpg", 48 + i, 32,
                                           imageio::kTypePNG, cameraProperties(1)));
    // Stored 60 × 40 with orientation 6, so its upright output must be 40 × 60.
    portrait = apptest::writePhoto(dir, "in/portrait.tiff", 60, 40, imageio::kTypeTIFF,
                                   cameraProperties(6));
    // The portrait comes last in photos, at index 10; expectOutputs pairs outputs with sources by
    // index.
    photos.push_back(portrait);
    // Kept out of photos: that list holds only what must be written, while the folder holds twelve
    // files.
    broken = apptest::writeText(dir, "in/broken.jpg", "not a photo");
  }

  // Opens the first photo and selects the preset if there is one, else the effect. It returns only
  // once a preview exists, so the look is in force before a batch window is opened.
  QuillframeViewController& openWithLook(PostProcess* effect,
                                         std::shared_ptr<CustomPreset> preset = nullptr) {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(photos.front());
    // Both conditions are needed: the image must be loaded and the splash view gone before a look
    // is selected.
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    if (preset)
      window()->selectPreset(preset);
    else
      window()->selectPostProcess(effect);
    EXPECT_TRUE(runUntil([&] { return window()->imageView()->previewImage() != nullptr; }));
    return *window();
  }

  // Adds the "in" folder as a whole, so the batch has to find the files in it; tests that need
  // extra files there must write them before this call. The returned window belongs to the main
  // window and must not be used once it has been closed and settled.
  app::BatchWindowController& openBatch(QuillframeViewController& main) {
    main.batchProcessingButtonPressed();
    EXPECT_NE(main.batchWindowController(), nullptr);
    app::BatchWindowController& batch = *main.batchWindowController();
    batch.addFiles({(dir.path() / "in").string()});
    batch.setOutputFolder((dir.path() / "out").string());
    batch.setOutputType(imageio::kTypePNG);
    return batch;
  }

  // A new source: the working image is built again, once the window's own preview run,
  // which owns it, is over.
  void clearWorkingImageAfterTheWindowsRun() {
    ASSERT_TRUE(runUntil([] { return !engine().isRendering(); }, 60));
    engine().workingImage().clear();
  }

  // Each output holds the look over its whole upright source, with the source's metadata.
  void expectOutputs(const app::BatchProcessor::Summary& summary,
                     const std::function<ImagePtr(ImagePtr)>& look) {
    // Eleven is the ten plain photos and the portrait; the single failure is the text file. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(summary.written.size(), 11u);
    ASSERT_EQ(summary.failed.size(), 1u);
    EXPECT_EQ(summary.failed.front().file, broken);
    EXPECT_FALSE(summary.cancelled);
    for (size_t i = 0; i < photos.size(); ++i) {
      SCOPED_TRACE(photos[i]);
      // Pairing by index relies on the batch taking the folder's files in the order of photos,
      // which is also their order by name: photo0 to photo9, then portrait.
      std::string output = summary.written[i];
      EXPECT_EQ(fs::path(output).parent_path(), dir.path() / "out");
      auto source = imageio::ImageSource::createWithPath(output);
      ASSERT_NE(source, nullptr);
      auto written = source->imageAtIndex(0);
      foundation::Value properties = source->propertiesAtIndex(0);
      const foundation::Value* tiff = properties.get("{TIFF}");
      ASSERT_NE(tiff, nullptr);
      EXPECT_EQ(tiff->get("Make") ? tiff->get("Make")->toString() : "", "Fotoco");
      // The pixels are upright now: no turn is asked of a reader.
      const foundation::Value* orientation = tiff->get("Orientation");
      // A missing orientation and orientation 1 mean the same to a reader, so both pass.
      EXPECT_TRUE(!orientation || orientation->toInteger() == 1);
      // For example, photos[3] must come out 51 × 32 and the portrait 40 × 60, with its stored
      // sides swapped.
      double width = photos[i] == portrait ? 40 : 48 + double(i);
      double height = photos[i] == portrait ? 60 : 32;
      ASSERT_EQ(written->width(), int(width));
      ASSERT_EQ(written->height(), int(height));
      clearWorkingImageAfterTheWindowsRun();
      // Loads the source at its full upright size, as the block's input would be, and puts it
      // through the shared engine. The comparison below is exact, byte for byte, which a PNG
      // output allows because it loses nothing.
      ImagePtr expected =
          look(QuillframeViewController::croppedImageFromUrl(photos[i], {width, height}, false));
      ASSERT_NE(expected, nullptr);
      EXPECT_EQ(rgbBytes(*written), rgbBytes(*expected->representations().front()));
    }
  }

  // The readable sources in the order their outputs are expected, the portrait included.
  std::vector<std::string> photos;
  std::string portrait;
  std::string broken;
};

// Only a photo is opened and no look is selected, so pressing the button must show the alert and
// leave the main window without a batch window.
TEST_F(BatchProcessingTest, WithoutALookTheBatchAsksForOneFirst) {
  controller().openUntitledDocumentAndDisplay(true);
  window()->openImageURL(photos.front());
  runUntil([&] { return window()->image() != nullptr; });
  window()->batchProcessingButtonPressed();
  EXPECT_EQ(window()->batchWindowController(), nullptr);
  EXPECT_NE(alertText().find("select a photo effect first"), std::string::npos);
}

TEST_F(BatchProcessingTest, TheProposedFolderExistsEvenWithoutAPicturesFolder) {
  // A fresh account has no pictures folder yet: the batch must not propose one it then
  // refuses as missing.
  const std::string home = dir.file("bare-home");
  fs::create_directories(home);
  // An optional keeps "not set" apart from "set to nothing", so that the loop below can unset a
  // variable that did not exist before.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
    const char* value = std::getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  setenv("HOME", home.c_str(), 1);
  // Desktop folder settings are looked up under this variable, so leaving it alone could bring in
  // a pictures folder from the real account.
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  app::BatchWindowController batch(nullptr, nullptr);
  const std::string proposed = batch.outputFolder();
  // Restored before the checks, so that the changed home reaches nothing but the window built
  // above.
  for (const auto& [name, value] : saved)
    value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  EXPECT_TRUE(fs::is_directory(proposed)) << proposed;
  // With no pictures folder to offer, the home folder itself is proposed.
  EXPECT_EQ(fs::path(proposed), fs::path(home));
}

// "Save to" starts where the user saved to last time, not in the home folder again.
TEST_F(BatchProcessingTest, SaveToProposesTheFolderChosenLast) {
  const fs::path chosen = dir.path() / "chosen";
  fs::create_directories(chosen);
  {
    // The inner scope destroys this window before the next one is built, so the second can know
    // the folder only from something that outlives a window.
    app::BatchWindowController batch(nullptr, nullptr);
    batch.window()->show();
    QPushButton* choose = nullptr;
    for (QPushButton* button : batch.window()->findChildren<QPushButton*>())
      if (button->text() == "Choose...") choose = button;
    ASSERT_NE(choose, nullptr);
    bool answered = false;
    // Queued before the click, because click() does not return while the modal panel is open: the
    // panel's own event loop runs this call, which fills in the folder and closes it. Queued
    // afterwards, it would never get its turn.
    foundation::MainThread::perform([&] {
      auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!panel) return;
      panel->setDirectory(QString::fromStdString(chosen.string()));
      panel->selectFile(QString::fromStdString(chosen.string()));
      // QFileDialog makes accept() protected, while QDialog has it public; the call is virtual, so
      // the file dialog's own version still runs.
      static_cast<QDialog*>(panel)->accept();
      answered = true;
    });
    choose->click();
    // Shows that the active modal widget really was a file dialog; otherwise the folder check
    // below would say nothing about the panel.
    ASSERT_TRUE(answered);
    EXPECT_EQ(fs::path(batch.outputFolder()), chosen);
    batch.close();
  }
  app::BatchWindowController next(nullptr, nullptr);
  EXPECT_EQ(fs::path(next.outputFolder()), chosen);
}

// Runs the same batch twice into one folder, to see both the report and the naming, then checks
// the pixels of the first run's files.
TEST_F(BatchProcessingTest, AnEffectGoesOverEveryReadablePhotoAndTheRestIsReported) {
  PostProcess* sepia = engine().postProcessWithName("Sepia");
  QuillframeViewController& main = openWithLook(sepia);
  app::BatchWindowController& batch = openBatch(main);
  EXPECT_TRUE(batch.window()->isModal());
  // The eleven photos and the broken file: nothing is sorted out when files are added, only when
  // they are processed.
  ASSERT_EQ(batch.files().size(), 12u);
  ASSERT_TRUE(batch.process());
  ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 60));
  ASSERT_TRUE(batch.lastSummary());
  EXPECT_NE(batch.statusText().find("11 written, 1 failed"), std::string::npos);
  ASSERT_EQ(batch.shownFailureLines().size(), 1u);
  EXPECT_NE(batch.shownFailureLines().front().find("broken.jpg"), std::string::npos);
  // The sources are untouched and a second run never replaces the first run's files.
  EXPECT_TRUE(fs::exists(dir.file("in/photo0.jpg")));
  ASSERT_TRUE(batch.process());
  ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 60));
  // The first run left photo0.png in the folder, so the second run's output takes the next free
  // name.
  EXPECT_EQ(fs::path(batch.lastSummary()->written.front()).filename(), "photo0 2.png");
  // lastSummary() now describes the second run. Its failures are the same as the first run's, so
  // the copy keeps them and only the written paths are rebuilt, with the plain names the first run
  // used.
  app::BatchProcessor::Summary first = *batch.lastSummary();
  first.written.clear();
  for (const auto& photo : photos)
    first.written.push_back(
        (dir.path() / "out" / (fs::path(photo).stem().string() + ".png")).string());

  // The batch is closed and its controller gone before the shared engine renders the expected
  // pictures; first is a copy, so it survives this.
  batch.close();
  settle();
  EXPECT_EQ(main.batchWindowController(), nullptr);
  expectOutputs(first, [&](ImagePtr image) {
    return engine().getProcessedImageForPostProcess(sepia, image);
  });
}

// An output written without what its file cannot carry is reported as a save in the window
// reports it.
TEST_F(BatchProcessingTest, WhatAnOutputCouldNotCarryIsReported) {
  foundation::Value properties;
  // A JPEG metadata segment has a 16-bit length and so holds less than 65,536 bytes. A note of
  // 70,000 bytes fits in the TIFF source but not in the JPEG output.
  properties["{Exif}"]["MakerNote"] = foundation::Data(70000, 0x4E);
  fs::create_directories(dir.path() / "notes");
  const std::string notes =
      apptest::writePhoto(dir, "notes/notes.tiff", 48, 32, imageio::kTypeTIFF, properties);
  QuillframeViewController& main = openWithLook(engine().postProcessWithName("Sepia"));
  main.batchProcessingButtonPressed();
  ASSERT_NE(main.batchWindowController(), nullptr);
  app::BatchWindowController& batch = *main.batchWindowController();
  batch.addFiles({notes});
  batch.setOutputFolder((dir.path() / "out").string());
  batch.setOutputType(imageio::kTypeJPEG);
  ASSERT_TRUE(batch.process());
  ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 60));
  // The file counts as written and not as failed, yet it still gets a line in the list below the
  // headline.
  EXPECT_NE(batch.statusText().find("1 written, 0 failed"), std::string::npos);
  ASSERT_EQ(batch.shownFailureLines().size(), 1u);
  const std::string line = batch.shownFailureLines().front();
  EXPECT_NE(line.find("notes.jpg was saved without some of its information"), std::string::npos)
      << line;
  EXPECT_NE(line.find("MakerNote"), std::string::npos) << line;
}

// A transparent photo keeps its transparency in an output type that holds it, as Save As
// keeps it; the looks still see it flattened onto white.
TEST_F(BatchProcessingTest, ATransparentPhotoKeepsItsTransparencyWhereTheOutputHoldsIt) {
  // Each pixel has the same colour and only alpha changes, from 0 in the first column to 39 * 6 =
  // 234 in the last, which stays within a byte.
  std::vector<uint8_t> pixels(40 * 30 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200, pixels[i + 1] = 120, pixels[i + 2] = 40;
    pixels[i + 3] = uint8_t(i / 4 % 40 * 6); // a ramp from clear to nearly opaque
  }
  fs::create_directories(dir.path() / "logos");
  const std::string logo = dir.file("logos/logo.png");
  auto destination = imageio::ImageDestination::createWithPath(logo, imageio::kTypePNG);
  destination->addImage(
      graphics::Image::create(40, 30, graphics::PixelLayout::RGBA8, 40 * 4, std::move(pixels)), {});
  ASSERT_TRUE(destination->finalize());
  // Read back from the file rather than taken from the array, so both sides of the later
  // comparison have gone through the same reader.
  const std::vector<uint8_t> alphas = apptest::alphasOf(logo);
  ASSERT_EQ(alphas.size(), 40u * 30u);
  QuillframeViewController& main = openWithLook(engine().postProcessWithName("Sepia"));
  for (const std::string& type :
       {std::string(imageio::kTypePNG), std::string(imageio::kTypeTIFF)}) {
    SCOPED_TRACE(type);
    main.batchProcessingButtonPressed();
    ASSERT_NE(main.batchWindowController(), nullptr);
    app::BatchWindowController& batch = *main.batchWindowController();
    batch.addFiles({logo});
    batch.setOutputFolder((dir.path() / "out").string());
    batch.setOutputType(type);
    ASSERT_TRUE(batch.process());
    ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 60));
    ASSERT_TRUE(batch.lastSummary());
    ASSERT_EQ(batch.lastSummary()->written.size(), 1u);
    // Compared exactly: the look may change colours, but not one alpha value.
    EXPECT_EQ(apptest::alphasOf(batch.lastSummary()->written.front()), alphas);
    // Closed at the end of each round, so that the next press of the button starts with a fresh
    // batch window and file list.
    batch.close();
    settle();
  }
}

// The expected picture comes from getProcessedImageForPreset with the same preset, so the batch
// must apply both steps, and in their order.
TEST_F(BatchProcessingTest, APresetGoesOverEveryPhotoStepByStep) {
  foundation::Array steps;
  for (const char* name : {"Sepia", "Invert Image"})
    steps.push_back(CustomPresetStep::recordForEffect(*engine().postProcessWithName(name)));
  auto preset = std::make_shared<CustomPreset>(steps, "Two looks");
  QuillframeViewController& main = openWithLook(nullptr, preset);
  app::BatchWindowController& batch = openBatch(main);
  ASSERT_TRUE(batch.process());
  ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 60));
  // Copied, because the batch window that holds the original is closed before the outputs are
  // checked.
  app::BatchProcessor::Summary summary = *batch.lastSummary();
  batch.close();
  settle();
  expectOutputs(summary,
                [&](ImagePtr image) { return engine().getProcessedImageForPreset(preset, image); });
}

// Rendered on the batch's workers, a look that fails says why in the batch's report: alone,
// and as a preset's step.
TEST_F(BatchProcessingTest, ALookThatFailsInTheBatchIsReportedWithItsReason) {
  PostProcess* sepia = engine().postProcessWithName("Sepia");
  foundation::Array steps;
  // Sepia is the look that gives up, and it stands second here, so the reason must name step 2 and
  // not the first step.
  for (const char* name : {"Invert Image", "Sepia"})
    steps.push_back(CustomPresetStep::recordForEffect(*engine().postProcessWithName(name)));
  const struct {
    std::shared_ptr<CustomPreset> preset;
    std::string reason;
  } cases[] = {{nullptr, "could not be rendered: the look's table is missing"},
               {std::make_shared<CustomPreset>(steps, "Two looks"),
                "could not be rendered: step 2 (Sepia): the look's table is missing"}};
  QuillframeViewController& main = openWithLook(sepia);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.preset) main.selectPreset(c.preset);
    app::BatchWindowController& batch = openBatch(main);
    // Swapped in after the main window has made its own preview with the real look. The object
    // dies at the end of each round, which puts the real builder back before the next round
    // selects the preset.
    GivingUpLooks givingUp(*sepia);
    // Keeps what is printed during the failing run out of the test's log; the captured text is
    // dropped, since the reasons are checked in the summary.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(batch.process());
    ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 60));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(batch.lastSummary());
    EXPECT_TRUE(batch.lastSummary()->written.empty());
    const std::vector<app::BatchProcessor::Failure>& failed = batch.lastSummary()->failed;
    // All eleven photos fail because of the look. The broken file fails too, but for a reason of
    // its own, so the loop leaves it out.
    ASSERT_EQ(failed.size(), photos.size() + 1);
    for (const auto& failure : failed)
      if (failure.file != broken) EXPECT_EQ(failure.reason, c.reason) << failure.file;
    batch.close();
    settle();
  }
}

// More photos than files in flight: the files being rendered when Cancel comes are written
// whole, and none starts after it.
TEST_F(BatchProcessingTest, CancelStartsNoFurtherFileAndWritesTheFilesBeingRendered) {
  std::vector<std::string> many = photos;
  fs::create_directories(dir.path() / "more");
  // Makes the list longer than the number of processor threads: with 8 threads there are 12 extra
  // files and 23 in all, so some are still waiting when Cancel comes.
  for (unsigned i = 0; i < std::thread::hardware_concurrency() + 4; ++i)
    many.push_back(apptest::writePhoto(dir, "more/extra" + std::to_string(i) + ".png", 20, 10,
                                       imageio::kTypePNG));
  // Both are atomic because the block runs on the batch's worker threads while the test's thread
  // reads one and sets the other.
  std::atomic<int> rendered{0};
  std::atomic<bool> release{false};
  // Lets the first two renders through and holds the third and later ones until release is set, so
  // Cancel is sure to find files in progress. Thumbnail requests return at once and are not
  // counted. The wait ends after 500 × 10 ms, about five seconds, so a failing test does not hang.
  app::BatchImageProcessBlock block = [&](const app::BatchImageRequest& request) -> ImagePtr {
    if (request.isThumbnail) return nullptr;
    if (++rendered >= 3)
      for (int i = 0; i < 500 && !release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return QuillframeViewController::croppedImageFromUrl(request.url, request.size, false);
  };
  app::BatchWindowController batch(nullptr, block);
  batch.showWithCloseHandler(nullptr);
  batch.addFiles(many);
  batch.setOutputFolder((dir.path() / "out").string());
  ASSERT_TRUE(batch.process());
  ASSERT_TRUE(runUntil([&] { return rendered >= 3; }, 20));
  batch.cancel();
  // Cancelling does not cut off the held renders, so the batch is still busy until release lets
  // them finish.
  EXPECT_TRUE(batch.isProcessing());
  release = true;
  ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 20));
  ASSERT_TRUE(batch.lastSummary());
  const auto& summary = *batch.lastSummary();
  EXPECT_TRUE(summary.cancelled);
  // Each render that began gave a written file, and none began without one; the next check shows
  // that files were really left over.
  EXPECT_EQ(summary.written.size(), size_t(rendered));
  EXPECT_LT(size_t(rendered), many.size());
  // What was written is the beginning of the list, in the order given, with no gaps. Only the
  // stems are compared, because the sources' extensions vary.
  for (size_t i = 0; i < summary.written.size(); ++i)
    EXPECT_EQ(fs::path(summary.written[i]).stem(), fs::path(many[i]).stem());
  EXPECT_NE(batch.statusText().find("Cancelled: " + std::to_string(rendered.load()) + " written"),
            std::string::npos);
  // Counts what is in the folder, so a half-written or temporary file left behind would show.
  size_t outputs = std::distance(fs::directory_iterator(dir.path() / "out"), {});
  EXPECT_EQ(outputs, size_t(rendered));
  batch.cancel(); // now the window closes
  EXPECT_FALSE(batch.window()->isVisible());
}

// Files of one name from several folders render at once, yet are named and reported in
// the order given, as one at a time would.
TEST_F(BatchProcessingTest, SeveralFilesRenderAtOnceAndKeepTheirOrder) {
  // The widths run from 20 to 27, so an output's width tells which source it came from although
  // the file names are all alike.
  std::vector<std::string> sameName;
  for (int i = 0; i < 8; ++i) {
    fs::create_directories(dir.path() / "same" / std::to_string(i));
    sameName.push_back(apptest::writePhoto(dir, "same/" + std::to_string(i) + "/photo.png", 20 + i,
                                           10, imageio::kTypePNG));
  }
  std::atomic<int> inFlight{0};
  std::atomic<int> mostInFlight{0};
  // Counts how many renders overlap, and delays each by its width: the 20-wide first file waits
  // 200 ms, the 27-wide last one 130 ms. Files that start together therefore finish in reverse,
  // and order can only come from the batch itself.
  app::BatchImageProcessBlock block = [&](const app::BatchImageRequest& request) -> ImagePtr {
    const int now = ++inFlight;
    // Raises the maximum without a lock. A failed exchange loads the current value into seen and
    // tries again, and the loop stops once another thread has stored a value at least as large as
    // now.
    for (int seen = mostInFlight; now > seen && !mostInFlight.compare_exchange_weak(seen, now);)
      ;
    // The later files finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * (40 - int(request.size.width))));
    --inFlight;
    return QuillframeViewController::croppedImageFromUrl(request.url, request.size, false);
  };
  std::vector<std::string> reported;
  std::optional<app::BatchProcessor::Summary> summary;
  // Declared after the block, the list and the summary its callbacks use, so it is destroyed
  // before them.
  app::BatchProcessor processor(block);
  ASSERT_TRUE(processor.start(
      sameName, (dir.path() / "out").string(), imageio::kTypePNG,
      [&](size_t, size_t, const std::string& file) { reported.push_back(file); },
      [&](const app::BatchProcessor::Summary& done) { summary = done; }));
  ASSERT_TRUE(runUntil([&] { return summary.has_value(); }, 30));
  // With a single processor thread, one render at a time is acceptable, so overlap is not demanded
  // there.
  if (std::thread::hardware_concurrency() > 1) EXPECT_GT(mostInFlight, 1);
  EXPECT_EQ(reported, sameName);
  ASSERT_EQ(summary->written.size(), sameName.size());
  for (size_t i = 0; i < sameName.size(); ++i) {
    SCOPED_TRACE(i);
    // The first file keeps the plain name and the counting starts at 2: index 1 becomes "photo
    // 2.png" and index 7 "photo 8.png".
    const std::string expected = i == 0 ? "photo.png" : "photo " + std::to_string(i + 1) + ".png";
    EXPECT_EQ(fs::path(summary->written[i]).filename(), expected);
    auto written = imageio::ImageSource::createWithPath(summary->written[i])->imageAtIndex(0);
    EXPECT_EQ(written->width(), 20 + int(i));
  }
}

// Covers the loader's thumbnails for a turned photo and for one smaller than its cell, then the
// cells the batch window makes itself.
TEST_F(BatchProcessingTest, ThumbnailsUseTheUprightSizeAndCentreSmallPhotos) {
  // Stored 200 × 100 on its side: upright it is 100 × 200, so a 50 × 20 cell is covered
  // by a 50-wide thumbnail and every pixel is the photo's.
  std::string sideways =
      apptest::writePhoto(dir, "sideways.tiff", 200, 100, imageio::kTypeTIFF, cameraProperties(6));
  auto thumbnail = QuillframeViewController::croppedImageFromUrl(sideways, {50, 20}, true);
  ASSERT_NE(thumbnail, nullptr);
  auto cell = thumbnail->representations().front()->converted(graphics::PixelLayout::RGBA8);
  // The edges and the middle must all be opaque; a cell sized from the stored 200 × 100 could
  // leave clear bands here.
  for (int x : {0, 25, 49})
    for (int y : {0, 10, 19})
      EXPECT_EQ(pixelAt(*cell, x, y)[3], 255) << x << "," << y;

  // A photo smaller than the cell sits in its middle, drawn from its own pixels only.
  std::string small = apptest::writePhoto(dir, "small.png", 10, 10, imageio::kTypePNG);
  auto centred = QuillframeViewController::croppedImageFromUrl(small, {40, 40}, true);
  ASSERT_NE(centred, nullptr);
  auto picture = centred->representations().front()->converted(graphics::PixelLayout::RGBA8);
  // The 10 × 10 photo starts at (40 - 10) / 2 = 15 and covers pixels 15 to 24 each way, so the
  // corners stay clear and (20, 20) is inside it.
  EXPECT_EQ(pixelAt(*picture, 0, 0)[3], 0);
  EXPECT_EQ(pixelAt(*picture, 39, 39)[3], 0);
  EXPECT_EQ(pixelAt(*picture, 20, 20)[3], 255);
  auto original = apptest::rampBitmap(10, 10)->converted(graphics::PixelLayout::RGBA8);
  // Checks the photo's outermost columns, where blending with the clear surroundings would show
  // first. Cell columns 15 and 24 are photo columns 0 and 9, and cell row 20 is photo row 5.
  for (int x : {15, 24})
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(pixelAt(*picture, x, 20)[c], pixelAt(*original, x - 15, 5)[c], 2) << x;

  // The batch window shows the look's thumbnail of each file.
  PostProcess* sepia = engine().postProcessWithName("Sepia");
  QuillframeViewController& main = openWithLook(sepia);
  app::BatchWindowController& batch = openBatch(main);
  // Thumbnails arrive after the window has opened, so they are looked up only when none is
  // pending.
  ASSERT_TRUE(runUntil([&] { return !batch.thumbnailsPending(); }, 30));
  EXPECT_TRUE(batch.thumbnailForFile(portrait).has_value());
  // The portrait's cell is upright: 40 × 60 fits the square as it is.
  EXPECT_EQ(batch.thumbnailForFile(portrait)->size(), QSize(40, 60));
  // Upright this photo is 100 × 200; its long side is brought down to 96 and the short one
  // follows, 100 × 0.48 = 48. The portrait above is smaller than that and is not enlarged.
  EXPECT_EQ(app::BatchWindowController::thumbnailSizeForFile(sideways), (graphics::Size{48, 96}));
  EXPECT_FALSE(batch.thumbnailForFile(broken).has_value());
  // Runs only when the variable names a folder: it processes the batch and saves a picture of the
  // window there, and checks nothing.
  if (const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR")) {
    batch.process();
    runUntil([&] { return !batch.isProcessing(); }, 30);
    settle();
    batch.window()->grab().save(QString(folder) + "/batch-window.png");
  }
  batch.close();
  settle();
}

// The refusal must come from process() itself: it returns false, nothing is running afterwards,
// and there is no summary because no run took place.
TEST_F(BatchProcessingTest, AFolderThatTakesNoFilesIsRefusedBeforeAnyPhotoIsRendered) {
  QuillframeViewController& main = openWithLook(engine().postProcessWithName("Sepia"));
  app::BatchWindowController& batch = openBatch(main);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  if (!refuseWrites(out)) GTEST_SKIP() << "the file system cannot refuse writes to root";
  EXPECT_FALSE(batch.process());
  EXPECT_FALSE(batch.isProcessing());
  EXPECT_FALSE(batch.lastSummary());
  EXPECT_NE(batch.statusText().find("cannot be saved in " + out.string()), std::string::npos)
      << batch.statusText();
  // The checks since the folder was locked are all EXPECTs, which do not leave the test, so this
  // line is reached even when one of them fails.
  allowWrites(out);
  // Looks for anything the folder check itself might have left behind.
  EXPECT_TRUE(fs::is_empty(out));
  batch.close();
  settle();
}

// The folder is still writable when start() is called, so the batch gets past any check made there
// and meets the refusal only when it writes the first output.
TEST_F(BatchProcessingTest, TheFirstFailedWriteThatWillRepeatStopsTheBatch) {
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  // The folder stops taking files while the first photo renders.
  std::atomic<int> renders = 0;
  std::atomic<bool> refused = false;
  app::BatchProcessor processor([&](const app::BatchImageRequest& request) {
    // Only the first render locks the folder. The result is kept for the test's thread, which
    // skips the checks if the lock did not take.
    if (renders++ == 0) refused = refuseWrites(out);
    return QuillframeViewController::croppedImageFromUrl(request.url, request.size, false);
  });
  // One file at a time, so that which files were still to come is known.
  processor.setFilesInFlight(1);
  std::vector<std::string> files(photos.begin(), photos.begin() + 5);
  std::optional<app::BatchProcessor::Summary> summary;
  ASSERT_TRUE(processor.start(files, out.string(), imageio::kTypePNG, nullptr,
                              [&](const app::BatchProcessor::Summary& done) { summary = done; }));
  ASSERT_TRUE(runUntil([&] { return summary.has_value(); }, 30));
  // Unlocked before the skip and the checks, since either can leave the test.
  allowWrites(out);
  if (!refused) GTEST_SKIP() << "the file system cannot refuse writes to root";
  // One render, one failed write and four files never started account for the five given.
  EXPECT_EQ(renders, 1);
  EXPECT_TRUE(summary->written.empty());
  ASSERT_EQ(summary->failed.size(), 1u);
  EXPECT_EQ(summary->failed.front().file, files.front());
  EXPECT_FALSE(summary->stoppedReason.empty());
  EXPECT_EQ(summary->notProcessed, 4u);
  EXPECT_NE(app::BatchWindowController::summaryText(*summary).find("4 not processed"),
            std::string::npos);
}

// A disk with room for two outputs: the third write fails, as a writer does on a full disk,
// although the folder still takes the one byte of a check. With less room left than an
// output needs the batch stops there; a failure with room to spare is the file's own.
TEST_F(BatchProcessingTest, AFullDiskStopsTheBatchAtItsFirstFailedWrite) {
  // Both cases fail the third of five writes. On the full disk that gives 2 written, 1 failed and
  // 2 not processed; with room to spare the batch goes on and gives 4, 1 and 0.
  struct Case {
    const char* name;
    bool roomLeftAfterFailure;
    size_t written, failed, notProcessed;
    bool stopped;
  } cases[] = {{"full disk", false, 2, 1, 2, true}, {"one bad write", true, 4, 1, 0, false}};
  for (const Case& c : cases) {
    const fs::path out = dir.path() / (std::string("out-") + (c.roomLeftAfterFailure ? "a" : "b"));
    fs::create_directories(out);
    std::atomic<int> renders = 0, writes = 0;
    app::BatchProcessor processor([&](const app::BatchImageRequest& request) {
      ++renders;
      return QuillframeViewController::croppedImageFromUrl(request.url, request.size, false);
    });
    processor.setFilesInFlight(1);
    std::atomic<uintmax_t> used = 0;
    // Stands in for the real writer: the third call fails with a general message that says nothing
    // of a full disk, so free space has to decide the case. Other calls write real files and add
    // their size to used.
    processor.setWriter([&](const std::string& path, const std::string& type,
                            const graphics::NSImage& image, const foundation::Value& properties,
                            foundation::Error* error) {
      if (++writes == 3) {
        *error = foundation::Error{"ImageIOErrorDomain", 1, "The file could not be written"};
        return false;
      }
      if (!app::PhotoFile::write(path, type, image, properties, error)) return false;
      used += fs::file_size(path);
      return true;
    });
    // A few bytes free on the full disk, well over a file's worth otherwise.
    processor.setFreeSpace([&](const std::string&) -> std::optional<uintmax_t> {
      // 512 bytes is too little for another output. In the other case, two files of about s bytes
      // each have been written by the time of the failure, so about 20 s is reported free.
      return c.roomLeftAfterFailure ? used * 10 : 512;
    });
    std::vector<std::string> files(photos.begin(), photos.begin() + 5);
    std::optional<app::BatchProcessor::Summary> summary;
    ASSERT_TRUE(processor.start(files, out.string(), imageio::kTypePNG, nullptr,
                                [&](const app::BatchProcessor::Summary& done) { summary = done; }));
    ASSERT_TRUE(runUntil([&] { return summary.has_value(); }, 30)) << c.name;
    EXPECT_EQ(summary->written.size(), c.written) << c.name;
    ASSERT_EQ(summary->failed.size(), c.failed) << c.name;
    // With one file in flight, the third write belongs to the third file, at index 2.
    EXPECT_EQ(summary->failed.front().file, files[2]) << c.name;
    EXPECT_EQ(summary->notProcessed, c.notProcessed) << c.name;
    // A file not processed must not have been rendered either: 3 renders on the full disk, 5
    // otherwise.
    EXPECT_EQ(size_t(renders), c.written + c.failed) << c.name;
    if (c.stopped)
      EXPECT_NE(app::BatchWindowController::summaryText(*summary).find(
                    "The output folder takes no more files (" + std::string(strerror(ENOSPC))),
                std::string::npos)
          << app::BatchWindowController::summaryText(*summary);
    else
      EXPECT_TRUE(summary->stoppedReason.empty()) << summary->stoppedReason;
  }
}

// The sixty damaged files are written before openBatch adds the folder, so they are in its list;
// with broken.jpg they make 61 failures.
TEST_F(BatchProcessingTest, ManyFailuresScrollInAListAndTheWindowKeepsItsSize) {
  for (int i = 0; i < 60; ++i)
    apptest::writeText(dir, "in/damaged" + std::to_string(i) + ".jpg", "not a photo");
  fs::create_directories(dir.path() / "out");
  QuillframeViewController& main = openWithLook(engine().postProcessWithName("Sepia"));
  app::BatchWindowController& batch = openBatch(main);
  settle();
  // Taken after settling and before the run, while no failures are shown, as the base for how far
  // the window may grow.
  const int heightBefore = batch.window()->height();
  ASSERT_TRUE(batch.process());
  ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 60));
  settle();
  ASSERT_EQ(batch.lastSummary()->failed.size(), 61u);
  EXPECT_EQ(batch.shownFailureLines().size(), 61u);
  EXPECT_EQ(batch.statusText().find('\n'), std::string::npos) << "one headline, no list";
  EXPECT_TRUE(batch.failureList()->isVisible());
  EXPECT_LE(batch.failureList()->height(), app::BatchWindowController::kFailureListHeight);
  // The list may add its own limited height and no more, however many lines it holds.
  EXPECT_LE(batch.window()->height(),
            heightBefore + app::BatchWindowController::kFailureListHeight);
  EXPECT_LE(batch.window()->frameGeometry().height(),
            batch.window()->screen()->availableGeometry().height());
  batch.close();
  settle();
}

// The batch window's own road for camera JPEGs (decoded as they are rendered and written),
// one of them stored on its side: each output is the editor's render of the upright photo,
// and nothing but the outputs is left in the folder.
TEST_F(BatchProcessingTest, JpegPhotosGoThroughTheLookAsTheEditorRendersThem) {
  // The shots are stored 96, 104 and 112 wide and 64 high; the middle one has orientation 6.
  fs::create_directories(dir.path() / "jpeg");
  std::vector<std::string> jpegs;
  for (int i = 0; i < 3; ++i)
    jpegs.push_back(apptest::writePhoto(dir, "jpeg/shot" + std::to_string(i) + ".jpg", 96 + i * 8,
                                        64, imageio::kTypeJPEG, cameraProperties(i == 1 ? 6 : 1)));
  struct Case {
    const char* look;
    bool preset;
  };
  QuillframeViewController& main = openWithLook(engine().postProcessWithName("Sepia"));
  // Covers two different looks alone and then Blur as the first step of a preset, since each may
  // take a different way through the batch.
  for (const Case& c : {Case{"Sepia", false}, Case{"Blur", false}, Case{"Blur", true}}) {
    SCOPED_TRACE(std::string(c.look) + (c.preset ? " in a preset" : ""));
    PostProcess* effect = engine().postProcessWithName(c.look);
    ASSERT_NE(effect, nullptr);
    std::shared_ptr<CustomPreset> preset;
    if (c.preset) {
      foundation::Array steps;
      for (const char* name : {c.look, "Invert Image"})
        steps.push_back(CustomPresetStep::recordForEffect(*engine().postProcessWithName(name)));
      preset = std::make_shared<CustomPreset>(steps, "Two looks");
    }
    if (preset)
      main.selectPreset(preset);
    else
      main.selectPostProcess(effect);
    settle();
    main.batchProcessingButtonPressed();
    app::BatchWindowController& batch = *main.batchWindowController();
    // A folder for each case keeps the names free of numbers and lets the count of files below
    // stand for this case alone.
    const fs::path out = dir.path() / ("out-" + std::string(c.look) + (c.preset ? "-preset" : ""));
    fs::create_directories(out);
    batch.addFiles(jpegs);
    batch.setOutputFolder(out.string());
    batch.setOutputType(imageio::kTypePNG);
    ASSERT_TRUE(batch.process());
    ASSERT_TRUE(runUntil([&] { return !batch.isProcessing(); }, 60));
    const app::BatchProcessor::Summary summary = *batch.lastSummary();
    batch.close();
    settle();
    ASSERT_EQ(summary.written.size(), jpegs.size());
    // Equal to the number of photos, so no temporary file may remain next to the outputs.
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(out), {})), jpegs.size());
    for (size_t i = 0; i < jpegs.size(); ++i) {
      SCOPED_TRACE(jpegs[i]);
      EXPECT_EQ(fs::path(summary.written[i]), out / ("shot" + std::to_string(i) + ".png"));
      auto source = imageio::ImageSource::createWithPath(summary.written[i]);
      ASSERT_NE(source, nullptr);
      auto written = source->imageAtIndex(0);
      const foundation::Value* tiff = source->propertiesAtIndex(0).get("{TIFF}");
      EXPECT_EQ(tiff && tiff->get("Make") ? tiff->get("Make")->toString() : "", "Fotoco");
      // The turned shot swaps its sides: stored 104 × 64, it is asked for as 64 × 104.
      const graphics::Size upright =
          i == 1 ? graphics::Size{64, 96 + 8.0 * i} : graphics::Size{96 + 8.0 * i, 64};
      // The expected render must start from this photo, not from a working image left by the one
      // before.
      clearWorkingImageAfterTheWindowsRun();
      ImagePtr photo = QuillframeViewController::croppedImageFromUrl(jpegs[i], upright, false);
      ImagePtr expected = preset ? engine().getProcessedImageForPreset(preset, photo)
                                 : engine().getProcessedImageForPostProcess(effect, photo);
      ASSERT_NE(expected, nullptr);
      EXPECT_EQ(rgbBytes(*written), rgbBytes(*expected->representations().front()));
    }
  }
}

// A batch holds each photo in memory about once: decoded into the picture the look renders
// over, encoded from it. Whole copies on its way (decoded, drawn, working, result) held five.
TEST_F(BatchProcessingTest, AFileInFlightHoldsItsPictureAboutOnce) {
  constexpr int kWidth = 3000;
  constexpr int kHeight = 2000;
  // Four bytes per pixel make one decoded picture 3000 × 2000 × 4 = 24,000,000 bytes, the unit the
  // limit below is counted in.
  constexpr double kPicture = double(kWidth) * kHeight * 4;
  fs::create_directories(dir.path() / "large");
  std::vector<std::string> large;
  for (int i = 0; i < 2; ++i)
    large.push_back(apptest::writePhoto(dir, "large/big" + std::to_string(i) + ".jpg", kWidth,
                                        kHeight, imageio::kTypeJPEG));
  testsupport::PeakMemory peak;
  // This first start only finds out whether measuring works here; the measurement begins anew for
  // each look.
  if (!peak.start()) GTEST_SKIP() << "the peak memory cannot be reset here";
  // Rendered row by row as decoded, and over the whole decoded picture.
  for (const char* look : {"Sepia", "Blur"}) {
    SCOPED_TRACE(look);
    // Declared before the processor, whose render callback holds a reference to it, so it outlives
    // the processor.
    const DetachedRender render(*engine().postProcessWithName(look));
    // No image block is given: the file render set below takes each photo and writes its output
    // directly, without handing back a whole picture.
    app::BatchProcessor processor(nullptr);
    processor.setFileRender([&render](StreamedPhoto& photo, const std::string& output,
                                      const std::string& type, const foundation::Value& properties,
                                      foundation::Error* error) {
      return render.renderInto(photo, output, type, properties, error);
    });
    // With two files in flight the peak would count two pictures, and the limit is meant for one.
    processor.setFilesInFlight(1);
    const fs::path out = dir.path() / ("large-out-" + std::string(look));
    fs::create_directories(out);
    std::optional<app::BatchProcessor::Summary> summary;
    // Started after the source files are written and the look is set up, so that their memory is
    // not counted as the batch's.
    ASSERT_TRUE(peak.start());
    ASSERT_TRUE(processor.start(large, out.string(), imageio::kTypeJPEG, nullptr,
                                [&](const app::BatchProcessor::Summary& done) { summary = done; }));
    ASSERT_TRUE(runUntil([&] { return summary.has_value(); }, 120));
    // Read straight after the run, before the checks can use memory of their own.
    const double held = peak.heldBytes();
    ASSERT_EQ(summary->written.size(), large.size());
    // Below two pictures, 48,000,000 bytes: room for one decoded picture and working buffers, but
    // not for a second whole copy.
    EXPECT_LT(held / kPicture, 2.0);
  }
}

} // namespace
