/*
 * Drives a slider with track, plus and minus buttons and an optional text field, and checks that
 * value, knob and text agree. Pointer positions, button steps and typed numbers all end in the
 * same value, held between minimum and maximum, while the field may show it on another scale. Each
 * test calls build() first, since the slider does not exist before it. Time comes from a test
 * clock, so held presses and repeats advance only when a test moves it, and an action counter
 * shows how often the owner is told.
 */
#include "appkit/AppKitTestSupport.h"

#include "kit/QVSlider.h"
#include "kit/QVSliderValueField.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace kit {
namespace {

using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;

// A 200 × 20 slider without a value field: track 0…160 (knob 20 wide), minus at 160, plus
// at 180. With a value field of 40: track 0…120, minus 120, field 140, plus 180.
class QVSliderTest : public ::testing::Test {
protected:
  // The field width is set before validateSlider(), which does the layout. An empty width means no
  // field, and the track takes over its space.
  void build(std::optional<double> fieldWidth = {}) {
    window = std::make_unique<appkit::Window>(Rect(0, 0, 240, 40), appkit::Window::Borderless);
    slider = new QVSlider(Rect(0, 0, 200, 20));
    slider->setValueTextFieldWidthNumber(fieldWidth);
    window->contentView()->addSubview(slider);
    slider->validateSlider();
    slider->setAction([this](appkit::Control&) { ++actions; });
  }

  void setModel(double min, double max, double value) {
    slider->setMinValue(min);
    slider->setMaxValue(max);
    slider->setDoubleValue(value);
    // Setting a value the slider already holds leaves the text as it was, even if the range has
    // changed. This call refreshes the knob and the text in any case.
    slider->validateKnobPositionAnimated(false);
  }

  Event mouse(EventType type, Point p, int clicks = 1) {
    Event::Data data;
    data.type = type;
    data.locationInWindow = p;
    data.window = window.get();
    data.clickCount = clicks;
    return Event(data);
  }

  void clickKnob(int clicks) {
    // The knob is 20 wide, so 10 from its left edge is its centre. The clock does not move between
    // press and release, so this is never a held press.
    const Point centre(slider->knob()->frame().origin.x + 10, 10);
    slider->mouseDown(mouse(EventType::LeftMouseDown, centre, clicks));
    slider->mouseUp(mouse(EventType::LeftMouseUp, centre, clicks));
  }

  std::string fieldText() const { return slider->valueLabel()->stringValue(); }

  appkit::testing::TestClock clock;
  std::unique_ptr<appkit::Window> window;
  QVSlider* slider = nullptr;
  int actions = 0;
};

// The parts fill the width exactly: 120 + 20 + 40 + 20 = 200. The centred scale is on by default,
// which is why the middle value reads "0" and not "50".
TEST_F(QVSliderTest, BuildResetsModelAndLaysOutTrackButtonsAndField) {
  build(40.0);
  EXPECT_EQ(slider->minValue(), 0);
  EXPECT_EQ(slider->maxValue(), 1);
  EXPECT_EQ(slider->doubleValue(), 0.5);
  EXPECT_EQ(slider->defaultValue(), QVSlider::kNoDefaultValue);
  EXPECT_EQ(slider->maxValueRange(), 100u);
  EXPECT_EQ(slider->sliderBar()->frame(), Rect(0, 0, 120, 20));
  EXPECT_EQ(slider->decreaseButton()->frame(), Rect(120, 0, 20, 20));
  EXPECT_EQ(slider->valueLabel()->frame(), Rect(140, 0, 40, 20));
  EXPECT_EQ(slider->increaseButton()->frame(), Rect(180, 0, 20, 20));
  // Knob at round(0.5 × (120 - 20)); field shows 50 on the centred scale as "0".
  EXPECT_EQ(slider->knob()->frame().origin.x, 50);
  EXPECT_EQ(fieldText(), "0");
}

TEST_F(QVSliderTest, DisplayTextOnTheScales) {
  build(40.0);
  struct Case {
    double min, max, value;
    std::uint64_t range;
    bool negative, real;
    std::string text;
  };
  // The text is the value's share of the range times maxValueRange, less half of that on the
  // centred scale. For 50 in -100…100 the share is 0.75, which gives 75 - 50 = "+25"; for -3 in
  // -3…7 with 360 it is 0 - 180. The plus sign belongs to positive numbers on the centred scale.
  // With showRealValue the value itself is shown.
  const Case cases[] = {
      {-100, 100, 0, 100, true, false, "0"},      {-100, 100, 50, 100, true, false, "+25"},
      {-100, 100, -100, 100, true, false, "-50"}, {-3, 7, -3, 360, true, false, "-180"},
      {-3, 7, 2, 360, true, false, "0"},          {-3, 7, 7, 360, true, false, "+180"},
      {0, 1, 0.37, 100, false, false, "37"},      {0, 255, 15, 100, false, true, "15"},
  };
  for (const Case& c : cases) {
    slider->setShowNegativeValue(c.negative);
    slider->setShowRealValue(c.real);
    slider->setMaxValueRange(c.range);
    slider->setMinValue(c.min);
    slider->setMaxValue(c.max);
    slider->setDoubleValue(c.value);
    slider->validateKnobPositionAnimated(false);
    EXPECT_EQ(fieldText(), c.text) << c.min << ".." << c.max << " at " << c.value;
  }
  // Typing -50 on the centred scale of -100…100 gives the minimum.
  slider->setShowRealValue(false);
  slider->setMinValue(-100);
  slider->setMaxValue(100);
  slider->setMaxValueRange(100);
  slider->setShowNegativeValue(true);
  // The way back: (-50 + 50) / 100 is a share of 0, which is the minimum. The settings are made
  // afresh above because the last case left another range and real values on.
  EXPECT_EQ(slider->getValueFromPerscent(-50), -100);
}

TEST_F(QVSliderTest, SameValueDoesNotRefreshFieldButKnobValidationDoes) {
  build(40.0);
  setModel(0, 1, 0.5);
  EXPECT_EQ(fieldText(), "0");
  slider->setMaxValue(2);
  slider->setDoubleValue(0.5);
  EXPECT_EQ(fieldText(), "0");
  slider->validateKnobPositionAnimated(false);
  // 0.5 is now a quarter of the range 0…2, so the text becomes 25 - 50 = -25. Until the knob was
  // validated the field kept the text from the old range.
  EXPECT_EQ(fieldText(), "-25");
}

TEST_F(QVSliderTest, PointerPositionsMapToValues) {
  build();
  setModel(-10, 10, 0);
  // The knob's centre can travel from 10 to 150 on the track of 160, and positions beyond that are
  // held at the ends. Position 80 is (80 - 10) / 140 = half way, which is 0 in -10…10.
  EXPECT_EQ(slider->valueForXPosition(9.9), -10);
  EXPECT_EQ(slider->valueForXPosition(10), -10);
  EXPECT_EQ(slider->valueForXPosition(80), 0);
  EXPECT_EQ(slider->valueForXPosition(151), 10);
  // A track click left of the knob's half width lands exactly on the minimum.
  slider->mouseDown(mouse(EventType::LeftMouseDown, Point(3, 10)));
  EXPECT_EQ(slider->doubleValue(), -10);
  EXPECT_EQ(slider->knob()->frame().origin.x, 0);
  EXPECT_FALSE(slider->isKnobSelected());
  clock.advance(0.31); // a held track press arms the knob
  EXPECT_TRUE(slider->isKnobSelected());
  slider->mouseDragged(mouse(EventType::LeftMouseDragged, Point(150, 10)));
  EXPECT_EQ(slider->doubleValue(), 10);
  EXPECT_EQ(actions, 1); // continuous
  slider->mouseUp(mouse(EventType::LeftMouseUp, Point(150, 10)));
  // The press on the track and the wait have sent nothing by themselves that the count of 1 after
  // the drag does not include; the release adds one more.
  EXPECT_EQ(actions, 2);
  EXPECT_FALSE(slider->isKnobSelected());
}

TEST_F(QVSliderTest, DoubleClickOnKnobRestoresDefaultOnlyWhenSetAndOnlyOnDoubleClick) {
  build();
  setModel(0, 100, 40);
  clickKnob(2); // no default: the value stays where the click put it
  const double clicked = slider->doubleValue();
  // One point of knob travel is worth 100 / 140, about 0.71, so a tolerance of 1 allows for the
  // knob sitting on a whole point.
  EXPECT_NEAR(clicked, 40, 1);
  EXPECT_EQ(actions, 1);

  slider->setDefaultValue(75);
  clickKnob(3);
  // A triple click does not restore the default, though one is set by now.
  EXPECT_EQ(slider->doubleValue(), clicked);
  // Cleared so that the count below belongs to the restoring double click alone.
  actions = 0;
  clickKnob(2);
  EXPECT_EQ(slider->doubleValue(), 75);
  EXPECT_EQ(actions, 1);
}

TEST_F(QVSliderTest, HeldPlusRepeatsPausesOffTheButtonAndSendsOneActionOnRelease) {
  build();
  setModel(0, 30, 10);
  // The second point is above the window, which is 40 high, and so off the button.
  const Point plus(190, 10), away(190, 60);
  slider->mouseDown(mouse(EventType::LeftMouseDown, plus));
  EXPECT_EQ(slider->doubleValue(), 11);
  clock.advance(0.1);
  clock.advance(0.1);
  // The press made the first step at once, 10 to 11, and each 0.1 of clock time added another.
  EXPECT_EQ(slider->doubleValue(), 13);

  slider->mouseDragged(mouse(EventType::LeftMouseDragged, away));
  clock.advance(0.1);
  clock.advance(0.1);
  // While the pointer is away the hold goes on but makes no steps, and the button shows its normal
  // image.
  EXPECT_EQ(slider->doubleValue(), 13);
  EXPECT_EQ(slider->increaseButton()->image(), appkit::imageNamed(QVSlider::kPlus));

  slider->mouseDragged(mouse(EventType::LeftMouseDragged, plus));
  // Coming back makes a step straight away, without waiting for the clock.
  EXPECT_EQ(slider->doubleValue(), 14);
  EXPECT_EQ(slider->increaseButton()->image(), appkit::imageNamed(QVSlider::kPlusPressed));
  EXPECT_EQ(actions, 0);

  slider->mouseUp(mouse(EventType::LeftMouseUp, plus));
  clock.advance(0.5);
  EXPECT_EQ(slider->doubleValue(), 14);
  // Four steps were made during the hold, and the owner hears of them once, on release.
  EXPECT_EQ(actions, 1);
  EXPECT_FALSE(slider->isChangingContinue());
}

TEST_F(QVSliderTest, SingleStepsClampAtTheEnds) {
  build();
  // The room left at either end is 0.05, less than a step, so the value stops at the bound instead
  // of passing it.
  setModel(0, 3, 2.95);
  slider->increase();
  EXPECT_EQ(slider->doubleValue(), 3);
  slider->setDoubleValue(0.05);
  slider->decrease();
  EXPECT_EQ(slider->doubleValue(), 0);
  clock.advance(1); // nothing held: no repeat
  EXPECT_EQ(slider->doubleValue(), 0);
}

TEST_F(QVSliderTest, TypingMovesKnobKeepsTextAndEndNormalises) {
  build(40.0);
  setModel(-100, 100, 0);
  slider->valueLabel()->setStringValue("+7");
  slider->textFieldValueWasChangedTo(7);
  // 7 on the centred scale is (7 + 50) / 100 = 0.57 of the range, and -100 + 0.57 × 200 = 14.
  EXPECT_DOUBLE_EQ(slider->doubleValue(), 14);
  // The text is left as typed while the value changes, so the user's typing is not rewritten under
  // the cursor.
  EXPECT_EQ(fieldText(), "+7");
  EXPECT_EQ(actions, 1);
  slider->textFieldValueChangingWasFinished(7);
  EXPECT_EQ(fieldText(), "+7");
  slider->valueLabel()->setStringValue("0070");
  slider->textFieldValueChangingWasFinished(70);
  // 70 would be 120 percent of the range, or 140. The value is held at 100, and finishing rewrites
  // "0070" to match it.
  EXPECT_EQ(slider->doubleValue(), 100); // clamped
  EXPECT_EQ(fieldText(), "+50");
  EXPECT_EQ(actions, 3);
}

TEST_F(QVSliderTest, ValueFieldBoundsFollowTheDisplay) {
  build(40.0);
  setModel(-2, 5, 0);
  // The limits describe what the field shows, not the model: -50…50 centred, 0…100 as a
  // percentage, and the model's own -2…5 with real values. They are fetched again after each
  // switch because the earlier result is a copy held in bounds.
  auto bounds = slider->valueLabel()->getParamsDictionaryForSlider();
  EXPECT_EQ(bounds.minValue, -50);
  EXPECT_EQ(bounds.maxValue, 50);
  EXPECT_TRUE(bounds.showNegativeValue);
  slider->setShowNegativeValue(false);
  bounds = slider->valueLabel()->getParamsDictionaryForSlider();
  EXPECT_EQ(bounds.minValue, 0);
  EXPECT_EQ(bounds.maxValue, 100);
  slider->setShowRealValue(true);
  bounds = slider->valueLabel()->getParamsDictionaryForSlider();
  EXPECT_EQ(bounds.minValue, -2);
  EXPECT_EQ(bounds.maxValue, 5);

  // Leading spaces and a sign are accepted, and reading stops at the first character that is not a
  // digit. Text without a number gives 0, and a number too large is held at the largest long long.
  EXPECT_EQ(QVSliderValueField::integerValueOfText("  -12ab"), -12);
  EXPECT_EQ(QVSliderValueField::integerValueOfText("x"), 0);
  EXPECT_EQ(QVSliderValueField::integerValueOfText("99999999999999999999999"), LLONG_MAX);
}

} // namespace
} // namespace kit
