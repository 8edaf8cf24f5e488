#include "../appkit/AppKitTestSupport.h"

#include "canvas/CIMicroPaintView.h"
#include "kit/QVScroller.h"
#include "platform/appkit/ClickCounter.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Window.h"

#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using canvas::CIMicroPaintView;

namespace {

graphics::ImageRef solidImage(int width, int height, uint8_t grey) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4, grey);
  return graphics::Image::copy(width, height, graphics::PixelLayout::RGBA8, size_t(width) * 4,
                               bytes.data());
}

appkit::Event mouse(appkit::EventType type, double x, double y, double pressure = 1.0) {
  appkit::Event::Data data;
  data.type = type;
  data.locationInWindow = {x, y};
  data.pressure = pressure;
  data.clickCount = 1;
  return appkit::Event(data);
}

class PaintView : public ::testing::Test {
protected:
  PaintView() : view({0, 0, 60, 40}, solidImage(60, 40, 255), solidImage(60, 40, 0)) {
    view.setUndoManager(&undo);
  }
  foundation::UndoManager undo;
  CIMicroPaintView view;
};

} // namespace

TEST_F(PaintView, StrokeRevealsTheFrontImageAndUndoes) {
  view.setBrushSoftness(0);
  view.setBrushSize(10);
  view.mouseDown(mouse(appkit::EventType::LeftMouseDown, 20, 20));
  view.mouseDragged(mouse(appkit::EventType::LeftMouseDragged, 40, 20));
  view.mouseUp(mouse(appkit::EventType::LeftMouseUp, 40, 20));
  EXPECT_FALSE(view.isMaskCleared());
  EXPECT_NEAR(view.mask()->pixel(30, 20).r, 1.0, 0.002);
  EXPECT_NEAR(view.mask()->pixel(30, 35).r, 0.0, 0.002);
  const auto result = view.resultImage();
  ASSERT_NE(result, nullptr);
  EXPECT_NEAR(result->pixel(30, 20).r, 1.0, 0.01);
  EXPECT_NEAR(result->pixel(30, 35).r, 0.0, 0.01);
  undo.undo();
  EXPECT_TRUE(view.isMaskCleared());
  EXPECT_EQ(view.originalSizeMask(), nullptr);
}

TEST_F(PaintView, WaitingMaskIsAppliedWithoutAnUndoStep) {
  view.applyInitialMask(
      coreimage::CIImage::imageWithColor({1, 1, 1, 1})->imageByCroppingToRect({0, 0, 120, 80}));
  EXPECT_FALSE(undo.canUndo());
  EXPECT_NEAR(view.mask()->pixel(59, 39).r, 1.0, 0.002);
  view.clearMask();
  view.restoreStartMask();
  EXPECT_NEAR(view.mask()->pixel(10, 10).r, 1.0, 0.002);
}

TEST_F(PaintView, BrushSmallerThanAWorkingPixelFallsBackToTheScale) {
  std::vector<double> toolbarRequests;
  view.setToolbarBrushSize([&](double size) {
    toolbarRequests.push_back(size);
    view.setBrushSize(size);
  });
  view.setScale(12);
  view.setBrushSize(10);
  EXPECT_EQ(view.brushSize(), 12);
  ASSERT_EQ(toolbarRequests, std::vector<double>{12});

  // Zooming in past the brush asks for the new scale and remembers the user's size.
  view.setBrushSize(12);
  view.zoomIn();
  EXPECT_NEAR(view.scale(), 13.8, 1e-9);
  EXPECT_NEAR(view.brushSize(), 13.8, 1e-9);
  EXPECT_EQ(view.storedBrushSize(), 12);
  view.zoomOut();
  EXPECT_NEAR(view.scale(), 12, 1e-9);
  EXPECT_EQ(view.brushSize(), 12);
  EXPECT_EQ(view.storedBrushSize(), 0);
}

TEST(PaintViewZoom, StopsBeforeThePictureShrinksTo300Points) {
  CIMicroPaintView view({0, 0, 340, 340}, solidImage(340, 340, 255), solidImage(340, 340, 0));
  view.zoomOut();
  EXPECT_EQ(view.scale(), 1.0);
  EXPECT_EQ(view.frame().size.width, 340);
  view.zoomIn();
  EXPECT_NEAR(view.scale(), 1.15, 1e-12);
  EXPECT_EQ(view.realFrame().size.width, 391);
}

TEST(PaintViewSize, LargePhotosArePaintedReducedAndMaskedAtFullSize) {
  CIMicroPaintView view({0, 0, 100, 100}, solidImage(2000, 1500, 255), solidImage(2000, 1500, 0));
  EXPECT_EQ(view.workingSize(), (graphics::Size{1631, 1223})); // 3,000,000 pixels
  EXPECT_NEAR(view.scaleFactorFromOriginal(), 2000.0 / 1631, 1e-12);
  view.invertMask();
  const auto full = view.originalSizeMask();
  ASSERT_NE(full, nullptr);
  EXPECT_NEAR(full->extent().width(), 2000, 1);
}

// ---- zoom, pan and scroll bars -----------------------------------------------------------

namespace {

using appkit::Point;
using appkit::Rect;
using appkit::testing::qtPoint;
using appkit::testing::sendMouse;

// A photo with a colour ramp and a grid every 100 pixels, so that a picture of the
// painter shows which part of it is on screen.
graphics::ImageRef rampImage(int width, int height, bool grey) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
      const bool line = x % 100 < 3 || y % 100 < 3;
      const uint8_t r = uint8_t(255 * x / width), g = uint8_t(255 * y / height), b = 160;
      const uint8_t mean = uint8_t((r + g + b) / 3);
      p[0] = line ? 20 : grey ? mean : r;
      p[1] = line ? 20 : grey ? mean : g;
      p[2] = line ? 20 : grey ? mean : b;
    }
  return graphics::Image::copy(width, height, graphics::PixelLayout::RGBA8, size_t(width) * 4,
                               bytes.data());
}

// The painter in a 1200 × 800 window laid out as the main window does with a 280-point
// toolbar: the horizontal bar along the bottom (906 long), the vertical bar at the right
// of the painting area (737 long), the corner square between them. Less the 33-point
// margin the bars' usable lengths are 873 and 704; the fit area is (15, 15, 861, 721).
class PainterWindow : public ::testing::Test {
protected:
  PainterWindow() : window(Rect(0, 0, 1200, 800), appkit::Window::Borderless) {
    appkit::ClickCounter::shared().reset();
    painter = new CIMicroPaintView({0, 0, 1200, 800}, rampImage(1000, 700, false),
                                   rampImage(1000, 700, true));
    hScroller = new kit::QVScroller(Rect(0, 0, 906, 18));
    vScroller = new kit::QVScroller(Rect(902, 14, 18, 737));
    square = new appkit::View(Rect(905, 0, 15, 15));
    for (appkit::View* view :
         {(appkit::View*)painter, (appkit::View*)hScroller, (appkit::View*)vScroller, square})
      window.contentView()->addSubview(view);
    for (kit::QVScroller* scroller : {hScroller, vScroller}) {
      scroller->setKnobProportion(0.5);
      scroller->setDoubleValue(0.5);
    }
    painter->setControlVerticalScroller(vScroller, hScroller, square);
    window.show();
    painter->zoomToFitRect({});
  }

  void click(Point at) {
    sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, at), Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, at), Qt::LeftButton,
              Qt::NoButton);
  }
  void drag(Point from, Point to) {
    sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, from), Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(window, QEvent::MouseMove, qtPoint(window, to), Qt::NoButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, to), Qt::LeftButton,
              Qt::NoButton);
  }
  void wheel(QPoint pixels, QPoint angle, Qt::ScrollPhase phase,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at = qtPoint(window, {400, 300});
    QWheelEvent event(at, window.mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, phase,
                      false);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
  }
  void gesture(Qt::NativeGestureType type, double value) {
    const QPointF at = qtPoint(window, {400, 300});
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2,
                              painter->mapFrom(&window, at), at, window.mapToGlobal(at), value, {});
    QCoreApplication::sendEvent(painter, &event);
  }

  appkit::Window window;
  CIMicroPaintView* painter = nullptr;
  kit::QVScroller* hScroller = nullptr;
  kit::QVScroller* vScroller = nullptr;
  appkit::View* square = nullptr;
};

} // namespace

TEST_F(PainterWindow, FittedPictureIsCentredWithoutScrollBars) {
  EXPECT_EQ(painter->widthMargin(), 33.0);
  EXPECT_DOUBLE_EQ(painter->scale(), double(0.861f));
  EXPECT_EQ(painter->realFrame(), (Rect{15, 74, 861, 603}));
  EXPECT_EQ(painter->frame(), painter->realFrame());
  EXPECT_TRUE(hScroller->isHidden());
  EXPECT_TRUE(vScroller->isHidden());
  EXPECT_TRUE(square->isHidden());
  painter->centerInRect({0, 0, 1000, 800});
  EXPECT_EQ(painter->frame().origin, (Point{69.5, 98.5}));
  painter->setFrame({15, 74, 861, 603}, true);
  EXPECT_EQ(painter->frame(), painter->realFrame());

  // Hand mode cannot move a picture that fits.
  painter->setMoveImage(true);
  drag({400, 300}, {300, 380});
  EXPECT_EQ(painter->realFrame(), (Rect{15, 74, 861, 603}));
}

TEST_F(PainterWindow, ZoomInKeepsTheCentreAndShowsTheBarThatIsNeeded) {
  painter->zoomIn();
  // 990 × 693: wider than the horizontal bar allows, low enough for the vertical one. The
  // point under the view's centre (445.5, 375.5), half way across, stays there.
  EXPECT_EQ(painter->realFrame(), (Rect{-50, 29, 990, 693}));
  EXPECT_EQ(painter->frame(), (Rect{0, 29, 891, 693}));
  EXPECT_FALSE(hScroller->isHidden());
  EXPECT_TRUE(vScroller->isHidden());
  EXPECT_TRUE(square->isHidden());
  EXPECT_DOUBLE_EQ(hScroller->knobProportion(), 873.0 / 990);
  EXPECT_DOUBLE_EQ(hScroller->doubleValue(), 60.0 / 117);

  // What is drawn comes from the visible part of the picture: 50 points in, at this scale.
  painter->grab();
  const Rect source = painter->lastDraw().sourceRect;
  EXPECT_NEAR(source.origin.x, 50 / painter->scale(), 1);
  EXPECT_NEAR(source.size.width, 891 / painter->scale(), 1);

  painter->zoomIn();
  EXPECT_FALSE(vScroller->isHidden());
  EXPECT_FALSE(square->isHidden());
  painter->zoomOut();
  painter->zoomOut();
  EXPECT_EQ(painter->realFrame(), (Rect{15, 74, 861, 603}));
  EXPECT_TRUE(hScroller->isHidden());
}

TEST_F(PainterWindow, ScrollBarPagesAndKnobMoveThePicture) {
  painter->zoomIn(); // picture x −50, the knob (799 long) from 55 to 854
  click({880, 9});   // page right: stops where the right edge reaches 881
  EXPECT_EQ(painter->realFrame().origin.x, -109);
  EXPECT_EQ(hScroller->doubleValue(), 1.0);
  click({50, 9}); // page left: back to the 10-point gap
  EXPECT_EQ(painter->realFrame().origin.x, 10);
  EXPECT_EQ(hScroller->doubleValue(), 0.0);
  EXPECT_EQ(painter->realFrame().origin.y, 29);

  // Half the knob's travel (107) is half the scroll range: 10 − 0.5 × (990 − 873).
  drag({100, 9}, {153.5, 9});
  EXPECT_EQ(painter->realFrame().origin.x, -49); // −48.5 rounded away from zero
  EXPECT_NEAR(hScroller->doubleValue(), 0.5, 1.0 / 117);

  // The vertical bar, once shown: its value 1 is the bottom of the picture.
  painter->zoomIn(); // 1139 × 797
  ASSERT_FALSE(vScroller->isHidden());
  const Rect knob = vScroller->rectForPart(kit::QVScroller::Part::Knob);
  const double knobTopInWindow = 14 + 737 - knob.minY();
  click({910, knobTopInWindow + 5}); // on the knob: nothing moves without a drag
  click({910, 20});                  // below the knob: a page down shows the bottom
  EXPECT_EQ(painter->realFrame().origin.y, 25);
  EXPECT_EQ(vScroller->doubleValue(), 1.0);
}

TEST_F(PainterWindow, HandDragPansWithinTheEdges) {
  painter->zoomIn();
  painter->setMoveImage(true);
  drag({400, 300}, {360, 350});
  // x follows the pointer; y stays while the vertical bar is hidden.
  EXPECT_EQ(painter->realFrame(), (Rect{-90, 29, 990, 693}));
  EXPECT_EQ(appkit::Cursor::currentCursor(), appkit::Cursor::openHandCursor());
  // Presses far apart, so that none counts as a double click (which would fit).
  drag({450, 330}, {150, 330});
  EXPECT_EQ(painter->realFrame().origin.x, -109);
  drag({300, 250}, {700, 250});
  EXPECT_EQ(painter->realFrame().origin.x, 10);

  painter->zoomIn();
  painter->setMoveImage(false);
  painter->setMoveImageUsingSpace(true); // Space held: the same hand
  drag({500, 200}, {500, 700});
  EXPECT_EQ(painter->realFrame().origin.y, 25); // 15 (the bar) + 10 above the bottom
  EXPECT_TRUE(painter->isMaskCleared());        // and nothing was painted
}

TEST_F(PainterWindow, WheelZoomsAndTouchpadScrollPans) {
  const double fit = painter->scale();
  wheel({}, {0, 120}, Qt::NoScrollPhase); // a wheel notch up
  EXPECT_DOUBLE_EQ(painter->scale(), fit * 1.15);
  wheel({}, {0, -120}, Qt::NoScrollPhase);
  EXPECT_DOUBLE_EQ(painter->scale(), fit);

  // Precise deltas outside a gesture do nothing unless Option (Alt) is held.
  wheel({0, 30}, {0, 30}, Qt::NoScrollPhase);
  EXPECT_DOUBLE_EQ(painter->scale(), fit);
  wheel({0, 30}, {0, 30}, Qt::NoScrollPhase, Qt::AltModifier);
  EXPECT_DOUBLE_EQ(painter->scale(), fit * 1.15);

  // Two fingers on a touchpad pan: right and up by the deltas, y-up.
  painter->zoomIn();
  const Rect before = painter->realFrame();
  wheel({-20, 0}, {-20, 0}, Qt::ScrollUpdate);
  wheel({0, 15}, {0, 15}, Qt::ScrollUpdate);
  EXPECT_EQ(painter->realFrame().origin.x, before.origin.x - 20);
  EXPECT_EQ(painter->realFrame().origin.y, before.origin.y - 15);
  EXPECT_DOUBLE_EQ(painter->scale(), fit * 1.15 * 1.15);

  // Inside a gesture any scroll event pans.
  gesture(Qt::BeginNativeGesture, 0);
  EXPECT_TRUE(painter->isGestureProcessed());
  wheel({0, 0}, {240, 0}, Qt::NoScrollPhase); // two notches sideways: two lines
  EXPECT_EQ(painter->realFrame().origin.x, before.origin.x - 18);
  gesture(Qt::EndNativeGesture, 0);
  EXPECT_FALSE(painter->isGestureProcessed());
}

TEST_F(PainterWindow, PinchZoomsOneStepPastAHundredth) {
  const double fit = painter->scale();
  gesture(Qt::ZoomNativeGesture, 0.005);
  gesture(Qt::ZoomNativeGesture, -0.005);
  EXPECT_DOUBLE_EQ(painter->scale(), fit);
  gesture(Qt::ZoomNativeGesture, 0.2);
  EXPECT_DOUBLE_EQ(painter->scale(), fit * 1.15);
  gesture(Qt::ZoomNativeGesture, -0.01);
  EXPECT_DOUBLE_EQ(painter->scale(), fit);
}

TEST_F(PainterWindow, ActualSizeAndDoubleClickFit) {
  painter->zoomToActualSize();
  EXPECT_EQ(painter->scale(), 1.0);
  // Centred on the fitted view's centre (445.5, 375.5); 705 > 704: both bars.
  EXPECT_EQ(painter->realFrame(), (Rect{-55, 26, 1000, 700}));
  EXPECT_FALSE(vScroller->isHidden());
  EXPECT_FALSE(square->isHidden());

  // In hand mode a double click fits again.
  painter->setMoveImage(true);
  click({400, 300});
  click({400, 300}); // the second press counts two clicks
  EXPECT_EQ(painter->realFrame(), (Rect{15, 74, 861, 603}));
  EXPECT_TRUE(square->isHidden());
}

TEST_F(PainterWindow, PaintingLandsUnderThePointerWhenZoomedAndScrolled) {
  painter->zoomIn();
  painter->setBrushSoftness(0);
  painter->setBrushSize(10);
  click({880, 9}); // a page right: the picture at x −109
  ASSERT_EQ(painter->realFrame().origin.x, -109);
  // (445.5 + 109, 375.5 − 29) points into the picture at 0.99015 points per pixel.
  click({445.5, 375.5});
  EXPECT_NEAR(painter->mask()->pixel(560, 350).r, 1.0, 0.01);
  EXPECT_NEAR(painter->mask()->pixel(575, 350).r, 0.0, 0.01);
  EXPECT_NEAR(painter->mask()->pixel(560, 365).r, 0.0, 0.01);
}

TEST_F(PainterWindow, ScrollBarsOutliveThePainterSafely) {
  painter->zoomToActualSize();
  // Bars handed to another painter no longer move this one.
  auto* other = new kit::QVScroller(Rect(0, 0, 906, 18));
  window.contentView()->addSubview(other);
  painter->setControlVerticalScroller(vScroller, other, square);
  EXPECT_FALSE(bool(hScroller->action()));
  EXPECT_TRUE(other->isHidden());

  // The window keeps its bars when the painter goes; a click on one then does nothing.
  delete painter;
  painter = nullptr;
  vScroller->setHidden(false);
  click({910, 20});
  click({910, 700});
  SUCCEED();
}

TEST_F(PainterWindow, PictureWithScrollBars) {
  painter->invertMask(); // show the processed photo
  painter->zoomIn();
  painter->zoomIn();
  painter->setMoveImage(true);
  drag({400, 300}, {300, 380});
  const QImage image = window.grab().toImage();
  if (const char* folder = std::getenv("LUMI_CANVAS_SCREENSHOT_DIR"))
    EXPECT_TRUE(image.save(QString(folder) + "/mask_painter_scrollers.png"));

  // The picture fills the painting area; the bars are drawn; the toolbar strip is empty.
  const Rect frame = painter->frame();
  const QColor inside = appkit::testing::pixelYUp(image, int(frame.midX()), int(frame.midY()));
  EXPECT_GT(inside.alpha(), 0);
  EXPECT_NE(inside.red(), inside.blue()); // the coloured photo, not the grey one
  const Rect knob = hScroller->rectForPart(kit::QVScroller::Part::Knob);
  EXPECT_GT(appkit::testing::pixelYUp(image, int(knob.midX()), 9).alpha(), 0);
}

TEST(PaintViewBrushZoom, ZoomingPastTheBrushRemembersAndRestoresTheUserSize) {
  CIMicroPaintView view({0, 0, 60, 40}, solidImage(60, 40, 255), solidImage(60, 40, 0));
  std::vector<double> asked;
  // The drawing toolbar takes sizes from 10 to 200 only.
  view.setToolbarBrushSize([&](double size) {
    asked.push_back(size);
    if (size >= 10 && size <= 200) view.setBrushSize(size);
  });
  view.setBrushSize(10);
  view.setScale(12);
  view.zoomIn();
  EXPECT_NEAR(view.scale(), 13.8, 1e-9);
  EXPECT_EQ(view.storedBrushSize(), 10);
  view.zoomOut();
  view.zoomOut();
  view.zoomOut();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_NEAR(asked[0], 13.8, 1e-9);
  EXPECT_NEAR(asked[1], 12, 1e-9);
  EXPECT_NEAR(asked[2], 12 / 1.15, 1e-9);
  EXPECT_EQ(asked[3], 10);
  EXPECT_EQ(view.brushSize(), 10);
  EXPECT_EQ(view.storedBrushSize(), 0);

  // Past the toolbar's largest size the zoom is refused and nothing is remembered.
  view.setScale(1);
  view.setBrushSize(200);
  view.setScale(190);
  view.zoomIn();
  EXPECT_EQ(view.scale(), 190);
  EXPECT_EQ(view.brushSize(), 200);
  EXPECT_EQ(view.storedBrushSize(), 0);
}
