/*
 * Drives the mask painter as the window's user would: a photo is opened with a Sepia preview, the
 * painter is entered, mouse and key events are sent to the widgets, and the mask is applied,
 * cancelled or saved. A finished mask ends up in the shared post-process manager, which is why the
 * fixture clears it around each test. Most of the work is asynchronous, so the helpers wait for a
 * visible result before going on, and the painter must be built before a test touches it or its
 * toolbar.
 */
#include "AppTestSupport.h"

#include "app/FilterToolbarViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "canvas/CIMicroPaintView.h"
#include "canvas/DrawingToolbarController.h"
#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "platform/appkit/Cursor.h"
#include "platform/coreimage/CIImage.h"
#include "platform/foundation/UndoManager.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using apptest::AppFixture;

namespace {

class MaskPaintingWorkflowTest : public AppFixture {
protected:
  // Cleared on both sides: before, so that a mask left by other tests does not leak in, and after,
  // so that this one leaves none behind.
  MaskPaintingWorkflowTest() { clearManagerMask(); }
  ~MaskPaintingWorkflowTest() override { clearManagerMask(); }

  static PostProcessesManager& engine() {
    return PostProcessesManager::sharedPostProcessesManager();
  }
  // The shared manager outlives each test: its mask goes without an undo step.
  static void clearManagerMask() {
    // The delegate is read before it is detached and put back after setMask, so the manager has
    // nobody to report this one change to.
    auto* delegate = engine().delegate();
    engine().setDelegate(nullptr);
    engine().setMask(nullptr);
    engine().setDelegate(delegate);
  }

  // Waits in stages, because each step needs the one before: the start view, then the photo in its
  // place, then the first Sepia preview. Only the preview wait is checked with an expectation. The
  // file name and the type are separate arguments, so a caller that changes one has to change the
  // other to match.
  QuillframeViewController& openPhotoWithSepiaPreview(int width = 48, int height = 32,
                                                      const std::string& name = "Photo.jpg",
                                                      const std::string& type = "public.jpeg") {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, name, width, height, type));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    window()->selectPostProcess(engine().postProcessWithName("Sepia"));
    EXPECT_TRUE(runUntil([&] { return window()->imageView()->previewImage() != nullptr; }));
    settle();
    return *window();
  }

  // The parameter panel's draw button; waits for the painter to be built.
  void enterPainter(QuillframeViewController& main) {
    // A failed ASSERT returns from this helper only; the calling test carries on, so a missing
    // painter can show up as a later failure there.
    ASSERT_NE(main.filterToolbarViewController(), nullptr);
    main.drawButtonDidClick(*main.filterToolbarViewController());
    ASSERT_TRUE(runUntil([&] { return main.painterView() != nullptr; }));
    settle();
  }

  // A brush stroke with the mouse down the photo at `column` (in photo pixels), as a user
  // paints: pressed, dragged in steps, released over the painter.
  void paintDownColumn(QuillframeViewController& main, double column, double photoWidth,
                       double photoHeight) {
    canvas::CIMicroPaintView& painter = *main.painterView();
    QWidget* top = main.window();
    // The picture's frame is in the host's coordinates with y pointing up, while Qt counts y down
    // from the top. For a 480 × 320 photo shown at (10, 20) with size 960 × 640 in a host 700
    // high, photo point (40, 2) gives x = 10 + 40 × 2 = 90 and y up = 20 + 640 × (1 - 2/320) =
    // 656, which is 44 from the top.
    const appkit::Rect picture = painter.realFrame();
    auto inWindow = [&](double x, double yFromTop) {
      const double hostX = picture.origin.x + x * picture.size.width / photoWidth;
      const double hostYUp = picture.origin.y + picture.size.height * (1 - yFromTop / photoHeight);
      QWidget* host = painter.parentWidget();
      return host->mapTo(top, QPoint(int(hostX), int(host->height() - hostYUp)));
    };
    // Two photo pixels are left free at both ends so that the press and the release fall inside
    // the picture.
    dragInWindow(main, inWindow(column, 2), inWindow(column, photoHeight - 2));
  }

  // Pressed, dragged in steps and released, in the window's coordinates.
  void dragInWindow(QuillframeViewController& main, QPoint from, QPoint to) {
    QWidget* top = main.window();
    // The widget under the starting point receives the whole drag, even where the pointer leaves
    // it, as Qt does while a button is held.
    QWidget* target = top->childAt(from);
    ASSERT_NE(target, nullptr);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, target->mapFrom(top, at), top->mapToGlobal(at), Qt::LeftButton,
                        buttons, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    };
    // The buttons argument is the state after the event: the left one is held for the press and
    // the moves, and none for the release. The ten moves divide the way evenly, 3 pixels each for
    // a drag of 30, and the tenth lands exactly on the end point.
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
      send(QEvent::MouseMove, from + (to - from) * i / 10, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    settle();
  }

  // A key pressed or released where the window's keys go (its focus, else itself).
  static void sendKey(QuillframeViewController& main, QEvent::Type type, int key,
                      const QString& text, bool autoRepeat = false) {
    // There may be no focus widget, for example when no window is active; the key then goes to the
    // window itself.
    QWidget* focus = QApplication::focusWidget();
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(focus ? focus : main.window(), &event);
  }

  static coreimage::CIImageRef whiteMask(double width, double height) {
    // A plain colour has no bounds of its own in Core Image, so it is cropped to the photo's size.
    // White counts as painted.
    return coreimage::CIImage::imageWithColor({1, 1, 1, 1})
        ->imageByCroppingToRect({0, 0, width, height});
  }
};

TEST_F(MaskPaintingWorkflowTest, EnteringBuildsPainterAndToolbarAndLeavingReleasesThem) {
  QuillframeViewController& main = openPhotoWithSepiaPreview();
  enterPainter(main);

  EXPECT_EQ(main.tool(), QuillframeViewController::ToolPainter);
  ASSERT_NE(main.drawingToolbar(), nullptr);
  EXPECT_EQ(main.drawingToolbar()->delegate(), &main);
  ASSERT_NE(main.painterView()->superview(), nullptr);
  EXPECT_EQ(main.painterView()->superview()->superview(), main.contentView()); // in its host
  EXPECT_NE(main.painterView()->horizontalScroller(), nullptr);
  EXPECT_NE(main.painterView()->verticalScroller(), nullptr);
  EXPECT_TRUE(main.selectPostProcessViewController()->bottomContentViewHidden());
  EXPECT_FALSE(main.isEnteringPainter());
  // The window's zoom commands go to the painter.
  const double fitWidth = main.painterView()->realFrame().size.width;
  // The fit width was measured straight after entering, so returning to exactly that width also
  // shows that the painter opens fitted to the view.
  main.zoomInClick();
  EXPECT_GT(main.painterView()->realFrame().size.width, fitWidth);
  main.zoomToFitClick();
  EXPECT_EQ(main.painterView()->realFrame().size.width, fitWidth);

  // The toolbar passed by reference here is the one this call lets go; it must be fetched anew,
  // and is null, afterwards.
  main.cancelButtonDidClick(*main.drawingToolbar());
  settle();
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolEffects);
  EXPECT_EQ(main.painterView(), nullptr);
  EXPECT_EQ(main.drawingToolbar(), nullptr);
  EXPECT_EQ(engine().mask(), nullptr) << "cancel leaves the mask in force";
  EXPECT_EQ(main.imageView()->alphaValue(), 1.0);
}

TEST_F(MaskPaintingWorkflowTest, ApplyingSetsTheMaskAsOneUndoStepAndUndoRestoresThePrevious) {
  QuillframeViewController& main = openPhotoWithSepiaPreview();
  enterPainter(main);
  // Inverting the empty mask paints everything, which gives a mask to apply without any mouse
  // events.
  main.invertMaskForDrawingToolbarController(*main.drawingToolbar()); // all painted
  ASSERT_FALSE(main.painterView()->isMaskCleared());

  main.applyButtonDidClick(*main.drawingToolbar());
  settle();
  EXPECT_NE(engine().mask(), nullptr);
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolEffects);
  EXPECT_EQ(main.painterView(), nullptr);
  ASSERT_TRUE(main.undoManager()->canUndo());
  EXPECT_EQ(main.undoManager()->undoActionName(), "Apply Drawing");

  // No mask was in force before Apply, so undoing must bring back none at all.
  main.undoManager()->undo();
  settle();
  EXPECT_EQ(engine().mask(), nullptr);
}

// Save from the painter is the painter's Apply, then the look applied where it was painted:
// the part never painted reaches the file as it was.
TEST_F(MaskPaintingWorkflowTest, SaveFromThePainterKeepsTheLookWherePainted) {
  // PNG keeps pixels exactly, so the unpainted part can be compared for equality, and at this size
  // the right half lies well away from a stroke at column 40.
  const int width = 480, height = 320;
  QuillframeViewController& main =
      openPhotoWithSepiaPreview(width, height, "Photo.png", imageio::kTypePNG);
  const std::string path = main.representedFilename();
  auto readFile = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The file's bytes and the photo's pixels are both taken before painting: the first tell when
  // the save has reached the disk, the second are the reference for the pixel checks.
  const std::string original = readFile();
  auto before = main.image()->CGImage()->converted(graphics::PixelLayout::RGBA8);
  enterPainter(main);
  paintDownColumn(main, 40, width, height);
  ASSERT_FALSE(main.painterView()->isMaskCleared());

  main.saveMenuItemClick();
  ASSERT_TRUE(runUntil([&] { return readFile() != original; }, 10));
  settle();
  EXPECT_NE(main.tool(), QuillframeViewController::ToolPainter);
  // Read back from the file and not from the window, so the checks see what was really written.
  // Both sides are in RGBA8, which lets one pixel reader serve them.
  auto saved = imageio::ImageSource::createWithPath(path)->imageAtIndex(0)->converted(
      graphics::PixelLayout::RGBA8);
  ASSERT_EQ(saved->width(), width);
  auto pixel = [](const graphics::Image& image, int x, int y) {
    // Goes through row() instead of assuming tightly packed rows, and leaves alpha out of the
    // comparison.
    const uint8_t* p = image.row(y) + size_t(x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_NE(pixel(*saved, 40, height / 2), pixel(*before, 40, height / 2)) << "painted";
  // Every eighth pixel of the right half is sampled: 40 rows by 30 columns, 1200 points.
  for (int y = 0; y < height; y += 8)
    for (int x = width / 2; x < width; x += 8)
      ASSERT_EQ(pixel(*saved, x, y), pixel(*before, x, y)) << "never painted, at " << x << "," << y;
}

TEST_F(MaskPaintingWorkflowTest, DraggingWithSpaceHeldMovesThePictureAndPaintsNothing) {
  QuillframeViewController& main = openPhotoWithSepiaPreview(480, 320);
  enterPainter(main);
  canvas::CIMicroPaintView& painter = *main.painterView();
  QWidget* host = painter.parentWidget();
  // Zoomed in until the picture is wider than the view, so that it can move.
  for (int i = 0; i < 30 && painter.realFrame().size.width < host->width() + 200; ++i)
    main.zoomInClick();
  settle();
  const appkit::Rect before = painter.realFrame();
  // The picture needs hidden width on the left, or a drag to the right could stop at its edge and
  // the exact check on 30 points below would fail.
  ASSERT_LT(before.origin.x, -60);
  const QPoint centre = host->mapTo(main.window(), host->rect().center());

  QWidget* under = main.window()->childAt(centre);
  ASSERT_NE(under, nullptr);
  // A move without buttons puts the pointer over the painter before the key goes down, as it would
  // be for a user.
  QMouseEvent hover(QEvent::MouseMove, under->mapFrom(main.window(), centre),
                    main.window()->mapToGlobal(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(under, &hover);

  sendKey(main, QEvent::KeyPress, Qt::Key_Space, " ");
  EXPECT_EQ(appkit::Cursor::currentCursor(), appkit::Cursor::openHandCursor());
  // The key repeats while held: release-press pairs do not end the hand mid-drag.
  sendKey(main, QEvent::KeyRelease, Qt::Key_Space, " ", true);
  // Both events carry the auto-repeat flag, which is what tells them from a real release and a new
  // press.
  sendKey(main, QEvent::KeyPress, Qt::Key_Space, " ", true);
  dragInWindow(main, centre, centre + QPoint(30, 0));
  EXPECT_EQ(painter.realFrame().origin.x, before.origin.x + 30);
  EXPECT_TRUE(painter.isMaskCleared()) << "a hand drag paints nothing";

  // Without the auto-repeat flag this is the real release, so the hand must end here. The drag
  // that follows uses the same points as before, leaving the key as the only difference.
  sendKey(main, QEvent::KeyRelease, Qt::Key_Space, " ");
  EXPECT_FALSE(painter.isMoveImageUsingSpace());
  EXPECT_NE(appkit::Cursor::currentCursor(), appkit::Cursor::openHandCursor());
  dragInWindow(main, centre, centre + QPoint(30, 0));
  EXPECT_FALSE(painter.isMaskCleared()) << "without Space the same drag paints";
}

TEST_F(MaskPaintingWorkflowTest, CallsFromAnotherToolbarChangeNothing) {
  QuillframeViewController& main = openPhotoWithSepiaPreview();
  enterPainter(main);
  // This toolbar belongs to no window. Each call below would change something if it came from the
  // window's own toolbar, so the window has to compare the sender before acting.
  canvas::DrawingToolbarController stranger;

  main.invertMaskForDrawingToolbarController(stranger);
  main.drawingToolbarControllerApplyMask(stranger, whiteMask(48, 32));
  main.drawingToolbarControllerBrushSizeDidChange(stranger, 150);
  main.applyButtonDidClick(stranger);
  main.cancelButtonDidClick(stranger);
  settle();

  EXPECT_EQ(main.tool(), QuillframeViewController::ToolPainter);
  ASSERT_NE(main.painterView(), nullptr);
  EXPECT_TRUE(main.painterView()->isMaskCleared());
  EXPECT_NE(main.painterView()->brushSize(), 150);
  EXPECT_EQ(main.previewImageForDrawingToolbarController(stranger, {40, 40}, 20, 50, 1), nullptr);
  // The same arguments from the window's own toolbar do give a picture, so the null above comes
  // from the sender and not from the values.
  EXPECT_NE(
      main.previewImageForDrawingToolbarController(*main.drawingToolbar(), {40, 40}, 20, 50, 1),
      nullptr);
}

TEST_F(MaskPaintingWorkflowTest, MaskHandedInBeforeThePainterIsAppliedWhenItIsReady) {
  QuillframeViewController& main = openPhotoWithSepiaPreview();
  // No painter exists yet, so the window keeps the mask in laterMaskApplying; once the painter is
  // built the mask moves into it and the slot is emptied, so it is not applied again on a later
  // entry.
  main.applyMask(whiteMask(48, 32));
  EXPECT_NE(main.laterMaskApplying(), nullptr);

  enterPainter(main);
  EXPECT_EQ(main.laterMaskApplying(), nullptr);
  EXPECT_FALSE(main.painterView()->isMaskCleared());
}

TEST_F(MaskPaintingWorkflowTest, PainterStartsFromTheMaskInForce) {
  QuillframeViewController& main = openPhotoWithSepiaPreview();
  clearManagerMask();
  {
    // Set with the delegate detached, as in clearManagerMask, so the painter finds a mask in force
    // that came from no action in this window.
    auto* delegate = engine().delegate();
    engine().setDelegate(nullptr);
    engine().setMask(whiteMask(48, 32));
    engine().setDelegate(delegate);
  }
  enterPainter(main);
  EXPECT_FALSE(main.painterView()->isMaskCleared());
  // Clearing empties the mask being painted, including the part it started from.
  main.clearMaskForDrawingToolbarController(*main.drawingToolbar());
  EXPECT_TRUE(main.painterView()->isMaskCleared());
}

// The painter as a user sees it, written as "mask-painter.png" into LUMI_APP_SCREENSHOT_DIR.
TEST_F(MaskPaintingWorkflowTest, Screenshot) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the picture";
  QuillframeViewController& main = openPhotoWithSepiaPreview(900, 600);
  enterPainter(main);
  // The picture is taken once the animations have ended, so it does not catch the toolbar or the
  // painter halfway in.
  ASSERT_TRUE(waitForAnimations());
  const auto path = std::filesystem::path(folder) / "mask-painter.png";
  EXPECT_TRUE(main.window()->grab().save(QString::fromStdString(path.string())));
}

} // namespace
