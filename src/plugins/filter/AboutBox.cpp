/*
 * Shows the plug-in's about box and opens the product page on request. ShowAbout first obtains the
 * host suites, whose absence arrives as a SuiteError and is logged, then repeats the dialog until
 * it is closed by something other than the page button. CenterDialog is plain arithmetic that
 * places the box.
 */
#include "plugins/filter/AboutBox.h"

#include "plugins/filter/PluginGlobals.h"
#include "plugins/filter/PluginSuites.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <string>

namespace quorvel {

namespace {

constexpr const char* kAboutText =
    "Lumiscope PB filter plug-in\n\nHands the image to Lumiscope Pro and takes the edited "
    "image back.";
enum { kItemOK = 1, kItemHomePage = 4 };

// The installation names the product's page (the same setting the program reads); this
// plug-in knows no address of its own.
std::string homePage() {
  const char* page = std::getenv("LUMI_PAGE_SUPPORT");
  return page ? std::string(page) : std::string();
}

int runAboutDialog() {
  QMessageBox box(QMessageBox::Information, "Lumiscope PB", kAboutText);
  QPushButton* ok = box.addButton("OK", QMessageBox::AcceptRole);
  // Without a configured page there is no button, and the null pointer is tested again after the
  // box closes.
  QPushButton* home =
      homePage().empty() ? nullptr : box.addButton("Home Page", QMessageBox::ActionRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize size = box.sizeHint();
    // DialogBounds is ordered top, left, bottom, right, so height comes before width.
    const DialogBounds placed =
        CenterDialog({0, 0, size.height(), size.width()}, screen->geometry().width(),
                     screen->geometry().height());
    box.move(placed.left, placed.top);
  }
  box.exec();
  if (home && box.clickedButton() == home) return kItemHomePage;
  return kItemOK;
}

} // namespace

// A box 400 wide and 200 high on a 1920 by 1080 screen gets left (1920 - 400) / 2 = 760 and top
// (1080 - 200 - 20) / 3 + 20 = 306.
DialogBounds CenterDialog(DialogBounds bounds, int32_t screenWidth, int32_t screenHeight) {
  const int32_t width = bounds.right - bounds.left;
  const int32_t height = bounds.bottom - bounds.top;
  const int32_t left = (screenWidth - width) / 2;
  const int32_t top = (screenHeight - height - 20) / 3 + 20;
  return {top, left, top + height, left + width};
}

void ShowAbout(int16_t dialogId) {
  (void)dialogId;
  try {
    // The host's event routine and browser: both must be there before the box shows.
    const UIHooksSuite* hooks = sPSUIHooks.operator->();
    const GetFileListSuite* files = sPSFileList.operator->();
    (void)hooks;
    // Without a QApplication no widget can be shown, so the text goes to the log.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      logLine("%s", kAboutText);
      return;
    }
    for (;;) {
      const int item = runAboutDialog();
      if (item != kItemHomePage) break;
      // The box comes back after the page is opened, and also when the host offers no browser
      // routine.
      if (files->browseUrlWithIndexBrowser) files->browseUrlWithIndexBrowser(homePage().c_str());
    }
  } catch (const SuiteError& error) {
    logLine("the about box needs the host's suites (error %d)", int(error.code));
  }
}

} // namespace quorvel
