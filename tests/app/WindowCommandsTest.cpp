/*
 * Drives a real photo window through its commands: zoom, tools, menu items, keys, full screen,
 * undo, the EXIF panel and preferences. The fixture launches the app to its start view or opens a
 * written JPEG, and the tests then call the window's command methods, send key events or trigger
 * menu actions, and read the result from the canvas, the buttons or the current tool. Much of the
 * work finishes in later passes of the run loop, so a test settles or waits on a condition before
 * it reads such a result. Validation depends on the current tool, on whether a photo is open and
 * on whether interactions are blocked.
 */
#include "AppTestSupport.h"

#include "app/DocumentSaveRoad.h"
#include "app/PreferencesWindowController.h"
#include "app/QVExifViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "canvas/QVImageView.h"
#include "kit/QVButton.h"
#include "platform/appkit/Event.h"
#include "platform/foundation/UndoManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

#include <optional>

using apptest::AppFixture;
using Tool = QuillframeViewController::Tool;

namespace {

// Builds a key press without the window system. The characters are the same with and without
// modifiers, so a test varies the modifiers through the flags alone.
// CompareKeysActOnlyWhenTheirButtonIsEnabled also hands such an event to keyUp(), although its
// type stays KeyDown.
appkit::Event keyEvent(const std::string& characters, unsigned modifiers = 0) {
  appkit::Event::Data data;
  data.type = appkit::EventType::KeyDown;
  data.characters = characters;
  data.charactersIgnoringModifiers = characters;
  data.modifierFlags = modifiers;
  return appkit::Event(data);
}

class WindowCommandsTest : public AppFixture {
protected:
  // A pending crop is dropped when the crop tool is left, without a modal question.
  WindowCommandsTest() {
    QuillframeViewController::setTransformChangesPrompt([] { return 0; });
  }
  // The prompt is set through a static function and would outlive this fixture, so it is reset for
  // the tests that follow.
  ~WindowCommandsTest() override { QuillframeViewController::setTransformChangesPrompt(nullptr); }

  // Stops at the start view with no photo open, the state in which most commands are disabled.
  QuillframeViewController& launch() {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    return *window();
  }
  // Launches only when there is no window yet, so a test may call launch() first, check the start
  // view and then open a photo. It waits for the image and for the start view to go, then settles,
  // so that callers begin with the window at rest.
  QuillframeViewController& openPhoto(int width = 900, int height = 600) {
    if (!window()) launch();
    std::string path = apptest::writePhoto(dir, "photo.jpg", width, height);
    controller().openDocumentWithContentsOfURL(path, true);
    runUntil([&] { return window()->image() != nullptr && !window()->isSplashViewShown(); });
    settle();
    return *window();
  }
  static const MyDocumentWindowOutlets& o(QuillframeViewController& main) { return main.outlets(); }
};

TEST_F(WindowCommandsTest, ZoomCommandsReachTheCanvasButNotInThePainter) {
  // The photo is made large so that fitting it needs a scale below 1; otherwise fit and actual
  // size could not be told apart.
  QuillframeViewController& main = openPhoto(3000, 2000);
  QVImageView& canvas = *main.imageView();
  main.zoomToFitClick();
  runUntil([&] { return canvas.scale() < 1; });
  double fit = canvas.scale();
  // The steps below rely on this: at a fit scale of 1, going to actual size would change nothing.
  ASSERT_LT(fit, 1);

  main.zoomToActualSizeClick();
  EXPECT_DOUBLE_EQ(canvas.scale(), 1);
  main.zoomToFitClick();
  EXPECT_DOUBLE_EQ(canvas.scale(), fit);

  ASSERT_TRUE(waitForAnimations()); // the canvas ignores zooming while it animates
  main.zoomInClick();               // queued for the next pass of the run loop
  EXPECT_DOUBLE_EQ(canvas.scale(), fit);
  runUntil([&] { return canvas.scale() > fit; });
  EXPECT_GT(canvas.scale(), fit);
  ASSERT_TRUE(waitForAnimations());
  // Read only once the animation has ended, so that the zoom out is measured from a scale at rest.
  double zoomed = canvas.scale();
  main.zoomOutClick();
  runUntil([&] { return canvas.scale() < zoomed; });
  EXPECT_LT(canvas.scale(), zoomed);

  main.setTool(Tool::ToolPainter);
  settle();
  // Taken after the painter has settled, so a change of scale made on entering it is not mistaken
  // for an effect of the zoom commands.
  double before = canvas.scale();
  main.zoomToActualSizeClick();
  main.zoomInClick();
  settle();
  EXPECT_DOUBLE_EQ(canvas.scale(), before);
}

TEST_F(WindowCommandsTest, ZoomButtonsFollowTheTool) {
  QuillframeViewController& main = openPhoto(3000, 2000);
  main.setTool(Tool::ToolAdjust);
  EXPECT_FALSE(o(main).zoomInButton->isEnabled());
  EXPECT_FALSE(o(main).fitToScreenButton->isEnabled());
  main.setTool(Tool::ToolNone);
  runUntil([&] { return o(main).zoomInButton->isEnabled(); });
  EXPECT_TRUE(o(main).zoomInButton->isEnabled());
  main.setTool(Tool::ToolPainter);
  // The buttons are validated by hand here instead of waiting for it. An enabled button does not
  // mean that the command acts: in the painter zoomToActualSizeClick() leaves the scale as it is.
  main.validateResizebleButtons();
  EXPECT_TRUE(o(main).actualSizeButton->isEnabled());
}

TEST_F(WindowCommandsTest, MenuValidationWithTheStartViewUp) {
  QuillframeViewController& main = launch();
  ASSERT_TRUE(main.isDisabledInteraction());
  // Puts known text on the clipboard, since paste would otherwise depend on what the clipboard
  // happened to hold.
  QGuiApplication::clipboard()->setText("not a picture");
  struct Case {
    const char* action;
    bool enabled;
  };
  for (const Case& c : std::vector<Case>{{"toggleFullScreen", true},
                                         {"openImage", true},
                                         {"importItemClick", true},
                                         {"recentItemClick", true},
                                         {"closeApplication", true},
                                         {"paste", false},
                                         {"enterFullScreenMode", false},
                                         {"zoomInClick", false},
                                         {"copy", false},
                                         {"saveImage", false}})
    EXPECT_EQ(main.validateUserInterfaceItem(c.action), c.enabled) << c.action;
}

TEST_F(WindowCommandsTest, MenuValidationWithAPhoto) {
  QuillframeViewController& main = openPhoto();
  ASSERT_FALSE(main.isDisabledInteraction());
  struct Case {
    const char* action;
    bool enabled;
  };
  for (const Case& c : std::vector<Case>{{"copy", true},
                                         {"fxToolButtonClick", false}, // pushed, not clickable
                                         {"buttonAdjustClick", true},
                                         {"buttonCropClick", true},
                                         {"buttonCompareClick", false},
                                         {"saveImage", true},
                                         {"openImage", true},
                                         {"onBackgroundMenuItemClick", true},
                                         {"showEXIFInfoForCurrentImage", true},
                                         {"exportToIPhotoItemClick", false},
                                         {"exportToLightroomItemClick", false},
                                         {"noSuchCommand", false}})
    EXPECT_EQ(main.validateUserInterfaceItem(c.action), c.enabled) << c.action;
  // Changing the tool swaps the two tool commands: the effects button becomes available and the
  // adjust button, now pushed, does not. Copy and zooming close while adjusting.
  main.setTool(Tool::ToolAdjust);
  EXPECT_FALSE(main.validateUserInterfaceItem("copy"));
  EXPECT_TRUE(main.validateUserInterfaceItem("fxToolButtonClick"));
  EXPECT_FALSE(main.validateUserInterfaceItem("buttonAdjustClick"));
  EXPECT_FALSE(main.validateUserInterfaceItem("zoomInClick"));
  // Blocking is stronger than the tool's own rules: fxToolButtonClick was valid a moment ago and
  // is now refused, while toggling full screen stays open.
  main.setDisabledInteractions(true); // a dialog is up
  EXPECT_FALSE(main.validateUserInterfaceItem("fxToolButtonClick"));
  EXPECT_TRUE(main.validateUserInterfaceItem("toggleFullScreen"));
  EXPECT_FALSE(main.validateUserInterfaceItem("openImage"));
  main.setDisabledInteractions(false);
}

TEST_F(WindowCommandsTest, MenuItemsRunOnlyWhenValid) {
  QuillframeViewController& main = launch();
  // Finds a menu entry by its object name, which holds the action's name. The search for menus is
  // recursive, so submenus are covered; null means that no entry has the name.
  auto item = [&](const char* action) -> QAction* {
    for (QMenu* menu : controller().mainMenu()->findChildren<QMenu*>())
      for (QAction* entry : menu->actions())
        if (entry->objectName() == action) return entry;
    return nullptr;
  };
  QAction* adjust = item("buttonAdjustClick");
  ASSERT_NE(adjust, nullptr);
  ASSERT_NE(item("zoomToFitClick"), nullptr);
  ASSERT_NE(item("preferencesMenuItemClick"), nullptr);
  // The same action object is triggered before and after a photo is opened. No menu is shown in
  // between, so validity has to be judged when the action fires and not when a menu is drawn.
  adjust->trigger(); // the start view is up
  EXPECT_EQ(main.tool(), Tool::ToolNone);
  openPhoto();
  adjust->trigger();
  EXPECT_EQ(window()->tool(), Tool::ToolAdjust);
}

// The document's File, Export and Edit items send their action's name to the window, which
// runs the command of that name and does nothing for a name it does not know: each name has
// its menu item, is one the window runs, and is open as the window's validation says with an
// edited photo open.
TEST_F(WindowCommandsTest, EveryFileAndEditItemReachesACommandOfItsName) {
  QuillframeViewController& main = openPhoto();
  main.setDocumentEdited(true);
  QGuiApplication::clipboard()->setText("not a picture");
  struct Case {
    const char* action;
    std::optional<bool> enabled; // none: the item is never greyed
  };
  const std::vector<Case> cases{{"importItemClick", true},
                                {"saveMenuItemClick", true},
                                {"saveImage", true},
                                {"exportToPhotoshopItemClick", false},
                                {"exportToPhotoshopElementsItemClick", false},
                                {"exportToLightroomItemClick", std::nullopt},
                                {"exportToMendora", true},
                                {"exportToClaritor", true},
                                {"exportToIPhotoItemClick", false},
                                {"exportToApertureItemClick", false},
                                {"backupPresetsClick", false},
                                {"restorePresetsClick", true},
                                {"exportPresetMenuItemClick", false},
                                {"addPresetWithShareCodeClick", true},
                                {"copy", true},
                                {"paste", false}};
  // Lightroom's item goes by its title, which the Export menu's rebuild reads.
  auto itemFor = [&](const std::string& action) -> QAction* {
    for (QMenu* menu : controller().mainMenu()->findChildren<QMenu*>())
      for (QAction* item : menu->actions())
        if (item->objectName().toStdString() == action ||
            (action == "exportToLightroomItemClick" &&
             item->text().toStdString() == app::DocumentSaveRoad::kExportLightroom))
          return item;
    return nullptr;
  };
  // These are expectations and not assertions, so one missing item does not hide the others.
  // Validation is compared only where the case states a value; Lightroom's item has none and is
  // checked for its presence and its command alone.
  for (const Case& c : cases) {
    EXPECT_NE(itemFor(c.action), nullptr) << c.action << " has no menu item";
    EXPECT_TRUE(QuillframeViewController::hasDocumentCommand(c.action)) << c.action;
    if (c.enabled) EXPECT_EQ(controller().validateMenuAction(c.action), *c.enabled) << c.action;
  }
}

TEST_F(WindowCommandsTest, CompareKeysActOnlyWhenTheirButtonIsEnabled) {
  QuillframeViewController& main = openPhoto();
  kit::QVButton& compare = *o(main).compareButton;
  kit::QVButton& quick = *o(main).quickCompareButton;
  // The photo has just been opened and comparing is still disabled, so both keys have to leave
  // their buttons at 0.
  ASSERT_FALSE(compare.isEnabled());
  main.keyDown(keyEvent("\\"));
  EXPECT_EQ(compare.state(), 0);
  main.keyDown(keyEvent(";"));
  EXPECT_EQ(quick.state(), 0);

  // After this the semicolon key works, while the backslash key still needs a suitable tool, as
  // the end of the test shows.
  main.changeEnabledStateForCompareButton(true);
  main.keyDown(keyEvent(";"));
  EXPECT_EQ(quick.state(), 1); // held: quick compare on
  main.keyDown(keyEvent(";")); // key repeat keeps it on
  EXPECT_EQ(quick.state(), 1);
  // Quick compare lasts as long as the key is held, so it is the release that turns it off.
  main.keyUp(keyEvent(";"));
  EXPECT_EQ(quick.state(), 0);

  // Outside the effects and adjustments tools the full compare does not start.
  main.keyDown(keyEvent("\\"));
  EXPECT_FALSE(main.imageView()->isCompareMode());
  EXPECT_EQ(compare.state(), 0);

  // While interactions are blocked keys do nothing.
  main.setDisabledInteractions(true);
  main.keyDown(keyEvent(";"));
  EXPECT_EQ(quick.state(), 0);
  main.setDisabledInteractions(false);
}

TEST_F(WindowCommandsTest, ArrowKeysStepEffectsOnlyInTheEffectsToolWithoutModifiers) {
  QuillframeViewController& main = openPhoto();
  SelectPostProcessViewController& browser = *main.selectPostProcessViewController();
  int64_t start = browser.currentEffectIndex();
  // The first press comes before the effects tool is chosen and must be ignored. The index is
  // compared with the same start value throughout, so a step taken by any of the refused presses
  // would show.
  main.keyDown(keyEvent(appkit::keys::RightArrow));
  EXPECT_EQ(browser.currentEffectIndex(), start);
  main.setTool(Tool::ToolEffects);
  main.keyDown(keyEvent(appkit::keys::RightArrow, appkit::CommandKeyMask));
  main.keyDown(keyEvent(appkit::keys::RightArrow, appkit::OptionKeyMask));
  EXPECT_EQ(browser.currentEffectIndex(), start);
  main.keyDown(keyEvent(appkit::keys::RightArrow));
  EXPECT_NE(browser.currentEffectIndex(), start);
}

TEST_F(WindowCommandsTest, FullScreenRoundTripRestoresTheWindow) {
  QuillframeViewController& main = openPhoto();
  appkit::Window& w = *main.window();
  w.show();
  w.setGeometry(60, 70, 1000, 640);
  ASSERT_TRUE(waitForAnimations()); // the window is laid out at its new size
  // Read back from the window instead of repeating the numbers above, because the window system
  // may place or size it differently.
  QRect before = w.geometry();
  main.enterFullScreenMode();
  settle();
  EXPECT_TRUE(main.fullScreen());
  EXPECT_EQ(o(main).fullScreenButton->state(), 1);
  EXPECT_TRUE(w.isFullScreen());
  // Escape leaves it, wherever the keyboard focus is in the window.
  QWidget* focus = QApplication::focusWidget();
  // Prefers the widget that has the focus if it belongs to this window, since that is where a real
  // key press would arrive; otherwise the window itself receives the key.
  QWidget* target = focus && focus->window() == &w ? focus : &w;
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
  // sendEvent() delivers at once and does not take ownership, so the event can live on the stack.
  QCoreApplication::sendEvent(target, &escape);
  // The full screen flag and the geometry may change at different moments, so both are awaited
  // before anything is checked.
  runUntil([&] { return !w.isFullScreen() && w.geometry() == before; }, 30);
  EXPECT_FALSE(main.fullScreen());
  EXPECT_EQ(o(main).fullScreenButton->state(), 0);
  EXPECT_FALSE(w.isFullScreen());
  EXPECT_EQ(w.geometry(), before);
  main.escapeDetectorClick(); // not in full screen: nothing
  EXPECT_FALSE(main.fullScreen());
}

TEST_F(WindowCommandsTest, MiniaturisingClosesTheCategoriesPopover) {
  QuillframeViewController& main = openPhoto();
  main.window()->show();
  SelectPostProcessViewController& browser = *main.selectPostProcessViewController();
  browser.categoriesPopupButtonClick();
  settle();
  // Without an open popover the last check would pass without proving anything.
  ASSERT_NE(browser.popoverView(), nullptr);
  // The notification method is called directly, so the test does not depend on the window system
  // really minimising the window.
  main.windowDidMiniaturize(*main.window());
  settle();
  EXPECT_EQ(browser.popoverView(), nullptr);
}

TEST_F(WindowCommandsTest, UndoAndRedoWaitWhileInteractionsAreBlocked) {
  QuillframeViewController& main = openPhoto();
  foundation::UndoManager& undo = *main.undoManager();
  // Clears what opening the photo may have recorded, so that the tool change below is the action
  // undo finds.
  undo.removeAllActions();
  main.setTool(Tool::ToolAdjust);
  main.setDisabledInteractions(true);
  // A blocked undo has to leave its action on the stack: the same call after unblocking still
  // finds it and goes back from ToolAdjust to ToolNone.
  main.buttonUndoClick();
  EXPECT_EQ(main.tool(), Tool::ToolAdjust);
  main.setDisabledInteractions(false);
  main.buttonUndoClick();
  EXPECT_EQ(main.tool(), Tool::ToolNone);
  main.buttonRedoClick();
  EXPECT_EQ(main.tool(), Tool::ToolAdjust);
}

TEST_F(WindowCommandsTest, ExifPanelFollowsTheOpenedPhoto) {
  QuillframeViewController& main = openPhoto();
  app::QVExifViewController* first = main.exifViewController();
  ASSERT_NE(first, nullptr);
  main.showEXIFInfoForCurrentImage();
  ASSERT_NE(first->exifPanel(), nullptr);
  EXPECT_TRUE(first->exifPanel()->isVisible());
  EXPECT_FALSE(first->sortedKeys().empty());
  // A QPointer becomes null when its object is destroyed, so the old panel can be tested after the
  // photo changes without touching freed memory.
  QPointer<appkit::Window> firstPanel(first->exifPanel());
  std::string second = apptest::writePhoto(dir, "second.jpg", 40, 30);
  main.openImageURL(second);
  settle();
  // The old panel closed with its photo; the new photo has a panel of its own, not shown.
  EXPECT_TRUE(firstPanel.isNull());
  ASSERT_NE(main.exifViewController(), nullptr);
  // The panel may not exist yet or may exist hidden; both count as not shown.
  EXPECT_TRUE(!main.exifViewController()->exifPanel() ||
              !main.exifViewController()->exifPanel()->isVisible());
}

TEST_F(WindowCommandsTest, PreferencesWindowIsOneAndIsReleasedWhenClosed) {
  QuillframeViewController& main = openPhoto();
  main.preferencesMenuItemClick();
  app::PreferencesWindowController* preferences = main.preferencesWindowController();
  ASSERT_NE(preferences, nullptr);
  EXPECT_TRUE(preferences->window()->isVisible());
  // A second click while the window is open has to return the same controller, not build another.
  main.preferencesMenuItemClick();
  EXPECT_EQ(main.preferencesWindowController(), preferences);

  // The value comes first and the key second. It is stored behind the open window's back, so the
  // quality of 0 checked below shows that the defaults are read when the window is released.
  foundation::UserDefaults::standardUserDefaults().setString("Low", "k_Preview_Quality");
  preferences->window()->performClose();
  settle();
  EXPECT_EQ(main.preferencesWindowController(), nullptr);
  EXPECT_EQ(PostProcessesManager::sharedPostProcessesManager().workingImage().previewQuality(),
            0); // read again on release
  // Only checked for being there: a new controller could be given the address of the released one,
  // so comparing pointers would prove nothing.
  main.preferencesMenuItemClick();
  EXPECT_NE(main.preferencesWindowController(), nullptr);
}

} // namespace
