/*
 * Covers the canvas apart from cropping: showing a photo, fading previews in and over each other,
 * zooming, turning, flipping and the side-by-side compare mode. Tests change the view, drain or
 * advance the test clock, and read frames, transforms and scale back. The photo is set first and a
 * preview after it; while the preview is there, it is the active layer and zooming pauses, and
 * removing it hands its frame to the photo. The last two tests look at pixels instead: one turns a
 * tiny bitmap, the other grabs the drawn view.
 */
#include "canvas/QVImageView.h"
#include "../appkit/AppKitTestSupport.h"
#include "kernels/WorkingImage.h"
#include "platform/appkit/Event.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <gtest/gtest.h>

#include <cmath>

using appkit::Rect;
using appkit::Size;

namespace {

QVImageView::ImagePtr solidImage(int width, int height, uint8_t red) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 255;
    pixels[i + 1] = red;
    pixels[i + 2] = 40;
    pixels[i + 3] = 90;
  }
  auto bitmap = graphics::Image::create(width, height, graphics::PixelLayout::ARGB8,
                                        size_t(width) * 4, std::move(pixels));
  return graphics::NSImage::imageWithCGImage(bitmap, Size{double(width), double(height)});
}

class RecordingDelegate : public QVImageViewDelegate {
public:
  void showCropErrorWithMessage(const std::string&, const std::string&) override {}
  void setStateForCropButton(bool) override {}
  void imageScaleDidChange(double scale, QVImageView*) override { scales.push_back(scale); }
  void compareModeIsReady(bool ready) override { readyCalls += ready ? 1 : 0; }
  std::vector<double> scales;
  int readyCalls = 0;
};

Rect frameOf(const appkit::Layer& layer) {
  Size size = layer.bounds().size;
  return Rect(layer.position().x - size.width / 2, layer.position().y - size.height / 2, size.width,
              size.height);
}

class QVImageViewTest : public ::testing::Test {
protected:
  QVImageViewTest() : view(Rect(0, 0, 1040, 790)) { view.setDelegate(&delegate); }
  appkit::testing::TestClock clock;
  QVImageView view;
  RecordingDelegate delegate;
};

} // namespace

TEST_F(QVImageViewTest, SettingPhotoFitsOnceAndMeasuresDiagonal) {
  auto photo = solidImage(400, 300, 10);
  view.setImageAnimated(photo, true);
  EXPECT_EQ(view.correctedSize(), (Size{400, 300}));
  EXPECT_DOUBLE_EQ(view.largestCropSide(), 500);
  // A photo smaller than the view is not enlarged: it stays at scale 1, centred at (1040 - 400) /
  // 2 = 320 and (790 - 300) / 2 = 245.
  EXPECT_DOUBLE_EQ(view.scale(), 1.0);
  EXPECT_EQ(frameOf(*view.imageLayer()), Rect(320, 245, 400, 300));
  size_t informed = delegate.scales.size();
  view.setImageAnimated(photo, true); // same object: nothing, no zoom
  EXPECT_EQ(delegate.scales.size(), informed);
}

TEST_F(QVImageViewTest, PreviewFadesInThenCrossFadesAndRemovesBackToPhoto) {
  view.setImageAnimated(solidImage(400, 300, 10), false);
  clock.drain();
  view.setPreviewImage(solidImage(400, 300, 200));
  // Draining runs pending work but does not let the fade end: its animation is still on the
  // preview layer below.
  clock.drain();
  ASSERT_NE(view.existingPreviewLayer(), nullptr);
  EXPECT_EQ(view.animationLayer(), nullptr);
  EXPECT_NE(view.existingPreviewLayer()->animationForKey("animateLayer"), nullptr);
  EXPECT_EQ(view.activeLayer(), view.existingPreviewLayer());
  EXPECT_EQ(delegate.readyCalls, 1);

  view.setPreviewImage(solidImage(400, 300, 120));
  clock.drain();
  // When a preview replaces another, the old picture moves to a layer of its own, which fades out
  // on top of the new one and is gone after 0.6 s.
  ASSERT_NE(view.animationLayer(), nullptr);
  EXPECT_EQ(view.animationLayer()->name(), "animation");
  auto& sublayers = view.layer()->sublayers();
  EXPECT_EQ(sublayers.back().get(), view.animationLayer()); // fades out on top
  clock.advance(0.6);
  EXPECT_EQ(view.animationLayer(), nullptr);

  // Taken before the removal, after which the layer is gone; the photo must then appear exactly
  // where the preview was.
  Rect previewFrame = frameOf(*view.existingPreviewLayer());
  view.setPreviewImage(nullptr);
  EXPECT_EQ(view.existingPreviewLayer(), nullptr);
  EXPECT_EQ(view.previewImage(), nullptr);
  EXPECT_EQ(frameOf(*view.imageLayer()), previewFrame);
}

// After an apply the photo is a copy of the working image, and so is a look's preview: on
// a screen of two pixels per point both show at the photo's pixel size, as on a standard
// screen, also when the window's resize centres the photo again.
TEST_F(QVImageViewTest, AnAppliedPhotoAndItsPreviewShowAtTheirPixelSizeOnAnyScreen) {
  for (double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    services::VAZozuvadAzazi::setScreenPixelRatio(ratio);
    QVImageView canvas(Rect(0, 0, 1040, 790));
    WorkingImage working;
    ASSERT_TRUE(working.build(solidImage(400, 300, 10)));
    canvas.setImageAnimated(working.resultImage(0), false);
    canvas.setPreviewImage(working.resultImage(0));
    clock.drain();
    ASSERT_NE(canvas.existingPreviewLayer(), nullptr);
    const Rect previewFrame = frameOf(*canvas.existingPreviewLayer());
    canvas.setPreviewImage(nullptr);
    canvas.centerImageAnimated(false);
    clock.drain();
    // The ratio is shared by the whole process, and other tests count on 1.
    services::VAZozuvadAzazi::setScreenPixelRatio(1.0);
    EXPECT_EQ(previewFrame, Rect(320, 245, 400, 300));
    EXPECT_EQ(frameOf(*canvas.imageLayer()), Rect(320, 245, 400, 300));
    EXPECT_DOUBLE_EQ(canvas.scale(), 1.0);
  }
}

TEST_F(QVImageViewTest, SamePreviewAgainOnlyReshowsPhoto) {
  view.setImageAnimated(solidImage(400, 300, 10), false);
  auto preview = solidImage(400, 300, 200);
  view.setPreviewImage(preview);
  clock.drain();
  auto* layer = view.existingPreviewLayer();
  // Hidden by hand to make the effect visible: setting the same object again shows the photo and
  // leaves the preview layer as it was.
  view.imageLayer()->setHidden(true);
  view.setPreviewImage(preview);
  EXPECT_FALSE(view.imageLayer()->isHidden());
  EXPECT_EQ(view.existingPreviewLayer(), layer);
}

TEST_F(QVImageViewTest, ZoomStepsStopAtActualSizeAndPauseWithPreview) {
  view.setImageAnimated(solidImage(4000, 3000, 10), false);
  EXPECT_DOUBLE_EQ(view.scale(), 0.25);
  // The fit leaves 20 points free on each side: (1040 - 40) / 4000 and (790 - 40) / 3000 both give
  // 0.25.
  EXPECT_EQ(frameOf(*view.imageLayer()), Rect(20, 20, 1000, 750));
  EXPECT_FALSE(view.canZoomToFit());
  // Each step is about the square root of 2, so four steps from 0.25 come to about 1, and the
  // fifth must not pass it.
  for (int step = 0; step < 5; ++step)
    view.zoomInAnimated(false);
  EXPECT_DOUBLE_EQ(view.scale(), 1.0);
  EXPECT_FALSE(view.canZoomIn());
  // the zoom keeps the picture's centre
  EXPECT_EQ(frameOf(*view.imageLayer()), Rect(520 - 2000, 395 - 1500, 4000, 3000));

  view.zoomOutAnimated(false);
  // The tolerance is tighter than the gap of about 2e-8 to the exact square root of one half, so
  // the step has to use the rounded factor 0.7071068.
  EXPECT_NEAR(view.scale(), 0.7071068, 1e-9);
  EXPECT_EQ(view.operation(), 0);
  clock.drain();
  // 0 until the zoom's pending work has run, then 7 once the canvas has settled; leaving compare
  // mode ends on 7 as well.
  EXPECT_EQ(view.operation(), 7);

  view.setPreviewImage(solidImage(4000, 3000, 200));
  clock.drain();
  double scale = view.scale();
  view.zoomInAnimated(false);
  view.zoomToActualSizeAnimated(false);
  EXPECT_DOUBLE_EQ(view.scale(), scale);
  EXPECT_FALSE(view.canZoomToActualSize());
}

TEST_F(QVImageViewTest, PinchZoomsByExactStepAndIgnoresTinyMagnification) {
  view.setImageAnimated(solidImage(4000, 3000, 10), false);
  appkit::Event::Data data;
  data.type = appkit::EventType::Magnify;
  data.magnification = 0.005;
  view.magnifyWithEvent(appkit::Event(data));
  EXPECT_DOUBLE_EQ(view.scale(), 0.25);
  data.magnification = 0.2;
  view.magnifyWithEvent(appkit::Event(data));
  // The gesture's amount is not the factor: 0.2 gives a step of 3 percent, 0.25 x 1.03 = 0.2575,
  // and -0.2 takes the same step back. At 0.005 nothing happens.
  EXPECT_DOUBLE_EQ(view.scale(), 0.25 * 1.03);
  data.magnification = -0.2;
  view.magnifyWithEvent(appkit::Event(data));
  EXPECT_NEAR(view.scale(), 0.25, 1e-12);
}

TEST_F(QVImageViewTest, TransformSurvivesZoomAndFlipsTwiceRestore) {
  view.setImageAnimated(solidImage(4000, 3000, 10), false);
  view.flipHorizontalAnimated(false);
  auto flipped = view.imageLayer()->affineTransform();
  EXPECT_FALSE(flipped.isIdentity());
  EXPECT_TRUE(view.haveChanges());
  view.zoomInAnimated(false);
  // Zooming resizes the layer's bounds and leaves its transform alone, which is why the flip
  // survives.
  EXPECT_EQ(view.imageLayer()->affineTransform(), flipped);
  EXPECT_EQ(view.imageLayer()->bounds().size, (Size{4000 * view.scale(), 3000 * view.scale()}));
  view.flipHorizontalAnimated(false);
  EXPECT_TRUE(view.imageLayer()->affineTransform().isIdentity());
  EXPECT_FALSE(view.haveChanges()); // flipped back: nothing left to apply

  view.flipVerticalAnimated(false);
  foundation::NotificationCenter::defaultCenter().post(QVImageView::kCancelChangesForRotationTab);
  EXPECT_FALSE(view.haveChanges());
  EXPECT_FALSE(view.flippedVertically());
}

TEST_F(QVImageViewTest, CommittedRotationReplacesPhotoAndFitsAfterSpin) {
  auto photo = solidImage(40, 30, 10);
  EXPECT_EQ(QVImageView::rotatedImage(photo, 0), photo);
  EXPECT_EQ(QVImageView::rotatedImage(nullptr, 90), nullptr);

  view.setImageAnimated(photo, false);
  // The commit turns the bitmap at once, from 40 x 30 to 30 x 40, while the layer's spin still
  // runs.
  view.setRotationAngle(90, {}, true);
  EXPECT_EQ(view.correctedSize(), (Size{30, 40}));
  EXPECT_EQ(view.image()->CGImage()->width(), 30);
  EXPECT_TRUE(view.haveChanges());
  // the second spin replaces the first on the same layer
  view.setRotationAngle(90, {}, true);
  // Two turns, but one spin counted. Both turns reached the bitmap, so the size ends at 40 x 30
  // again, and the fit comes after the spin.
  EXPECT_EQ(view.rotationCount(), 1u);
  clock.advance(0.25);
  clock.drain();
  EXPECT_EQ(view.rotationCount(), 0u);
  EXPECT_EQ(view.correctedSize(), (Size{40, 30}));
  EXPECT_EQ(frameOf(*view.imageLayer()), Rect(500, 380, 40, 30));
  EXPECT_EQ(view.activeLayer(), view.imageLayer().get());
}

TEST_F(QVImageViewTest, RotationGestureNeedsCropTool) {
  view.setImageAnimated(solidImage(40, 30, 10), false);
  appkit::Event::Data data;
  data.type = appkit::EventType::Rotate;
  data.rotation = 20;
  // The gesture is ignored while the crop tool is off; the direct call to rotate() below is not
  // held back by that.
  view.rotateWithEvent(appkit::Event(data));
  EXPECT_DOUBLE_EQ(view.rotationAngle(), 0);
  view.rotate(0.5);
  // Radians become degrees with the sign reversed: 0.5 gives about -28.65. The tolerance is tight
  // enough to tell 3.1415927 from a fuller value of pi.
  EXPECT_NEAR(view.rotationAngle(), -0.5 / 3.1415927 * 180, 1e-9);
  EXPECT_FALSE(view.imageLayer()->affineTransform().isIdentity());
}

TEST_F(QVImageViewTest, CompareModeSplitsAndLeaves) {
  auto photo = solidImage(400, 300, 10);
  view.setImageAnimated(photo, false);
  EXPECT_FALSE(view.readyToEnterCompareMode());
  view.setPreviewImage(photo);
  clock.drain();
  EXPECT_FALSE(view.readyToEnterCompareMode()); // the preview is the photo itself
  view.setPreviewImage(solidImage(400, 300, 200));
  clock.drain();
  EXPECT_TRUE(view.readyToEnterCompareMode());

  view.rotate(0.3);
  view.enterCompareMode();
  clock.advance(0.4);
  EXPECT_TRUE(view.isCompareMode());
  EXPECT_TRUE(view.imageLayer()->affineTransform().isIdentity());
  EXPECT_DOUBLE_EQ(view.rotationAngle(), 0);
  // Each picture is centred in its own half: 1040 x 0.25 = 260 for the photo and 1040 x 0.75 = 780
  // for the preview.
  EXPECT_NEAR(frameOf(*view.imageLayer()).midX(), 1040 * 0.25, 0.5);
  EXPECT_NEAR(frameOf(*view.existingPreviewLayer()).midX(), 1040 * 0.75, 0.5);

  // a preview arriving now keeps the right half
  Rect right = frameOf(*view.existingPreviewLayer());
  view.setPreviewImage(solidImage(400, 300, 90));
  clock.advance(0.6);
  EXPECT_EQ(frameOf(*view.existingPreviewLayer()), right);

  // Quick compare lifts the photo over the preview through its z position, and ending it sets that
  // back to 0.
  view.showQuickCompare(true);
  EXPECT_EQ(view.imageLayer()->zPosition(), 100000);
  view.showQuickCompare(false);
  EXPECT_EQ(view.imageLayer()->zPosition(), 0);

  view.leaveCompareMode();
  EXPECT_FALSE(view.isCompareMode());
  clock.advance(0.4);
  EXPECT_EQ(view.operation(), 7);
  EXPECT_EQ(frameOf(*view.imageLayer()), frameOf(*view.existingPreviewLayer()));
  view.leaveCompareMode(); // already off
  EXPECT_EQ(view.operation(), 7);
}

TEST(QVImageViewRotation, QuarterTurnMovesPixelsExactlyCounterClockwise) {
  // left pixel red, right pixel blue; bitmap rows run top first
  std::vector<uint8_t> pixels = {255, 255, 0, 0, 255, 0, 0, 255};
  auto bitmap = graphics::Image::create(2, 1, graphics::PixelLayout::ARGB8, 8, pixels);
  // Counter-clockwise, the right end goes to the top. The exact values 255 and 0 show that a
  // quarter turn blends no pixels.
  auto rotated = QVImageView::rotatedImage(graphics::NSImage::imageWithCGImage(bitmap), 90);
  auto out = rotated->CGImage();
  ASSERT_EQ(out->width(), 1);
  ASSERT_EQ(out->height(), 2);
  EXPECT_EQ(out->row(0)[3], 255); // blue on top
  EXPECT_EQ(out->row(1)[1], 255); // red below
  EXPECT_EQ(out->row(0)[1], 0);
}

TEST(QVImageViewScreenshot, RendersPhotoWithPreviewOver) {
  appkit::testing::TestClock clock;
  QVImageView view(Rect(0, 0, 480, 320));
  view.setImageAnimated(solidImage(300, 200, 30), false);
  view.setPreviewImage(solidImage(300, 200, 220));
  // The limit of 150 below separates the preview's red of 220 from the photo's 30, so the fade
  // must be over first.
  clock.advance(0.6);
  QImage shot = view.grab().toImage();
  EXPECT_EQ(shot.size(), QSize(480, 320));
  // the preview covers the centre once faded in
  EXPECT_GT(appkit::testing::pixelYUp(shot, 240, 160).red(), 150);
  EXPECT_EQ(appkit::testing::pixelYUp(shot, 5, 5).alpha(), 0);
  shot.save("/tmp/canvas-c1.png");
}
