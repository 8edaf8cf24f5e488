/*
 * Tests the photo editor running as an extension inside a host program. Most tests begin an edit
 * on a generated camera photo, act on the editor's main controller, end with Done or Cancel, and
 * then examine the host's outcome, the pixels and the files left in the folder. Much of the work
 * is done later on the event loop, so runUntil waits for a result and settle lets late effects
 * appear before a test claims that nothing happened. The last two tests drive the extension's
 * controller without the host and check that a finish reports back exactly once.
 */
#include "RetouchletTestSupport.h"

#include "app/FilterToolbarViewController.h"
#include "app/LXDocumentController.h"
#include "app/ProgressViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "canvas/CIMicroPaintView.h"
#include "canvas/QVImageView.h"
#include "kit/LXTextView.h"
#include "kit/QVButton.h"
#include "platform/appkit/Window.h"
#include "retouchlet/EditorContainerView.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include <fstream>
#include <iterator>

// Qt's own entry for simulated key presses: matches the press against the shortcuts.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString& text = QString(),
                                               bool autorep = false, ushort count = 1);

namespace retouchlettest {
namespace {

using Kind = RetouchletHost::Outcome::Kind;

class PhotoEditingViewControllerTest : public RetouchletFixture {};

// Searches the menu and its submenus in depth, and compares object names, not the text the user
// sees.
bool hasMenuItem(const QMenu& menu, const QString& action) {
  for (QAction* item : menu.actions()) {
    if (item->objectName() == action) return true;
    if (item->menu() && hasMenuItem(*item->menu(), action)) return true;
  }
  return false;
}

std::string fileBytes(const std::string& path) {
  // Binary mode keeps the bytes as they are, so two reads can be compared exactly. A file that
  // cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A key press as the window system delivers it: true when a shortcut took it.
bool pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
  return qt_sendShortcutOverrideEvent(target, 0, key, modifiers);
}

// Gives the share of pixels, from 0 to 1, whose red is at least green and green at least blue.
// Pure greys pass too, since equal values count, so the photo's colours must be varied for the
// number to mean anything.
double sepiaTonedShare(const graphics::Image& image) {
  // The conversion fixes the byte order to red, green, blue and filler, whatever layout the image
  // had.
  auto rgbx = image.converted(graphics::PixelLayout::RGBX8);
  size_t toned = 0;
  for (int y = 0; y < rgbx->height(); ++y)
    for (int x = 0; x < rgbx->width(); ++x) {
      const uint8_t* p = rgbx->row(y) + x * 4;
      if (p[0] >= p[1] && p[1] >= p[2]) ++toned;
    }
  return double(toned) / (double(rgbx->width()) * rgbx->height());
}

TEST_F(PhotoEditingViewControllerTest,
       FinishingWithALookOpenHandsBackItsPixelsAndThePhotosMetadata) {
  const std::string photo = writeCameraPhoto();
  QuillframeViewController& main = beginEditing(photo);
  EXPECT_FALSE(main.window()->isVisible());
  // The editor's content has been moved out of its own window, which stays hidden, into the
  // extension's container.
  EXPECT_EQ(main.contentView()->parentWidget(), static_cast<QWidget*>(extension().containerView()));
  // Kept from before the look is applied, because main.image() gives the toned picture after Done.
  auto original = main.image();
  previewLook("Sepia");

  host.done();
  // Done returns at once: the main loop goes on and runs the editor's apply itself.
  EXPECT_TRUE(host.isFinishing());
  EXPECT_FALSE(host.outcome().has_value());
  // Waits for either sign, since a quick apply may be over before the dialog is ever seen; that is
  // why the check that follows is conditional.
  ASSERT_TRUE(runUntil([&] { return main.progressViewController() || host.outcome(); }));
  // Behind the progress dialog the editor takes no other command.
  if (main.progressViewController()) {
    EXPECT_TRUE(main.isDisabledInteraction());
  }
  ASSERT_TRUE(runUntil([&] { return host.outcome().has_value(); }, 30));

  const auto& outcome = *host.outcome();
  ASSERT_EQ(outcome.kind, Kind::Finished) << outcome.error;
  // Done went through the editor's normal apply, which leaves an undo step named after the look.
  EXPECT_EQ(main.undoManager()->undoActionName(), "Sepia");
  EXPECT_EQ(outcome.editedPhotoPath, RetouchletHost::editedPhotoPathFor(photo));
  // Everything from here on is read from the written file, not from the editor's memory.
  auto source = imageio::ImageSource::createWithPath(outcome.editedPhotoPath);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), "public.jpeg");
  auto written = source->imageAtIndex(0);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->width(), 240);
  EXPECT_EQ(written->height(), 160);
  // Full quality: the editor's result within JPEG's rounding, far from the untouched photo,
  // and sepia toned throughout (red over green over blue).
  EXPECT_LT(meanDifference(*written, *main.image()->representations().front()), 1.0);
  EXPECT_GT(meanDifference(*written, *original->representations().front()), 10.0);
  // At 240 by 160 there are 38400 pixels, so at most 383 of them may break the order of red, green
  // and blue.
  EXPECT_GT(sepiaTonedShare(*written), 0.99);
  // The pixels were encoded anew, so the camera's fields are there only if they were carried over
  // from the photo.
  const foundation::Value properties = source->propertiesAtIndex(0);
  EXPECT_EQ(stringAt(properties, "{TIFF}", "Make"), "Quorvel Test Camera");
  EXPECT_EQ(stringAt(properties, "{TIFF}", "Model"), "QT-1");
  EXPECT_EQ(stringAt(properties, "{Exif}", "DateTimeOriginal"), "2024:05:06 07:08:09");

  const std::string text = "LXExtentionAdjustData";
  // The adjustment data is a fixed marker that says nothing of the look used: the same identifier,
  // version and text are expected whatever was edited.
  const PHAdjustmentData marker{"com.quorvel.lumiscopemacpro.retouchlet", "1.0",
                                std::vector<uint8_t>(text.begin(), text.end())};
  ASSERT_TRUE(outcome.adjustmentData);
  EXPECT_EQ(*outcome.adjustmentData, marker);
  // The text has 21 characters and is stored without a closing zero byte.
  EXPECT_EQ(outcome.adjustmentData->data.size(), 21u);
  // The host also saves the marker as JSON, and reading it back must give an equal value.
  std::ifstream json(outcome.adjustmentDataPath);
  EXPECT_EQ(
      RetouchletHost::adjustmentDataFromJSON(std::string(std::istreambuf_iterator<char>(json), {})),
      marker);
  // Nothing is left where the extension rendered.
  EXPECT_FALSE(std::filesystem::exists(host.renderedContentPath()));
}

TEST_F(PhotoEditingViewControllerTest, FinishingWithNoToolOpenWritesTheCurrentPhoto) {
  const std::string photo = writeCameraPhoto();
  QuillframeViewController& main = beginEditing(photo);
  ASSERT_TRUE(finish());
  ASSERT_EQ(host.outcome()->kind, Kind::Finished) << host.outcome()->error;
  auto written =
      imageio::ImageSource::createWithPath(host.outcome()->editedPhotoPath)->imageAtIndex(0);
  // Nothing was applied here, so the editor's current image and the written file differ by JPEG's
  // loss and no more.
  EXPECT_LT(meanDifference(*written, *main.image()->representations().front()), 2.0);
}

TEST_F(PhotoEditingViewControllerTest, FinishingInTheCropToolAppliesTheCropFirst) {
  QuillframeViewController& main = beginEditing(writeCameraPhoto(1600, 1200));
  main.setTool(QuillframeViewController::ToolCrop);
  ASSERT_TRUE(main.isCropToolbarViewShown());
  // The crop frame gets its size some time after the tool opens, so choosing a proportion has to
  // wait until its width is above 0.
  ASSERT_TRUE(runUntil([&] { return main.imageView()->cropWidthInPixels() > 0; }));
  auto rows = main.qvPopoverViewTableViewCellsArray();
  const auto square = std::find(rows.begin(), rows.end(), "1x1");
  ASSERT_NE(square, rows.end());
  // Rows are chosen by number, and the position in the array of titles is that number.
  main.selectCropProportionRow(square - rows.begin());
  settle();
  ASSERT_TRUE(finish());
  ASSERT_EQ(host.outcome()->kind, Kind::Finished) << host.outcome()->error;
  auto written =
      imageio::ImageSource::createWithPath(host.outcome()->editedPhotoPath)->imageAtIndex(0);
  EXPECT_EQ(main.undoManager()->undoActionName(), "Crop");
  // A square cut from 1600 by 1200 can be at most 1200 wide, so an uncropped result fails here.
  // The next check allows one pixel for rounding.
  EXPECT_LT(written->width(), 1600);
  EXPECT_NEAR(written->width(), written->height(), 1);
}

TEST_F(PhotoEditingViewControllerTest, AdjustmentDataIsNeverHandledAndStartedEditsAskBeforeCancel) {
  auto& controller = extension();
  // The extension refuses even its own marker, which holds a fixed text and no steps from which an
  // edit could be taken up again.
  EXPECT_FALSE(
      controller.canHandleAdjustmentData(retouchlet::PhotoEditingViewController::adjustmentData()));
  EXPECT_FALSE(controller.canHandleAdjustmentData({"com.example.other", "2.0", {1, 2, 3}}));
  EXPECT_FALSE(controller.shouldShowCancelConfirmation());
  beginEditing(writeCameraPhoto());
  // A started edit is enough to ask; no look has been chosen and nothing in the photo has changed
  // yet.
  EXPECT_TRUE(controller.shouldShowCancelConfirmation());
}

TEST_F(PhotoEditingViewControllerTest, CancelAsksFirstAndLeavesNothingBehind) {
  const std::string photo = writeCameraPhoto();
  beginEditing(photo);
  previewLook("Sepia");
  // This flag is the answer given to the host's question. With false the cancel is refused and the
  // edit goes on, so the same edit can be cancelled for real below.
  discardOnCancel = false;
  EXPECT_FALSE(host.cancel());
  EXPECT_EQ(confirmations, 1);
  EXPECT_TRUE(host.isEditing());
  discardOnCancel = true;
  EXPECT_TRUE(host.cancel());
  ASSERT_TRUE(host.outcome());
  EXPECT_EQ(host.outcome()->kind, Kind::Cancelled);
  // Lets pending work run out, so that a file written after the cancel would be seen by the checks
  // below.
  settle();
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"photo.jpg"});
  EXPECT_FALSE(std::filesystem::exists(host.renderedContentPath()));
}

TEST_F(PhotoEditingViewControllerTest,
       HostedEditorEntersThePainterAtOnceAndShowsTheTrimmedBrowser) {
  QuillframeViewController& main = beginEditing(writeCameraPhoto());
  SelectPostProcessViewController& browser = *main.selectPostProcessViewController();
  // This button is not created at all, while those checked next exist but are hidden; code that
  // reaches for it in the hosted editor must expect null.
  EXPECT_EQ(browser.addPresetButton(), nullptr);
  EXPECT_TRUE(browser.frameButton()->isHidden());
  EXPECT_TRUE(browser.searchField()->isHidden());
  EXPECT_TRUE(browser.arrowsContainerView()->isHidden());
  EXPECT_TRUE(browser.tabButton(2)->isHidden());
  // The application's own menu and full screen would act on the host or a hidden window;
  // the media-library browser is not part of the extension.
  EXPECT_TRUE(main.outlets().menuButton->isHidden());
  EXPECT_TRUE(main.outlets().fullScreenButton->isHidden());
  // The search goes by action name through all submenus. The batch item further down must be
  // found, which shows that the search itself works.
  EXPECT_FALSE(hasMenuItem(*LXDocumentController::sharedDocumentController().mainMenu(),
                           "importFromIMediaMenuItemClick"));
  EXPECT_TRUE(hasMenuItem(*LXDocumentController::sharedDocumentController().mainMenu(),
                          "batchProcessingButtonPressed"));

  previewLook("Sepia");
  // Entering the painter first renders the look, so the painter view appears only after a wait.
  main.drawButtonDidClick(*main.filterToolbarViewController());
  // The window stays off screen, yet the painter is there as soon as its render ends.
  EXPECT_TRUE(runUntil([&] { return main.painterView() != nullptr; }));
  EXPECT_FALSE(main.window()->isVisible());
  EXPECT_FALSE(main.hasContinueAfterHidden());
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolPainter);

  // Done in the painter takes the mask and applies the look through it.
  auto original = main.image();
  ASSERT_TRUE(finish());
  ASSERT_EQ(host.outcome()->kind, Kind::Finished) << host.outcome()->error;
  // Applying makes a new image object, so comparing the pointers is enough to see that something
  // was applied.
  EXPECT_NE(main.image(), original);
  auto written =
      imageio::ImageSource::createWithPath(host.outcome()->editedPhotoPath)->imageAtIndex(0);
  // Nothing was painted, yet the result must differ clearly from the photo, so an untouched mask
  // lets the look through.
  EXPECT_GT(meanDifference(*written, *original->representations().front()), 10.0);
}

TEST_F(PhotoEditingViewControllerTest, APhotoThatCannotBeOpenedEndsTheEditWithAnError) {
  struct Case {
    std::string photo;
    const char* reason;
  };
  // The two photos fail for different reasons: one exists but is no picture, the other is not
  // there at all.
  for (const Case& c : {Case{apptest::writeText(dir, "notes.jpg", "not a photo"), "damaged"},
                        Case{dir.file("missing.jpg"), "does not exist"}}) {
    SCOPED_TRACE(c.photo);
    host.beginEditing(c.photo);
    // On the second pass the host still holds the first failure until beginEditing clears it. Were
    // it kept, this wait would end at once and the reason checked below would be "damaged".
    ASSERT_TRUE(runUntil([&] { return host.outcome().has_value(); }));
    EXPECT_EQ(host.outcome()->kind, Kind::Failed);
    // The message is made of a fixed sentence and the particular reason, and both have to be in
    // it.
    EXPECT_NE(host.outcome()->error.find("The photo cannot be opened."), std::string::npos);
    EXPECT_NE(host.outcome()->error.find(c.reason), std::string::npos) << host.outcome()->error;
    // No alert on the editor's hidden window, no open panel, nothing to confirm.
    EXPECT_EQ(editor().currentAlert(), nullptr);
    EXPECT_FALSE(extension().shouldShowCancelConfirmation());
  }
  // A finish after all that hands back the error and no picture.
  std::optional<std::string> error;
  // Starts as true so that the false expected below can come only from the handler.
  bool adjustment = true;
  extension().finishContentEditing(
      [&](const PHContentEditingOutput& output, const PHContentEditingError* failure) {
        adjustment = output.adjustmentData().has_value();
        // A finish without an error becomes an empty text, which ends the wait and then fails the
        // search for the reason, instead of waiting until the limit.
        error = failure ? failure->message : "";
      });
  ASSERT_TRUE(runUntil([&] { return error.has_value(); }));
  // The error handed back belongs to the latest attempt, the missing file, not to the damaged one
  // before it.
  EXPECT_NE(error->find("does not exist"), std::string::npos) << *error;
  EXPECT_FALSE(adjustment);
  EXPECT_FALSE(std::filesystem::exists(host.renderedContentPath()));
  EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"notes.jpg"}));
}

// Inside the library only Done writes: Save would put the look into the library's photo,
// where the library's Cancel could no longer undo it.
TEST_F(PhotoEditingViewControllerTest, SaveWhileHostedWritesNothingAndCancelKeepsThePhoto) {
  const std::string photo = writeCameraPhoto();
  // The bytes themselves are kept, so a rewrite that leaves the picture looking the same would
  // still show.
  const std::string original = fileBytes(photo);
  QuillframeViewController& main = beginEditing(photo);
  previewLook("Sepia");
  kit::QVButton* save = main.outlets().saveButton;
  // Pressed as a user would, wherever it shows.
  if (!save->isHidden()) save->performClick();
  // Gives a wrong write the chance to happen. The wait normally runs to its limit, and its result
  // is left aside because the comparison of bytes below decides.
  runUntil([&] { return fileBytes(photo) != original; }, 3);
  EXPECT_TRUE(save->isHidden());
  // The menu's command has to be off as well, since hiding the button does not stop that way in.
  EXPECT_FALSE(main.validateUserInterfaceItem("saveMenuItemClick"));
  EXPECT_EQ(fileBytes(photo), original);
  EXPECT_TRUE(host.cancel());
  settle();
  EXPECT_EQ(fileBytes(photo), original);
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"photo.jpg"});
}

// Open, from the hosted editor's button, the application's menu or its key, would show the
// library's photo in a window of the application's own, where Save writes it at once.
TEST_F(PhotoEditingViewControllerTest, OpenWhileHostedOpensNoWindowOfItsOwn) {
  const std::string photo = writeCameraPhoto();
  QuillframeViewController& main = beginEditing(photo);
  auto& documents = LXDocumentController::sharedDocumentController();
  EXPECT_TRUE(main.outlets().openView->isHidden());
  EXPECT_FALSE(main.validateUserInterfaceItem("openImage"));
  // Each way to open is called directly, although the button's view is hidden and the command
  // disabled, so every path has to refuse by itself.
  main.outlets().openButton->performClick();
  main.openImage();
  documents.openDocument();
  documents.openDocumentWithContentsOfURL(photo, true);
  documents.openUntitledDocumentAndDisplay(true);
  settle();
  // Neither a document nor a controller for one may come into being, even for the call that names
  // an existing photo.
  EXPECT_EQ(documents.document(), nullptr);
  EXPECT_EQ(documents.currentDocumentController(), nullptr);
  // Looks through all top-level widgets, because a file dialog would be a window of its own and
  // not a child of the editor.
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(widget->isVisible() && qobject_cast<QFileDialog*>(widget)) << "no open panel";
  EXPECT_TRUE(host.isEditing());
}

// The editor's keys work inside the library's window, although its own window never shows.
TEST_F(PhotoEditingViewControllerTest, KeyboardShortcutsReachTheHostedEditor) {
  QuillframeViewController& main = beginEditing(writeCameraPhoto());
  host.window()->activateWindow();
  ASSERT_TRUE(runUntil([&] { return host.window()->isActiveWindow(); }));
  previewLook("Sepia");
  main.generateImageForSelectedPostProcessOrPreset();
  // The undo step can exist while the progress dialog is still closing and commands are still
  // refused, so all three conditions must hold before a key is pressed.
  ASSERT_TRUE(runUntil(
      [&] {
        return main.undoManager()->canUndo() && !main.progressViewController() &&
               !main.isDisabledInteraction();
      },
      30));
  settle();
  // Remembered so that the redo name can show that the key undid this very step.
  const std::string step = main.undoManager()->undoActionName();
  // The key goes to the host's window, where the user's focus is, and must find the editor's
  // shortcut from there.
  ASSERT_TRUE(pressKey(host.window(), Qt::Key_Z, Qt::ControlModifier));
  EXPECT_TRUE(runUntil([&] { return main.undoManager()->canRedo(); }));
  EXPECT_EQ(main.undoManager()->redoActionName(), step);
}

TEST_F(PhotoEditingViewControllerTest, ABadFileOpenedInsideTheEditorKeepsTheEdit) {
  QuillframeViewController& main = beginEditing(writeCameraPhoto());
  auto photo = main.image();
  // A bad file at the start ends the edit as failed; the same kind of file opened later must leave
  // both the edit and the current image untouched.
  main.openWithSavingCurrentImageURL(apptest::writeText(dir, "notes.jpg", "not a photo"));
  settle();
  EXPECT_FALSE(host.outcome().has_value());
  EXPECT_TRUE(host.isEditing());
  EXPECT_EQ(main.image(), photo);
  // The editor's own alert tells of it, on the library's screen.
  QMessageBox* alert = main.currentAlert();
  ASSERT_NE(alert, nullptr);
  // Closing the alert must not end the edit either, so this is checked once more afterwards.
  alert->buttons().front()->click();
  settle();
  EXPECT_TRUE(host.isEditing());
}

// Driven directly, without the host.
class ExtensionControllerTest : public apptest::AppFixture {};

TEST_F(ExtensionControllerTest, FinishWithoutStartHandsTheOutputBackUnchangedLater) {
  retouchlet::PhotoEditingViewController controller;
  int calls = 0;
  // Both flags start opposite to the values expected, so they can match only if the handler set
  // them.
  bool adjustment = true;
  bool failed = true;
  controller.finishContentEditing(
      [&](const PHContentEditingOutput& output, const PHContentEditingError* error) {
        ++calls;
        adjustment = output.adjustmentData().has_value();
        failed = error != nullptr;
      });
  // The handler is not called from inside finishContentEditing, so a caller can rely on the call
  // having returned first.
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  // A second call would arrive in this time and make the count 2.
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(adjustment);
  EXPECT_FALSE(failed);
}

TEST_F(ExtensionControllerTest, AFinishOutlivesItsController) {
  const std::string photo = apptest::writePhoto(dir, "photo.jpg", 200, 120);
  auto controller = std::make_unique<retouchlet::PhotoEditingViewController>();
  controller->view();
  PHContentEditingInput input{photo, dir.file("rendered.jpg"), std::nullopt};
  controller->startContentEditing(input, nullptr);
  // The photo is opened in the background, and a look can be chosen only once there is an image.
  ASSERT_TRUE(runUntil([&] { return controller->mainWindowController()->image() != nullptr; }));
  controller->mainWindowController()->selectPostProcess(
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Sepia"));
  settle();
  int calls = 0;
  std::optional<PHAdjustmentData> adjustment;
  controller->finishContentEditing(
      [&](const PHContentEditingOutput& output, const PHContentEditingError* error) {
        ++calls;
        EXPECT_EQ(error, nullptr);
        adjustment = output.adjustmentData();
      });
  // Destroys the controller while its finish is still under way. The finish must therefore keep
  // alive by itself whatever it needs, and the handler refers only to variables of this test,
  // which outlast the wait.
  controller.reset();
  ASSERT_TRUE(runUntil([&] { return calls > 0; }, 30));
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(adjustment.has_value());
  // The picture was written to the place named in the input, so the finish completed its work and
  // did not merely report back.
  EXPECT_TRUE(std::filesystem::exists(dir.file("rendered.jpg")));
}

} // namespace
} // namespace retouchlettest
