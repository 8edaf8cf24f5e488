/*
 * Covers the ways a photo gets into the window: opening by path, the recent list, pasting, and
 * dropping on the window or one of its views. It also checks what happens to the photo on the way:
 * orientation, transparency and size reduction. Most tests call launch() to get the start view,
 * write small files into the test folder and compare pixel sizes, titles and properties after
 * opening. Files that fail, edited photos and repeated opens check that earlier state is either
 * kept whole or fully reset. Drag tests send Qt events, some through the platform window, so that
 * its own hit testing is included.
 */
#include "AppTestSupport.h"

#include "kit/QVButton.h"

#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/NSImageAdditional.h"
#include "kit/LXDropView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/imageio/ImageDestination.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <filesystem>

using apptest::AppFixture;

namespace {

// Gives the size in pixels, while the image's own size() is in points; the two agree only at one
// point per pixel.
graphics::Size pixelSize(const QuillframeViewController::ImagePtr& image) {
  return NSImageAdditional::realSize(*image);
}

class OpeningImagesTest : public AppFixture {
protected:
  // The application as a user finds it after launch: the start view up, no photo.
  QuillframeViewController& launch() {
    controller().openUntitledDocumentAndDisplay(true);
    // The window must already exist when the wait begins, because the condition uses it without a
    // null check.
    runUntil([&] { return window()->isSplashViewShown(); });
    return *window();
  }
  // A file dialog may be a window of its own or a child of the main window, so both places are
  // searched. Hidden dialogs do not count, and null means that none is on screen.
  QFileDialog* openPanel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible())
        return panel;
    for (QFileDialog* panel : window()->window()->findChildren<QFileDialog*>())
      if (panel->isVisible()) return panel;
    return nullptr;
  }
};

TEST_F(OpeningImagesTest, OpeningAFileInstallsThePhotoAndItsProperties) {
  launch();
  std::string path = apptest::writePhoto(dir, "Harbour.jpg", 64, 48);
  MyDocument* document = controller().openDocumentWithContentsOfURL(path, true);
  EXPECT_EQ(document, controller().document());
  QuillframeViewController& main = *window();
  // There is no wait before this check: the photo is expected to be installed by the time the open
  // call returns. Only the start view is given time to go away.
  ASSERT_NE(main.image(), nullptr);
  EXPECT_EQ(pixelSize(main.image()), (graphics::Size{64, 48}));
  EXPECT_EQ(main.image()->size(), (graphics::Size{64, 48})); // one point per pixel
  EXPECT_EQ(main.originalImage(), main.image());
  EXPECT_EQ(main.imageView()->image(), main.image());
  EXPECT_EQ(main.window()->title(), "Harbour.jpg");
  EXPECT_EQ(main.imageUTType(), "public.jpeg");
  const foundation::Value& properties = main.imageProperties();
  // These entries described the file as it was stored. They must not stay in the properties, where
  // they could contradict the bitmap now held in memory.
  EXPECT_FALSE(properties.contains("Orientation"));
  EXPECT_FALSE(properties.contains("Depth"));
  EXPECT_FALSE(properties.contains("HasAlpha"));
  ASSERT_NE(properties.get("{TIFF}"), nullptr);
  EXPECT_EQ(properties.get("{TIFF}")->get("Software")->toString(), "Lumiscope Pro 1.0");
  // Opening a photo is not a step the user can undo.
  EXPECT_FALSE(main.undoManager()->canUndo());
  EXPECT_FALSE(main.isDisabledInteraction());
  EXPECT_TRUE(runUntil([&] { return !main.isSplashViewShown(); }));
  EXPECT_EQ(controller().recentDocumentURLs().front(), std::filesystem::absolute(path).string());
}

TEST_F(OpeningImagesTest, OrientationIsAppliedAndRemovedFromTheProperties) {
  // Orientation 6 means the picture must be turned a quarter clockwise to stand upright, so 60 ×
  // 20 stored pixels become 20 × 60.
  foundation::Dictionary tiff{{"Orientation", 6}};
  std::string path = apptest::writePhoto(dir, "Turned.jpg", 60, 20, "public.jpeg",
                                         foundation::Dictionary{{"{TIFF}", tiff}});
  launch().openImageURL(path);
  ASSERT_NE(window()->image(), nullptr);
  EXPECT_EQ(pixelSize(window()->image()), (graphics::Size{20, 60}));
  const foundation::Value* storedTiff = window()->imageProperties().get("{TIFF}");
  ASSERT_NE(storedTiff, nullptr);
  // The pixels are already turned, so a tag left behind would make a program that honours it turn
  // them a second time. It is looked for both in the TIFF dictionary and at the top level.
  EXPECT_FALSE(storedTiff->contains("Orientation"));
  EXPECT_FALSE(window()->imageProperties().contains("Orientation"));
}

TEST_F(OpeningImagesTest, TransparentPicturesOpenOnWhite) {
  // Left half fully transparent, right half opaque blue.
  std::vector<uint8_t> pixels(8 * 2 * 4, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 4; x < 8; ++x) {
      // Offset 2 in each group of four bytes is blue and offset 3 is alpha. For x = 4, y = 1 the
      // pixel number is 12, so bytes 50 and 51 are set; red and green stay 0.
      pixels[size_t(y * 8 + x) * 4 + 2] = 255;
      pixels[size_t(y * 8 + x) * 4 + 3] = 255;
    }
  const std::string path = dir.file("Clear.png");
  auto destination = imageio::ImageDestination::createWithPath(path, "public.png");
  ASSERT_NE(destination, nullptr);
  destination->addImage(
      graphics::Image::create(8, 2, graphics::PixelLayout::RGBA8, 32, std::move(pixels)));
  ASSERT_TRUE(destination->finalize());
  launch().openImageURL(path);
  ASSERT_NE(window()->image(), nullptr);
  auto bitmap = window()->image()->CGImage()->converted(graphics::PixelLayout::RGBA8);
  ASSERT_NE(bitmap, nullptr);
  const uint8_t* left = bitmap->row(1);
  // Column 6 lies well inside the opaque half, which begins at column 4, so blending at the border
  // cannot disturb the expected blue.
  const uint8_t* right = bitmap->row(1) + 6 * 4;
  // Transparent pixels must come out as opaque white, not as the black that their zero colour
  // bytes would give once alpha is dropped.
  EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(OpeningImagesTest, FilesThatCannotBeOpenedShowAnErrorAndTheStartViewReturns) {
  struct Case {
    std::string name, content;
    bool offersOpenPanel;
  };
  // The first case begins with JPEG marker bytes and then breaks off, so it looks like a photo
  // until it is decoded. The length 14 counts the 4 marker bytes and the 10 characters of text
  // after them.
  for (const Case& c :
       {Case{"damaged.jpg", std::string("\xFF\xD8\xFF\xE0 truncated", 14), true},
        Case{"notes.txt", "not a photo at all", true}, Case{"missing.png", "", true}}) {
    SCOPED_TRACE(c.name);
    QuillframeViewController& main = launch();
    // The missing file is only named and never written, so opening it fails for lack of a file and
    // not because of its content.
    std::string path =
        c.name == "missing.png" ? dir.file(c.name) : apptest::writeText(dir, c.name, c.content);
    controller().openDocumentWithContentsOfURL(path, true);
    EXPECT_EQ(main.image(), nullptr);
    EXPECT_EQ(alertText(), "The photo cannot be opened.");
    ASSERT_TRUE(answerAlert("Ok"));
    QFileDialog* panel = openPanel();
    EXPECT_EQ(panel != nullptr, c.offersOpenPanel);
    // The open panel follows the error so that another file can be chosen; the start view is
    // expected back once the panel is dismissed.
    if (panel) panel->reject();
    EXPECT_TRUE(runUntil([&] { return main.isSplashViewShown(); }));
    // A file that failed to open must not enter the recent list, or it would be offered again at
    // the next launch.
    EXPECT_TRUE(controller().recentDocumentURLs().empty());
    // Each case needs a fresh launch, since the next one expects no image, no alert and an empty
    // recent list.
    controller().resetForTesting();
    settle();
  }
}

TEST_F(OpeningImagesTest, SecondOpenReusesTheDocumentAndAsksToSaveAnEditedPhoto) {
  std::string first = apptest::writePhoto(dir, "first.png", 30, 20, "public.png");
  std::string second = apptest::writePhoto(dir, "second.png", 50, 40, "public.png");
  launch();
  controller().openDocumentWithContentsOfURL(first, true);
  MyDocument* document = controller().document();
  auto firstImage = window()->image();
  // Marks the photo as edited without changing it, which is enough to make the next open ask about
  // saving.
  window()->setDocumentEdited(true);

  controller().openDocumentWithContentsOfURL(second, true);
  EXPECT_EQ(controller().document(), document);
  EXPECT_EQ(alertText(), "Do you want to save the changes made to this photo?");
  ASSERT_TRUE(answerAlert("Cancel"));
  // Cancel must leave the old photo in place; comparing the pointer shows that it is the very same
  // image and not a reloaded copy.
  EXPECT_EQ(window()->image(), firstImage);
  EXPECT_EQ(window()->window()->title(), "first.png");

  // The edited mark survived the cancel, so the same question comes up again and can now be given
  // the other answer.
  controller().openDocumentWithContentsOfURL(second, true);
  ASSERT_TRUE(answerAlert("Don't Save"));
  ASSERT_TRUE(runUntil([&] { return window()->image() != firstImage; }));
  EXPECT_EQ(pixelSize(window()->image()), (graphics::Size{50, 40}));
  EXPECT_FALSE(window()->isDocumentEdited());
  // The new photo has not been saved anywhere yet, so no save location may be carried over from
  // the one before.
  EXPECT_FALSE(window()->savedURL().has_value());
  EXPECT_FALSE(controller().noNeedSaveDocument()); // only a close sets it
  EXPECT_EQ(controller().documents().size(), 1u);
}

TEST_F(OpeningImagesTest, ReplacingAPhotoResetsEffectsAndEmptiesUndo) {
  std::string path = apptest::writePhoto(dir, "a.png", 30, 20, "public.png");
  QuillframeViewController& main = launch();
  main.openImageURL(path);
  auto& manager = PostProcessesManager::sharedPostProcessesManager();
  PostProcess* effect = nullptr;
  // An effect whose maximum equals its default would be no use here: setting it to the maximum
  // would change nothing, and the reset could not be seen.
  for (PostProcess* candidate : manager.nonFrameProcesses())
    if (candidate->param_1() &&
        candidate->param_1()->max_value() != candidate->param_1()->default_value()) {
      effect = candidate;
      break;
    }
  ASSERT_NE(effect, nullptr);
  PostProcessParameter& parameter = *effect->param_1();
  bool atMaximum = parameter.default_value() == parameter.max_value();
  parameter.setValue(atMaximum ? parameter.min_value() : parameter.max_value());
  ASSERT_NE(parameter.value(), parameter.default_value());
  // The empty action only puts something on the undo stack, so that the check after reopening can
  // show it was emptied.
  main.undoManager()->registerUndo(&main, [] {});
  // Opening the same file again still counts as a replacement: effect values, undo and the chosen
  // tool all start over.
  main.openImageURL(path);
  EXPECT_EQ(parameter.value(), parameter.default_value());
  EXPECT_FALSE(main.undoManager()->canUndo());
  EXPECT_EQ(manager.originalImage(), main.image());
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolNone);
}

// The window opens a photo above the working size as the decoders reduce it, and knows it
// was reduced: saving over the file asks first.
TEST_F(OpeningImagesTest, LargePhotosAreReducedToTheWorkingSize) {
  // The expected sizes keep the proportions and stay just below 40 million pixels: 8943 × 4472 is
  // 39,993,096 and 6323 × 6323 is 39,980,329. Swapping width and height of the input swaps the
  // result.
  const struct {
    int64_t width, height;
    int reducedWidth, reducedHeight;
  } editorSizes[] = {
      {10000, 5000, 8943, 4472}, {5000, 10000, 4472, 8943}, {8000, 8000, 6323, 6323}};
  for (const auto& c : editorSizes) {
    int width = 0;
    int height = 0;
    EXPECT_TRUE(imageio::workingSize(c.width, c.height, &width, &height));
    EXPECT_EQ((graphics::Size{double(width), double(height)}),
              (graphics::Size{double(c.reducedWidth), double(c.reducedHeight)}));
  }

  // Lowering the limit to 10,000 pixels lets small files take the reduction path. The first file,
  // 100 × 100, sits exactly on the limit and must stay as it is; the second has 20,000 pixels and
  // must shrink.
  imageio::setWorkingImagePixelsForTesting(10000);
  std::string exact = apptest::writePhoto(dir, "exact.png", 100, 100, "public.png");
  std::string over = apptest::writePhoto(dir, "over.png", 200, 100, "public.png");
  QuillframeViewController& main = launch();
  main.openImageURL(exact);
  EXPECT_FALSE(main.isReducingImage());
  EXPECT_EQ(pixelSize(main.image()), (graphics::Size{100, 100}));

  main.openImageURL(over);
  // The reduction happens while the file is decoded, so the window shows no reducing state and no
  // dialog afterwards.
  EXPECT_FALSE(main.isReducingImage());
  EXPECT_EQ(main.currentDialog(), nullptr);
  // sqrt(2 × 10000) = 141.4: the long side becomes 140, the photo keeps about the limit.
  EXPECT_EQ(pixelSize(main.image()), (graphics::Size{140, 70}));
  EXPECT_EQ(main.window()->title(), "over.png");
  main.setDocumentEdited(true);
  // Saving would replace the full-size file with the smaller picture, hence the question before
  // anything is written. Cancel leaves the file alone.
  main.saveMenuItemClick();
  EXPECT_EQ(alertText(), "This photo was reduced when it was opened.");
  ASSERT_TRUE(answerAlert("Cancel"));
}

TEST_F(OpeningImagesTest, ReductionKeepsThePicture) {
  auto image = graphics::NSImage::imageWithCGImage(apptest::rampBitmap(300, 100));
  // The result fits inside the box and does not fill it: the factors are 150/300 = 0.5 and 150/100
  // = 1.5, and the smaller one applies, giving 150 × 50.
  auto reduced = QuillframeViewController::resizeImageToCoverSize(*image, {150, 150});
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(pixelSize(reduced), (graphics::Size{150, 50}));
  // The ramp still runs from dark on the left to bright on the right.
  auto bitmap = reduced->CGImage();
  // Row 25 is the middle of the 50 rows. Its first byte and the one at 149 * 4 belong to the
  // leftmost and rightmost pixels, where the ramp should be near 0 and near 255.
  const uint8_t* row = bitmap->data() + bitmap->bytesPerRow() * 25;
  EXPECT_LT(row[0], 20);
  EXPECT_GT(row[149 * 4], 235);
}

TEST_F(OpeningImagesTest, BatchThumbnailsAreCutFromTheCentreOrStretched) {
  std::string path = apptest::writePhoto(dir, "wide.png", 400, 100, "public.png");
  auto thumbnail = QuillframeViewController::croppedImageFromUrl(path, {50, 50}, true);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(pixelSize(thumbnail), (graphics::Size{50, 50}));
  // Scaled to cover 50 × 50 (200 × 50), then the middle quarter of the ramp is cut.
  auto bitmap = thumbnail->CGImage();
  const uint8_t* row = bitmap->data() + bitmap->bytesPerRow() * 25;
  // The cut starts at (200 - 50) / 2 = 75 of 200 columns, where the ramp is about 75 / 199 × 255 =
  // 96; its last column is 124, giving about 159. The tolerance of 4 allows for scaling.
  EXPECT_NEAR(row[0], 96, 4);
  EXPECT_NEAR(row[49 * 4], 159, 4);

  // With false nothing is cut off: the full 400 × 100 picture is squeezed into the square, so both
  // ends of the ramp are still there.
  auto whole = QuillframeViewController::croppedImageFromUrl(path, {40, 40}, false);
  ASSERT_NE(whole, nullptr);
  auto stretched = whole->CGImage();
  const uint8_t* line = stretched->data() + stretched->bytesPerRow() * 20;
  EXPECT_LT(line[0], 20);
  EXPECT_GT(line[39 * 4], 235);

  // A file that cannot be read and a target without width both give null, so callers have to test
  // the result.
  EXPECT_EQ(QuillframeViewController::croppedImageFromUrl(dir.file("none.png"), {50, 50}, true),
            nullptr);
  EXPECT_EQ(QuillframeViewController::croppedImageFromUrl(path, {0, 50}, true), nullptr);
}

TEST_F(OpeningImagesTest, RecentDocumentsOpenAtLaunchUnlessTheirOpenJustFailed) {
  std::string older = apptest::writePhoto(dir, "older.jpg", 20, 30);
  std::string good = apptest::writePhoto(dir, "recent.jpg", 40, 30);
  controller().noteNewRecentDocumentURL(older);
  // The photo noted last is the newest, so this is the one the launch opens by itself in place of
  // the start view.
  controller().noteNewRecentDocumentURL(good);
  controller().openUntitledDocumentAndDisplay(true);
  ASSERT_TRUE(runUntil([&] { return window()->image() != nullptr; }));
  EXPECT_EQ(window()->window()->title(), "recent.jpg");
  EXPECT_TRUE(runUntil([&] { return !window()->isSplashViewShown(); }));
  // The window and document go, but the recent list has to survive the reset, since the second
  // launch below depends on it.
  controller().resetForTesting();
  settle();

  // A recent file that has since been damaged: one error, then the start view stays.
  apptest::writeText(dir, "recent.jpg", "damaged");
  controller().openUntitledDocumentAndDisplay(true);
  ASSERT_TRUE(runUntil([&] { return !alertText().empty(); }));
  ASSERT_TRUE(answerAlert("Ok"));
  // Reached once the error is answered; the panel is dismissed only if it is open, because the
  // start view is what the test waits for.
  if (QFileDialog* panel = openPanel()) panel->reject();
  ASSERT_TRUE(runUntil([&] { return window()->isSplashViewShown(); }));
  settle();
  // An alert here would mean that the damaged file had been tried a second time when the start
  // view came back.
  EXPECT_TRUE(alertText().empty());
  EXPECT_EQ(window()->image(), nullptr);
  // The start view offers the next recent file instead of the one that just failed.
  ASSERT_FALSE(window()->outlets().splashOpenRecentButton->isHidden());
  window()->outlets().splashOpenRecentButton->performClick();
  ASSERT_NE(window()->image(), nullptr);
  EXPECT_EQ(window()->window()->title(), "older.jpg");
}

TEST_F(OpeningImagesTest, RecentListIsNewestFirstWithoutDuplicatesOrMissingFiles) {
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i)
    paths.push_back(apptest::writePhoto(dir, "p" + std::to_string(i) + ".png", 8, 8, "public.png"));
  for (const auto& path : paths)
    controller().noteNewRecentDocumentURL(path);
  // Noting a file that is already listed moves it to the front and does not add a second entry, so
  // p11, the newest until now, drops to second place.
  controller().noteNewRecentDocumentURL(paths[5]);
  auto recents = controller().recentDocumentURLs();
  ASSERT_EQ(recents.size(), LXDocumentController::kMaximumRecentDocumentCount);
  EXPECT_EQ(recents[0], paths[5]);
  EXPECT_EQ(recents[1], paths[11]);
  EXPECT_EQ(std::count(recents.begin(), recents.end(), paths[5]), 1);
  std::filesystem::remove(paths[11]);
  // The list is asked for again with nothing noted in between, so missing files are left out when
  // it is read. With p11 gone, p10 moves up to index 1.
  EXPECT_EQ(controller().recentDocumentURLs()[1], paths[10]);
}

TEST_F(OpeningImagesTest, DropsAndPastesAreReadByTypeAndExtension) {
  QuillframeViewController& main = launch();
  std::string upper = apptest::writePhoto(dir, "CAMERA.JPG", 16, 12);
  struct Case {
    std::string file;
    bool readable;
  };
  // Of these files only CAMERA.JPG exists, so the answer rests on the extension alone, in upper or
  // lower case; a name without an extension is refused.
  for (const Case& c : {Case{upper, true}, Case{dir.file("photo.nef"), true},
                        Case{dir.file("letter.pdf"), false}, Case{dir.file("noext"), false}}) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.file))});
    EXPECT_EQ(main.canReadDataFromPasteboard(data), c.readable) << c.file;
  }
  QMimeData image;
  // Image data without a file address is what copying from another program can put on the
  // clipboard.
  image.setImageData(QImage(10, 6, QImage::Format_RGB32));
  EXPECT_TRUE(main.canReadDataFromPasteboard(image));
  QMimeData empty;
  EXPECT_FALSE(main.canReadDataFromPasteboard(empty));

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(upper))});
  main.readDataFromPasteboard(files);
  ASSERT_NE(main.image(), nullptr);
  EXPECT_EQ(main.window()->title(), "CAMERA.JPG");

  QImage pasted(10, 6, QImage::Format_RGB32);
  pasted.fill(Qt::red);
  QMimeData picture;
  picture.setImageData(pasted);
  main.readDataFromPasteboard(picture);
  EXPECT_EQ(pixelSize(main.image()), (graphics::Size{10, 6}));
  // A pasted picture comes from no file, so the name and type of the photo opened before it must
  // not stick to it.
  EXPECT_EQ(main.window()->title(), "Untitled");
  EXPECT_TRUE(main.imageUTType().empty());

  QMimeData zero;
  // An image without pixels has to be ignored: the photo already open stays, as the same object.
  zero.setImageData(QImage());
  auto before = main.image();
  main.readDataFromPasteboard(zero);
  EXPECT_EQ(main.image(), before);
}

TEST_F(OpeningImagesTest, PhotosDroppedOnTheStartViewOrTheCanvasOpen) {
  QuillframeViewController& main = launch();
  std::string first = apptest::writePhoto(dir, "dropped.png", 24, 16, "public.png");
  std::string second = apptest::writePhoto(dir, "next.tif", 12, 30, "public.tiff");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first))});
  // The start view's drop area is tested through its own drag methods, while the canvas further
  // down gets real Qt events and so also covers their translation.
  kit::LXDropView& dropArea = *main.outlets().splashViewContent;
  ASSERT_TRUE(dropArea.acceptDrops());
  EXPECT_EQ(dropArea.draggingEntered(data, Qt::CopyAction), Qt::CopyAction);
  ASSERT_TRUE(dropArea.performDragOperation(data));
  ASSERT_NE(main.image(), nullptr);
  EXPECT_EQ(main.window()->title(), "dropped.png");

  QVImageView& canvas = *main.imageView();
  ASSERT_TRUE(canvas.acceptDrops());
  QMimeData refused;
  // The text file need not exist, as its extension is enough for the drag to be refused on entry.
  refused.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("readme.txt")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &refused, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas, &enter);
  EXPECT_FALSE(enter.isAccepted());
  QMimeData next;
  next.setUrls({QUrl::fromLocalFile(QString::fromStdString(second))});
  QDragEnterEvent accepted(QPoint(10, 10), Qt::CopyAction, &next, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas, &accepted); // a drop goes to the accepting view
  EXPECT_TRUE(accepted.isAccepted());
  // The event only points to the mime data, so `next` has to live until the drop has been handled.
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &next, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(pixelSize(main.image()), (graphics::Size{12, 30}));
  EXPECT_EQ(main.window()->title(), "next.tif");
}

// A file dragged from another program: the drag enters the window, moves over the open
// photo and drops there, each step posted to the window as the platform delivers it, so
// the window finds the widget under the point itself.
TEST_F(OpeningImagesTest, AFileDraggedOntoTheOpenPhotoOpensIt) {
  QuillframeViewController& main = launch();
  main.openImageURL(apptest::writePhoto(dir, "first.png", 240, 160, "public.png"));
  ASSERT_TRUE(runUntil([&] { return !main.isSplashViewShown(); }));
  waitForAnimations();
  settle();
  const std::string dropped = apptest::writePhoto(dir, "dropped.jpg", 30, 12);
  // The posted events below keep a pointer to this object and do not own it, so it must stay alive
  // until they have been delivered; the wait on `ended` sees to that.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});

  QWidget& window = *main.window();
  // The platform window exists only once the widget has been given a native one, hence the null
  // check.
  QWindow* platformWindow = window.windowHandle();
  ASSERT_NE(platformWindow, nullptr);
  QWidget& canvas = *main.imageView();
  const QPointF point = canvas.mapTo(&window, canvas.rect().center());
  bool accepted = false;
  bool ended = false;
  // Posted events belong to the queue, which deletes them after delivery, so they are made with
  // new and never freed here.
  QCoreApplication::postEvent(platformWindow,
                              new QDragEnterEvent(point.toPoint(), Qt::CopyAction | Qt::MoveAction,
                                                  &data, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(platformWindow,
                              new QDragMoveEvent(point.toPoint(), Qt::CopyAction | Qt::MoveAction,
                                                 &data, Qt::LeftButton, Qt::NoModifier));
  // The zero timer fires after the posted enter and move events have been handled, which keeps the
  // order of a real drag. The drop is sent directly so that its accepted state can be read
  // straight afterwards.
  QTimer::singleShot(0, [&] {
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(platformWindow, &drop);
    accepted = drop.isAccepted();
    ended = true;
  });
  ASSERT_TRUE(runUntil([&] { return ended; }));
  EXPECT_TRUE(accepted);
  ASSERT_TRUE(runUntil([&] { return main.window()->title() == "dropped.jpg"; }))
      << main.window()->title();
  EXPECT_EQ(pixelSize(main.image()), (graphics::Size{30, 12}));
}

// Drags a file into the window at a point of `target`, each step posted to the platform
// window so the window finds the widget under the point; answers whether the drop was taken.
bool dragFileThroughWindow(QWidget& window, QWidget& target, const std::string& file) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QWindow* platformWindow = window.windowHandle();
  if (!platformWindow) return false;
  // A point 3 pixels in from the corner stays inside even a small button. When the target is the
  // window itself, it falls in the margin beside the start view's box.
  const QPoint point = target.mapTo(&window, QPoint(3, 3));
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QCoreApplication::postEvent(
      platformWindow, new QDragEnterEvent(point, actions, &data, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      platformWindow, new QDragMoveEvent(point, actions, &data, Qt::LeftButton, Qt::NoModifier));
  bool accepted = false;
  bool ended = false;
  // Runs after the two posted events, so the window has already chosen a receiver for the drag
  // when the drop arrives.
  QTimer::singleShot(0, [&] {
    QDropEvent drop(QPointF(point), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(platformWindow, &drop);
    accepted = drop.isAccepted();
    ended = true;
  });
  // The wait also keeps `data` alive for the events that point to it. With no drop delivered,
  // `accepted` is still false and the caller sees a refusal.
  foundation::MainThread::runUntil([&] { return ended; }, 30);
  return accepted;
}

// Not only the photo takes a file: the toolbars, the effect strip and the start view's
// margins open it as well.
TEST_F(OpeningImagesTest, AFileDroppedAnywhereOnTheWindowOpensIt) {
  QuillframeViewController& main = launch();
  QWidget& window = *main.window();
  ASSERT_TRUE(dragFileThroughWindow(window, window, apptest::writePhoto(dir, "start.png", 20, 10)))
      << "a drop beside the start view's box";
  ASSERT_TRUE(runUntil([&] { return main.window()->title() == "start.png"; }));
  // The start view has to be gone before the next drops, or it would still lie over the toolbar
  // and the strip and take them in their place.
  waitForAnimations();
  settle();

  struct Place {
    const char* name;
    QWidget* widget;
  };
  const auto& outlets = main.outlets();
  // Each file is named after the place it is dropped on, so the window title proves which drop
  // opened it and cannot match a photo left from the step before.
  for (const Place& place : {Place{"toolbar.png", outlets.compareButton},
                             Place{"strip.png", outlets.bottomScrollView}}) {
    ASSERT_NE(place.widget, nullptr) << place.name;
    ASSERT_TRUE(
        dragFileThroughWindow(window, *place.widget, apptest::writePhoto(dir, place.name, 14, 9)))
        << place.name;
    EXPECT_TRUE(runUntil([&] { return main.window()->title() == place.name; }))
        << place.name << " " << main.window()->title();
  }
}

TEST_F(OpeningImagesTest, ReadableTypesKeepTheirListedOrder) {
  const auto& types = QuillframeViewController::readableFileTypes();
  // The count of 30 includes the repeated "ptx" at positions 13 and 14. Sorting the list or
  // removing duplicates would break these checks.
  ASSERT_EQ(types.size(), 30u);
  EXPECT_EQ(types.front(), "tiff");
  EXPECT_EQ(types[13], "ptx");
  EXPECT_EQ(types[14], "ptx");
  EXPECT_EQ(types.back(), "psd");
}

} // namespace
