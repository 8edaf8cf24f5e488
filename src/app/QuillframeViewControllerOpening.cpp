// Opening photos: files, recent documents, images without a file, the large-image
// reduction, and installing a new current photo.
#include "app/HistoryImage.h"
#include "app/LXDocumentController.h"
#include "app/QuillframeViewController.h"
#include "app/StripPicture.h"

#include "app/PhotoFile.h"

#include "app/SpinnerView.h"
#include "canvas/QVImageView.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/NSImageAdditional.h"
#include "kit/LXDialog.h"
#include "kit/QVButton.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UndoManager.h"
#include "platform/imageio/AlphaFlattener.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/SizeLimits.h"
#include "platform/services/QVSLocalization.h"

#include <QFileDialog>
#include <QMessageBox>

#include <cmath>
#include <filesystem>
#include <thread>

namespace {

using ImagePtr = QuillframeViewController::ImagePtr;

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// A missing undo manager counts as idle, so callers may pass the pointer unchecked.
bool isUndoingOrRedoing(const foundation::UndoManager* undo) {
  return undo && (undo->isUndoing() || undo->isRedoing());
}

// The picture sized one point per pixel of its first bitmap.
void sizeToFirstRepresentation(graphics::NSImage& image) {
  // An empty picture keeps its size: front() on an empty list would be undefined.
  if (image.representations().empty()) return;
  const auto& bitmap = image.representations().front();
  image.setSize({double(bitmap->width()), double(bitmap->height())});
}

// "/photos/a.jpg" gives "a.jpg"; a path that ends in a slash gives an empty string.
std::string lastPathComponent(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

} // namespace

// ---- open requests -----------------------------------------------------------------------------

void QuillframeViewController::openImage() {
  LXDocumentController::sharedDocumentController().openDocument();
}

// A request sent by the controller itself counts only while no photo is open; other senders get
// the panel over an open photo too. Hosted in an extension, nobody gets it.
void QuillframeViewController::openImageFromSender(const void* sender) {
  if ((sender == this && _image) || handOff_.isHostedInExtension()) return;
  LXDocumentController::sharedDocumentController().openDocument();
  if (outlets_.openButton) outlets_.openButton->setHighlighted(false);
}

// Opens the file at once when nothing needs saving. Otherwise the path waits in _savedURL while
// the save question is up, and openImageWhithSavedUrl takes it from there.
void QuillframeViewController::openWithSavingCurrentImageURL(const std::string& path) {
  // A splash queued by an answered error alert would otherwise come up over the photo being
  // opened.
  cancelPrevious(*this, "showSplash");
  recordPendingChanges();
  if (!needSaveDocument()) {
    openImageURL(path);
    return;
  }
  // Stored before the question is asked, because the continuation reads it. While the alert is up,
  // openImageWithUrl may put a newer path here.
  _savedURL = path;
  saveDocumentIfUserNeededWithContinueSelector(Continuation::OpenImageWhithSavedUrl);
}

// The same road for a picture that has no file: it waits in _savedImage, and
// openImageWhithSavedImage carries on with it.
void QuillframeViewController::openWithSavingCurrentImageNewImage(ImagePtr image) {
  recordPendingChanges();
  if (!needSaveDocument()) {
    openNewImage(std::move(image), "Untitled");
    return;
  }
  _savedImage = std::move(image);
  saveDocumentIfUserNeededWithContinueSelector(Continuation::OpenImageWhithSavedImage);
}

void QuillframeViewController::openImageWhithSavedUrl() {
  // Moving out of an optional leaves it engaged with an emptied string, so the reset is what
  // really marks the slot as free. It is freed before the open starts, so the path cannot be used
  // twice.
  std::optional<std::string> path = std::move(_savedURL);
  _savedURL.reset();
  if (path) openImageURL(*path);
}

void QuillframeViewController::openImageWhithSavedImage() {
  ImagePtr image = std::move(_savedImage);
  _savedImage.reset();
  if (image) openNewImage(std::move(image), "Untitled");
}

// Reads the file, reduces it in the background if it is still above the working size, then
// installs it and sets title and recents. Every early return comes before continueOpenImage, so
// the current photo stays on the canvas when an open is refused or fails.
void QuillframeViewController::openImageURL(const std::string& path) {
  window();
  // Makes any reduction still running stale. If a large photo starts as generation 1 and another
  // open makes it 2, the first result arrives with 1, differs, and is dropped.
  ++openGeneration_;
  reducingImage_ = false;
  _hideSplashView();
  // The share window holds the previous photo: it must never send that one.
  closeSharingWindow();
  if (_reviewAppViewController) modalViewControllerDidFinish(*_reviewAppViewController, false);
  if (ProgressViewController* progress = progressViewController())
    applyController_.modalViewControllerDidFinish(*progress, true);
  // Asked before decoding: the check needs only the file's properties, and a refused photo never
  // reaches imageFromURL, which overwrites the saved properties and type.
  if (refusesHostPhotoAboveWorkingSize(path)) return;
  ImagePtr image = imageFromURL(path, true);
  if (!image) {
    // Only a path that is also the pending recent one is remembered as failed; a later successful
    // open of the same path clears it again.
    if (pendingRecentURL_ == path) failedRecentURL_ = path;
    // Opening the source a second time tells two failures apart: no image source at all, or a
    // source whose picture could not be produced. Only the first leads to the open panel.
    bool unreadable = !imageio::ImageSource::createWithPath(path);
    showErrorOpeningFile();
    // A file that is no image at all also offers the open panel in its folder, once the
    // alert is answered (one sheet at a time).
    if (unreadable) openPanelFolderAfterAlert_ = std::filesystem::path(path).parent_path().string();
    return;
  }
  if (failedRecentURL_ == path) failedRecentURL_.reset();
  engine().setRecentMask(nullptr);
  const auto& bitmap = image->representations().front();
  // The decoders hand a photo above the working size over reduced to it; one that still
  // comes larger is reduced here.
  int workingWidth = 0;
  int workingHeight = 0;
  // Only the yes or no matters here; the worker thread works out the target size again from the
  // picture itself.
  if (imageio::workingSize(bitmap->width(), bitmap->height(), &workingWidth, &workingHeight)) {
    showReductionDialog();
    // Stays true until the result arrives or another open resets it.
    reducingImage_ = true;
    saveRoad_.noteReducedOnOpening();
    std::weak_ptr<bool> alive = alive_;
    uint64_t generation = openGeneration_;
    // Runs later on the main thread. The weak pointer and the generation are captured by value,
    // and alive is tested first because reading openGeneration_ needs a living controller.
    resizeInBackgroundImage(image, [this, alive, path, generation](ImagePtr reduced) {
      // A later open replaces this one; the controller may be gone.
      if (alive.expired() || generation != openGeneration_) return;
      reducingImage_ = false;
      // Null means the worker threw or got no bitmap context. The previous photo is still
      // installed, since nothing has been forgotten yet.
      if (!reduced) {
        hideCurrentDialog();
        showErrorOpeningFile();
        return;
      }
      // The photo goes in before its title and recent entry, so a failed reduction adds neither.
      continueOpenImage(std::move(reduced));
      finishOpeningURL(path);
    });
    return;
  }
  continueOpenImage(image);
  finishOpeningURL(path);
}

// A host's document goes back whole: the editor, which works on at most its pixel limit,
// says so before it opens a larger one, and the host keeps its document untouched.
bool QuillframeViewController::refusesHostPhotoAboveWorkingSize(const std::string& path) {
  if (!handOff_.handsBackToHost()) return false;
  auto source = imageio::ImageSource::createWithPath(path);
  // An unreadable file is not refused here; imageFromURL then fails on it and the usual error is
  // shown.
  if (!source) return false;
  const graphics::Size size = app::PhotoFile::uprightPixelSize(source->propertiesAtIndex(0));
  const double limit = double(imageio::workingImagePixels());
  // A photo of exactly the limit is accepted.
  if (size.width * size.height <= limit) return false;
  // Whole millions, rounded down: a limit of 16,500,000 reads "16 million", while 800,000 is
  // written out as "800000".
  const std::string limitText =
      limit >= 1e6 ? std::to_string(long(limit / 1e6)) + " million" : std::to_string(long(limit));
  beginAlertSheet("This photo is too large to edit here.",
                  "It has " + std::to_string(long(size.width)) + " × " +
                      std::to_string(long(size.height)) + " pixels; the editor holds at most " +
                      limitText + " pixels. The document is left as it is.",
                  {"OK"}, [this](int) { cancelPlugin(); });
  // True tells openImageURL to stop; the session itself ends only when the alert is answered.
  return true;
}

// The last step of a successful file open, reached directly or after the background reduction. In
// plugin mode the file is kept out of the recent documents.
void QuillframeViewController::finishOpeningURL(const std::string& path) {
  setWindowTitleForFile(path, handOff_.titleFor(lastPathComponent(path)));
  if (!handOff_.isPluginMode()) addRecentWithURL(path);
  if (wideGamutNoticePending_) {
    // Cleared even when automatic processing suppresses the notice, so it cannot turn up over a
    // later photo.
    wideGamutNoticePending_ = false;
    if (!handOff_.shouldProcessAutomatically()) showWideGamutNotice();
  }
}

// Told once per photo, in its window.
void QuillframeViewController::showWideGamutNotice() {
  beginAlertSheet("This photo has colours beyond sRGB.",
                  "It is shown in sRGB; colours outside sRGB are clipped.", {"OK"},
                  nullptr);
}

void QuillframeViewController::setWindowTitleForFile(const std::string& path,
                                                     const std::string& title) {
  // Full screen keeps the title to restore; that mode arrives with the window commands.
  window()->setTitle(title);
  window()->setWindowFilePath(QString::fromStdString(path));
  saveRoad_.setRepresentedFilename(path);
}

void QuillframeViewController::addRecentWithURL(const std::string& path) {
  LXDocumentController::sharedDocumentController().noteNewRecentDocumentURL(path);
}

// ---- reading -----------------------------------------------------------------------------------

ImagePtr QuillframeViewController::imageFromURL(const std::string& path, bool shouldBeOpened) {
  // Returns the picture upright, opaque and sized in pixels, or null with the reader's message in
  // lastOpenFailure_. With shouldBeOpened false the EXIF panel, transparency and wide gamut flag
  // are left alone, but _imageProperties and the image type are still replaced.
  foundation::Error error;
  lastOpenFailure_.clear();
  auto source = imageio::ImageSource::createWithPath(path, &error);
  if (!source) {
    std::fprintf(stderr, "Lumiscope Pro: cannot open %s: %s\n", path.c_str(),
                 error.message.c_str());
    lastOpenFailure_ = error.message;
    return nullptr;
  }
  // The working image is opaque: transparent pictures are flattened onto white.
  graphics::ImageRef decoded = source->imageAtIndex(0, &error);
  graphics::ImageRef bitmap = imageio::AlphaFlattener::ontoWhite(decoded);
  if (!bitmap) {
    std::fprintf(stderr, "Lumiscope Pro: cannot read the image in %s: %s\n", path.c_str(),
                 error.message.c_str());
    lastOpenFailure_ = error.message;
    return nullptr;
  }
  foundation::Value properties = source->propertiesAtIndex(0);
  // Anything but a dictionary becomes an empty one, so the lookups below simply find no keys.
  if (!properties.isDictionary()) properties = foundation::Dictionary{};
  if (shouldBeOpened) {
    rebuildExifPanel(properties);
    // A different bitmap coming back from the flattener is the sign that transparency was removed;
    // openedTransparency relies on the same comparison.
    saveRoad_.noteOpenedPhoto(bitmap != decoded);
    // Photos above the working size come decoded straight to it.
    const foundation::Value* fileWidth = properties.get("PixelWidth");
    // The file's stated size is compared with what was decoded: 12000 pixels stated and 8000
    // delivered means the decoder reduced it. A missing property skips its half of the test.
    const foundation::Value* fileHeight = properties.get("PixelHeight");
    if ((fileWidth && decoded->width() < fileWidth->toDouble()) ||
        (fileHeight && decoded->height() < fileHeight->toDouble()))
      saveRoad_.noteReducedOnOpening();
    wideGamutNoticePending_ = source->isWideGamutAtIndex(0);
  }

  int orientation = -1;
  // The properties are moved away here, so fileWidth and fileHeight must not be used past this
  // point. The orientation comes back through the second argument and turns both the photo and its
  // transparency plane, which keeps the two aligned.
  _imageProperties = app::PhotoFile::propertiesForSaving(std::move(properties), &orientation);
  saveRoad_.setImageUTType(source->type());

  auto image = std::make_shared<graphics::NSImage>();
  // This failure leaves lastOpenFailure_ empty, so the alert then shows its general text alone.
  if (!NSImageAdditional::initWithCGImageOrientation(*image, bitmap, orientation)) return nullptr;
  if (shouldBeOpened) saveRoad_.setTransparency(openedTransparency(decoded, bitmap, orientation));
  _hideSplashView();
  sizeToFirstRepresentation(*image);
  return image;
}

// The photo keeps its transparency where it is saved: taken upright, as the edit will be.
std::optional<TransparencyPlane> QuillframeViewController::openedTransparency(
    const graphics::ImageRef& decoded, const graphics::ImageRef& flattened, int orientation) const {
  if (decoded == flattened) return std::nullopt;
  return TransparencyPlane::of(decoded, orientation);
}

void QuillframeViewController::rebuildExifPanel(const foundation::Value& properties) {
  // The old panel is hidden and destroyed first; the new one is only built here, not shown.
  closeExifPanel();
  _exifViewController = std::make_unique<app::QVExifViewController>(properties);
}

void QuillframeViewController::closeExifPanel() {
  if (_exifViewController) _exifViewController->hidePanel();
  _exifViewController.reset();
}

// ---- batch thumbnails --------------------------------------------------------------------------

ImagePtr QuillframeViewController::croppedImageFromUrl(const std::string& path, graphics::Size size,
                                                       bool isThumbnail) {
  // Written as a negated test so that NaN is refused along with sizes below 1. It also guarantees
  // that the rounded width and height are at least 1.
  if (!(size.width >= 1 && size.height >= 1)) return nullptr;
  auto source = imageio::ImageSource::createWithPath(path);
  if (!source) return nullptr;
  graphics::ImageRef bitmap;
  graphics::Rect sourceRect;
  if (isThumbnail) {
    foundation::Value properties = source->propertiesAtIndex(0);
    const graphics::Size upright = app::PhotoFile::uprightPixelSize(properties);
    const double width = upright.width;
    const double height = upright.height;
    if (!(width > 0 && height > 0)) return nullptr;
    // The scale at which the photo just covers the cell, never above 1. A 4000 × 3000 photo in a
    // 200 × 200 cell gives max(0.05, 0.0667) = 0.0667, hence a longest side of 267 and a short
    // side of about 200.
    double k = std::min(1.0, std::max(size.width / width, size.height / height));
    int maxPixelSize = int(std::ceil(std::max(k * height, k * width)));
    bitmap = imageio::AlphaFlattener::ontoWhite(source->thumbnailAtIndex(0, maxPixelSize, true));
    if (!bitmap) return nullptr;
  } else {
    // Without the thumbnail flag nothing is cropped: the whole bitmap is drawn across the whole
    // cell, so proportions survive only if the cell shares them.
    bitmap = imageio::AlphaFlattener::ontoWhite(source->thumbnailAtIndex(0, 0, true));
    if (!bitmap) return nullptr;
    sourceRect = graphics::Rect(0, 0, bitmap->width(), bitmap->height());
  }
  auto picture = graphics::NSImage::imageWithCGImage(bitmap);
  int width = int(std::lround(size.width));
  int height = int(std::lround(size.height));
  graphics::Rect destinationRect(0, 0, width, height);
  if (isThumbnail) {
    // The centre of the thumbnail; one smaller than the cell is centred in it as it is,
    // never read from outside its own pixels.
    double partWidth = std::min<double>(bitmap->width(), width);
    double partHeight = std::min<double>(bitmap->height(), height);
    // A 267 × 200 thumbnail in a 200 × 200 cell is read from x = 33.5, with equal strips lost left
    // and right.
    sourceRect = graphics::Rect((bitmap->width() - partWidth) / 2,
                                (bitmap->height() - partHeight) / 2, partWidth, partHeight);
    // A 100 × 80 picture in a 200 × 200 cell lands at (50, 60) in its own size.
    destinationRect =
        graphics::Rect((width - partWidth) / 2, (height - partHeight) / 2, partWidth, partHeight);
  }
  auto context = graphics::BitmapContext::create(width, height, graphics::PixelLayout::RGBA8);
  if (!context) return nullptr;
  context->setInterpolationQuality(graphics::InterpolationQuality::High);
  picture->drawInRect(*context, destinationRect, sourceRect, graphics::CompositingOperation::Copy,
                      1.0);
  return graphics::NSImage::imageWithCGImage(context->makeImage());
}

// ---- the large-image reduction -----------------------------------------------------------------

ImagePtr QuillframeViewController::resizeImageToCoverSize(const graphics::NSImage& image,
                                                          graphics::Size size) {
  // Runs on the reduction thread, so it must not touch controller state. The bitmap takes the
  // rounded size that scaledSizeToFitSize returns, and null comes back if no context can be made
  // for it.
  graphics::Size target = NSImageAdditional::scaledSizeToFitSize(image, size);
  int width = int(std::lround(target.width));
  int height = int(std::lround(target.height));
  auto context = graphics::BitmapContext::create(width, height, graphics::PixelLayout::RGBA8);
  if (!context) return nullptr;
  context->setInterpolationQuality(graphics::InterpolationQuality::High);
  image.drawInRect(*context, graphics::Rect(0, 0, width, height), {},
                   graphics::CompositingOperation::Copy, 1.0);
  return graphics::NSImage::imageWithCGImage(context->makeImage());
}

void QuillframeViewController::resizeInBackgroundImage(ImagePtr image,
                                                       std::function<void(ImagePtr)> handler) {
  // The thread is detached and may outlive the controller. It holds its own reference to the
  // image, and the handler must check for itself that the controller still exists, as
  // openImageURL's does.
  std::thread([image = std::move(image), handler = std::move(handler)]() mutable {
    ImagePtr reduced;
    // An exception leaving a thread function would end the whole program. Caught here, it leaves
    // reduced null, which the handler takes as failure.
    try {
      const graphics::Size pixels = NSImageAdditional::realSize(*image);
      int width = 0;
      int height = 0;
      imageio::workingSize(int64_t(pixels.width), int64_t(pixels.height), &width, &height);
      reduced = resizeImageToCoverSize(*image, {double(width), double(height)});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Lumiscope Pro: reducing a large image failed: %s\n", e.what());
    }
    // Lets go of the full-size picture before the result is handed over, so both are not held
    // longer than needed.
    image.reset();
    // The handler is called after failure too; without that call the waiting dialog would stay up.
    // It touches windows, so it has to run on the main thread.
    foundation::MainThread::perform(
        [handler = std::move(handler), reduced = std::move(reduced)] { handler(reduced); });
  }).detach();
}

void QuillframeViewController::showReductionDialog() {
  hideCurrentDialog();
  _currentDialog = std::make_unique<kit::LXDialog>(kit::LXDialog::StylePlain);
  _currentDialog->setDialogSize({360, 210});
  _currentDialog->setDelegate(this);
  _currentDialog->showInView(*outlets_.contentView, "");
  startResizeSpinner(*_currentDialog);
  auto* text = new appkit::TextField(appkit::Rect(50, 75, 260, 90));
  text->setSelectable(false);
  text->setEditable(false);
  text->setBordered(false);
  text->setAlignment(appkit::TextAlignment::Center);
  text->setFont(appkit::Font::fontWithName("Helvetica", 13));
  text->setTextColor(appkit::Color::white());
  text->setDrawsBackground(false);
  std::string format =
      services::QVSLocalization::localizedStringForKey("kStringWaitingResizeAutomaticallyImagePro");
  // Integer division drops the remainder: 16,500,000 pixels are announced as 16.
  std::string millions = std::to_string(long(imageio::workingImagePixels() / 1000000));
  // Translations may use either placeholder. Both are two characters long, which is why one
  // replace serves both; text with neither is shown unchanged.
  size_t mark = format.find("%d");
  if (mark == std::string::npos) mark = format.find("%@");
  if (mark != std::string::npos) format.replace(mark, 2, millions);
  text->setStringValue(format);
  text->setObjectName("resizeMessage");
  _currentDialog->addSubview(text);
}

void QuillframeViewController::startResizeSpinner(kit::LXDialog& dialog) {
  appkit::Size size = dialog.dialogSize();
  // Centres the 24-point spinner: in the 360 × 210 dialog its origin is (168, 93).
  auto* spinner = new SpinnerView(appkit::Rect(size.width / 2 - 12, size.height / 2 - 12, 24, 24),
                                  resizeSpinnerCell_);
  setSpinning(resizeSpinnerCell_, true);
  dialog.addSubview(spinner);
  _resizeSpinner = spinner;
}

void QuillframeViewController::hideCurrentDialog() {
  if (!_currentDialog) return;
  // The delegate goes first, so that closing the dialog from here does not call back into this
  // controller.
  _currentDialog->setDelegate(nullptr);
  _currentDialog->hideDialogWithoutAnimation();
  _currentDialog.reset();
  // The pointer was only borrowed from the dialog's contents and must not be used once the dialog
  // is gone.
  _resizeSpinner = nullptr;
  setSpinning(resizeSpinnerCell_, false);
}

// ---- installing a photo ------------------------------------------------------------------------

void QuillframeViewController::continueOpenImage(ImagePtr image) {
  hideCurrentDialog();
  // With no picture only the dialog is closed; the current photo is not forgotten.
  if (!image) return;
  forgetFrameAndPresetStack(false);
  installPhoto(std::move(image));
}

void QuillframeViewController::openNewImage(ImagePtr image, const std::string& title) {
  window();
  ++openGeneration_;
  reducingImage_ = false;
  // The previous file's metadata, type and transparency must not be saved with a picture that came
  // from elsewhere.
  _imageProperties = {};
  saveRoad_.setImageUTType({});
  saveRoad_.setTransparency(std::nullopt);
  _hideSplashView();
  closeSharingWindow();
  hideCurrentDialog();
  if (!image) return;
  // A new picture object takes over the same bitmaps, so changing the size in points leaves the
  // caller's object untouched.
  auto sized = std::make_shared<graphics::NSImage>();
  for (const auto& bitmap : image->representations())
    sized->addRepresentation(bitmap);
  sizeToFirstRepresentation(*sized);
  if (sized->representations().empty()) return;
  forgetFrameAndPresetStack(true);
  installPhoto(std::move(sized));
  setWindowTitleForFile("", handOff_.titleFor(title));
  // Must follow setWindowTitleForFile, which has just set the represented filename to the empty
  // path.
  saveRoad_.setRepresentedFilename(title);
}

// Clears the old photo, its frame and the preset stack so that nothing carries over into the next
// one. The flag changes only the order: pictures without a file clear the preset stack before the
// frame, files after it.
void QuillframeViewController::forgetFrameAndPresetStack(bool presetStackFirst) {
  if (_image) {
    setTool(ToolNone);
    // Goes through setImage, not _setImage, so that dropping the photo registers no undo step.
    setImage(nullptr);
    clearDocumentEdited();
  }
  auto& presets = CustomPresetsManager::sharedCustomPresetsManager();
  if (presetStackFirst) presets.setCurrentPostProcessesAndPresetsArray(std::nullopt);
  setSavedImageWithoutFrame(nullptr);
  setCurrentFrameEffect(nullptr);
  setSavedImageWithoutFrame(nullptr);
  if (!presetStackFirst) presets.setCurrentPostProcessesAndPresetsArray(std::nullopt);
}

void QuillframeViewController::installPhoto(ImagePtr image) {
  // _image is already null after forgetFrameAndPresetStack, so this registers no undo and does not
  // animate.
  _setImage(image, false);
  for (PostProcess* effect : engine().postProcesses())
    effect->resetParametrs();
  setOriginalImage(image);
  outlets_.imageView->zoomToFitAnimated(false);
  // Comes after the photo and the effect parameters are set, so steps registered along the way go
  // too and undo cannot lead back into the previous photo.
  if (_undoManager) _undoManager->removeAllActions();
  validateUndoRedoButtonsState();
  validateResizebleButtons();
}

// The undoable way to change the photo. Going from A to B registers A; undoing calls this again,
// which registers B and so provides the redo.
void QuillframeViewController::_setImage(ImagePtr image, bool animated) {
  // The same object again would otherwise leave an undo step that changes nothing.
  if (image == _image) return;
  if (_image && _undoManager) {
    _undoManager->registerUndo(this, [this, old = HistoryImage::park(_image), animated] {
      _setImage(HistoryImage::restore(old), animated);
    });
  } else {
    // Without a previous photo there is nothing to animate from; a missing undo manager also ends
    // up here.
    animated = false;
  }
  // Before the canvas is updated, because setImage may change the tool, and the tool decides which
  // picture the canvas gets.
  setImage(image);
  // The adjustments and crop tools show the photo their own way once they are built.
  outlets_.imageView->setImageAnimated(tool() == ToolCrop ? savedImageWithoutFrame() : image,
                                       animated);
}

// Changes the photo without registering undo itself, and brings engine, mask, effect parameters
// and tools into line with it. Undo steps come through here as well, which is why several parts
// ask whether one is running.
void QuillframeViewController::setImage(ImagePtr image) {
  if (image == _image) return;
  auto& manager = engine();
  if (isUndoingOrRedoing(_undoManager)) manager.holdThumbnailsUntilNextPass();
  fxToolButtonClick();
  _image = std::move(image);
  if (_image) {
    // Listeners get the strip's version of the unframed photo, and hear nothing when the photo is
    // removed.
    foundation::NotificationCenter::defaultCenter().post(
        kOriginalImageDidChangeNotification, nullptr, foundation::Dictionary{},
        std::const_pointer_cast<graphics::NSImage>(StripPicture::of(savedImageWithoutFrame())));
  }
  // Adding or removing a frame changes _image but not the photo beneath it, so the engine and its
  // thumbnails are rebuilt only when that photo differs.
  if (manager.originalImage() != savedImageWithoutFrame()) resetEngineForUnframedImage();
  bool frameSelected = selectedPostProcess() && selectedPostProcess()->isFrame();
  if (!frameSelected && !isUndoingOrRedoing(_undoManager)) {
    // A one-time pass: showing or hiding the frame keeps the mask for this change, and the flag is
    // used up so that the next change drops it again.
    if (_hideShowFrameButtonClicked)
      _hideShowFrameButtonClicked = false;
    else
      manager.setMask(nullptr);
  }
  manager.cancelGeneratingImage();
  // With a frame selected the other effects keep their settings, since the picture under the frame
  // is still being edited.
  if (!frameSelected)
    for (PostProcess* effect : manager.nonFrameProcesses())
      effect->resetParametrs();
  // Generating is off while the working image is emptied, so that no render starts on it halfway;
  // it must be switched on again afterwards.
  manager.setGeneratingOn(false);
  engine().workingImage().clear();
  manager.setGeneratingOn(true);
  if (superFilter()) {
    superFilter()->clearCashes();
    restoreSuperFilterDefaults();
  }
  hideCurrentDialog();
  validateToolsForNewImage();
  validateUndoRedoButtonsState();
}

// During an undo or redo the frame the step brings back is set after the image: the frames
// tab waits one pass to show it. That late pass is part of the undo, not a new edit: were
// it recorded, the new step would wipe out the redo stack.
void QuillframeViewController::validateToolsForNewImage() {
  const bool framesTab =
      _selectPostProcessViewController &&
      _selectPostProcessViewController->selectedTab() == SelectPostProcessViewController::FramesTab;
  // All three conditions are needed for the delay: an undo or redo is running, a frame is set and
  // the frames tab is showing. Otherwise the tools are validated at once.
  if (!isUndoingOrRedoing(_undoManager) || !_currentFrameEffect || !framesTab) {
    validateTools();
    return;
  }
  appkit::performAfter(*this, "validateTools", 0, [this] {
    // The disable and enable calls must stay paired, or later edits would go unrecorded.
    if (_undoManager) _undoManager->disableUndoRegistration();
    validateTools();
    if (_undoManager) _undoManager->enableUndoRegistration();
  });
}

void QuillframeViewController::resetEngineForUnframedImage() {
  auto& manager = engine();
  // The new original goes in before the old previews are dropped, so the reload at the end asks
  // for thumbnails of this photo.
  manager.setOriginalImage(savedImageWithoutFrame());
  CustomPresetsManager::sharedCustomPresetsManager().resetAllPreviewImages();
  for (PostProcess* effect : manager.postProcesses())
    effect->setPreviewImage(nullptr);
  manager.cleanGeneratedEffectsPresets();
  // The strip asked for thumbnails before the engine had this photo: ask again now.
  if (_selectPostProcessViewController) _selectPostProcessViewController->reloadEffectsTableView();
}

// ---- failure -----------------------------------------------------------------------------------

void QuillframeViewController::showErrorOpeningFile() {
  // The host reports the failure itself. The stored folder and reason are cleared so that neither
  // leaks into a later alert.
  if (handOff_.hostTakesOpenFailure()) {
    openPanelFolderAfterAlert_.reset();
    lastOpenFailure_.clear();
    return;
  }
  std::string reason = std::move(lastOpenFailure_);
  lastOpenFailure_.clear();
  QMessageBox* alert = beginAlertSheet(
      "kStringCantOpenImageAlertText", "kStringCantOpenImageAlertInfo", {"Ok"}, [this](int) {
        // Taken out and reset in either case, so a folder from this failure cannot open a panel
        // after a later one.
        std::optional<std::string> folder = std::move(openPanelFolderAfterAlert_);
        openPanelFolderAfterAlert_.reset();
        // With no photo open the user goes to the panel if a folder was noted, otherwise back to
        // the splash. With a photo open, answering the alert just returns to it.
        if (folder && !_image) {
          runOpenPanelInFolder(*folder);
          return;
        }
        if (!_image) appkit::performAfter(*this, "showSplash", 0, [this] { _showSplashView(); });
      });

  // The reader's own words say what is wrong with this file.
  if (!reason.empty())
    alert->setInformativeText(alert->informativeText() + "\n\n" + QString::fromStdString(reason));
}

void QuillframeViewController::runOpenPanelInFolder(const std::string& folder) {
  auto* panel = new QFileDialog(window(), "Open", QString::fromStdString(folder));
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setFileMode(QFileDialog::ExistingFile);
  // The panel deletes itself on closing, and both connections end with it because it is their
  // context object.
  panel->setAttribute(Qt::WA_DeleteOnClose);
  // Goes straight to openImageURL without the save question; the panel is offered only while no
  // photo is open.
  QObject::connect(panel, &QFileDialog::fileSelected, panel,
                   [this](const QString& file) { openImageURL(file.toStdString()); });
  QObject::connect(panel, &QFileDialog::rejected, panel, [this] {
    if (!_image) appkit::performAfter(*this, "showSplash", 0, [this] { _showSplashView(); });
  });
  // Returns at once; the choice arrives later through the signals connected above.
  panel->open();
}
