/*
 * Exercises the kit's controls through their public calls, with hand-made mouse events and
 * off-screen rendering in place of a real window. Static helpers are checked by numbers, views by
 * the pixels they draw, and buttons by their state and the clicks they report. A button finishes
 * its set-up either when the test clock is drained or when awakeFromNib is called, so tests do one
 * of these before looking at it. Named images and the interface builder are shared by the whole
 * process, and tests that set them put them back to null at the end.
 */
#include "appkit/AppKitTestSupport.h"

#include "kit/LXButton.h"
#include "kit/LXProgressBar.h"
#include "kit/QVBackgroundGradientView.h"
#include "kit/QVBackgroundView.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "kit/QVTopBarView.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

namespace kit {
namespace {

using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;
using appkit::Size;
using appkit::testing::pixelYUp;

// Builds a single-click event. Without a window the event stands alone, which suits handlers
// called directly rather than through event dispatch.
Event mouseAt(EventType type, Point p, appkit::Window* window = nullptr, unsigned flags = 0) {
  Event::Data data;
  data.type = type;
  data.locationInWindow = p;
  data.window = window;
  data.clickCount = 1;
  data.modifierFlags = flags;
  return Event(data);
}

// ---- progress bar -------------------------------------------------------------------------

TEST(LXProgressBarTest, FillWidthFollowsValueWithSmallestFillAndFullBarAboveRange) {
  struct Case {
    double value, expected;
  };
  // On a 200-wide bar the value 1 would fill just 2 pixels, so it is raised to the smallest fill
  // of 23. Zero and below stay empty, and anything above the maximum fills the bar.
  for (const Case c :
       {Case{0, 0}, Case{-5, 0}, Case{1, 23}, Case{50, 100}, Case{100, 200}, Case{250, 200}})
    EXPECT_EQ(LXProgressBar::fillWidth(c.value, 0, 100, 200), c.expected) << c.value;
}

TEST(LXProgressBarTest, RangeChangesWaitForTheNextValue) {
  LXProgressBar bar(Rect(0, 0, 200, 12));
  bar.setDoubleValue(10);
  // The first value marked the bar for redrawing. The mark is cleared here so that the check below
  // sees the range setters alone.
  bar.setNeedsDisplay(false);
  bar.setMaxValue(20);
  bar.setMinValue(5);
  EXPECT_FALSE(bar.needsDisplay());
  bar.setDoubleValue(150); // not clamped
  EXPECT_EQ(bar.doubleValue(), 150);
  EXPECT_TRUE(bar.needsDisplay());
}

// ---- background views ---------------------------------------------------------------------

TEST(QVBackgroundViewTest, ContentModesPlaceTheBackgroundImage) {
  const Rect bounds(0, 0, 200, 200);
  // Mode 1 fits the image: the smaller of the scales 200 / 100 = 2 and 200 / 50 = 4 gives 200 by
  // 100, centred at y = 50.
  EXPECT_EQ(QVBackgroundView::backgroundImageRect(Size(100, 50), bounds, 1), Rect(0, 50, 200, 100));
  // Mode 2 covers the bounds with the larger scale, 4: the image becomes 400 by 200 and sticks out
  // by 100 on both sides.
  EXPECT_EQ(QVBackgroundView::backgroundImageRect(Size(100, 50), bounds, 2),
            Rect(-100, 0, 400, 200));
  EXPECT_EQ(QVBackgroundView::backgroundImageRect(Size(100, 50), bounds, 0), bounds);
  // An unknown mode behaves like mode 0 and stretches the image to the bounds.
  EXPECT_EQ(QVBackgroundView::backgroundImageRect(Size(100, 50), bounds, 7), bounds);
}

TEST(QVBackgroundViewTest, SameContentModeSendsNoChangeNotice) {
  QVBackgroundView view(Rect(0, 0, 50, 50));
  int notices = 0;
  view.setContentModeObserver([&](QVBackgroundView&) { ++notices; });
  view.setContentMode(1);
  view.setContentMode(1);
  EXPECT_EQ(notices, 1);
}

TEST(QVBackgroundViewTest, ColourSuppressesPatternAndFrameIsDrawnInside) {
  appkit::setImageForName("k1_test_red_tile", appkit::imageWithColor(Size(4, 4), {1, 0, 0, 1}));
  QVBackgroundView view(Rect(0, 0, 40, 40));
  view.setPatternImageName("k1_test_red_tile");
  QImage image = view.grab().toImage();
  EXPECT_EQ(pixelYUp(image, 20, 20), QColor(255, 0, 0));
  view.setBackgroundColor(appkit::Color{0, 0, 1, 1});
  view.setDrawsSelectionFrame(true);
  image = view.grab().toImage();
  EXPECT_EQ(pixelYUp(image, 20, 20), QColor(0, 0, 255));
  // A pixel on the left edge already has the frame's colour, so the frame lies within the view's
  // bounds, while the centre keeps the blue background.
  EXPECT_EQ(pixelYUp(image, 0, 20), QColor(201, 174, 110));
  appkit::setImageForName("k1_test_red_tile", nullptr);
}

// Stands in as the superview and counts the mouse events that a child passes up to it.
class ResponderProbe : public appkit::View {
public:
  using View::View;
  int rightDowns = 0, leftDowns = 0;
  void rightMouseDown(const Event&) override { ++rightDowns; }
  void mouseDown(const Event&) override { ++leftDowns; }
};

TEST(QVBackgroundViewTest, ControlClickOpensContextMenuEvenWhenTheWindowCannotMove) {
  ResponderProbe parent(Rect(0, 0, 100, 100));
  auto* view = new QVBackgroundView(Rect(0, 0, 50, 50));
  parent.addSubview(view);
  // The event has no window that could be moved, yet the control key must still turn the click
  // into a right click, which reaches the parent.
  view->mouseDown(mouseAt(EventType::LeftMouseDown, Point(5, 5), nullptr, appkit::ControlKeyMask));
  EXPECT_EQ(parent.rightDowns, 1);
  view->mouseDown(mouseAt(EventType::LeftMouseDown, Point(5, 5)));
  // A plain click is kept by the view even though it has no window to drag.
  EXPECT_EQ(parent.leftDowns, 0);
}

TEST(QVTopBarViewTest, AnswersTheFirstTopBarOfTheInterfaceOrNull) {
  EXPECT_EQ(QVTopBarView::topBarViewWithOwner(nullptr), nullptr);
  QVTopBarView::setInterfaceBuilder(
      [](void*) { return std::vector<QObject*>{new appkit::View(Rect(0, 0, 5, 5))}; });
  // An interface without a top bar gives null rather than some other view.
  EXPECT_EQ(QVTopBarView::topBarViewWithOwner(nullptr), nullptr);
  QVTopBarView::setInterfaceBuilder([](void*) {
    return std::vector<QObject*>{new appkit::View(Rect(0, 0, 5, 5)),
                                 new QVTopBarView(Rect(0, 0, 9, 9))};
  });
  // The caller owns the bar it gets back, hence the unique_ptr.
  std::unique_ptr<QVTopBarView> bar(QVTopBarView::topBarViewWithOwner(nullptr));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->frame().size, Size(9, 9));
  QVTopBarView::setInterfaceBuilder(nullptr);
}

// ---- buttons ------------------------------------------------------------------------------

TEST(QVButtonTest, WithoutItsOwnImageGetsTheThreePartFaceAtItsSize) {
  appkit::testing::TestClock clock;
  QVButton button(Rect(0, 0, 90, 24));
  button.setTitle("Done");
  // Until the queue runs, the button has neither its face nor its titles in place.
  clock.drain(); // set-up is queued
  ASSERT_TRUE(button.isInitialized());
  ASSERT_NE(button.image(), nullptr);
  EXPECT_EQ(button.image()->size(), Size(90, 24));
  EXPECT_EQ(button.defaultImage(), button.image());
  EXPECT_EQ(button.displayedTitle(), "Done");
  EXPECT_EQ(button.displayedAlternateTitle(), "Done"); // empty alternate takes the title
}

TEST(QVButtonTest, DisabledThroughItsImageShowsItDimsTheIconAndIgnoresClicks) {
  appkit::setImageForName("k1_disabled_face",
                          appkit::imageWithColor(Size(60, 20), {0.2, 0.2, 0.2, 1}));
  appkit::setImageForName("k1_icon", appkit::imageWithColor(Size(8, 8), {1, 1, 1, 1}));
  QVButton button(Rect(0, 0, 60, 20));
  button.setDisabledImageName("k1_disabled_face");
  button.setIconImageName("k1_icon");
  button.setTitle("Ok");
  button.awakeFromNib();
  int clicks = 0;
  button.setAction([&](appkit::Control&) { ++clicks; });

  button.setEnabled(false);
  EXPECT_FALSE(button.isEnabled());
  // The underlying control stays enabled while the button reports itself disabled, so the button
  // has to turn the clicks away itself.
  EXPECT_TRUE(button.isControlEnabled());
  EXPECT_EQ(button.image(), appkit::imageNamed("k1_disabled_face"));
  EXPECT_EQ(button.iconImageView()->alphaValue(), 0.5);
  button.mouseDown(mouseAt(EventType::LeftMouseDown, Point(30, 10)));
  button.mouseUp(mouseAt(EventType::LeftMouseUp, Point(30, 10)));
  EXPECT_EQ(clicks, 0);

  // The count is taken after the first change, so any redraw caused by the repeated call would
  // show.
  const int redraws = button.redrawCount();
  button.setEnabled(false); // same state: nothing happens
  EXPECT_EQ(button.redrawCount(), redraws);

  button.setEnabled(true);
  EXPECT_EQ(button.image(), button.defaultImage());
  button.mouseDown(mouseAt(EventType::LeftMouseDown, Point(30, 10)));
  button.mouseUp(mouseAt(EventType::LeftMouseUp, Point(30, 10)));
  EXPECT_EQ(clicks, 1);
  appkit::setImageForName("k1_disabled_face", nullptr);
  appkit::setImageForName("k1_icon", nullptr);
}

TEST(QVButtonTest, IconAndTitleAreCentredAsAGroup) {
  appkit::setImageForName("k1_icon16", appkit::imageWithColor(Size(16, 16), {1, 1, 1, 1}));
  QVButton button(Rect(0, 0, 120, 24));
  button.setIconImageName("k1_icon16");
  button.setTitle("Share");
  button.awakeFromNib();
  const double tw = button.font().sizeOfString("Share").width;
  // Icon and title share the middle of the button. With a title 40 wide the icon starts at ceil(60
  // - 20 - 8) + 1 = 33 and ends at 49, and the title starts at 8 + 40 + 2 = 50. The float casts
  // repeat the button's rounding; in double the ceil could land one pixel off.
  EXPECT_EQ(button.iconImageView()->frame().origin.x, std::ceil(float(60 - tw * 0.5 - 8)) + 1);
  // Centring 16 in a height of 24 would give 4; the expected place is 2.
  EXPECT_EQ(button.iconImageView()->frame().origin.y, 2);
  EXPECT_EQ(button.titleAlignment(), appkit::TextAlignment::Left);
  EXPECT_EQ(button.titleIndent(), 8 + std::round(float((120 - tw) * 0.5)) + 2);
  appkit::setImageForName("k1_icon16", nullptr);
}

TEST(LXButtonTest, DraggingOutReleasesWithoutAClickAndReleasingInsideClicks) {
  LXButton button(Rect(0, 0, 20, 20));
  button.awakeFromNib();
  int clicks = 0;
  button.setAction([&](appkit::Control&) { ++clicks; });
  button.mouseDown(mouseAt(EventType::LeftMouseDown, Point(10, 10)));
  EXPECT_EQ(button.state(), 1);
  EXPECT_TRUE(button.isHighlighted());
  // Leaving the button ends the press at once, so the release that follows finds nothing to
  // complete and sends no action.
  button.mouseExited(mouseAt(EventType::MouseExited, Point(30, 10)));
  EXPECT_EQ(button.state(), 0);
  EXPECT_FALSE(button.isHighlighted());
  button.mouseUp(mouseAt(EventType::LeftMouseUp, Point(30, 10)));
  EXPECT_EQ(clicks, 0);

  // A new press after the abandoned one must work normally; the count of 1 below comes from this
  // gesture alone.
  button.mouseDown(mouseAt(EventType::LeftMouseDown, Point(10, 10)));
  button.mouseUp(mouseAt(EventType::LeftMouseUp, Point(10, 10)));
  EXPECT_EQ(clicks, 1);
}

// ---- a look at the whole family ----------------------------------------------------------

// Set LUMI_KIT_SCREENSHOT_DIR to keep a picture of the controls for a person to look at.
TEST(ControlSkinsTest, RendersTheControlFamily) {
  appkit::testing::TestClock clock;
  QVBackgroundView panel(Rect(0, 0, 360, 200));
  panel.setBackgroundColor(appkit::Color{0.13, 0.13, 0.14, 1});
  auto* gradient = new QVBackgroundGradientView(Rect(0, 0, 360, 200));
  panel.addSubview(gradient);

  auto* slider = new QVSlider(Rect(20, 160, 300, 20));
  slider->setValueTextFieldWidthNumber(40.0);
  panel.addSubview(slider);
  // The slider is validated after it has joined the panel, and its knob again after the range and
  // value are set; the picture then shows the knob at its final place, without animation.
  slider->validateSlider();
  slider->setMinValue(-1);
  slider->setMaxValue(1);
  slider->setDoubleValue(0.3);
  slider->validateKnobPositionAnimated(false);

  auto* hovered = new QVSlider(Rect(20, 130, 300, 20));
  panel.addSubview(hovered);
  hovered->validateSlider();
  // Puts the second slider into its selected look by hand, as no pointer moves over it here.
  hovered->setSliderBarSelected(true);
  hovered->setKnobSelected();

  auto* ok = new QVButton(Rect(20, 80, 100, 24));
  ok->setTitle("Ok");
  panel.addSubview(ok);
  auto* menu = new QVButton(Rect(140, 80, 120, 24));
  menu->setTitle("Categories");
  menu->setDropDown(true);
  panel.addSubview(menu);
  // Both buttons queue their set-up, so this has to run before the panel is grabbed or they would
  // be drawn unfinished.
  clock.drain();

  auto* progress = new LXProgressBar(Rect(20, 40, 300, 12));
  progress->setDoubleValue(62);
  panel.addSubview(progress);

  const QImage image = panel.grab().toImage();
  // The fill is warm, the empty track dark.
  const QColor fill = pixelYUp(image, 60, 46), track = pixelYUp(image, 300, 46);
  // Wide margins rather than exact colours, so the shading of the fill may vary a little without
  // failing the test.
  EXPECT_GT(fill.red(), fill.blue() + 60);
  EXPECT_LT(track.red(), 80);
  if (const char* dir = std::getenv("LUMI_KIT_SCREENSHOT_DIR"))
    image.save(QString::fromUtf8(dir) + "/kit-controls.png");
}

} // namespace
} // namespace kit
