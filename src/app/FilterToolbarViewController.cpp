/*
 * Builds and runs the effect parameter panel: two slider rows, the mask buttons, and either Cancel
 * and Apply or a single Remove Frame button. A fill method stores the parameters and the frame
 * flag, loads the sliders and then lays the panel out through validateSlidersAnimated. A slider
 * move writes into the parameter and then tells the delegate, which also hears of the button
 * clicks. Whether the mask is hidden is kept by the shared PostProcessesManager, whose
 * notification brings the button back in step. The controls exist only once the view is loaded, so
 * the fill methods call view() first.
 */
#include "app/FilterToolbarViewController.h"

#include "app/FilterToolbarIcons.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXView.h"
#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/foundation/MainThread.h"

namespace app {

using appkit::Rect;

namespace {

// Distances are in the panel's own coordinates, with y growing upward. The button rows are
// measured from the bottom edge, the header and slider rows from the top. The mask row spans 58 to
// 84 and so clears the text buttons, which span 18 to 44.
constexpr double kMargin = 12;
constexpr double kHeaderHeight = 40;
constexpr double kRowHeight = 35;
constexpr double kSliderHeight = 20;
constexpr double kValueFieldWidth = 40;
constexpr double kButtonRowY = 18;
constexpr double kMaskRowY = 58;
constexpr double kTextButtonWidth = 74;
constexpr double kTextButtonHeight = 26;
constexpr const char* kLayoutKey = "FilterToolbarLayout";
const appkit::Color kNameColor{0.95, 0.95, 0.96, 1.0};
const appkit::Color kCaptionColor{0.72, 0.72, 0.74, 1.0};

// boolNumber gives out the addresses of these two, so a notification can carry a truth value as a
// pointer that stays valid after the post returns.
const bool kYesNumber = true;
const bool kNoNumber = false;

bool isOn(const kit::LXButton* button) {
  return button && button->intValue() != 0;
}

void setAlpha(appkit::View* view, double alpha, bool animated) {
  if (!view) return;
  if (animated)
    view->animator().setAlphaValue(alpha);
  else
    view->setAlphaValue(alpha);
}

// The value field edits through a native line editor that ignores the view's alpha: it is
// hidden with its transparent row.
void setRowAlpha(kit::QVSlider* slider, appkit::TextField* title, double alpha, bool animated) {
  setAlpha(slider, alpha, animated);
  setAlpha(title, alpha, animated);
  // The field is switched at once even when the rest of the row fades. The callers here pass only
  // 0 or 1, so the exact comparison is enough.
  if (slider && slider->valueLabel()) slider->valueLabel()->setHidden(alpha == 0);
}

appkit::TextField* addLabel(appkit::View& parent, const Rect& frame, const appkit::Font& font,
                            const appkit::Color& color, appkit::TextAlignment alignment) {
  auto* label = new appkit::TextField(frame);
  label->setEditable(false);
  label->setBordered(false);
  label->setDrawsBackground(false);
  label->setFont(font);
  label->setTextColor(color);
  label->setAlignment(alignment);
  // The margin below gives way when the panel's height changes, so header and slider rows keep
  // their distance from the top. The buttons below them use ViewMaxYMargin and keep theirs from
  // the bottom.
  label->setAutoresizingMask(appkit::ViewMinYMargin);
  parent.addSubview(label);
  return label;
}

// A picture button whose click flips its integer state before the action runs.
kit::LXButton* addToggle(appkit::View& parent, const Rect& frame, unsigned autoresizing) {
  auto* button = new kit::LXButton(frame);
  button->setAutoresizingMask(autoresizing);
  parent.addSubview(button);
  button->awakeFromNib();
  return button;
}

// Sets state and picture together so that they cannot disagree; 1 means the mask is hidden.
void showHideMaskState(kit::LXButton* button, bool on) {
  if (!button) return;
  button->setIntValue(on ? 1 : 0);
  button->setImage(FilterToolbarIcons::hideMask(on));
}

} // namespace

FilterToolbarViewController::~FilterToolbarViewController() = default;

const bool* FilterToolbarViewController::boolNumber(bool value) {
  return value ? &kYesNumber : &kNoNumber;
}

PostProcessesManager& FilterToolbarViewController::postProcessesManager() const {
  return PostProcessesManager::sharedPostProcessesManager();
}

void FilterToolbarViewController::setTitle(const std::string& title) {
  title_ = title;
  // Loads the view if needed, since the text field does not exist before buildHeader has run.
  view();
  filterNameTextField_->setStringValue(title);
}

// ---- building --------------------------------------------------------------------------------

std::unique_ptr<appkit::View> FilterToolbarViewController::loadView() {
  // All positions are worked out for the two-parameter height. When validateSlidersAnimated later
  // sets another height, the autoresizing masks move the controls.
  auto root = std::make_unique<kit::LXView>(Rect(0, 0, kWidth, kHeightTwoParameters));
  buildHeader(*root);
  const double top = kHeightTwoParameters - kHeaderHeight;
  using Self = FilterToolbarViewController;
  buildSliderRow(*root, top, firstSlider_, firstSliderTitle_, &Self::firstSliderValueChanged);
  buildSliderRow(*root, top - kRowHeight, secondSlider_, secondSliderTitle_,
                 &Self::secondSliderValueChanged);
  buildButtons(*root);
  return root;
}

void FilterToolbarViewController::buildHeader(appkit::View& root) {
  const double y = kHeightTwoParameters - kHeaderHeight;
  smallSizeButton_ = addToggle(root, Rect(8, y + 11, 20, 20), appkit::ViewMinYMargin);
  // 1 stands for the expanded panel, matching the upward arrow.
  smallSizeButton_->setIntValue(1);
  smallSizeButton_->setImage(FilterToolbarIcons::smallSizeArrow(0));
  smallSizeButton_->setAction([this](appkit::Control& sender) {
    // The state is flipped before smallSizeClick reads it: the first click turns 1 into 0, which
    // asks for the collapse.
    smallSizeButton_->setIntValue(isOn(smallSizeButton_) ? 0 : 1);
    smallSizeClick(&sender);
  });
  filterNameTextField_ =
      addLabel(root, Rect(32, y + 10, kWidth - 64, 20), appkit::Font::boldSystemFontOfSize(13),
               kNameColor, appkit::TextAlignment::Center);
  crosshairImageView_ = new appkit::ImageView(Rect(kWidth - 30, y + 11, 20, 20));
  crosshairImageView_->setImage(FilterToolbarIcons::crosshair());
  crosshairImageView_->setAutoresizingMask(appkit::ViewMinYMargin);
  root.addSubview(crosshairImageView_);
}

// Fills in the caller's slider and title fields and binds the given handler, so one builder serves
// both rows. With top at 200 the caption spans 185 to 199 and the slider 165 to 185, which uses up
// the row height of 35.
void FilterToolbarViewController::buildSliderRow(appkit::View& root, double top,
                                                 QPointer<kit::QVSlider>& slider,
                                                 QPointer<appkit::TextField>& title,
                                                 void (FilterToolbarViewController::*changed)()) {
  title = addLabel(root, Rect(kMargin, top - 15, kWidth - 2 * kMargin, 14),
                   appkit::Font::systemFontOfSize(11), kCaptionColor, appkit::TextAlignment::Left);
  slider = new kit::QVSlider(Rect(kMargin, top - kRowHeight, kWidth - 2 * kMargin, kSliderHeight));
  slider->setValueTextFieldWidthNumber(kValueFieldWidth);
  slider->setAutoresizingMask(appkit::ViewMinYMargin);
  root.addSubview(slider);
  slider->validateSlider();
  slider->setShowNegativeValue(false);
  slider->setDelegate(title);
  slider->setAction([this, changed](appkit::Control&) { (this->*changed)(); });
}

// Only the hide-mask and Remove Frame buttons get their actions here. Those of the draw, Cancel
// and Apply buttons are set and cleared by the two layout methods, because they depend on whether
// a frame is shown.
void FilterToolbarViewController::buildButtons(appkit::View& root) {
  drawButton_ = addToggle(root, Rect(kMargin, kMaskRowY, 26, 26), appkit::ViewMaxYMargin);
  drawButton_->setImage(FilterToolbarIcons::drawMask());
  hideMaskButton_ = addToggle(root, Rect(kMargin + 32, kMaskRowY, 26, 26), appkit::ViewMaxYMargin);
  showHideMaskState(hideMaskButton_, false);
  hideMaskButton_->setAction([this](appkit::Control&) {
    // Flipped first, because hideMaskButtonClick passes the button's new state to the manager.
    showHideMaskState(hideMaskButton_, !isOn(hideMaskButton_));
    hideMaskButtonClick();
  });

  // The pair is placed from the right edge: Apply ends kMargin before it, and Cancel ends 8 before
  // Apply begins.
  const double applyX = kWidth - kMargin - kTextButtonWidth;
  cancelButton_ = new kit::QVButton(
      Rect(applyX - 8 - kTextButtonWidth, kButtonRowY, kTextButtonWidth, kTextButtonHeight));
  cancelButton_->setTitle("Cancel");
  cancelButton_->setAutoresizingMask(appkit::ViewMaxYMargin);
  root.addSubview(cancelButton_);
  cancelButton_->awakeFromNib();

  applyButton_ = addToggle(root, Rect(applyX, kButtonRowY, kTextButtonWidth, kTextButtonHeight),
                           appkit::ViewMaxYMargin);

  removeFrameButton_ =
      addToggle(root, Rect((kWidth - 120) / 2, 12, 120, 26), appkit::ViewMaxYMargin);
  removeFrameButton_->setImage(FilterToolbarIcons::removeFrame());
  removeFrameButton_->setAction([this](appkit::Control&) { removeFrameButtonDidClick(); });
  // It shares the bottom strip with Cancel and Apply (12 to 38 against 18 to 44), so it stays
  // hidden until layoutFrameButtons swaps them.
  removeFrameButton_->setHidden(true);
}

// The view is built in code, so the set-up that needs finished controls is started from here.
void FilterToolbarViewController::viewDidLoad() {
  awakeFromNib();
}

void FilterToolbarViewController::awakeFromNib() {
  if (auto* panel = dynamic_cast<kit::LXView*>(view())) panel->setType(kBackgroundType);
  hideMaskObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      PostProcessesManager::kHideMaskDidChangeNotification, nullptr,
      [this](const foundation::Notification&) {
        // The manager may be told from a worker; the button is touched on the main thread.
        if (foundation::MainThread::isMainThread())
          hideMaskButtonStateWasChanged();
        else
          appkit::performAfter(*this, "HideMaskState", 0,
                               [this] { hideMaskButtonStateWasChanged(); });
      });
  // Deferred, so that when a fill method triggers the loading, its parameters are in place before
  // this layout runs.
  appkit::performAfter(*this, kLayoutKey, 0, [this] { validateSliders(); });
}

// ---- filling ---------------------------------------------------------------------------------

void FilterToolbarViewController::fillWithPostProcess(PostProcess& effect) {
  view();
  crosshairImageView_->setHidden(!effect.isCenterSupported());
  setTitle(effect.get_display_name());
  setParam1(effect.param_1());
  setParam2(effect.param_2());
  setFrameEffect(effect.isFrame());
  updateSlidersParams();
  validateSlidersAnimated(false);
}

// A preset has nothing to adjust: the null parameters disable both sliders, make their rows and
// the mask buttons transparent, and give the panel kHeightNoParameter.
void FilterToolbarViewController::fillWithPresetNamed(const std::string& name) {
  view();
  crosshairImageView_->setHidden(true);
  setTitle(name);
  setParam1(nullptr);
  setParam2(nullptr);
  setFrameEffect(false);
  updateSlidersParams();
  validateSlidersAnimated(false);
}

void FilterToolbarViewController::updateSlidersParams() {
  view();
  loadParameter(param1_, firstSlider_, firstSliderTitle_, true);
  loadParameter(param2_, secondSlider_, secondSliderTitle_, false);
}

void FilterToolbarViewController::loadParameter(PostProcessParameter* parameter,
                                                kit::QVSlider* slider, appkit::TextField* title,
                                                bool first) {
  // A slider without a parameter must not be dragged unseen.
  slider->setEnabled(parameter != nullptr);
  // The old range and caption stay in the row, which validateSlidersAnimated makes transparent.
  if (!parameter) return;
  if (first) slider->setShowRealValue(frameEffect_);
  const double min = parameter->min_value();
  const double max = parameter->max_value();
  // The range goes in before the value, because the slider clamps to it: after a parameter of 0 to
  // 1, a value of 50 set too early would be cut to 1.
  slider->setMinValue(min);
  slider->setMaxValue(max);
  slider->setDefaultValue(parameter->default_value());
  // The slider clamps what it is given, so a stored value out of range is caught here:
  // the slider then shows the default while the parameter keeps its value until moved.
  const double value = parameter->value();
  // With a range of 0 to 100 and a default of 20, a stored 130 shows as 20, not as the clamped
  // 100.
  slider->setDoubleValue(value >= min && value <= max ? value : parameter->default_value());
  title->setStringValue(parameter->name());
  if (first) slider->validateKnobPositionAnimated(false);
}

// ---- layout ----------------------------------------------------------------------------------

double FilterToolbarViewController::panelHeight() const {
  if (frameEffect_) return kHeightFrame;
  if (param1_ && param2_) return kHeightTwoParameters;
  if (param1_ || param2_) return kHeightOneParameter;
  return kHeightNoParameter;
}

// Brings the controls in line with the parameters, the collapsed flag, the manager's mask and the
// frame flag. The general alphas are set first and the frame or effect layout follows, because
// layoutFrameButtons has to override the draw button's alpha.
void FilterToolbarViewController::validateSlidersAnimated(bool animated) {
  appkit::View* root = view();
  const auto rowAlpha = [this](PostProcessParameter* parameter) {
    return parameter && !smallSize_ ? 1.0 : 0.0;
  };
  setRowAlpha(firstSlider_, firstSliderTitle_, rowAlpha(param1_), animated);
  setRowAlpha(secondSlider_, secondSliderTitle_, rowAlpha(param2_), animated);

  PostProcessesManager& manager = postProcessesManager();
  const bool hasMask = bool(manager.mask());
  if (param1_ || param2_) {
    setAlpha(drawButton_, smallSize_ ? 0 : 1, animated);
    // This button follows the mask, not the collapsed flag, so it stays in view in a collapsed
    // panel while the draw button goes.
    setAlpha(hideMaskButton_, hasMask ? 1 : 0, animated);
  } else {
    setAlpha(drawButton_, 0, animated);
    setAlpha(hideMaskButton_, 0, animated);
  }
  showHideMaskState(hideMaskButton_, manager.hideMask());
  hideMaskButton_->setEnabled(hasMask);

  if (frameEffect_)
    layoutFrameButtons();
  else
    layoutEffectButtons(animated);
  // The width is kept. The height is set on the view itself, not on its animator, even when the
  // alphas fade.
  root->setFrameSize(appkit::Size(root->frame().size.width, panelHeight()));
}

// The draw button is made transparent but not hidden, so its action is emptied as well and a click
// on it does nothing. layoutEffectButtons puts the actions back.
void FilterToolbarViewController::layoutFrameButtons() {
  cancelButton_->setAlphaValue(0);
  cancelButton_->setHidden(true);
  cancelButton_->setAction({});
  hideMaskButton_->setHidden(true);
  drawButton_->setAlphaValue(0);
  drawButton_->setAction({});
  applyButton_->setHidden(true);
  applyButton_->setAction({});
  removeFrameButton_->setHidden(false);
}

// Undoes layoutFrameButtons when an ordinary effect follows a frame. Hidden flags are cleared as
// well as alphas set, since a hidden button would not show at any alpha.
void FilterToolbarViewController::layoutEffectButtons(bool animated) {
  drawButton_->setAction([this](appkit::Control&) { drawButtonClick(); });
  // Collapsing takes away Cancel but leaves Apply in view.
  setAlpha(cancelButton_, smallSize_ ? 0 : 1, animated);
  setAlpha(applyButton_, 1, animated);
  auto image = FilterToolbarIcons::apply();
  applyButton_->setImage(image);
  // The picture may come from the bundle with another size than the 74 by 26 the button was built
  // with, so the button takes the picture's size.
  if (image) applyButton_->setFrameSize(image->size());
  applyButton_->setAction([this](appkit::Control&) { applyButtonClick(); });
  applyButton_->setHidden(false);
  cancelButton_->setHidden(false);
  cancelButton_->setAction([this](appkit::Control&) { cancelButtonDidClick(); });
  hideMaskButton_->setHidden(false);
  removeFrameButton_->setHidden(true);
}

// ---- collapsing ------------------------------------------------------------------------------

void FilterToolbarViewController::turnSmallSizeButton(double degrees) {
  smallSizeRotation_ = degrees;
  smallSizeButton_->setImage(FilterToolbarIcons::smallSizeArrow(degrees));
}

// smallSize_ must already hold the new state, because the layout reads it. The delegate is called
// inside the group, so animations it starts there fall under the same duration.
void FilterToolbarViewController::runSmallSizeAnimation(bool animatedLayout, double nameAlpha) {
  appkit::AnimationContext::runAnimationGroup([&](appkit::AnimationContext& context) {
    context.setDuration(kSmallSizeAnimationDuration);
    validateSlidersAnimated(animatedLayout);
    if (delegate_) delegate_->smallSizeClick(*this);
    filterNameTextField_->animator().setAlphaValue(nameAlpha);
  });
}

// Acts only when the button and smallSize_ disagree: button 0 on an expanded panel collapses it,
// button 1 on a collapsed one expands it, and other pairs do nothing. With a null sender the panel
// still changes, but no notification is posted.
void FilterToolbarViewController::smallSizeClick(appkit::Control* sender) {
  view();
  const bool buttonOn = isOn(smallSizeButton_);
  auto& center = foundation::NotificationCenter::defaultCenter();
  if (!buttonOn && !smallSize_) {
    smallSize_ = true;
    if (sender) center.post(kEffectsSidebarStateWasChangedNotification, boolNumber(true));
    turnSmallSizeButton(180);
    // When collapsing, the rows vanish at once and only the title fades; when expanding, rows and
    // title both fade in.
    runSmallSizeAnimation(false, 0);
  } else if (buttonOn && smallSize_) {
    smallSize_ = false;
    if (sender) center.post(kEffectsSidebarStateWasChangedNotification, boolNumber(false));
    turnSmallSizeButton(0);
    runSmallSizeAnimation(true, 1);
  }
}

// ---- buttons ---------------------------------------------------------------------------------

void FilterToolbarViewController::setEnabledStateForButtons(bool enabled) {
  view();
  cancelButton_->setEnabled(enabled);
  applyButton_->setEnabled(enabled);
}

void FilterToolbarViewController::hideMaskButtonStateWasChanged() {
  // Does not load the view just for this: validateSlidersAnimated reads the same state from the
  // manager when the panel is laid out.
  if (!isViewLoaded()) return;
  PostProcessesManager& manager = postProcessesManager();
  showHideMaskState(hideMaskButton_, manager.hideMask());
  hideMaskButton_->setEnabled(bool(manager.mask()));
}

void FilterToolbarViewController::firstSliderValueChanged() {
  if (!param1_) return;
  // Written before the delegate is told, so that it finds the new value in the parameter.
  param1_->setValue(firstSlider_->doubleValue());
  if (delegate_) delegate_->slidersDidChange(*this);
}

void FilterToolbarViewController::secondSliderValueChanged() {
  if (!param2_) return;
  param2_->setValue(secondSlider_->doubleValue());
  if (delegate_) delegate_->slidersDidChange(*this);
}

void FilterToolbarViewController::applyButtonClick() {
  // Disabled before the delegate is called, so a second click cannot follow the first, and a
  // delegate that enables the buttons during its call has the last word.
  setEnabledStateForButtons(false);
  if (delegate_) delegate_->applyButtonDidClick(*this);
}

void FilterToolbarViewController::cancelButtonDidClick() {
  setEnabledStateForButtons(false);
  if (delegate_) delegate_->cancelButtonDidClick(*this);
}

void FilterToolbarViewController::drawButtonClick() {
  if (delegate_) delegate_->drawButtonDidClick(*this);
}

void FilterToolbarViewController::hideMaskButtonClick() {
  // The manager is told before the delegate, so a delegate that asks it gets the new state.
  postProcessesManager().setHideMask(isOn(hideMaskButton_));
  if (delegate_) delegate_->hideMaskButtonDidClick(*this);
}

// Unlike Apply and Cancel, this button is not disabled by its click.
void FilterToolbarViewController::removeFrameButtonDidClick() {
  if (delegate_) delegate_->frameButtonClick(*this);
}

} // namespace app
