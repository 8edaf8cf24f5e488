/*
 * Exercises the image canvas and its crop tool: mouse, wheel and drop events go in, and layer
 * frames, the crop frame, cursors and calls to the owner are checked. The fixture calls the event
 * methods directly on the view, while the window tests send Qt events through a window. One
 * recording owner serves as delegate, data source and post-process delegate, and its answers steer
 * the canvas. Time runs on a test clock, which is advanced or drained before delayed reports and
 * fades are looked at. The photo holds its own coordinates as colours, so a cropped pixel tells
 * where it came from.
 */
#include "../appkit/AppKitTestSupport.h"
#include "canvas/QVImageView.h"
#include "platform/appkit/ClickCounter.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using appkit::Cursor;
using appkit::EventType;
using appkit::Point;
using appkit::Rect;
using appkit::Size;

namespace {

// Pixel (x, y) of the bitmap (rows from the top) has red x and green y.
QVImageView::ImagePtr coordinateImage(int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = 255;
      // Red and green hold one byte each and wrap at 256: column 789 reads 789 - 768 = 21. Tests
      // on wider photos must compare with the wrapped value.
      p[1] = uint8_t(x);
      p[2] = uint8_t(y);
      p[3] = 90;
    }
  auto bitmap = graphics::Image::create(width, height, graphics::PixelLayout::ARGB8,
                                        size_t(width) * 4, std::move(pixels));
  return graphics::NSImage::imageWithCGImage(bitmap);
}

appkit::Event mouse(EventType type, Point at, int clicks = 1, unsigned flags = 0) {
  appkit::Event::Data data;
  data.type = type;
  data.locationInWindow = at;
  data.clickCount = clicks;
  data.modifierFlags = flags;
  data.pressure = 1;
  return appkit::Event(data);
}

appkit::Event wheel(double deltaY, unsigned flags, bool precise = false) {
  appkit::Event::Data data;
  data.type = EventType::ScrollWheel;
  data.deltaY = deltaY;
  data.modifierFlags = flags;
  data.hasPreciseScrollingDeltas = precise;
  return appkit::Event(data);
}

// Answers and records at once: the canvas gets the current value of tool, panel or crosshair
// whenever it asks, so a test can change them midway, while the vectors keep the calls in order.
class Owner : public QVImageViewDelegate,
              public QVImageViewDataSource,
              public QVImageViewPostProcessDelegate {
public:
  void showCropErrorWithMessage(const std::string&, const std::string&) override {}
  void setStateForCropButton(bool enabled) override { cropStates.push_back(enabled); }
  void cropResolutionWidth(unsigned width, unsigned height, QVImageView*) override {
    fields.push_back({double(width), double(height)});
  }
  void imageScaleDidChange(double, QVImageView*) override { ++scaleCalls; }
  long currentMainTool() override { return tool; }
  void showBackgroundPopUpFromPoint(graphics::Point point, QVImageView*) override {
    popUps.push_back(point);
  }
  bool canReadDataFromPasteboard(const QMimeData& data) override {
    return data.hasFormat("text/uri-list");
  }
  bool respondsToReadDataFromPasteboard() const override { return true; }
  void readDataFromPasteboard(const QMimeData&) override { ++drops; }

  long appButtomContentViewHeight() override { return panel; }
  bool needsToShowCrosshairCursor() override { return crosshair; }

  void previewClickedAtPoint(graphics::Point point, const graphics::Rect& frame) override {
    centres.push_back(point);
    previewFrames.push_back(frame);
  }
  void previewDoubleClickedWithActionString(const std::string& action) override {
    actions.push_back(action);
  }

  std::vector<bool> cropStates;
  std::vector<Size> fields;
  std::vector<Point> popUps;
  std::vector<Point> centres;
  std::vector<Rect> previewFrames;
  std::vector<std::string> actions;
  int scaleCalls = 0;
  int drops = 0;
  long tool = 2;
  long panel = 0;
  bool crosshair = false;
};

// Takes the layer's position as its centre, so half the size comes off. Bounds leave out the
// layer's transform: a turned or flipped photo gives the same rectangle as an upright one.
Rect frameOf(const appkit::Layer& layer) {
  Size size = layer.bounds().size;
  return Rect(layer.position().x - size.width / 2, layer.position().y - size.height / 2, size.width,
              size.height);
}

class CropTool : public ::testing::Test {
protected:
  CropTool() : view(Rect(0, 0, 1040, 790)) {
    view.setDelegate(&owner);
    view.setDataSource(&owner);
    view.setPostProcessDelegate(&owner);
    // 800 x 600 at scale 1: the photo lies at (120, 95, 800, 600), its diagonal 1000
    view.setImageAnimated(coordinateImage(800, 600), false);
    // Runs what the new photo left pending, so that the tests start from a settled canvas.
    clock.drain();
  }
  // The defaults are shared by the whole process; a double-click action left behind would reach
  // later tests.
  ~CropTool() override {
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
        QVImageView::kDoubleClickActionKey);
  }

  void drag(Point from, Point to) {
    view.mouseDown(mouse(EventType::LeftMouseDown, from));
    view.mouseDragged(mouse(EventType::LeftMouseDragged, to));
    view.mouseUp(mouse(EventType::LeftMouseUp, to));
  }

  // Members are destroyed in reverse order: the view goes first, while the owner it points to and
  // the clock still exist.
  appkit::testing::TestClock clock;
  Owner owner;
  QVImageView view;
};

} // namespace

TEST_F(CropTool, TurningOnPlacesFrameInTheMiddleAndReportsFieldsLater) {
  ASSERT_EQ(frameOf(*view.imageLayer()), Rect(120, 95, 800, 600));
  owner.cropStates.clear();
  view.setCropToolOn(true);
  EXPECT_TRUE(view.isCropOn());
  // The frame takes 0.6 of the view, not of the photo, and is centred: 1040 x 0.6 = 624 and (1040
  // - 624) / 2 = 208; 790 x 0.6 = 474 and (790 - 474) / 2 = 158.
  EXPECT_EQ(view.cropFrame(), Rect(208, 158, 624, 474));
  EXPECT_FALSE(view.cropLayer()->isHidden());
  ASSERT_FALSE(owner.cropStates.empty());
  EXPECT_TRUE(owner.cropStates.back());
  // The button state arrives at once, but the pixel fields come only after a delay that 0.31 s
  // covers.
  EXPECT_TRUE(owner.fields.empty());
  clock.advance(0.31);
  ASSERT_EQ(owner.fields.size(), 1u);
  EXPECT_EQ(owner.fields.back(), (Size{624, 474}));

  view.rotateImageForCropToAngle(30);
  EXPECT_NEAR(view.rotationAngle(), 30, 1e-5);
  EXPECT_FALSE(view.imageLayer()->affineTransform().isIdentity());
  clock.advance(0.11);
  EXPECT_TRUE(owner.cropStates.back()); // a pending turn can be applied
  view.rotateImageForCropToAngle(10, true);
  EXPECT_TRUE(view.imageLayer()->hasRunningAnimations());
  // The angle is the target at once, though the layer is still on its way there.
  EXPECT_NEAR(view.rotationAngle(), 10, 1e-5);
  clock.advance(0.3);

  // Turning the tool off drops the pending turn instead of applying it.
  view.setCropToolOn(false);
  EXPECT_TRUE(view.cropLayer()->isHidden());
  EXPECT_TRUE(view.imageLayer()->affineTransform().isIdentity());
  EXPECT_DOUBLE_EQ(view.rotationAngle(), 0);
  // turning off again still validates and reports
  size_t states = owner.cropStates.size();
  view.setCropToolOn(false);
  EXPECT_EQ(owner.cropStates.size(), states + 1);
}

TEST_F(CropTool, ProportionsResizeAboutTheCentre) {
  view.setCropFrame({100, 100, 300, 200});
  view.setProportionsConstrain(1);
  EXPECT_EQ(view.proportionsConstrainText(), "1:1");
  // The new proportion keeps the frame's area and centre: 300 x 200 = 60000, whose square root is
  // 244.949.
  EXPECT_NEAR(view.cropFrame().size.width, 244.949, 1e-3);
  EXPECT_NEAR(view.cropFrame().size.height, 244.949, 1e-3);
  EXPECT_DOUBLE_EQ(view.cropFrame().midX(), 250);
  EXPECT_DOUBLE_EQ(view.cropFrame().midY(), 200);
  // The whole pixels the frame covers: its edges, 277.5 and 522.5 pixels into the photo,
  // round to columns 278 and 522.
  EXPECT_EQ(view.cropWidthInPixels(), 244u);

  view.setProportionsConstrain(8);
  EXPECT_EQ(view.proportionsConstrainText(), "Image Size");
  EXPECT_EQ(view.proportionsConstrainAspect(), (Size{800, 600}));
  // Here the area is not kept: the frame takes the photo's 800 x 600 about the same centre (250,
  // 200), even where that reaches outside the view.
  EXPECT_EQ(view.cropFrame(), Rect(-150, -100, 800, 600));

  view.setProportionsConstrain(42); // stored, nothing else changes
  EXPECT_EQ(view.proportionsConstrain(), 42);
  EXPECT_EQ(view.proportionsConstrainText(), "Image Size");
  EXPECT_EQ(view.cropFrame(), Rect(-150, -100, 800, 600));

  view.setCropSize({50, 40});
  EXPECT_EQ(view.cropFrame(), Rect(225, 180, 50, 40));
  // The square is 40 on a side and centred on the frame's corner with the smallest x and the
  // largest y: (225, 220), less 20 each way.
  EXPECT_EQ(view.lbCornerRect(), Rect(205, 200, 40, 40));
}

TEST_F(CropTool, DraggingTheRbCornerKeepsLtAndHoldsTheProportion) {
  view.setCropToolOn(true);
  view.setProportionsConstrain(7);
  view.setCropFrame({400, 300, 320, 180});
  owner.fields.clear();
  // The press lands 5 points off the corner at (720, 480), and this offset is not added to the
  // frame. The move is (80, 120): the width becomes 320 + 80 = 400, and the height follows the
  // 16:9 shape, 400 x 9 / 16 = 225, rather than the mouse's 300.
  view.mouseDown(mouse(EventType::LeftMouseDown, {725, 485}));
  EXPECT_EQ(view.draggedCorner(), 2);
  EXPECT_EQ(Cursor::currentCursor(), view.cropLeftCursor());
  view.mouseDragged(mouse(EventType::LeftMouseDragged, {805, 605}));
  EXPECT_EQ(view.cropFrame().origin, (Point{400, 300}));
  EXPECT_DOUBLE_EQ(view.cropFrame().size.width, 400);
  EXPECT_NEAR(view.cropFrame().size.height, 225, 1e-9);
  ASSERT_FALSE(owner.fields.empty());
  EXPECT_EQ(owner.fields.back(), (Size{400, 225}));
  int scaleCalls = owner.scaleCalls;
  view.mouseUp(mouse(EventType::LeftMouseUp, {805, 605}));
  EXPECT_EQ(owner.scaleCalls, scaleCalls + 1);
  EXPECT_EQ(view.activeCropCursor(), nullptr);
}

TEST_F(CropTool, CornerDragNeverGoesBelowFortyPixels) {
  view.setCropToolOn(true);
  view.setCropFrame({400, 300, 320, 180});
  // the lt corner pushed past rb: the frame stays 40 x 40 beside the fixed rb corner
  drag({400, 300}, {900, 700});
  EXPECT_EQ(view.cropFrame(), Rect(680, 440, 40, 40));
  // the rb corner pulled onto lt
  view.setCropFrame({400, 300, 320, 180});
  drag({720, 480}, {402, 301});
  EXPECT_EQ(view.cropFrame(), Rect(400, 300, 40, 40));
  // dragged out of the canvas: the corner stops 5 points inside, above the panel, and on
  // the photo
  owner.panel = 90;
  view.setCropFrame({400, 300, 320, 180});
  drag({400, 300}, {-50, -50});
  const Rect photo = frameOf(*view.imageLayer());
  // The stricter of canvas and photo sets each limit: left is max(5, 120) = 120 and bottom is
  // max(90 + 5, 95) = 95, so the frame becomes 600 x 385.
  const double left = std::max(5.0, photo.minX()), bottom = std::max(95.0, photo.minY());
  EXPECT_EQ(view.cropFrame(), Rect(left, bottom, 720 - left, 480 - bottom));
}

TEST_F(CropTool, DraggingInsideMovesTheFrameAndOutsidePansThePhoto) {
  view.setCropToolOn(true);
  view.setCropFrame({400, 300, 200, 150});
  drag({500, 350}, {520, 340});
  EXPECT_EQ(view.cropFrame(), Rect(420, 290, 200, 150));
  EXPECT_EQ(view.draggedCorner(), QVImageView::kNoCorner);
  // far away: the frame stops at the photo's corner
  Rect photo = frameOf(*view.imageLayer());
  drag({500, 350}, {-3000, -3000});
  EXPECT_EQ(view.cropFrame(), Rect(photo.minX(), photo.minY(), 200, 150));

  view.setCropFrame({400, 300, 200, 150});
  // (50, 50) is outside the frame, so the same gesture pans the photo by (30, 20). A pan by hand
  // also ends automatic centring.
  drag({50, 50}, {80, 70});
  EXPECT_EQ(view.cropFrame(), Rect(400, 300, 200, 150));
  EXPECT_EQ(frameOf(*view.imageLayer()), photo.offset(30, 20));
  EXPECT_FALSE(view.autoCenterEnabled());
}

TEST_F(CropTool, PanKeepsAHundredPointsAndWaitsForNoPreview) {
  Rect photo = frameOf(*view.imageLayer());
  drag({500, 400}, {-5000, 400});
  // The pan is held so that 100 of the photo's 800 points remain in view at the left edge: x = 100
  // - 800 = -700, not 120 - 5500.
  EXPECT_EQ(frameOf(*view.imageLayer()), Rect(100 - 800, photo.origin.y, 800, 600));
  view.setPreviewImage(coordinateImage(800, 600));
  clock.advance(0.6);
  Rect before = frameOf(*view.imageLayer());
  drag({500, 400}, {600, 400});
  EXPECT_EQ(frameOf(*view.imageLayer()), before);
}

TEST_F(CropTool, ApplyCutsTheFramePixelForPixel) {
  view.setCropToolOn(true);
  view.setCropFrame({130, 445, 50, 40});
  // isCanCrop() is false here although the crop goes ahead; it turns true when the frame spans
  // more pixels than the limit, as a later test shows. Read it as "too large" before using it in a
  // condition.
  ASSERT_FALSE(view.isCanCrop());
  ASSERT_TRUE(view.applyCrop());
  EXPECT_EQ(view.correctedSize(), (Size{50, 40}));
  EXPECT_EQ(frameOf(*view.imageLayer()), Rect(130, 445, 50, 40));
  auto bitmap = view.image()->CGImage();
  ASSERT_EQ(bitmap->width(), 50);
  // the top-left pixel: photo column 10, row 600 - 390 from the top
  EXPECT_EQ(bitmap->row(0)[1], 10);
  EXPECT_EQ(bitmap->row(0)[2], 210);
  EXPECT_EQ(bitmap->row(39)[2], 249);
  EXPECT_EQ(bitmap->row(0)[0], 255); // opaque
  // The diagonal of 50 x 40 is about 64.03; the value kept is the whole number 64.
  EXPECT_DOUBLE_EQ(view.largestCropSide(), 64);
}

TEST_F(CropTool, ApplyRendersPendingFlipsAndTurns) {
  view.setCropToolOn(true);
  view.flipHorizontalAnimated(false);
  view.setCropFrame({130, 445, 50, 40});
  ASSERT_TRUE(view.applyCrop());
  EXPECT_FALSE(view.flippedHorizontally());
  EXPECT_FALSE(view.haveChanges());
  EXPECT_EQ(view.image()->CGImage()->row(0)[1], 789 - 768); // mirrored column 10

  // a half turn of the whole photo: the top-left pixel is the old bottom-right one
  QVImageView turned(Rect(0, 0, 1040, 790));
  turned.setImageAnimated(coordinateImage(200, 100), false);
  turned.setCropToolOn(true);
  turned.rotateImageForCropToAngle(180);
  // The frame is exactly the whole photo, which lies at (420, 345); with a turn pending, applying
  // it still has something to render.
  turned.setCropFrame({420, 345, 200, 100});
  ASSERT_TRUE(turned.applyCrop());
  auto bitmap = turned.image()->CGImage();
  ASSERT_EQ(bitmap->width(), 200);
  EXPECT_NEAR(bitmap->row(0)[1], 199, 1);
  EXPECT_NEAR(bitmap->row(0)[2], 99, 1);
  EXPECT_DOUBLE_EQ(turned.rotationAngle(), 0);
}

TEST_F(CropTool, FrameOffThePhotoDisablesCropAndApplyChangesNothing) {
  view.setCropToolOn(true);
  // This frame ends at x = 110, short of the photo's left edge at 120, so nothing overlaps.
  view.setCropFrame({10, 10, 100, 100});
  EXPECT_FALSE(owner.cropStates.back());
  auto photo = view.image();
  EXPECT_FALSE(view.applyCrop());
  // The same image object, not an equal copy: a refused crop leaves the photo untouched.
  EXPECT_EQ(view.image(), photo);
  EXPECT_EQ(frameOf(*view.imageLayer()), Rect(120, 95, 800, 600));
  view.setCropFrame({100, 80, 840, 640});
  EXPECT_FALSE(owner.cropStates.back()); // covering the whole photo crops nothing
  view.setScale(0.001);                  // 800 / 0.002 * 600 points: far above the pixel limit
  EXPECT_TRUE(view.isCanCrop());
}

TEST_F(CropTool, DrawingGrowsATypedFrameBackToFortyPixels) {
  view.setCropToolOn(true);
  // Setting a size does not apply the 40-point minimum; the frame stays at 10 x 10 until the view
  // is drawn.
  view.setCropSize({10, 10});
  EXPECT_EQ(view.cropFrame().size, (Size{10, 10}));
  QImage shot = view.grab().toImage(); // drawing enforces the limit
  EXPECT_EQ(view.cropFrame().size, (Size{40, 40}));
  EXPECT_DOUBLE_EQ(view.cropFrame().midX(), 520);
}

TEST_F(CropTool, DoubleClickRunsTheConfiguredAction) {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  QVImageView big(Rect(0, 0, 1040, 790));
  big.setDelegate(&owner);
  big.setPostProcessDelegate(&owner);
  big.setImageAnimated(coordinateImage(4000, 3000), false);
  auto doubleClick = [&] { big.mouseDown(mouse(EventType::LeftMouseDown, {500, 400}, 2)); };

  defaults.setString("Image Fit To Screen", QVImageView::kDoubleClickActionKey);
  // Zoomed in first, because the fit scale is also the starting scale and a fit would otherwise
  // change nothing.
  big.zoomInAnimated(false);
  ASSERT_GT(big.scale(), 0.25);
  doubleClick();
  EXPECT_DOUBLE_EQ(big.scale(), 0.25);

  defaults.setString("Hide Bottom Menu", QVImageView::kDoubleClickActionKey);
  big.zoomInAnimated(false);
  owner.tool = 2; // crop: zoom to fit as well
  doubleClick();
  EXPECT_DOUBLE_EQ(big.scale(), 0.25);
  EXPECT_TRUE(owner.actions.empty());
  // With this tool the action string is handed to the owner instead of changing the zoom.
  owner.tool = 4;
  doubleClick();
  ASSERT_EQ(owner.actions.size(), 1u);
  EXPECT_EQ(owner.actions[0], "Hide Bottom Menu");

  defaults.setString("something else", QVImageView::kDoubleClickActionKey);
  big.zoomInAnimated(false);
  double zoomed = big.scale();
  doubleClick();
  EXPECT_DOUBLE_EQ(big.scale(), zoomed);
}

TEST_F(CropTool, RightClickBesideThePhotoOpensTheBackgroundPopUp) {
  view.rightMouseDown(mouse(EventType::RightMouseDown, {500, 390}));
  EXPECT_TRUE(owner.popUps.empty());
  view.rightMouseDown(mouse(EventType::RightMouseDown, {100, 50}));
  ASSERT_EQ(owner.popUps.size(), 1u);
  EXPECT_EQ(owner.popUps[0], (Point{100, 50}));
}

TEST_F(CropTool, WheelZoomsOnlyWithAModifier) {
  QVImageView big(Rect(0, 0, 1040, 790));
  big.setImageAnimated(coordinateImage(4000, 3000), false);
  big.scrollWheel(wheel(1, 0));
  EXPECT_DOUBLE_EQ(big.scale(), 0.25);
  big.scrollWheel(wheel(1, 0, true)); // a trackpad without Option
  EXPECT_DOUBLE_EQ(big.scale(), 0.25);
  big.scrollWheel(wheel(1, appkit::OptionKeyMask));
  // One step multiplies by about the square root of 2: 0.25 becomes 0.3535535, and a step the
  // other way brings it back. Either Option or Command unlocks the wheel.
  EXPECT_NEAR(big.scale(), 0.3535535, 1e-6);
  clock.advance(0.4);
  big.scrollWheel(wheel(-1, appkit::CommandKeyMask));
  EXPECT_NEAR(big.scale(), 0.25, 1e-6);
  big.setDisabled(true);
  big.scrollWheel(wheel(1, appkit::OptionKeyMask));
  EXPECT_NEAR(big.scale(), 0.25, 1e-6);
}

TEST_F(CropTool, ClickOnPreviewPlacesTheEffectCentre) {
  view.setPreviewImage(coordinateImage(800, 600));
  clock.advance(0.6);
  owner.crosshair = true;
  view.mouseDown(mouse(EventType::LeftMouseDown, {450, 360}));
  EXPECT_TRUE(owner.centres.empty()); // the crosshair is not the cursor yet
  // Two conditions must hold: the owner asks for a crosshair, and the crosshair is the current
  // cursor. Only then does the press count as placing a centre.
  view.crosshairCursor()->set();
  view.mouseDown(mouse(EventType::LeftMouseDown, {450, 360}));
  ASSERT_EQ(owner.centres.size(), 1u);
  // The centre is reported relative to the photo's origin: 450 - 120 = 330 and 360 - 95 = 265.
  EXPECT_EQ(owner.centres[0], (Point{330, 265}));
  EXPECT_EQ(owner.previewFrames[0], Rect(120, 95, 800, 600));
  EXPECT_EQ(Cursor::currentCursor(), view.crosshairCursor());
  // The current cursor is shared by the process, so it is put back for the tests that follow.
  Cursor::arrowCursor()->set();
}

TEST_F(CropTool, DisabledCanvasIgnoresTheMouse) {
  view.setDisabled(true);
  EXPECT_FALSE(view.acceptsFirstResponder());
  Rect photo = frameOf(*view.imageLayer());
  int scaleCalls = owner.scaleCalls;
  drag({500, 400}, {600, 450});
  EXPECT_EQ(frameOf(*view.imageLayer()), photo);
  EXPECT_EQ(owner.scaleCalls, scaleCalls);
}

TEST_F(CropTool, CursorsComeFromTheBundleWithTheirHotSpots) {
  ASSERT_NE(view.crosshairCursor()->image(), nullptr);
  EXPECT_EQ(view.crosshairCursor()->hotSpot(), (Point{19, 19}));
  ASSERT_NE(view.cropLeftCursor()->image(), nullptr);
  EXPECT_EQ(view.cropLeftCursor()->hotSpot(), (Point{8, 8}));
  EXPECT_EQ(view.cropRightCursor()->hotSpot(), (Point{8, 8}));
  EXPECT_NE(view.cropLeftCursor(), view.cropRightCursor());
}

TEST_F(CropTool, OpenHandOnlyWithoutPreviewOrCompare) {
  EXPECT_TRUE(view.needsToShowOpenHand());
  view.setIsCompareMode(true);
  EXPECT_FALSE(view.needsToShowOpenHand());
  view.setIsCompareMode(false);
  view.setPreviewImage(coordinateImage(800, 600));
  EXPECT_FALSE(view.needsToShowOpenHand());
  QVImageView empty(Rect(0, 0, 100, 100));
  EXPECT_FALSE(empty.needsToShowOpenHand());
}

TEST_F(CropTool, DropsNeedAReadableCopy) {
  QMimeData files;
  files.setData("text/uri-list", "file:///tmp/photo.jpg\r\n");
  QMimeData text;
  text.setText("hello");
  EXPECT_EQ(view.draggingEntered(files, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
  // Both conditions are needed: the source must offer a copy, and the owner must accept the data.
  // A source that only allows a move is turned away even with readable files.
  EXPECT_EQ(view.draggingEntered(files, Qt::MoveAction), Qt::IgnoreAction);
  EXPECT_EQ(view.draggingEntered(text, Qt::CopyAction), Qt::IgnoreAction);
  EXPECT_FALSE(view.performDragOperation(text));
  EXPECT_TRUE(view.prepareForDragOperation(files));
  EXPECT_TRUE(view.performDragOperation(files));
  EXPECT_EQ(owner.drops, 1);
  // The delegate does the reading, so without one even an accepted type is refused.
  view.setDelegate(nullptr);
  EXPECT_FALSE(view.performDragOperation(files));
}

TEST(QVImageViewWindow, MouseThroughTheWindowPansThePhoto) {
  appkit::testing::TestClock clock;
  // The click counter is shared; resetting it keeps an earlier test's click from turning this
  // press into a double click.
  appkit::ClickCounter::shared().reset();
  appkit::Window window(Rect(0, 0, 600, 400), appkit::Window::Borderless);
  auto* view = new QVImageView(Rect(0, 0, 600, 400));
  window.contentView()->addSubview(view);
  window.show();
  view->setImageAnimated(coordinateImage(200, 100), false);
  Rect photo = frameOf(*view->imageLayer());
  using appkit::testing::qtPoint;
  using appkit::testing::sendMouse;
  sendMouse(window, QEvent::MouseButtonPress, qtPoint(window, {300, 200}), Qt::LeftButton,
            Qt::LeftButton);
  sendMouse(window, QEvent::MouseMove, qtPoint(window, {340, 180}), Qt::NoButton, Qt::LeftButton);
  sendMouse(window, QEvent::MouseButtonRelease, qtPoint(window, {340, 180}), Qt::LeftButton,
            Qt::NoButton);
  // Going from y = 200 to 180 lowers the photo, since view coordinates grow upwards; qtPoint turns
  // them into Qt's, which grow downwards.
  EXPECT_EQ(frameOf(*view->imageLayer()), photo.offset(40, -20));
  EXPECT_EQ(Cursor::currentCursor(), Cursor::openHandCursor());
}

TEST(QVImageViewWindow, CursorRectsFollowThePhotoAndTheCorners) {
  appkit::testing::TestClock clock;
  appkit::Window window(Rect(0, 0, 600, 400), appkit::Window::Borderless);
  auto* view = new QVImageView(Rect(0, 0, 600, 400));
  window.contentView()->addSubview(view);
  window.show();
  view->setImageAnimated(coordinateImage(200, 100), false);
  view->setCropToolOn(true);
  clock.drain();
  // 0.6 of 600 x 400 is 360 x 240. The points tried below lie 1 point inside two of its corners,
  // in its middle and outside it.
  ASSERT_EQ(view->cropFrame(), Rect(120, 80, 360, 240));
  auto move = [&](Point at) {
    appkit::testing::sendMouse(window, QEvent::MouseMove, appkit::testing::qtPoint(window, at),
                               Qt::NoButton, Qt::NoButton);
    return Cursor::currentCursor();
  };
  EXPECT_EQ(move({121, 81}), view->cropLeftCursor());
  EXPECT_EQ(move({300, 200}), Cursor::openHandCursor());
  EXPECT_EQ(move({479, 81}), view->cropRightCursor());
  EXPECT_EQ(move({20, 20}), Cursor::arrowCursor());
  view->setDisabled(true);
  clock.drain();
  EXPECT_EQ(move({301, 200}), Cursor::arrowCursor());
}

TEST(QVImageViewScreenshot, CropFrameDimsTheRest) {
  appkit::testing::TestClock clock;
  QVImageView view(Rect(0, 0, 480, 320));
  view.setImageAnimated(coordinateImage(200, 100), false);
  view.setCropToolOn(true);
  // The photo covers (140, 110) to (340, 210), so the frame leaves a strip of it outside; (150,
  // 150) is sampled there, and (205, 155) avoids the centre handle at (220, 160).
  view.setCropFrame({160, 120, 120, 80});
  QImage shot = view.grab().toImage();
  // Saved for looking at by eye; the test does not depend on the write.
  shot.save("/tmp/canvas-crop.png");
  // inside the frame the photo shows as it is (blue 90), outside it is dimmed by half
  EXPECT_NEAR(appkit::testing::pixelYUp(shot, 205, 155).blue(), 90, 2);
  EXPECT_NEAR(appkit::testing::pixelYUp(shot, 150, 150).blue(), 45, 2);
  // dimmed beside the photo too (the canvas's own drop shadow adds to it)
  EXPECT_GE(appkit::testing::pixelYUp(shot, 20, 20).alpha(), 127);
  // the red centre handle
  QColor centre = appkit::testing::pixelYUp(shot, 220, 160);
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 50);
}
