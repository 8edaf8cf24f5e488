/*
 * Drives the application from launch to quitting and checks what each step leaves in the window,
 * the stored defaults and the recorded exits. In most tests controller() opens the one document,
 * window() then gives its view controller, and runUntil or settle lets queued and delayed work run
 * before results are read. Closing is observed through `exits`, which collects exit codes, and
 * `terminations`, which counts endings without a document. Defaults, the effects manager and the
 * plug-in manager are shared objects, so a test puts its values there before it creates the
 * controller or makes the launch calls that read them.
 */
#include "AppTestSupport.h"

#include <QLineEdit>

#include "kit/QVButton.h"

#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/WorkingImage.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/QVSPluginsInstallWindow.h"

#include <QAction>
#include <QMenu>

#include <set>

using apptest::AppFixture;

namespace {

class StartupTest : public AppFixture {};

// Both launch calls come before the document is opened, in the order a real start makes them. The
// later checks read the defaults that a first start leaves behind.
TEST_F(StartupTest, FirstLaunchMakesOneDocumentAndShowsTheStartView) {
  controller().applicationWillFinishLaunching();
  controller().applicationDidFinishLaunching();
  MyDocument* document = controller().openUntitledDocumentAndDisplay(true);
  ASSERT_NE(document, nullptr);
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->window()->isVisible());
  EXPECT_FALSE(window()->isSplashViewShown()); // only on the next pass of the run loop
  ASSERT_TRUE(runUntil([&] { return window()->isSplashViewShown(); }));
  EXPECT_TRUE(window()->isDisabledInteraction());
  EXPECT_EQ(window()->image(), nullptr);

  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults.boolForKey(LXDocumentController::kShowTipsOnStartupKey));
  EXPECT_EQ(defaults.stringForKey("k_Preview_Quality"), "High");
  // The quality name is turned into a number for the working image: "High" gives 2 here, and
  // \"Low\" gives 0 in the test of repaired preferences.
  EXPECT_EQ(PostProcessesManager::sharedPostProcessesManager().workingImage().previewQuality(), 2);
  EXPECT_EQ(defaults.stringForKey("k_Double_Click_Action"), "Hide Bottom Menu");
  EXPECT_EQ(window()->outlets().versionLabel->stringValue(), "version 1.0");
}

TEST_F(StartupTest, TheApplicationKeepsOneDocument) {
  MyDocument* first = controller().openUntitledDocumentAndDisplay(true);
  EXPECT_EQ(controller().openUntitledDocumentAndDisplay(true), first);
  // The error is filled with a recognisable value beforehand, so any write to it by the refused
  // call would show.
  foundation::Error error{"untouched", 7, ""};
  EXPECT_EQ(controller().makeUntitledDocumentOfType("", &error), nullptr);
  EXPECT_EQ(error.domain, "untouched"); // refused without an error
  controller().openDocument();          // with a document: the open panel, not a second document
  EXPECT_EQ(controller().documents().size(), 1u);
}

// The same command that shows the open panel when a document exists has to create one when there
// is none; the start view then follows on a later pass.
TEST_F(StartupTest, OpenCommandWithoutDocumentBringsUpTheStartView) {
  controller().openDocument();
  ASSERT_EQ(controller().documents().size(), 1u);
  EXPECT_TRUE(runUntil([&] { return window()->isSplashViewShown(); }));
}

// A window at rest costs nothing: no timer and no animation runs until something changes,
// on the start view and with a photo.
TEST_F(StartupTest, AWindowAtRestRunsNoTimerOrAnimation) {
  // Both sources of repeated work must be quiet at the same moment: timers that are still valid
  // and the shared animation driver.
  auto atRest = [] {
    return appkit::Timer::validCount() == 0 && !appkit::AnimationDriver::shared().isRunning();
  };
  // Waits for a first quiet moment, lets pending work run, and then checks again. The second look
  // catches work that starts a timer or an animation just after things seemed to have stopped. The
  // trace names the stage in any failure.
  auto expectStillAtRest = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(runUntil(atRest, 30)) << appkit::Timer::validCount() << " timers";
    settle();
    EXPECT_EQ(appkit::Timer::validCount(), 0);
    EXPECT_FALSE(appkit::AnimationDriver::shared().isRunning());
    // Nor a text caret: a field the window focused on its own would blink for ever.
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
  };
  controller().openUntitledDocumentAndDisplay(true);
  ASSERT_TRUE(runUntil([&] { return window()->isSplashViewShown(); }));
  expectStillAtRest("start view");

  std::string path = apptest::writePhoto(dir, "rest.jpg", 120, 80);
  controller().openDocumentWithContentsOfURL(path, true);
  ASSERT_TRUE(runUntil([&] { return window()->image() != nullptr; }));
  expectStillAtRest("photo");
}

TEST_F(StartupTest, DocumentReadsAndWritesNoImageData) {
  MyDocument document;
  foundation::Error error;
  EXPECT_FALSE(document.dataOfType("public.jpeg", &error).has_value());
  EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
  EXPECT_EQ(error.code, -4);
  // A fresh error object is used for reading, so the -4 left by the write above cannot satisfy the
  // check below.
  foundation::Error readError;
  EXPECT_TRUE(document.readFromData({1, 2, 3}, "public.jpeg", &readError));
  EXPECT_EQ(readError.code, -4);
  EXPECT_FALSE(document.validateUserInterfaceItem());
}

TEST_F(StartupTest, PreferencesAreRepairedAtStart) {
  struct Case {
    std::string stored, expected;
  };
  // Known actions are recognised whatever their case and stay as they were stored: "hide bottom
  // menu" is not rewritten with capitals. An unknown one, "zoom somewhere", is replaced by the
  // default "Hide Bottom Menu".
  for (const Case& c :
       {Case{"IMAGE FIT TO SCREEN", "IMAGE FIT TO SCREEN"},
        Case{"hide bottom menu", "hide bottom menu"}, Case{"zoom somewhere", "Hide Bottom Menu"}}) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setString(c.stored, "k_Double_Click_Action");
    defaults.setString("Low", "k_Preview_Quality");
    // This local controller hides the fixture's controller() inside the loop. It is created after
    // the defaults are set, and the window() call makes it load its window, by the end of which
    // the stored values have been read and repaired.
    QuillframeViewController controller;
    controller.window();
    EXPECT_EQ(defaults.stringForKey("k_Double_Click_Action"), c.expected) << c.stored;
    EXPECT_EQ(PostProcessesManager::sharedPostProcessesManager().workingImage().previewQuality(),
              0);
  }
}

TEST_F(StartupTest, BackgroundChoiceFollowsTheStoredIndex) {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  // Index 5 lies beyond the four choices checked below, so no colour results and no menu item is
  // marked. The value must be stored before the controller is created.
  defaults.setInteger(5, QuillframeViewController::kBackgroundSelectedCellKey);
  QuillframeViewController controller;
  controller.window();
  EXPECT_FALSE(controller.currentBackgroundColor().has_value());
  for (long index = 0; index < 4; ++index)
    EXPECT_FALSE(controller.getStateForBackgroundWithIndex(index));
  // A click has to do three things together: store the index, mark its menu item and change the
  // current colour.
  controller.onBackgroundMenuItemClick(2);
  EXPECT_EQ(defaults.integerForKey(QuillframeViewController::kBackgroundSelectedCellKey), 2);
  EXPECT_TRUE(controller.getStateForBackgroundWithIndex(2));
  EXPECT_EQ(controller.currentBackgroundColor(),
            QuillframeViewController::backgroundColorForIndex(2));
}

// The number is rounded and padded on the left to four characters, and the degree sign makes the
// fifth. So 7.4 becomes three spaces and 7, -123 already fills the four places, and 45.5 becomes
// 46, where cutting off the fraction would give 45.
TEST_F(StartupTest, RotationLabelIsPaddedToFiveCharacters) {
  EXPECT_EQ(QuillframeViewController::rotationAngleLabel(7.4), "   7\u00B0");
  EXPECT_EQ(QuillframeViewController::rotationAngleLabel(-123), "-123\u00B0");
  EXPECT_EQ(QuillframeViewController::rotationAngleLabel(45.5), "  46\u00B0");
}

TEST_F(StartupTest, PluginCheckRunsOnceASecondAfterBecomingMain) {
  controller().openUntitledDocumentAndDisplay(true);
  // The counter is static and may already hold checks from earlier tests, so only its growth is
  // compared.
  int before = services::QVSPluginsInstallWindow::checkCount();
  window()->windowDidBecomeMain();
  window()->windowDidBecomeMain();
  ASSERT_TRUE(runUntil([&] { return window()->pluginsChecked(); }, 3));
  // Gives a second check, had the repeated call scheduled one, a chance to run before the count is
  // read.
  settle();
  EXPECT_EQ(services::QVSPluginsInstallWindow::checkCount(), before + 1);
}

TEST_F(StartupTest, TerminationClosesThroughTheMainWindow) {
  int posts = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      LXDocumentController::kShouldTerminateNotification, nullptr,
      [&](const foundation::Notification&) { ++posts; });
  // Without a document the application may end at once. With one, the answer is to cancel, and the
  // main window does the closing instead.
  EXPECT_EQ(controller().applicationShouldTerminate(), LXDocumentController::TerminateNow);
  controller().openUntitledDocumentAndDisplay(true);
  EXPECT_EQ(controller().applicationShouldTerminate(), LXDocumentController::TerminateCancel);
  // Both requests post the notification, including the first, when there was no window to close.
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(exits, std::vector<int>{112});
  // The exit code is already recorded at this point, but the document is released only after the
  // run loop has turned.
  settle();
  EXPECT_EQ(controller().document(), nullptr);
}

TEST_F(StartupTest, ClosingAnEditedPhotoAsksToSaveFirst) {
  std::string photo = apptest::writePhoto(dir, "edited.png", 20, 20, "public.png");
  controller().openDocumentWithContentsOfURL(photo, true);
  QuillframeViewController& main = *window();
  main.setDocumentEdited(true);
  // The answer is false because the question is still open; the alert decides later. Cancel must
  // leave `exits` empty, and the termination request that follows has to ask again.
  EXPECT_FALSE(main.windowShouldClose(*main.window()));
  ASSERT_TRUE(answerAlert("Cancel"));
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(controller().applicationShouldTerminate(), LXDocumentController::TerminateCancel);
  ASSERT_TRUE(answerAlert("Don't Save"));
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_TRUE(controller().noNeedSaveDocument());
}

TEST_F(StartupTest, ClosingAnUneditedPhotoEndsAtOnce) {
  std::string photo = apptest::writePhoto(dir, "plain.png", 20, 20, "public.png");
  controller().openDocumentWithContentsOfURL(photo, true);
  // With nothing to save, the exit is recorded before windowShouldClose returns, so no waiting is
  // needed here.
  EXPECT_TRUE(window()->windowShouldClose(*window()->window()));
  EXPECT_EQ(exits, std::vector<int>{112});
  EXPECT_EQ(window()->currentAlert(), nullptr);
}

TEST_F(StartupTest, QuitEventClosesAfterADelay) {
  controller().openUntitledDocumentAndDisplay(true);
  controller().handleQuitEvent();
  // The event only schedules the close, so nothing may have been recorded directly after the call.
  EXPECT_TRUE(exits.empty());
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }, 2));
  EXPECT_EQ(exits.front(), 112);
  // With the document gone, this second event is counted in `terminations` and not added to
  // `exits`.
  controller().handleQuitEvent(); // no document left: the application ends
  ASSERT_TRUE(runUntil([&] { return terminations == 1; }, 2));
}

TEST_F(StartupTest, QuitEventStopsAModalSessionFirst) {
  controller().openUntitledDocumentAndDisplay(true);
  appkit::Window modal(appkit::Rect(0, 0, 200, 100));
  // The quit event is queued before the modal run starts, because runModalForWindow does not
  // return until something stops it. The queued block runs inside that modal loop.
  foundation::MainThread::perform([&] { controller().handleQuitEvent(); });
  int code = appkit::Application::sharedApplication().runModalForWindow(modal);
  modal.orderOut();
  EXPECT_EQ(code, appkit::Application::ModalResponseStop);
  // The modal run has returned but the window has not closed yet: the close comes only after the
  // session has unwound.
  EXPECT_TRUE(exits.empty());
  ASSERT_TRUE(runUntil([&] { return !exits.empty(); }, 2));
  EXPECT_EQ(exits.front(), 112);
}

// A quit request (the system's termination signal) while a window runs modally with two
// alerts asked over it: every run returns before the window closes, and the close then goes
// as without them, asking first about unsaved work.
TEST_F(StartupTest, QuitEventEndsNestedModalRunsBeforeClosing) {
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited photo" : "unedited photo");
    controller().openDocumentWithContentsOfURL(
        apptest::writePhoto(dir, "nested.png", 20, 20, "public.png"), true);
    ASSERT_TRUE(runUntil([&] { return window() && window()->image(); }));
    window()->setDocumentEdited(edited);
    std::vector<std::string> returned;
    // Queues an alert so that it opens inside whichever loop is running by then. `name` and
    // `whileAsking` are captured by value because askAlert has returned before the block runs;
    // `returned` can be a reference, since it outlives the nested runs.
    auto askAlert = [&](const std::string& name, std::function<void()> whileAsking) {
      foundation::MainThread::perform(
          [&returned, name, whileAsking = std::move(whileAsking), this] {
            QMessageBox alert(QMessageBox::Question, "Lumiscope Pro", QString::fromStdString(name),
                              QMessageBox::Yes | QMessageBox::Cancel, window()->window());
            // Called before exec(), so that what it queues is handled by this alert's own loop,
            // one level deeper.
            whileAsking();
            alert.exec();
            // A run that returns too late adds " after the close" to its name, so the comparison
            // below checks both the order and that no exit came first.
            returned.push_back(name + (exits.empty() ? "" : " after the close"));
          });
    };
    // This builds three nested loops: the modal window runs \"first\", which runs "second", which
    // receives the quit event. The innermost must return first, so the expected order is "second",
    // then "first".
    askAlert("first", [&] {
      askAlert("second",
               [&] { foundation::MainThread::perform([&] { controller().handleQuitEvent(); }); });
    });
    appkit::Window modal(appkit::Rect(0, 0, 200, 100));
    appkit::Application::sharedApplication().runModalForWindow(modal);
    modal.orderOut();
    EXPECT_EQ(returned, (std::vector<std::string>{"second", "first"}));
    if (edited) {
      ASSERT_TRUE(runUntil([&] { return window() && window()->currentAlert(); }));
      EXPECT_TRUE(exits.empty());
      ASSERT_TRUE(answerAlert("Don't Save"));
    }
    ASSERT_TRUE(runUntil([&] { return !exits.empty(); }, 5));
    EXPECT_EQ(exits, std::vector<int>{112});
    // The next round opens its own photo, so the document and the recorded exits of this one must
    // be gone first.
    controller().resetForTesting();
    settle();
    exits.clear();
  }
}

TEST_F(StartupTest, UndoRestoresTheFrameEffectAndItsWidth) {
  controller().openUntitledDocumentAndDisplay(true);
  QuillframeViewController& main = *window();
  PostProcess* frame = nullptr;
  // The loop does not stop at a match, so the last frame effect in the list is used.
  for (PostProcess* effect : PostProcessesManager::sharedPostProcessesManager().postProcesses())
    if (effect->isFrame()) frame = effect;
  ASSERT_NE(frame, nullptr);
  foundation::UndoManager& undo = *main.undoManager();
  // The effect and its width are set within one group, so a single undo must take back both and a
  // single redo must restore both.
  undo.beginUndoGrouping();
  main.setCurrentFrameEffect(frame);
  main.setFrameParametr(150);
  undo.endUndoGrouping();
  EXPECT_EQ(main.currentFrameEffect(), frame);
  undo.undo();
  EXPECT_EQ(main.currentFrameEffect(), nullptr);
  EXPECT_EQ(main.frameParametr(), 0);
  undo.redo();
  EXPECT_EQ(main.currentFrameEffect(), frame);
  EXPECT_EQ(main.frameParametr(), 150);
}

TEST_F(StartupTest, UpdateFeedOffersOneOfItsItems) {
  // An empty feed has no item to offer, and this must come back as no value.
  EXPECT_FALSE(LXDocumentController::bestValidUpdateInAppcast({}).has_value());
  foundation::Array items{"1.1", "1.2", "1.3"};
  std::set<std::string> seen;
  // The choice varies from call to call, so it is repeated and the distinct answers are collected;
  // more than one has to turn up in sixty draws.
  for (int i = 0; i < 60; ++i) {
    auto item = LXDocumentController::bestValidUpdateInAppcast(items);
    ASSERT_TRUE(item.has_value());
    seen.insert(item->toString());
  }
  EXPECT_GT(seen.size(), 1u);
  // Each count() on a set is 0 or 1, so the sum equals the size only if nothing foreign was
  // returned. With 1.1 and 1.3 seen, both are 2; a stray fourth value would raise the size but not
  // the sum.
  EXPECT_TRUE(seen.count("1.1") + seen.count("1.2") + seen.count("1.3") == seen.size());
}

TEST_F(StartupTest, PluginModeOpensTheHostImageAndHidesItsMenuItems) {
  std::string photo = apptest::writePhoto(dir, "QuorvelPlugin-1-2.tiff", 40, 30, "public.tiff");
  // The arguments are handed over before the launch calls, which leave the install item out of the
  // menu in plug-in mode.
  services::QVSPluginModeManager::sharedManager().configureWithArguments(
      {photo, "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPluginOriginalImageName",
       "Beach.psd"});
  controller().applicationWillFinishLaunching();
  controller().applicationDidFinishLaunching();
  QMenu* menu = controller().mainMenu();
  EXPECT_FALSE(menu->findChildren<QMenu*>().front()->actions().contains(
      controller().installPluginsMenuItem()));
  // Opening an untitled document in this mode loads the host's image straight away, with no start
  // view. The title shows the original name given by the host, not that of the file passed in.
  controller().openUntitledDocumentAndDisplay(true);
  ASSERT_NE(window(), nullptr);
  ASSERT_NE(window()->image(), nullptr);
  EXPECT_EQ(window()->window()->title(), "Beach.psd");
  EXPECT_TRUE(controller().recentDocumentURLs().empty());
  EXPECT_TRUE(window()->outlets().saveButton->isHidden());
  EXPECT_FALSE(window()->outlets().applyPluginButton->isHidden());
  settle();
  EXPECT_FALSE(window()->isSplashViewShown());
  // An edited photo would normally bring up the save question; in plug-in mode the window closes
  // at once, and a session that was not applied counts as cancelled.
  window()->setDocumentEdited(true);
  EXPECT_TRUE(window()->windowShouldClose(*window()->window())); // no save prompt
  EXPECT_EQ(services::QVSPluginModeManager::sharedManager().sessionOutcome(), "cancelled");
  EXPECT_EQ(exits, std::vector<int>{112});
}

// Runs without the fixture, so it has to reset the shared manager itself, before each case and at
// the end.
TEST(PluginModeArguments, HostArgumentsAreReadAndOthersLeft) {
  struct Case {
    std::vector<std::string> arguments;
    bool pluginMode;
    std::string imagePath, presetPath, originalName;
    std::vector<std::string> remaining;
  };
  // Without -QVPluginMode the arguments are all passed on unread. With it, the image path and the
  // known options are taken out, an option's value being the argument after it, and the rest is
  // passed on, like "/Applications/app". A -QVPresetPath at the very end has no value and leaves
  // the preset path empty.
  std::vector<Case> cases{
      {{"/tmp/a.jpg"}, false, "", "", "", {"/tmp/a.jpg"}},
      {{"/tmp/p.tiff", "-QVPhotoshopPluginOwner", "-QVPluginMode", "-QVPresetPath", "/tmp/x.vxp"},
       true,
       "/tmp/p.tiff",
       "/tmp/x.vxp",
       "",
       {}},
      {{"/tmp/v.tif", "-QVPluginOriginalImageName", "Master.NEF", "-QVAperturePluginOwner",
        "-QVPluginMode", "/Applications/app"},
       true,
       "/tmp/v.tif",
       "",
       "Master.NEF",
       {"/Applications/app"}},
      {{"-QVAperturePluginOwner", "-QVPluginMode"}, true, "", "", "", {}},
      {{"/tmp/p.tiff", "-QVPluginMode", "-QVPresetPath"}, true, "/tmp/p.tiff", "", "", {}},
  };
  auto& manager = services::QVSPluginModeManager::sharedManager();
  for (const Case& c : cases) {
    // Clears what the previous case set; the second case's preset path, for one, would otherwise
    // remain for the third, which expects none.
    manager.resetForTesting();
    std::vector<std::string> remaining;
    manager.configureWithArguments(c.arguments, &remaining);
    EXPECT_EQ(manager.isPluginMode(), c.pluginMode);
    EXPECT_EQ(manager.imagePath(), c.imagePath);
    // The save path is the image path itself, so the result goes to the same file the host passed
    // in.
    EXPECT_EQ(manager.savePath(), c.imagePath);
    EXPECT_EQ(manager.presetPath(), c.presetPath);
    EXPECT_EQ(manager.originalImageName(), c.originalName);
    EXPECT_EQ(remaining, c.remaining);
  }
  // The first call decides the outcome: cancelling after applying must not turn "applied" into
  // "cancelled".
  manager.applyPluginMode();
  manager.cancelPluginMode(); // the session ends once
  EXPECT_EQ(manager.sessionOutcome(), "applied");
  manager.resetForTesting();
}

} // namespace
