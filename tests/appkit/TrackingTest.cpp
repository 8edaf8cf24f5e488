/*
 * Moves the pointer through a window and checks which enter, exit and move events a view receives
 * and which cursor is shown. The tracking tests compare a text log, so they check the order of
 * events as well as their presence. Views sit at (50, 50), so a window point minus 50 gives the
 * point to compare with a tracking or cursor rectangle. Both kinds of region react to crossings,
 * so each result depends on where the pointer was before.
 */
#include "AppKitTestSupport.h"

#include "platform/appkit/Cursor.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/TrackingArea.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <string>

namespace appkit {
namespace {

using testing::qtPoint;
using testing::sendMouse;
using testing::TestClock;

class TrackingOwner : public View {
public:
  using View::View;
  std::string log;
  void mouseEntered(const Event& e) override { log += "enter" + tagOf(e) + " "; }
  void mouseExited(const Event& e) override { log += "exit" + tagOf(e) + " "; }
  void mouseMoved(const Event&) override { log += "move "; }
  void mouseDown(const Event&) override { log += "down "; }
  void mouseUp(const Event&) override { log += "up "; }

private:
  // Tells the two mechanisms apart: an event from a TrackingArea carries that area, one from a
  // tracking rectangle carries a number. The comparison is printed as 1 or 0, so the log does not
  // depend on the actual number.
  static std::string tagOf(const Event& e) {
    return e.trackingArea() ? "(area)" : "(" + std::to_string(e.trackingNumber() > 0) + ")";
  }
};

class TrackingTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = std::make_unique<Window>(Rect(0, 0, 200, 200), Window::Borderless);
    owner = new TrackingOwner(Rect(50, 50, 100, 100));
    window->contentView()->addSubview(owner);
    window->show();
    // Starts the pointer outside the owner, so that the first move into a region is a real
    // crossing.
    move({10, 10}, Qt::NoButton);
  }
  void move(Point yUp, Qt::MouseButtons buttons) {
    sendMouse(*window, QEvent::MouseMove, qtPoint(*window, yUp), Qt::NoButton, buttons);
  }
  void press(Point yUp) {
    sendMouse(*window, QEvent::MouseButtonPress, qtPoint(*window, yUp), Qt::LeftButton,
              Qt::LeftButton);
  }
  void release(Point yUp) {
    sendMouse(*window, QEvent::MouseButtonRelease, qtPoint(*window, yUp), Qt::LeftButton,
              Qt::NoButton);
  }

  TestClock clock;
  std::unique_ptr<Window> window;
  TrackingOwner* owner = nullptr;
};

TEST_F(TrackingTest, TrackingRectReportsAnExitDuringADrag) {
  owner->addTrackingRect(Rect(0, 0, 50, 50), owner, nullptr, false);
  move({60, 60}, Qt::NoButton);
  press({60, 60});
  // In the owner this is (70, 70): outside the tracked rectangle but still inside the view.
  move({120, 120}, Qt::LeftButton); // still held: leaving the rectangle is reported now
  EXPECT_EQ(owner->log, "enter(1) down exit(1) ");
  release({120, 120});
  EXPECT_EQ(owner->log, "enter(1) down exit(1) up ");
}

TEST_F(TrackingTest, AreasReportDuringDragsOnlyWhenAsked) {
  auto plain = std::make_shared<TrackingArea>(Rect(0, 0, 50, 50),
                                              TrackingArea::MouseEnteredAndExited, owner);
  owner->addTrackingArea(plain);
  move({60, 60}, Qt::NoButton);
  press({60, 60});
  move({120, 120}, Qt::LeftButton);
  EXPECT_EQ(owner->log, "enter(area) down ");
  release({120, 120}); // the exit catches up as the button comes up
  EXPECT_EQ(owner->log, "enter(area) down exit(area) up ");

  owner->log.clear();
  // Leaves the second area as the only one reporting. The pointer is at (120, 120), outside the
  // rectangle, so the next move enters it afresh.
  owner->removeTrackingArea(plain.get());
  owner->addTrackingArea(std::make_shared<TrackingArea>(
      Rect(0, 0, 50, 50),
      TrackingArea::MouseEnteredAndExited | TrackingArea::EnabledDuringMouseDrag, owner));
  move({60, 60}, Qt::NoButton);
  press({60, 60});
  move({120, 120}, Qt::LeftButton);
  EXPECT_EQ(owner->log, "enter(area) down exit(area) ");
  release({120, 120});
}

TEST_F(TrackingTest, AssumeInsideAndMovedEvents) {
  owner->addTrackingArea(std::make_shared<TrackingArea>(
      Rect(0, 0, 50, 50),
      TrackingArea::MouseEnteredAndExited | TrackingArea::MouseMoved | TrackingArea::AssumeInside,
      owner));
  // AssumeInside makes the area begin as if the pointer were in it, so this first move outside
  // logs an exit with no enter before it.
  move({20, 20}, Qt::NoButton); // outside: the assumed inside ends with an exit
  // Logs both the enter and a move, which is why two moves inside the area give two "move"
  // entries.
  move({60, 60}, Qt::NoButton);
  move({70, 70}, Qt::NoButton);
  EXPECT_EQ(owner->log, "exit(area) enter(area) move move ");
}

class CursorView : public View {
public:
  using View::View;
  Cursor::Ref left = Cursor::openHandCursor();
  Cursor::Ref right = Cursor::crosshairCursor();
  // Stays null until a test sets it, and resetCursorRects skips it then, so it has to be set
  // before the rectangles are built.
  Cursor::Ref corner;
  void resetCursorRects() override {
    addCursorRect(Rect(0, 0, 50, 100), left);
    addCursorRect(Rect(50, 0, 50, 100), right);
    if (corner) addCursorRect(Rect(40, 40, 20, 20), corner); // added last: wins
  }
};

TEST_F(TrackingTest, CursorRectsChooseTheCursorByPosition) {
  auto* view = new CursorView(Rect(50, 50, 100, 100));
  view->corner = Cursor::create(imageWithColor({16, 16}, {1, 0, 0, 1}), {8, 8});
  window->contentView()->addSubview(view);
  window->invalidateCursorRectsForView(view);
  // Runs pending main-loop work before the first move, so the rectangles are in place when the
  // pointer arrives.
  clock.drain();

  move({60, 60}, Qt::NoButton);
  EXPECT_EQ(Cursor::currentCursor(), view->left);
  move({140, 60}, Qt::NoButton);
  EXPECT_EQ(Cursor::currentCursor(), view->right);
  // This is (50, 50) in the view, inside both the right half and the corner rectangle; the later
  // one decides.
  move({100, 100}, Qt::NoButton);
  EXPECT_EQ(Cursor::currentCursor(), view->corner);
  move({10, 10}, Qt::NoButton);
  EXPECT_EQ(Cursor::currentCursor(), Cursor::arrowCursor());

  // A cursor set by hand stays until a rectangle is crossed; disabled rectangles do nothing.
  window->disableCursorRects();
  // Moves into the left half while rectangles are disabled, so the arrow stays although the
  // pointer is now over that area.
  move({60, 60}, Qt::NoButton);
  EXPECT_EQ(Cursor::currentCursor(), Cursor::arrowCursor());
  window->enableCursorRects();
  Cursor::closedHandCursor()->set();
  // The first move after enabling counts as entering the left rectangle, so it replaces the closed
  // hand set just before.
  move({61, 61}, Qt::NoButton);
  EXPECT_EQ(Cursor::currentCursor(), view->left);
  Cursor::closedHandCursor()->set();
  // Still within the same rectangle as the last move, so nothing is crossed and the cursor set by
  // hand remains.
  move({62, 62}, Qt::NoButton);
  EXPECT_EQ(Cursor::currentCursor(), Cursor::closedHandCursor());
  // Leaves the rectangle so that the closed hand does not remain as the current cursor after the
  // test.
  move({10, 10}, Qt::NoButton);
}

} // namespace
} // namespace appkit
