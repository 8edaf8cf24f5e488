/*
 * Exercises two small controls, a scroll bar and a row of page dots, first through their geometry
 * functions and then with mouse events sent to a real window. Window points are written with y
 * pointing up and converted for Qt just before sending. Actions and observers append to local
 * lists, so the tests can check both what was reported and what was not. A version comparison
 * helper is covered as well.
 */
#include "../appkit/AppKitTestSupport.h"

#include "kit/QVPageControl.h"
#include "kit/QVScroller.h"

#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

using appkit::Point;
using appkit::Rect;
using appkit::Size;
using appkit::testing::qtPoint;
using appkit::testing::sendMouse;

// Qt describes the buttons as they are after the event, so the press lists the left button as held
// and the release lists none.
void click(appkit::Window& window, Point yUp) {
  sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, yUp), Qt::LeftButton, Qt::LeftButton);
  sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, yUp), Qt::LeftButton, Qt::NoButton);
}

TEST(QVScrollerTest, PartsFollowValueAndProportionAlongEitherAxis) {
  QVScroller horizontal(Rect(0, 0, 200, 18));
  horizontal.setKnobProportion(0.25);
  horizontal.setDoubleValue(0.5);
  EXPECT_FALSE(horizontal.isVertical());
  // The knob is 0.25 * 200 = 50 long, which leaves 150 points of travel; value 0.5 puts it at 75.
  // Points before 75 belong to the decrement page and points beyond 125 to the increment page.
  EXPECT_EQ(horizontal.rectForPart(QVScroller::Part::Knob), Rect(75, 0, 50, 18));
  EXPECT_EQ(horizontal.testPart({10, 9}), QVScroller::Part::DecrementPage);
  EXPECT_EQ(horizontal.testPart({190, 9}), QVScroller::Part::IncrementPage);
  EXPECT_EQ(horizontal.testPart({100, 9}), QVScroller::Part::Knob);

  // A vertical bar is flipped: value 0 puts the knob at the top (low y).
  QVScroller vertical(Rect(0, 0, 18, 100));
  vertical.setKnobProportion(0.5);
  vertical.setDoubleValue(2.0); // clamped
  EXPECT_DOUBLE_EQ(vertical.doubleValue(), 1.0);
  EXPECT_TRUE(vertical.isFlipped());
  // The knob is half of 100 long and the value was clamped to 1, so it sits at the far end of its
  // 50 points of travel.
  EXPECT_EQ(vertical.rectForPart(QVScroller::Part::Knob), Rect(0, 50, 18, 50));
  EXPECT_EQ(QVScroller::scrollerWidth(), 13.0);
}

TEST(QVScrollerTest, DraggingTheKnobAndClickingTheSlotReportTheirParts) {
  appkit::Window window(Rect(0, 0, 220, 40), appkit::Window::Borderless);
  auto* scroller = new QVScroller(Rect(10, 10, 200, 18));
  scroller->setKnobProportion(0.25);
  window.contentView()->addSubview(scroller);
  window.show();
  std::vector<QVScroller::Part> parts;
  // hitPart is read inside the action, because it describes the click being handled and the next
  // one replaces it.
  scroller->setAction([&](appkit::Control&) { parts.push_back(scroller->hitPart()); });

  // Knob at 0 covers x 10..60 in the window: drag it 75 points right (half the travel).
  sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, {20, 19}), Qt::LeftButton,
            Qt::LeftButton);
  sendMouse(window, QEvent::MouseMove, qtPoint(window, {95, 19}), Qt::NoButton, Qt::LeftButton);
  sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, {95, 19}), Qt::LeftButton,
            Qt::NoButton);
  EXPECT_NEAR(scroller->doubleValue(), 0.5, 1e-9);
  // After the drag the knob covers window x 85 to 135, so 200 falls behind it and 15 in front of
  // it. The whole drag, with its single move, adds one Knob entry to the list.
  click(window, {200, 19});
  click(window, {15, 19});
  EXPECT_EQ(parts,
            (std::vector<QVScroller::Part>{QVScroller::Part::Knob, QVScroller::Part::IncrementPage,
                                           QVScroller::Part::DecrementPage}));

  // Disabled (as loaded from a window file): the back image covers it and clicks do nothing.
  scroller->awakeFromNib();
  EXPECT_EQ(scroller->frame().size.height, QVScroller::kThickness);
  ASSERT_NE(scroller->backSubview(), nullptr);
  EXPECT_TRUE(scroller->backSubview()->isHidden());
  scroller->setEnabled(false);
  EXPECT_FALSE(scroller->backSubview()->isHidden());
  click(window, {200, 19});
  EXPECT_EQ(parts.size(), 3u);
}

TEST(QVScrollerTest, VersionComparisonIsNumericPerComponent) {
  // The platform reports 10.9: later than 10.7.0 even though "9" < "10" would not be.
  EXPECT_EQ(currentVersionCompare("10.7.0"), 1);
  EXPECT_EQ(currentVersionCompare("10.9"), 0);
  // As numbers 9 is less than 10, whereas a text comparison would put "10.10" before "10.9".
  EXPECT_EQ(currentVersionCompare("10.10"), -1);
}

TEST(QVPageControlTest, DotsAreTwoPointsApartAndOnlyDotsTakeClicks) {
  const Size dot{10, 10};
  // Dots repeat every 12 points: four dots and three gaps make 4 * 10 + 3 * 2 = 46, and dot 2
  // starts at 24. So 13 is inside dot 1, 11 is in the gap from 10 to 12, and 47 is past the last
  // dot; the latter two give -1.
  EXPECT_EQ(pageDotsSize(4, dot), (Size{46, 10}));
  EXPECT_EQ(pageDotRect(2, dot), Rect(24, 0, 10, 10));
  EXPECT_EQ(pageDotAt({13, 5}, 4, dot), 1);
  EXPECT_EQ(pageDotAt({11, 5}, 4, dot), -1);
  EXPECT_EQ(pageDotAt({47, 5}, 4, dot), -1);

  appkit::Window window(Rect(0, 0, 60, 20), appkit::Window::Borderless);
  auto* control = new QVPageControl(Rect(0, 0, 46, 10));
  control->setBackgroundImage(appkit::imageWithColor(dot, appkit::Color::white()));
  window.contentView()->addSubview(control);
  window.show();
  std::vector<std::string> changes;
  // Registered before the item count is set, so that change is the first one recorded.
  control->addObserver([&](const std::string& key) { changes.push_back(key); });
  control->setNumberOfItems(4);
  EXPECT_EQ(control->intrinsicContentSize(), (Size{46, 10}));
  int actions = 0;
  control->setAction([&](appkit::Control&) { ++actions; });

  // The control sits at the window's origin, so window points equal its own. This one hits the gap
  // after dot 0 and must neither select nor fire the action.
  click(window, {11, 5});
  EXPECT_EQ(actions, 0);
  click(window, {13, 5});
  EXPECT_EQ(control->selectedIndex(), 1);
  EXPECT_EQ(actions, 1);
  control->setSelectedIndex(1); // unchanged: no announcement
  EXPECT_EQ(changes, (std::vector<std::string>{"numberOfItems", "selectedIndex"}));
}

} // namespace
} // namespace kit
