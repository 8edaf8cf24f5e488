/*
 * Drives the real filter toolbar panel in a borderless window and checks what a user would see and
 * what the rest of the app would be told. A fixture builds a fresh toolbar for each test, with a
 * recording delegate, a notification observer and a test clock around it. Tests load a fake effect
 * or a preset name, then press buttons, send slider actions or feed mouse events, and compare the
 * widgets, the effect's parameters and the recorded calls. The shared post process manager holds
 * the mask state and outlives each test, so the fixture clears it on both sides. Work the toolbar
 * queues runs when a test advances the clock.
 */
#include "app/FilterToolbarViewController.h"

#include "../appkit/AppKitTestSupport.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXView.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Window.h"
#include "platform/coreimage/CIImage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using app::FilterToolbarViewController;
using appkit::Point;

// Logs each callback by a short name, in arrival order, so one vector comparison proves which
// calls came, how often and in what sequence. Some callbacks also copy state while they run, which
// shows what was already updated when the delegate was told; reading it after the call could not
// tell the two orders apart.
class RecordingDelegate : public app::FilterToolbarViewControllerDelegate {
public:
  void applyButtonDidClick(FilterToolbarViewController&) override { calls.push_back("apply"); }
  void slidersDidChange(FilterToolbarViewController& toolbar) override {
    calls.push_back("sliders");
    // The first parameter can be null, as with a preset, so its value is recorded only when there
    // is one.
    if (toolbar.param1()) firstValues.push_back(toolbar.param1()->value());
  }
  void smallSizeClick(FilterToolbarViewController& toolbar) override {
    calls.push_back("smallSize");
    smallSizeDuringCall = toolbar.smallSize();
  }
  void cancelButtonDidClick(FilterToolbarViewController&) override { calls.push_back("cancel"); }
  void drawButtonDidClick(FilterToolbarViewController&) override { calls.push_back("draw"); }
  void hideMaskButtonDidClick(FilterToolbarViewController&) override {
    calls.push_back("hideMask");
    hideMaskDuringCall = PostProcessesManager::sharedPostProcessesManager().hideMask();
  }
  void frameButtonClick(FilterToolbarViewController&) override { calls.push_back("frame"); }

  std::vector<std::string> calls;
  std::vector<double> firstValues;
  bool smallSizeDuringCall = false;
  bool hideMaskDuringCall = false;
};

// An effect with what the panel reads: up to two parameters, a centre and a frame flag.
class TestEffect : public PostProcess {
public:
  TestEffect(std::string name, int parameters, bool centre = false, bool frame = false)
      : name_(std::move(name)), centre_(centre), frame_(frame) {
    // The numbers are minimum, maximum and default: "Amount" runs from 0 to 2 and starts at 1,
    // "Radius" from -10 to 10 around 0. The slider tests rely on these ranges.
    if (parameters > 0) first = std::make_unique<PostProcessParameter>("Amount", 0, 2, 1);
    if (parameters > 1) second = std::make_unique<PostProcessParameter>("Radius", -10, 10, 0);
  }
  std::string get_name() const override { return name_; }
  bool isCenterSupported() const override { return centre_; }
  bool isFrame() const override { return frame_; }
  PostProcessParameter* param_1() override { return first.get(); }
  PostProcessParameter* param_2() override { return second.get(); }

  // Owned here and lent out as raw pointers; a parameter the effect was not given stays null. The
  // toolbar reads and writes them after the fill, so an effect must live as long as the test uses
  // its sliders.
  std::unique_ptr<PostProcessParameter> first, second;

private:
  std::string name_;
  bool centre_, frame_;
};

PostProcessesManager& manager() {
  return PostProcessesManager::sharedPostProcessesManager();
}

class FilterToolbarTest : public ::testing::Test {
protected:
  // The mask is cleared before the toolbar is built, so the panel starts with no mask whatever an
  // earlier test left in the manager.
  void SetUp() override {
    resetMask();
    window =
        std::make_unique<appkit::Window>(appkit::Rect(0, 0, 300, 260), appkit::Window::Borderless);
    toolbar = std::make_unique<FilterToolbarViewController>();
    window->contentView()->addSubview(toolbar->view());
    toolbar->setDelegate(&delegate);
    sidebarObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        FilterToolbarViewController::kEffectsSidebarStateWasChangedNotification, nullptr,
        [this](const foundation::Notification& note) {
          // The notification's object points to a bool, logged as 1 or 0. A missing object becomes
          // -1, which no expectation matches, so it fails a comparison instead of crashing.
          posted.push_back(note.object ? *static_cast<const bool*>(note.object) : -1);
        });
  }
  // The toolbar goes first because clearing the hide flag can notify it, and by now the effect
  // local to the test body has already been destroyed.
  void TearDown() override {
    toolbar.reset();
    resetMask();
  }
  static void resetMask() {
    manager().setMask(nullptr);
    manager().setHideMask(false);
  }

  double alpha(const appkit::View* view) const { return view->alphaValue(); }
  double height() const { return toolbar->view()->frame().size.height; }
  bool isOn(const kit::LXButton* button) const { return button->intValue() != 0; }

  // Builds an event from a point in the slider's own coordinates. Converting to a null view yields
  // window coordinates, which is what the event carries; this works because the panel was added to
  // the window's content view.
  appkit::Event mouse(appkit::EventType type, kit::QVSlider& slider, Point inSlider) {
    appkit::Event::Data data;
    data.type = type;
    data.locationInWindow = slider.convertPointToView(inSlider, nullptr);
    data.window = window.get();
    data.clickCount = 1;
    return appkit::Event(data);
  }

  // Declared first, so it exists before the other members and is destroyed after them.
  appkit::testing::TestClock clock;
  std::unique_ptr<appkit::Window> window;
  RecordingDelegate delegate;
  std::unique_ptr<FilterToolbarViewController> toolbar;
  foundation::ObserverToken sidebarObserver;
  std::vector<int> posted;
};

TEST_F(FilterToolbarTest, AwakeningSkinsThePanelAndQueuesALayout) {
  auto* panel = dynamic_cast<kit::LXView*>(toolbar->view());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->type(), FilterToolbarViewController::kBackgroundType);
  EXPECT_EQ(height(), FilterToolbarViewController::kHeightTwoParameters);
  // Advancing by zero runs work that is already due without letting time pass. The panel keeps its
  // two-parameter height until then, and shrinks because nothing has been loaded.
  clock.advance(0);
  EXPECT_EQ(height(), FilterToolbarViewController::kHeightNoParameter)
      << "the queued layout found no parameter";
}

// Each row gives a selection and the state expected right after loading it. A frame is 125 high
// with one parameter or two, while a centre adds no height to a one-parameter effect: 190 either
// way.
TEST_F(FilterToolbarTest, SelectionsShowTheirRowsButtonsAndPanelHeight) {
  struct Case {
    const char* name;
    int parameters;
    bool centre, frame, preset;
    double height;
    bool crosshair, apply, removeFrame;
  };
  const Case cases[] = {
      {"two parameters", 2, false, false, false, 225, false, true, false},
      {"one parameter", 1, false, false, false, 190, false, true, false},
      {"centre only", 0, true, false, false, 130, true, true, false},
      {"centre and one parameter", 1, true, false, false, 190, true, true, false},
      {"preset", 0, false, false, true, 130, false, true, false},
      {"frame with one parameter", 1, false, true, false, 125, false, false, true},
      {"frame with two parameters", 2, false, true, false, 125, false, false, true},
  };
  // All rows share one toolbar, so each also checks that what the previous selection showed is
  // undone. The last two rows, for example, must hide the apply button that the preset before them
  // showed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEffect effect(c.name, c.parameters, c.centre, c.frame);
    if (c.preset)
      toolbar->fillWithPresetNamed(c.name);
    else
      toolbar->fillWithPostProcess(effect);
    EXPECT_EQ(toolbar->filterNameTextField()->stringValue(), c.name);
    EXPECT_EQ(height(), c.height);
    EXPECT_EQ(height(), toolbar->view()->frame().size.height);
    EXPECT_EQ(toolbar->view()->frame().size.width, FilterToolbarViewController::kWidth);
    // Rows and buttons are checked without advancing the clock, so their final state must be in
    // place as soon as the fill returns.
    const bool one = !c.preset && c.parameters >= 1, two = !c.preset && c.parameters >= 2;
    EXPECT_EQ(alpha(toolbar->firstSlider()), one ? 1 : 0);
    EXPECT_EQ(alpha(toolbar->firstSliderTitle()), one ? 1 : 0);
    EXPECT_EQ(alpha(toolbar->secondSlider()), two ? 1 : 0);
    EXPECT_EQ(alpha(toolbar->secondSliderTitle()), two ? 1 : 0);
    EXPECT_EQ(toolbar->firstSlider()->valueLabel()->isHidden(), !one);
    EXPECT_EQ(toolbar->secondSlider()->valueLabel()->isHidden(), !two);
    EXPECT_EQ(toolbar->firstSlider()->isEnabled(), one);
    EXPECT_EQ(toolbar->secondSlider()->isEnabled(), two);
    EXPECT_EQ(toolbar->crosshairImageView()->isHidden(), !c.crosshair);
    // Visibility and action are separate: in the "centre only" row the draw button has alpha 0 but
    // still carries its action, which only a frame takes away.
    EXPECT_EQ(alpha(toolbar->drawButton()), one && !c.frame ? 1 : 0);
    EXPECT_EQ(alpha(toolbar->hideMaskButton()), 0) << "no mask painted";
    EXPECT_EQ(toolbar->applyButton()->isHidden(), !c.apply);
    EXPECT_EQ(toolbar->cancelButton()->isHidden(), !c.apply);
    EXPECT_EQ(toolbar->hideMaskButton()->isHidden(), c.frame);
    EXPECT_EQ(toolbar->removeFrameButton()->isHidden(), !c.removeFrame);
    EXPECT_EQ(bool(toolbar->applyButton()->action()), c.apply);
    EXPECT_EQ(bool(toolbar->drawButton()->action()), !c.frame);
    EXPECT_EQ(toolbar->firstSlider()->isShowRealValue(), c.frame && one)
        << "a frame shows the parameter's real value";
  }
}

TEST_F(FilterToolbarTest, ParametersMapOntoTheSlidersAndOutOfRangeValuesShowTheDefault) {
  TestEffect effect("Glow", 2);
  effect.first->setValue(1.5);
  effect.second->setValue(25); // stored out of range
  // The stored 25 lies outside -10 to 10, so the slider falls back to 0. Showing it must not write
  // back to the parameter.
  toolbar->fillWithPostProcess(effect);
  kit::QVSlider& first = *toolbar->firstSlider();
  kit::QVSlider& second = *toolbar->secondSlider();
  EXPECT_EQ(first.minValue(), 0);
  EXPECT_EQ(first.maxValue(), 2);
  EXPECT_EQ(first.defaultValue(), 1);
  EXPECT_EQ(first.doubleValue(), 1.5);
  EXPECT_EQ(toolbar->firstSliderTitle()->stringValue(), "Amount");
  EXPECT_EQ(second.minValue(), -10);
  EXPECT_EQ(second.maxValue(), 10);
  EXPECT_EQ(second.doubleValue(), 0) << "the default, not the clamped 10";
  EXPECT_EQ(toolbar->secondSliderTitle()->stringValue(), "Radius");
  EXPECT_EQ(effect.second->value(), 25) << "the parameter keeps its value until moved";

  // NaN fails every ordered comparison, so a plain "below minimum or above maximum" test would let
  // it through. It has to end at the default, 1.
  effect.first->setValue(std::nan(""));
  toolbar->updateSlidersParams();
  EXPECT_EQ(first.doubleValue(), 1);
  EXPECT_TRUE(delegate.calls.empty()) << "loading reports nothing";

  // Setting the value only moves the slider; sending the action is what carries -4 to the
  // parameter and then reports to the delegate once.
  second.setDoubleValue(-4);
  second.sendAction();
  EXPECT_EQ(effect.second->value(), -4);
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"sliders"});
}

TEST_F(FilterToolbarTest, SteppingAndDraggingClampToTheRangeAndReachTheParameter) {
  TestEffect effect("Glow", 1);
  effect.first->setValue(1.9);
  toolbar->fillWithPostProcess(effect);
  kit::QVSlider& slider = *toolbar->firstSlider();
  const double width = slider.frame().size.width;
  // Measured from the right end of the slider, so the point follows whatever width the panel gave
  // it.
  const Point plus(width - 10, 10);

  // One step is a thirtieth of the range: 1.9 + 2/30 lies above 2 and stops there.
  slider.mouseDown(mouse(appkit::EventType::LeftMouseDown, slider, plus));
  clock.advance(0.1);
  slider.mouseUp(mouse(appkit::EventType::LeftMouseUp, slider, plus));
  EXPECT_EQ(slider.doubleValue(), 2);
  EXPECT_EQ(effect.first->value(), 2);
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"sliders"});
  EXPECT_EQ(delegate.firstValues, std::vector<double>{2}) << "the parameter holds it first";

  // A drag far past the track's left end stops at the minimum; the slider reports while
  // dragging and on release, and the panel passes each report on.
  delegate.calls.clear();
  // Taken from the knob's current frame, since the step above has just moved it; the offset of 10
  // puts the press on the knob and not on its edge.
  const Point knob(slider.knob()->frame().origin.x + 10, 10);
  slider.mouseDown(mouse(appkit::EventType::LeftMouseDown, slider, knob));
  clock.advance(0.5);
  slider.mouseDragged(mouse(appkit::EventType::LeftMouseDragged, slider, Point(-500, 10)));
  slider.mouseUp(mouse(appkit::EventType::LeftMouseUp, slider, Point(-500, 10)));
  EXPECT_EQ(slider.doubleValue(), 0);
  EXPECT_EQ(effect.first->value(), 0);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"sliders", "sliders"}));
}

// With a preset loaded there is no parameter behind either slider, so an action has nothing to
// write and the delegate must not hear of it.
TEST_F(FilterToolbarTest, ASliderWithoutParameterChangesNothing) {
  toolbar->fillWithPresetNamed("Warm Light");
  toolbar->firstSlider()->sendAction();
  toolbar->secondSlider()->sendAction();
  EXPECT_TRUE(delegate.calls.empty());
}

// One press locks both buttons, so a second click cannot send another apply or cancel. They stay
// locked until setEnabledStateForButtons(true) is called, and the next press locks them again.
TEST_F(FilterToolbarTest, ApplyAndCancelDisableBothUntilReEnabled) {
  TestEffect effect("Glow", 1);
  toolbar->fillWithPostProcess(effect);
  toolbar->applyButton()->performClick();
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"apply"});
  EXPECT_FALSE(toolbar->applyButton()->isEnabled());
  EXPECT_FALSE(toolbar->cancelButton()->isEnabled());
  toolbar->cancelButton()->performClick();
  toolbar->applyButton()->performClick();
  EXPECT_EQ(delegate.calls.size(), 1u) << "disabled buttons send nothing";

  toolbar->setEnabledStateForButtons(true);
  toolbar->cancelButton()->performClick();
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"apply", "cancel"}));
  EXPECT_FALSE(toolbar->applyButton()->isEnabled());
}

TEST_F(FilterToolbarTest, TheCollapseButtonPostsTheSidebarStateButTheMainWindowDoesNot) {
  TestEffect effect("Glow", 2);
  toolbar->fillWithPostProcess(effect);
  kit::LXButton& button = *toolbar->smallSizeButton();
  EXPECT_TRUE(isOn(&button));

  // The button is on while the panel is expanded, so the posted value is its opposite: the click
  // turns the button from 1 to 0, smallSize becomes true and 1 is posted.
  button.performClick();
  EXPECT_TRUE(toolbar->smallSize());
  EXPECT_EQ(posted, std::vector<int>{1});
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"smallSize"});
  EXPECT_TRUE(delegate.smallSizeDuringCall);
  EXPECT_EQ(toolbar->smallSizeButtonRotation(), 180);
  EXPECT_EQ(alpha(toolbar->filterNameTextField()), 0);
  EXPECT_EQ(alpha(toolbar->firstSlider()), 0);
  EXPECT_EQ(alpha(toolbar->drawButton()), 0);
  EXPECT_EQ(alpha(toolbar->cancelButton()), 0);
  // Apply stays visible when collapsed, unlike the cancel button beside it.
  EXPECT_EQ(alpha(toolbar->applyButton()), 1);
  EXPECT_EQ(height(), 225) << "the height follows the parameters only";

  button.performClick();
  EXPECT_FALSE(toolbar->smallSize());
  EXPECT_EQ(posted, (std::vector<int>{1, 0}));
  EXPECT_EQ(toolbar->smallSizeButtonRotation(), 0);
  EXPECT_EQ(alpha(toolbar->filterNameTextField()), 1);
  EXPECT_EQ(alpha(toolbar->secondSlider()), 1);

  // The main window sets the state and calls without a sender: nothing is posted.
  button.setIntValue(0);
  // The handler reads the button's state, so the state must be set before the call; otherwise it
  // would match the panel and nothing would change.
  toolbar->smallSizeClick(nullptr);
  EXPECT_TRUE(toolbar->smallSize());
  button.setIntValue(1);
  toolbar->smallSizeClick(nullptr);
  EXPECT_FALSE(toolbar->smallSize());
  EXPECT_EQ(posted.size(), 2u);

  // A state that already matches the panel does nothing.
  delegate.calls.clear();
  // Called directly because performClick would flip the button first. Here the button is on and
  // the panel is already expanded.
  toolbar->smallSizeClick(&button);
  EXPECT_FALSE(toolbar->smallSize());
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_EQ(posted.size(), 2u);
}

TEST_F(FilterToolbarTest, TheHideMaskButtonFollowsTheManagersMask) {
  TestEffect effect("Glow", 1);
  toolbar->fillWithPostProcess(effect);
  EXPECT_FALSE(toolbar->hideMaskButton()->isEnabled()) << "no mask yet";

  manager().setMask(coreimage::CIImage::imageWithColor({1, 1, 1, 1}));
  // The panel is validated again after the mask is set, and without animation, so the alpha can be
  // read at once.
  toolbar->validateSlidersAnimated(false);
  EXPECT_EQ(alpha(toolbar->hideMaskButton()), 1);
  EXPECT_TRUE(toolbar->hideMaskButton()->isEnabled());

  toolbar->hideMaskButton()->performClick();
  EXPECT_TRUE(manager().hideMask());
  EXPECT_TRUE(isOn(toolbar->hideMaskButton()));
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"hideMask"});
  EXPECT_TRUE(delegate.hideMaskDuringCall) << "the manager is told before the delegate";

  // Changes from elsewhere reach the button through the manager's notification.
  manager().setHideMask(false);
  EXPECT_FALSE(isOn(toolbar->hideMaskButton()));
  // The two properties follow different things: the on state mirrors the manager's hide flag, the
  // enabled state depends on a mask being present. With no mask and the flag set, the button is on
  // but disabled.
  manager().setMask(nullptr);
  manager().setHideMask(true);
  EXPECT_TRUE(isOn(toolbar->hideMaskButton()));
  EXPECT_FALSE(toolbar->hideMaskButton()->isEnabled());
}

TEST_F(FilterToolbarTest, DrawAndRemoveFrameButtonsReachTheDelegate) {
  TestEffect effect("Glow", 1);
  toolbar->fillWithPostProcess(effect);
  toolbar->drawButton()->performClick();
  TestEffect frame("Wood", 1, false, true);
  toolbar->fillWithPostProcess(frame);
  toolbar->drawButton()->performClick(); // a frame's draw button has no action
  toolbar->removeFrameButton()->performClick();
  // Were the frame's draw button still wired, the log would read draw, draw, frame.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"draw", "frame"}));
}

// The layout queued when the fixture built the toolbar is still pending here. Advancing the clock
// and changing the hide flag try both routes back to the destroyed object; there is no value to
// compare, so the test passes by finishing.
TEST_F(FilterToolbarTest, AToolbarGoneBeforeItsQueuedLayoutIsNotTouched) {
  toolbar.reset();
  clock.advance(0);
  manager().setHideMask(true);
  SUCCEED();
}

// Set LUMI_APP_SCREENSHOT_DIR to a folder to keep pictures of the panel.
TEST_F(FilterToolbarTest, Screenshots) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the pictures";
  // Set before the effect is loaded so that the hide mask button appears in the pictures.
  manager().setMask(coreimage::CIImage::imageWithColor({1, 1, 1, 1}));
  TestEffect two("Soft Glow", 2, true);
  toolbar->fillWithPostProcess(two);
  // Lets a second pass before each grab, so queued layout and animations are not caught halfway.
  clock.advance(1);
  EXPECT_TRUE(toolbar->view()->grab().toImage().save(QString(folder) + "/filter-toolbar-two.png"));
  toolbar->smallSizeButton()->performClick();
  clock.advance(1);
  EXPECT_TRUE(
      toolbar->view()->grab().toImage().save(QString(folder) + "/filter-toolbar-collapsed.png"));
  // Expands the panel again; otherwise the frame and preset pictures would show it collapsed.
  toolbar->smallSizeButton()->performClick();
  TestEffect frame("Wooden Frame", 1, false, true);
  toolbar->fillWithPostProcess(frame);
  clock.advance(1);
  EXPECT_TRUE(
      toolbar->view()->grab().toImage().save(QString(folder) + "/filter-toolbar-frame.png"));
  toolbar->fillWithPresetNamed("Warm Light");
  clock.advance(1);
  EXPECT_TRUE(
      toolbar->view()->grab().toImage().save(QString(folder) + "/filter-toolbar-preset.png"));
}

} // namespace
