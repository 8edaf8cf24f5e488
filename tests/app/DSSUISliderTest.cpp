#include "appkit/AppKitTestSupport.h"

#include "app/DSSUISlider.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace app {
namespace {

using appkit::Point;
using appkit::Rect;
using appkit::testing::qtPoint;
using appkit::testing::sendMouse;

struct Recorder : DSSUISliderDelegate {
  std::vector<std::string> calls;
  void dssuisliderValueDidChangedForButtonWithIndex(DSSUISlider&, std::uint64_t index) override {
    calls.push_back("changed " + std::to_string(index));
  }
  void dssuisliderDragDidEndForButtonWithIndex(DSSUISlider&, std::uint64_t index) override {
    calls.push_back("ended " + std::to_string(index));
  }
  void dssUISlider(DSSUISlider&, std::uint64_t index) override {
    calls.push_back("moving " + std::to_string(index));
  }
};

// A levels slider at (10, 10) in its window: two 10 × 20 thumbs and a gamma marker that
// lives in the window's content view, behind the slider, 5 points above its bottom.
class DSSUISliderTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = std::make_unique<appkit::Window>(Rect(0, 0, 320, 70), appkit::Window::Borderless);
    gamma = new appkit::ImageView(Rect(0, 15, 10, 10));
    window->contentView()->addSubview(gamma);
    slider = new DSSUISlider(Rect(10, 10, 300, 30), 2, appkit::Size{10, 20}, 0, 255, 5, 294);
    window->contentView()->addSubview(slider);
    slider->setThirdSlider(gamma);
    slider->setDelegate(&recorder);
  }

  // The low bound goes out of the way first so that the high bound can take any place.
  void placeBounds(double low, double high) {
    slider->setValue(DSSUISlider::kLowMin, 0, false);
    slider->setValue(high, 1, false);
    slider->setValue(low, 0, false);
    recorder.calls.clear();
  }

  double position(std::uint64_t index) const {
    return double(float(slider->valueForButtonWithIndex(index)) / DSSUISlider::kValueScale);
  }

  // Press, moves and release through the window, as the window system sends them.
  void drag(Point from, std::initializer_list<Point> path) {
    window->show();
    sendMouse(*window, QEvent::MouseButtonPress, qtPoint(*window, from), Qt::LeftButton,
              Qt::LeftButton);
    Point last = from;
    for (Point p : path) {
      sendMouse(*window, QEvent::MouseMove, qtPoint(*window, p), Qt::NoButton, Qt::LeftButton);
      last = p;
    }
    sendMouse(*window, QEvent::MouseButtonRelease, qtPoint(*window, last), Qt::LeftButton,
              Qt::NoButton);
  }

  appkit::testing::TestClock clock;
  std::unique_ptr<appkit::Window> window;
  DSSUISlider* slider = nullptr;
  appkit::ImageView* gamma = nullptr;
  Recorder recorder;
};

TEST_F(DSSUISliderTest, StartsBelowTheRangeWithThumbViewsAndOneMoreValue) {
  ASSERT_EQ(slider->buttons().size(), 2u);
  EXPECT_EQ(slider->buttons()[1]->frame(), Rect(0, 0, 10, 20));
  for (std::uint64_t i = 0; i < 3; ++i)
    EXPECT_EQ(slider->valueForButtonWithIndex(i), double(-1.0f * 0.85f)) << i;
  EXPECT_EQ(slider->draggedButtonIndex(), DSSUISlider::kNoButton);
}

TEST_F(DSSUISliderTest, PlacementKeepsLimitsGapsAndOrder) {
  struct Case {
    double low, high;
    std::uint64_t index;
    double requested, expected;
  };
  const Case cases[] = {
      {5, 294, 0, 300, 254},   // the upper limit of the low bound
      {5, 280, 0, 270, 240},   // 40 points left of the high bound
      {5, 294, 0, -20, 5},     // the lower limit
      {5, 294, 1, 10, 45},     // the 40-point gap wins over the lower limit of 20
      {5, 294, 1, 400, 294},   // the upper limit of the high bound
      {100, 200, 1, 120, 140}, // pushed right of the low bound
      {5, 294, 2, 0, 35},      // gamma at least 30 right of the low bound
      {5, 294, 2, 1000, 284},  // and 10 left of the high bound
      {5, 294, 2, 150, 150},
  };
  for (const Case& c : cases) {
    placeBounds(c.low, c.high);
    slider->setValue(c.requested, c.index, false);
    EXPECT_EQ(position(c.index), c.expected) << "thumb " << c.index << " asked for " << c.requested
                                             << " between " << c.low << " and " << c.high;
  }
}

TEST_F(DSSUISliderTest, ValuesReadBackScaledInSinglePrecision) {
  placeBounds(5, 294);
  EXPECT_EQ(slider->valueForButtonWithIndex(0), 4.25);
  EXPECT_EQ(slider->valueForButtonWithIndex(1), 249.90000915527344);
  EXPECT_EQ(slider->range_min(), 0);
  EXPECT_EQ(slider->range_max(), 255);
}

TEST_F(DSSUISliderTest, ThumbsMoveTheirViewsAndOnlyTheBoundsReportMoving) {
  placeBounds(5, 294);
  slider->setValue(60, 0, false);
  slider->setValue(200, 1, false);
  slider->setValue(120, 2, false);
  EXPECT_EQ(slider->buttons()[0]->frame().origin, Point(60, 0));
  EXPECT_EQ(slider->buttons()[1]->frame().origin, Point(200, 0));
  EXPECT_EQ(gamma->frame().origin, Point(120, 15)); // keeps its y
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"moving 0", "moving 1"}));
  slider->setValue(1, DSSUISlider::kNoButton, false);
  EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(DSSUISliderTest, DraggingAThumbMovesItAndReportsTheChangeOnRelease) {
  placeBounds(5, 294);
  // Thumb 0 spans x 15…25 in the window; drag its centre 50 points right.
  drag({20, 20}, {{40, 22}, {70, 25}});
  EXPECT_EQ(position(0), 55);
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"moving 0", "moving 0", "moving 0", "changed 0"}));
  EXPECT_EQ(slider->draggedButtonIndex(), DSSUISlider::kNoButton);
}

TEST_F(DSSUISliderTest, DragPastTheRightEndIsLimitedThenTheThumbsLimitsApply) {
  placeBounds(5, 200);
  // Thumb 1 spans x 210…220 in the window.
  drag({215, 20}, {{900, 20}});
  EXPECT_EQ(position(1), 294);
  // Dragging the low bound onto the high bound stops 40 points before it.
  drag({20, 20}, {{900, 20}});
  EXPECT_EQ(position(0), 254);
}

TEST_F(DSSUISliderTest, GammaMarkerInAnotherViewIsDraggedToo) {
  placeBounds(5, 294);
  slider->setValue(100, 2, false);
  // The marker's frame is (100, 15, 10, 10) in the content view, under the slider.
  drag({105, 20}, {{125, 20}});
  EXPECT_EQ(position(2), 120);
  EXPECT_EQ(gamma->frame().origin, Point(120, 15));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"changed 2"}));
}

TEST_F(DSSUISliderTest, AClickWithoutMovementReportsTheNextPlacementOnce) {
  placeBounds(5, 294);
  drag({20, 20}, {});
  EXPECT_TRUE(recorder.calls.empty());
  slider->setValue(80, 1, false);
  slider->setValue(100, 1, false);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"moving 1", "changed 1", "moving 1"}));
  // A press outside every thumb drags nothing.
  recorder.calls.clear();
  drag({180, 35}, {{200, 35}});
  EXPECT_EQ(position(1), 100);
}

TEST_F(DSSUISliderTest, DragEndedFromOutsideTellsTheDelegateOnce) {
  placeBounds(5, 294);
  window->show();
  sendMouse(*window, QEvent::MouseButtonPress, qtPoint(*window, {20, 20}), Qt::LeftButton,
            Qt::LeftButton);
  EXPECT_EQ(slider->draggedButtonIndex(), 0u);
  slider->touchesCanceled();
  slider->drag_end();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"ended 0"}));
  sendMouse(*window, QEvent::MouseButtonRelease, qtPoint(*window, {20, 20}), Qt::LeftButton,
            Qt::NoButton);
}

} // namespace
} // namespace app
