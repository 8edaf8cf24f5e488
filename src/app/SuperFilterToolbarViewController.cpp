/*
 * Runs the adjustments panel: a set of sliders, a levels histogram with two bounds and a gamma
 * marker, and four tabs that show one group of controls at a time. A fixed table ties each slider
 * to its parameter, change code and action, and set-up, loading, resetting and lookup all walk it.
 * A moved control stores its code in activeSlider_ and then tells the delegate, which can ask for
 * that code's parameter index and control value. Controls and params_ are separate state:
 * validateSliders copies parameters into the sliders, and nothing here writes them back.
 */
#include "app/SuperFilterToolbarViewController.h"

#include "app/FilterToolbarIcons.h"
#include "effects/PP_SuperFilter.h"
#include "engine/PostProcessesManager.h"
#include "kernels/WorkingImage.h"
#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>
#include <cstdio>

namespace app {

using appkit::Rect;
using Slider = SuperFilterToolbarViewPro::Slider;
using Tab = SuperFilterTabIcons::Tab;

namespace {

constexpr int kNoTag = -1;
constexpr int kNoParameter = -1;
// Default bounds are multiplied by this to compare them with thumb values, and the gamma marker's
// position is divided by it. The uses must agree, or the marker and the thumbs drift apart.
constexpr float kValueScale = 0.85f;
constexpr float kLevelsSpan = 284;
constexpr double kLevelsHalfSpan = 142;
constexpr int kAutoLevelsThreshold = 100;
constexpr double kCollapseDuration = 0.15;
const Rect kHistogramSliderFrame(20, 445, 300, 130);

} // namespace

// One slider's wiring: its index in params_, the code sent when it moves, an optional view tag,
// whether it shows negative values, and the method that handles its action.
struct SuperFilterToolbarViewController::Row {
  Slider slider;
  int parameter;
  int code;
  int tag;
  bool negative;
  void (SuperFilterToolbarViewController::*action)();
};

const std::array<SuperFilterToolbarViewController::Row, 17>&
SuperFilterToolbarViewController::rows() {
  using C = SuperFilterToolbarViewController;
  // Rows are found by searching, not by position: the parameter numbers have gaps and Exposure,
  // 18, stands before Denoise, 16. The array size must match the number of rows, since a missing
  // row would be zero-filled and have a null action.
  static const std::array<Row, 17> table{{
      {Slider::Red, 0, kCodeRed, 20, true, &C::firstSliderValueChanged},
      {Slider::Green, 1, kCodeGreen, 21, true, &C::secondSliderValueChanged},
      {Slider::Blue, 2, kCodeBlue, 22, true, &C::slider3ValueChanged},
      {Slider::Contrast, 3, kCodeContrast, 23, true, &C::slider4ValueChanged},
      {Slider::Saturation, 4, kCodeSaturation, 24, true, &C::slider5ValueChanged},
      {Slider::Hue, 5, kCodeHue, 25, true, &C::slider6ValueChanged},
      {Slider::Temperature, 6, kCodeTemperature, 26, true, &C::slider7ValueChanged},
      {Slider::ShadowsAmount, 7, kCodeShadowsAmount, 27, false, &C::slider8ValueChanged},
      {Slider::ShadowsWidth, 8, kCodeShadowsWidth, 28, false, &C::slider9ValueChanged},
      {Slider::HighlightsAmount, 9, kCodeHighlightsAmount, 29, false, &C::slider10ValueChanged},
      {Slider::HighlightsWidth, 10, kCodeHighlightsWidth, 30, false, &C::slider11ValueChanged},
      {Slider::Brightness, 13, kCodeBrightness, 31, true, &C::slider12ValueChanged},
      {Slider::SharpenAmount, 14, kCodeSharpenAmount, kNoTag, false, &C::slider13ValueChanged},
      {Slider::SharpenRadius, 15, kCodeSharpenRadius, kNoTag, false, &C::slider14ValueChanged},
      {Slider::Exposure, 18, kCodeExposure, kNoTag, true, &C::exposureSliderValueChanged},
      {Slider::Denoise, 16, kCodeDenoise, kNoTag, false, &C::denoiseSliderValueChanged},
      // A radius counts up from its smallest: centred on 0 it read "-50" at its default.
      {Slider::DenoiseRadius, 17, kCodeDenoiseRadius, kNoTag, false, &C::slider16ValueChanged},
  }};
  return table;
}

SuperFilterToolbarViewController::SuperFilterToolbarViewController() = default;

SuperFilterToolbarViewController::~SuperFilterToolbarViewController() {
  // The slider calls back through a bare delegate, so the link is cut here in case the slider
  // outlives this controller.
  if (histogramSlider_) histogramSlider_->setDelegate(nullptr);
}

// ---- set-up ----------------------------------------------------------------------------------

std::unique_ptr<appkit::View> SuperFilterToolbarViewController::loadView() {
  return SuperFilterToolbarViewPro::build(outlets_);
}

void SuperFilterToolbarViewController::viewDidLoad() {
  awakeFromNib();
}

// Finishes the panel once its outlets exist. The histogram slider must be created before its
// tables are built, because build_histogram_table fills the slider's view and makes this
// controller its delegate; the tab is chosen last because it shows or hides all these parts.
void SuperFilterToolbarViewController::awakeFromNib() {
  if (auto* panel = dynamic_cast<kit::LXView*>(view()))
    panel->setType(kit::LXView::AdjustmentsSmallTop);
  for (const Row& row : rows()) {
    kit::QVSlider* control = slider(row.slider);
    if (row.tag != kNoTag) control->setTag(row.tag);
    if (row.negative) control->setShowNegativeValue(true);
  }
  hueSlider()->setMaxValueRange(360);
  // These two groups are moved by kGroupShift from where the view builder put them. The shift is
  // relative, so running this twice on one view would move them twice.
  for (kit::LXView* group : {outlets_.shadowsView.data(), outlets_.sharpenView.data()}) {
    const Rect frame = group->frame();
    group->setFrameOrigin(
        {frame.origin.x, frame.origin.y + SuperFilterToolbarViewPro::kGroupShift});
    group->setHidden(true);
  }
  histogramSlider_ = new HistogramSlider(kHistogramSliderFrame);
  view()->addSubview(histogramSlider_);
  build_histogram_table();
  histogramSlider_->setHidden(false);
  outlets_.autoAdjustHistogramButton->setHidden(true);
  outlets_.autoAdjustHistogramTitle->setHidden(true);
  connectActions();
  // Exactly one group shows: the adjusters first.
  selectTab(Tab::Adjust);
  outlets_.effectNameField->setStringValue(title_);
}

void SuperFilterToolbarViewController::connectActions() {
  for (const Row& row : rows()) {
    auto action = row.action;
    // The member pointer is copied into the block, so every slider calls its own row's method on
    // this controller.
    slider(row.slider)->setAction([this, action](appkit::Control&) { (this->*action)(); });
  }
  auto connect = [this](appkit::Control* control,
                        void (SuperFilterToolbarViewController::*action)()) {
    control->setAction([this, action](appkit::Control&) { (this->*action)(); });
  };
  connect(outlets_.applyButton, &SuperFilterToolbarViewController::applyButtonClick);
  connect(outlets_.cancelButton, &SuperFilterToolbarViewController::cancelButtonDidClick);
  connect(outlets_.drawButton, &SuperFilterToolbarViewController::drawButtonClick);
  connect(outlets_.adjustTabButton, &SuperFilterToolbarViewController::adjustTabButtonClick);
  connect(outlets_.levelsTabButton, &SuperFilterToolbarViewController::levelsTabButtonClick);
  connect(outlets_.sharpenTabButton, &SuperFilterToolbarViewController::sharpenTabButtonClick);
  connect(outlets_.shadowsTabButton, &SuperFilterToolbarViewController::shadowsTabButtonClick);
  connect(outlets_.autoAdjustHistogramButton,
          &SuperFilterToolbarViewController::autoAdjustButtonClick);
  // The two toggles change state before their action, as a push-on push-off button does.
  outlets_.hideMaskButton->setAction([this](appkit::Control& sender) {
    sender.setIntValue(sender.intValue() == 0 ? 1 : 0);
    hideMaskButtonClick();
  });
  outlets_.smallSizeButton->setAction([this](appkit::Control& sender) {
    sender.setIntValue(sender.intValue() == 0 ? 1 : 0);
    smallSizeClick();
  });
}

// The title is kept even before the view is loaded; awakeFromNib then puts it in the field.
void SuperFilterToolbarViewController::setTitle(const std::string& title) {
  title_ = title;
  if (isViewLoaded() && outlets_.effectNameField) outlets_.effectNameField->setStringValue(title);
}

// ---- histogram ---------------------------------------------------------------------------------

void SuperFilterToolbarViewController::build_histogram_table() {
  // Starts from empty tables, so without a delegate or a picture the histogram is cleared instead
  // of showing the previous photo.
  tables_ = HistogramTables{};
  const auto image = delegate_ ? delegate_->imageForHistogram() : nullptr;
  if (const graphics::ImageRef bitmap = image ? image->CGImage() : nullptr)
    tables_ = HistogramTables::build(*bitmap);
  // The luminance table is shared with the engine's automatic levels.
  std::copy(tables_.luminance.begin(), tables_.luminance.end(),
            std::begin(postProcessesManager().workingImage().histogram));
  // The engine's copy above is updated even when there is no slider yet to display the tables.
  if (!histogramSlider_) return;
  if (HistogramView* histogram = histogramSlider_->histogram_view()) {
    histogram->setRedHistogram({tables_.red.begin(), tables_.red.end()});
    histogram->setGreenHistogram({tables_.green.begin(), tables_.green.end()});
    histogram->setBlueHistogram({tables_.blue.begin(), tables_.blue.end()});
    histogram->setHistogram({tables_.luminance.begin(), tables_.luminance.end()});
  }
  histogramSlider_->setDelegate(this);
}

void SuperFilterToolbarViewController::reloadHistogram() {
  // Asking for the view loads it if that hasn't happened yet, so the outlets can be used after
  // this. Several methods below begin the same way.
  view();
  build_histogram_table();
  if (histogramSlider_ && histogramSlider_->histogram_view())
    histogramSlider_->histogram_view()->setNeedsDisplay();
}

void SuperFilterToolbarViewController::autoAdjustButtonClick() {
  auto crowded = [this](std::size_t bin) {
    return tables_.red[bin] > kAutoLevelsThreshold || tables_.green[bin] > kAutoLevelsThreshold ||
           tables_.blue[bin] > kAutoLevelsThreshold;
  };
  int low = 0, high = 255;
  for (int bin = 0; bin < 256; ++bin)
    if (crowded(std::size_t(bin))) {
      low = bin;
      break;
    }
  for (int bin = 255; bin >= 0; --bin)
    if (crowded(std::size_t(bin))) {
      high = bin;
      break;
    }
  std::printf("Auto adjust: %d, %d\n", low, high);
  std::fflush(stdout);
}

// ---- parameters and sliders
// ----------------------------------------------------------------------

PostProcessParameter* SuperFilterToolbarViewController::parameter(int index) const {
  if (index < 0 || std::size_t(index) >= params_.size()) return nullptr;
  return params_[std::size_t(index)].get();
}

double SuperFilterToolbarViewController::parameterDefault(int index, double fallback) const {
  const PostProcessParameter* p = parameter(index);
  return p ? p->default_value() : fallback;
}

// Uses the slider's own value as the fallback, so a slider whose parameter is missing counts as
// being at its default.
bool SuperFilterToolbarViewController::sliderOffDefault(Slider which, int parameterIndex) const {
  const kit::QVSlider* control = slider(which);
  return control->doubleValue() != parameterDefault(parameterIndex, control->doubleValue());
}

void SuperFilterToolbarViewController::setSliderValue(Slider which, double value) {
  kit::QVSlider* control = slider(which);
  control->setDoubleValue(value);
  control->validateKnobPositionAnimated(false);
}

// Loads limits and values from params_ into the sliders. Rows without a parameter keep what they
// had.
void SuperFilterToolbarViewController::validateSliders() {
  view();
  // While this is set, a levels callback leaves the gamma fraction and its marker alone. It has to
  // be cleared again at the end, or dragging a levels thumb would stop updating them.
  noNeedReloadPreview_ = true;
  for (const Row& row : rows()) {
    const PostProcessParameter* p = parameter(row.parameter);
    if (!p) continue;
    kit::QVSlider* control = slider(row.slider);
    if (!row.negative) control->setShowNegativeValue(false);
    // The limits go in before the value, so that the value is set against the new range and not
    // the one left from an earlier load.
    control->setMinValue(p->min_value());
    control->setMaxValue(p->max_value());
    control->setDoubleValue(p->value());
    // A double click returns to the value the panel loaded, not to the effect's default.
    control->setDefaultValue(p->value());
    control->setContinuous(true);
    control->validateKnobPositionAnimated(false);
  }
  noNeedReloadPreview_ = false;
}

PostProcessesManager& SuperFilterToolbarViewController::postProcessesManager() const {
  return PostProcessesManager::sharedPostProcessesManager();
}

// Goes by the values in params_, not by the sliders: one parameter away from its default enables
// draw, apply, cancel and the mask button. The mask button is also hidden while the engine has no
// mask.
void SuperFilterToolbarViewController::validateButtons() {
  view();
  const bool changed = std::any_of(params_.begin(), params_.end(), [](const auto& p) {
    return p && p->value() != p->default_value();
  });
  if (delegate_) delegate_->changeEnabledStateForCompareButton(changed);
  outlets_.drawButton->setEnabled(changed);
  outlets_.applyButton->setEnabled(changed);
  outlets_.cancelButton->setEnabled(changed);
  outlets_.hideMaskButton->setHidden(!postProcessesManager().mask());
  outlets_.hideMaskButton->setEnabled(changed);
}

// Reads the controls themselves, unlike validateButtons, which reads params_. The denoise radius
// is left out here and in restoreDefaults, so a radius left off its default doesn't count as a
// change.
bool SuperFilterToolbarViewController::filterParamsNotDefault() const {
  for (const Row& row : rows())
    if (row.slider != Slider::DenoiseRadius && sliderOffDefault(row.slider, row.parameter))
      return true;
  // A display-only levels view (no thumbs) keeps its bounds at their defaults.
  if (!histogramSlider_ || histogramSlider_->buttons().size() < 2) return false;
  // Thumb values are on the scaled range: a default bound of 200 would stand at 200 * 0.85 = 170.
  // The comparison is exact and in float on purpose of matching, so the product must be formed the
  // same way as the thumb's value.
  return histogramSlider_->valueForButtonWithIndex(0) != float(kLevelsLowDefault) * kValueScale ||
         histogramSlider_->valueForButtonWithIndex(1) != float(kLevelsHighDefault) * kValueScale;
}

// Moves only the sliders back; params_ and the levels thumbs are untouched, and no change code is
// sent. A slider without a parameter is set to the value it already has.
void SuperFilterToolbarViewController::restoreDefaults() {
  view();
  noNeedReloadPreview_ = true;
  for (const Row& row : rows())
    if (row.slider != Slider::DenoiseRadius)
      setSliderValue(row.slider,
                     parameterDefault(row.parameter, slider(row.slider)->doubleValue()));
  disableApplyCancel(true);
  outlets_.autoAdjustHistogramButton->setEnabled(true);
  noNeedReloadPreview_ = false;
}

void SuperFilterToolbarViewController::disableApplyCancel(bool disable) {
  view();
  if (compareButtonEnabler_) compareButtonEnabler_(!disable);
  outlets_.applyButton->setEnabled(!disable);
  outlets_.cancelButton->setEnabled(!disable);
  // When disabling, validateButtons has the last word: apply and cancel come on again if a
  // parameter in params_ still differs from its default. When enabling, nothing is checked.
  if (disable) validateButtons();
}

// The two levels bounds and the gamma have no row in the table and are answered first. An unknown
// code gives kNoParameter, which parameter() turns into null.
int SuperFilterToolbarViewController::parameterIndexForCode(int code) {
  switch (code) {
  case kCodeLevelsLow:
    return PP_SuperFilter::kHistogramLowBound;
  case kCodeLevelsHigh:
    return PP_SuperFilter::kHistogramHighBound;
  case kCodeGamma:
    return PP_SuperFilter::kHistogramGamma;
  default:
    for (const Row& row : rows())
      if (row.code == code) return row.parameter;
    return kNoParameter;
  }
}

// The control-side partner of parameterIndexForCode. Bounds come back as raw thumb values, not
// divided by kValueScale, and gamma as the stored fraction between the bounds; an unknown code
// gives 0.
double SuperFilterToolbarViewController::controlValueForCode(int code) const {
  switch (code) {
  case kCodeLevelsLow:
    return histogramSlider_ ? histogramSlider_->valueForButtonWithIndex(0) : 0;
  case kCodeLevelsHigh:
    return histogramSlider_ ? histogramSlider_->valueForButtonWithIndex(1) : 0;
  case kCodeGamma:
    return gammaFraction_;
  default:
    for (const Row& row : rows())
      if (row.code == code) return slider(row.slider)->doubleValue();
    return 0;
  }
}

// ---- slider actions
// ------------------------------------------------------------------------------

void SuperFilterToolbarViewController::sendChange(int code) {
  // Set before the delegate is called, because the call itself carries only this controller and
  // the code tells which control moved.
  activeSlider_ = code;
  if (delegate_) delegate_->slidersDidChange(*this);
}

// This and the plain actions after it differ only in their code; the table in rows() decides which
// slider calls which.
void SuperFilterToolbarViewController::firstSliderValueChanged() {
  sendChange(kCodeRed);
}
void SuperFilterToolbarViewController::secondSliderValueChanged() {
  sendChange(kCodeGreen);
}
void SuperFilterToolbarViewController::slider3ValueChanged() {
  sendChange(kCodeBlue);
}
void SuperFilterToolbarViewController::slider4ValueChanged() {
  sendChange(kCodeContrast);
}
void SuperFilterToolbarViewController::slider5ValueChanged() {
  sendChange(kCodeSaturation);
}
void SuperFilterToolbarViewController::slider6ValueChanged() {
  sendChange(kCodeHue);
}
void SuperFilterToolbarViewController::slider7ValueChanged() {
  sendChange(kCodeTemperature);
}
void SuperFilterToolbarViewController::slider8ValueChanged() {
  sendChange(kCodeShadowsAmount);
}
void SuperFilterToolbarViewController::slider9ValueChanged() {
  sendChange(kCodeShadowsWidth);
}
void SuperFilterToolbarViewController::slider10ValueChanged() {
  sendChange(kCodeHighlightsAmount);
}
void SuperFilterToolbarViewController::slider11ValueChanged() {
  sendChange(kCodeHighlightsWidth);
}
void SuperFilterToolbarViewController::slider12ValueChanged() {
  sendChange(kCodeBrightness);
}
void SuperFilterToolbarViewController::exposureSliderValueChanged() {
  sendChange(kCodeExposure);
}
void SuperFilterToolbarViewController::slider16ValueChanged() {
  sendChange(kCodeDenoiseRadius);
}

// Sharpening and noise reduction exclude each other: moving a slider of one puts the other back to
// its default. If denoise is already there, nothing is sent, so a long drag of a sharpening slider
// causes this extra change only once.
void SuperFilterToolbarViewController::resetNoiseReduction() {
  if (!sliderOffDefault(Slider::Denoise, PP_SuperFilter::kNoiseAmount)) return;
  setSliderValue(Slider::Denoise, parameterDefault(PP_SuperFilter::kNoiseAmount, 0));
  sendChange(kCodeDenoise);
}

// Resets both sharpening sliders if either is off its default. Each value is set before its own
// code is sent, so the delegate reads the new value for that code. The fallback of 1 serves only
// when a parameter is missing.
void SuperFilterToolbarViewController::resetSharpening() {
  if (!sliderOffDefault(Slider::SharpenAmount, PP_SuperFilter::kSharpenAmount) &&
      !sliderOffDefault(Slider::SharpenRadius, PP_SuperFilter::kSharpenRadius))
    return;
  setSliderValue(Slider::SharpenAmount, parameterDefault(PP_SuperFilter::kSharpenAmount, 1));
  sendChange(kCodeSharpenAmount);
  setSliderValue(Slider::SharpenRadius, parameterDefault(PP_SuperFilter::kSharpenRadius, 1));
  sendChange(kCodeSharpenRadius);
}

void SuperFilterToolbarViewController::slider13ValueChanged() {
  // The reset comes first, since it leaves kCodeDenoise in activeSlider_; the sendChange after it
  // makes the sharpening slider the active one again.
  resetNoiseReduction();
  sendChange(kCodeSharpenAmount);
}

void SuperFilterToolbarViewController::slider14ValueChanged() {
  resetNoiseReduction();
  sendChange(kCodeSharpenRadius);
}

// The denoise change reaches the delegate on the next pass of the main loop; the code is set
// again then, in case another control moved in between.
void SuperFilterToolbarViewController::denoiseSliderValueChanged() {
  resetSharpening();
  // resetSharpening may have left a sharpening code here, so the denoise code is set at once and
  // doesn't wait for the deferred call.
  activeSlider_ = kCodeDenoise;
  foundation::MainThread::perform([this] { sendChange(kCodeDenoise); }, deferralGuard());
}

// ---- buttons
// -------------------------------------------------------------------------------------

void SuperFilterToolbarViewController::applyButtonClick() {
  if (delegate_) delegate_->applyButtonDidClick(*this);
}

void SuperFilterToolbarViewController::cancelButtonDidClick() {
  if (delegate_) delegate_->cancelButtonDidClick(*this);
  // Runs after the delegate, so the buttons reflect any parameters it put back.
  validateButtons();
}

void SuperFilterToolbarViewController::drawButtonClick() {
  if (delegate_) delegate_->drawButtonDidClick(*this);
}

void SuperFilterToolbarViewController::hideMaskButtonClick() {
  // The button's action has already flipped this value, so non-zero means the mask is to be hidden
  // from now on.
  const bool hide = outlets_.hideMaskButton->intValue() != 0;
  outlets_.hideMaskButton->setImage(FilterToolbarIcons::hideMask(hide));
  // The engine gets the new state before the delegate is told, so a redraw started by the delegate
  // already uses it.
  postProcessesManager().setHideMask(hide);
  if (delegate_) delegate_->hideMaskButtonDidClick(*this);
}

// ---- tabs
// ----------------------------------------------------------------------------------------

void SuperFilterToolbarViewController::adjustTabButtonClick() {
  selectTab(Tab::Adjust);
}
void SuperFilterToolbarViewController::levelsTabButtonClick() {
  selectTab(Tab::Levels);
}
void SuperFilterToolbarViewController::sharpenTabButtonClick() {
  selectTab(Tab::Sharpen);
}
void SuperFilterToolbarViewController::shadowsTabButtonClick() {
  selectTab(Tab::Shadows);
}

// Hides the other three groups before showing the chosen one, so two groups are never left visible
// together. Choosing the current tab again is harmless.
void SuperFilterToolbarViewController::selectTab(Tab tab) {
  for (Tab other : {Tab::Adjust, Tab::Levels, Tab::Sharpen, Tab::Shadows})
    if (other != tab) showTab(other, false);
  showTab(tab, true);
}

// Switches a tab's icon and its controls together, so the lit icon always matches the visible
// group.
void SuperFilterToolbarViewController::showTab(Tab tab, bool on) {
  const auto image = SuperFilterTabIcons::image(tab, on);
  switch (tab) {
  case Tab::Adjust:
    outlets_.adjustTabButton->setImage(image);
    outlets_.adjustersView->setHidden(!on);
    break;
  case Tab::Levels:
    outlets_.levelsTabButton->setImage(image);
    // Levels has no enclosing group view, so its four parts are switched one by one. A part that
    // doesn't exist is passed over.
    for (appkit::View* part :
         {static_cast<appkit::View*>(histogramSlider_.data()),
          static_cast<appkit::View*>(outlets_.autoAdjustHistogramButton.data()),
          static_cast<appkit::View*>(outlets_.autoAdjustHistogramTitle.data()),
          static_cast<appkit::View*>(outlets_.gammaSliderImageView.data())})
      if (part) part->setHidden(!on);
    break;
  case Tab::Sharpen:
    outlets_.sharpenTabButton->setImage(image);
    outlets_.sharpenView->setHidden(!on);
    break;
  case Tab::Shadows:
    outlets_.shadowsTabButton->setImage(image);
    outlets_.shadowsView->setHidden(!on);
    break;
  }
}

// ---- collapse
// ------------------------------------------------------------------------------------

void SuperFilterToolbarViewController::smallSizeClick() {
  // Read after the button's action has flipped it: 0 asks for the collapsed panel and 1 for the
  // full one. Comparing with smallSize_ keeps a repeated state from starting the animation again.
  const int state = outlets_.smallSizeButton->intValue();
  if (state == 0 && !smallSize_)
    setSmallSize(true);
  else if (state == 1 && smallSize_)
    setSmallSize(false);
}

void SuperFilterToolbarViewController::setSmallSize(bool collapsed) {
  // Stored before the animation group runs, so the delegate's smallSizeClick, called inside it,
  // finds the new state.
  smallSize_ = collapsed;
  outlets_.smallSizeButton->setImage(FilterToolbarIcons::smallSizeArrow(collapsed ? 180 : 0));
  appkit::AnimationContext::runAnimationGroup([this, collapsed](appkit::AnimationContext& context) {
    context.setDuration(kCollapseDuration);
    validateSliders();
    if (delegate_) delegate_->smallSizeClick(*this);
    const double alpha = collapsed ? 0 : 1;
    // The title and the cancel button are only faded, not hidden, so they keep their place in the
    // layout for the way back.
    outlets_.effectNameField->animator().setAlphaValue(alpha);
    outlets_.cancelButton->animator().setAlphaValue(alpha);
  });
}

// ---- levels
// --------------------------------------------------------------------------------------

void SuperFilterToolbarViewController::dssUISlider(DSSUISlider& levels, std::uint64_t index) {
  const double high = levels.valueForButtonWithIndex(1);
  const double low = levels.valueForButtonWithIndex(0);
  if (index == 0) activeSlider_ = kCodeLevelsLow;
  if (index == 1) activeSlider_ = kCodeLevelsHigh;
  updatePositionOfGammaSliderWithHighBoundVal(high, low, 0);
}

// Screen positions of the two bounds: the levels span of 284 points centred in the slider.
std::pair<double, double> SuperFilterToolbarViewController::boundPositions(double low,
                                                                           double high) const {
  const Rect frame = histogramSlider_ ? histogramSlider_->frame() : kHistogramSliderFrame;
  // With the default frame, at x = 20 and 300 wide, the centre is 170 and the span starts at 28. A
  // bound of 0 then lies at 28, 255 at 312, and 51 at 28 + 0.2 * 284 = 84.8.
  const float start = float(frame.origin.x + frame.size.width / 2 - kLevelsHalfSpan);
  return {start + float(low) / 255.0f * kLevelsSpan, start + float(high) / 255.0f * kLevelsSpan};
}

// Records which thumb moved, brings the gamma state up to date and then tells the delegate, so the
// delegate reads a fraction that fits the thumbs.
void SuperFilterToolbarViewController::dssuisliderValueDidChangedForButtonWithIndex(
    DSSUISlider& levels, std::uint64_t index) {
  outlets_.autoAdjustHistogramButton->setEnabled(true);
  if (index == 1) activeSlider_ = kCodeLevelsHigh;
  if (index == 0) activeSlider_ = kCodeLevelsLow;
  if (index == 2) activeSlider_ = kCodeGamma;
  if (!noNeedReloadPreview_) {
    const double high = levels.valueForButtonWithIndex(1);
    const double low = levels.valueForButtonWithIndex(0);
    if (index == 2) {
      const auto [lowPosition, highPosition] = boundPositions(low, high);
      const float gamma = float(int(levels.valueForButtonWithIndex(2)));
      // Equal bounds leave no span to place the gamma in: keep the stored fraction.
      if (highPosition != lowPosition) {
        // Gamma is stored as a fraction of the way between the bounds, so it keeps its relative
        // place when they move. With the bounds at 28 and 312, a gamma thumb at 170 gives 142 /
        // 284 = 0.5.
        const float fraction = float((gamma - lowPosition) / (highPosition - lowPosition));
        if (fraction != gammaFraction_) {
          gammaFraction_ = std::clamp(fraction, kGammaMin, kGammaMax);
          gammaWorkingCopy_ = gammaFraction_;
        }
      }
      normalizeGammaValue();
    }
    // After a gamma move this returns at once, because activeSlider_ is kCodeGamma by then; only a
    // moved bound shifts the marker.
    updatePositionOfGammaSliderWithHighBoundVal(high, low, 0);
  }
  if (delegate_) delegate_->slidersDidChange(*this);
}

void SuperFilterToolbarViewController::normalizeGammaValue() {
  gammaWorkingCopy_ = std::clamp(gammaWorkingCopy_, kGammaMin, kGammaMax);
}

// Places the marker at the stored fraction between the bounds, at least 20 points above the low
// limit and 10 below the high one. For bounds 0 and 255 and a fraction of 0.5, the candidate is
// (28 + 142) / 0.85 = 200, within 20 to 290, so it stands.
void SuperFilterToolbarViewController::updatePositionOfGammaSliderWithHighBoundVal(double high,
                                                                                   double low,
                                                                                   int /*mode*/) {
  appkit::ImageView* marker = outlets_.gammaSliderImageView;
  if (!marker || activeSlider_ == kCodeGamma) return;
  const auto [lowPosition, highPosition] = boundPositions(low, high);
  const int lowX = int(lowPosition), highX = int(highPosition);
  const double candidate = (lowX + (highX - lowX) * double(gammaFraction_)) / double(kValueScale);
  const double upper = high / double(kValueScale) - 10;
  const double lower = low / double(kValueScale) + 20;
  // The upper limit is tested first and wins when the limits cross. With both bounds at 85 they
  // are 90 and 120, and the marker goes to 90; std::clamp would be undefined for such a pair.
  const double x = candidate > upper ? upper : (candidate < lower ? lower : candidate);
  marker->setFrameOrigin({x, marker->frame().origin.y});
}

} // namespace app
