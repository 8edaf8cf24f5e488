// The user's work is never lost without a word: every undoable step marks the window
// edited, closing, quitting and opening over an edit ask first, and undo and redo walk each
// kind of step back and forth with the event loop running between the clicks.
#include "AppTestSupport.h"

#include <QAction>

#include <map>

#include "app/FilterToolbarViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "app/SuperFilterToolbarViewController.h"
#include "canvas/CIMicroPaintView.h"
#include "canvas/DrawingToolbarController.h"
#include "canvas/QVImageView.h"
#include "effects/PP_SuperFilter.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXTextView.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/QVSLocalization.h"

using apptest::AppFixture;
using Controller = QuillframeViewController;
using ImagePtr = Controller::ImagePtr;

namespace {

std::string localized(const std::string& key) {
  return services::QVSLocalization::localizedStringForKey(key);
}

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// The first effect in the manager's list that is a frame, so the tests rest on no frame's name.
// Null when the list has none, which the caller has to assert before using it.
PostProcess* firstFrame() {
  for (PostProcess* effect : engine().postProcesses())
    if (effect->isFrame()) return effect;
  return nullptr;
}

// The shared manager outlives each test: its mask goes without an undo step.
void clearManagerMask() {
  // The mask is set while no delegate is attached, so there is no one to report the change to. The
  // old delegate, null or not, is put back last.
  auto* delegate = engine().delegate();
  engine().setDelegate(nullptr);
  engine().setMask(nullptr);
  engine().setDelegate(delegate);
}

// Clears the mask before a test as well as after it, so a test starts without one whatever ran
// earlier. An ASSERT in the void helpers below leaves just that helper; a caller that must stop as
// well has to check HasFatalFailure() itself.
class EditedDocumentTest : public AppFixture {
protected:
  EditedDocumentTest() { clearManagerMask(); }
  ~EditedDocumentTest() override { clearManagerMask(); }

  // Waits for the splash view before opening the photo and for it to go afterwards, because the
  // photo could be set while the splash view still covers it. The function returns a value, so no
  // ASSERT macro can be used in it.
  Controller& openPhoto(const std::string& name = "Photo.jpg") {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, name, 96, 64));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    return *window();
  }

  bool edited() { return window()->isDocumentEdited(); }
  bool undoEnabled() { return window()->outlets().undoButton->isEnabled(); }
  bool redoEnabled() { return window()->outlets().redoButton->isEnabled(); }

  // Clicks an effect's cell in the strip, as a user picks it, and waits for its preview.
  void pickInStrip(PostProcess* effect) {
    SelectPostProcessViewController& browser = *window()->selectPostProcessViewController();
    auto list = browser.currentList();
    auto found = std::find(list.begin(), list.end(), effect);
    ASSERT_NE(found, list.end()) << effect->get_name();
    browser.selectEffectIndex(found - list.begin(), true);
    ASSERT_TRUE(runUntil([&] { return window()->imageView()->previewImage() != nullptr; }));
    settle();
  }
  // The parameter panel's Apply; waits for the full-size result.
  void applyFromPanel() {
    // Holds the old photo through the wait. While this pointer lives, its address can't be given
    // to the new image, so comparing the pointers tells reliably that the photo was replaced.
    ImagePtr before = window()->image();
    ASSERT_NE(window()->filterToolbarViewController(), nullptr);
    window()->filterToolbarViewController()->applyButtonClick();
    ASSERT_TRUE(runUntil([&] { return window()->image() != before; }));
    settle();
  }
  void applySepia() {
    pickInStrip(engine().postProcessWithName("Sepia"));
    applyFromPanel();
  }
};

TEST_F(EditedDocumentTest, OpeningLeavesThePhotoUneditedAndAnApplyMarksIt) {
  Controller& main = openPhoto();
  EXPECT_FALSE(edited());
  EXPECT_FALSE(main.needSaveDocument());
  applySepia();
  EXPECT_TRUE(edited());
  EXPECT_TRUE(main.needSaveDocument());
}

TEST_F(EditedDocumentTest, TheWindowShowsTheEditedMarkAndKeepsItsTitle) {
  Controller& main = openPhoto();
  EXPECT_FALSE(main.window()->isWindowModified());
  applySepia();
  EXPECT_TRUE(main.window()->isWindowModified());
  EXPECT_TRUE(main.window()->windowTitle().contains("[*]")); // where the mark is drawn
  EXPECT_EQ(main.window()->title(), "Photo.jpg");
  main.saveMenuItemClick();
  settle();
  EXPECT_FALSE(main.window()->isWindowModified());
}

TEST_F(EditedDocumentTest, ClosingAnEditedPhotoAsksAndCancelKeepsWindowAndEdit) {
  Controller& main = openPhoto();
  applySepia();
  ImagePtr applied = main.image();

  main.window()->performClose();
  settle();
  EXPECT_EQ(alertText(), localized("kStringSaveDialogText"));
  ASSERT_TRUE(answerAlert("Cancel"));
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(main.window()->isVisible());
  EXPECT_EQ(main.image(), applied);
  EXPECT_TRUE(edited());

  main.window()->performClose();
  settle();
  ASSERT_TRUE(answerAlert("Don't Save"));
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{Controller::kCloseExitStatus});
}

TEST_F(EditedDocumentTest, QuittingAnEditedPhotoAsksFirst) {
  Controller& main = openPhoto();
  applySepia();
  controller().terminate();
  settle();
  EXPECT_EQ(alertText(), localized("kStringSaveDialogText"));
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(terminations, 0);
  ASSERT_TRUE(answerAlert("Cancel"));
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(edited());
  EXPECT_TRUE(main.window()->isVisible());
}

TEST_F(EditedDocumentTest, QuittingRightAfterAnEditInTheSamePassStillAsks) {
  Controller& main = openPhoto();
  main.enterRotationMode();
  main.flipHorizontalClick(); // recorded with the tool switch, in one step still open
  // No settle() comes before this. A turn of the event loop would close the open step, and the
  // test would then check no more than quitting after a finished edit.
  controller().terminate();
  settle();
  EXPECT_EQ(alertText(), localized("kStringSaveDialogText"));
  EXPECT_TRUE(exits.empty());
}

TEST_F(EditedDocumentTest, OpeningAnotherPhotoOverAnEditAsksFirst) {
  Controller& main = openPhoto();
  applySepia();
  ImagePtr applied = main.image();
  std::string other = apptest::writePhoto(dir, "Other.png", 40, 30, "public.png");

  controller().openDocumentWithContentsOfURL(other, true);
  settle();
  EXPECT_EQ(alertText(), localized("kStringSaveDialogText"));
  ASSERT_TRUE(answerAlert("Cancel"));
  EXPECT_EQ(main.image(), applied);
  EXPECT_TRUE(edited());

  controller().openDocumentWithContentsOfURL(other, true);
  settle();
  ASSERT_TRUE(answerAlert("Don't Save"));
  ASSERT_TRUE(runUntil([&] { return main.image() != applied; }));
  // Other.png is 40 pixels wide and the first photo 96, so the width shows which file is open.
  EXPECT_EQ(main.image()->CGImage()->width(), 40);
  EXPECT_FALSE(edited());
  EXPECT_TRUE(exits.empty());
}

// The mark follows the distance from the saved state, not the presence of undo steps. Save falls
// after the sepia step, so undo moves away from the file and sets the mark, and redo comes back
// and clears it. A rotation made after another undo discards the sepia step; the undo that follows
// reaches a photo that differs from the file, and no redo leads back to the saved one.
TEST_F(EditedDocumentTest, UndoBackToTheSavedStateClearsTheMarkAndRedoSetsItAgain) {
  Controller& main = openPhoto();
  applySepia();
  main.saveMenuItemClick();
  settle();
  EXPECT_FALSE(edited());

  main.buttonUndoClick();
  settle();
  EXPECT_TRUE(edited()); // the file on disk holds the sepia photo
  main.buttonRedoClick();
  settle();
  EXPECT_FALSE(edited());

  // A new step on top of an undone one drops the saved state for good.
  main.buttonUndoClick();
  settle();
  main.rotateLeftButtonClick();
  settle();
  EXPECT_TRUE(edited());
  main.buttonUndoClick();
  settle();
  EXPECT_TRUE(edited());
}

// The Edit menu's Undo and Redo (with the usual shortcuts) reach the window's undo steps.
TEST_F(EditedDocumentTest, TheEditMenuUndoesAndRedoesWithTheUsualShortcuts) {
  Controller& main = openPhoto();
  ImagePtr original = main.image();
  applySepia();
  ImagePtr sepia = main.image();
  auto item = [&](const char* action) -> QAction* {
    for (QAction* candidate : main.window()->actions())
      if (candidate->objectName() == action) return candidate;
    return nullptr;
  };
  QAction* undo = item("buttonUndoClick");
  QAction* redo = item("buttonRedoClick");
  ASSERT_NE(undo, nullptr);
  ASSERT_NE(redo, nullptr);
  EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
  EXPECT_EQ(redo->shortcut(), QKeySequence(QKeySequence::Redo));
  // A shortcut that two of the window's actions hold fires neither.
  std::map<QString, int> holders;
  for (QAction* action : main.window()->actions())
    if (!action->shortcut().isEmpty()) ++holders[action->shortcut().toString()];
  for (const auto& [shortcut, count] : holders)
    EXPECT_EQ(count, 1) << shortcut.toStdString();
  undo->trigger();
  settle();
  // Equality of image pointers means the same object: undo has to hand back the very image the
  // test still holds, not an equal copy.
  EXPECT_EQ(main.image(), original);
  redo->trigger();
  settle();
  EXPECT_EQ(main.image(), sepia);
}

// One test body for eight kinds of step. take() performs the step named by the parameter, and
// state() is read before and after it, so the round trip needs no knowledge of what a kind
// changes.
class EveryKindOfStep : public EditedDocumentTest,
                        public ::testing::WithParamInterface<const char*> {
protected:
  // What the step changes: the photo, or the mask of the effect manager for the painter.
  std::pair<ImagePtr, coreimage::CIImageRef> state() {
    // The pair is compared as a whole: a step counts as taken when either half differs, and as
    // undone when both are back.
    return {window()->image(), engine().mask()};
  }
  // A name without a branch here changes nothing, and the test then stops at its comparison of
  // before and after.
  void take(const std::string& kind, Controller& main) {
    if (kind == "effect") {
      applySepia();
    } else if (kind == "preset") {
      auto preset =
          std::make_shared<CustomPreset>(foundation::Array{CustomPresetStep::recordForEffect(
                                             *engine().postProcessWithName("Sepia"))},
                                         "Warm");
      main.selectPreset(preset);
      ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
      settle();
      applyFromPanel();
    } else if (kind == "frame") {
      main.selectPostProcessViewController()->framesTabButtonClick();
      settle();
      PostProcess* frame = firstFrame();
      ASSERT_NE(frame, nullptr);
      ImagePtr before = main.image();
      // Selecting a frame applies it at once, so the wait is for a new photo and no Apply click
      // follows.
      main.selectPostProcess(frame);
      ASSERT_TRUE(runUntil([&] { return main.image() != before; }));
      settle();
    } else if (kind == "adjustment") {
      main.buttonAdjustClick();
      settle();
      auto& panel = *main.superFilterToolbarViewController();
      panel.exposureSlider()->setDoubleValue(0.9);
      // The value was set from code, so the handler is called by hand, as a move of the slider
      // would do.
      panel.exposureSliderValueChanged();
      ASSERT_TRUE(runUntil([&] {
        return main.imageView()->previewImage() != nullptr &&
               main.outlets().spinnerBackground->isHidden();
      }));
      ImagePtr before = main.image();
      panel.applyButtonClick();
      ASSERT_TRUE(runUntil([&] { return main.image() != before; }));
      settle();
    } else if (kind == "rotate") {
      main.enterRotationMode();
      // The event loop runs between the mode switch and the turn, so the two are not recorded in
      // one step as in the quitting test above.
      settle();
      main.rotateLeftButtonClick();
      settle();
    } else if (kind == "flip") {
      main.enterRotationMode();
      settle();
      main.flipHorizontalClick();
      settle();
    } else if (kind == "crop") {
      main.buttonCropClick();
      ASSERT_TRUE(runUntil([&] { return main.imageView()->cropWidthInPixels() > 0; }));
      settle();
      appkit::Rect frame = main.imageView()->cropFrame();
      // Same origin, half the width and half the height: a quarter of the area, so the result
      // can't equal the photo. This needs the crop frame to have a size already, hence the wait
      // before it.
      main.imageView()->setCropFrame(
          {frame.origin.x, frame.origin.y, frame.size.width / 2, frame.size.height / 2});
      ImagePtr before = main.image();
      main.applyCropClick();
      ASSERT_TRUE(runUntil([&] { return main.image() != before; }));
      settle();
    } else if (kind == "mask") {
      pickInStrip(engine().postProcessWithName("Sepia"));
      main.drawButtonDidClick(*main.filterToolbarViewController());
      ASSERT_TRUE(runUntil([&] { return main.painterView() != nullptr; }));
      settle();
      main.drawingToolbar()->invertMaskButtonClick(); // all painted
      main.drawingToolbar()->applyButtonClick();
      // The fixture cleared the mask at the start, so a mask found here is the one just applied.
      ASSERT_TRUE(runUntil([&] { return engine().mask() != nullptr; }));
      settle();
    }
  }
};

TEST_P(EveryKindOfStep, MarksTheWindowEditedAndUndoRedoRoundTrip) {
  const std::string kind = GetParam();
  Controller& main = openPhoto();
  auto before = state();
  take(kind, main);
  // A failed ASSERT in take() returns from take() alone; without this line the round trip would
  // run on a step that was never finished.
  if (HasFatalFailure()) return;
  auto after = state();
  // Stops here if nothing changed, since the undo checks below would then pass without proving a
  // thing.
  ASSERT_NE(after, before) << kind;
  EXPECT_TRUE(edited()) << kind;
  EXPECT_TRUE(undoEnabled()) << kind;

  // The event loop runs between the clicks, as it does for a user.
  for (int round = 0; round < 2; ++round) {
    // A second round shows that redo leaves behind a step that can be undone just like the first
    // one.
    main.buttonUndoClick();
    settle();
    EXPECT_EQ(state(), before) << kind << ", round " << round;
    EXPECT_FALSE(edited()) << kind;
    // The event loop has run since the undo; anything it recorded as a new step would have dropped
    // the redo.
    ASSERT_TRUE(redoEnabled()) << kind << ": redo lost after undo";
    main.buttonRedoClick();
    settle();
    EXPECT_EQ(state(), after) << kind << ", round " << round;
    EXPECT_TRUE(edited()) << kind;
    EXPECT_TRUE(undoEnabled()) << kind;
  }
}

// The strings also become the last part of the test names, so they have to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKindOfStep,
                         ::testing::Values("effect", "preset", "frame", "adjustment", "rotate",
                                           "flip", "crop", "mask"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
