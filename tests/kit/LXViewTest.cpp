/*
 * Checks how a panel picks and paints its nine-part skin, how it keeps clicks from what lies
 * behind it, and how a drop target decides on dragged data. A skin is looked up by type number,
 * and the panel repaints when that number changes. A drop goes through entering, preparing and
 * performing, and two delegate callbacks settle the outcome: one says whether the data can be
 * read, the other reads it. Mouse events are sent through the window, while the drag calls are
 * made on the view directly.
 */
#include "kit/LXView.h"
#include "kit/LXDropView.h"

#include "../appkit/AppKitTestSupport.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"

#include <QMimeData>

#include <gtest/gtest.h>

using appkit::Rect;
using appkit::testing::qtPoint;
using appkit::testing::sendMouse;
using kit::LXDropView;
using kit::LXView;

// Types 1 to 5 have a skin. The nine names run row by row from the top, left to right, so index 2
// is the top right and index 8 the bottom right; a skin without right-hand images repeats the
// centre ones there.
TEST(LXViewTest, SkinNamesByType) {
  EXPECT_FALSE(LXView::skinImageNames(-1));
  EXPECT_FALSE(LXView::skinImageNames(0));
  EXPECT_FALSE(LXView::skinImageNames(6));
  const auto adjustments = *LXView::skinImageNames(1);
  EXPECT_STREQ(adjustments[2], "adj_center_top"); // no right-hand images of its own
  EXPECT_STREQ(adjustments[8], "adj_center_bottm");
  const auto notice = *LXView::skinImageNames(3);
  const auto dialog = *LXView::skinImageNames(2);
  EXPECT_STREQ(notice[0], "not_left_top");
  // Indexes 3 to 8 are the middle and bottom rows, which this skin shares with the dialog.
  for (size_t i = 3; i < 9; ++i)
    EXPECT_STREQ(notice[i], dialog[i]);
  EXPECT_STREQ((*LXView::skinImageNames(4))[1], "adj_center_top_s");
  const auto drawing = *LXView::skinImageNames(5);
  for (const char* name : drawing)
    EXPECT_TRUE(std::string(name) == "drawing_left_center" ||
                std::string(name) == "drawing_center_center");
  // Every skin image exists in the bundle.
  for (int type = 1; type <= 5; ++type) {
    const auto names = *LXView::skinImageNames(type);
    for (const char* name : names)
      EXPECT_NE(appkit::imageNamed(name), nullptr) << name;
  }
}

TEST(LXViewTest, PaintsOnlyItsBackgroundUntilTypedAndRedisplaysOnlyOnChange) {
  LXView view(Rect(0, 0, 80, 60));
  EXPECT_EQ(view.type(), -1);
  view.setBackgroundColor(appkit::Color(1, 0, 0, 1));
  const QImage plain = view.grab().toImage();
  EXPECT_EQ(appkit::testing::pixelYUp(plain, 2, 2), QColor(255, 0, 0));
  EXPECT_EQ(appkit::testing::pixelYUp(plain, 40, 30), QColor(255, 0, 0));

  view.setType(LXView::Dialog);
  const QImage skinned = view.grab().toImage();
  EXPECT_NE(appkit::testing::pixelYUp(skinned, 40, 30), QColor(255, 0, 0));
  // The grab painted the view and so cleared the flag; what follows shows the effect of setType
  // alone.
  EXPECT_FALSE(view.needsDisplay());
  view.setType(LXView::Dialog);
  EXPECT_FALSE(view.needsDisplay());
  view.setType(LXView::Notification);
  EXPECT_TRUE(view.needsDisplay());
}

TEST(LXViewTest, PanelSwallowsClicksAndDragsOverTheWindowBackground) {
  appkit::Window window(Rect(0, 0, 200, 100), appkit::Window::Borderless);
  window.setMovableByWindowBackground(true);
  struct Recorder : appkit::View {
    using View::View;
    int downs = 0;
    void mouseDown(const appkit::Event&) override { ++downs; }
  };
  auto* behind = new Recorder(Rect(0, 0, 200, 100));
  window.contentView()->addSubview(behind);
  // The panel covers x 50 to 150 and y 20 to 80, so the drag from (100, 50) to (140, 70) stays on
  // it. A press that got through would be counted by the recorder or would move the window.
  auto* panel = new LXView(Rect(50, 20, 100, 60));
  window.contentView()->addSubview(panel);
  window.show();
  const QPoint before = window.pos();
  sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, {100, 50}), Qt::LeftButton,
            Qt::LeftButton);
  sendMouse(window, QEvent::MouseMove, qtPoint(window, {140, 70}), Qt::NoButton, Qt::LeftButton);
  sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, {140, 70}), Qt::LeftButton,
            Qt::NoButton);
  EXPECT_EQ(behind->downs, 0);
  EXPECT_EQ(window.pos(), before);
  sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, {10, 10}), Qt::LeftButton,
            Qt::LeftButton);
  sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, {10, 10}), Qt::LeftButton,
            Qt::NoButton);
  // A click beside the panel does reach the recorder, so the zero count above means something.
  EXPECT_EQ(behind->downs, 1);
}

TEST(LXDropViewTest, AcceptsOnlyReadableDataOfferedAsCopy) {
  LXDropView view(Rect(0, 0, 100, 100));
  QMimeData image;
  image.setData("image/png", "png");
  QMimeData text;
  text.setText("hello");

  // No delegate, or one without the check: nothing is accepted.
  EXPECT_EQ(view.draggingEntered(image, Qt::CopyAction), Qt::IgnoreAction);
  kit::LXDropViewDelegate silent;
  view.setDelegate(&silent);
  EXPECT_EQ(view.draggingEntered(image, Qt::CopyAction), Qt::IgnoreAction);
  EXPECT_FALSE(view.performDragOperation(image));

  int reads = 0;
  kit::LXDropViewDelegate reader{[](const QMimeData& data) { return data.hasFormat("image/png"); },
                                 [&](const QMimeData&) { ++reads; }};
  view.setDelegate(&reader);
  // Copy is picked out of the offered set; with Move alone the same readable image is refused.
  EXPECT_EQ(view.draggingEntered(image, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
  EXPECT_EQ(view.draggingEntered(image, Qt::MoveAction), Qt::IgnoreAction);
  EXPECT_EQ(view.draggingEntered(text, Qt::CopyAction), Qt::IgnoreAction);
  EXPECT_TRUE(view.prepareForDragOperation(image));
  EXPECT_FALSE(view.prepareForDragOperation(text));
  EXPECT_FALSE(view.performDragOperation(text));
  EXPECT_TRUE(view.performDragOperation(image));
  // Entering and preparing consult the check without reading, and the refused text never gets to
  // the reader, which leaves one read.
  EXPECT_EQ(reads, 1);

  // Can read but has no reader: refused.
  kit::LXDropViewDelegate checkOnly{[](const QMimeData&) { return true; }, nullptr};
  view.setDelegate(&checkOnly);
  // Preparing asks the check alone and passes; performing also needs the reader and fails when it
  // is null.
  EXPECT_TRUE(view.prepareForDragOperation(image));
  EXPECT_FALSE(view.performDragOperation(image));
}
