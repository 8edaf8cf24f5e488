/*
 * Drives a real drawing toolbar through its buttons, sliders and key handler, and checks the state
 * of its controls against the ordered callbacks its delegate receives. The delegate writes
 * commands as a name and a number into one list, so a test can compare a whole sequence at once;
 * preview requests are counted apart. The fixture connects the delegate before it first asks for
 * the view, because loading the view already reports the brush. Tests of a later action therefore
 * empty the list first. The recent mask lives in a shared manager and outlasts a toolbar, so it is
 * reset before and after a test.
 */
#include "canvas/DrawingToolbarController.h"

#include "../appkit/AppKitTestSupport.h"
#include "effects/RegisterEffects.h"
#include "engine/PostProcessesManager.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using canvas::DrawingToolbarController;

// One recorded callback. Callbacks without an argument keep value 0 and a bool becomes 0 or 1, so
// {"eraseMask", 1} means erasing was switched on. The comparison is exact, for the doubles too.
struct Call {
  std::string name;
  double value = 0;
  bool operator==(const Call&) const = default;
};

// Found by argument-dependent lookup when gtest prints a failed comparison, so it has to stay in
// the same namespace as Call.
std::ostream& operator<<(std::ostream& out, const Call& call) {
  return out << call.name << "(" << call.value << ")";
}

class RecordingDelegate : public canvas::DrawingToolbarControllerDelegate {
public:
  void applyButtonDidClick(DrawingToolbarController&) override { calls.push_back({"apply"}); }
  void cancelButtonDidClick(DrawingToolbarController&) override { calls.push_back({"cancel"}); }
  void invertMaskForDrawingToolbarController(DrawingToolbarController&) override {
    calls.push_back({"invert"});
  }
  void drawingToolbarControllerShowMask(DrawingToolbarController&, bool on) override {
    calls.push_back({"showMask", double(on)});
  }
  void drawingToolbarControllerEraseMask(DrawingToolbarController&, bool on) override {
    calls.push_back({"eraseMask", double(on)});
  }
  void drawingToolbarControllerMoveImage(DrawingToolbarController&, bool on) override {
    calls.push_back({"moveImage", double(on)});
  }
  void clearMaskForDrawingToolbarController(DrawingToolbarController&) override {
    calls.push_back({"clear"});
  }
  void drawingToolbarControllerBrushSizeDidChange(DrawingToolbarController&, double v) override {
    calls.push_back({"size", v});
  }
  void drawingToolbarControllerSoftnessDidChange(DrawingToolbarController&, double v) override {
    calls.push_back({"softness", v});
  }
  void drawingToolbarControllerOpacityDidChange(DrawingToolbarController&, double v) override {
    calls.push_back({"opacity", v});
  }
  // Preview requests stay out of the call list, so expected sequences hold commands only. The
  // ellipse is centred and 80% of the brush size, capped by the image width: brush 60 in an image
  // 50 wide gives min(60, 50) * 0.8 = 40, starting at x = 5.
  std::shared_ptr<graphics::NSImage>
  previewImageForDrawingToolbarController(DrawingToolbarController&, appkit::Size size,
                                          double brushSize, double softness,
                                          double opacity) override {
    ++previews;
    lastPreview = {brushSize, softness, opacity};
    return appkit::imageWithSize(size, false, [&](appkit::GraphicsContext& context) {
      context.setFillColor({1, 1, 1, opacity});
      const double d = std::min(brushSize, size.width) * 0.8;
      context.fillEllipse({(size.width - d) / 2, (size.height - d) / 2, d, d});
    });
  }
  // Keeps the mask beside the call, so a test can tell which mask arrived and not just that one
  // did.
  void drawingToolbarControllerApplyMask(DrawingToolbarController&,
                                         const coreimage::CIImageRef& mask) override {
    calls.push_back({"applyMask"});
    appliedMask = mask;
  }

  std::vector<Call> calls;
  int previews = 0;
  std::array<double, 3> lastPreview{};
  coreimage::CIImageRef appliedMask;
};

// Fills both text fields with the same string, as for a key pressed without modifiers, so the
// event is consistent whether it is read by key code or by text.
appkit::Event keyEvent(int qtKey, std::string text) {
  appkit::Event::Data data;
  data.type = appkit::EventType::KeyDown;
  data.qtKey = qtKey;
  data.characters = text;
  data.charactersIgnoringModifiers = text;
  return appkit::Event(data);
}

class DrawingToolbarTest : public ::testing::Test {
protected:
  void SetUp() override {
    registerAllEffects(); // the toolbar reaches the shared catalogue
    // Has to come before view(): the recent mask button takes its enabled state while loading, and
    // a mask left by another test would enable it.
    PostProcessesManager::sharedPostProcessesManager().setRecentMask(nullptr);
    toolbar.setDelegate(&delegate);
    // Asked for its side effect: this loads the controls and sends the first size, softness and
    // opacity to the delegate set above.
    toolbar.view();
  }
  void TearDown() override {
    PostProcessesManager::sharedPostProcessesManager().setRecentMask(nullptr);
  }

  bool isOn(const kit::LXButton* button) const { return button->intValue() != 0; }
  std::vector<bool> presetStates() const {
    std::vector<bool> states;
    for (int i = 0; i < DrawingToolbarController::kPresetCount; ++i)
      states.push_back(isOn(toolbar.presetButton(i)));
    return states;
  }
  bool anyPresetOn() const {
    for (bool on : presetStates())
      if (on) return true;
    return false;
  }

  // Members are destroyed in reverse order, so the clock and the delegate outlive the toolbar that
  // was given a pointer to the delegate.
  appkit::testing::TestClock clock;
  RecordingDelegate delegate;
  DrawingToolbarController toolbar;
};

TEST_F(DrawingToolbarTest, LoadingSetsUpSlidersModesAndReportsTheBrush) {
  struct Expect {
    kit::QVSlider* slider;
    double min, max, value;
    bool real;
  };
  const Expect expected[] = {{toolbar.brushSizeSlider(), 10, 200, 60, true},
                             {toolbar.softnessSlider(), 0, 100, 100, true},
                             {toolbar.opacitySlider(), 0.01, 1, 1, false}};
  for (const Expect& e : expected) {
    EXPECT_EQ(e.slider->minValue(), e.min);
    EXPECT_EQ(e.slider->maxValue(), e.max);
    EXPECT_EQ(e.slider->doubleValue(), e.value);
    EXPECT_EQ(e.slider->defaultValue(), e.value);
    EXPECT_EQ(e.slider->isShowRealValue(), e.real);
    EXPECT_FALSE(e.slider->isShowNegativeValue());
    EXPECT_TRUE(e.slider->isContinuous());
  }
  // The order is part of the check. Opacity 1 is its own square, so this line cannot show whether
  // the slider value was squared; the next test does that with 0.5.
  EXPECT_EQ(delegate.calls, (std::vector<Call>{{"size", 60}, {"softness", 100}, {"opacity", 1}}));
  // Three values are reported during loading, but the preview is drawn once for all of them.
  EXPECT_EQ(delegate.previews, 1);
  EXPECT_NE(toolbar.brushPreviewImageView()->image(), nullptr);
  EXPECT_TRUE(isOn(toolbar.drawMaskButton()));
  EXPECT_FALSE(anyPresetOn());
  EXPECT_FALSE(toolbar.recentMaskButton()->isEnabled()) << "no recent mask held";
  for (int i = 0; i < DrawingToolbarController::kPresetCount; ++i)
    EXPECT_EQ(toolbar.presetButton(i)->tag(), i);
}

TEST_F(DrawingToolbarTest, OpacitySliderSendsTheSquareButPresetsSendTheValue) {
  delegate.calls.clear();
  toolbar.opacitySlider()->setDoubleValue(0.5);
  toolbar.opacitySlider()->sendAction();
  EXPECT_EQ(delegate.calls, (std::vector<Call>{{"opacity", 0.25}}));
  EXPECT_EQ(delegate.lastPreview[2], 0.5) << "the preview gets the slider value";

  delegate.calls.clear();
  // The same 0.5 that the slider sent as 0.25 goes out unsquared when it comes from a preset.
  toolbar.presetButton(8)->performClick();
  EXPECT_EQ(delegate.calls, (std::vector<Call>{{"size", 10}, {"softness", 90}, {"opacity", 0.5}}));
  EXPECT_EQ(presetStates()[8], true);
}

TEST_F(DrawingToolbarTest, PresetsFollowTheTableAndUnknownIndexesOnlyReport) {
  for (int i = 0; i < DrawingToolbarController::kPresetCount; ++i) {
    toolbar.selectPresetIndex(i);
    const auto& row = DrawingToolbarController::kPresets[size_t(i)];
    EXPECT_EQ(toolbar.brushSizeSlider()->doubleValue(), row.size) << i;
    EXPECT_EQ(toolbar.softnessSlider()->doubleValue(), row.softness) << i;
    EXPECT_EQ(toolbar.opacitySlider()->doubleValue(), row.opacity) << i;
  }
  EXPECT_EQ(DrawingToolbarController::kPresets[3].opacity, 0.42);
  delegate.calls.clear();
  // One past the last row. The sliders still hold row 11 from the loop above, and those values are
  // reported again without a change.
  toolbar.selectPresetIndex(12);
  EXPECT_EQ(delegate.calls, (std::vector<Call>{{"size", 10}, {"softness", 100}, {"opacity", 0.3}}));
}

TEST_F(DrawingToolbarTest, SliderChangesSwitchPresetsOffButThePainterSizeDoesNot) {
  // Two clicks in a row show that the second preset switches the first one off.
  toolbar.presetButton(2)->performClick();
  toolbar.presetButton(5)->performClick();
  EXPECT_EQ(presetStates(), (std::vector<bool>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));

  delegate.calls.clear();
  // Setting the size from outside moves the slider and reports it, yet leaves preset 5 on; the
  // slider's own action further down clears the presets.
  toolbar.setBrushSize(120);
  EXPECT_EQ(delegate.calls, (std::vector<Call>{{"size", 120}}));
  EXPECT_EQ(toolbar.brushSizeSlider()->doubleValue(), 120);
  EXPECT_TRUE(presetStates()[5]);

  toolbar.softnessSlider()->setDoubleValue(30);
  toolbar.softnessSlider()->sendAction();
  EXPECT_FALSE(anyPresetOn());
}

TEST_F(DrawingToolbarTest, BrushSizeOutsideTheSliderRangeIsIgnored) {
  delegate.calls.clear();
  const int previews = delegate.previews;
  // Two sizes beyond the ends of 10 to 200, and NaN, which compares false with everything and so
  // slips through a check that only looks for values too small or too large.
  for (double size : {250.0, 5.0, std::nan("")})
    toolbar.setBrushSize(size);
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_EQ(delegate.previews, previews);
  EXPECT_EQ(toolbar.brushSizeSlider()->doubleValue(), 60);
  // The upper end belongs to the range.
  toolbar.setBrushSize(200);
  EXPECT_EQ(delegate.calls, (std::vector<Call>{{"size", 200}}));
}

TEST_F(DrawingToolbarTest, ModeButtonsReportAndKeepOneOn) {
  delegate.calls.clear();
  toolbar.eraseMaskButton()->performClick();
  toolbar.movingImageButton()->performClick();
  toolbar.drawMaskButton()->performClick();
  // Erase and paint first switch moving off and then report the erase state, which gives two calls
  // per click. The hand sends moveImage 1 alone, so a delegate hears nothing about erasing from
  // it.
  EXPECT_EQ(delegate.calls, (std::vector<Call>{{"moveImage", 0},
                                               {"eraseMask", 1},
                                               {"moveImage", 1},
                                               {"moveImage", 0},
                                               {"eraseMask", 0}}));
  EXPECT_TRUE(isOn(toolbar.drawMaskButton()));
  EXPECT_FALSE(isOn(toolbar.eraseMaskButton()));
  EXPECT_FALSE(isOn(toolbar.movingImageButton()));
}

TEST_F(DrawingToolbarTest, KeysResizeSwitchModesAndToggleTheOverlay) {
  // Starts in hand mode, where x has neither paint nor erase to swap. The second x then toggles
  // from paint to erase.
  toolbar.movingImageButton()->performClick();
  delegate.calls.clear();
  toolbar.keyDown(keyEvent(Qt::Key_X, "x"));
  EXPECT_TRUE(isOn(toolbar.drawMaskButton())) << "x in hand mode goes to paint";
  toolbar.keyDown(keyEvent(Qt::Key_X, "x"));
  EXPECT_TRUE(isOn(toolbar.eraseMaskButton()));
  EXPECT_EQ(
      delegate.calls,
      (std::vector<Call>{{"moveImage", 0}, {"eraseMask", 0}, {"moveImage", 0}, {"eraseMask", 1}}));

  delegate.calls.clear();
  toolbar.keyDown(keyEvent(Qt::Key_BracketRight, "]"));
  // A key press moves the size by a thirtieth of the slider range: 190 / 30 is about 6.33, so 60
  // becomes 66.33. Adding and subtracting it may leave a rounding error, hence the tolerance.
  const double step = (200.0 - 10.0) / 30;
  EXPECT_NEAR(toolbar.brushSizeSlider()->doubleValue(), 60 + step, 1e-9);
  toolbar.keyDown(keyEvent(Qt::Key_BracketLeft, "["));
  EXPECT_NEAR(toolbar.brushSizeSlider()->doubleValue(), 60, 1e-9);
  ASSERT_EQ(delegate.calls.size(), 2u);
  EXPECT_EQ(delegate.calls[0].name, "size");

  delegate.calls.clear();
  toolbar.keyDown(keyEvent(Qt::Key_Backslash, "\\"));
  toolbar.keyDown(keyEvent(Qt::Key_Backslash, "\\"));
  // An unassigned key: the list below must end after the two backslash toggles.
  toolbar.keyDown(keyEvent(Qt::Key_Q, "q"));
  EXPECT_EQ(delegate.calls, (std::vector<Call>{{"showMask", 1}, {"showMask", 0}}));
}

TEST_F(DrawingToolbarTest, CommandButtonsReachTheDelegate) {
  delegate.calls.clear();
  toolbar.applyButton()->performClick();
  toolbar.cancelButton()->performClick();
  toolbar.invertMaskButton()->performClick();
  toolbar.clearMaskButton()->performClick();
  toolbar.showMaskButton()->performClick();
  EXPECT_EQ(delegate.calls,
            (std::vector<Call>{{"apply"}, {"cancel"}, {"invert"}, {"clear"}, {"showMask", 1}}));
}

TEST_F(DrawingToolbarTest, RecentMaskButtonHandsOverTheManagersMask) {
  const auto mask =
      coreimage::CIImage::imageWithColor({1, 1, 1, 1})->imageByCroppingToRect({0, 0, 8, 8});
  PostProcessesManager::sharedPostProcessesManager().setRecentMask(mask);
  // A second toolbar is needed because the fixture's one was loaded while no mask was held, which
  // left its button disabled.
  DrawingToolbarController second;
  RecordingDelegate secondDelegate;
  second.setDelegate(&secondDelegate);
  second.view();
  ASSERT_TRUE(second.recentMaskButton()->isEnabled());
  second.recentMaskButton()->performClick();
  EXPECT_EQ(secondDelegate.appliedMask, mask);

  // A mask that went away meanwhile is not applied as "no mask".
  PostProcessesManager::sharedPostProcessesManager().setRecentMask(nullptr);
  secondDelegate.calls.clear();
  // Calls the handler directly, so the result does not depend on whether the button is still
  // enabled.
  second.recentMaskDidClick();
  EXPECT_TRUE(secondDelegate.calls.empty());
}

TEST_F(DrawingToolbarTest, PresetPreviewsComeFromTheDelegateForTheFirstFour) {
  delegate.previews = 0;
  toolbar.validatePresetsPreview();
  EXPECT_EQ(delegate.previews, 4);
  // Only the last request is kept: size 22 - 5 = 17, softness 5 and opacity 0.12, which is not the
  // 0.42 of kPresets[3].
  EXPECT_EQ(delegate.lastPreview, (std::array<double, 3>{22 - 5, 5, 0.12}));
}

// Set LUMI_CANVAS_SCREENSHOT to a PNG path to keep a picture of the toolbar.
TEST_F(DrawingToolbarTest, Screenshot) {
  const char* path = std::getenv("LUMI_CANVAS_SCREENSHOT");
  // The skip returns from the test, so path is not null below.
  if (!path) GTEST_SKIP() << "set LUMI_CANVAS_SCREENSHOT to write the picture";
  toolbar.validatePresetsPreview();
  toolbar.presetButton(7)->performClick();
  toolbar.showMaskButton()->performClick();
  clock.advance(1);
  const QImage shot = toolbar.view()->grab().toImage();
  EXPECT_TRUE(shot.save(path));
}

} // namespace
