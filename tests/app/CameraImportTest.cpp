/*
 * Runs the camera import window against a folder that stands in for a memory card. The fixture
 * writes three photos with known metadata and names the folder in LUMI_TEST_CAMERA_FOLDERS before
 * a test body runs. Tests then start browsing, wait for the single camera, select it and wait for
 * its table to fill, because listing and metadata arrive while events are processed. From there
 * they select rows by file name and check button states, a full import through the main window,
 * and a download that fails.
 */
#include "AppTestSupport.h"

#include "app/camera/CameraDevice.h"
#include "app/camera/CameraWorker.h"
#include "app/camera/QVCameraBrowserWindowController.h"
#include "platform/foundation/PrivateTempFolder.h"

#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using apptest::AppFixture;

namespace {

namespace fs = std::filesystem;
using app::QVCameraBrowserWindowController;

// Nests the tags under "{Exif}" and "{TIFF}"; the import test later reads the make back from the
// opened image through the same "{TIFF}" key.
foundation::Value cameraProperties(const std::string& date, const std::string& make,
                                   const std::string& model) {
  foundation::Dictionary exif{{"DateTimeOriginal", foundation::Value(date)}};
  foundation::Dictionary tiff{{"Make", foundation::Value(make)},
                              {"Model", foundation::Value(model)}};
  return foundation::Value(foundation::Dictionary{{"{Exif}", foundation::Value(exif)},
                                                  {"{TIFF}", foundation::Value(tiff)}});
}

// A memory card as a folder: three photos from two cameras, the last one protected.
class CameraImportTest : public AppFixture {
protected:
  CameraImportTest() {
    fs::create_directories(card() / "DCIM" / "100ACME");
    writeCardPhoto("a.jpg", "2024:05:06 07:08:09", "Acme", "Snap 1");
    writeCardPhoto("b.jpg", "2023:01:02 03:04:05", "Brightline", "Z 9");
    writeCardPhoto("c.jpg", "2022:12:24 18:00:00", "Acme", "Snap 2");
    // Mode 0444 leaves c.jpg without write permission, which makes it the locked picture. It comes
    // after the photo is written and moved into place.
    chmod((card() / "DCIM" / "100ACME" / "c.jpg").c_str(), 0444);
    setenv("LUMI_TEST_CAMERA_FOLDERS", card().c_str(), 1);
  }
  // Runs before the AppFixture base is destroyed, so queued camera work finishes while the fixture
  // still exists. The variable belongs to the whole process and would otherwise carry over into
  // later tests.
  ~CameraImportTest() override {
    unsetenv("LUMI_TEST_CAMERA_FOLDERS");
    app::CameraWorker::shared().drain();
  }

  fs::path card() const { return dir.path() / "card"; }
  void writeCardPhoto(const std::string& name, const std::string& date, const std::string& make,
                      const std::string& model) {
    const std::string written =
        apptest::writePhoto(dir, name, 48, 32, "public.jpeg", cameraProperties(date, make, model));
    // A rename does not create parent folders, so the constructor makes DCIM/100ACME before the
    // first photo.
    fs::rename(written, card() / "DCIM" / "100ACME" / name);
  }

  // Waits for the card to be listed, chooses it, and waits for every picture's metadata.
  static void chooseCard(QVCameraBrowserWindowController& import) {
    ASSERT_TRUE(runUntil([&] { return import.cameras().size() == 1; }, 15));
    import.camerasTableView()->selectRow(0);
    QTableWidget& content = *import.cameraContentTableView();
    ASSERT_TRUE(runUntil(
        [&] {
          // The model in column 3 is the sign that a row's metadata has arrived. Its cell may
          // still be null or empty after the row itself exists, so both are checked.
          if (content.rowCount() != 3) return false;
          for (int row = 0; row < 3; ++row)
            if (!content.item(row, 3) || content.item(row, 3)->text().isEmpty()) return false;
          return true;
        },
        15));
  }
  // Returns -1 when no row has that name in column 0.
  static int rowNamed(QTableWidget& content, const QString& name) {
    for (int row = 0; row < content.rowCount(); ++row)
      if (content.item(row, 0)->text() == name) return row;
    return -1;
  }
  static void selectRows(QTableWidget& content, std::initializer_list<QString> names) {
    content.clearSelection();
    // In MultiSelection each selectRow adds to the selection; in ExtendedSelection it would
    // replace the row before it, leaving only the last name chosen.
    content.setSelectionMode(QAbstractItemView::MultiSelection);
    for (const QString& name : names)
      content.selectRow(rowNamed(content, name));
    content.setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  // Searches the private temp folder at every depth and returns each match, so a caller can also
  // detect a duplicate download.
  static std::vector<fs::path> downloaded(const std::string& name) {
    std::vector<fs::path> found;
    for (const auto& entry :
         fs::recursive_directory_iterator(foundation::PrivateTempFolder::path()))
      if (entry.path().filename() == name) found.push_back(entry.path());
    return found;
  }
};

TEST_F(CameraImportTest, TheCardIsListedWithDatesMakesModelsAndLockedPictures) {
  QVCameraBrowserWindowController import;
  import.beginBrowsing();
  chooseCard(import);
  ASSERT_NO_FATAL_FAILURE();
  app::CameraDevice& camera = *import.cameras().front();
  EXPECT_EQ(camera.name(), "Directory Browse");
  EXPECT_TRUE(camera.canDeleteOneFile());
  EXPECT_FALSE(camera.canTakePicture());

  QTableWidget& content = *import.cameraContentTableView();
  const int a = rowNamed(content, "a.jpg");
  const int b = rowNamed(content, "b.jpg");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(content.item(a, 1)->text(), "2024:05:06 07:08:09");
  EXPECT_EQ(content.item(a, 2)->text(), "Acme");
  EXPECT_EQ(content.item(a, 3)->text(), "Snap 1");
  EXPECT_EQ(content.item(b, 2)->text(), "Brightline");
  EXPECT_EQ(content.item(b, 3)->text(), "Z 9");

  EXPECT_FALSE(import.importButton()->isEnabled());
  selectRows(content, {"c.jpg"});
  EXPECT_TRUE(import.canDownload());
  EXPECT_FALSE(import.canDelete()) << "the protected picture is locked";
  EXPECT_TRUE(import.importButton()->isEnabled());
  // One unlocked picture in the selection is enough to allow deleting: a.jpg qualifies although
  // c.jpg stays protected.
  selectRows(content, {"a.jpg", "c.jpg"});
  EXPECT_TRUE(import.canDelete());
}

TEST_F(CameraImportTest, TheWindowOpensInTheMiddleOfTheScreenNotInACorner) {
  QVCameraBrowserWindowController import;
  appkit::Window& window = *import.window();
  const QRect screen = window.screen()->availableGeometry();
  // Sums the horizontal and vertical offsets; the 2 pixels of tolerance absorb rounding when odd
  // sizes are halved.
  EXPECT_LE((window.frameGeometry().center() - screen.center()).manhattanLength(), 2)
      << "window at " << window.frameGeometry().x() << "," << window.frameGeometry().y();
}

TEST_F(CameraImportTest, ImportDownloadsAndOpensEveryChosenPictureInTurnWithItsMetadata) {
  controller().openUntitledDocumentAndDisplay(true);
  runUntil([&] { return window()->isSplashViewShown(); });
  QuillframeViewController& main = *window();
  bool stepsRan = false;
  std::string lastOfTwo;
  // Queued before importItemClick, because that call blocks in the modal loop, and the steps must
  // run inside it with the window already visible.
  foundation::MainThread::perform([&] {
    QVCameraBrowserWindowController& import = *main.importWindowController();
    EXPECT_TRUE(import.window()->isVisible());
    chooseCard(import);
    QTableWidget& content = *import.cameraContentTableView();
    // The expected final picture depends on row order. With a.jpg in row 0 and b.jpg in row 1 it
    // is b.jpg, even though a.jpg is selected last.
    lastOfTwo = rowNamed(content, "a.jpg") > rowNamed(content, "b.jpg") ? "a.jpg" : "b.jpg";
    selectRows(content, {"b.jpg", "a.jpg"});
    if (const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR"))
      import.window()->grab().save(QString::fromStdString(folder) + "/camera-import.png");
    import.importButton()->click();
    stepsRan = true;
  });
  main.importItemClick(); // runs the window modally until it closes
  EXPECT_TRUE(stepsRan);
  ASSERT_TRUE(runUntil([&] { return main.image() != nullptr; }, 15));
  EXPECT_FALSE(main.importWindowController()->window()->isVisible());
  // The first opened picture already satisfies the wait above, so remaining work must finish
  // before the title and recents are checked.
  app::CameraWorker::shared().drain();
  settle();
  // Each opened in the table's order (not in click order): the last one stays, and every
  // one of them is in Open Recent.
  EXPECT_EQ(main.window()->title(), lastOfTwo);
  const foundation::Value* tiff = main.imageProperties().get("{TIFF}");
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(tiff->get("Make")->toString(), lastOfTwo == "a.jpg" ? "Acme" : "Brightline");
  const std::vector<std::string> recents = controller().recentDocumentURLs();
  for (const char* name : {"a.jpg", "b.jpg"}) {
    ASSERT_EQ(downloaded(name).size(), 1u) << name;
    EXPECT_NE(std::find(recents.begin(), recents.end(), downloaded(name).front().string()),
              recents.end())
        << name;
  }

  // The command reuses its window.
  QVCameraBrowserWindowController* first = main.importWindowController();
  // Queued first so that the second modal run has something to end it.
  foundation::MainThread::perform([&] { first->window()->performClose(); });
  main.importItemClick();
  EXPECT_EQ(main.importWindowController(), first);
}

TEST_F(CameraImportTest, AFailedDownloadShowsTheDeviceErrorAndOpensNothing) {
  QVCameraBrowserWindowController import;
  int opened = 0;
  // A local struct cannot capture the test's variables, hence the pointer to the counter. The
  // recorder is destroyed before import, so the delegate is cleared at the end of the test.
  struct Recorder : kit::QVWindowControllerDelegate {
    int* opened;
    void openImageWithUrl(const std::string&, appkit::WindowController*) override { ++*opened; }
  } recorder;
  recorder.opened = &opened;
  import.setDelegate(&recorder);
  import.showWindow();
  import.beginBrowsing();
  chooseCard(import);
  ASSERT_NO_FATAL_FAILURE();
  selectRows(*import.cameraContentTableView(), {"a.jpg"});
  // Removed only after the table is filled: the row can still be selected, but the file behind it
  // is gone when the download starts.
  fs::remove_all(card() / "DCIM");
  import.importButton()->click();
  ASSERT_TRUE(
      runUntil([&] { return import.currentAlert() && import.currentAlert()->isVisible(); }, 15));
  EXPECT_NE(import.currentAlert()->text().toStdString().find("camera reported an error"),
            std::string::npos);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(import.window()->isVisible());
  import.setDelegate(nullptr);
}

} // namespace
