// The tool panels after their first use, driven as a user drives them with the event loop
// running: the frames panel stays open, the strip comes back after the mask painter, crop
// drags work from every corner, and the photo prints on one page.
#include "AppTestSupport.h"

#include "app/FilterToolbarViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "canvas/CIMicroPaintView.h"
#include "canvas/DrawingToolbarController.h"
#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/DeploymentPages.h"
#include "kit/LXTextView.h"
#include "kit/QVReviewAppViewController.h"
#include "kit/QVSlider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UndoManager.h"
#include "platform/imageio/ImageSource.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>

#include <QAbstractButton>
#include <QMessageBox>

#include <cstdlib>
#include <filesystem>

using apptest::AppFixture;
using Controller = QuillframeViewController;
using ImagePtr = Controller::ImagePtr;

namespace {

// The manager is shared by every test in the process, so masks and rendering state outlive a
// single fixture.
PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// Takes the delegate away while the mask is cleared, so the change is not announced to a window,
// then puts the same delegate back.
void clearManagerMask() {
  auto* delegate = engine().delegate();
  engine().setDelegate(nullptr);
  engine().setMask(nullptr);
  engine().setDelegate(delegate);
}

class ToolPanelsTest : public AppFixture {
protected:
  // The base fixture is already built when this body runs, and not yet torn down when the
  // destructor's body runs. The mask is thus cleared both before the test and while the
  // application objects still exist.
  ToolPanelsTest() { clearManagerMask(); }
  ~ToolPanelsTest() override { clearManagerMask(); }

  // Goes through the splash view first, as a real start does, then waits until the photo has
  // replaced it. The results of the waits are not checked, so a timeout shows up only in the
  // caller's own expectations.
  Controller& openPhoto(int width = 96, int height = 64) {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, "Photo.jpg", width, height));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    return *window();
  }
  SelectPostProcessViewController& browser() {
    return *window()->selectPostProcessViewController();
  }
  // Selects by position in the list of the current tab, so the right tab must be open first: a
  // frame is found only after framesTabButtonClick. A failed ASSERT leaves this helper but not the
  // calling test.
  void pickInStrip(PostProcess* effect) {
    auto list = browser().currentList();
    auto found = std::find(list.begin(), list.end(), effect);
    ASSERT_NE(found, list.end()) << effect->get_name();
    browser().selectEffectIndex(found - list.begin(), true);
  }
  // The strip is in sight: slid up to its place above the bottom edge.
  bool stripShown() {
    // Three things must agree. The strip is not hidden, its origin is not below the bottom edge (y
    // runs upwards, so a strip slid out has a negative y), and the image view has reserved exactly
    // the strip's height.
    return !browser().bottomContentViewHidden() && browser().view()->frame().origin.y >= 0 &&
           window()->imageView()->bottomMargin() == browser().view()->frame().size.height;
  }

  // A press, a drag in steps and a release, delivered where a user's mouse would land:
  // to the topmost widget under the point, in window coordinates (y down).
  void dragInWindow(QPoint from, QPoint to) {
    QWidget* top = window()->window();
    // The target is looked up once, at the press. Later moves go to the same widget even if the
    // pointer leaves it, just as Qt keeps sending a drag to the widget that was pressed.
    QWidget* target = top->childAt(from);
    ASSERT_NE(target, nullptr);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      // Each event carries the position in the target's own coordinates as well as the global one,
      // so both are derived from the same window point.
      QPointF local = target->mapFrom(top, at);
      QMouseEvent event(type, local, top->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Five equal steps that end exactly on the target. For a drag by (-30, 20) the offsets are
    // (-6, 4), (-12, 8) and so on up to (-30, 20).
    for (int i = 1; i <= 5; ++i)
      send(QEvent::MouseMove, from + (to - from) * i / 5, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    settle();
  }
};

TEST_F(ToolPanelsTest, AFrameAppliedKeepsItsPanelOpenAndAWidthChangeToo) {
  Controller& main = openPhoto();
  browser().framesTabButtonClick();
  settle();
  ASSERT_FALSE(browser().currentList().empty());
  PostProcess* frame = browser().currentList().front();
  ASSERT_TRUE(frame->isFrame());
  // Kept for the last check: the unframed photo must still be this very object after two frame
  // renders.
  ImagePtr photo = main.image();
  pickInStrip(frame);
  ASSERT_TRUE(runUntil([&] { return main.currentFrameEffect() == frame; }));
  ASSERT_TRUE(waitForAnimations()); // the panel has slid in and been validated
  EXPECT_EQ(main.tool(), Controller::ToolEffects);
  ASSERT_NE(main.filterToolbarViewController(), nullptr);
  EXPECT_TRUE(main.isEffectsSidebarShowed());
  EXPECT_EQ(main.selectedPostProcess(), frame);

  // A new width through the panel's slider: the frame is drawn again, the panel stays.
  app::FilterToolbarViewController* panel = main.filterToolbarViewController();
  kit::QVSlider* width = panel->firstSlider();
  ASSERT_NE(width, nullptr);
  ImagePtr framed = main.image();
  // The extra 0.37 keeps the value off the exact midpoint, so the move changes the width even if
  // the slider already stands in the middle.
  width->setDoubleValue((frame->param_1()->min_value() + frame->param_1()->max_value()) / 2 + 0.37);
  panel->firstSliderValueChanged();
  // A new image pointer is the sign that the frame was drawn again; the slider call itself does
  // not wait for the render.
  ASSERT_TRUE(runUntil([&] { return main.image() != framed; }));
  ASSERT_TRUE(waitForAnimations());
  EXPECT_EQ(main.tool(), Controller::ToolEffects);
  EXPECT_EQ(main.filterToolbarViewController(), panel); // the same panel, never rebuilt
  EXPECT_TRUE(main.isEffectsSidebarShowed());
  EXPECT_DOUBLE_EQ(main.frameParametr(), frame->param_1()->value());
  EXPECT_EQ(main.savedImageWithoutFrame(), photo);
}

TEST_F(ToolPanelsTest, TheFrameButtonIsOnWithAFrameAndOffersOnlyAHiddenOne) {
  Controller& main = openPhoto();
  // The same button object is read throughout. Enabled and state mean different things: enabled
  // says there is a frame to show or hide, state 1 says it is showing.
  kit::QVButton& button = *browser().frameButton();
  EXPECT_FALSE(button.isEnabled()) << "no frame to show or hide";
  EXPECT_EQ(button.state(), 0);
  browser().framesTabButtonClick();
  settle();
  PostProcess* frame = browser().currentList().front();
  pickInStrip(frame);
  ASSERT_TRUE(runUntil([&] { return main.currentFrameEffect() == frame; }));
  settle();
  EXPECT_TRUE(button.isEnabled());
  EXPECT_EQ(button.state(), 1);

  // Leaves the frames tab first, so that the button is what hides and shows the frame from here
  // on.
  browser().effectsTabButtonClick();
  settle();
  button.performClick(); // hides the frame: it can be shown again
  settle();
  EXPECT_EQ(main.currentFrameEffect(), nullptr);
  EXPECT_TRUE(button.isEnabled());
  EXPECT_EQ(button.state(), 0);
  button.performClick();
  // Showing the frame again renders it anew, so this has to wait, whereas hiding it needs only a
  // settle.
  ASSERT_TRUE(runUntil([&] { return main.currentFrameEffect() == frame; }));
  EXPECT_EQ(button.state(), 1);

  main.undoManager()->undo(); // the frame hidden again, then none at all
  settle();
  EXPECT_EQ(button.state(), 0);
  EXPECT_TRUE(button.isEnabled());
  main.openImageURL(apptest::writePhoto(dir, "Other.jpg", 90, 60));
  settle();
  EXPECT_EQ(button.state(), 0);
}

// The checker frame's corner is a block of its trim, not checker squares cut on a mitre:
// its sides' black squares stop at the corner.
TEST(CheckerFrameArt, CornersAreBlocksWhereTheSidesSquaresEnd) {
  auto blackShare = [](const std::string& piece) {
    auto path = foundation::Bundle::mainBundle().pathForResource("f2_g2_" + piece + ".jpg");
    auto source = path ? imageio::ImageSource::createWithPath(*path) : nullptr;
    auto image = source ? source->imageAtIndex(0) : nullptr;
    if (!image) return -1.0;
    // Converted to a fixed four-byte layout so that the loop can read red, green and blue at
    // offsets 0, 1 and 2, whatever the file decodes to.
    auto rgba = image->converted(graphics::PixelLayout::RGBA8);
    size_t black = 0;
    for (int y = 0; y < rgba->height(); ++y)
      for (int x = 0; x < rgba->width(); ++x) {
        const uint8_t* p = rgba->row(y) + x * 4;
        // Dark alone is not enough: red and green must also lie within 15 of each other. (40, 38,
        // 35) counts as black, while a dark brown such as (50, 30, 20) does not, since its
        // difference is 20.
        if (p[0] < 60 && p[1] < 60 && p[2] < 60 && std::abs(p[0] - p[1]) < 15) ++black;
      }
    return double(black) / (double(rgba->width()) * rgba->height());
  };
  for (const char* corner : {"ul", "ur", "dl", "dr"})
    EXPECT_LT(blackShare(corner), 0.01) << corner;
  // Black squares must cover more than a fifth of a side piece, against less than one hundredth of
  // a corner.
  for (const char* side : {"u", "l"})
    EXPECT_GT(blackShare(side), 0.2) << side;
}

TEST_F(ToolPanelsTest, ThePainterIsPreparedOffTheMainThreadBehindACancellableProgress) {
  Controller& main = openPhoto(900, 600);
  // Either look will do, since the test is about how the painter is entered. Sepia stands in when
  // there is no effect called Oil Paint.
  PostProcess* look = engine().postProcessWithName("Oil Paint");
  if (!look) look = engine().postProcessWithName("Sepia");
  pickInStrip(look);
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
  settle();
  // The button returns at once: the full-size render runs while the progress panel shows.
  main.filterToolbarViewController()->drawButtonClick();
  // Checked before the event loop runs again. The tool has already switched to the painter while
  // its view does not exist yet, so code that reads the tool in this phase must cope with a null
  // painterView.
  EXPECT_EQ(main.painterView(), nullptr);
  ASSERT_NE(main.progressViewController(), nullptr);
  EXPECT_EQ(main.tool(), Controller::ToolPainter);

  // Cancel stops the entry: no painter, the look's preview again, the photo unchanged.
  ImagePtr photo = main.image();
  main.progressViewController()->cancelButtonClick();
  settle();
  EXPECT_EQ(main.progressViewController(), nullptr);
  // Cancelling closes the progress panel at once, but the render may go on for a while. Waiting
  // for it to end, and settling after that, gives a late result the chance to open the painter
  // wrongly.
  ASSERT_TRUE(runUntil([] { return !engine().isRendering(); }, 30));
  settle(); // what a late render would deliver
  EXPECT_EQ(main.painterView(), nullptr);
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(main.tool(), Controller::ToolEffects);

  // A second entry shows that the cancelled one left nothing behind that blocks the painter.
  main.filterToolbarViewController()->drawButtonClick();
  ASSERT_TRUE(runUntil([&] { return main.painterView() != nullptr; }, 20));
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_EQ(main.image(), photo);
  main.drawingToolbar()->cancelButtonDidClick();
  settle();
}

TEST_F(ToolPanelsTest, TheStripComesBackAfterThePaintersApplyAndCancel) {
  Controller& main = openPhoto();
  ASSERT_TRUE(stripShown());
  // Both ways out of the painter have to bring the strip back, so the same steps run once with
  // apply and once with cancel.
  for (bool apply : {true, false}) {
    pickInStrip(engine().postProcessWithName("Sepia"));
    ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
    settle();
    main.filterToolbarViewController()->drawButtonClick();
    ASSERT_TRUE(runUntil([&] { return main.painterView() != nullptr; }));
    settle();
    // The strip must be out of sight while the painter is open; otherwise the later check would
    // pass without anything having come back.
    EXPECT_FALSE(stripShown());
    if (apply)
      main.drawingToolbar()->applyButtonClick();
    else
      main.drawingToolbar()->cancelButtonDidClick();
    ASSERT_TRUE(waitForAnimations()); // the slide ends
    EXPECT_EQ(main.tool(), Controller::ToolEffects) << (apply ? "apply" : "cancel");
    EXPECT_TRUE(stripShown()) << (apply ? "apply" : "cancel");
    main.fxToolButtonClick();
    settle();
  }
}

TEST_F(ToolPanelsTest, DragsFromEachCornerOfTheCropFrameMoveThatCorner) {
  Controller& main = openPhoto(1200, 800);
  main.window()->resize(1100, 750);
  settle();
  main.buttonCropClick();
  // A crop width above zero shows that the frame has been laid out. Its corners are measured only
  // after the animations end, or the drag would start from a place the frame has since left.
  ASSERT_TRUE(runUntil([&] { return main.imageView()->cropWidthInPixels() > 0; }));
  ASSERT_TRUE(waitForAnimations());
  QVImageView& canvas = *main.imageView();
  // Corners in window coordinates: the canvas's frame is y-up inside the content view.
  auto cornerInWindow = [&](bool right, bool top) {
    appkit::Rect frame = canvas.cropFrame();
    // Turns the frame's upward y into the widget's downward y. In a canvas 600 high, a top edge at
    // maxY = 550 lies 50 below the widget's top.
    QPointF inCanvas(right ? frame.maxX() : frame.minX(),
                     canvas.height() - (top ? frame.maxY() : frame.minY()));
    return canvas.mapTo(main.window(), inCanvas.toPoint());
  };
  struct Case {
    bool right, top;
  };
  for (Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    // Measured anew for each corner, because the frame is not reset between passes and each drag
    // shrinks it by another 30 by 20.
    appkit::Rect before = canvas.cropFrame();
    QPoint from = cornerInWindow(c.right, c.top);
    // Points towards the middle of the frame, with y running down as in window coordinates: (-30,
    // 20) for the top right corner, (30, -20) for the bottom left.
    QPoint by((c.right ? -1 : 1) * 30, (c.top ? 1 : -1) * 20); // inwards
    dragInWindow(from, from + by);
    appkit::Rect after = canvas.cropFrame();
    const std::string name = std::string(c.top ? "top " : "bottom ") + (c.right ? "right" : "left");
    // The drag starts at a corner rounded to whole pixels, so the size may be off by a fraction of
    // a pixel at each end.
    EXPECT_NEAR(after.size.width, before.size.width - 30, 1.5) << name;
    EXPECT_NEAR(after.size.height, before.size.height - 20, 1.5) << name;
    // The edge to compare is the one across from the drag: minX when a right corner moves, maxX
    // when a left one does.
    EXPECT_NEAR(c.right ? after.minX() : after.maxX(), c.right ? before.minX() : before.maxX(), 0.5)
        << name << ": the opposite corner stays";
  }
}

TEST_F(ToolPanelsTest, CropSizeFieldsShowTheFrameAfterAnApply) {
  Controller& main = openPhoto(1200, 800);
  main.buttonCropClick();
  ASSERT_TRUE(runUntil([&] { return main.imageView()->cropWidthInPixels() > 0; }));
  QVImageView& canvas = *main.imageView();
  std::vector<kit::LXTextView*> fields;
  // Qt lists children in the order they were added, and the comparisons below rely on that: the
  // first text field is the width, the second the height.
  for (QObject* child : main.cropToolbarView()->children())
    if (auto* field = dynamic_cast<kit::LXTextView*>(child)) fields.push_back(field);
  ASSERT_EQ(fields.size(), 2u);
  // The fields tell what a crop would give now: the frame's part on the photo.
  auto cutInPixels = [&] {
    // Only the part of the frame that lies on the photo would be cut. Dividing by the scale turns
    // view units into photo pixels: 300 units at a scale of 0.5 are 600 pixels.
    const appkit::Rect cut = canvas.cropFrame().intersection(canvas.imageLayer()->frame());
    return std::pair<int64_t, int64_t>{std::lround(cut.size.width / canvas.scale()),
                                       std::lround(cut.size.height / canvas.scale())};
  };
  auto fieldsShow = [&] {
    return std::pair<int64_t, int64_t>{fields[0]->startIntValue(), fields[1]->startIntValue()};
  };
  appkit::Rect frame = canvas.cropFrame();
  // Halves both sides but keeps the origin, so the frame shrinks towards its lower left corner.
  canvas.setCropFrame(
      {frame.origin.x, frame.origin.y, frame.size.width / 2, frame.size.height / 2});
  // As a user would, the apply comes once the fields have caught up with the frame.
  ASSERT_TRUE(waitForAnimations());
  ASSERT_TRUE(runUntil([&] { return fieldsShow() == cutInPixels(); }));
  ImagePtr before = main.image();
  main.applyCropClick();
  ASSERT_TRUE(runUntil([&] { return main.image() != before; }));
  // Then the new photo fits the window (animated) and the fields follow it.
  ASSERT_TRUE(waitForAnimations());
  // The wait's result is left unchecked on purpose of the next line, which compares the pairs
  // again and prints both if they differ.
  runUntil([&] { return fieldsShow() == cutInPixels(); });
  EXPECT_EQ(fieldsShow(), cutInPixels());
}

// ---- printing ----------------------------------------------------------------------------------

TEST_F(ToolPanelsTest, PrintingToAPdfGivesOnePageHoldingThePhoto) {
  Controller& main = openPhoto(300, 200);
  MyDocument& document = *controller().document();
  EXPECT_TRUE(document.validateUserInterfaceItem());
  std::string path = dir.file("photo.pdf");
  QPrinter printer(QPrinter::HighResolution);
  // Writing to a PDF file needs no real printer and leaves output that can be inspected.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  foundation::Error error;
  ASSERT_TRUE(document.printImage(printer, &error)) << error.message;
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray pdf = file.readAll();
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  // "/Type /Page" is also the beginning of "/Type /Pages", the page tree's entry. A file with one
  // page gives 2 - 1 = 1.
  EXPECT_EQ(pdf.count("/Type /Page") - pdf.count("/Type /Pages"), 1);
  EXPECT_GE(pdf.count("/Subtype /Image"), 1);
  EXPECT_EQ(printer.docName().toStdString(), main.window()->title()) << "the PDF's Title";
  // The same margin on all four sides, and a border even where the page has no edge that
  // cannot be printed on.
  QMarginsF margins = printer.pageLayout().margins(QPageLayout::Point);
  EXPECT_GE(margins.left(), MyDocument::kPrintMarginPoints);
  EXPECT_DOUBLE_EQ(margins.left(), margins.top());
  EXPECT_DOUBLE_EQ(margins.left(), margins.right());
  EXPECT_DOUBLE_EQ(margins.left(), margins.bottom());
  (void)main;
}

TEST_F(ToolPanelsTest, PrintingWithoutAPhotoFailsWithThePrintError) {
  // The window stays at its splash view, so there is a document but no photo in it.
  controller().openUntitledDocumentAndDisplay(true);
  runUntil([&] { return window()->isSplashViewShown(); });
  MyDocument& document = *controller().document();
  EXPECT_FALSE(document.validateUserInterfaceItem());
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir.file("none.pdf")));
  foundation::Error error;
  EXPECT_FALSE(document.printImage(printer, &error));
  EXPECT_EQ(error.domain, "com.quorvel.mendora");
  EXPECT_EQ(error.code, -1);
  // A refused print must not leave an empty file at the chosen path.
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.pdf")));
}

TEST(PrintLayout, ThePhotoIsCentredAndOnlyEverScaledDown) {
  struct Case {
    QSizeF photo;
    QRectF paint;
    QRectF expected;
  };
  // The scale is the smaller of the two side ratios, capped at 1. The wide photo gets
  // min(500/1000, 700/500) = 0.5, so 500 x 250 at y = (700 - 250) / 2 = 225. The tall one gets
  // 700/2800 = 0.25, so 125 x 700 at x = 10 + (500 - 125) / 2 = 197.5. The small one would fit at
  // 5 times its size but stays at 100 x 50.
  const Case cases[] = {
      {{100, 50}, {0, 0, 500, 700}, {200, 325, 100, 50}},       // small: its own size, centred
      {{1000, 500}, {0, 0, 500, 700}, {0, 225, 500, 250}},      // wide: fits the width
      {{500, 2800}, {10, 10, 500, 700}, {197.5, 10, 125, 700}}, // tall: fits the height
      {{0, 10}, {0, 0, 500, 700}, {}},                          // nothing to print
  };
  for (const Case& c : cases)
    EXPECT_EQ(MyDocument::printedImageRect(c.photo, c.paint), c.expected)
        << c.photo.width() << "x" << c.photo.height();
}

} // namespace

namespace {

// Finds an item by its object name, which holds the action's name, so a change to the visible text
// does not matter. Gives null when nothing matches.
QAction* menuItem(QMenu& menu, const std::string& action) {
  for (QAction* item : menu.actions())
    if (item->objectName().toStdString() == action) return item;
  return nullptr;
}

// Goes by the visible title and skips entries that have no submenu. Only the top level is
// searched.
QMenu* menuTitled(QMenu& main, const QString& title) {
  for (QAction* item : main.actions())
    if (item->menu() && item->text() == title) return item->menu();
  return nullptr;
}

TEST_F(ToolPanelsTest, PrintItemsAreEnabledOnlyWithAPhoto) {
  controller().openUntitledDocumentAndDisplay(true);
  runUntil([&] { return window()->isSplashViewShown(); });
  QMenu* file = menuTitled(*controller().mainMenu(), "File");
  ASSERT_NE(file, nullptr);
  QAction* print = menuItem(*file, "printDocument");
  QAction* pageSetup = menuItem(*file, "runPageLayout");
  ASSERT_NE(print, nullptr);
  ASSERT_NE(pageSetup, nullptr);
  EXPECT_EQ(print->shortcut(), QKeySequence(QKeySequence::Print));
  // The items are brought up to date when the menu is about to open. The menu is never really
  // opened here, so the signal is sent by hand, and sent again once there is a photo.
  emit file->aboutToShow();
  EXPECT_FALSE(print->isEnabled());
  EXPECT_FALSE(pageSetup->isEnabled());

  window()->openImageURL(apptest::writePhoto(dir, "Photo.jpg", 60, 40));
  runUntil([&] { return window()->image() != nullptr; });
  emit file->aboutToShow();
  EXPECT_TRUE(print->isEnabled());
  EXPECT_TRUE(pageSetup->isEnabled());
}

TEST_F(ToolPanelsTest, TheReviewPromptOpensFromTheHelpMenuAndRemembersNo) {
  Controller& main = openPhoto();
  QMenu* help = menuTitled(*controller().mainMenu(), "Help");
  ASSERT_NE(help, nullptr);
  QAction* review = menuItem(*help, "showWriteReviewAlert");
  ASSERT_NE(review, nullptr);
  auto& defaults = foundation::UserDefaults::standardUserDefaults();

  // Without a review page in this installation, that is what the item says.
  unsetenv("LUMI_PAGE_REVIEW");
  review->trigger();
  settle();
  EXPECT_EQ(main.reviewAppViewController(), nullptr);
  ASSERT_NE(main.currentAlert(), nullptr);
  EXPECT_EQ(main.currentAlert()->text().toStdString(), kit::DeploymentPages::unconfiguredMessage());
  // The alert has to be dismissed before the next trigger, which expects the prompt instead.
  main.currentAlert()->buttons().front()->click();
  settle();

  setenv("LUMI_PAGE_REVIEW", "https://reviews.example/lumiscope", 1);
  // "Later" must come first. It has to leave the never-show flag false, and after "no" the flag
  // stays true.
  for (bool no : {false, true}) {
    review->trigger();
    settle();
    kit::QVReviewAppViewController* prompt = main.reviewAppViewController();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->view()->superview(), main.contentView());
    EXPECT_TRUE(main.isDisabledInteraction());
    if (no)
      prompt->noButtonClick();
    else
      prompt->remindMeLaterButtonClick();
    settle();
    EXPECT_EQ(main.reviewAppViewController(), nullptr);
    EXPECT_FALSE(main.isDisabledInteraction());
    EXPECT_EQ(defaults.boolForKey(Controller::kNeverShowReviewKey), no);
  }

  // Opening a photo answers a prompt still up as "later".
  main.showWriteReviewAlert();
  ASSERT_NE(main.reviewAppViewController(), nullptr);
  main.openImageURL(apptest::writePhoto(dir, "Other.jpg", 50, 40));
  settle();
  EXPECT_EQ(main.reviewAppViewController(), nullptr);
  EXPECT_FALSE(main.isDisabledInteraction());
  // Environment variables last as long as the process, so the setting is taken back for the tests
  // that follow.
  unsetenv("LUMI_PAGE_REVIEW");
}

} // namespace
