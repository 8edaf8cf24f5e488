/*
 * Drives the main photo window through its tools, in-process and without a mouse, and checks which
 * panel, tab state, canvas margins and undo steps each switch leaves behind. Every test begins
 * with openPhoto, which brings up a window with a freshly written photo, then calls setTool or the
 * click handlers directly. What a switch sets at once, such as the current tool, the margins and
 * the panel accessors, is checked straight away; slides, thumbnails and undo grouping need the run
 * loop, so those checks come after runUntil, settle or waitForAnimations. The crop prompt is
 * static and shared by all windows, so the fixture installs it and clears it again.
 */
#include "AppTestSupport.h"

#include "app/FilterToolbarViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "app/SuperFilterToolbarViewController.h"
#include "canvas/DrawingToolbarController.h"
#include "canvas/QVImageView.h"
#include "kit/QVButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

#include <cstdlib>
#include <filesystem>

using apptest::AppFixture;
using Tool = QuillframeViewController::Tool;

namespace {

class ToolSwitchingTest : public AppFixture {
protected:
  // A pending crop is dropped when the crop tool is left, without a modal question.
  ToolSwitchingTest() {
    // The prompt is static and set before any window exists, so a test that leaves the crop tool
    // gets the answer 0, which the crop test below labels "No", instead of waiting for a person.
    QuillframeViewController::setTransformChangesPrompt([] { return 0; });
  }
  // The prompt outlives the fixture object, so it has to be cleared here. This also drops the
  // lambda of the crop test, which refers to a local counter of that test.
  ~ToolSwitchingTest() override { QuillframeViewController::setTransformChangesPrompt(nullptr); }

  // Opens an untitled document first and waits for its splash view, then opens the photo and waits
  // until the image is there and the splash view is gone. The waits are not checked here, so a
  // timeout shows up only in the caller's expectations. The reference returned is to the fixture's
  // current window, so it must not be used once that window is closed.
  QuillframeViewController& openPhoto(int width = 900, int height = 600) {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    std::string path = apptest::writePhoto(dir, "photo.jpg", width, height);
    controller().openDocumentWithContentsOfURL(path, true);
    runUntil([&] { return window()->image() != nullptr && !window()->isSplashViewShown(); });
    settle();
    return *window();
  }
  // True only for a direct child of the content view: a null view, a detached one or one nested
  // deeper counts as not shown.
  static bool inContent(QuillframeViewController& main, appkit::View* view) {
    return view && view->superview() == main.contentView();
  }
  static const MyDocumentWindowOutlets& o(QuillframeViewController& main) { return main.outlets(); }
};

TEST_F(ToolSwitchingTest, StartsWithoutToolWithTheBrowserPlacedUnderTheCanvas) {
  QuillframeViewController& main = openPhoto();
  EXPECT_EQ(main.tool(), Tool::ToolNone);
  SelectPostProcessViewController* browser = main.selectPostProcessViewController();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->owner(), &main);
  EXPECT_EQ(browser->view()->superview(), o(main).bottomScrollView);
  EXPECT_GT(o(main).bottomScrollView->frame().size.height, 0);
  EXPECT_EQ(main.imageView()->dataSource(), browser);
  EXPECT_EQ(main.imageView()->postProcessDelegate(), browser);
  EXPECT_GT(browser->numberOfColumns(), 0);
  EXPECT_NE(browser->cellForColumnAtIndex(0), nullptr); // the strip shows the new photo's cells
  // The effects tab is pushed and does not react; the other tabs do.
  EXPECT_EQ(o(main).fxToolButton->state(), 1);
  EXPECT_FALSE(QuillframeViewController::isToolButtonClickable(o(main).fxToolButton));
  EXPECT_TRUE(QuillframeViewController::isToolButtonClickable(o(main).cropToolButton));
  EXPECT_TRUE(QuillframeViewController::isToolButtonClickable(o(main).adjustButton));
  EXPECT_EQ(main.filterToolbarViewController(), nullptr);
  EXPECT_EQ(main.superFilterToolbarViewController(), nullptr);
  EXPECT_EQ(main.drawingToolbarController(), nullptr);
  // Start-up passes through leaving the adjustments tool without leaving anything to undo.
  EXPECT_FALSE(main.undoManager() && main.undoManager()->canUndo());
}

// The strip asks for thumbnails while the photo is being installed, before the engine has
// it as its source: the first cells must still get their thumbnails.
TEST_F(ToolSwitchingTest, OpeningAPhotoRendersTheFirstThumbnailsOfTheStrip) {
  QuillframeViewController& main = openPhoto(300, 200);
  SelectPostProcessViewController* browser = main.selectPostProcessViewController();
  ASSERT_NE(browser, nullptr);
  ASSERT_FALSE(browser->currentList().empty());
  PostProcess* first = browser->currentList().front();
  // Thumbnails arrive while the run loop turns, so this waits for the first one, with a limit of
  // 30, and fails if the limit passes without it.
  EXPECT_TRUE(runUntil([&] { return first->previewImage() != nullptr; }, 30));
}

// Walks one window from no tool through Adjust, Painter, Crop and Rotate and back, so each step
// also checks that the tool before it has cleaned up after itself.
TEST_F(ToolSwitchingTest, EachToolHasOnlyItsOwnPanelAndButtonState) {
  QuillframeViewController& main = openPhoto();
  QVImageView& canvas = *main.imageView();

  main.buttonAdjustClick();
  EXPECT_EQ(main.tool(), Tool::ToolAdjust);
  app::SuperFilterToolbarViewController* adjust = main.superFilterToolbarViewController();
  ASSERT_NE(adjust, nullptr);
  EXPECT_TRUE(inContent(main, adjust->view()));
  // The canvas gives up exactly the panel's width. This is expected at once, before the slide has
  // finished.
  EXPECT_EQ(canvas.rightMargin(), adjust->view()->frame().size.width);
  EXPECT_EQ(adjust->title(), main.superFilter()->get_name());
  EXPECT_EQ(o(main).adjustButton->state(), 1);
  EXPECT_FALSE(QuillframeViewController::isToolButtonClickable(o(main).adjustButton));
  EXPECT_EQ(o(main).fxToolButton->state(), 0);
  EXPECT_TRUE(QuillframeViewController::isToolButtonClickable(o(main).fxToolButton));
  // The panel slides in flush with the right edge, 60 points below the top.
  runUntil([&] {
    return adjust->view()->frame().origin.x ==
           main.contentView()->frame().size.width - adjust->view()->frame().size.width;
  });
  // The frame is read only after the slide, as its origin moves until then. The y axis points up:
  // in a content view 700 high, a panel 640 high sits at y = 0, because 0 + 640 + 60 = 700.
  appkit::Rect frame = adjust->view()->frame();
  EXPECT_EQ(frame.origin.x + frame.size.width, main.contentView()->frame().size.width);
  EXPECT_EQ(frame.origin.y + frame.size.height + 60, main.contentView()->frame().size.height);

  main.setTool(Tool::ToolPainter);
  // The accessor is null as soon as the tool changes, whatever the old view is still doing on
  // screen.
  EXPECT_EQ(main.superFilterToolbarViewController(), nullptr);
  canvas::DrawingToolbarController* painter = main.drawingToolbarController();
  ASSERT_NE(painter, nullptr);
  EXPECT_TRUE(inContent(main, painter->view()));
  // The painter's bar takes the place of the effect strip in the bottom margin; leaving the
  // painter gives the margin back to the strip's height, as checked below.
  EXPECT_EQ(canvas.bottomMargin(), painter->view()->frame().size.height);
  EXPECT_EQ(painter->view()->frame().size.width, main.contentView()->frame().size.width);
  for (kit::QVButton* button : {o(main).fxToolButton, o(main).cropToolButton,
                                o(main).rotateToolButton, o(main).adjustButton})
    EXPECT_FALSE(button->isEnabled());

  // The tabs are disabled in the painter, but calling the handler directly bypasses the button, so
  // this is also the way out of the painter here.
  main.buttonCropClick();
  EXPECT_EQ(main.tool(), Tool::ToolCrop);
  EXPECT_EQ(main.drawingToolbarController(), nullptr);
  EXPECT_EQ(canvas.bottomMargin(), o(main).bottomScrollView->frame().size.height);
  for (kit::QVButton* button : {o(main).fxToolButton, o(main).cropToolButton,
                                o(main).rotateToolButton, o(main).adjustButton})
    EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(canvas.isCropOn());
  EXPECT_EQ(o(main).cropToolButton->state(), 1);
  EXPECT_FALSE(QuillframeViewController::isToolButtonClickable(o(main).cropToolButton));

  main.enterRotationMode();
  EXPECT_EQ(main.tool(), Tool::ToolRotate);
  EXPECT_FALSE(canvas.isCropOn());
  EXPECT_EQ(o(main).cropToolButton->state(), 0);
  EXPECT_EQ(o(main).rotateToolButton->state(), 1);

  // From Rotate, the effects tab leads to ToolNone rather than ToolEffects, and the tab looks
  // pushed there just as it does after opening a photo.
  main.fxToolButtonClick();
  EXPECT_EQ(main.tool(), Tool::ToolNone);
  EXPECT_EQ(o(main).rotateToolButton->state(), 0);
  EXPECT_EQ(o(main).fxToolButton->state(), 1);
  EXPECT_EQ(canvas.rightMargin(), 0);
}

TEST_F(ToolSwitchingTest, AdjustmentsReuseOneEffectAndStartWithApplyDisabled) {
  QuillframeViewController& main = openPhoto();
  main.setTool(Tool::ToolAdjust);
  PP_SuperFilter* first = main.superFilter();
  ASSERT_NE(first, nullptr);
  // The outlets belong to the panel, which goes away with the tool, so they are checked before the
  // switch below.
  const auto& panelOutlets = main.superFilterToolbarViewController()->outlets();
  ASSERT_TRUE(panelOutlets.applyButton && panelOutlets.cancelButton);
  EXPECT_FALSE(panelOutlets.applyButton->isEnabled());
  EXPECT_FALSE(panelOutlets.cancelButton->isEnabled());
  main.setTool(Tool::ToolNone);
  main.setTool(Tool::ToolAdjust);
  // Compares pointers: the adjustment effect outlives its panel and is the same object on the
  // second visit, not an equal copy.
  EXPECT_EQ(main.superFilter(), first);
  // Clicking Adjust while in it changes nothing.
  app::SuperFilterToolbarViewController* panel = main.superFilterToolbarViewController();
  main.buttonAdjustClick();
  EXPECT_EQ(main.superFilterToolbarViewController(), panel);
}

TEST_F(ToolSwitchingTest, SwitchesAreUndoneToThePreviousToolExceptLeavingThePainter) {
  QuillframeViewController& main = openPhoto();
  foundation::UndoManager& undo = *main.undoManager();
  // Empties the stack so that the steps counted below come only from the switches made here.
  undo.removeAllActions();
  // Each switch is its own user action (the undo manager groups by pass of the run loop).
  main.setTool(Tool::ToolAdjust);
  settle();
  main.setTool(Tool::ToolCrop);
  settle();
  ASSERT_TRUE(undo.canUndo());
  // The stack holds None to Adjust and Adjust to Crop. Two undos walk back to Adjust and then
  // None, and one redo returns to Adjust.
  undo.undo();
  settle();
  EXPECT_EQ(main.tool(), Tool::ToolAdjust);
  undo.undo();
  settle();
  EXPECT_EQ(main.tool(), Tool::ToolNone);
  undo.redo();
  settle();
  EXPECT_EQ(main.tool(), Tool::ToolAdjust);

  main.setTool(Tool::ToolNone);
  settle();
  // The return to ToolNone was itself recorded, so it is removed before the painter part begins.
  undo.removeAllActions();
  main.setTool(Tool::ToolPainter);
  settle();
  main.setTool(Tool::ToolRotate); // leaving the painter records nothing
  settle();
  // Only None to Painter is on the stack, so a single undo from Rotate lands on ToolNone and not
  // in the painter.
  undo.undo();
  settle();
  EXPECT_EQ(main.tool(), Tool::ToolNone);
}

TEST_F(ToolSwitchingTest, EffectStripKeepsItsStateBetweenNoToolAndTheEffectsTool) {
  QuillframeViewController& main = openPhoto();
  SelectPostProcessViewController& browser = *main.selectPostProcessViewController();
  ASSERT_FALSE(browser.bottomContentViewHidden());
  main.setTool(Tool::ToolEffects);
  EXPECT_FALSE(browser.bottomContentViewHidden());
  EXPECT_EQ(main.tool(), Tool::ToolEffects);
  // Nothing selected: the parameter panel exists but is not shown.
  ASSERT_NE(main.filterToolbarViewController(), nullptr);
  EXPECT_FALSE(inContent(main, main.filterToolbarViewController()->view()));
  // Hidden without animation, so the strip's state is settled before the switch. Going from the
  // effects tool to no tool must then leave it hidden.
  main.hideEffectsToolbarAnimated(false);
  main.setTool(Tool::ToolNone);
  EXPECT_TRUE(browser.bottomContentViewHidden());
  EXPECT_EQ(main.filterToolbarViewController(), nullptr);
  // Leaving no tool for another tool hides the strip; coming back shows it.
  main.showEffectsToolbar();
  main.setTool(Tool::ToolAdjust);
  EXPECT_TRUE(browser.bottomContentViewHidden());
  main.setTool(Tool::ToolNone);
  EXPECT_FALSE(browser.bottomContentViewHidden());
}

TEST_F(ToolSwitchingTest, EffectsSidebarSlidesInAndCollapsesToItsTitle) {
  QuillframeViewController& main = openPhoto();
  PostProcess* effect = nullptr;
  // Takes the first effect that is not a frame; the assertion below stops the test if the list has
  // none.
  for (PostProcess* candidate : main.selectPostProcessViewController()->currentList())
    if (!candidate->isFrame()) {
      effect = candidate;
      break;
    }
  ASSERT_NE(effect, nullptr);
  // The effect is selected before the tool is entered, which is what makes the parameter panel
  // appear; with nothing selected it exists but stays out of the content view.
  main.selectPostProcess(effect);
  main.setTool(Tool::ToolEffects);
  app::FilterToolbarViewController* panel = main.filterToolbarViewController();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(inContent(main, panel->view()));
  EXPECT_EQ(panel->title(), effect->get_name());
  double width = panel->view()->frame().size.width;
  double contentWidth = main.contentView()->frame().size.width;
  EXPECT_EQ(main.imageView()->rightMargin(), width);
  EXPECT_EQ(panel->view()->frame().origin.y, main.contentView()->frame().size.height - 350);
  main.showEffectsSidebar(); // already shown: nothing moves
  EXPECT_EQ(main.imageView()->rightMargin(), width);

  // The button's value is set before the click handler runs; with 0 the panel ends up in its small
  // size.
  panel->smallSizeButton()->setIntValue(0);
  panel->smallSizeClick(nullptr);
  ASSERT_TRUE(panel->smallSize());
  main.layoutEffectsSidebarForSmallSize();
  // Collapsing leaves all but 249 of the width on screen. A panel 300 wide would keep 51, so in a
  // content view 1000 wide it would start at x = 949.
  EXPECT_EQ(main.imageView()->rightMargin(), width - 249);
  EXPECT_EQ(panel->view()->frame().origin.x, contentWidth - (width - 249));

  // Leaving the tool slides the panel out and releases it.
  QPointer<appkit::View> view(panel->view());
  main.setTool(Tool::ToolNone);
  EXPECT_EQ(main.filterToolbarViewController(), nullptr);
  EXPECT_EQ(main.imageView()->rightMargin(), 0);
  runUntil([&] { return view.isNull(); }, 2);
  EXPECT_TRUE(view.isNull());
}

TEST_F(ToolSwitchingTest, LeavingTheCropToolWithAPendingCropAsksFirst) {
  QuillframeViewController& main = openPhoto();
  int asked = 0;
  // Replaces the fixture's prompt with one that gives the same answer but counts the questions.
  QuillframeViewController::setTransformChangesPrompt([&] {
    ++asked;
    return 0; // "No"
  });
  int cancelled = 0;
  foundation::ObserverToken observer = foundation::NotificationCenter::defaultCenter().addObserver(
      QVImageView::kCancelChangesForRotationTab, nullptr,
      [&](const foundation::Notification&) { ++cancelled; });
  main.buttonCropClick();
  main.setStateForCropButton(false); // nothing pending: no question
  main.setTool(Tool::ToolNone);
  EXPECT_EQ(asked, 0);
  main.buttonCropClick();
  main.setStateForCropButton(true);
  main.noteCropChangedByUser(); // the user framed the crop
  main.setTool(Tool::ToolAdjust);
  EXPECT_EQ(asked, 1);
  // The observer has been listening since before the first departure, so this is the total for
  // both.
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(main.tool(), Tool::ToolAdjust);
  EXPECT_FALSE(main.imageView()->isCropOn());
}

// While comparing, Compare looks pushed as a chosen tool's tab does.
TEST_F(ToolSwitchingTest, CompareLooksPushedWhileOn) {
  QuillframeViewController& main = openPhoto();
  kit::QVButton& compare = *o(main).compareButton;
  // Enabled before the first picture is taken, so that the pushed state is the only difference
  // between the pictures.
  compare.setEnabled(true);
  const QImage off = compare.grab().toImage();
  compare.setState(1);
  EXPECT_NE(compare.grab().toImage(), off);
  compare.setState(0);
  EXPECT_EQ(compare.grab().toImage(), off);
}

TEST_F(ToolSwitchingTest, CompareButtonsFollowTheirEnabler) {
  QuillframeViewController& main = openPhoto();
  main.changeEnabledStateForCompareButton(true);
  EXPECT_TRUE(o(main).compareButton->isEnabled());
  EXPECT_TRUE(o(main).quickCompareButton->isEnabled());
  // Pushed by hand, so that the return to 0 below can only come from disabling.
  o(main).compareButton->setState(1);
  main.changeEnabledStateForCompareButton(false);
  EXPECT_FALSE(o(main).compareButton->isEnabled());
  EXPECT_FALSE(o(main).quickCompareButton->isEnabled());
  EXPECT_EQ(o(main).compareButton->state(), 0);
  EXPECT_FALSE(main.imageView()->isCompareMode());
}

TEST_F(ToolSwitchingTest, DisabledInteractionsReachTheCanvasExceptInThePainter) {
  QuillframeViewController& main = openPhoto();
  main.setDisabledInteractions(true);
  EXPECT_TRUE(main.isDisabledInteraction());
  EXPECT_TRUE(main.imageView()->isDisabled());
  // The canvas must be enabled again before the painter is entered, or the check there could not
  // tell whether the flag had been held back.
  main.setDisabledInteractions(false);
  EXPECT_FALSE(main.imageView()->isDisabled());
  main.setTool(Tool::ToolPainter);
  main.setDisabledInteractions(true);
  EXPECT_FALSE(main.imageView()->isDisabled());
  main.setDisabledInteractions(false);
}

TEST_F(ToolSwitchingTest, ClosingTheWindowWhilePanelsSlideOutIsSafe) {
  QuillframeViewController& main = openPhoto();
  // The switches follow each other without settling, so panels can still be sliding when the
  // window is closed. After resetForTesting the test no longer touches main.
  main.setTool(Tool::ToolAdjust);
  main.setTool(Tool::ToolPainter);
  main.setTool(Tool::ToolNone);
  controller().resetForTesting();
  settle();
  EXPECT_TRUE(waitForAnimations()); // the panels have slid out after their window went
}

// Writes "tool-<n>.png" for each tool into LUMI_APP_SCREENSHOT_DIR for a person to look at.
TEST_F(ToolSwitchingTest, Screenshots) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  // GTEST_SKIP returns from the test, so an ordinary run without the variable opens no photo and
  // writes nothing.
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the pictures";
  QuillframeViewController& main = openPhoto(1600, 1000);
  main.window()->show();
  PostProcess* effect = main.selectPostProcessViewController()->currentList().front();
  for (int tool : {0, 1, 2, 4, 5, 6}) {
    // An effect is selected only for the effects tool, so that its parameter panel is in the
    // picture.
    if (tool == Tool::ToolEffects) main.selectPostProcess(effect);
    main.setTool(tool);
    // Waits for the slides to end so that no panel is caught halfway; a timeout ends the test and
    // the remaining pictures are not written.
    ASSERT_TRUE(waitForAnimations());
    std::filesystem::path out =
        std::filesystem::path(folder) / ("tool-" + std::to_string(tool) + ".png");
    // The folder is not created here: saving into one that does not exist fails this expectation,
    // and the loop goes on to the next tool.
    EXPECT_TRUE(main.window()->grab().save(QString::fromStdString(out.string())));
  }
}

} // namespace
