/*
 * Builds small photos whose pixels reveal where they came from, opens them in the application's
 * window, and checks what the rotate and crop tools do to the picture, the undo history, the size
 * fields and the stored settings. Tests go through the fixture: a photo is opened first, then a
 * tool is entered, then the controller is called directly or mouse events are sent to the canvas.
 * Results are read back from the controller's image or from the canvas. Several helpers run the
 * event loop until the window has caught up, so a check made before such a wait sees the state in
 * between.
 */
#include "AppTestSupport.h"

#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXTextView.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

#include <QMouseEvent>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using apptest::AppFixture;
using Controller = QuillframeViewController;

namespace {

using Rgb = std::array<int, 3>;

// Every pixel of the tiny photo has its own colour, so any turn or mirror shows.
Rgb tinyColour(int x, int y) {
  // The factors keep the six colours of the 3x2 photo apart and inside a byte: (0,0) gives 40, 30,
  // 200 and (2,1) gives 160, 130, 80. A larger photo would leave that range, for example blue at x
  // = 5 is negative.
  return {40 + 60 * x, 30 + 100 * y, 200 - 50 * x - 20 * y};
}

// Calls `colour` once per pixel, with y = 0 as the first row in memory. Components must lie in 0
// to 255, since the casts below keep only the low byte.
Controller::ImagePtr photoOf(int width, int height, std::function<Rgb(int, int)> colour) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgb c = colour(x, y);
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      // In the ARGB8 layout used here alpha comes first, so the colour starts at the second byte;
      // `pixelAt` skips the same byte when reading.
      p[0] = 255;
      p[1] = uint8_t(c[0]);
      p[2] = uint8_t(c[1]);
      p[3] = uint8_t(c[2]);
    }
  // The row length is exactly width * 4 with no padding, which must agree with the index computed
  // in the loop above.
  auto bitmap = graphics::Image::create(width, height, graphics::PixelLayout::ARGB8,
                                        size_t(width) * 4, std::move(pixels));
  return graphics::NSImage::imageWithCGImage(bitmap, {double(width), double(height)});
}

// Converts the whole bitmap for each pixel asked for, whatever layout the tool left it in. That is
// fine for six pixels; a check over a big photo should convert once, as `expectWholePixelBlock`
// does.
Rgb pixelAt(const Controller::ImagePtr& image, int x, int y) {
  auto bitmap = image->CGImage()->converted(graphics::PixelLayout::ARGB8);
  const uint8_t* p = bitmap->row(y) + size_t(x) * 4;
  return {p[1], p[2], p[3]};
}

// The photo's pixels, each as `source(x, y)` says where it comes from in the tiny photo.
void expectPixels(const Controller::ImagePtr& image, int width, int height,
                  const std::function<std::pair<int, int>(int, int)>& source) {
  auto bitmap = image->CGImage();
  // A failed ASSERT leaves only this helper: the pixel loop is skipped, so no row outside the
  // bitmap is read, but the calling test goes on.
  ASSERT_EQ(bitmap->width(), width);
  ASSERT_EQ(bitmap->height(), height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto [sx, sy] = source(x, y);
      EXPECT_EQ(pixelAt(image, x, y), tinyColour(sx, sy)) << "at " << x << "," << y;
    }
}

class RotateCropToolTest : public AppFixture {
protected:
  RotateCropToolTest() {
    // The answer is read when the question is asked, not now, so a test can change `promptAnswer`
    // between two steps.
    Controller::setTransformChangesPrompt([this] { return promptAnswer; });
  }

  // The document is opened first and the splash view awaited, because the photo is loaded into
  // that window. The returned reference is the fixture's current window.
  Controller& openPhoto(Controller::ImagePtr photo) {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openNewImage(std::move(photo), "photo");
    settle();
    return *window();
  }
  Controller& openTinyPhoto() { return openPhoto(photoOf(3, 2, tinyColour)); }
  Controller& openRamp(int width, int height) {
    return openPhoto(photoOf(width, height, [](int x, int y) {
      // Colours repeat every 256 columns and rows, so this photo suits checks of size and identity
      // rather than of exact position.
      return Rgb{x % 256, y % 256, 90};
    }));
  }
  // The tool switch may or may not enter the panels itself yet: entering twice is harmless.
  void enterRotate(Controller& main) {
    main.setTool(Controller::ToolRotate);
    if (!main.isRotationViewShown()) main.enterRotateTool();
    settle();
  }
  void enterCrop(Controller& main) {
    // Row 0 holds no proportion. Choosing it before the tool opens keeps a choice stored earlier
    // from linking the two size fields.
    main.selectCropProportionRow(0);
    main.setTool(Controller::ToolCrop);
    if (!main.isCropToolbarViewShown()) main.enterCropTool();
    // The crop frame may not have a size as soon as the tool is entered; tests that read or type
    // sizes need it to be there.
    runUntil([&] { return canvas(main).cropWidthInPixels() > 0; });
    settle();
  }
  static QVImageView& canvas(Controller& main) { return *main.imageView(); }
  // The views of kind T directly inside a panel, in the order they were added.
  template <typename T> static std::vector<T*> panelViews(appkit::View* panel) {
    std::vector<T*> views;
    // Only direct children count, and their order is what gives meaning to an index: in the crop
    // toolbar, field 0 is the width and field 1 the height.
    for (QObject* child : panel->children())
      if (auto* view = dynamic_cast<T*>(child)) views.push_back(view);
    return views;
  }
  static std::vector<kit::LXTextView*> sizeFields(Controller& main) {
    return panelViews<kit::LXTextView>(main.cropToolbarView());
  }
  // Imitates a user's entry: the value is put into the field, then the notification is posted with
  // that field as its sender, so the receiver can tell which side was typed.
  static void typeSize(kit::LXTextView& field, int64_t value) {
    field.setStartIntValue(value);
    foundation::NotificationCenter::defaultCenter().post(
        kit::LXTextView::kStartIntValueUserDidChangeNotification, &field);
  }
  // Gives -1 when no row has the title. Looking rows up by title keeps the tests free of fixed
  // positions in the list.
  static int64_t rowTitled(Controller& main, const std::string& title) {
    auto rows = main.qvPopoverViewTableViewCellsArray();
    auto found = std::find(rows.begin(), rows.end(), title);
    return found == rows.end() ? -1 : int64_t(found - rows.begin());
  }

  // A press, a drag in steps and a release on the canvas, at canvas points (y-up), sent
  // where the mouse lands in the window.
  void dragOnCanvas(Controller& main, appkit::Point from, appkit::Point to) {
    QWidget* top = main.window();
    QVImageView& view = canvas(main);
    auto inWindow = [&](appkit::Point p) {
      // Canvas points count up from the bottom while Qt widgets count down from the top, so y is
      // flipped: in a canvas 600 high, y = 10 becomes 590.
      return view.mapTo(top, QPoint(int(std::lround(p.x)), int(std::lround(view.height() - p.y))));
    };
    const QPoint start = inWindow(from), end = inWindow(to);
    // The widget under the press receives the whole drag, as with a real mouse grab, even when
    // later points lie outside it. If another view covers the canvas at that point, that view gets
    // the events.
    QWidget* target = top->childAt(start);
    ASSERT_NE(target, nullptr);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, target->mapFrom(top, at), top->mapToGlobal(at), Qt::LeftButton,
                        buttons, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Multiplying before dividing computes each point from the start, so rounding does not add up,
    // and step 8 lands exactly on `end`.
    for (int i = 1; i <= 8; ++i)
      send(QEvent::MouseMove, start + (end - start) * i / 8, Qt::LeftButton);
    // Qt's button state on a release no longer includes the button let go, hence NoButton here.
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    settle();
  }
  static void click(kit::QVButton* button) {
    ASSERT_NE(button, nullptr);
    button->performClick();
    ASSERT_TRUE(waitForAnimations()); // the panels slide
  }

  // What the prompt about pending crop changes returns: 0 drops them, 1 applies them.
  int promptAnswer = 0;
};

TEST_F(RotateCropToolTest, AngleRulesAndSpeedTable) {
  struct Turn {
    double from, left, right;
  };
  // A turn goes to the next quarter strictly below or above the angle, within 0 to 270. So 45
  // gives 0 and 90, while 0 gives 270 and 90. 359.6 behaves as 0, and -45 as 315, whose next
  // quarter up is 0.
  for (Turn t : {Turn{45, 0, 90}, Turn{0, 270, 90}, Turn{90, 0, 180}, Turn{270, 180, 0},
                 Turn{359.6, 270, 90}, Turn{-45, 270, 0}, Turn{200, 180, 270}}) {
    EXPECT_EQ(Controller::angleAfterRotatingLeft(t.from), t.left) << t.from;
    EXPECT_EQ(Controller::angleAfterRotatingRight(t.from), t.right) << t.from;
  }
  // Both ends of each band are listed: the step grows by one degree for every five clicks up to
  // 30, then 31 to 40 gives 7 and anything above gives 8.
  std::pair<int, int> speeds[] = {{0, 1},  {5, 1},  {6, 2},  {10, 2}, {11, 3}, {15, 3},
                                  {16, 4}, {20, 4}, {21, 5}, {25, 5}, {26, 6}, {30, 6},
                                  {31, 7}, {40, 7}, {41, 8}, {500, 8}};
  for (auto [clicks, step] : speeds)
    EXPECT_EQ(Controller::degreesForSpeed(clicks), step) << clicks;
  // The angle is brought to a whole degree within one turn before the step is taken; `true` steps
  // left, downwards. -359.6 counts as 0 and gives -1, 359 plus 1 wraps to 0, and 2.4 less 3 gives
  // -1, not -0.6.
  EXPECT_EQ(Controller::straightenedAngle(-359.6, 1, true), -1);
  EXPECT_EQ(Controller::straightenedAngle(-360, 2, true), -2);
  EXPECT_EQ(Controller::straightenedAngle(359, 1, false), 0);
  EXPECT_EQ(Controller::straightenedAngle(2.4, 3, true), -1);
}

TEST_F(RotateCropToolTest, QuarterTurnsAndFlipsChangeThePhotoAndUndo) {
  Controller& main = openTinyPhoto();
  enterRotate(main);
  foundation::UndoManager& undo = *main.undoManager();
  Controller::ImagePtr original = main.image();

  main.rotateLeftButtonClick();
  EXPECT_EQ(undo.undoActionName(), "Rotate");
  // A left turn brings the right edge to the top.
  expectPixels(main.image(), 2, 3, [](int x, int y) { return std::pair{2 - y, x}; });
  EXPECT_EQ(main.tool(), Controller::ToolRotate);
  EXPECT_TRUE(main.isRotationViewShown());
  settle();
  main.rotateRightButtonClick();
  settle();
  expectPixels(main.image(), 3, 2, [](int x, int y) { return std::pair{x, y}; });
  main.rotateRightButtonClick();
  // A right turn brings the left edge to the top.
  expectPixels(main.image(), 2, 3, [](int x, int y) { return std::pair{y, 1 - x}; });
  undo.undo();
  undo.undo();
  undo.undo();
  // This compares the image objects, not the pixels: undo must bring back the very image held
  // before, not one turned back again. The three undos match the three turns above.
  EXPECT_EQ(main.image(), original);
  EXPECT_EQ(canvas(main).image(), original);

  main.flipHorizontalClick();
  EXPECT_EQ(undo.undoActionName(), "Flip Horizontal");
  expectPixels(main.image(), 3, 2, [](int x, int y) { return std::pair{2 - x, y}; });
  main.flipVerticalClick();
  EXPECT_EQ(undo.undoActionName(), "Flip Vertical");
  expectPixels(main.image(), 3, 2, [](int x, int y) { return std::pair{2 - x, 1 - y}; });
  EXPECT_EQ(canvas(main).image(), main.image());
  EXPECT_EQ(main.tool(), Controller::ToolRotate);
  undo.undo();
  expectPixels(main.image(), 3, 2, [](int x, int y) { return std::pair{2 - x, y}; });
  undo.undo();
  EXPECT_EQ(main.image(), original);
  // After two undos a single redo brings back the first flip only, so the photo is mirrored
  // sideways but not upside down.
  undo.redo();
  expectPixels(main.image(), 3, 2, [](int x, int y) { return std::pair{2 - x, y}; });
}

TEST_F(RotateCropToolTest, AFramedPhotoTurnsUnderItsFrameAndUndoRestoresBoth) {
  Controller& main = openTinyPhoto();
  Controller::ImagePtr photo = main.image();
  PostProcess* frame = nullptr;
  // Any effect that is a frame will do, so the first one in the list is taken instead of a named
  // one.
  for (PostProcess* effect : PostProcessesManager::sharedPostProcessesManager().postProcesses())
    if (effect->isFrame()) {
      frame = effect;
      break;
    }
  ASSERT_NE(frame, nullptr);
  main.selectPostProcess(frame);
  // Choosing the effect does not promise that it is in place on return, so the frame is awaited
  // before the framed picture is remembered.
  ASSERT_TRUE(runUntil([&] { return main.currentFrameEffect() == frame; }));
  settle();
  Controller::ImagePtr framed = main.image();
  ASSERT_EQ(main.savedImageWithoutFrame(), photo);

  enterRotate(main);
  main.flipHorizontalClick();
  // The photo under the frame is flipped and framed again; the frame stays.
  expectPixels(main.savedImageWithoutFrame(), 3, 2, [](int x, int y) {
    return std::pair{2 - x, y};
  });
  // The flip must produce a new framed picture, and that picture must not be the bare photo
  // underneath.
  EXPECT_NE(main.image(), framed);
  EXPECT_NE(main.image(), main.savedImageWithoutFrame());
  EXPECT_EQ(main.currentFrameEffect(), frame);
  // One undo must restore the framed picture and the photo below it together; if they were
  // separate steps, one of the next two checks would fail.
  main.undoManager()->undo();
  EXPECT_EQ(main.image(), framed);
  EXPECT_EQ(main.savedImageWithoutFrame(), photo);
}

TEST_F(RotateCropToolTest, FlipsBlockTheRotateControlsBriefly) {
  Controller& main = openTinyPhoto();
  enterRotate(main);
  auto buttons = panelViews<kit::QVButton>(main.rotationView());
  ASSERT_EQ(buttons.size(), 4);
  main.flipVerticalClick();
  // Checked straight after the flip with no event loop run in between, since the block lifts by
  // itself.
  for (auto* button : buttons)
    EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(runUntil([&] { return buttons.front()->isEnabled(); }, 2));
  // Only the first button was awaited, so this also checks that the others come back together with
  // it.
  for (auto* button : buttons)
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(RotateCropToolTest, TypedAngleAndGestureAreOneUndoStepEach) {
  Controller& main = openTinyPhoto();
  enterRotate(main);
  foundation::UndoManager& undo = *main.undoManager();
  // Only this test's steps: the tool switch may have recorded its own.
  undo.removeAllActions();
  Controller::ImagePtr original = main.image();
  // A positive typed angle turns left: the expected mapping is the same as for the rotate left
  // button.
  main.rotateByDegrees(90);
  EXPECT_EQ(undo.undoActionName(), "rotate image");
  expectPixels(main.image(), 2, 3, [](int x, int y) { return std::pair{2 - y, x}; });
  undo.undo();
  EXPECT_EQ(main.image(), original);

  // A gesture left the photo turned by 100 degrees: it snaps to a quarter turn.
  canvas(main).rotate(-100 * M_PI / 180);
  ASSERT_NEAR(canvas(main).rotationAngle(), 100, 1e-3);
  main.finalizeRotationGesture();
  EXPECT_EQ(undo.undoActionName(), "Rotate");
  EXPECT_EQ(main.image()->CGImage()->width(), 2);
  // Once the turn is part of the pixels the canvas must drop its own angle, or the photo would be
  // shown turned twice.
  EXPECT_EQ(canvas(main).rotationAngle(), 0);
  undo.undo();
  EXPECT_EQ(main.image(), original);

  // A gesture that snaps back to no turn records nothing.
  ASSERT_FALSE(undo.canUndo()) << undo.undoActionName();
  canvas(main).rotate(-10 * M_PI / 180);
  main.finalizeRotationGesture();
  EXPECT_FALSE(undo.canUndo()) << undo.undoActionName();
}

TEST_F(RotateCropToolTest, CropToAProportionFromTheList) {
  Controller& main = openRamp(1600, 1200);
  enterCrop(main);
  EXPECT_EQ(canvas(main).proportionsConstrain(), 0);
  EXPECT_EQ(main.qvPopoverViewSelectedCellIndex(), 0);

  // A frame well inside the photo, so the proportion is not cut by the photo's edges.
  typeSize(*sizeFields(main)[0], 400);
  typeSize(*sizeFields(main)[1], 300);
  main.proportionsComboBoxDidChange();
  ASSERT_NE(main.proportionsPopover(), nullptr);
  const int64_t wide = rowTitled(main, "16x9");
  // Rules out the missing-row result of -1 as well as row 0 (no proportion) and row 1, which the
  // lock button falls back to.
  ASSERT_GE(wide, 2);
  main.qvPopoverViewDidSelectCellAtIndex(*main.proportionsPopover(), wide);
  main.qvPopoverViewWantsRelease(*main.proportionsPopover(), true);
  EXPECT_EQ(main.proportionsPopover(), nullptr);
  EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().integerForKey(
                Controller::kCropProportionsSelectedCellKey),
            wide);
  EXPECT_EQ(canvas(main).proportionsConstrainAspect().width, 16);
  EXPECT_EQ(canvas(main).proportionsConstrainAspect().height, 9);
  EXPECT_EQ(main.qvPopoverViewSelectedCellIndex(), wide);

  Controller::ImagePtr original = main.image();
  main.applyCropClick();
  ASSERT_NE(main.image(), original);
  EXPECT_EQ(main.undoManager()->undoActionName(), "Crop");
  auto cropped = main.image()->CGImage();
  // Sides are whole pixels, so the ratio cannot be exact. For a cut 400 wide, 225 rows give 1.778
  // and 224 give 1.786, well within the tolerance.
  EXPECT_NEAR(double(cropped->width()) / cropped->height(), 16.0 / 9.0, 0.02);
  EXPECT_LT(cropped->width(), 1600);
  main.undoManager()->undo();
  EXPECT_EQ(main.image(), original);
}

TEST_F(RotateCropToolTest, TypedSizesFollowTheProportionAndCropToThem) {
  Controller& main = openRamp(1600, 1200);
  enterCrop(main);
  auto fields = sizeFields(main);
  ASSERT_EQ(fields.size(), 2);
  for (auto* field : fields) {
    EXPECT_EQ(field->minIntValue(), int64_t(MIN_RESOLUTION_CROP));
    EXPECT_EQ(field->maxIntValue(), 500000);
  }
  // The canvas reports its frame into the fields.
  canvas(main).updateCropFields();
  EXPECT_EQ(fields[0]->startIntValue(), canvas(main).cropWidthInPixels());
  EXPECT_EQ(fields[1]->startIntValue(), canvas(main).cropHeightInPixels());

  // With no proportion held the two fields are independent, so the second entry leaves the first
  // at 120.
  typeSize(*fields[0], 120);
  typeSize(*fields[1], 90);
  EXPECT_TRUE(main.hasPendingCropChanges());
  EXPECT_EQ(canvas(main).cropWidthInPixels(), 120);
  EXPECT_EQ(canvas(main).cropHeightInPixels(), 90);
  main.applyCropClick();
  EXPECT_EQ(main.image()->CGImage()->width(), 120);
  EXPECT_EQ(main.image()->CGImage()->height(), 90);
  settle();

  main.selectCropProportionRow(rowTitled(main, "1x1"));
  typeSize(*fields[0], 60);
  EXPECT_EQ(fields[1]->startIntValue(), 60);
  main.selectCropProportionRow(rowTitled(main, "16x9"));
  typeSize(*fields[1], 45);
  // The link works from either side: a height of 45 at 16 to 9 gives 45 * 16 / 9 = 80.
  EXPECT_EQ(fields[0]->startIntValue(), 80);
  // Too small a linked side raises both, keeping the proportion.
  typeSize(*fields[0], 40);
  // A width of 40 would need a height of 22.5. The height is held at 40 instead, and the typed
  // width gives way: 40 * 16 / 9 = 71.1, shown as 71.
  EXPECT_EQ(fields[0]->startIntValue(), 71);
  EXPECT_EQ(fields[1]->startIntValue(), 40);
}

TEST_F(RotateCropToolTest, LinkedSizesStayWithinTheFieldRange) {
  struct Case {
    double typed;
    // True when `typed` is the width, false when it is the height.
    bool width;
    appkit::Size aspect, expected;
  };
  // Besides plain scaling, these cover both limits. A width of 500000 at 1 to 2 would need a
  // height of 1000000, so the height stops at 500000 and the width drops to 250000. An aspect of 0
  // by 0 has no ratio to follow, and both sides take the typed number.
  for (Case c :
       {Case{160, true, {16, 9}, {160, 90}}, Case{90, false, {16, 9}, {160, 90}},
        Case{40, true, {16, 9}, {71, 40}}, Case{40, false, {9, 16}, {40, 71}},
        Case{500000, true, {1, 2}, {250000, 500000}}, Case{100, true, {0, 0}, {100, 100}}}) {
    appkit::Size size = Controller::linkedCropSize(c.typed, c.width, c.aspect);
    EXPECT_EQ(size.width, c.expected.width) << c.typed;
    EXPECT_EQ(size.height, c.expected.height) << c.typed;
  }
}

TEST_F(RotateCropToolTest, LockReusesTheStoredProportionOrImageSize) {
  Controller& main = openRamp(300, 200);
  enterCrop(main);
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  // With no stored row the lock has nothing to reuse and must fall back to row 1.
  defaults.removeObjectForKey(Controller::kCropProportionsSelectedCellKey);
  main.lockProportionsClick();
  EXPECT_EQ(defaults.integerForKey(Controller::kCropProportionsSelectedCellKey), 1);
  EXPECT_EQ(canvas(main).proportionsConstrain(), 8);
  main.lockProportionsClick();
  EXPECT_EQ(canvas(main).proportionsConstrain(), 0);
  EXPECT_EQ(main.qvPopoverViewSelectedCellIndex(), 0);

  const int64_t portrait = rowTitled(main, "3x4");
  main.selectCropProportionRow(portrait);
  // The first click releases the proportion and the second takes it again. The 3x4 row must come
  // back, not the row 1 fallback, so releasing by the button does not forget the choice.
  main.lockProportionsClick();
  main.lockProportionsClick();
  EXPECT_EQ(defaults.integerForKey(Controller::kCropProportionsSelectedCellKey), portrait);
  EXPECT_EQ(canvas(main).proportionsConstrainAspect().width, 3);
  EXPECT_EQ(canvas(main).proportionsConstrainAspect().height, 4);

  // Choosing row 0 from the list does forget it, unlike the button: the next lock gives the
  // fallback again.
  main.selectCropProportionRow(0);
  EXPECT_EQ(canvas(main).proportionsConstrain(), 0);
  main.lockProportionsClick();
  EXPECT_EQ(canvas(main).proportionsConstrain(), 8);
}

TEST_F(RotateCropToolTest, StraighteningSpeedsUpWithRapidClicks) {
  double now = 1000;
  // The clock reads a local variable by reference, so it has to be removed before the test
  // returns. An ASSERT added in between could leave early and skip that.
  foundation::MainThread::setClockForTesting([&] { return now; });
  Controller& main = openRamp(200, 150);
  enterCrop(main);
  std::vector<double> angles;
  // Time stands still, so all seven clicks count as rapid. By the speed table clicks 1 to 5 add
  // one degree each, making 5, and clicks 6 and 7 add two each, making 7 and 9.
  for (int click = 0; click < 7; ++click) {
    main.cropRotateRigth();
    angles.push_back(canvas(main).rotationAngle());
  }
  EXPECT_NEAR(angles[4], 5, 1e-3);
  EXPECT_NEAR(angles[5], 7, 1e-3);
  EXPECT_NEAR(angles[6], 9, 1e-3);
  // Moving the clock and running the pending work ends the series. The count returns to 0, and the
  // next click moves by a single degree, from 9 to 8.
  now += 0.1;
  foundation::MainThread::processPending();
  EXPECT_EQ(main.rotationSpeed(), 0);
  main.cropRotateLeft();
  EXPECT_NEAR(canvas(main).rotationAngle(), 8, 1e-3);
  EXPECT_TRUE(main.hasPendingCropChanges());
  foundation::MainThread::setClockForTesting(nullptr);
}

TEST_F(RotateCropToolTest, PendingChangesAreAppliedOrDropped) {
  Controller& main = openRamp(1600, 1200);
  enterCrop(main);
  Controller::ImagePtr original = main.image();
  int cancellations = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      QVImageView::kCancelChangesForRotationTab, nullptr,
      [&](const foundation::Notification&) { ++cancellations; });

  main.cropRotateLeft();
  ASSERT_TRUE(main.hasPendingCropChanges());
  promptAnswer = 0;
  main.resolvePendingCropChanges();
  EXPECT_EQ(cancellations, 1);
  EXPECT_FALSE(main.hasPendingCropChanges());
  EXPECT_FALSE(canvas(main).haveChanges());
  EXPECT_EQ(canvas(main).rotationAngle(), 0);
  EXPECT_EQ(main.image(), original);
  // The history may hold other steps, such as a tool switch, so only a step named "Crop" is ruled
  // out.
  EXPECT_FALSE(main.undoManager()->canUndo() && main.undoManager()->undoActionName() == "Crop");

  typeSize(*sizeFields(main)[0], 100);
  promptAnswer = 1;
  main.resolvePendingCropChanges();
  // Applying must not announce a cancellation, so the count stays at the one from the dropped
  // change.
  EXPECT_EQ(cancellations, 1);
  EXPECT_EQ(main.undoManager()->undoActionName(), "Crop");
  EXPECT_EQ(main.image()->CGImage()->width(), 100);

  // Nothing pending: nothing is asked.
  promptAnswer = 0;
  // Had the question been asked, the answer 0 would have dropped something and raised the count to
  // 2.
  main.resolvePendingCropChanges();
  EXPECT_EQ(cancellations, 1);
}

// Only a frame, angle or size the user chose is a change: leaving an untouched crop tool,
// by another tool or by Undo, asks nothing and keeps the photo (and Undo's history).
TEST_F(RotateCropToolTest, LeavingAnUntouchedCropToolChangesNothing) {
  Controller& main = openRamp(1600, 1200);
  int asked = 0;
  // Replaces the fixture's prompt with one that counts. It answers 1, so a question asked by
  // mistake would also crop the photo and fail the image checks.
  Controller::setTransformChangesPrompt([&] {
    ++asked;
    return 1;
  });
  const Controller::ImagePtr original = main.image();
  auto& outlets = main.outlets();

  click(outlets.cropToolButton);
  ASSERT_TRUE(canvas(main).isCropOn());
  click(outlets.fxToolButton);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(main.image(), original);

  click(outlets.cropToolButton);
  click(outlets.undoButton);
  EXPECT_EQ(asked, 0);
  // Undo takes back the switch to the crop tool, not the photo, and leaves a step to redo.
  EXPECT_NE(main.tool(), Controller::ToolCrop);
  EXPECT_EQ(main.image(), original);
  EXPECT_TRUE(main.undoManager()->canRedo());

  // A frame the user dragged is asked about; Yes crops.
  click(outlets.cropToolButton);
  const appkit::Rect frame = canvas(main).cropFrame();
  // With y pointing up, the largest x and y are the top right corner; it is pulled inwards by 60
  // and 40 points.
  dragOnCanvas(main, {frame.maxX(), frame.maxY()}, {frame.maxX() - 60, frame.maxY() - 40});
  click(outlets.fxToolButton);
  EXPECT_EQ(asked, 1);
  EXPECT_NE(main.image(), original);
  EXPECT_TRUE(main.undoManager()->canUndo());
}

// A corner dragged past the photo's edge stops at it, so the size fields tell what the
// crop gives, and the photo cropped has that size.
TEST_F(RotateCropToolTest, ADraggedFrameStaysOnThePhotoAndTheFieldsTellTheCut) {
  Controller& main = openRamp(1600, 1200);
  click(main.outlets().cropToolButton);
  QVImageView& view = canvas(main);
  const appkit::Rect photo = view.imageLayer()->frame();
  appkit::Rect frame = view.cropFrame();
  dragOnCanvas(main, {frame.maxX(), frame.maxY()}, {photo.maxX() + 200, photo.maxY() + 200});
  frame = view.cropFrame();
  // The half point allows for mouse positions being rounded to whole pixels.
  EXPECT_LE(frame.maxX(), photo.maxX() + 0.5);
  EXPECT_LE(frame.maxY(), photo.maxY() + 0.5);
  // Moving the whole frame keeps it on the photo too.
  dragOnCanvas(main, {frame.midX(), frame.midY()}, {frame.midX() - 900, frame.midY() - 900});
  frame = view.cropFrame();
  EXPECT_GE(frame.minX(), photo.minX() - 0.5);
  EXPECT_GE(frame.minY(), photo.minY() - 0.5);

  auto fields = sizeFields(main);
  ASSERT_EQ(fields.size(), 2u);
  // The sizes are read before the crop, while the fields still describe the frame about to be cut.
  const int64_t width = fields[0]->startIntValue(), height = fields[1]->startIntValue();
  main.applyCropClick();
  ASSERT_NE(main.image()->CGImage(), nullptr);
  EXPECT_NEAR(main.image()->CGImage()->width(), width, 1);
  EXPECT_NEAR(main.image()->CGImage()->height(), height, 1);
}

// A photo whose every pixel names its column and row (low bytes in red and green) and
// differs sharply from its neighbours (blue alternates), so a blend of neighbours shows.
Rgb namedPixel(int x, int y) {
  // Blue is 255 or 0 in a checkerboard, so averaging two neighbours gives about 127, which no
  // source pixel has.
  return {x & 255, y & 255, ((x + y) & 1) ? 255 : 0};
}

// The cropped photo is `width` × `height` whole source pixels copied from one block of
// the named photo; its top-left source pixel comes back.
std::pair<int, int> expectWholePixelBlock(const Controller::ImagePtr& image, int64_t width,
                                          int64_t height) {
  auto bitmap = image->CGImage()->converted(graphics::PixelLayout::ARGB8);
  // These are EXPECT checks because the function returns a value, and GoogleTest's ASSERT macros
  // work only in functions returning void.
  EXPECT_EQ(bitmap->width(), width);
  EXPECT_EQ(bitmap->height(), height);
  const uint8_t* first = bitmap->row(0);
  const int x0 = first[1], y0 = first[2];
  // Mismatches are counted and reported once, since a shifted cut would otherwise print a failure
  // for nearly every pixel.
  int wrong = 0;
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < bitmap->width(); ++x) {
      const uint8_t* p = bitmap->row(y) + size_t(x) * 4;
      // Only low bytes are known, so positions wrap at 256. The checkerboard survives this because
      // 256 is even: column 300 becomes 44, and both are even.
      const int sx = (x0 + x) & 255, sy = (y0 + y) & 255;
      if (Rgb{p[1], p[2], p[3]} != Rgb{sx, sy, ((sx + sy) & 1) ? 255 : 0}) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "pixels resampled or out of place";
  // These too are low bytes, so 0 stands for column 0 but equally for 256 or 512.
  return {x0, y0};
}

// The frame over a photo dragged under it, and a corner dragged past the photo's
// top-left: the fields tell the size cut, and the cut copies whole source pixels.
TEST_F(RotateCropToolTest, ACropIsExactAndItsFieldsTellItsSize) {
  auto openInCrop = [&]() -> Controller& {
    controller().resetForTesting();
    settle();
    Controller& main = openPhoto(photoOf(1603, 1201, namedPixel));
    click(main.outlets().cropToolButton);
    // The photo must be shown scaled; at a scale of 1, canvas points and photo pixels would match
    // and rounding between them would go untested.
    EXPECT_NE(canvas(main).scale(), 1.0);
    return main;
  };
  auto sizeShown = [&](Controller& main) {
    auto fields = sizeFields(main);
    EXPECT_EQ(fields.size(), 2u);
    return std::make_pair(fields[0]->startIntValue(), fields[1]->startIntValue());
  };

  // The photo dragged far under the frame stops where it still covers the frame.
  Controller& main = openInCrop();
  QVImageView& view = canvas(main);
  const appkit::Rect frame = view.cropFrame();
  // The press is 15 points below the frame's lower edge, outside it, so the drag takes hold of the
  // photo and leaves the frame alone.
  dragOnCanvas(main, {frame.midX(), frame.minY() - 15}, {frame.midX() + 900, frame.minY() + 600});
  EXPECT_EQ(view.cropFrame(), frame) << "the frame is held";
  // The frame is shrunk by a hundredth of a point so that floating point error at a shared edge
  // does not fail the check.
  EXPECT_TRUE(view.imageLayer()->frame().contains(frame.inset(0.01, 0.01)));
  auto [width, height] = sizeShown(main);
  main.applyCropClick();
  ASSERT_NE(main.image()->CGImage(), nullptr);
  expectWholePixelBlock(main.image(), width, height);

  // A corner dragged past the photo's top-left stops at it: the cut starts at the
  // photo's first column and row.
  Controller& again = openInCrop();
  const appkit::Rect start = canvas(again).cropFrame();
  const appkit::Rect shown = canvas(again).imageLayer()->frame();
  // In y-up coordinates the top left corner is the smallest x with the largest y.
  dragOnCanvas(again, {start.minX(), start.maxY()}, {shown.minX() - 300, shown.maxY() + 300});
  std::tie(width, height) = sizeShown(again);
  again.applyCropClick();
  EXPECT_EQ(expectWholePixelBlock(again.image(), width, height), std::make_pair(0, 0));
}

TEST_F(RotateCropToolTest, RefusedCropsChangeNothing) {
  Controller& main = openRamp(600, 400);
  enterCrop(main);
  // Empties the history so that the later check speaks only of the refused crop, not of the tool
  // switch.
  main.undoManager()->removeAllActions();
  Controller::ImagePtr original = main.image();
  // A frame beside the photo: the canvas cannot cut it out.
  canvas(main).setCropFrame(appkit::Rect(-5000, -5000, 100, 100));
  main.applyCropClick();
  EXPECT_EQ(main.image(), original);
  EXPECT_FALSE(main.hasPendingCropChanges());
  EXPECT_FALSE(main.undoManager()->canUndo());

  // The canvas's refusal of a too large crop leaves it pending, with the reason shown.
  main.showCropErrorWithMessage("Too large", "Choose a smaller frame");
  EXPECT_TRUE(main.hasPendingCropChanges());
  EXPECT_EQ(alertText(), "Too large");
  EXPECT_TRUE(answerAlert("Ok"));
  EXPECT_EQ(main.image(), original);
}

TEST_F(RotateCropToolTest, LeavingTheToolsSlidesThePanelsOut) {
  Controller& main = openRamp(200, 150);
  enterRotate(main);
  // While the panel is open, the canvas keeps a strip as wide as the panel free on its right side.
  EXPECT_EQ(canvas(main).rightMargin(), main.rotationView()->frame().size.width);
  main.leaveRotateTool();
  // The margin goes at once, but the panel counts as shown until it has slid out, hence the wait
  // on the next line.
  EXPECT_EQ(canvas(main).rightMargin(), 0);
  EXPECT_TRUE(runUntil([&] { return !main.isRotationViewShown(); }, 2));

  enterCrop(main);
  EXPECT_TRUE(canvas(main).isCropOn());
  // The size fields show the frame from the start: taking the focus from them (the list
  // does) must not be taken as a typed size.
  main.selectCropProportionRow(rowTitled(main, "4x3"));
  main.cropRotateLeft();
  const appkit::Rect frame = canvas(main).cropFrame();
  main.proportionsComboBoxDidChange();
  EXPECT_NE(main.proportionsPopover(), nullptr);
  EXPECT_EQ(canvas(main).cropFrame(), frame);
  main.leaveCropTool();
  EXPECT_FALSE(canvas(main).isCropOn());
  // The list hangs on the crop tool, so leaving the tool has to close it too, without waiting for
  // the toolbar to slide away.
  EXPECT_EQ(main.proportionsPopover(), nullptr);
  EXPECT_TRUE(runUntil([&] { return !main.isCropToolbarViewShown(); }, 2));
}

TEST_F(RotateCropToolTest, BackgroundListStoresAndAppliesTheChoice) {
  Controller& main = openRamp(200, 150);
  main.showBackgroundPopUpFromPoint({10, 10}, main.imageView());
  kit::QVLXPopoverView* list = main.backgroundPopover();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(main.qvPopoverViewTableViewCellsArray(), Controller::backgroundNames());
  // The list is asked for close to a corner, at (10, 10), and must still not start at a negative
  // position.
  EXPECT_GE(list->tableViewOrigin().x, 0);
  EXPECT_GE(list->tableViewOrigin().y, 0);
  main.qvPopoverViewDidSelectCellAtIndex(*list, 2);
  EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().integerForKey(
                Controller::kBackgroundSelectedCellKey),
            2);
  EXPECT_EQ(main.qvPopoverViewSelectedCellIndex(), 2);
  // After this call the controller no longer holds the list, so `list` must not be used again.
  main.qvPopoverViewWantsRelease(*list, true);
  EXPECT_EQ(main.backgroundPopover(), nullptr);
}

// The window with each tool open, written as "rotate-tool.png" and "crop-tool.png" into
// LUMI_APP_SCREENSHOT_DIR for a person to look at.
TEST_F(RotateCropToolTest, Screenshots) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  // The skip returns from the test here, so `folder` is not null below. The directory must already
  // exist, as Qt's `save` does not create it and would return false.
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the pictures";
  std::filesystem::path out(folder);
  Controller& main = openRamp(900, 600);
  enterRotate(main);
  // The panels slide in, so the picture is taken only once they have come to rest.
  ASSERT_TRUE(waitForAnimations());
  EXPECT_TRUE(
      main.window()->grab().save(QString::fromStdString((out / "rotate-tool.png").string())));
  main.leaveRotateTool();
  enterCrop(main);
  main.selectCropProportionRow(rowTitled(main, "4x3"));
  main.cropRotateLeft();
  main.proportionsComboBoxDidChange();
  ASSERT_TRUE(waitForAnimations());
  ASSERT_NE(main.proportionsPopover(), nullptr);
  EXPECT_TRUE(main.window()->grab().save(QString::fromStdString((out / "crop-tool.png").string())));
}

} // namespace
