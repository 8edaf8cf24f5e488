/*
 * Opens a pop-over list in a borderless window and checks its size and place, its highlight, and
 * the ways it is chosen from and closed. One object answers as both data source and delegate: it
 * supplies the rows and limits, and records choices and release requests. A choice is reported at
 * once, but the request to release the pop-over arrives when the test clock is drained, so tests
 * must drain it before they count releases. Some events are sent through the window to cover
 * routing, others go straight to the pop-over's handlers.
 */
#include "appkit/AppKitTestSupport.h"

#include "kit/LXView.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewCell.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace kit {
namespace {

using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;
using appkit::testing::TestClock;

// Tests change these fields before open() to shape the list. deleteOnRelease is read when the
// request arrives, so it can also be set while a pop-over is open.
struct Rows : QVPopoverViewDataSource, QVPopoverViewDelegate {
  int64_t cellHeight = 30, width = 150, selected = 1, maxHeight = 700;
  std::vector<std::string> names{"Original", "Square", "4 x 3", "16 x 9", "Golden"};
  std::vector<int64_t> chosen;
  int releases = 0;
  bool deleteOnRelease = false;

  int64_t qvPopoverViewTableCellHeight() override { return cellHeight; }
  int64_t qvPopoverViewTableViewWidth() override { return width; }
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override { return names; }
  int64_t qvPopoverViewSelectedCellIndex() override { return selected; }
  int64_t qvPopoverViewMaxPopoverHeight() override { return maxHeight; }
  appkit::Font qvPopoverViewFont() override { return appkit::Font::fontWithName("Helvetica", 13); }
  void qvPopoverViewDidSelectCellAtIndex(QVLXPopoverView&, int64_t row) override {
    chosen.push_back(row);
  }
  void qvPopoverViewWantsRelease(QVLXPopoverView& popover, bool) override {
    ++releases;
    // After this the fixture's popover pointer dangles, so a test that sets the flag must not
    // touch it once the clock has been drained.
    if (deleteOnRelease) delete &popover;
  }
  bool qvPopoverViewHasBottomSeparatorAtIndex(QVLXPopoverView&, int64_t row) override {
    return row == 0;
  }
};

class PopoverTest : public ::testing::Test {
protected:
  // The image library is looked up by name and outlives a single test, so the images registered
  // here are withdrawn again in TearDown by setting null.
  void SetUp() override {
    for (const char* name :
         {QVPopoverViewCell::kCheckImage, QVPopoverViewCell::kCheckOnHighlightImage,
          QVLXPopoverView::kSeparatorImage})
      appkit::setImageForName(name, appkit::imageWithColor({11, 2}, appkit::Color::white()));
    window.show();
  }
  void TearDown() override {
    for (const char* name :
         {QVPopoverViewCell::kCheckImage, QVPopoverViewCell::kCheckOnHighlightImage,
          QVLXPopoverView::kSeparatorImage})
      appkit::setImageForName(name, nullptr);
  }

  // show() comes last, when the source, the delegate and the window are all in place. The call
  // overwrites popover without deleting the earlier one, so a test that opens several deletes each
  // before the next.
  QVLXPopoverView* open(Point origin = {100, 200}) {
    popover = new QVLXPopoverView(window.contentView()->frame(), origin);
    popover->setDataSource(&rows);
    popover->setDelegate(&rows);
    window.contentView()->addSubview(popover);
    popover->show();
    return popover;
  }
  Rect list() const { return popover->scrollView()->frame(); }
  // A point in row `row` of the list, in window coordinates.
  Point inRow(int64_t row) const {
    QVPopoverTableView* table = popover->tableView();
    const Rect r = table->rectOfRow(row);
    // A null target view means window coordinates. For a row that is scrolled out of view the
    // point lies outside the list.
    return table->convertPointToView({r.midX(), r.midY()}, nullptr);
  }
  // Builds an event by hand for calling a handler directly, without Qt's routing.
  Event event(EventType type, Point inWindow) {
    Event::Data data;
    data.type = type;
    data.window = &window;
    data.locationInWindow = inWindow;
    return Event(data);
  }

  // Members are destroyed in reverse order: the window goes first, while the rows that an open
  // pop-over points to, and the clock, still exist.
  TestClock clock;
  Rows rows;
  appkit::Window window{Rect(0, 0, 400, 1000), appkit::Window::Borderless};
  QVLXPopoverView* popover = nullptr;
};

TEST_F(PopoverTest, ListSizeAndPlace) {
  struct Case {
    size_t rowCount;
    int64_t maxHeight;
    Rect frame;
  };
  // A row takes 29 points, its height of 27 and 2 more: 5 × 29 = 145, and 10 × 29 = 290. Thirty
  // rows would need 870, so the limit of 670 applies.
  const Case cases[] = {
      {5, 700, Rect(100, 200, 150, 157)},  // content 145 + 12
      {10, 700, Rect(100, 200, 150, 290)}, // ten rows get no padding
      {10, 600, Rect(100, 0, 150, 290)},   // opens 200 lower
      {30, 670, Rect(100, 200, 150, 670)}, // capped, scrolls
  };
  for (const Case& c : cases) {
    rows.names.assign(c.rowCount, "Row");
    rows.maxHeight = c.maxHeight;
    open();
    EXPECT_EQ(list(), c.frame) << c.rowCount << " rows, max " << c.maxHeight;
    EXPECT_EQ(popover->tableViewOrigin(), c.frame.origin);
    // The source asks for 30, and the table's rows come out 3 lower.
    EXPECT_EQ(popover->tableView()->rowHeight(), 27);
    delete popover;
  }
}

// A list that would reach past the window's edge moves in, and one taller than the window
// gets its height: none of it lies where the mouse cannot go.
TEST_F(PopoverTest, TheListStaysWithinTheWindow) {
  struct Case {
    size_t rowCount;
    int64_t maxHeight;
    Point origin;
    Rect frame;
  };
  // The list keeps its size and is moved just far enough: 900 + 157 passes 1000, so y becomes 1000
  // - 157 = 843, and 300 + 150 passes 400, so x becomes 250. Forty rows need 1160, which the limit
  // of 1200 would allow but the window's 1000 does not.
  const Case cases[] = {
      {5, 700, {100, 900}, Rect(100, 843, 150, 157)},  // past the top
      {10, 700, {100, -400}, Rect(100, 0, 150, 290)},  // past the bottom
      {10, 700, {300, 200}, Rect(250, 200, 150, 290)}, // past the right edge
      {40, 1200, {100, 500}, Rect(100, 0, 150, 1000)}, // taller than the window
  };
  for (const Case& c : cases) {
    rows.names.assign(c.rowCount, "Row");
    rows.maxHeight = c.maxHeight;
    open(c.origin);
    EXPECT_EQ(list(), c.frame) << c.rowCount << " rows at " << c.origin.x << ", " << c.origin.y;
    EXPECT_EQ(popover->tableViewOrigin(), c.frame.origin);
    delete popover;
  }
}

// Forty rows in a list that shows some of them: the wheel brings each into view and a click
// chooses it; the arrow keys walk the highlight down and back, scrolling, and Return chooses.
TEST_F(PopoverTest, EveryRowOfALongListCanBeReachedByWheelClickAndKeys) {
  rows.names.clear();
  for (int i = 0; i < 40; ++i)
    rows.names.push_back("Album " + std::to_string(i + 1));
  rows.selected = 0;
  // Forty rows need 40 × 29 = 1160 points, more than this limit, so part of the list is always out
  // of view.
  rows.maxHeight = 800;
  open({100, 900});
  const Rect shown = list();
  ASSERT_LT(shown.size.height, popover->tableView()->frame().size.height) << "the list scrolls";
  // On view: within the part of the list that the clip view shows.
  const auto visible = [&](int64_t row) {
    const appkit::ClipView* clip = popover->scrollView()->contentView();
    const Rect onView = clip->convertRectToView(clip->bounds(), nullptr);
    const Point centre = inRow(row);
    // The 2 points of margin keep a click on the row's centre clear of the clip view's edge.
    return centre.y > onView.minY() + 2 && centre.y < onView.maxY() - 2;
  };
  const auto wheel = [&](int notches) {
    const QPointF at = appkit::testing::qtPoint(window, {shown.midX(), shown.midY()});
    // Qt gives wheel turns in eighths of a degree, and 120 is one notch of a common mouse. A
    // positive value scrolls towards the top.
    QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
  };
  for (int64_t row = 0; row < 40; ++row) {
    SCOPED_TRACE(row);
    // Window y grows upwards, so a row below the middle of the list has the smaller y and needs a
    // negative turn. The limit of 200 turns makes an unreachable row fail the assertion below
    // instead of looping for ever.
    for (int i = 0; i < 200 && !visible(row); ++i)
      wheel(inRow(row).y < shown.midY() ? -1 : 1);
    ASSERT_TRUE(visible(row));
    // The point is worked out again after the scrolling, which has moved the row.
    const QPointF at = appkit::testing::qtPoint(window, inRow(row));
    appkit::testing::sendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton,
                               Qt::LeftButton);
    appkit::testing::sendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton,
                               Qt::NoButton);
    ASSERT_FALSE(rows.chosen.empty());
    // The clock is not drained in this loop, so no release request comes between clicks and the
    // same pop-over serves all forty rows.
    EXPECT_EQ(rows.chosen.back(), row);
  }
  delete popover;

  rows.chosen.clear();
  open({100, 900});
  const auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(popover, &event);
  };
  // Row 0 is the selected one, so the first press of Down leads to row 1.
  for (int64_t row = 1; row < 40; ++row) {
    press(Qt::Key_Down);
    ASSERT_EQ(popover->trackingCellIndex(), row);
    EXPECT_TRUE(visible(row)) << row;
  }
  press(Qt::Key_Home);
  EXPECT_EQ(popover->trackingCellIndex(), 0);
  EXPECT_TRUE(visible(0));
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_EQ(rows.chosen, (std::vector<int64_t>{1}));
  clock.drain();
  // The count was not reset between the two pop-overs. The first was deleted before the clock was
  // drained, and its pending release must not arrive.
  EXPECT_EQ(rows.releases, 1);
}

TEST_F(PopoverTest, TheChoiceIsCheckedAndTheRowUnderTheMouseHighlighted) {
  open();
  QVPopoverViewCell* checked = popover->cellForRow(1);
  QVPopoverViewCell* other = popover->cellForRow(3);
  EXPECT_TRUE(checked->isChecked());
  EXPECT_EQ(checked->checkImageView()->image(), appkit::imageNamed("check_b"));
  EXPECT_FALSE(other->isChecked());
  EXPECT_EQ(other->checkImageView()->image(), nullptr);
  EXPECT_EQ(popover->tableView()->selectedRow(), 1);
  EXPECT_EQ(window.firstResponder(), popover);
  EXPECT_TRUE(window.acceptsMouseMovedEvents());

  popover->mouseMoved(event(EventType::MouseMoved, inRow(3)));
  EXPECT_EQ(popover->trackingCellIndex(), 3);
  EXPECT_TRUE(other->isSelected());
  EXPECT_EQ(other->textColor(), appkit::Color::black());
  EXPECT_EQ(other->backgroundView()->backgroundColor(), QVPopoverViewCell::highlightColor());

  // Below the last row: no row, the highlight stays.
  const Rect table = popover->tableView()->frame();
  // Five rows fill 145 of the 157 points, which leaves a strip of 12 under the last row. The point
  // 2 above the list's lower edge falls in that strip.
  ASSERT_GT(table.size.height, popover->tableView()->rectOfRow(4).maxY());
  popover->mouseMoved(event(EventType::MouseMoved, Point{list().midX(), list().minY() + 2}));
  EXPECT_EQ(popover->trackingCellIndex(), -1);
  EXPECT_TRUE(other->isSelected());

  popover->mouseMoved(event(EventType::MouseMoved, inRow(1)));
  // The old highlight is cleared although the tracking index had already gone to -1 and no longer
  // named row 3.
  EXPECT_FALSE(other->isSelected());
  // The check mark has a second image for the highlighted state; leaving the list brings the first
  // one back.
  EXPECT_EQ(checked->checkImageView()->image(), appkit::imageNamed("check_y"));

  popover->mouseExited(event(EventType::MouseExited, Point{10, 10}));
  EXPECT_FALSE(checked->isSelected());
  EXPECT_EQ(checked->checkImageView()->image(), appkit::imageNamed("check_b"));
  EXPECT_EQ(checked->textColor(), appkit::Color::white());
  // Mouse-moved events, turned on when the list opened, are turned off again on exit.
  EXPECT_FALSE(window.acceptsMouseMovedEvents());
}

TEST_F(PopoverTest, SeparatorsGoUnderTheRowsTheDelegateNames) {
  open();
  // The delegate answers true for row 0 alone, and the separator shows up as a subview of that
  // cell's separator view.
  EXPECT_EQ(popover->cellForRow(0)->bottomSeparator()->subviews().size(), 1u);
  EXPECT_TRUE(popover->cellForRow(2)->bottomSeparator()->subviews().empty());
}

TEST_F(PopoverTest, AClickOnARowChoosesItAndClosesTheList) {
  open();
  const QPointF at = appkit::testing::qtPoint(window, inRow(3));
  appkit::testing::sendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  appkit::testing::sendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(rows.chosen, (std::vector<int64_t>{3}));
  // This has to be read before the drain below, which deletes the pop-over.
  EXPECT_EQ(popover->tableView()->selectedRow(), 3);
  rows.deleteOnRelease = true; // the owner may delete the pop-over in its answer
  clock.drain();
  EXPECT_EQ(rows.releases, 1);
}

TEST_F(PopoverTest, AClickOutsideOrAResizeClosesWithoutAChoice) {
  open();
  // The middle of the list is inside it, so the press closes nothing; (20, 20) lies left of and
  // below the list's corner at (100, 200).
  popover->mouseDown(event(EventType::LeftMouseDown, Point{list().midX(), list().midY()}));
  clock.drain();
  EXPECT_EQ(rows.releases, 0);
  popover->mouseDown(event(EventType::LeftMouseDown, Point{20, 20}));
  clock.drain();
  EXPECT_EQ(rows.releases, 1);

  // The first request left the pop-over alive because the flag was off. The resize therefore
  // reaches the same object, and this time the answer deletes it.
  rows.deleteOnRelease = true;
  foundation::NotificationCenter::defaultCenter().post(
      QVLXPopoverView::kWindowDidResizeNotification);
  clock.drain();
  EXPECT_EQ(rows.releases, 2);
  EXPECT_TRUE(rows.chosen.empty());
  // Gone, and no longer listening.
  foundation::NotificationCenter::defaultCenter().post(
      QVLXPopoverView::kWindowDidResizeNotification);
  clock.drain();
  // A registration left behind by the deleted pop-over would raise the count or call into freed
  // memory.
  EXPECT_EQ(rows.releases, 2);
}

} // namespace
} // namespace kit
