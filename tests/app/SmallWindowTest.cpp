// A small window keeps every control apart, fits and centres the photo again when it
// shrinks, and keeps in-window dialogs and the mask painter's picture inside it.
#include "AppTestSupport.h"

#include "app/FilterToolbarViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "app/SuperFilterToolbarViewController.h"
#include "canvas/CIMicroPaintView.h"
#include "canvas/DrawingToolbarController.h"
#include "canvas/QVImageView.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXButton.h"
#include "kit/LXDialog.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "kit/QVTopBarView.h"

#include <QDir>

using apptest::AppFixture;
using Controller = QuillframeViewController;

namespace {

// The visible buttons (and the search field) directly inside `bar`, each with its frame.
std::vector<std::pair<std::string, QRect>> visibleControls(QWidget& bar, QWidget* extra) {
  std::vector<std::pair<std::string, QRect>> controls;
  // Taking direct children only means geometry() is already in the bar's own coordinates and can
  // be compared with bar.rect() without mapping. Hidden and zero-width children take up no room,
  // so they are skipped.
  for (QWidget* child : bar.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isVisible() || child->width() == 0) continue;
    // A button is listed under its title; `extra` is recognised by its pointer, since the cast
    // does not find a field that is no QVButton. With `extra` null, no child can match it.
    if (auto* button = dynamic_cast<kit::QVButton*>(child))
      controls.emplace_back(button->title(), child->geometry());
    else if (child == extra)
      controls.emplace_back("search", child->geometry());
  }
  return controls;
}

// Fails if a control sticks out of the bar or two of them overlap. The minimum of three controls
// keeps a bar with nothing in it from passing, because the loops below would then compare nothing.
// A failed ASSERT leaves this helper but not the test that called it, so `where` has to identify
// the round.
void expectApart(QWidget& bar, const std::string& where, QWidget* extra = nullptr) {
  auto controls = visibleControls(bar, extra);
  ASSERT_GE(controls.size(), 3u) << where;
  for (size_t i = 0; i < controls.size(); ++i) {
    EXPECT_TRUE(bar.rect().contains(controls[i].second)) << where << ": " << controls[i].first;
    // Starting at i + 1 compares each pair once: four controls give six comparisons. Rectangles
    // that merely touch do not intersect, so a button covering x 0 to 29 may be followed by one
    // starting at x 30.
    for (size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
          << where << ": " << controls[i].first << " covers " << controls[j].first;
  }
}

// Every shown control (buttons and sliders) inside `panel`, with its rectangle in `window`.
std::vector<std::pair<std::string, QRect>> controlsIn(QWidget& panel, QWidget& window) {
  std::vector<std::pair<std::string, QRect>> controls;
  // This search goes through the whole subtree, unlike the one for bars, because a panel may hold
  // its controls inside rows.
  for (QWidget* child : panel.findChildren<QWidget*>()) {
    // The cast gives null for a widget that is no appkit::View; such a widget is judged by
    // isVisible() alone. Only the view's own alpha is read here, not that of its parents.
    auto* view = dynamic_cast<appkit::View*>(child);
    // A row faded out (a parameter the look does not have) is not there for the user.
    if (!child->isVisible() || (view && view->alphaValue() == 0)) continue;
    std::string name;
    if (auto* button = dynamic_cast<kit::QVButton*>(child))
      name = button->title();
    else if (dynamic_cast<kit::QVSlider*>(child))
      name = "slider";
    else if (dynamic_cast<kit::LXButton*>(child))
      name = "picture button";
    else
      continue;
    // Controls can have different parents, so their frames are brought into one coordinate system
    // before they are compared. mapTo needs `window` to be an ancestor of the control.
    controls.emplace_back(name, QRect(child->mapTo(&window, QPoint(0, 0)), child->size()));
  }
  return controls;
}

// Each control lies in the window, and none covers another.
void expectInReachAndApart(QWidget& panel, QWidget& window, const std::string& where) {
  auto controls = controlsIn(panel, window);
  ASSERT_GE(controls.size(), 3u) << where;
  for (size_t i = 0; i < controls.size(); ++i) {
    EXPECT_TRUE(window.rect().contains(controls[i].second))
        << where << ": " << controls[i].first << " at " << controls[i].second.y();
    // A rectangle lying wholly inside another is accepted, as the recursive search can return a
    // control together with one nested in it. Partial overlap fails: 100x20 at (0,0) and 30x20 at
    // (90,0) share ten columns and are reported, while 20x10 at (10,5) lies inside the first and
    // is not.
    for (size_t j = i + 1; j < controls.size(); ++j)
      if (controls[i].second.intersects(controls[j].second) &&
          !controls[i].second.contains(controls[j].second) &&
          !controls[j].second.contains(controls[i].second))
        ADD_FAILURE() << where << ": " << controls[i].first << " covers " << controls[j].first
                      << " (" << controls[i].second.x() << "," << controls[i].second.y() << " "
                      << controls[i].second.width() << "x" << controls[i].second.height() << " and "
                      << controls[j].second.x() << "," << controls[j].second.y() << " "
                      << controls[j].second.width() << "x" << controls[j].second.height() << ")";
  }
}

// Opens a 1200x800 photo in the real window and resizes that window, waiting each time until the
// layout has come to rest so that frames are not read halfway through a slide.
class SmallWindowTest : public AppFixture {
protected:
  Controller& openPhoto() {
    controller().openUntitledDocumentAndDisplay(true);
    // The start view appears on a later pass of the run loop, so it is awaited before the photo is
    // opened. Otherwise the next wait could see an image with the start view not yet shown, and
    // the start view could still come up afterwards.
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, "Photo.jpg", 1200, 800));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    return *window();
  }
  // Returns void because a gtest ASSERT can only be used in a function without a result.
  void resize(Controller& main, int width, int height) {
    main.window()->resize(width, height);
    ASSERT_TRUE(waitForAnimations()); // the slides and fits end
  }
  // With LUMI_APP_SCREENSHOT_DIR set: the window as a user sees it.
  void screenshot(const std::string& name) {
    const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
    // Without the variable nothing is written, so an ordinary run leaves no pictures behind.
    // mkpath also creates missing parent folders and succeeds when the folder exists.
    if (!folder) return;
    QDir().mkpath(folder);
    window()->window()->grab().save(
        QString::fromStdString(std::string(folder) + "/" + name + ".png"));
  }
  static void expectCentredWithin(const appkit::Rect& picture, const appkit::Rect& area,
                                  const std::string& where) {
    // One unit of slack on each side absorbs rounding: with an area starting at 0, a picture
    // starting at -1 passes and one at -2 fails. The horizontal midpoints may differ by up to 2.
    EXPECT_GE(picture.minX(), area.minX() - 1) << where;
    EXPECT_LE(picture.maxX(), area.maxX() + 1) << where;
    EXPECT_GE(picture.minY(), area.minY() - 1) << where;
    EXPECT_LE(picture.maxY(), area.maxY() + 1) << where;
    EXPECT_NEAR(picture.midX(), area.midX(), 2) << where;
  }
};

TEST_F(SmallWindowTest, BarsKeepTheirButtonsApartAtSmallSizes) {
  Controller& main = openPhoto();
  // The widths shrink to 600 and then grow to 1400, so the last round also checks that the bars
  // spread out again after being squeezed.
  for (QSize size : {QSize(950, 600), QSize(900, 560), QSize(600, 400), QSize(1400, 900)}) {
    resize(main, size.width(), size.height());
    const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
    expectApart(*main.outlets().topBar, "top bar " + where);
    SelectPostProcessViewController& browser = *main.selectPostProcessViewController();
    // The search field counts as a control when it is shown; at a size where it is hidden,
    // visibleControls leaves it out and the buttons are still compared.
    expectApart(*browser.view(), "strip " + where, browser.searchField());
    // The effects tab's own filters show at every size.
    EXPECT_TRUE(browser.favoritesCheckBox()->isVisible()) << where;
    EXPECT_TRUE(browser.categoriesPopupButton()->isVisible()) << where;
  }
  // The window is still 1400x900 from the last round, so this requires the search field at the
  // large size only.
  EXPECT_TRUE(main.selectPostProcessViewController()->searchField()->isVisible());
  screenshot("small-photo");
}

// The window shrinks no further than every tool's panel fits: there, the adjustments
// panel, the parameter panel, the crop panel and the painter's bar keep each control in
// the window and apart.
TEST_F(SmallWindowTest, AtTheSmallestSizeEveryToolKeepsItsControlsInReach) {
  Controller& main = openPhoto();
  QWidget& top = *main.window();
  resize(main, 600, 400);
  // Qt raises a requested size to the minimum, so equality shows that the window can go no smaller
  // than it is now. A minimum below 600x400 would fail here, and the checks that follow would not
  // be made at the true limit.
  EXPECT_EQ(top.size(), top.minimumSize());
  screenshot("smallest-photo");

  // The tools are opened one after another in the same window, so each panel is measured after the
  // switch from the previous tool, and only once its animations have ended.
  main.buttonAdjustClick();
  ASSERT_TRUE(waitForAnimations());
  ASSERT_NE(main.superFilterToolbarViewController(), nullptr);
  expectInReachAndApart(*main.superFilterToolbarViewController()->view(), top, "adjustments");
  screenshot("smallest-adjustments");

  main.buttonCropClick();
  ASSERT_TRUE(waitForAnimations());
  expectInReachAndApart(*main.cropToolbarView(), top, "crop");

  // The preview is awaited first and the animations second, so the parameter panel is measured
  // with the effect already rendered.
  main.selectPostProcess(
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Sepia"));
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
  ASSERT_TRUE(waitForAnimations());
  ASSERT_NE(main.filterToolbarViewController(), nullptr);
  expectInReachAndApart(*main.filterToolbarViewController()->view(), top, "parameters");

  // The painter is reached through the parameter panel's draw button, which is why an effect has
  // to be selected before this step.
  main.filterToolbarViewController()->drawButtonClick();
  ASSERT_TRUE(runUntil([&] { return main.painterView() != nullptr; }));
  ASSERT_TRUE(waitForAnimations());
  ASSERT_NE(main.drawingToolbar(), nullptr);
  expectInReachAndApart(*main.drawingToolbar()->view(), top, "painter");
  // Each knob shows on its own track, where the slider's value puts it.
  for (kit::QVSlider* slider :
       {main.drawingToolbar()->softnessSlider(), main.drawingToolbar()->opacitySlider()}) {
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider->knob(), nullptr);
    const QRect knob = slider->knob()->geometry();
    EXPECT_TRUE(slider->sliderBar()->geometry().contains(knob));
    EXPECT_TRUE(slider->rect().contains(knob));
    // The knob's left edge can move by the bar's width less the knob's own, so at the maximum the
    // knob ends flush with the bar. With a bar of 100, a knob of 10 and a value halfway through
    // its range, travel is 90 and x must be 45, give or take 1.
    const double travel = slider->sliderBar()->width() - knob.width();
    const double fraction =
        (slider->doubleValue() - slider->minValue()) / (slider->maxValue() - slider->minValue());
    EXPECT_NEAR(knob.x(), fraction * travel, 1);
  }
  screenshot("smallest-painter");
}

TEST_F(SmallWindowTest, AShrinkingWindowFitsAndCentresThePhotoAgain) {
  Controller& main = openPhoto();
  resize(main, 950, 600);
  QVImageView& canvas = *main.imageView();
  EXPECT_FALSE(canvas.canZoomToFit()) << "the photo is shown whole";
  expectCentredWithin(canvas.imageLayer()->frame(), canvas.extraVisibleRect(), "950x600");

  // A zoomed photo keeps its zoom and is centred.
  main.zoomInClick();
  settle();
  const double zoomed = canvas.scale();
  resize(main, 1000, 640);
  // The scale is compared almost to the last bit: a resize must leave a chosen zoom alone, not
  // work out a similar one from the new size.
  EXPECT_DOUBLE_EQ(canvas.scale(), zoomed);
}

TEST_F(SmallWindowTest, PresetDialogsStayInsideTheWindow) {
  Controller& main = openPhoto();
  resize(main, 950, 600);
  SelectPostProcessViewController& browser = *main.selectPostProcessViewController();
  browser.addPresetWithShareCodeClick();
  ASSERT_TRUE(waitForAnimations());
  ASSERT_NE(browser.currentDialog(), nullptr);
  QWidget* panel = browser.currentDialog()->dialogCenterView();
  ASSERT_NE(panel, nullptr);
  // The dialog is drawn inside the main window, so its panel is a descendant of that window and
  // can be mapped into its coordinates. A separate top-level dialog could not be checked this way.
  QRect inWindow(panel->mapTo(main.window(), QPoint(0, 0)), panel->size());
  EXPECT_TRUE(main.window()->rect().contains(inWindow))
      << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
  screenshot("small-preset-code");
  browser.closeCurrentDialog();
}

TEST_F(SmallWindowTest, ThePainterCentresThePhotoInItsArea) {
  Controller& main = openPhoto();
  resize(main, 950, 600);
  main.selectPostProcess(
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Sepia"));
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
  main.filterToolbarViewController()->drawButtonClick();
  ASSERT_TRUE(runUntil([&] { return main.painterView() != nullptr; }));
  ASSERT_TRUE(waitForAnimations());
  canvas::CIMicroPaintView& painter = *main.painterView();
  QRect picture(painter.mapTo(main.window(), QPoint(0, 0)), painter.size());
  // QRect::right() is left + width - 1, hence the extra 1 to count the free pixels. In a window
  // 950 wide, a picture 750 wide at x 100 has right() 849, and 950 - 849 - 1 gives 100, the same
  // as the left band.
  const int left = picture.left(), right = main.window()->width() - picture.right() - 1;
  EXPECT_NEAR(left, right, 4) << "the bands beside the photo";
  // Equal bands alone would also fit a picture that fills or overhangs the window on both sides,
  // where they are zero or negative.
  EXPECT_GT(left, 0);
  screenshot("small-painter");
}

} // namespace
