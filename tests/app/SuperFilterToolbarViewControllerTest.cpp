#include "appkit/AppKitTestSupport.h"

#include "app/SuperFilterToolbarViewController.h"
#include "effects/PP_SuperFilter.h"
#include "engine/PostProcessesManager.h"
#include "kernels/WorkingImage.h"
#include "platform/appkit/Window.h"
#include "platform/coreimage/CIImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace app {
namespace {

using appkit::Rect;
using Controller = SuperFilterToolbarViewController;

// Records what the panel asks of the main window.
struct MainWindowStandIn : SuperFilterToolbarViewControllerDelegate {
  // Handed out whenever the panel asks for a histogram source; null plays the part of a window
  // without a photo.
  std::shared_ptr<const graphics::NSImage> image;
  std::vector<int> changes; // activeSlider at each slidersDidChange
  std::vector<std::string> calls;
  // Filled through the delegate call, unlike the fixture's compareButton list, which is filled
  // through the enabler callback. The two routes are checked separately.
  std::vector<bool> compareStates;

  std::shared_ptr<const graphics::NSImage> imageForHistogram() override { return image; }
  void applyButtonDidClick(Controller&) override { calls.push_back("apply"); }
  // The code is read during the call, so a burst of reports keeps its order: a denoise reset
  // followed by a sharpen change is stored as 18, 15.
  void slidersDidChange(Controller& panel) override { changes.push_back(panel.activeSlider()); }
  // Reads the panel's state at the moment of the call. The first press is expected to log
  // "collapsed", so the panel must flip smallSize before it tells the delegate.
  void smallSizeClick(Controller& panel) override {
    calls.push_back(panel.smallSize() ? "collapsed" : "expanded");
  }
  void cancelButtonDidClick(Controller&) override { calls.push_back("cancel"); }
  void drawButtonDidClick(Controller&) override { calls.push_back("draw"); }
  void hideMaskButtonDidClick(Controller&) override { calls.push_back("hide mask"); }
  void changeEnabledStateForCompareButton(bool enabled) override {
    compareStates.push_back(enabled);
  }
};

// A photo of two colours side by side: black and (200, 100, 50), 4096 pixels each.
std::shared_ptr<const graphics::NSImage> twoColourPhoto() {
  std::vector<std::uint8_t> pixels(128u * 64u * 4u);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // i / 4 is the pixel number and % 128 its column. Byte 256 is pixel 64, column 64, so it is
    // coloured; byte 512 is pixel 128, column 0 of the next row, so it is black.
    const bool right = (i / 4) % 128 >= 64;
    // The unused X byte comes first in this layout, so red, green and blue sit at offsets 1, 2 and
    // 3.
    pixels[i] = 255;
    pixels[i + 1] = right ? 200 : 0;
    pixels[i + 2] = right ? 100 : 0;
    pixels[i + 3] = right ? 50 : 0;
  }
  // A row is 128 pixels of 4 bytes, hence the 512. The buffer is moved into the image and must not
  // be used afterwards.
  return graphics::NSImage::imageWithCGImage(
      graphics::Image::create(128, 64, graphics::PixelLayout::XRGB8, 512, std::move(pixels)));
}

// One instance serves the whole process, so a mask or hide flag left by one test would be seen by
// the next.
PostProcessesManager& manager() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// The panel as the main window sets it up when the adjustments tool is entered.
class SuperFilterToolbarViewControllerTest : public ::testing::Test {
protected:
  // Order matters here. The photo and delegate are in place before the panel is filled, because
  // the histogram test reads its tables without asking for a reload. Parameters are set before
  // validateSliders, which copies their values into the sliders, and validateButtons comes last to
  // judge those parameters.
  void SetUp() override {
    manager().setMask(nullptr);
    manager().setHideMask(false);
    effect.init(1);
    mainWindow.image = twoColourPhoto();
    panel.setDelegate(&mainWindow);
    panel.setCompareButtonEnabler([this](bool enabled) { compareButton.push_back(enabled); });
    window = std::make_unique<appkit::Window>(Rect(0, 0, 360, 680), appkit::Window::Borderless);
    window->contentView()->addSubview(panel.view());
    panel.setTitle("Adjustments");
    panel.setParams(effect.params());
    panel.validateSliders();
    panel.validateButtons();
  }
  void TearDown() override {
    manager().setMask(nullptr);
    manager().setHideMask(false);
  }

  // Gives the effect's live parameter, the same object the panel was given. The index is the place
  // in params(), not the code a slider reports: contrast is index 3 but code 4.
  PostProcessParameter& param(int index) { return *effect.params()[std::size_t(index)]; }
  // Acts like a user's drag. setDoubleValue alone changes the slider silently; it is sendAction
  // that makes the panel react and report.
  void move(kit::QVSlider* slider, double value) {
    slider->setDoubleValue(value);
    slider->sendAction();
  }

  // Members are destroyed in reverse order, so the panel goes first, while its window, its
  // delegate, the list its callback writes to, the effect and the clock still exist. Keep the
  // panel last.
  appkit::testing::TestClock clock;
  PP_SuperFilter effect;
  MainWindowStandIn mainWindow;
  std::vector<bool> compareButton;
  std::unique_ptr<appkit::Window> window;
  Controller panel;
};

TEST_F(SuperFilterToolbarViewControllerTest, EachControlDrivesItsParameterWithItsRangeAndDefault) {
  // One row per slider. The code usually equals the parameter index plus one, but not at the end
  // of the table: exposure is parameter 18 with code 17, and denoise is parameter 16 with code 18.
  // A tag of -1 means the tag is not checked.
  struct Case {
    kit::QVSlider* (Controller::*slider)() const;
    int parameter;
    const char* name;
    double min, max, defaultValue;
    int tag, code;
    bool negative;
  };
  const Case cases[] = {
      {&Controller::redColorSlider, 0, "R", 0, 2, 1, 20, 1, true},
      {&Controller::greenColorSlider, 1, "G", 0, 2, 1, 21, 2, true},
      {&Controller::blueColorSlider, 2, "B", 0, 2, 1, 22, 3, true},
      {&Controller::contrastSlider, 3, "Contrast", 0.5, 1.5, 1, 23, 4, true},
      {&Controller::saturationSlider, 4, "Saturation", 0, 2, 1, 24, 5, true},
      {&Controller::hueSlider, 5, "Hue", -0.5, 0.5, 0, 25, 6, true},
      {&Controller::temperatureSlider, 6, "Color Temperature", 4.0, 9.6, 6.8, 26, 7, true},
      {&Controller::shadowsAmountSlider, 7, "Shadow Amount", 0, 1, 0, 27, 8, false},
      {&Controller::shadowsWidthSlider, 8, "Shadow Tonal Width", 15, 255, 15, 28, 9, false},
      {&Controller::highlightsAmountSlider, 9, "Highlight Amount", 0, 1, 0, 29, 10, false},
      {&Controller::highlightsWidthSlider, 10, "Highlight Tonal Width", 15, 255, 200, 30, 11,
       false},
      {&Controller::brightnessSlider, 13, "Brightness", 0, 1, 0.5, 31, 14, true},
      {&Controller::sharpenAmountSlider, 14, "Amount", 1, 7, 1, -1, 15, false},
      {&Controller::sharpenRaduisSlider, 15, "Radius", 1, 5, 1, -1, 16, false},
      {&Controller::exposureSlider, 18, "Exposure", 0, 1, 0.5, -1, 17, true},
      {&Controller::denoiseSlider, 16, "Amount", 0, 1.1, 0, -1, 18, false},
      {&Controller::denoiseRadiusSlider, 17, "Radius", 1, 5, 1, -1, 19, false},
  };
  for (const Case& c : cases) {
    kit::QVSlider* slider = (panel.*c.slider)();
    const PostProcessParameter& p = param(c.parameter);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.name(), c.name);
    EXPECT_NEAR(slider->minValue(), c.min, 1e-6);
    EXPECT_NEAR(slider->maxValue(), c.max, 1e-6);
    EXPECT_NEAR(slider->doubleValue(), c.defaultValue, 1e-6);
    // Compared with the parameter rather than the table, since the slider takes its double-click
    // value from whatever the parameter holds at validation.
    EXPECT_EQ(slider->defaultValue(), p.value());
    EXPECT_EQ(slider->isShowNegativeValue(), c.negative);
    EXPECT_TRUE(slider->isContinuous());
    if (c.tag != -1) EXPECT_EQ(slider->tag(), c.tag);
    EXPECT_EQ(slider->maxValueRange(), c.parameter == 5 ? 360u : 100u);
    // Moving the slider names its own code, which leads back to the same parameter and value.
    mainWindow.changes.clear();
    // For several rows the midpoint equals the default, as with R: (0 + 2) / 2 = 1. The action
    // must still be reported when the value has not changed.
    slider->setDoubleValue((c.min + c.max) / 2);
    slider->sendAction();
    // Denoise reports on a later pass of the main loop, so without the drain its row would find an
    // empty list.
    clock.drain();
    ASSERT_FALSE(mainWindow.changes.empty());
    // Only the last code is compared because one move may report several. By the denoise row the
    // sharpen sliders stand at 4 and 3, so their resets are reported before code 18.
    EXPECT_EQ(mainWindow.changes.back(), c.code);
    EXPECT_EQ(Controller::parameterIndexForCode(c.code), c.parameter);
    EXPECT_EQ(panel.controlValueForCode(c.code), slider->doubleValue());
  }
  // Codes 12, 13 and 20 belong to the levels control, which has three handles instead of a slider
  // of its own in the table.
  EXPECT_EQ(Controller::parameterIndexForCode(12), PP_SuperFilter::kHistogramLowBound);
  EXPECT_EQ(Controller::parameterIndexForCode(13), PP_SuperFilter::kHistogramHighBound);
  EXPECT_EQ(Controller::parameterIndexForCode(20), PP_SuperFilter::kHistogramGamma);
  EXPECT_EQ(panel.controlValueForCode(20), 0.5f);
  EXPECT_EQ(panel.outlets().effectNameField->stringValue(), "Adjustments");
}

TEST_F(SuperFilterToolbarViewControllerTest, ValidationTakesTheCurrentValueAsTheDoubleClickValue) {
  param(3).setValue(1.25);
  param(17).setValue(3);
  panel.validateSliders();
  EXPECT_EQ(panel.contrastSlider()->doubleValue(), 1.25);
  // The double-click value follows the parameter's current 1.25, not the factory default of 1.
  EXPECT_EQ(panel.contrastSlider()->defaultValue(), 1.25);
  EXPECT_EQ(panel.denoiseRadiusSlider()->defaultValue(), 3);
  EXPECT_TRUE(mainWindow.changes.empty()); // loading sends no change
}

TEST_F(SuperFilterToolbarViewControllerTest, SharpeningAndNoiseReductionExcludeEachOther) {
  // Sharpening while noise reduction is on: the denoise reset comes first.
  move(panel.denoiseSlider(), 0.6);
  // Lets the deferred report of this first move arrive and then discards it, so the next list
  // holds only what the sharpen move causes.
  clock.drain();
  mainWindow.changes.clear();
  move(panel.sharpenAmountSlider(), 3);
  EXPECT_EQ(mainWindow.changes, (std::vector<int>{18, 15}));
  EXPECT_EQ(panel.denoiseSlider()->doubleValue(), 0);

  // Noise reduction with sharpening on: both sharpen sliders reset at once, the denoise change
  // waits for the next pass of the main loop.
  mainWindow.changes.clear();
  // Set without an action, so the radius leaves its default unreported. With the amount still at
  // 3, both sharpen sliders now have something to reset.
  panel.sharpenRaduisSlider()->setDoubleValue(2);
  move(panel.denoiseSlider(), 0.4);
  EXPECT_EQ(mainWindow.changes, (std::vector<int>{15, 16}));
  EXPECT_EQ(panel.sharpenAmountSlider()->doubleValue(), 1);
  EXPECT_EQ(panel.sharpenRaduisSlider()->doubleValue(), 1);
  clock.drain();
  EXPECT_EQ(mainWindow.changes, (std::vector<int>{15, 16, 18}));

  // With sharpening at its defaults: one deferred change only.
  mainWindow.changes.clear();
  move(panel.denoiseSlider(), 0.2);
  EXPECT_TRUE(mainWindow.changes.empty());
  clock.drain();
  EXPECT_EQ(mainWindow.changes, (std::vector<int>{18}));
}

TEST_F(SuperFilterToolbarViewControllerTest, DeferredDenoiseChangeIsDroppedWithThePanel) {
  // A second panel, because the fixture's own cannot be destroyed in mid-test. It shares the
  // delegate, so a late report would show up in mainWindow.changes.
  auto other = std::make_unique<Controller>();
  other->setDelegate(&mainWindow);
  other->setParams(effect.params());
  other->validateSliders();
  other->denoiseSlider()->setDoubleValue(0.3);
  other->denoiseSlider()->sendAction();
  // Destroyed between the action and the drain, exactly while the deferred change is pending. The
  // drain must then neither reach the dead panel nor report through it.
  other.reset();
  clock.drain();
  EXPECT_TRUE(mainWindow.changes.empty());
}

TEST_F(SuperFilterToolbarViewControllerTest, ButtonsFollowParametersOffTheirDefaults) {
  EXPECT_FALSE(panel.outlets().applyButton->isEnabled());
  EXPECT_FALSE(panel.outlets().cancelButton->isEnabled());
  EXPECT_FALSE(panel.outlets().drawButton->isEnabled());
  EXPECT_TRUE(panel.outlets().hideMaskButton->isHidden()); // no mask
  // Exactly one entry: setting up the panel tells the delegate about the compare button once.
  EXPECT_EQ(mainWindow.compareStates, (std::vector<bool>{false}));

  // Writing to the parameter does not touch the buttons by itself; they follow at the next
  // validateButtons. Gamma starts at 0.5, so 0.7 is off its default.
  param(PP_SuperFilter::kHistogramGamma).setValue(0.7); // any of the twenty counts
  manager().setMask(coreimage::CIImage::imageWithColor({1, 1, 1, 1}));
  panel.validateButtons();
  EXPECT_TRUE(panel.outlets().applyButton->isEnabled());
  EXPECT_TRUE(panel.outlets().drawButton->isEnabled());
  EXPECT_FALSE(panel.outlets().hideMaskButton->isHidden());
  EXPECT_TRUE(panel.outlets().hideMaskButton->isEnabled());
  EXPECT_EQ(mainWindow.compareStates.back(), true);

  panel.disableApplyCancel(false);
  // The enabler receives the opposite of the argument: false gives true here, and true gives false
  // below.
  EXPECT_EQ(compareButton, (std::vector<bool>{true}));
  panel.disableApplyCancel(true); // disabled, then enabled again: a parameter is off
  EXPECT_EQ(compareButton, (std::vector<bool>{true, false}));
  EXPECT_TRUE(panel.outlets().applyButton->isEnabled());
  EXPECT_TRUE(panel.outlets().cancelButton->isEnabled());
}

TEST_F(SuperFilterToolbarViewControllerTest, RestoreDefaultsMovesSlidersOnlyAndKeepsDenoiseRadius) {
  EXPECT_FALSE(panel.filterParamsNotDefault());
  panel.denoiseRadiusSlider()->setDoubleValue(4);
  EXPECT_FALSE(panel.filterParamsNotDefault()); // the radius alone does not count
  panel.exposureSlider()->setDoubleValue(0.8);
  panel.highlightsWidthSlider()->setDoubleValue(100);
  EXPECT_TRUE(panel.filterParamsNotDefault());
  param(0).setValue(1.5);
  panel.redColorSlider()->setDoubleValue(1.5);

  panel.restoreDefaults();
  EXPECT_TRUE(mainWindow.changes.empty());
  // This check looks at the sliders, which are back at their defaults, although parameter 0 still
  // holds 1.5.
  EXPECT_FALSE(panel.filterParamsNotDefault());
  EXPECT_EQ(panel.exposureSlider()->doubleValue(), 0.5);
  EXPECT_EQ(panel.highlightsWidthSlider()->doubleValue(), 200);
  EXPECT_EQ(panel.redColorSlider()->doubleValue(), 1);
  EXPECT_EQ(panel.denoiseRadiusSlider()->doubleValue(), 4);
  EXPECT_EQ(param(0).value(), 1.5); // the parameters are the main window's to reset
  // The buttons judge the parameters, not the sliders, so the 1.5 left in parameter 0 keeps apply
  // enabled. Once it is 1 again, a second restoreDefaults turns apply and cancel off.
  EXPECT_TRUE(panel.outlets().applyButton->isEnabled());
  EXPECT_TRUE(panel.outlets().autoAdjustHistogramButton->isEnabled());

  param(0).setValue(1);
  panel.restoreDefaults();
  EXPECT_FALSE(panel.outlets().applyButton->isEnabled());
  EXPECT_FALSE(panel.outlets().cancelButton->isEnabled());
}

TEST_F(SuperFilterToolbarViewControllerTest, HistogramCountsTheMainWindowsPhoto) {
  HistogramView* histogram = panel.histogramSlider()->histogram_view();
  // One bin for each 8-bit value. This has to be an ASSERT because the lines below index into the
  // tables.
  ASSERT_EQ(histogram->redHistogram().size(), 256u);
  // 8192 pixels: the cap is 160.
  EXPECT_EQ(histogram->redHistogram()[0], 160u);
  EXPECT_EQ(histogram->redHistogram()[200], 160u);
  EXPECT_EQ(histogram->greenHistogram()[100], 160u);
  EXPECT_EQ(histogram->blueHistogram()[50], 160u);
  // The combined table counts brightness. Weights of 0.299, 0.587 and 0.114 turn (200, 100, 50)
  // into 59.8 + 58.7 + 5.7 = 124.2, which lands in bin 124.
  EXPECT_EQ(histogram->histogram()[124], 160u);
  EXPECT_EQ(manager().workingImage().histogram[124], 160u);
  EXPECT_EQ(panel.histogramSlider()->delegate(), &panel);

  // gtest allows one stdout capture at a time, so each CaptureStdout must be closed by
  // GetCapturedStdout before the next begins.
  testing::internal::CaptureStdout();
  panel.autoAdjustButtonClick();
  // The upper figure is the red value 200, the brightest in any channel, and not the 124 where the
  // combined table ends.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Auto adjust: 0, 200\n");

  // No photo: empty tables, nothing counted, no crash.
  mainWindow.image = nullptr;
  // Changing the delegate's image has no effect on the tables until the panel asks for it again.
  panel.reloadHistogram();
  EXPECT_EQ(histogram->redHistogram()[0], 0u);
  EXPECT_EQ(manager().workingImage().histogram[124], 0u);
  testing::internal::CaptureStdout();
  panel.autoAdjustButtonClick();
  // With nothing counted, the bounds fall back to the full range.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Auto adjust: 0, 255\n");
}

TEST_F(SuperFilterToolbarViewControllerTest, TabsShowExactlyOneGroup) {
  const auto& o = panel.outlets();
  // Reads the hidden flags afresh on each call, in the order adjust, levels, sharpen, shadows, so
  // one vector comparison proves that a single group is visible.
  auto shown = [&] {
    return std::vector<bool>{!o.adjustersView->isHidden(), !panel.histogramSlider()->isHidden(),
                             !o.sharpenView->isHidden(), !o.shadowsView->isHidden()};
  };
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false, false}));
  EXPECT_TRUE(o.autoAdjustHistogramButton->isHidden());
  // The sharpen tab pressed with the mouse.
  window->show();
  const appkit::Point centre(o.sharpenTabButton->frame().midX(),
                             o.sharpenTabButton->frame().midY());
  // The button's frame is relative to the panel's view; passing nullptr converts the point to
  // window coordinates, which the mouse helper needs.
  const appkit::Point inWindow = panel.view()->convertPointToView(centre, nullptr);
  appkit::testing::sendMouse(*window, QEvent::MouseButtonPress,
                             appkit::testing::qtPoint(*window, inWindow), Qt::LeftButton,
                             Qt::LeftButton);
  // On release Qt names the button that changed but no longer lists it as held, hence NoButton as
  // the last argument.
  appkit::testing::sendMouse(*window, QEvent::MouseButtonRelease,
                             appkit::testing::qtPoint(*window, inWindow), Qt::LeftButton,
                             Qt::NoButton);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(o.sharpenTabButton->image(),
            SuperFilterTabIcons::image(SuperFilterTabIcons::Sharpen, true));
  EXPECT_EQ(o.adjustTabButton->image(),
            SuperFilterTabIcons::image(SuperFilterTabIcons::Adjust, false));
  o.levelsTabButton->sendAction();
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, false, false}));
  EXPECT_FALSE(o.autoAdjustHistogramButton->isHidden());
  o.shadowsTabButton->sendAction();
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, true}));
  // The two lower groups were moved up into the panel's slider area.
  EXPECT_EQ(o.shadowsView->frame().origin.y, 335);
}

TEST_F(SuperFilterToolbarViewControllerTest, CollapseAndButtonsReachTheMainWindow) {
  const auto& o = panel.outlets();
  o.smallSizeButton->sendAction();
  EXPECT_TRUE(panel.smallSize());
  EXPECT_EQ(o.effectNameField->alphaValue(), 0);
  EXPECT_EQ(o.cancelButton->alphaValue(), 0);
  o.smallSizeButton->sendAction();
  EXPECT_FALSE(panel.smallSize());
  EXPECT_EQ(o.cancelButton->alphaValue(), 1);

  manager().setMask(coreimage::CIImage::imageWithColor({1, 1, 1, 1}));
  // Each press flips the flag in the shared manager and also tells the delegate, so the log below
  // holds "hide mask" twice.
  o.hideMaskButton->sendAction();
  EXPECT_TRUE(manager().hideMask());
  o.hideMaskButton->sendAction();
  EXPECT_FALSE(manager().hideMask());
  // SetUp leaves these three buttons disabled, so the actions are sent directly instead of through
  // a click.
  o.applyButton->sendAction();
  o.drawButton->sendAction();
  o.cancelButton->sendAction();
  EXPECT_EQ(mainWindow.calls, (std::vector<std::string>{"collapsed", "expanded", "hide mask",
                                                        "hide mask", "apply", "draw", "cancel"}));
}

TEST_F(SuperFilterToolbarViewControllerTest, LevelsCallbacksSetTheirCodesAndReport) {
  HistogramSlider* levels = panel.histogramSlider();
  panel.dssUISlider(*levels, 0);
  EXPECT_EQ(panel.activeSlider(), 12);
  panel.dssUISlider(*levels, 1);
  EXPECT_EQ(panel.activeSlider(), 13);
  // Handle 2 leaves the active code alone in this callback; it becomes 20 only through the
  // value-changed callback below.
  panel.dssUISlider(*levels, 2);
  EXPECT_EQ(panel.activeSlider(), 13);
  panel.dssuisliderValueDidChangedForButtonWithIndex(*levels, 2);
  EXPECT_EQ(panel.activeSlider(), 20);
  EXPECT_GE(panel.m_gammaSliderPositionBetweenBoundsSliders(), Controller::kGammaMin);
  EXPECT_LE(panel.m_gammaSliderPositionBetweenBoundsSliders(), Controller::kGammaMax);
  panel.dssuisliderValueDidChangedForButtonWithIndex(*levels, 0);
  // Only the value-changed callback reports. The three dssUISlider calls set the active code and
  // added nothing here.
  EXPECT_EQ(mainWindow.changes, (std::vector<int>{20, 12}));
}

// Set LUMI_APP_SCREENSHOT_DIR to a folder to keep pictures of the panel.
TEST_F(SuperFilterToolbarViewControllerTest, Screenshots) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the pictures";
  // A photo-like spread of tones for the levels view.
  std::vector<std::uint8_t> pixels(600u * 400u * 4u);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600; ++x) {
      std::uint8_t* p = &pixels[(std::size_t(y) * 600 + x) * 4];
      p[0] = 255;
      // Red rises from left to right. At x = 599 the ramp gives 254 and the row term adds up to
      // 36, so the sum can reach 290 and has to be clamped to fit a byte.
      p[1] = std::uint8_t(std::min(255, x * 255 / 600 + (y % 37)));
      p[2] = std::uint8_t(std::min(255, 40 + y * 160 / 400 + (x % 23)));
      p[3] = std::uint8_t((x * y / 700) % 200);
    }
  mainWindow.image = graphics::NSImage::imageWithCGImage(
      graphics::Image::create(600, 400, graphics::PixelLayout::XRGB8, 2400, std::move(pixels)));
  panel.reloadHistogram();
  window->show();
  const std::string dir(folder);
  panel.contrastSlider()->setDoubleValue(1.2);
  // The value was set without a user's drag, so the knob is put in place explicitly, and without
  // animation, before the picture is taken.
  panel.contrastSlider()->validateKnobPositionAnimated(false);
  // Moves the test clock on before the picture, so anything timed advances without a real wait.
  clock.advance(1);
  EXPECT_TRUE(window->grab().save(QString::fromStdString(dir + "/adjustments_adjust.png")));
  panel.levelsTabButtonClick();
  clock.advance(1);
  EXPECT_TRUE(window->grab().save(QString::fromStdString(dir + "/adjustments_levels.png")));
  panel.sharpenTabButtonClick();
  clock.advance(1);
  EXPECT_TRUE(window->grab().save(QString::fromStdString(dir + "/adjustments_sharpen.png")));
  panel.shadowsTabButtonClick();
  clock.advance(1);
  EXPECT_TRUE(window->grab().save(QString::fromStdString(dir + "/adjustments_shadows.png")));
}

} // namespace
} // namespace app
