// The start view shown while no photo is open, and the canvas background choice.
#include "app/LXDocumentController.h"
#include "app/QuillframeViewController.h"

#include "canvas/QVImageView.h"
#include "kit/LXDropView.h"
#include "kit/LXView.h"
#include "kit/QVButton.h"
#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <QMenu>
#include <QPixmap>

namespace {

// The fade in, the fade out and the delayed removal of the start view share this length, so the
// removal comes due when the fade out should have ended.
constexpr double kSplashFadeDuration = 0.3;

LXDocumentController& documentController() {
  return LXDocumentController::sharedDocumentController();
}

} // namespace

// ---- start view --------------------------------------------------------------------------------

void QuillframeViewController::_showSplashView() {
  // With a photo open there is nothing to show. Otherwise this either opens the newest recent file
  // directly, without building the view, or sets the view up and fades it in.
  if (_image || !_splashView) return;
  std::vector<std::string> recents = openableRecentURLs();
  bool hasRecents = !recents.empty();
  // A most recent file whose open has just failed is not opened again by itself: the
  // failure would bring the start view back and the two would repeat.
  std::vector<std::string> all = documentController().recentDocumentURLs();
  // The filtered list keeps the order of the full one, so equal fronts mean the newest file has
  // not failed. With A, B stored and no failure, A opens at once; if A failed, the filtered front
  // is B, which differs from A, and the start view appears with B offered by its button.
  if (hasRecents && recents.front() == all.front()) {
    openRecentFromSplashClick();
    return;
  }
  outlets_.appName->setStringValue(
      foundation::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleName").value_or(""));
  outlets_.splashMessageTextField->setStringValue("");
  // Stays in force until _hideSplashView turns interactions back on.
  setDisabledInteractions(true);

  outlets_.splashOpenRecentButton->setHidden(!hasRecents);
  outlets_.recentsButtonImageView->setHidden(!hasRecents);
  outlets_.splashImportPhotoButton->setHidden(false);
  outlets_.splashImportPhotoButton->setAction([this](appkit::Control&) { importItemClick(); });
  outlets_.splashOpenImageButton->setAction(
      [this](appkit::Control&) { openImageFromSplashClick(); });
  outlets_.splashOpenRecentButton->setAction(
      [this](appkit::Control&) { openRecentFromSplashClick(); });

  outlets_.splashViewBackground->setBackgroundColor(appkit::Color::black());
  // A removal left over from a recent hide must be dropped first: it detaches the view when its
  // alpha is 0, which is exactly the value set below before the fade in.
  cancelPrevious(*this, "splashRemove");
  _splashView->setFrame(outlets_.contentView->frame());
  _splashView->setAlphaValue(0);
  outlets_.contentView->addSubview(_splashView);

  // The fade is deferred so that the view is already in place at alpha 0. Its key lets
  // _hideSplashView cancel it if the view is hidden before it starts.
  appkit::performAfter(*this, "splashFadeIn", 0, [this] {
    appkit::AnimationContext::runAnimationGroup(
        [this](appkit::AnimationContext& context) {
          context.setDuration(kSplashFadeDuration);
          _splashView->animator().setAlphaValue(1);
        },
        nullptr);
  });
  splashDropDelegate_.canReadDataFromPasteboard = [this](const QMimeData& pasteboard) {
    return canReadDataFromPasteboard(pasteboard);
  };
  splashDropDelegate_.readDataFromPasteboard = [this](const QMimeData& pasteboard) {
    readDataFromPasteboard(pasteboard);
  };
  outlets_.splashViewContent->setDelegate(&splashDropDelegate_);
  outlets_.splashViewContent->setAcceptDrops(true);
  // While the start view is up, its content view takes the drops in place of the canvas;
  // _hideSplashView registers the canvas again.
  registerCanvasForDrops(false);
  clearDocumentEdited();
}

void QuillframeViewController::_hideSplashView() {
  // This and the re-enabling at the end run even when the start view is not up, as when
  // _showSplashView goes straight to a recent file.
  registerCanvasForDrops(true);
  if (isSplashViewShown()) {
    // A fade in still waiting would otherwise run after this fade out and bring the view back.
    cancelPrevious(*this, "splashFadeIn");
    appkit::AnimationContext::runAnimationGroup(
        [this](appkit::AnimationContext& context) {
          context.setDuration(kSplashFadeDuration);
          _splashView->animator().setAlphaValue(0);
        },
        nullptr);
    appkit::performAfter(*this, "splashRemove", kSplashFadeDuration, [this] {
      if (_splashView->alphaValue() == 0) _splashView->removeFromSuperview();
    });
  }
  setDisabledInteractions(false);
}

void QuillframeViewController::openImageFromSplashClick() {
  clearDocumentEdited();
  openImage();
}

std::vector<std::string> QuillframeViewController::openableRecentURLs() const {
  std::vector<std::string> recents = documentController().recentDocumentURLs();
  // Drops each entry equal to the failed path from this local list and leaves the rest in order.
  if (failedRecentURL_) std::erase(recents, *failedRecentURL_);
  return recents;
}

void QuillframeViewController::openRecentFromSplashClick() {
  std::vector<std::string> recents = openableRecentURLs();
  _hideSplashView();
  if (recents.empty()) return;
  // Set only for the duration of the open call below and cleared once it returns.
  pendingRecentURL_ = recents.front();
  if (services::VAZozuvadAzazi::currentVersionCompare("10.7.0") != 1)
    documentController().openDocumentWithContentsOfURL(recents.front(), true);
  else
    openImageURL(recents.front());
  pendingRecentURL_.reset();
}

// ---- canvas background -------------------------------------------------------------------------

std::vector<std::string> QuillframeViewController::backgroundNames() {
  // A name's position is the index that gets stored and that backgroundColorForIndex switches on.
  // Reordering changes what a saved choice means, and a new name needs a matching case there,
  // since the menu dereferences the color unchecked.
  return {"Dark Gray", "Gray", "Medium Gray", "Light Gray"};
}

std::optional<appkit::Color> QuillframeViewController::backgroundColorForIndex(long index) {
  switch (index) {
  case 0:
    return appkit::Color{0.14, 0.14, 0.15, 1};
  case 1:
    return appkit::Color{0.28, 0.28, 0.29, 1};
  case 2:
    return appkit::Color{0.42, 0.42, 0.43, 1};
  case 3:
    return appkit::Color{0.62, 0.62, 0.63, 1};
  default:
    return std::nullopt;
  }
}

long QuillframeViewController::selectedBackgroundIndex() {
  return long(
      foundation::UserDefaults::standardUserDefaults().integerForKey(kBackgroundSelectedCellKey));
}

void QuillframeViewController::_createBackgroundsMenu() {
  QMenu* menu = documentController().mainMenu()->findChild<QMenu*>("Background");
  if (!menu) return;
  menu->clear();
  auto names = backgroundNames();
  for (long index = 0; index < long(names.size()); ++index) {
    QPixmap swatch(20, 20);
    appkit::Color color = *backgroundColorForIndex(index);
    swatch.fill(QColor::fromRgbF(float(color.r), float(color.g), float(color.b)));
    QAction* item =
        menu->addAction(QIcon(swatch), QString::fromStdString(names[size_t(index)]),
                        menuContext_.get(), [this, index] { onBackgroundMenuItemClick(index); });
    item->setCheckable(true);
    // Read back when the menu opens, to match the item with the stored choice.
    item->setData(int(index));
  }
  // The menu outlives this window's controller: its calls end with the controller.
  QObject::connect(menu, &QMenu::aboutToShow, menuContext_.get(), [this, menu] {
    // Check marks are recomputed at each opening from the stored index, overriding the toggle a
    // click makes on a checkable item. With 2 stored, only Medium Gray is checked.
    for (QAction* item : menu->actions())
      item->setChecked(getStateForBackgroundWithIndex(item->data().toInt()));
  });
}

void QuillframeViewController::onBackgroundMenuItemClick(long tag) {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  defaults.setInteger(tag, kBackgroundSelectedCellKey);
  defaults.synchronize();
  validateBackgroundForIndex(tag);
}

bool QuillframeViewController::getStateForBackgroundWithIndex(long index) const {
  return index == selectedBackgroundIndex();
}

std::optional<appkit::Color> QuillframeViewController::currentBackgroundColor() const {
  return backgroundColorForIndex(selectedBackgroundIndex());
}

void QuillframeViewController::validateBackgroundForIndex(long index) {
  // Looks only at direct children, so a deeper view of the same name is not picked up; without a
  // content view or a match nothing is painted.
  auto* background = outlets_.contentView ? outlets_.contentView->findChild<kit::LXView*>(
                                                "backgroundView", Qt::FindDirectChildrenOnly)
                                          : nullptr;
  if (!background) return;
  // An index outside 0 to 3 passes an empty color here.
  background->setBackgroundColor(backgroundColorForIndex(index));
  background->setNeedsDisplay();
}

void QuillframeViewController::validateBackgroundForIndex() {
  validateBackgroundForIndex(selectedBackgroundIndex());
}
