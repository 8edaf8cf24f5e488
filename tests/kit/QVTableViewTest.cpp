/*
 * Exercises a horizontal strip of equal columns inside a scroll view: its size, which cells it
 * loads, how it scrolls and how clicks map to columns. A data source creates and owns the cells,
 * the strip borrows them as subviews, and a recorder collects what the strip tells its delegate.
 * The build helper puts the strip into a window and wires it up before reloadData, and the tests
 * then move the clip view or send events. Loaded cells are recognised by their tag, which is 200
 * plus the column index.
 */
#include "appkit/AppKitTestSupport.h"

#include "kit/QVTableView.h"
#include "kit/QVTableViewDataSource.h"
#include "kit/QVTableViewDelegate.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace kit {
namespace {

using appkit::Event;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;
using appkit::View;

// Equal columns whose cells sit 5 points up, as the browser's cells do.
class Columns : public QVTableViewDataSource {
public:
  Columns(int64_t count, int64_t width) : count(count), width(width) {}
  int64_t numberOfColumns() override { return count; }
  int64_t widthForColumnAtIndex(int64_t) override { return width; }
  // Creates a cell on first request and returns the same view afterwards, so it survives reloads.
  // The map keeps ownership and the strip gets a plain pointer, which must not be deleted by the
  // strip.
  View* cellForColumnAtIndex(int64_t index) override {
    auto& cell = cells[index];
    if (!cell) cell = std::make_unique<View>(Rect(0, 5, double(width), 150));
    return cell.get();
  }

  int64_t count;
  int64_t width;
  std::map<int64_t, std::unique_ptr<View>> cells;
};

class Recorder : public QVTableViewDelegate {
public:
  void qvTableView(QVTableView&, int64_t index) override { selected.push_back(index); }
  void qvTableViewDidScroll() override { ++scrolls; }
  std::vector<int64_t> selected;
  int scrolls = 0;
};

class StripTest : public ::testing::Test {
protected:
  // Declared before the window: the strip hands the cells back when it goes.
  Columns columns{10, 100};
  Recorder recorder;
  appkit::Window window{Rect(0, 0, 400, 200), appkit::Window::Borderless};
  appkit::ScrollView* scroll = nullptr;
  QVTableView* strip = nullptr;

  void build(int64_t count) {
    columns.count = count;
    scroll = new appkit::ScrollView(Rect(0, 0, 300, 170));
    window.contentView()->addSubview(scroll);
    // The strip starts without a frame; reloadData gives it one from the column widths and the
    // height of the scroll view. That is why it becomes the document view and gets its data source
    // first.
    strip = new QVTableView;
    scroll->setDocumentView(strip);
    strip->setDelegate(&recorder);
    strip->setDataSource(&columns);
    strip->reloadData();
  }
  appkit::ClipView* clip() const { return scroll->contentView(); }
  // Moves the clip view at once, without the animation that wheel paging uses, so no clock is
  // needed.
  void scrollTo(double x) { clip()->setBoundsOrigin({x, 0}); }
  // Sorted, so that comparisons don't depend on the order in which the strip added its cells.
  std::vector<int> cellTags() const {
    std::vector<int> tags;
    for (View* view : strip->subviews())
      tags.push_back(view->tag());
    std::sort(tags.begin(), tags.end());
    return tags;
  }
  bool hasTag(int tag) const {
    const std::vector<int> tags = cellTags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  }
  // The point is given in the strip's own coordinates and converted to the window's, so the result
  // depends on the current scroll position. After scrolling by 100, strip x 150 lies where x 50
  // was before.
  Event eventAt(EventType type, Point inStrip, double deltaX = 0, double deltaY = 0) {
    Event::Data data;
    data.type = type;
    data.window = &window;
    data.locationInWindow = strip->convertPointToView(inStrip, nullptr);
    data.deltaX = data.scrollingDeltaX = deltaX;
    data.deltaY = data.scrollingDeltaY = deltaY;
    return Event(data);
  }
};

TEST_F(StripTest, WithoutADataSourceNothingIsLoaded) {
  build(10);
  QVTableView bare(Rect(0, 0, 100, 100));
  EXPECT_EQ(bare.visibleCellsCount(), 0);
  bare.reloadData();
  EXPECT_TRUE(bare.subviews().empty());
  EXPECT_EQ(bare.cellsCount(), 0);
}

TEST_F(StripTest, ReloadSizesTheStripAndLoadsTheCellsOnView) {
  build(10);
  // Ten columns of 100 plus a 4-point margin at either end make 1008; the height is that of the
  // scroll view.
  EXPECT_EQ(strip->frame(), Rect(0, 0, 1008, 170));
  // 308 / 100 rounds up to 4, plus one for each missing edge cell.
  EXPECT_EQ(cellTags(), (std::vector<int>{200, 201, 202, 203, 204, 205}));
  EXPECT_EQ(columns.cells[0]->frame(), Rect(4, 5, 100, 170));
  // Column i starts at 4 + 100 * i. The strip stretches the cell from 150 to 170 high but keeps
  // its offset of 5.
  EXPECT_EQ(columns.cells[3]->frame(), Rect(304, 5, 100, 170));
  // Now present and wholly on view, the first cell needs no extra; cell 4 is off view.
  EXPECT_EQ(strip->visibleCellsCount(), 5);
  EXPECT_EQ(clip()->backgroundColor(), (appkit::Color{0.1, 0.1, 0.1, 1.0}));
}

TEST_F(StripTest, ScrollingTellsTheDelegateAndLoadsTheNewCells) {
  build(10);
  // The view now covers x 450 to 750. Column 4 spans 404 to 504 and column 7 spans 704 to 804, so
  // both are partly on view, and cell 8 is loaded beyond the edge.
  scrollTo(450);
  EXPECT_GE(recorder.scrolls, 1);
  for (int tag : {204, 205, 206, 207, 208})
    EXPECT_TRUE(hasTag(tag)) << tag;
  EXPECT_EQ(columns.cells[7]->frame().origin.x, 704);
  // Reloading drops every cell that was added, however far the strip scrolled.
  strip->reloadData();
  for (int tag : {200, 201, 202, 203})
    EXPECT_FALSE(hasTag(tag)) << tag;
  EXPECT_TRUE(hasTag(208));
  // Fewer columns: no cell of a vanished column stays behind.
  columns.count = 3;
  strip->reloadData();
  EXPECT_FALSE(hasTag(208));
}

TEST_F(StripTest, ScrollLimits) {
  build(10);
  struct Case {
    double origin;
    bool left, right;
  };
  // The strip is 1008 wide and the clip 300, so the right ends meet at origin 708. Scrolling right
  // is still reported as possible there and stops at 709; on the left, origins 0 and 1 both count
  // as the end.
  for (const Case& c : {Case{0, false, true}, Case{1, false, true}, Case{2, true, true},
                        Case{708, true, true}, Case{709, true, false}}) {
    scrollTo(c.origin);
    // Confirms that the clip view took the origin unchanged, since 709 lies one point past the
    // natural end and a corrected value would make the case meaningless.
    ASSERT_EQ(clip()->bounds().origin.x, c.origin);
    EXPECT_EQ(strip->canScrollLeft(), c.left) << c.origin;
    EXPECT_EQ(strip->canScrollRight(), c.right) << c.origin;
  }
}

TEST_F(StripTest, VerticalWheelPagesByOneColumn) {
  appkit::testing::TestClock clock;
  build(10);
  strip->scrollWheel(eventAt(EventType::ScrollWheel, {50, 50}, 0, -1));
  // Paging is animated, so the clock has to run past its end before the final position can be
  // read.
  clock.advance(1.0);
  EXPECT_EQ(clip()->bounds().origin.x, 100);
  strip->scrollWheel(eventAt(EventType::ScrollWheel, {150, 50}, 0, 1));
  clock.advance(1.0);
  EXPECT_EQ(clip()->bounds().origin.x, 0);
  // At the left end a wheel towards the left does nothing.
  strip->scrollWheel(eventAt(EventType::ScrollWheel, {50, 50}, 0, 1));
  clock.advance(1.0);
  EXPECT_EQ(clip()->bounds().origin.x, 0);
  // Horizontal movement goes on to the scroll view, which scrolls freely.
  strip->scrollWheel(eventAt(EventType::ScrollWheel, {50, 50}, -3, 0));
  EXPECT_GT(clip()->bounds().origin.x, 0);
  // Paging from 0 would land on a multiple of 100, so any other position shows that the scroll
  // view handled the movement.
  EXPECT_NE(std::fmod(clip()->bounds().origin.x, 100.0), 0.0);
}

TEST_F(StripTest, AStripThatFitsDoesNotScroll) {
  appkit::testing::TestClock clock;
  // Two columns need 208 points and the view offers 300. Both scroll methods and the wheel are
  // tried, and the clock then gives any animation they might have started time to show.
  build(2);
  EXPECT_FALSE(strip->canScrollRight());
  strip->scrollRight();
  strip->scrollLeft();
  strip->scrollWheel(eventAt(EventType::ScrollWheel, {50, 50}, 0, -1));
  clock.advance(1.0);
  EXPECT_EQ(clip()->bounds().origin.x, 0);
}

TEST_F(StripTest, ClicksReportTheColumnWithoutSubtractingTheMargin) {
  build(2);
  // The column is x / 100 rounded down, with the 4-point margin ignored: 2 gives 0 although it
  // lies in the margin, and 100 gives 1 although cell 0 is drawn up to 104. 205 gives 2, which is
  // past the last column, so nothing is reported.
  for (double x : {2.0, 99.0, 100.0, 150.0, 205.0})
    strip->mouseDown(eventAt(EventType::LeftMouseDown, {x, 50}));
  EXPECT_EQ(recorder.selected, (std::vector<int64_t>{0, 0, 1, 1}));
  EXPECT_EQ(window.firstResponder(), strip);
}

TEST_F(StripTest, TheStripHandsItsCellsBackWhenDestroyed) {
  build(3);
  // QPointer turns null when its object is destroyed, so it can be checked after the deletion. Had
  // the strip deleted the cell, the data source's unique_ptr would delete it a second time.
  QPointer<View> cell = columns.cells[0].get();
  delete scroll;
  ASSERT_FALSE(cell.isNull());
  EXPECT_EQ(cell->superview(), nullptr);
}

} // namespace
} // namespace kit
