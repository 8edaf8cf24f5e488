/*
 * Shows one effect or preset as a stack of views: a backdrop image, the preview over it, the
 * normal and selected frame artwork, the name and the buttons. The constructor builds the stack
 * from the bottom up, fills it from the item and only then starts observing, because the observers
 * write to those views. New images arrive by notification, and validatePreviewImage decides how a
 * thumbnail replaces what is on show. The item's callbacks may be empty, so they are tested before
 * use. The star acts on the item directly, while the other buttons go through the delegate.
 */
#include "kit/QVTableViewCell.h"

#include "kit/QVTableViewCellButton.h"
#include "kit/QVTableViewCellDelegate.h"
#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewAnimator.h"

#include <cmath>

namespace kit {

using appkit::ImageScaling;
using appkit::ImageView;
using appkit::Rect;

namespace {

const appkit::Color kNameColor{0.7, 0.7, 0.7, 1.0};
const appkit::Color kSelectedNameColor = appkit::Color::black();
// Cancelling and scheduling the delayed preview update must use the same key, or an earlier call
// would stay pending.
constexpr const char* kRevalidateKey = "validatePreviewImage";

// Only casts const away for the image view; the image itself is shared, not copied.
std::shared_ptr<graphics::NSImage> shown(const QVTableViewCell::ImagePtr& image) {
  return std::const_pointer_cast<graphics::NSImage>(image);
}

} // namespace

QVTableViewCell::QVTableViewCell(const Rect& frame, Kind kind, Item item)
    : View(frame), kind_(kind), item_(std::move(item)) {
  const bool effect = kind_ == Kind::Effect;
  buildImageViews(effect ? 0.25 : 0.6);
  buildArtwork(effect ? kEffectFrameImage : kPresetFrameImage,
               effect ? kEffectSelectedFrameImage : kPresetSelectedFrameImage);
  buildNameLabel();
  if (effect)
    buildEffectControls();
  else
    buildPresetControls();
  // Needs the controls built before it, because the star is set only when its button exists.
  showItem();
  observe();
}

QVTableViewCell::~QVTableViewCell() {
  // Observers go before the rest of the cell is torn down, so no notification can reach it
  // halfway.
  originalImageObserver_.reset();
  previewImageObserver_.reset();
}

void QVTableViewCell::buildImageViews(double originalAlpha) {
  const Rect box(kImageX, kImageY, kImageWidth, kImageHeight);
  originalImageView_ = new ImageView(box);
  originalImageView_->setImageScaling(ImageScaling::ProportionallyDown);
  originalImageView_->setAlphaValue(originalAlpha);
  addSubview(originalImageView_);
  previewImageView_ = new ImageView(box);
  previewImageView_->setImageScaling(ImageScaling::ProportionallyDown);
  // The preview lies over the backdrop in the same box and starts invisible; validatePreviewImage
  // fades it in once there is a thumbnail.
  previewImageView_->setAlphaValue(0.0);
  addSubview(previewImageView_);
}

void QVTableViewCell::buildArtwork(const char* normal, const char* selected) {
  const Rect whole(0, 0, frame().size.width, frame().size.height);
  backgroundView_ = new ImageView(whole);
  backgroundView_->setImageScaling(ImageScaling::AxesIndependently);
  backgroundView_->setImage(appkit::imageNamed(normal));
  addSubview(backgroundView_);
  backgroundViewSelected_ = new ImageView(whole);
  backgroundViewSelected_->setImageScaling(ImageScaling::AxesIndependently);
  backgroundViewSelected_->setImage(appkit::imageNamed(selected));
  // Both artworks stay in place, the selected one on top, so selecting a cell only changes this
  // alpha.
  backgroundViewSelected_->setAlphaValue(0.0);
  addSubview(backgroundViewSelected_);
}

void QVTableViewCell::buildNameLabel() {
  nameTextField_ = new appkit::TextField(Rect(9, 3, frame().size.width - 40, 20));
  nameTextField_->setSelectable(false);
  nameTextField_->setEditable(false);
  nameTextField_->setBordered(false);
  nameTextField_->setDrawsBackground(false);
  nameTextField_->setFont(appkit::Font::fontWithName("Helvetica", 13));
  nameTextField_->setTextColor(kNameColor);
  addSubview(nameTextField_);
}

void QVTableViewCell::buildEffectControls() {
  // Created for effects alone, which is why other methods test this pointer before using it.
  favoritesButton_ = new QVTableViewCellButton(Rect(frame().size.width - 32, 3, 23, 22));
  favoritesButton_->setAction([this](appkit::Control&) { favoritesButtonClick(); });
  addSubview(favoritesButton_);
}

void QVTableViewCell::buildPresetControls() {
  const double w = frame().size.width, h = frame().size.height;
  deleteButton_ = new QVTableViewCellButton(Rect(w - 38, 28, 36, 31));
  deleteButton_->setAction([this](appkit::Control&) { deleteButtonClick(); });
  deleteButton_->setImage(appkit::imageNamed(kDeletePresetImage));
  addSubview(deleteButton_);
  editButton_ = new QVTableViewCellButton(Rect(w - 38, h - 45, 36, 31));
  editButton_->setAction([this](appkit::Control&) { editButtonClick(); });
  editButton_->setImage(appkit::imageNamed(kEditPresetImage));
  addSubview(editButton_);
}

void QVTableViewCell::showItem() {
  if (!item_.object) return;
  if (item_.name) nameTextField_->setStringValue(item_.name());
  // An item without an isFavorite callback gets the unlit star.
  if (favoritesButton_) updateStar(item_.isFavorite && item_.isFavorite());
}

void QVTableViewCell::updateStar(bool favorite) {
  favoritesButton_->setImage(appkit::imageNamed(favorite ? kStarOnImage : kStarOffImage));
  // The alternate image is the star of the opposite state, so both have to change together.
  favoritesButton_->setAlternateImage(appkit::imageNamed(favorite ? kStarOffImage : kStarOnImage));
}

void QVTableViewCell::observe() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  // No sender is given, so the original image is taken from whoever posts it.
  originalImageObserver_ = center.addObserver(
      kOriginalImageDidChangeNotification, nullptr, [this](const foundation::Notification& note) {
        // The cast checks nothing at run time: posters must put an NSImage into userObject. A
        // notification without one is ignored.
        auto image = std::static_pointer_cast<const graphics::NSImage>(note.userObject);
        if (image) setOriginalImage(image);
      });
  // Shows an existing thumbnail at once; the observer below reports only later changes.
  validatePreviewImage();
  if (item_.object)
    previewImageObserver_ = center.addObserver(item_.previewImageDidChangeName, item_.object,
                                               [this](const foundation::Notification& note) {
                                                 if (note.object == item_.object)
                                                   validatePreviewImage();
                                               });
}

void QVTableViewCell::setOriginalImage(ImagePtr image) {
  originalImageView_->setImage(shown(image));
  validateFrameForImageView(*originalImageView_);
}

// Finds a frame that covers the 4:3 image box, with the excess split between both sides. A 200 by
// 100 image has aspect 2, so it becomes twice kImageHeight wide and moves left by half of what
// exceeds kImageWidth. A 100 by 200 image grows in height instead. No frame is returned for an
// empty size, an exact 4:3 image or a result that doesn't exceed the box.
std::optional<Rect> QVTableViewCell::fittedFrameForImageSize(appkit::Size size) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative sizes.
  if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
  const double aspect = size.width / size.height;
  constexpr double kBoxAspect = 4.0 / 3.0;
  if (aspect > kBoxAspect) {
    const float width = std::roundf(float(aspect) * float(kImageHeight));
    if (width <= float(kImageWidth)) return std::nullopt;
    const float shift = std::roundf((width - float(kImageWidth)) * 0.5f);
    return Rect(kImageX - shift, kImageY, width, kImageHeight);
  }
  if (aspect < kBoxAspect) {
    const float height = std::roundf(float(kImageHeight / aspect * kBoxAspect));
    if (height <= float(kImageHeight)) return std::nullopt;
    const float shift = std::roundf((height - float(kImageHeight)) * 0.5f);
    return Rect(kImageX, kImageY - shift, kImageWidth, height);
  }
  return std::nullopt;
}

void QVTableViewCell::validateFrameForImageView(ImageView& view) {
  if (!view.image()) return;
  // Without a fitted frame the view keeps the one it has.
  if (auto fitted = fittedFrameForImageSize(view.image()->size())) view.setFrame(*fitted);
}

QVTableViewCell::ImagePtr QVTableViewCell::currentPreviewImage() const {
  if (!item_.object || !item_.previewImage) return nullptr;
  return item_.previewImage();
}

// Takes one of three ways. Without a thumbnail, the last preview becomes a faint backdrop. With a
// preview fully shown, that one moves to the backdrop and the method runs again after 0.1 s.
// Otherwise the thumbnail is set and faded in.
void QVTableViewCell::validatePreviewImage() {
  const ImagePtr thumbnail = currentPreviewImage();
  if (!thumbnail) {
    originalImageView_->setImage(previewImageView_->image());
    validateFrameForImageView(*originalImageView_);
    originalImageView_->animator().setAlphaValue(0.25);
    previewImageView_->setAlphaValue(0.0);
    return;
  }
  if (previewImageView_->image() && previewImageView_->alphaValue() == 1.0) {
    // A thumbnail is being replaced: show the old one as the backdrop, then fade anew.
    originalImageView_->setImage(previewImageView_->image());
    validateFrameForImageView(*originalImageView_);
    validateFrameForImageView(*previewImageView_);
    // Besides hiding the preview, this makes the delayed call miss this branch and go on to the
    // fade.
    previewImageView_->setAlphaValue(0.0);
    originalImageView_->setAlphaValue(1.0);
    appkit::cancelPrevious(*this, kRevalidateKey);
    // The delayed call fetches the thumbnail again, so it shows the one that is current by then.
    appkit::performAfter(*this, kRevalidateKey, 0.1, [this] { validatePreviewImage(); });
    return;
  }
  previewImageView_->setImage(shown(thumbnail));
  const appkit::Size current = previewImageView_->frame().size;
  // ProportionallyDown never enlarges, so a thumbnail smaller than the view leaves a rim where the
  // backdrop would show through. For a view 160 wide and a thumbnail 120 wide, the backdrop is
  // therefore faded out.
  if (current.width > thumbnail->size().width || current.height > thumbnail->size().height)
    originalImageView_->animator().setAlphaValue(0.0);
  validateFrameForImageView(*previewImageView_);
  appkit::AnimationContext::runAnimationGroup(
      [this](appkit::AnimationContext&) { previewImageView_->animator().setAlphaValue(1.0); });
}

void QVTableViewCell::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  const double alpha = selected ? 1.0 : 0.0;
  // Animates only where the change can be seen; a cell outside the visible area gets the final
  // alpha at once.
  if (superview() && visibleRect().size.width > 0)
    backgroundViewSelected_->animator().setAlphaValue(alpha);
  else
    backgroundViewSelected_->setAlphaValue(alpha);
  nameTextField_->animator().setTextColor(selected ? kSelectedNameColor : kNameColor);
}

void QVTableViewCell::favoritesButtonClick() {
  if (!favoritesButton_ || !item_.object || !item_.isFavorite || !item_.toggleFavorite) return;
  // Has to come before the toggle, since it shows the opposite of the state read here. Read
  // afterwards, it would put the old star back.
  updateStar(!item_.isFavorite());
  item_.toggleFavorite();
}

void QVTableViewCell::deleteButtonClick() {
  // Acts only for a preset that has an object; the delegate receives the cell and does the
  // deleting.
  if (kind_ == Kind::Preset && item_.object && delegate_)
    delegate_->deleteButtonClickInTableViewCell(*this);
}

void QVTableViewCell::shareButtonClick() {
  if (kind_ == Kind::Preset && item_.object && delegate_)
    delegate_->shareButtonClickInTableViewCell(*this);
}

void QVTableViewCell::editButtonClick() {
  if (delegate_) delegate_->editButtonClickInTableViewCell(*this);
}

} // namespace kit
