/*
 * Checks how view frames, whose y runs up from the superview's bottom edge, turn into Qt geometry
 * measured from the top, and how resizing, scrolling, flipping and nesting change that result.
 * Expected values are worked out by hand from small rectangles. The later tests use the same view
 * tree for subview order, tag lookup, hit testing and visibility. Child views are made with new
 * and handed to a parent on the stack or to a window's content view.
 */
#include "AppKitTestSupport.h"

#include "platform/appkit/Autoresizing.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace appkit {
namespace {

// Overriding isFlipped puts the origin at the top-left corner with y running down, for the view's
// own points and for the frames of its subviews.
class FlippedView : public View {
public:
  using View::View;
  bool isFlipped() const override { return true; }
};

TEST(ViewGeometry, YUpFrameLandsAtQtGeometryAndFollowsSuperviewResizes) {
  View parent(Rect(0, 0, 200, 100));
  auto* child = new View(Rect(10, 20, 30, 40));
  parent.addSubview(child);
  EXPECT_EQ(child->geometry(), QRect(10, 100 - 20 - 40, 30, 40));

  // No autoresizing: the child keeps its y-up frame, so it stays 20 points off the bottom.
  parent.setFrameSize({200, 150});
  EXPECT_EQ(child->frame(), Rect(10, 20, 30, 40));
  EXPECT_EQ(child->geometry(), QRect(10, 150 - 20 - 40, 30, 40));

  // A flexible bottom margin keeps it at the same distance from the top instead.
  child->setAutoresizingMask(ViewMinYMargin | ViewWidthSizable);
  // The width takes all 100 extra points, 30 to 130. The 20 extra points of height go to the
  // bottom margin, 20 to 40, so the top margin stays at 90.
  parent.setFrameSize({300, 170});
  EXPECT_EQ(child->frame(), Rect(10, 40, 130, 40));
  EXPECT_EQ(child->geometry(), QRect(10, 170 - 40 - 40, 130, 40));
}

TEST(ViewGeometry, FlippedSuperviewAndBoundsOriginPlaceChildren) {
  FlippedView flipped(Rect(0, 0, 200, 100));
  auto* a = new View(Rect(10, 20, 30, 40));
  flipped.addSubview(a);
  // A flipped superview already counts y from the top, so the frame passes to Qt unchanged.
  EXPECT_EQ(a->geometry(), QRect(10, 20, 30, 40));

  View clip(Rect(0, 0, 200, 100));
  auto* b = new View(Rect(10, 20, 30, 40));
  clip.addSubview(b);
  clip.setBoundsOrigin({5, 10}); // scrolled: content moves left and down
  // The bounds origin is subtracted from the child's frame: x is 10 - 5 = 5 and the y-up bottom is
  // 20 - 10 = 10. The child's own frame is not what changes.
  EXPECT_EQ(b->geometry(), QRect(5, 100 - 10 - 40, 30, 40));
  EXPECT_EQ(clip.bounds(), Rect(5, 10, 200, 100));
}

// Flexible parts share the change in proportion to their old sizes. With both side margins
// flexible, 20 and 20 split the 100 extra points evenly, so x becomes 70. With the width flexible
// too, the parts 20, 60 and 20 grow by 20, 60 and 20. Vertically, height 30 and top margin 10
// share 30 points, so the height gains 22.5.
TEST(ViewGeometry, AutoresizingSharesTheChangeAmongFlexibleParts) {
  struct Case {
    unsigned mask;
    Rect expected;
  };
  // Frame (20, 10, 60, 30) in a 100 × 50 parent growing to 200 × 80.
  const Case cases[] = {
      {ViewNotSizable, Rect(20, 10, 60, 30)},
      {ViewWidthSizable, Rect(20, 10, 160, 30)},
      {ViewMinXMargin, Rect(120, 10, 60, 30)},
      {ViewMinXMargin | ViewMaxXMargin, Rect(20 + 100 * 20.0 / 40, 10, 60, 30)},
      {ViewMinXMargin | ViewWidthSizable | ViewMaxXMargin, Rect(40, 10, 120, 30)},
      {ViewHeightSizable | ViewMaxYMargin, Rect(20, 10, 60, 30 + 30 * 30.0 / 40)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(autoresizedFrame(Rect(20, 10, 60, 30), {100, 50}, {200, 80}, c.mask), c.expected)
        << "mask " << c.mask;
}

TEST(ViewGeometry, PointsConvertBetweenViewsAndWindow) {
  Window window(Rect(100, 100, 300, 200), Window::Borderless);
  View* content = window.contentView();
  auto* outer = new View(Rect(50, 40, 100, 80));
  auto* inner = new FlippedView(Rect(10, 10, 50, 50));
  content->addSubview(outer);
  outer->addSubview(inner);

  // A null view stands for window coordinates.
  EXPECT_EQ(outer->convertPointToView({0, 0}, nullptr), (Point{50, 40}));
  EXPECT_EQ(outer->convertPointFromView({60, 50}, nullptr), (Point{10, 10}));
  // The flipped view's origin is its top-left corner: outer's (10, 60).
  EXPECT_EQ(inner->convertPointToView({0, 0}, outer), (Point{10, 60}));
  // Between a flipped and an unflipped view y is mirrored: 60 - 20 = 40, while x just adds 10.
  EXPECT_EQ(inner->convertPointToView({5, 20}, outer), (Point{15, 40}));
  EXPECT_EQ(outer->convertPointToView({15, 40}, inner), (Point{5, 20}));
  // A rectangle's origin has to change corner as well. The square hangs from y 60 down to 50 in
  // outer, so its lower-left corner is (10, 50) there and (60, 90) in the window.
  EXPECT_EQ(inner->convertRectToView(Rect(0, 0, 10, 10), nullptr), Rect(60, 90, 10, 10));
}

TEST(ViewGeometry, RemovingKeepsTheViewAndOrderFollowsAdding) {
  View parent(Rect(0, 0, 100, 100));
  auto* a = new View(Rect(0, 0, 10, 10));
  auto* b = new View(Rect(0, 0, 10, 10));
  auto* c = new View(Rect(0, 0, 10, 10));
  parent.addSubview(a);
  parent.addSubview(b);
  parent.addSubview(c, View::Ordering::Below, a);
  EXPECT_EQ(parent.subviews(), (std::vector<View*>{c, a, b}));
  // Adding a view that is already a subview moves it within the list and leaves no duplicate.
  parent.addSubview(c, View::Ordering::Above, a);
  EXPECT_EQ(parent.subviews(), (std::vector<View*>{a, c, b}));
  parent.addSubview(a); // re-adding brings it to the front
  EXPECT_EQ(parent.subviews(), (std::vector<View*>{c, b, a}));

  // QPointer becomes null when its object is destroyed, so the assertion below proves that removal
  // only detaches the view. It must hold before b is used again.
  QPointer<View> removed(b);
  b->setTag(7);
  b->removeFromSuperview();
  ASSERT_FALSE(removed.isNull());
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_EQ(parent.viewWithTag(7), nullptr);
  parent.addSubview(b);
  EXPECT_EQ(parent.viewWithTag(7), b);
  EXPECT_TRUE(b->isVisibleTo(&parent));
}

TEST(ViewGeometry, HiddenViewsAndVisibleRect) {
  View parent(Rect(0, 0, 100, 100));
  auto* child = new View(Rect(80, -10, 40, 40));
  parent.addSubview(child);
  // The child spans x 80 to 120 and y -10 to 30. The parent cuts that to 80 to 100 and 0 to 30,
  // and the result is given in the child's own coordinates, hence y 10.
  EXPECT_EQ(child->visibleRect(), Rect(0, 10, 20, 30));
  EXPECT_EQ(parent.hitTest({90, 5}), child);
  EXPECT_EQ(parent.hitTest({50, 50}), &parent);

  parent.setHidden(true);
  EXPECT_TRUE(child->isHiddenOrHasHiddenAncestor());
  EXPECT_TRUE(child->visibleRect().isEmpty());
  parent.setHidden(false);
  child->setHidden(true);
  // A hidden subview is skipped, so the same point now falls through to the parent.
  EXPECT_EQ(parent.hitTest({90, 5}), &parent);
}

} // namespace
} // namespace appkit
