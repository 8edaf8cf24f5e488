#include "AppTestSupport.h"

#include <cstdlib>
#include <filesystem>

using apptest::AppFixture;

namespace {

class MainWindowScreenshot : public AppFixture {};

// The start view and a photo in the main window, written as "main-start.png" and
// "main-photo.png" into LUMI_APP_SCREENSHOT_DIR for a person to look at.
TEST_F(MainWindowScreenshot, StartViewAndPhoto) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the pictures";
  std::filesystem::path out(folder);
  controller().openUntitledDocumentAndDisplay(true);
  ASSERT_TRUE(runUntil([&] { return window()->isSplashViewShown(); }));
  settle();
  EXPECT_TRUE(
      window()->window()->grab().save(QString::fromStdString((out / "main-start.png").string())));
  std::string photo = apptest::writePhoto(dir, "ramp.jpg", 900, 600);
  controller().openDocumentWithContentsOfURL(photo, true);
  runUntil([&] { return !window()->isSplashViewShown(); });
  EXPECT_TRUE(
      window()->window()->grab().save(QString::fromStdString((out / "main-photo.png").string())));
}

} // namespace
