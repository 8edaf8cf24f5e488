/*
 * Drives the application through its main menu and checks what the user would then see: the media
 * library panel, the about and acknowledgements windows, the support and store pages, and the
 * plug-in installer. Each test calls openWindow() to reach the start view and triggers actions
 * that menuItem() finds by object name. Addresses the application asks to open go to a handler
 * that records them in `addresses`. Environment variables a test sets are cleared again by the
 * test itself or by the fixture's destructor.
 */
#include "AppTestSupport.h"

#include "app/MediaLibraryPanel.h"
#include "app/QVSAboutWindow.h"
#include "app/QVWorkspace.h"
#include "kit/AcknowledgementsWindowController.h"
#include "platform/appkit/Window.h"
#include "platform/services/QVSPluginsInstallWindow.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using apptest::AppFixture;

namespace {

namespace fs = std::filesystem;

// The "F-100" model is read back from the opened photo in the first test, so the two have to
// change together.
foundation::Value cameraProperties() {
  foundation::Value properties = foundation::Dictionary{};
  properties["{TIFF}"]["Make"] = "Fotoco";
  properties["{TIFF}"]["Model"] = "F-100";
  properties["{Exif}"]["DateTimeOriginal"] = "2021:07:14 09:30:00";
  return properties;
}

// The search covers the actions of the menus below the main menu, at any depth because
// findChildren is recursive, and compares object names rather than visible titles. Actions placed
// directly on the main menu are not looked at. Null means that no menu holds the name.
QAction* menuItem(const std::string& action) {
  for (QMenu* menu :
       LXDocumentController::sharedDocumentController().mainMenu()->findChildren<QMenu*>())
    for (QAction* item : menu->actions())
      if (item->objectName().toStdString() == action) return item;
  return nullptr;
}

class MediaLibraryAndMenuCommandsTest : public AppFixture {
protected:
  MediaLibraryAndMenuCommandsTest() {
    // Returning true tells the application that the address was opened, so no browser is needed
    // and the recorded list is the only trace.
    app::QVWorkspace::setHandlers({nullptr, nullptr, [this](const std::string& url) {
                                     addresses.push_back(url);
                                     return true;
                                   }});
  }
  ~MediaLibraryAndMenuCommandsTest() override {
    // The handler captures this fixture, so it is taken out before `addresses` is destroyed.
    app::QVWorkspace::setHandlers({});
    unsetenv("LUMISCOPE_PLUGINS_DIR");
    // The settings file lies under XDG_CONFIG_HOME; left there, it would name this test's pictures
    // folder to later tests. The path is empty unless usePicturesFolder() ran.
    if (!userDirs.empty()) fs::remove(userDirs);
  }

  QuillframeViewController& openWindow() {
    controller().openUntitledDocumentAndDisplay(true);
    // The window is tested for null first because the wait may begin before it exists.
    runUntil([&] { return window() && window()->isSplashViewShown(); });
    return *window();
  }

  // The desktop's pictures folder, as the user's folder settings name it.
  std::string usePicturesFolder() {
    fs::path pictures = dir.path() / "Pictures";
    fs::create_directories(pictures);
    userDirs = fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
    fs::create_directories(userDirs.parent_path());
    std::ofstream(userDirs) << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
    return pictures.string();
  }

  std::vector<std::string> addresses;
  fs::path userDirs;
};

TEST_F(MediaLibraryAndMenuCommandsTest, APictureOfThePicturesFolderOpensWithItsMetadata) {
  std::string pictures = usePicturesFolder();
  std::string photo =
      apptest::writePhoto(dir, "Pictures/Harbour.jpg", 64, 48, "public.jpeg", cameraProperties());
  apptest::writeText(dir, "Pictures/notes.txt", "not a photo");
  // Both files hold plain text and differ in their extension. Damaged.jpg is expected in the
  // panel's list and notes.txt is not, so listing goes by name, and the damaged content only shows
  // when the file is opened.
  apptest::writeText(dir, "Pictures/Damaged.jpg", "not a photo either");
  QuillframeViewController& main = openWindow();

  menuItem("importFromIMediaMenuItemClick")->trigger();
  app::MediaLibraryPanel* panel = main.mediaLibraryPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  ASSERT_FALSE(panel->folders().empty());
  EXPECT_EQ(panel->folders().front(), pictures);
  EXPECT_EQ(panel->photos(), (std::vector<std::string>{dir.file("Pictures/Damaged.jpg"), photo}));
  EXPECT_TRUE(runUntil([&] { return panel->thumbnailForPhoto(photo).has_value(); }));
  if (const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR"))
    panel->window()->grab().save(QString(folder) + "/media-library.png");

  // A photo that fails to open leaves the panel up, so the user can pick another one, and the
  // window still has no image.
  EXPECT_FALSE(panel->doubleClickPhoto(dir.file("Pictures/Damaged.jpg")));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(main.image(), nullptr);

  EXPECT_TRUE(panel->doubleClickPhoto(photo));
  // The double click only reports that the photo was taken; the image may arrive later, so the
  // checks on the panel and the metadata come after this wait.
  ASSERT_TRUE(runUntil([&] { return main.image() != nullptr; }));
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(main.representedFilename(), photo);
  EXPECT_EQ(main.imageUTType(), "public.jpeg");
  const foundation::Value* tiff = main.imageProperties().get("{TIFF}");
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(tiff->get("Model") ? tiff->get("Model")->toString() : "", "F-100");

  // The folder of a photo opened lately is offered too; the menu item shows and hides.
  menuItem("importFromIMediaMenuItemClick")->trigger();
  EXPECT_TRUE(panel->isVisible());
  menuItem("importFromIMediaMenuItemClick")->trigger();
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(MediaLibraryAndMenuCommandsTest, AboutShowsTheVersionAndLeadsToTheAcknowledgements) {
  QuillframeViewController& main = openWindow();
  menuItem("aboutMenuItemClick")->trigger();
  auto* about = main.window()->findChild<QDialog*>("QVSAboutWindow");
  ASSERT_NE(about, nullptr);
  auto* version = about->findChild<QLabel*>("version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text().toStdString(), app::QVSAboutWindow::versionText());
  EXPECT_NE(version->text().toStdString().find("1.0"), std::string::npos);
  if (const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR"))
    about->grab().save(QString(folder) + "/about.png");

  about->findChild<QPushButton*>("acknowledgements")->click();
  ASSERT_NE(main.acknowledgementsWindowController(), nullptr);
  EXPECT_TRUE(main.acknowledgementsWindowController()->window()->isVisible());
  about->close();
  main.acknowledgementsWindowController()->window()->performClose();
  // The controller is let go some time after its window closes. Waiting for null here proves that
  // the later check sees a newly made controller and not the first one.
  ASSERT_TRUE(runUntil([&] { return main.acknowledgementsWindowController() == nullptr; }));
  // The menu opens it again once a photo is open (the start view allows only a few items).
  main.openImageURL(apptest::writePhoto(dir, "Photo.jpg", 30, 20));
  ASSERT_TRUE(runUntil([&] { return main.image() && !main.isDisabledInteraction(); }));
  menuItem("acknowledgementsMenuItemClick")->trigger();
  EXPECT_NE(main.acknowledgementsWindowController(), nullptr);
}

TEST_F(MediaLibraryAndMenuCommandsTest, SupportAndTheStorePagesOpenTheConfiguredAddresses) {
  openWindow();
  // The order matters: the actions below are triggered in the same order, and the recorded
  // addresses are compared by position.
  const std::vector<std::pair<const char*, const char*>> pages = {
      {"LUMI_PAGE_SUPPORT", "https://support.example/lumiscope"},
      {"LUMI_PAGE_IPHONE_STORE", "https://store.example/lumiscope-iphone"},
      {"LUMI_PAGE_IPAD_STORE", "https://store.example/lumiscope-ipad"}};
  for (const auto& [variable, address] : pages)
    setenv(variable, address, 1);
  for (const char* action : {"supportMenuItemClick", "lumiscopeForIPhone", "lumiscopeForIPad"}) {
    ASSERT_NE(menuItem(action), nullptr) << action;
    menuItem(action)->trigger();
  }
  for (const auto& [variable, address] : pages)
    unsetenv(variable);
  EXPECT_EQ(addresses,
            (std::vector<std::string>{pages[0].second, pages[1].second, pages[2].second}));
}

TEST_F(MediaLibraryAndMenuCommandsTest, InstallPluginsCopiesTheBuiltOnesOrSaysNoneIsBuilt) {
  QuillframeViewController& main = openWindow();
  // The plug-in folder exists but holds no plug-in yet, which gives the "none is built" message;
  // the same menu item succeeds once files are written there.
  fs::create_directories(dir.path() / "built" / "filter");
  setenv("LUMISCOPE_PLUGINS_DIR", (dir.path() / "built").c_str(), 1);
  controller().installPluginsMenuItem()->trigger();
  EXPECT_NE(alertText().find("No host plug-ins are built"), std::string::npos) << alertText();
  answerAlert("OK");

  apptest::writeText(dir, "built/filter/QuorvelPlugin.so", "plug-in");
  apptest::writeText(dir, "built/QVLauncherBridge", "bridge");
  controller().installPluginsMenuItem()->trigger();
  EXPECT_NE(alertText().find("installed"), std::string::npos) << alertText();
  fs::path folder = services::QVSPluginsInstallWindow::userPluginFolder();
  EXPECT_EQ(folder, fs::path(std::getenv("XDG_DATA_HOME")) / "lumiscope" / "plug-ins");
  EXPECT_NE(main.currentAlert()->informativeText().toStdString().find(folder.string()),
            std::string::npos);
  // Reading the content back shows that the file itself was copied, not just an entry of that name
  // created.
  std::ifstream copied(folder / "QuorvelPlugin.so");
  std::string bytes;
  std::getline(copied, bytes);
  EXPECT_EQ(bytes, "plug-in");
  EXPECT_TRUE(fs::exists(folder / "QVLauncherBridge"));
  // This plug-in was never written to the built folder, so the installer must not leave a file for
  // it.
  EXPECT_FALSE(fs::exists(folder / "QVApertureEditPlugin.so"));
  answerAlert("OK");
  // The install folder is under XDG_DATA_HOME, so it is removed here to keep these files from
  // showing up as installed in another test.
  fs::remove_all(folder);
}

} // namespace
