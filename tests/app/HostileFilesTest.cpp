#include "AppTestSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using apptest::AppFixture;

namespace {

namespace fs = std::filesystem;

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
  chmod(path.c_str(), 0444);
  const std::string original = fileBytes(path);
  QuillframeViewController& main = openPhoto(path);
  ASSERT_NE(main.image(), nullptr);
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

TEST_F(HostileFilesTest, StartingRemovesWhatKilledSavesOfTheSettingsAndPresetsLeft) {
  const fs::path settings = fs::path(foundation::UserDefaults::standardFilePath()).parent_path();
  const fs::path support = *foundation::Bundle::mainBundle().applicationSupportDirectory();
  fs::create_directories(settings);
  std::vector<fs::path> leftovers{settings / ".defaults.plist.lumi-Ab12Cd",
                                  support / ".presets.lumi-Qw34Er"};
  for (const fs::path& leftover : leftovers) {
    std::ofstream(leftover) << "half written";
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  controller().applicationWillFinishLaunching();
  for (const fs::path& leftover : leftovers)
    EXPECT_FALSE(fs::exists(leftover)) << leftover;
}

} // namespace
