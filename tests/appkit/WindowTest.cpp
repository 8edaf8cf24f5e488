/*
 * Drives windows through their public calls and simulated mouse events, then checks what the user
 * and the observers would notice. It covers a modal run, a close that the delegate can refuse,
 * dimming that blocks clicks, and dragging by the background. Counters captured by reference in
 * callbacks record how often something happened, so the order of registering, acting and checking
 * matters.
 */
#include "AppKitTestSupport.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Control.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowDelegate.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace appkit {
namespace {

using testing::qtPoint;
using testing::sendMouse;

TEST(WindowTest, ModalRunEndsWithTheCodeOfTheStoppingCall) {
  Window window(Rect(0, 0, 100, 100), Window::Borderless);
  Application& app = Application::sharedApplication();
  Window* seenModal = nullptr;
  // This is scheduled first because runModalForWindow does not return until the run is stopped.
  // The callback fires while the run is active, which is also the only time modalWindow can be
  // observed here.
  performAfter(window, "stop", 0.01, [&] {
    seenModal = app.modalWindow();
    app.stopModalWithCode(7);
  });
  EXPECT_EQ(app.runModalForWindow(window), 7);
  EXPECT_EQ(seenModal, &window);
  EXPECT_FALSE(app.isRunningModal());
  app.stopModal(); // nothing running: ignored
}

TEST(WindowTest, CloseAsksTheDelegateAndPostsWillCloseOnce) {
  struct Delegate : WindowDelegate {
    bool allow = false;
    int willClose = 0;
    bool windowShouldClose(Window&) override { return allow; }
    void windowWillClose(Window&) override { ++willClose; }
  } delegate;
  Window window(Rect(0, 0, 100, 100));
  window.setDelegate(&delegate);
  window.show();
  int posts = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      kWindowWillCloseNotification, &window, [&](const foundation::Notification&) { ++posts; });

  // The delegate refuses, so the window stays up and nothing is posted.
  window.performClose();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(posts, 0);
  delegate.allow = true;
  window.performClose();
  EXPECT_FALSE(window.isVisible());
  // The delegate call and the notification report the same close, once each. The refused attempt
  // added to neither.
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(delegate.willClose, 1);
}

TEST(WindowTest, DimmingSwallowsClicksUntilRemoved) {
  Window window(Rect(0, 0, 100, 100), Window::Borderless);
  int clicks = 0;
  struct Clickable : Control {
    using Control::Control;
    // Acting on the press alone keeps the count simple: one delivered press is one click, and the
    // release adds nothing.
    void mouseDown(const Event&) override { performClick(); }
  };
  auto* clickable = new Clickable(Rect(10, 10, 80, 80));
  clickable->setAction([&](Control&) { ++clicks; });
  window.contentView()->addSubview(clickable);
  window.show();
  // The point (50, 50) lies inside the control, which covers 10 to 90 both ways. The last argument
  // is the set of buttons still held, so it is empty on release.
  auto click = [&] {
    sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, {50, 50}), Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, {50, 50}), Qt::LeftButton,
              Qt::NoButton);
  };
  click();
  window.setDimmed(true);
  EXPECT_TRUE(window.isDimmed());
  click();
  window.setDimmed(false);
  click();
  // Only the first and third clicks count; the one sent while dimmed never reached the action.
  EXPECT_EQ(clicks, 2);
  clickable->setEnabled(false);
  click();
  // A disabled control does not run its action either, so the count stays at 2.
  EXPECT_EQ(clicks, 2);
}

TEST(WindowTest, DraggingTheBackgroundMovesTheWindowAndPostsDidMove) {
  Window window(Rect(100, 100, 120, 80), Window::Borderless);
  window.setMovableByWindowBackground(true);
  window.show();
  // Events left over from showing the window are handled before the observer exists. Otherwise one
  // of them could satisfy the check for a move without any drag.
  QCoreApplication::processEvents();
  int moves = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      kWindowDidMoveNotification, &window, [&](const foundation::Notification&) { ++moves; });
  const Rect before = window.frame();
  // The pointer goes 30 right and 20 up; the cursor position the platform reports stays put.
  sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, {10, 10}), Qt::LeftButton,
            Qt::LeftButton);
  sendMouse(window, QEvent::MouseMove, qtPoint(window, {40, 30}), Qt::NoButton, Qt::LeftButton);
  // The window came along: the pointer is over the same spot of it as at the press.
  sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, {10, 10}), Qt::LeftButton,
            Qt::NoButton);
  QCoreApplication::processEvents();
  // Window frames are y-up, so moving the pointer up by 20 adds 20 to the origin.
  EXPECT_EQ(window.frame().origin, (Point{before.minX() + 30, before.minY() + 20}));
  // The number of posts for one drag is left open; at least one is required.
  EXPECT_GT(moves, 0);
  // The location follows the events sent to the window, and is relative to its new position.
  EXPECT_EQ(window.mouseLocationOutsideOfEventStream(), (Point{10, 10}));
}

} // namespace
} // namespace appkit
