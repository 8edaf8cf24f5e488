/*
 * Builds the toolbar's view in code, keeps its controls in step with one another, and turns
 * clicks, drags and key presses into delegate calls. loadView creates the controls and wires their
 * actions; viewDidLoad then runs awakeFromNib, which sets ranges and starting states and sends the
 * first values. The controls hold the state themselves: the brush figures live in the sliders, and
 * on or off lives in a button's integer value. A preset click fills the sliders, while a slider
 * change clears the preset's mark.
 */
#include "canvas/DrawingToolbarController.h"

#include "engine/PostProcessesManager.h"
#include "kit/KeyEquivalent.h"
#include "kit/LXView.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/services/ServicesBundle.h"

#include <algorithm>
#include <string>

namespace canvas {

using appkit::Rect;

// Figures are size, softness, opacity, and a row's position is its button's tag: 0 to 5 form the
// upper line of buttons, 6 to 11 the lower. selectPresetIndex puts them into the sliders without a
// range check, so they must stay inside the sliders' limits; the smallest size, 10, equals
// kMinBrushSize.
const std::array<DrawingToolbarController::BrushPreset, DrawingToolbarController::kPresetCount>
    DrawingToolbarController::kPresets = {{{35, 4, 1.0},
                                           {35, 90, 0.8},
                                           {22, 90, 0.75},
                                           {35, 5, 0.42},
                                           {35, 100, 0.4},
                                           {24, 100, 0.4},
                                           {16, 4, 1.0},
                                           {13, 90, 0.82},
                                           {10, 90, 0.5},
                                           {17, 5, 0.45},
                                           {15, 100, 0.36},
                                           {10, 100, 0.3}}};

namespace {

constexpr double kToolbarWidth = 1200;
constexpr double kIconSide = 34;
constexpr double kIconPitch = 38;
constexpr double kPresetSide = 22;
constexpr double kPresetPitch = 24;
constexpr double kSlidersX = 380;
constexpr double kSliderGap = 8;
// A pitch covers a slider and the gap after it, so the sliders are between 100 and 156 wide.
constexpr double kWidestSliderPitch = 164;
constexpr double kNarrowestSliderPitch = 108;
// From the sliders' end: the presets (two rows of six), then room up to Cancel.
constexpr double kPresetsGap = 2;
// Six buttons span five pitches plus one button: 5 * 24 + 22 = 142.
constexpr double kPresetsWidth = 5 * kPresetPitch + kPresetSide;
constexpr double kTextButtonsWidth = 170;
constexpr double kBeforeButtonsGap = 12;
constexpr const char* kPresetRingImage = "drawing_preset_ring";
const appkit::Color kCaptionColor{0.72, 0.72, 0.74, 1.0};

std::string onName(const char* name) {
  return std::string(name) + DrawingToolbarController::kOnSuffix;
}

// The button's "on" look is its "_on" picture; Control's integer value keeps the state (the
// button's own state only tracks the mouse press).
bool isOn(const kit::LXButton* button) {
  return button && button->intValue() != 0;
}

void setIconOn(kit::LXButton* button, const char* name, bool on) {
  if (!button) return;
  button->setIntValue(on ? 1 : 0);
  button->setImage(appkit::imageNamed(on ? onName(name) : name));
  button->setNeedsDisplay();
}

// Draws the ring over the face, stretched to the face's size, into a new image, so the plain face
// stays intact for switchPresetsOff. Without a face or a ring picture the face comes back as it
// was.
std::shared_ptr<graphics::NSImage> withRing(const std::shared_ptr<graphics::NSImage>& face) {
  auto ring = appkit::imageNamed(kPresetRingImage);
  if (!face || !ring) return face;
  const appkit::Size size = face->size();
  return appkit::imageWithSize(size, false, [&](appkit::GraphicsContext& context) {
    context.drawImage(*face, Rect(0, 0, size.width, size.height));
    context.drawImage(*ring, Rect(0, 0, size.width, size.height));
  });
}

appkit::TextField* addCaption(appkit::View& parent, const Rect& frame, const std::string& key) {
  auto* caption = new appkit::TextField(frame);
  caption->setStringValue(services::qvServicesBundle().localizedStringForKey(key));
  caption->setEditable(false);
  caption->setBordered(false);
  caption->setDrawsBackground(false);
  caption->setTextColor(kCaptionColor);
  caption->setFont(appkit::Font::systemFontOfSize(11));
  parent.addSubview(caption);
  return caption;
}

} // namespace

DrawingToolbarController::~DrawingToolbarController() = default;

kit::LXButton* DrawingToolbarController::presetButton(int index) const {
  if (index < 0 || index >= kPresetCount) return nullptr;
  return presetButtons_[size_t(index)];
}

// ---- layout ----------------------------------------------------------------------------------

std::unique_ptr<appkit::View> DrawingToolbarController::loadView() {
  auto root = std::make_unique<kit::LXView>(Rect(0, 0, kToolbarWidth, kToolbarHeight));
  root->setAutoresizingMask(appkit::ViewWidthSizable);
  backgroundView_ = root.get();

  using Self = DrawingToolbarController;
  auto plain = [](void (Self::*method)()) {
    return [method](Self& self, kit::LXButton&) { (self.*method)(); };
  };
  auto wrap = [&](double x, const char* name, auto call) {
    auto* button = new kit::LXButton(Rect(x, 15, kIconSide, kIconSide));
    button->setImage(appkit::imageNamed(name));
    button->setAlternateImage(appkit::imageNamed(onName(name)));
    button->setAction([this, call](appkit::Control& sender) {
      call(*this, static_cast<kit::LXButton&>(sender));
    });
    root->addSubview(button);
    button->awakeFromNib();
    return button;
  };
  drawMaskButton_ = wrap(14, kPaintButtonImage, plain(&Self::drawMaskButtonClick));
  eraseMaskButton_ = wrap(14 + kIconPitch, kEraseButtonImage, plain(&Self::eraseMaskButtonClick));
  movingImageButton_ =
      wrap(14 + 2 * kIconPitch, kHandButtonImage, plain(&Self::movingImageButtonClick));
  showMaskButton_ = wrap(150, kShowMaskButtonImage, [](Self& self, kit::LXButton& button) {
    // A click flips the overlay toggle, then reports it.
    setIconOn(&button, kShowMaskButtonImage, !isOn(&button));
    self.showMaskButtonClick(button);
  });
  invertMaskButton_ =
      wrap(150 + kIconPitch, kInvertButtonImage, plain(&Self::invertMaskButtonClick));
  clearMaskButton_ =
      wrap(150 + 2 * kIconPitch, kClearButtonImage, plain(&Self::clearMaskButtonClick));
  recentMaskButton_ =
      wrap(150 + 3 * kIconPitch, kRecentMaskButtonImage, plain(&Self::recentMaskDidClick));

  auto* well = new appkit::ImageView(Rect(312, 6, 52, 52));
  well->setImage(appkit::imageNamed(kPreviewWellImage));
  well->setImageScaling(appkit::ImageScaling::AxesIndependently);
  root->addSubview(well);
  brushPreviewImageView_ = new appkit::ImageView(Rect(314, 8, 48, 48));
  root->addSubview(brushPreviewImageView_);

  // Each row ties a slider's member to its caption and handler. The order must match the sliders
  // array in layoutForWidth, because sliderCaptions_ is filled by position.
  struct SliderSpec {
    QPointer<kit::QVSlider>* slot;
    const char* caption;
    void (Self::*changed)();
  };
  const SliderSpec sliders[] = {{&brushSizeSlider_, "Size", &Self::brushSliderValueChanged},
                                {&softnessSlider_, "Softness", &Self::softnessSliderValueChanged},
                                {&opacitySlider_, "Opacity", &Self::opacitySliderValueChanged}};
  double x = kSlidersX;
  size_t index = 0;
  for (const SliderSpec& spec : sliders) {
    sliderCaptions_[index++] = addCaption(*root, Rect(x + 4, 38, 150, 16), spec.caption);
    auto* slider = new kit::QVSlider(Rect(x, 12, kWidestSliderPitch - kSliderGap, 20));
    root->addSubview(slider);
    slider->validateSlider();
    auto changed = spec.changed;
    slider->setAction([this, changed](appkit::Control&) { (this->*changed)(); });
    *spec.slot = slider;
    x += kWidestSliderPitch;
  }

  const double presetsX = x + kPresetsGap;
  for (int i = 0; i < kPresetCount; ++i) {
    const double px = presetsX + (i % 6) * kPresetPitch;
    const double py = i < 6 ? 34 : 8;
    auto* button = new kit::LXButton(Rect(px, py, kPresetSide, kPresetSide));
    // The tag is the index into kPresets and the suffix of the picture's name; presetButtonClick
    // and switchPresetsOff rely on it.
    button->setTag(i);
    button->setImage(appkit::imageNamed(kPresetButtonImagePrefix + std::to_string(i)));
    button->setAction([this](appkit::Control& sender) {
      presetButtonClick(static_cast<kit::LXButton&>(sender));
    });
    root->addSubview(button);
    button->awakeFromNib();
    presetButtons_[size_t(i)] = button;
  }

  auto textButton = [&](double bx, const char* title, void (Self::*method)()) {
    auto* button = new kit::QVButton(Rect(bx, 19, 74, 26));
    button->setTitle(title);
    // The flexible left margin keeps the button at a fixed distance from the right edge, which is
    // why layoutForWidth leaves these two alone.
    button->setAutoresizingMask(appkit::ViewMinXMargin);
    button->setAction([this, method](appkit::Control&) { (this->*method)(); });
    root->addSubview(button);
    button->awakeFromNib();
    return button;
  };
  cancelButton_ =
      textButton(kToolbarWidth - kTextButtonsWidth, "Cancel", &Self::cancelButtonDidClick);
  applyButton_ = textButton(kToolbarWidth - 88, "Apply", &Self::applyButtonClick);
  appkit::View* shown = root.get();
  frameObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      appkit::kViewFrameDidChangeNotification, shown,
      [this, shown](const foundation::Notification&) {
        layoutForWidth(shown->frame().size.width);
      });
  return root;
}

// The sum at the tightest slider pitch: 380 + 324 + 2 + 142 + 12 + 170 = 1030. It mirrors the
// subtraction in layoutForWidth, so a new control has to be counted in both.
double DrawingToolbarController::minimumWidth() {
  return kSlidersX + 3 * kNarrowestSliderPitch + kPresetsGap + kPresetsWidth + kBeforeButtonsGap +
         kTextButtonsWidth;
}

void DrawingToolbarController::layoutForWidth(double width) {
  const double room =
      width - kTextButtonsWidth - kBeforeButtonsGap - kPresetsWidth - kPresetsGap - kSlidersX;
  // At width 1200 the room is 494, or 164.7 a slider, held to 164; at 1100 it is 394, giving
  // 131.3. Below 1030 the pitch stays at 108, so the presets stop moving while Cancel keeps coming
  // nearer.
  const double pitch = std::clamp(room / 3, kNarrowestSliderPitch, kWidestSliderPitch);
  double x = kSlidersX;
  const std::array<kit::QVSlider*, 3> sliders = {brushSizeSlider_, softnessSlider_, opacitySlider_};
  for (size_t i = 0; i < sliders.size(); ++i, x += pitch) {
    if (sliderCaptions_[i])
      sliderCaptions_[i]->setFrame(Rect(x + 4, 38, pitch - kSliderGap - 6, 16));
    if (!sliders[i]) continue;
    const Rect frame(x, 12, pitch - kSliderGap, 20);
    // A slider whose frame is unchanged, as at widths beyond the widest pitch, keeps its knob
    // untouched. A resized one needs its knob placed again for the new length, without animation
    // so that it keeps up with the resize.
    if (sliders[i]->frame() == frame) continue;
    sliders[i]->setFrame(frame);
    sliders[i]->validateKnobPositionAnimated(false);
  }
  const double presetsX = x + kPresetsGap;
  // Button 7, for example, goes to column 1 of the lower row: x = presetsX + 24, y = 8. The
  // heights repeat those in loadView and must change with them.
  for (int i = 0; i < kPresetCount; ++i)
    if (presetButtons_[size_t(i)])
      presetButtons_[size_t(i)]->setFrameOrigin(
          {presetsX + (i % 6) * kPresetPitch, i < 6 ? 34.0 : 8.0});
}

void DrawingToolbarController::viewDidLoad() {
  awakeFromNib();
}

// Sets the limits before the value and places the knob last, as its position depends on all three.
// The starting value also becomes the default.
void DrawingToolbarController::setUpSlider(kit::QVSlider& slider, double min, double max,
                                           double value, bool realValue) {
  slider.setMinValue(min);
  slider.setMaxValue(max);
  slider.setDefaultValue(value);
  if (realValue) slider.setShowRealValue(true);
  slider.setShowNegativeValue(false);
  slider.setContinuous(true);
  slider.setDoubleValue(value);
  slider.validateKnobPositionAnimated(false);
}

// Needs loadView to have run, since the sliders and recentMaskButton_ are used without null
// checks. The ranges and values must be set before validateAllBrushes, which reads the sliders and
// reports them.
void DrawingToolbarController::awakeFromNib() {
  if (auto* panel = dynamic_cast<kit::LXView*>(backgroundView_.data()))
    panel->setType(kit::LXView::Drawing);
  setUpSlider(*brushSizeSlider_, kMinBrushSize, kMaxBrushSize, kDefaultBrushSize, true);
  setUpSlider(*softnessSlider_, kMinSoftness, kMaxSoftness, kDefaultSoftness, true);
  setUpSlider(*opacitySlider_, kMinOpacity, kMaxOpacity, kDefaultOpacity, false);
  // Paint is the starting mode. Only the buttons' pictures and stored states are set; the delegate
  // is not told of a mode here.
  setIconOn(drawMaskButton_, kPaintButtonImage, true);
  setIconOn(eraseMaskButton_, kEraseButtonImage, false);
  setIconOn(movingImageButton_, kHandButtonImage, false);
  setIconOn(showMaskButton_, kShowMaskButtonImage, false);
  recentMaskButton_->setEnabled(
      bool(PostProcessesManager::sharedPostProcessesManager().recentMask()));
  validateAllBrushes();
  switchPresetsOff();
}

// ---- outside calls ---------------------------------------------------------------------------

void DrawingToolbarController::sendSliderValues() {
  // Asks isViewLoaded instead of calling view(), so an early call does not build the view.
  // setDelegate sends nothing by itself, so a delegate set after loading needs a
  // validateAllBrushes call to get all three values.
  if (!delegate_ || !isViewLoaded()) return;
  delegate_->drawingToolbarControllerBrushSizeDidChange(*this, brushSizeSlider_->doubleValue());
  delegate_->drawingToolbarControllerSoftnessDidChange(*this, softnessSlider_->doubleValue());
  delegate_->drawingToolbarControllerOpacityDidChange(*this, opacitySlider_->doubleValue());
}

void DrawingToolbarController::validateAllBrushes() {
  sendSliderValues();
  validateBrushPreview();
}

void DrawingToolbarController::setBrushSize(double size) {
  view();
  // The negated range test refuses NaN too, as comparisons with it are false. With the limits set
  // in awakeFromNib, 10 and 200 pass, while 250 is dropped without a call to the delegate.
  if (!(size >= brushSizeSlider_->minValue() && size <= brushSizeSlider_->maxValue())) return;
  brushSizeSlider_->setDoubleValue(size);
  if (delegate_) delegate_->drawingToolbarControllerBrushSizeDidChange(*this, size);
  validateBrushPreview();
}

// Index 3, for example, sets size 35, softness 5 and opacity 0.42. An index out of range leaves
// the sliders alone but still reports their present values. The ring on the buttons is not touched
// here; presetButtonClick sees to that.
void DrawingToolbarController::selectPresetIndex(int index) {
  view();
  if (index >= 0 && index < kPresetCount) {
    const BrushPreset& preset = kPresets[size_t(index)];
    brushSizeSlider_->setDoubleValue(preset.size);
    softnessSlider_->setDoubleValue(preset.softness);
    opacitySlider_->setDoubleValue(preset.opacity);
  }
  validateAllBrushes();
}

// Does nothing before the view is loaded, as the preview view is still null then. The brush values
// are read from the sliders, so callers must set those first.
void DrawingToolbarController::validateBrushPreview() {
  if (!delegate_ || !brushPreviewImageView_) return;
  brushPreviewImageView_->setImage(delegate_->previewImageForDrawingToolbarController(
      *this, brushPreviewImageView_->frame().size, brushSizeSlider_->doubleValue(),
      softnessSlider_->doubleValue(), opacitySlider_->doubleValue()));
}

void DrawingToolbarController::validatePresetsPreview() {
  view();
  if (!delegate_) return;
  struct Look {
    double softness, opacity;
  };
  // These figures are for the button faces and are separate from kPresets. Only the first four
  // buttons get faces drawn by the delegate; the others keep their named pictures.
  constexpr Look looks[] = {{100, 1.0}, {25, 1.0}, {100, 0.22}, {5, 0.12}};
  for (int i = 0; i < 4; ++i) {
    kit::LXButton* button = presetButtons_[size_t(i)];
    const appkit::Size size = button->frame().size;
    auto preview = delegate_->previewImageForDrawingToolbarController(
        *this, size, size.width - 5, looks[i].softness, looks[i].opacity);
    // The plain preview becomes the alternate image even when the button is on, so that
    // switchPresetsOff can take the ring away. A null preview leaves the present picture up.
    if (preview) button->setImage(isOn(button) ? withRing(preview) : preview);
    button->setAlternateImage(preview);
  }
}

// Only the key's first character counts. After increase or decrease the slider's handler is called
// by hand, so a key step reports the size, redraws the preview and clears the preset as a drag
// does.
void DrawingToolbarController::keyDown(const appkit::Event& event) {
  view();
  const auto key = kit::keyEquivalent(event);
  if (!key || key->empty()) return;
  switch ((*key)[0]) {
  case ']':
    brushSizeSlider_->increase();
    brushSliderValueChanged();
    break;
  case '[':
    brushSizeSlider_->decrease();
    brushSliderValueChanged();
    break;
  case 'x':
    switchPaintErase();
    break;
  case '\\':
    showHideMask();
    break;
  default:
    break;
  }
}

// In hand mode the paint button is off, so this goes to paint, even if erase was on before the
// hand.
void DrawingToolbarController::switchPaintErase() {
  if (isOn(drawMaskButton_))
    eraseMaskButtonClick();
  else
    drawMaskButtonClick();
}

void DrawingToolbarController::showHideMask() {
  // The state is flipped before the report, as in the button's own action, because
  // showMaskButtonClick only reads it.
  setIconOn(showMaskButton_, kShowMaskButtonImage, !isOn(showMaskButton_));
  showMaskButtonClick(*showMaskButton_);
}

// ---- actions ---------------------------------------------------------------------------------

void DrawingToolbarController::applyButtonClick() {
  if (delegate_) delegate_->applyButtonDidClick(*this);
}

void DrawingToolbarController::cancelButtonDidClick() {
  if (delegate_) delegate_->cancelButtonDidClick(*this);
}

void DrawingToolbarController::invertMaskButtonClick() {
  if (delegate_) delegate_->invertMaskForDrawingToolbarController(*this);
}

void DrawingToolbarController::clearMaskButtonClick() {
  if (delegate_) delegate_->clearMaskForDrawingToolbarController(*this);
}

void DrawingToolbarController::showMaskButtonClick(kit::LXButton& button) {
  if (delegate_) delegate_->drawingToolbarControllerShowMask(*this, isOn(&button));
}

void DrawingToolbarController::setMode(kit::LXButton* on) {
  setIconOn(drawMaskButton_, kPaintButtonImage, on == drawMaskButton_);
  setIconOn(eraseMaskButton_, kEraseButtonImage, on == eraseMaskButton_);
  setIconOn(movingImageButton_, kHandButtonImage, on == movingImageButton_);
}

void DrawingToolbarController::drawMaskButtonClick() {
  if (delegate_) {
    delegate_->drawingToolbarControllerMoveImage(*this, false);
    delegate_->drawingToolbarControllerEraseMask(*this, false);
  }
  setMode(drawMaskButton_);
}

void DrawingToolbarController::eraseMaskButtonClick() {
  if (delegate_) {
    delegate_->drawingToolbarControllerMoveImage(*this, false);
    delegate_->drawingToolbarControllerEraseMask(*this, true);
  }
  setMode(eraseMaskButton_);
}

void DrawingToolbarController::movingImageButtonClick() {
  // The erase flag is not reported here; a return to paint or erase sends it afresh.
  if (delegate_) delegate_->drawingToolbarControllerMoveImage(*this, true);
  setMode(movingImageButton_);
}

void DrawingToolbarController::brushSliderValueChanged() {
  if (delegate_)
    delegate_->drawingToolbarControllerBrushSizeDidChange(*this, brushSizeSlider_->doubleValue());
  validateBrushPreview();
  // The ring marks a brush taken from a preset, so a change by hand removes it.
  switchPresetsOff();
}

void DrawingToolbarController::softnessSliderValueChanged() {
  if (delegate_)
    delegate_->drawingToolbarControllerSoftnessDidChange(*this, softnessSlider_->doubleValue());
  validateBrushPreview();
  switchPresetsOff();
}

void DrawingToolbarController::opacitySliderValueChanged() {
  const double opacity = opacitySlider_->doubleValue();
  // The value is reported squared, which gives finer control near zero: 0.5 on the slider is sent
  // as 0.25. The preview and sendSliderValues use the slider's value unsquared.
  if (delegate_) delegate_->drawingToolbarControllerOpacityDidChange(*this, opacity * opacity);
  validateBrushPreview();
  switchPresetsOff();
}

void DrawingToolbarController::recentMaskDidClick() {
  auto mask = PostProcessesManager::sharedPostProcessesManager().recentMask();
  // The mask may have gone since the button was enabled: applying nothing would wipe the
  // painter's mask, so the click is dropped.
  if (!mask) return;
  if (delegate_) delegate_->drawingToolbarControllerApplyMask(*this, mask);
}

void DrawingToolbarController::switchPresetsOff() {
  for (const auto& button : presetButtons_) {
    if (!button || !isOn(button)) continue;
    button->setIntValue(0);
    const int i = button->tag();
    // The alternate image is the plain face left by validatePresetsPreview; without one, the named
    // picture is looked up again by tag.
    if (auto face = button->alternateImage())
      button->setImage(face);
    else
      button->setImage(appkit::imageNamed(kPresetButtonImagePrefix + std::to_string(i)));
  }
}

void DrawingToolbarController::presetButtonClick(kit::LXButton& button) {
  // Must run first: on a second click of the same preset it takes the old ring off, so the
  // fallback to image() below yields a plain face and not one already ringed.
  switchPresetsOff();
  button.setIntValue(1);
  auto face = button.alternateImage() ? button.alternateImage() : button.image();
  button.setImage(withRing(face));
  selectPresetIndex(button.tag());
}

} // namespace canvas
