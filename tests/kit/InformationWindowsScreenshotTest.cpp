/*
 * Builds the tips window twice, the welcome window, a window of loose controls and the review
 * view, and saves a picture of each, five in all. The saves are checked with EXPECT, so one that
 * fails does not keep the later pictures from being written. No test clock is used, so nothing
 * here waits for animations.
 */
#include "kit/QVAbstractProgressIndicator.h"
#include "kit/QVReviewAppViewController.h"
#include "kit/QVScroller.h"
#include "kit/QVTipsWindowController.h"
#include "kit/QVWelcomeScreenWindowController.h"

#include "platform/appkit/Window.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

namespace kit {
namespace {

// Pictures of the information windows for a person to look at: set
// LUMI_KIT_SCREENSHOT_DIR to a folder to have them written there.
TEST(InformationWindowsScreenshot, WritesPicturesWhenAsked) {
  const char* folder = std::getenv("LUMI_KIT_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "LUMI_KIT_SCREENSHOT_DIR not set";
  const std::string dir = folder;

  QVTipsWindowController tips;
  tips.setShowWelcomeScreen(false);
  // Swallows alerts, so that none can stop the run to wait for an answer.
  tips.setAlertPresenter([](const std::string&, const std::string&, const std::string&) {});
  // Moves from index 0 to 1, so the picture shows the second tip.
  tips.nextTip();
  tips.window()->show();
  EXPECT_TRUE(tips.window()->grab().save(QString::fromStdString(dir + "/tips.png")));

  QVTipsWindowController welcomeTips;
  welcomeTips.window()->show();
  EXPECT_TRUE(welcomeTips.window()->grab().save(QString::fromStdString(dir + "/tips_welcome.png")));

  QVWelcomeScreenWindowController welcome;
  welcome.toggleShowOnStartupButtonClicked();
  welcome.window()->show();
  EXPECT_TRUE(welcome.window()->grab().save(QString::fromStdString(dir + "/welcome.png")));

  appkit::Window controls(appkit::Rect(0, 0, 420, 200), appkit::Window::Borderless);
  controls.setBackgroundColor(appkit::Color{0.16, 0.165, 0.175, 1});
  auto* horizontal = new QVScroller(appkit::Rect(10, 10, 300, 18));
  horizontal->setKnobProportion(0.3);
  horizontal->setDoubleValue(0.4);
  auto* vertical = new QVScroller(appkit::Rect(330, 10, 18, 180));
  vertical->setKnobProportion(0.4);
  vertical->setDoubleValue(0.2);
  auto* disabled = new QVScroller(appkit::Rect(10, 40, 300, 18));
  // These views are built in code, not loaded from a nib, so the call is made by hand.
  disabled->awakeFromNib();
  disabled->setEnabled(false);
  auto* spinner = new QVAbstractProgressIndicator(appkit::Rect(20, 120, 48, 48));
  // Gets no value, while the pie below is set to 60, so the picture shows both cases.
  spinner->setColor(appkit::Color::white());
  auto* pie = new QVAbstractProgressIndicator(appkit::Rect(90, 120, 48, 48));
  pie->setColor(appkit::Color{0.91, 0.64, 0.24, 1});
  pie->setDoubleValue(60);
  for (appkit::View* v :
       std::initializer_list<appkit::View*>{horizontal, vertical, disabled, spinner, pie})
    controls.contentView()->addSubview(v);
  controls.show();
  EXPECT_TRUE(controls.grab().save(QString::fromStdString(dir + "/scrollers.png")));

  QVReviewAppViewController review;
  // The view fades in; setting the opacity directly keeps the grab from catching it half
  // transparent.
  review.view()->setAlphaValue(1);
  EXPECT_TRUE(review.view()->grab().save(QString::fromStdString(dir + "/review.png")));
}

} // namespace
} // namespace kit
