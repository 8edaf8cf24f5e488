/*
 * Drives the window through previews, applies, cancels and undo steps for effects, presets and
 * frames, and compares what each leaves behind. The usual path is to open a photo, select
 * something, wait for its preview, start the apply and run the event loop until the window holds
 * another image object. A frame takes a shorter path, since selecting it applies it. The fixture
 * writes down the cancel notifications in the order they arrive, and the stack of applied looks is
 * read from a manager shared by the whole program.
 */
#include "AppTestSupport.h"

#include "app/FilterToolbarViewController.h"
#include "app/HistoryImage.h"
#include "app/ProgressViewController.h"
#include "canvas/QVImageView.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kernels/NSImageAdditional.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UndoSwapFile.h"

#include <QDir>
#include <QImage>

#include <atomic>
#include <cstdlib>
#include <thread>

using apptest::AppFixture;

namespace {

using ImagePtr = QuillframeViewController::ImagePtr;

class EffectApplyTest : public AppFixture {
protected:
  EffectApplyTest() {
    // Both observers append to one list, so a test can check the order of the two names as well as
    // how often each came. The callback uses the fixture through its this pointer and may run no
    // longer than the fixture lives.
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const char* name : {"processingAreCanceled", "processingCancelingAreFinished"})
      observers_.push_back(
          center.addObserver(name, nullptr, [this](const foundation::Notification& note) {
            posted.push_back(note.name);
          }));
  }

  QuillframeViewController& openPhoto(int width = 48, int height = 32) {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, "Photo.jpg", width, height));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    return *window();
  }
  static PostProcessesManager& engine() {
    return PostProcessesManager::sharedPostProcessesManager();
  }
  static PostProcess* effect(const std::string& name) {
    PostProcess* found = engine().postProcessWithName(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static PostProcess* firstFrame() {
    for (PostProcess* effect : engine().postProcesses())
      if (effect->isFrame()) return effect;
    return nullptr;
  }
  // Counts the applied effects and presets. A frame doesn't enter this count, as the frame test
  // shows.
  static size_t stackSize() {
    return CustomPresetsManager::sharedCustomPresetsManager()
        .currentPostProcessesAndPresetsArray()
        .size();
  }
  // Runs the main thread's queued calls, without Qt events, one pass at a time (the time
  // limit only guards against a hang).
  static bool runPendingUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
      // The condition is asked between passes, so the loop stops as soon as it holds and the test
      // can act before later calls are run.
      foundation::MainThread::processPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  bool previewShown() { return window()->imageView()->previewImage() != nullptr; }
  // Selects and waits for the preview.
  void preview(PostProcess* effect) {
    window()->selectPostProcess(effect);
    ASSERT_TRUE(runUntil([&] { return previewShown(); })) << effect->get_name();
  }
  static graphics::Size pixelSize(const ImagePtr& image) {
    return NSImageAdditional::realSize(*image);
  }
  // With LUMI_APP_SCREENSHOT_DIR set: the window as a user sees it, once cross-fades end.
  void screenshot(const std::string& name, bool afterFades = true) {
    const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
    if (!folder) return;
    if (afterFades) waitForAnimations();
    QDir().mkpath(folder);
    window()->window()->grab().save(
        QString::fromStdString(std::string(folder) + "/" + name + ".png"));
  }

  // Declared above the observer tokens and so destroyed after them, as their callbacks write into
  // it.
  std::vector<std::string> posted;
  std::vector<foundation::ObserverToken> observers_;
};

TEST_F(EffectApplyTest, SelectingAnEffectPreviewsItWithoutChangingThePhoto) {
  QuillframeViewController& main = openPhoto(300, 200);
  ImagePtr photo = main.image();
  preview(effect("Sepia"));
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolEffects);
  EXPECT_EQ(main.selectedPostProcess(), effect("Sepia"));
  EXPECT_EQ(main.selectedPreset(), nullptr);
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(main.imageView()->image(), photo);
  EXPECT_NE(main.imageView()->previewImage(), photo);
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_EQ(stackSize(), 0u);
  screenshot("effect-preview");
}

TEST_F(EffectApplyTest, ApplyReplacesThePhotoAsOneUndoStepNamedAfterTheEffect) {
  QuillframeViewController& main = openPhoto();
  ImagePtr photo = main.image();
  preview(effect("Sepia"));

  main.generateImageForSelectedPostProcessOrPreset();
  // Checked before the event loop runs again: the progress panel is up when the call returns, and
  // by the end of the wait below it has gone.
  ASSERT_NE(main.progressViewController(), nullptr);
  EXPECT_EQ(main.progressViewController()->title(), "Applying Sepia effect");
  ASSERT_NE(main.currentDialog(), nullptr);
  EXPECT_TRUE(main.currentDialog()->isShown());
  ASSERT_TRUE(runUntil([&] { return main.image() != photo; }));

  EXPECT_EQ(pixelSize(main.image()), pixelSize(photo)); // full size, not the preview's
  EXPECT_EQ(main.savedImageWithoutFrame(), main.image());
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolNone);
  EXPECT_EQ(stackSize(), 1u);
  EXPECT_EQ(main.undoManager()->undoActionName(), "Sepia");
  // An apply that runs to its end posts the second name alone, although the name speaks of
  // canceling.
  EXPECT_EQ(posted, (std::vector<std::string>{"processingCancelingAreFinished"}));
  screenshot("effect-applied");

  ImagePtr sepia = main.image();
  main.undoManager()->undo();
  // No settle() in between: photo, view and stack have to be back when undo() returns.
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(main.imageView()->image(), photo);
  EXPECT_EQ(stackSize(), 0u);
  main.undoManager()->redo();
  settle();
  EXPECT_EQ(main.image(), sepia);
  EXPECT_EQ(stackSize(), 1u);
}

// Twenty looks applied: the history holds none of the earlier photos in memory, and undo
// and redo bring every one of them back byte for byte.
TEST_F(EffectApplyTest, TheHistoryKeepsItsPhotosOutOfMemoryAndBringsThemBackExactly) {
  QuillframeViewController& main = openPhoto(160, 120);
  // Contents are compared here, not pointers: an image that was dropped from memory comes back as
  // a new object.
  auto bytes = [](const ImagePtr& image) {
    const graphics::Image& pixels = *image->representations().front();
    return std::vector<uint8_t>(pixels.data(), pixels.data() + pixels.byteCount());
  };
  std::vector<std::vector<uint8_t>> photos{bytes(main.image())};
  std::vector<std::weak_ptr<const graphics::NSImage>> held{main.image()};
  const char* looks[] = {"Sepia", "Invert Image", "Black and White"};
  for (int i = 0; i < 20; ++i) {
    // A plain pointer is enough to see a change and takes no share in the photo's lifetime.
    const graphics::NSImage* before = main.image().get();
    preview(effect(looks[i % 3]));
    main.generateImageForSelectedPostProcessOrPreset();
    ASSERT_TRUE(runUntil([&] { return main.image().get() != before; })) << i;
    settle();
    photos.push_back(bytes(main.image()));
    held.push_back(main.image());
  }
  // Photos go out to the swap file in the background; until it is idle, some could still be
  // counted as resident.
  foundation::UndoSwapFile::shared()->waitUntilIdle();
  settle();
  EXPECT_EQ(HistoryImage::residentBytes(), 0u);
  size_t stillInMemory = 0;
  // The last entry is left out because the window still shows it. With 20 applies there are 21
  // entries, and 0 to 19 are checked.
  for (size_t i = 0; i + 1 < held.size(); ++i)
    stillInMemory += !held[i].expired();
  EXPECT_LE(stillInMemory, 1u); // at most the one just replaced, still on its way out

  // Each apply is a step of its own; the tool switches between them are steps too.
  auto walk = [&](bool backwards) {
    // Collects a photo at a step only if the image object changed, which skips the tool switches.
    // The walk goes on until no step is left in that direction.
    std::vector<std::vector<uint8_t>> seen;
    foundation::UndoManager& history = *main.undoManager();
    while (backwards ? history.canUndo() : history.canRedo()) {
      const graphics::NSImage* before = main.image().get();
      backwards ? history.undo() : history.redo();
      settle();
      if (main.image().get() != before) seen.push_back(bytes(main.image()));
      EXPECT_EQ(main.imageView()->image(), main.image());
    }
    return seen;
  };
  // Undo meets the photos from newest to oldest. The current one, index 20, is skipped, so the
  // list runs from 19 down to 0; the list for redo runs from 1 to 20.
  std::vector<std::vector<uint8_t>> older(photos.rbegin() + 1, photos.rend());
  EXPECT_TRUE(walk(true) == older);
  std::vector<std::vector<uint8_t>> newer(photos.begin() + 1, photos.end());
  EXPECT_TRUE(walk(false) == newer);
  EXPECT_EQ(stackSize(), 20u);
}

// Undo brings back the photo and the original under it one after the other; the strip's
// thumbnails start once both are back, not for the state in between (whose working image
// the next step would wait for and throw away).
TEST_F(EffectApplyTest, UndoAndRedoStartTheThumbnailsOnceThePhotoIsBack) {
  QuillframeViewController& main = openPhoto(600, 400);
  ImagePtr photo = main.image();
  preview(effect("Sepia"));
  main.generateImageForSelectedPostProcessOrPreset();
  ASSERT_TRUE(runUntil([&] { return main.image() != photo; }));
  ImagePtr sepia = main.image();
  for (bool backwards : {true, false}) {
    // Thumbnails started by the step before must have ended by now, or the check after the undo
    // would see that work and not its own.
    settle();
    backwards ? main.undoManager()->undo() : main.undoManager()->redo();
    EXPECT_EQ(main.image(), backwards ? photo : sepia);
    EXPECT_EQ(engine().originalImage(), main.savedImageWithoutFrame());
    // No event loop has run since the undo or redo, so rendering must not have begun yet; the
    // check after it demands that it begins once the loop turns.
    EXPECT_FALSE(engine().isRendering()) << (backwards ? "undo" : "redo");
    EXPECT_TRUE(runUntil([&] { return engine().isRendering(); }))
        << "no thumbnails after " << (backwards ? "undo" : "redo");
  }
}

TEST_F(EffectApplyTest, CancelDuringApplyKeepsThePhotoAndRendersThePreviewAgain) {
  QuillframeViewController& main = openPhoto(300, 200);
  ImagePtr photo = main.image();
  preview(effect("Sepia"));
  main.setContinueAfterApplyingSelector([] { FAIL() << "follow-up work ran after a cancel"; });

  main.generateImageForSelectedPostProcessOrPreset();
  ASSERT_NE(main.progressViewController(), nullptr);
  main.currentDialog()->view()->setAlphaValue(1); // as after its fade-in
  // Taken without waiting for animations, since the wait could let the apply finish before Cancel
  // is clicked.
  screenshot("effect-applying", false);
  // The old preview is removed by hand, so the preview awaited below can only be one set after
  // this point.
  main.imageView()->setPreviewImage(nullptr);
  main.progressViewController()->cancelButton()->performClick();

  // Both names are there as soon as the click returns, first the cancel and then its end.
  EXPECT_EQ(posted,
            (std::vector<std::string>{"processingAreCanceled", "processingCancelingAreFinished"}));
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_EQ(main.currentDialog(), nullptr);
  EXPECT_FALSE(main.hasContinueAfterApplying());
  EXPECT_TRUE(runUntil([&] { return previewShown(); }));
  settle();
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolEffects);
  EXPECT_EQ(main.selectedPostProcess(), effect("Sepia"));
  EXPECT_EQ(stackSize(), 0u);
  // Compares with the effect's name and not with an empty one, since the switch to the effects
  // tool may have left a step of its own.
  EXPECT_NE(main.undoManager()->undoActionName(), "Sepia");
}

TEST_F(EffectApplyTest, PresetsPreviewAndApplyAsOneStepNamedAfterThePreset) {
  QuillframeViewController& main = openPhoto();
  ImagePtr photo = main.image();
  auto preset = std::make_shared<CustomPreset>(
      foundation::Array{CustomPresetStep::recordForEffect(*effect("Sepia"))}, "Warm");
  main.selectPreset(preset);
  ASSERT_TRUE(runUntil([&] { return previewShown(); }));
  // A chosen preset and a chosen effect exclude each other, so with a preset selected the getter
  // for the effect gives null.
  EXPECT_EQ(main.selectedPreset(), preset);
  EXPECT_EQ(main.selectedPostProcess(), nullptr);
  EXPECT_EQ(main.image(), photo);

  main.generateImageForSelectedPostProcessOrPreset();
  ASSERT_NE(main.progressViewController(), nullptr);
  EXPECT_EQ(main.progressViewController()->title(), "Applying Warm preset");
  ASSERT_TRUE(runUntil([&] { return main.image() != photo; }));
  EXPECT_EQ(main.undoManager()->undoActionName(), "preset Warm");
  EXPECT_EQ(stackSize(), 1u);
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolNone);
  main.undoManager()->undo();
  settle();
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(stackSize(), 0u);
}

TEST_F(EffectApplyTest, ApplyWithNothingSelectedIsRefusedWithAMessage) {
  QuillframeViewController& main = openPhoto();
  ImagePtr photo = main.image();
  // The refusal comes before any work starts: the alert is up when the call returns, and no
  // progress panel exists.
  main.generateImageForSelectedPostProcessOrPreset();
  EXPECT_EQ(alertText(), "Select an effect or a preset first.");
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_TRUE(answerAlert("OK"));
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(stackSize(), 0u);
}

TEST_F(EffectApplyTest, FramesApplyAsAnUndoStepAndTheFrameButtonHidesAndShowsThem) {
  QuillframeViewController& main = openPhoto(80, 60);
  ImagePtr photo = main.image();
  PostProcess* frame = firstFrame();
  ASSERT_NE(frame, nullptr);
  main.selectPostProcess(frame);
  ASSERT_TRUE(runUntil([&] { return main.currentFrameEffect() == frame; }));
  settle();
  ImagePtr framed = main.image();
  EXPECT_NE(framed, photo);
  // The photo under the frame is kept apart, so hiding the frame can bring it back without undoing
  // anything.
  EXPECT_EQ(main.savedImageWithoutFrame(), photo);
  EXPECT_EQ(main.frameParametr(), frame->param_1()->value());
  EXPECT_EQ(main.imageView()->previewImage(), nullptr);
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_EQ(stackSize(), 0u);
  EXPECT_EQ(main.undoManager()->undoActionName(), frame->get_name());
  screenshot("frame-applied");

  // Selecting the same frame at the same width renders nothing.
  main.selectPostProcess(frame);
  settle();
  EXPECT_EQ(main.image(), framed);
  EXPECT_EQ(main.imageView()->previewImage(), nullptr);

  // The button toggles. Hiding moves the effect from current to saved, and showing moves it back;
  // both are undo steps with names of their own.
  main.frameButtonClick();
  settle();
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(main.currentFrameEffect(), nullptr);
  EXPECT_EQ(main.savedFrameEffect(), frame);
  EXPECT_EQ(main.undoManager()->undoActionName(), "Hide frame");

  main.frameButtonClick();
  settle();
  EXPECT_EQ(main.currentFrameEffect(), frame);
  EXPECT_EQ(main.savedFrameEffect(), nullptr);
  EXPECT_EQ(main.savedImageWithoutFrame(), photo);
  // Showing compares sizes because the framed picture may be rendered anew, while the undo of the
  // hiding below must give back the first framed object itself.
  EXPECT_EQ(pixelSize(main.image()), pixelSize(framed));
  EXPECT_EQ(main.undoManager()->undoActionName(), "Show frame");

  // The steps undone from here on are, from newest to oldest, Show frame, Hide frame, the tool
  // switch and the frame.
  main.undoManager()->undo(); // show
  settle();
  EXPECT_EQ(main.currentFrameEffect(), nullptr);
  EXPECT_EQ(main.image(), photo);
  main.undoManager()->undo(); // hide
  settle();
  EXPECT_EQ(main.currentFrameEffect(), frame);
  EXPECT_EQ(main.image(), framed);
  main.undoManager()->undo(); // the second selection's switch to the effects tool
  settle();
  EXPECT_EQ(main.undoManager()->undoActionName(), frame->get_name());
  main.undoManager()->undo(); // the frame itself
  settle();
  EXPECT_EQ(main.currentFrameEffect(), nullptr);
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(main.savedImageWithoutFrame(), photo);
}

TEST_F(EffectApplyTest, AnEffectOverAFrameKeepsTheImageUnderTheFrameApart) {
  QuillframeViewController& main = openPhoto(80, 60);
  PostProcess* frame = firstFrame();
  ASSERT_NE(frame, nullptr);
  main.selectPostProcess(frame);
  ASSERT_TRUE(runUntil([&] { return main.currentFrameEffect() == frame; }));
  settle();
  ImagePtr framed = main.image();
  preview(effect("Sepia"));
  main.generateImageForSelectedPostProcessOrPreset();
  ASSERT_TRUE(runUntil([&] { return main.image() != framed; }));
  EXPECT_EQ(main.currentFrameEffect(), frame);
  EXPECT_NE(main.savedImageWithoutFrame(), main.image()); // the sepia photo, unframed
  // Not the framed image, and still the photo's own 80 by 60 pixels: the effect has gone into the
  // picture under the frame.
  EXPECT_EQ(pixelSize(main.savedImageWithoutFrame()), (graphics::Size{80, 60}));
  EXPECT_EQ(main.undoManager()->undoActionName(), "Sepia");
}

TEST_F(EffectApplyTest, FollowUpWorkRunsOnceTheApplyHasFinished) {
  QuillframeViewController& main = openPhoto();
  ImagePtr photo = main.image();
  preview(effect("Sepia"));
  ImagePtr seen;
  // Copies the window's photo at the moment it is called; run too early, it would catch the old
  // photo and fail the comparison.
  main.setContinueAfterApplyingSelector([&] { seen = main.image(); });
  main.generateImageForSelectedPostProcessOrPreset();
  ASSERT_TRUE(runUntil([&] { return seen != nullptr; }));
  EXPECT_NE(seen, photo);
  EXPECT_EQ(seen, main.image());
  EXPECT_FALSE(main.hasContinueAfterApplying());
}

// The synchronous apply from another thread, while the main thread runs its loop.
class ApplyAndWait {
public:
  explicit ApplyAndWait(QuillframeViewController& main)
      : thread_([this, &main] {
          // Blocks this thread until the apply has ended in one way or another, which needs the
          // main thread to keep running its loop.
          main.applyCurrentToolAndWait();
          done_ = true;
        }) {}
  // Joins on the main thread, where no loop runs meanwhile, so a test waits for done() before the
  // object goes out of scope.
  ~ApplyAndWait() { thread_.join(); }
  bool done() const { return done_; }

private:
  // Must stay above thread_: members are initialised in this order, and the new thread may write
  // the flag at once.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(EffectApplyTest, ApplyCurrentToolAndWaitEndsInEveryOutcome) {
  QuillframeViewController& main = openPhoto();
  ImagePtr photo = main.image();
  {
    SCOPED_TRACE("no tool open");
    ApplyAndWait wait(main);
    EXPECT_TRUE(runUntil([&] { return wait.done(); }));
  }
  preview(effect("Sepia"));
  ASSERT_NE(main.filterToolbarViewController(), nullptr);
  {
    SCOPED_TRACE("cancelled");
    ApplyAndWait wait(main);
    // One queued call at a time: the render of so small a photo must not end before Cancel.
    ASSERT_TRUE(runPendingUntil([&] { return main.progressViewController() != nullptr; }));
    main.progressViewController()->cancelButton()->performClick();
    EXPECT_TRUE(runUntil([&] { return wait.done(); }));
    EXPECT_EQ(main.image(), photo);
  }
  ASSERT_TRUE(runUntil([&] { return previewShown(); }));
  main.filterToolbarViewController()->setEnabledStateForButtons(true);
  {
    SCOPED_TRACE("applied");
    ApplyAndWait wait(main);
    EXPECT_TRUE(runUntil([&] { return wait.done(); }));
    EXPECT_NE(main.image(), photo);
    EXPECT_EQ(main.undoManager()->undoActionName(), "Sepia");
  }
  {
    SCOPED_TRACE("called on the main thread with nothing to apply");
    // With nothing to apply the call must return at once; the main thread can't sit waiting for
    // work that it would have to run itself.
    main.applyCurrentToolAndWait();
  }
}

TEST_F(EffectApplyTest, ApplyCurrentToolAndWaitEndsWhenTheApplyIsRefused) {
  QuillframeViewController& main = openPhoto();
  preview(effect("Sepia"));
  ASSERT_NE(main.filterToolbarViewController(), nullptr);
  main.selectPreset(nullptr); // the panel stays, with nothing to apply
  ApplyAndWait wait(main);
  // The waiting thread is let go while the alert is still unanswered.
  EXPECT_TRUE(runUntil([&] { return wait.done(); }));
  EXPECT_EQ(alertText(), "Select an effect or a preset first.");
  answerAlert("OK");
}

TEST_F(EffectApplyTest, AutohidingTheStripStartsTheApplyLater) {
  foundation::UserDefaults::standardUserDefaults().setBool(true, "k_Autohide_Bottom_Pannel");
  QuillframeViewController& main = openPhoto();
  ImagePtr photo = main.image();
  preview(effect("Sepia"));
  ASSERT_NE(main.filterToolbarViewController(), nullptr);
  main.applyController().applyButtonDidClick(*main.filterToolbarViewController());
  // When the call returns, the strip is already hidden and the apply hasn't begun; the wait below
  // lets it start from the event loop.
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_TRUE(main.selectPostProcessViewController()->bottomContentViewHidden());
  ASSERT_TRUE(runUntil([&] { return main.image() != photo; }));
  EXPECT_EQ(main.undoManager()->undoActionName(), "Sepia");
}

TEST_F(EffectApplyTest, RevertAsksAndThenReopensThePhotoAsFirstOpened) {
  QuillframeViewController& main = openPhoto();
  ImagePtr photo = main.image();
  preview(effect("Sepia"));
  main.generateImageForSelectedPostProcessOrPreset();
  ASSERT_TRUE(runUntil([&] { return main.image() != photo; }));
  settle();

  main.revertImageToOriginal();
  EXPECT_EQ(alertText(), "Revert to the original photo?");
  EXPECT_TRUE(answerAlert("Cancel"));
  EXPECT_NE(main.image(), photo);

  main.revertImageToOriginal();
  EXPECT_TRUE(answerAlert("Revert"));
  // The photo is now the window's original image. With the photo held from before it is compared
  // by size alone, since reopening may read the picture into a new object.
  EXPECT_EQ(main.image(), main.originalImage());
  EXPECT_EQ(pixelSize(main.image()), pixelSize(photo));
  EXPECT_EQ(stackSize(), 0u);
}

} // namespace
