/*
 * Puts the application in front of files it cannot use or must not touch, and checks what reaches
 * the disk and what the user is told. A photo is saved over a read-only file, exported while links
 * wait in the temporary folder, and replaced by plain text under a photo's name; the last test
 * plants half-written files and starts the application. Photos and alerts go through the fixture's
 * controller and window, while the results are read straight from the file system.
 */
#include "AppTestSupport.h"

#include "app/QVWorkspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using apptest::AppFixture;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so comparing with known contents also fails
// when the file has gone.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HostileFilesTest : public AppFixture {
protected:
  QuillframeViewController& openPhoto(const std::string& path) {
    controller().openUntitledDocumentAndDisplay(true);
    controller().openDocumentWithContentsOfURL(path, true);
    settle();
    return *window();
  }
};

TEST_F(HostileFilesTest, AWriteProtectedPhotoIsNotReplacedBySave) {
  std::string path = apptest::writePhoto(dir, "Locked.png", 30, 20, imageio::kTypePNG);
  // Write permission goes only after the photo has been written, and the bytes are read before the
  // save so that the last check has something to compare with.
  chmod(path.c_str(), 0444);
  const std::string original = fileBytes(path);
  QuillframeViewController& main = openPhoto(path);
  ASSERT_NE(main.image(), nullptr);
  // Nothing was really edited; the flag is set by hand so that the end of the test can show that a
  // refused save leaves it standing.
  main.setDocumentEdited(true);
  main.saveMenuItemClick();
  QMessageBox* alert = main.currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text().toStdString(), "The photo cannot be saved.");
  EXPECT_NE(alert->informativeText().toStdString().find("write-protected"), std::string::npos)
      << alert->informativeText().toStdString();
  EXPECT_TRUE(answerAlert("OK"));
  EXPECT_TRUE(main.isDocumentEdited());
  EXPECT_EQ(fileBytes(path), original);
}

// Uses lstat, so a link is measured itself and not the file it points to. The mask drops the file
// type: a regular file with mode 0100600 gives 0600. If the call fails, the zeroed struct gives 0,
// which matches neither mode expected below.
mode_t permissionsOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Another user plants links in the shared temporary folder under the names exports were
// known to take; the exports must neither write through them nor use that folder.
TEST_F(HostileFilesTest, ExportsGoToAPrivateFolderAndNeverThroughPlantedLinks) {
  testsupport::TempDir shared;
  testsupport::TempDir victimFolder;
  const std::string victim = victimFolder.file("thesis.txt");
  std::ofstream(victim) << "years of work";
  // Set after both temporary folders exist and before the photo is opened, so the exports look up
  // the shared folder with the links already in it.
  setenv("TMPDIR", shared.path().c_str(), 1);
  for (const char* name : {"Harbour.tiff", "LumiscopeExportedImage.jpg"})
    fs::create_symlink(victim, shared.path() / name);

  std::vector<std::string> opened;
  // The second handler records each path instead of starting another program. It captures a local
  // vector by reference, so the handlers must be cleared before the test returns.
  app::QVWorkspace::setHandlers({[](const std::string&) { return true; },
                                 [&](const std::string& path, const std::string&) {
                                   opened.push_back(path);
                                   return true;
                                 },
                                 nullptr});
  QuillframeViewController& main =
      openPhoto(apptest::writePhoto(dir, "Harbour.jpg", 30, 20, imageio::kTypeJPEG));
  main.exportToPhotoshopItemClick();
  ASSERT_TRUE(answerAlert("OK"));
  // The first export delivers its path some time after the alert is answered, hence the wait; the
  // second must have delivered its own by the time the click returns.
  ASSERT_TRUE(runUntil([&] { return opened.size() == 1; }));
  main.exportToIPhotoItemClick();
  ASSERT_EQ(opened.size(), 2u);
  app::QVWorkspace::setHandlers({});
  unsetenv("TMPDIR");

  EXPECT_EQ(fileBytes(victim), "years of work");
  EXPECT_EQ(fs::path(opened[0]).filename(), "Harbour.tiff");
  EXPECT_EQ(fs::path(opened[1]).filename(), "LumiscopeExportedImage.jpg");
  for (const std::string& copy : opened) {
    EXPECT_NE(fs::path(copy).parent_path(), shared.path()) << copy;
    EXPECT_EQ(permissionsOf(copy), 0600u) << copy;
    EXPECT_EQ(permissionsOf(fs::path(copy).parent_path()), 0700u) << copy;
    EXPECT_GT(fs::file_size(copy), 0u) << copy;
  }
}

// As when the photo is named on the command line: the window shows why it did not open.
TEST_F(HostileFilesTest, APhotoThatCannotBeReadAtLaunchSaysWhyInTheWindow) {
  const std::string path = apptest::writeText(dir, "Harbour.jpg", "not a photo at all");
  // The reader is asked directly first, so the alert can be compared with its actual message
  // instead of a copy of the wording kept here.
  foundation::Error error;
  EXPECT_EQ(imageio::ImageSource::createWithPath(path, &error), nullptr);
  ASSERT_FALSE(error.message.empty());
  controller().openDocumentWithContentsOfURL(path, true);
  settle();
  ASSERT_NE(window(), nullptr);
  QMessageBox* alert = window()->currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->text().toStdString(), "The photo cannot be opened.");
  EXPECT_NE(alert->informativeText().toStdString().find(error.message), std::string::npos)
      << alert->informativeText().toStdString();
}

TEST_F(HostileFilesTest, StartingRemovesWhatKilledSavesOfTheSettingsAndPresetsLeft) {
  const fs::path settings = fs::path(foundation::UserDefaults::standardFilePath()).parent_path();
  const fs::path support = *foundation::Bundle::mainBundle().applicationSupportDirectory();
  fs::create_directories(settings);
  std::vector<fs::path> leftovers{settings / ".defaults.plist.lumi-Ab12Cd",
                                  support / ".presets.lumi-Qw34Er"};
  for (const fs::path& leftover : leftovers) {
    std::ofstream(leftover) << "half written";
    // Dated two hours back, so that startup meets old leftovers and not files that have only just
    // been written.
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  controller().applicationWillFinishLaunching();
  for (const fs::path& leftover : leftovers)
    EXPECT_FALSE(fs::exists(leftover)) << leftover;
}

} // namespace
