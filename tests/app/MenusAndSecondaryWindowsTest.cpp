/*
 * Checks the menus and the windows opened from them: which items are greyed in which state,
 * whether secondary windows open centred over the main one, and what the user is told when a page,
 * an update or a plug-in cannot be had. Tests start from openWindow() for the start view or
 * openPhoto() for a loaded photo, then either read the menus while they are shown or call the
 * controller methods directly. Workspace handlers and environment variables are shared by the
 * whole process, so they are put back after use.
 */
#include "AppTestSupport.h"

#include "app/PreferencesWindowController.h"
#include "app/QVWorkspace.h"
#include "app/SelectPostProcessViewController.h"
#include "app/camera/CameraWorker.h"
#include "app/camera/QVCameraBrowserWindowController.h"
#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/AcknowledgementsWindowController.h"
#include "kit/DeploymentPages.h"
#include "kit/LXDialog.h"
#include "kit/QVButton.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/services/QVSPluginsInstallWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>

#include <cstdlib>
#include <filesystem>

using apptest::AppFixture;

namespace {

namespace fs = std::filesystem;

// Only the direct entries of the main menu count, and the title must match exactly. Null means
// there is no such menu.
QMenu* topMenu(const QString& title) {
  for (QAction* item : LXDocumentController::sharedDocumentController().mainMenu()->actions())
    if (item->menu() && item->text() == title) return item->menu();
  return nullptr;
}

// Looks at this one menu without entering its submenus, and returns null if no item has the object
// name.
QAction* itemOf(QMenu* menu, const std::string& action) {
  for (QAction* item : menu->actions())
    if (item->objectName().toStdString() == action) return item;
  return nullptr;
}

class MenusAndSecondaryWindowsTest : public AppFixture {
protected:
  ~MenusAndSecondaryWindowsTest() override {
    // Some tests install handlers that capture their local variables by reference, so the handlers
    // must not outlive the test body.
    app::QVWorkspace::setHandlers({});
    unsetenv("LUMISCOPE_PLUGINS_DIR");
  }

  QuillframeViewController& openWindow() {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window() && window()->isSplashViewShown(); });
    // A fixed size and a position away from the screen corner give centredOver() a known frame to
    // compare with.
    window()->window()->setGeometry(300, 200, 1100, 700);
    settle();
    return *window();
  }
  QuillframeViewController& openPhoto() {
    QuillframeViewController& main = openWindow();
    main.openImageURL(apptest::writePhoto(dir, "Harbour.jpg", 120, 80));
    // An image alone is not enough: while interaction is still disabled the menu items would be
    // validated as greyed.
    runUntil([&] { return main.image() && !main.isDisabledInteraction(); });
    settle();
    return main;
  }

  // The items of `menu` as the user sees them with the menu open.
  static std::map<std::string, bool> enabledWhileShown(QMenu* menu) {
    // popup() returns at once, unlike exec(), and emits aboutToShow, so the items can be read
    // while the menu is really open.
    menu->popup(QPoint(0, 0));
    settle();
    std::map<std::string, bool> enabled;
    // Separators and other items without an object name are left out, since they would all share
    // the empty key.
    for (QAction* item : menu->actions())
      if (!item->objectName().isEmpty())
        enabled[item->objectName().toStdString()] = item->isEnabled();
    menu->hide();
    settle();
    return enabled;
  }

  // Sends a left click to whatever widget lies at `at`, given in coordinates of the top-level
  // window. Hit testing decides the receiver, so a view that covers a button gets the click in its
  // place.
  void clickAt(QPoint at) {
    QWidget* top = window()->window();
    QWidget* target = top->childAt(at);
    ASSERT_NE(target, nullptr);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // A press reports the left button as held and a release reports no button held, as Qt does
      // for a real click.
      QMouseEvent event(type, target->mapFrom(top, at), top->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    }
    settle();
  }

  // The allowance of 4 is the horizontal and vertical offset added together: centres 2 pixels
  // apart each way still pass, while 3 and 2 make 5 and fail. It leaves room for rounding and
  // window frames.
  static bool centredOver(const QWidget& secondary, const QWidget& main) {
    return (secondary.frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <=
           4;
  }
};

TEST_F(MenusAndSecondaryWindowsTest, FileAndEditItemsAreGreyedAsTheWindowValidatesThem) {
  QuillframeViewController& main = openPhoto();
  QMenu* file = topMenu("File");
  QMenu* edit = topMenu("Edit");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(edit, nullptr);

  auto shown = enabledWhileShown(file);
  EXPECT_FALSE(shown["saveMenuItemClick"]) << "nothing was edited";
  EXPECT_FALSE(shown["exportPresetMenuItemClick"]) << "no preset is selected";
  EXPECT_TRUE(shown["openImage"]);
  EXPECT_TRUE(shown["saveImage"]);
  EXPECT_TRUE(enabledWhileShown(edit)["copy"]);

  main.setDocumentEdited(true);
  EXPECT_TRUE(enabledWhileShown(file)["saveMenuItemClick"]);
  // Closed again, the items take their shortcuts: each asks the same question first.
  EXPECT_TRUE(itemOf(file, "saveMenuItemClick")->isEnabled());

  // An in-window dialog holds the window: neither Open nor Save nor Copy acts.
  main.selectPostProcessViewController()->addPresetWithShareCodeClick();
  settle();
  ASSERT_TRUE(main.isDisabledInteraction());
  shown = enabledWhileShown(file);
  EXPECT_FALSE(shown["openImage"]);
  EXPECT_FALSE(shown["saveMenuItemClick"]);
  EXPECT_FALSE(enabledWhileShown(edit)["copy"]);
  // Triggering the action directly stands for its keyboard shortcut, which does not pass through
  // an opened menu. The action must therefore refuse by itself while the dialog is up.
  itemOf(file, "openImage")->trigger();
  settle();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no open panel over the dialog";
  itemOf(file, "saveMenuItemClick")->trigger();
  // A save would have cleared the edited mark, so the mark still being set shows that nothing was
  // saved.
  EXPECT_TRUE(main.isDocumentEdited()) << "the shortcut saved behind the dialog";
  main.selectPostProcessViewController()->closeCurrentDialog();
}

TEST_F(MenusAndSecondaryWindowsTest, TheStartViewLeavesAMenuButtonUnderTheMouse) {
  QuillframeViewController& main = openWindow();
  ASSERT_TRUE(main.isSplashViewShown());
  ASSERT_TRUE(waitForAnimations()); // the start view has faded in
  const kit::QVButton* barButton = main.outlets().menuButton;
  // The centre of the top bar's own button is turned into window coordinates, so that childAt()
  // can tell what really lies on top at that spot.
  const QPoint centre =
      barButton->mapTo(main.window(), QPoint(barButton->width() / 2, barButton->height() / 2));
  QWidget* under = main.window()->childAt(centre);
  ASSERT_NE(under, nullptr);
  EXPECT_TRUE(main.splashView()->isAncestorOf(under)) << "the start view covers the top bar";
  auto* button = dynamic_cast<kit::QVButton*>(under);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->title(), "Menu");

  QMenu* menu = controller().mainMenu();
  // The click lands on the start view's button, since that is the widget found there, and must
  // open the same main menu as the bar's button would.
  clickAt(centre);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  // What needs no photo stays available from there.
  for (const char* action : {"importFromIMediaMenuItemClick", "preferencesMenuItemClick",
                             "openImage", "aboutMenuItemClick"})
    EXPECT_TRUE(main.validateUserInterfaceItem(action)) << action;
  EXPECT_FALSE(main.validateUserInterfaceItem("saveImage"));
}

// Without a photo nothing can be handed over: Open Copy, Export and Share are greyed on
// the start view, while the acknowledgements stay readable.
TEST_F(MenusAndSecondaryWindowsTest, HandOverItemsNeedAPhotoAndAcknowledgementsDoNot) {
  QuillframeViewController& main = openWindow();
  ASSERT_TRUE(main.isSplashViewShown());
  QMenu* file = topMenu("File");
  ASSERT_NE(file, nullptr);
  // These are object names; "exportSubmenu" is the File menu entry that carries a submenu and is
  // greyed as a whole.
  const std::vector<std::string> handOvers{"exportMenuItemClick", "exportSubmenu",
                                           "sharingItemClicked"};
  auto shown = enabledWhileShown(file);
  for (const std::string& action : handOvers) {
    // Indexing a map with an unknown name adds a false entry, which would look like a greyed item.
    // The count check makes a missing item fail instead.
    ASSERT_TRUE(shown.count(action)) << action;
    EXPECT_FALSE(shown[action]) << action;
  }
  EXPECT_TRUE(main.validateUserInterfaceItem("acknowledgementsMenuItemClick"));

  main.openImageURL(apptest::writePhoto(dir, "Harbour.jpg", 120, 80));
  ASSERT_TRUE(runUntil([&] { return main.image() && !main.isDisabledInteraction(); }));
  settle();
  // The map is a snapshot of the earlier menu state, so the menu is opened again after the photo
  // has loaded.
  shown = enabledWhileShown(file);
  for (const std::string& action : handOvers)
    EXPECT_TRUE(shown[action]) << action;
}

TEST_F(MenusAndSecondaryWindowsTest, TipsAndAcknowledgementsOpenOverTheMainWindow) {
  QuillframeViewController& main = openPhoto();
  main.acknowledgementsMenuItemClick();
  ASSERT_NE(main.acknowledgementsWindowController(), nullptr);
  settle();
  EXPECT_TRUE(centredOver(*main.acknowledgementsWindowController()->window(), *main.window()));
  main.acknowledgementsWindowController()->window()->performClose();

  bool centred = false;
  // showTipsWindow() runs a modal session and does not return before it is stopped, so the check
  // is queued beforehand and runs inside that session. It measures the window first and then ends
  // the session; without stopModal() the test would hang.
  foundation::MainThread::perform([&] {
    appkit::Window* tips = appkit::Application::sharedApplication().modalWindow();
    centred = tips && centredOver(*tips, *main.window());
    appkit::Application::sharedApplication().stopModal();
  });
  controller().showTipsWindow();
  EXPECT_TRUE(centred);
}

TEST_F(MenusAndSecondaryWindowsTest, PreferencesAndImportOpenOverTheMainWindow) {
  QuillframeViewController& main = openPhoto();
  main.preferencesMenuItemClick();
  ASSERT_NE(main.preferencesWindowController(), nullptr);
  settle();
  EXPECT_TRUE(centredOver(*main.preferencesWindowController()->window(), *main.window()));
  main.preferencesWindowController()->window()->performClose();
  settle();

  bool centred = false;
  // As with the tips, the block must be queued before importItemClick(), whose modal session it
  // measures and ends. If no modal window is found, `centred` stays false and the test fails.
  foundation::MainThread::perform([&] {
    appkit::Window* import = appkit::Application::sharedApplication().modalWindow();
    centred = import && centredOver(*import, *main.window());
    appkit::Application::sharedApplication().stopModal();
  });
  main.importItemClick();
  EXPECT_TRUE(centred);
  // The controller is still there after the modal session has ended, so its window is closed
  // separately.
  ASSERT_NE(main.importWindowController(), nullptr);
  main.importWindowController()->window()->performClose();
  app::CameraWorker::shared().drain();
}

TEST_F(MenusAndSecondaryWindowsTest, ANewPreviewQualityRendersTheShownPreviewAgain) {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  // Set before the window opens, so that the first preview is certain to be rendered at the high
  // quality whatever an earlier test stored.
  defaults.setString("High", QuillframeViewController::kPreviewQualityKey);
  QuillframeViewController& main = openWindow();
  // The photo has to be large enough for the two qualities to give previews of different widths;
  // with a tiny one both could come out the same.
  main.openImageURL(apptest::writePhoto(dir, "Wide.jpg", 1600, 1200));
  runUntil([&] { return main.image() && !main.isDisabledInteraction(); });
  main.selectPostProcess(
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Sepia"));
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
  settle();
  const double highWidth = main.imageView()->previewImage()->size().width;

  main.preferencesMenuItemClick();
  ASSERT_NE(main.preferencesWindowController(), nullptr);
  defaults.setString("Low", QuillframeViewController::kPreviewQualityKey);
  // The new value is stored while the preferences are open, and closing their window is the last
  // step before the preview is expected to change.
  main.preferencesWindowController()->window()->performClose();
  ASSERT_TRUE(runUntil([&] {
    // The preview may be absent for a moment while it is rendered again, so null means keep
    // waiting. A smaller width than before is the sign that the low quality was used.
    auto preview = main.imageView()->previewImage();
    return preview && preview->size().width < highWidth;
  }));
  // Rendering again must not take the user out of the effects they were working in.
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolEffects);
}

TEST_F(MenusAndSecondaryWindowsTest, PagesThatNoBrowserOpensAreReported) {
  std::vector<std::string> asked;
  app::QVWorkspace::setHandlers({nullptr, nullptr, [&](const std::string& url) {
                                   asked.push_back(url);
                                   // Returning false plays a system on which no browser could open
                                   // the page, although the address itself is configured.
                                   return false;
                                 }});
  QuillframeViewController& main = openPhoto();
  setenv("LUMI_PAGE_SUPPORT", "https://support.example/lumiscope", 1);
  setenv("LUMI_PAGE_IPAD_STORE", "https://store.example/lumiscope-ipad", 1);
  // Three ways to ask for a page, of which the first and the last lead to the same support
  // address; that is why it appears twice in the final list.
  for (const auto& open : std::vector<std::function<void()>>{
           [&] { main.supportMenuItemClick(); }, [&] { main.lumiscopeForIPad(); },
           [&] { controller().showHelpPage(LXDocumentController::HelpPage::CustomerSupport); }}) {
    open();
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(alertText().find("No web browser"), std::string::npos);
    ASSERT_NE(main.currentAlert(), nullptr);
    // The alert has to quote the address just asked for, so the user can still copy it and open it
    // by hand.
    EXPECT_NE(main.currentAlert()->informativeText().toStdString().find(asked.back()),
              std::string::npos);
    answerAlert("OK");
  }
  unsetenv("LUMI_PAGE_SUPPORT");
  unsetenv("LUMI_PAGE_IPAD_STORE");
  EXPECT_EQ(asked, (std::vector<std::string>{"https://support.example/lumiscope",
                                             "https://store.example/lumiscope-ipad",
                                             "https://support.example/lumiscope"}));
}

// This build knows no page addresses and no update feed of its own: the window says so.
TEST_F(MenusAndSecondaryWindowsTest, UnconfiguredPagesAndUpdatesAreToldInTheWindow) {
  std::vector<std::string> asked;
  app::QVWorkspace::setHandlers({nullptr, nullptr, [&](const std::string& url) {
                                   asked.push_back(url);
                                   // The handler would accept an address, so an alert in this test
                                   // can only come from the address not being configured.
                                   return true;
                                 }});
  QuillframeViewController& main = openPhoto();
  for (const char* variable : {"LUMI_PAGE_SUPPORT", "LUMI_PAGE_GETTING_STARTED"})
    unsetenv(variable);
  for (const auto& open : std::vector<std::function<void()>>{
           [&] { main.supportMenuItemClick(); },
           [&] { controller().showHelpPage(LXDocumentController::HelpPage::GettingStarted); }}) {
    open();
    EXPECT_EQ(alertText(), kit::DeploymentPages::unconfiguredMessage());
    answerAlert("OK");
  }
  // The message after << is evaluated only if the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(asked.empty()) << asked.front();

  // The Help menu offers no link to a page the installation does not name.
  QMenu* help = nullptr;
  for (QAction* item : controller().mainMenu()->actions())
    if (item->menu() && item->text() == "Help") help = item->menu();
  ASSERT_NE(help, nullptr);
  // A title that is not in the menu is reported as a failure of its own; otherwise a renamed item
  // would pass as a hidden one.
  auto shown = [&](const QString& title) {
    for (QAction* item : help->actions())
      if (item->text() == title) return item->isVisible();
    ADD_FAILURE() << title.toStdString();
    return false;
  };
  const QStringList links{"Getting Started",       "Video Tutorials",      "Customer Support",
                          "Lumiscope Pro Support", "Lumiscope for iPhone", "Lumiscope for iPad"};
  // Visibility is worked out when the menu is about to show, so emitting the signal refreshes it
  // without opening the menu. It has to be emitted again after the variable changes.
  emit help->aboutToShow();
  for (const QString& title : links)
    EXPECT_FALSE(shown(title)) << title.toStdString();
  EXPECT_TRUE(shown("Show Tips"));
  setenv("LUMI_PAGE_SUPPORT", "https://support.example/lumiscope", 1);
  emit help->aboutToShow();
  // One variable serves both support items, while the video page still has no address and stays
  // hidden.
  EXPECT_TRUE(shown("Customer Support"));
  EXPECT_TRUE(shown("Lumiscope Pro Support"));
  EXPECT_FALSE(shown("Video Tutorials"));
  unsetenv("LUMI_PAGE_SUPPORT");

  EXPECT_FALSE(controller().automaticallyChecksForUpdates());
  controller().checkForUpdates();
  // Searches afresh on each call and keeps no pointer, because the box may be deleted once it is
  // dismissed. The text tells it apart from other message boxes of the window.
  auto updateNotice = [&]() -> QMessageBox* {
    for (QMessageBox* box : main.window()->findChildren<QMessageBox*>())
      if (box->isVisible() &&
          box->text().toStdString().find("package manager") != std::string::npos)
        return box;
    return nullptr;
  };
  ASSERT_TRUE(runUntil([&] { return updateNotice() != nullptr; }));
  updateNotice()->buttons().front()->click();
  EXPECT_TRUE(runUntil([&] { return updateNotice() == nullptr; }));
}

TEST_F(MenusAndSecondaryWindowsTest, InstalledPlugInsAreReportedAsASuccess) {
  QuillframeViewController& main = openWindow();
  fs::create_directories(dir.path() / "built" / "filter");
  apptest::writeText(dir, "built/filter/QuorvelPlugin.so", "plug-in");
  setenv("LUMISCOPE_PLUGINS_DIR", (dir.path() / "built").c_str(), 1);
  main.installPlugins();
  ASSERT_NE(main.currentAlert(), nullptr);
  EXPECT_NE(alertText().find("installed"), std::string::npos);
  EXPECT_EQ(main.currentAlert()->icon(), QMessageBox::Information);
  answerAlert("OK");
  // Removes what the first install copied, so that it does not remain for the second half or for
  // other tests.
  fs::remove_all(services::QVSPluginsInstallWindow::userPluginFolder());

  // Emptying the folder but keeping it leaves the installer a valid place with nothing in it to
  // install.
  fs::remove_all(dir.path() / "built" / "filter");
  fs::create_directories(dir.path() / "built" / "filter");
  main.installPlugins();
  EXPECT_EQ(main.currentAlert()->icon(), QMessageBox::Warning) << "nothing was installed";
  answerAlert("OK");
}

} // namespace
