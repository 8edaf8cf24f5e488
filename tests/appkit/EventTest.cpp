/*
 * Sends Qt mouse, wheel and gesture events into a borderless window and checks the Event objects
 * that reach a recording view. The fixture places that view at (20, 20), so a window point minus
 * 20 on both axes is the location a handler should see. Mouse events go through the window, which
 * lets the tests check routing as well as translation. Click counts depend on the TestClock, so
 * tests advance it between clicks to continue or break a sequence.
 */
#include "AppKitTestSupport.h"

#include "platform/appkit/ClickCounter.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <vector>

namespace appkit {
namespace {

using testing::qtPoint;
using testing::sendMouse;
using testing::TestClock;

struct Seen {
  EventType type;
  Point location; // in the receiving view
  int clickCount;
  double pressure;
};

// The handlers do not call the base class, so an event recorded here goes no further up the view
// chain. Button events are reduced to the fields the tests compare, while wheel and gesture events
// are kept whole because their tests query many different properties.
class RecordingView : public View {
public:
  using View::View;
  std::vector<Seen> seen;
  std::vector<Event> others;

  void mouseDown(const Event& e) override { record(e); }
  void mouseDragged(const Event& e) override { record(e); }
  void mouseUp(const Event& e) override { record(e); }
  void rightMouseDown(const Event& e) override { record(e); }
  void rightMouseUp(const Event& e) override { record(e); }
  void scrollWheel(const Event& e) override { others.push_back(e); }
  void magnifyWithEvent(const Event& e) override { others.push_back(e); }
  void beginGestureWithEvent(const Event& e) override { others.push_back(e); }
  void endGestureWithEvent(const Event& e) override { others.push_back(e); }

private:
  void record(const Event& e) {
    // The location is converted on receipt, relative to this view, so a drag that has left the
    // view records values beyond its bounds.
    seen.push_back({e.type(), e.locationInView(*this), e.clickCount(), e.pressure()});
  }
};

class EventTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The counter is shared between tests. Without the reset, a click in one test could be counted
    // as a continuation of a click in the test before it.
    ClickCounter::shared().reset();
    window = std::make_unique<Window>(Rect(0, 0, 200, 200), Window::Borderless);
    view = new RecordingView(Rect(20, 20, 100, 100));
    window->contentView()->addSubview(view);
    window->show();
  }

  void click(Point yUp, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    sendMouse(*window, QEvent::MouseButtonPress, qtPoint(*window, yUp), Qt::LeftButton,
              Qt::LeftButton, modifiers);
    // Qt's held-buttons argument describes the state after the event, so the released button
    // appears as the cause but no longer as held.
    sendMouse(*window, QEvent::MouseButtonRelease, qtPoint(*window, yUp), Qt::LeftButton,
              Qt::NoButton, modifiers);
  }

  std::vector<int> downClickCounts() const {
    std::vector<int> counts;
    for (const Seen& s : view->seen)
      if (s.type == EventType::LeftMouseDown) counts.push_back(s.clickCount);
    return counts;
  }

  // Declared first so that it is built before the window and destroyed after it.
  TestClock clock;
  std::unique_ptr<Window> window;
  RecordingView* view = nullptr;
};

TEST_F(EventTest, ClickCountTellsDoubleFromTripleAndRestarts) {
  click({50, 50});
  clock.advance(0.1);
  click({51, 50});
  clock.advance(0.1);
  click({50, 51});
  clock.advance(2.0); // too late: a new sequence
  click({50, 50});
  clock.advance(0.1);
  click({80, 80}); // too far: a new sequence
  // The first three clicks are 0.1 apart and at most one unit from their neighbours, giving 1, 2,
  // 3. The pause of 2.0 and then the jump of 30 units on each axis both start again at 1.
  EXPECT_EQ(downClickCounts(), (std::vector<int>{1, 2, 3, 1, 1}));
  // The up event carries the count of its press.
  ASSERT_GE(view->seen.size(), 4u);
  // Downs and ups alternate in the list, so index 3 is the release of the second click.
  EXPECT_EQ(view->seen[3].type, EventType::LeftMouseUp);
  EXPECT_EQ(view->seen[3].clickCount, 2);
}

TEST_F(EventTest, DragAndUpGoToTheViewThatGotTheDown) {
  // Covers x 130 to 190 and y 20 to 120, so the drag and the release at (150, 60) happen over this
  // view although the press did not.
  auto* other = new RecordingView(Rect(130, 20, 60, 100));
  window->contentView()->addSubview(other);
  sendMouse(*window, QEvent::MouseButtonPress, qtPoint(*window, {40, 50}), Qt::LeftButton,
            Qt::LeftButton);
  // A move has no button that caused it; the held left button is what makes it a drag.
  sendMouse(*window, QEvent::MouseMove, qtPoint(*window, {150, 60}), Qt::NoButton, Qt::LeftButton);
  sendMouse(*window, QEvent::MouseButtonRelease, qtPoint(*window, {150, 60}), Qt::LeftButton,
            Qt::NoButton);
  EXPECT_TRUE(other->seen.empty());
  ASSERT_EQ(view->seen.size(), 3u);
  EXPECT_EQ(view->seen[0].type, EventType::LeftMouseDown);
  EXPECT_EQ(view->seen[0].location, (Point{20, 30}));
  EXPECT_EQ(view->seen[0].pressure, 1.0);
  EXPECT_EQ(view->seen[1].type, EventType::LeftMouseDragged);
  // 150 - 20 = 130 and 60 - 20 = 40, past the view's width of 100.
  EXPECT_EQ(view->seen[1].location, (Point{130, 40})); // outside the view, in its coordinates
  EXPECT_EQ(view->seen[1].pressure, 1.0);
  EXPECT_EQ(view->seen[2].type, EventType::LeftMouseUp);
  EXPECT_EQ(view->seen[2].pressure, 0.0);
}

TEST_F(EventTest, RightClickAndControlClickAreRightMouseDown) {
  sendMouse(*window, QEvent::MouseButtonPress, qtPoint(*window, {40, 50}), Qt::RightButton,
            Qt::RightButton);
  sendMouse(*window, QEvent::MouseButtonRelease, qtPoint(*window, {40, 50}), Qt::RightButton,
            Qt::NoButton);
  clock.advance(1.0);
  click({40, 50}, Qt::MetaModifier); // the Control key of the event model
  ASSERT_EQ(view->seen.size(), 4u);
  EXPECT_EQ(view->seen[0].type, EventType::RightMouseDown);
  EXPECT_EQ(view->seen[1].type, EventType::RightMouseUp);
  EXPECT_EQ(view->seen[2].type, EventType::RightMouseDown);
  EXPECT_EQ(view->seen[3].type, EventType::RightMouseUp);
}

TEST_F(EventTest, UnhandledEventsPassToTheSuperview) {
  auto* child = new View(Rect(10, 10, 20, 20)); // handles nothing itself
  view->addSubview(child);
  // The child covers 30 to 50 on both axes in the window, so the click lands on it first. The
  // superview then records 35 - 20 = 15 in its own coordinates, not the child's.
  click({35, 35});
  ASSERT_EQ(view->seen.size(), 2u);
  EXPECT_EQ(view->seen[0].type, EventType::LeftMouseDown);
  EXPECT_EQ(view->seen[0].location, (Point{15, 15}));
}

TEST_F(EventTest, WheelDeltasAndGestures) {
  const QPointF at = qtPoint(*window, {50, 50});
  const QPointF global = window->mapToGlobal(at);
  // Carries only a pixel delta, as a trackpad does, with a scroll phase and the inverted flag set;
  // the next event carries only an angle delta, as a wheel with notches does.
  QWheelEvent precise(at, global, QPoint(0, 12), QPoint(0, 0), Qt::NoButton, Qt::NoModifier,
                      Qt::ScrollUpdate, true);
  QWheelEvent notch(at, global, QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // Wheel events go to the native window so that Qt finds the widget under the point. The gestures
  // below are sent straight to the view and therefore need a position already mapped into it.
  QCoreApplication::sendEvent(window->windowHandle(), &precise);
  QCoreApplication::sendEvent(window->windowHandle(), &notch);
  const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
  const QPointF local = view->mapFrom(window.get(), at);
  QNativeGestureEvent begin(Qt::BeginNativeGesture, device, 2, local, at, global, 0, {});
  QNativeGestureEvent zoom(Qt::ZoomNativeGesture, device, 2, local, at, global, 0.2, {});
  QNativeGestureEvent end(Qt::EndNativeGesture, device, 2, local, at, global, 0, {});
  QCoreApplication::sendEvent(view, &begin);
  QCoreApplication::sendEvent(view, &zoom);
  QCoreApplication::sendEvent(view, &end);

  ASSERT_EQ(view->others.size(), 5u);
  const Event& first = view->others[0];
  EXPECT_EQ(first.type(), EventType::ScrollWheel);
  EXPECT_TRUE(first.hasPreciseScrollingDeltas());
  EXPECT_TRUE(first.isDirectionInvertedFromDevice());
  EXPECT_EQ(first.scrollingDeltaY(), 12);
  EXPECT_EQ(first.phase(), EventPhaseChanged);
  const Event& second = view->others[1];
  EXPECT_FALSE(second.hasPreciseScrollingDeltas());
  EXPECT_FALSE(second.isDirectionInvertedFromDevice());
  // Qt reports 120 angle units for one notch of a common wheel, so -240 becomes -2 lines.
  EXPECT_EQ(second.deltaY(), -2);
  EXPECT_EQ(view->others[2].type(), EventType::BeginGesture);
  EXPECT_EQ(view->others[3].type(), EventType::Magnify);
  EXPECT_DOUBLE_EQ(view->others[3].magnification(), 0.2);
  EXPECT_EQ(view->others[4].type(), EventType::EndGesture);
}

} // namespace
} // namespace appkit
