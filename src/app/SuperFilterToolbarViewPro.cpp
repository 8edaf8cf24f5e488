/*
 * Builds the view tree of the adjustments panel in code and records its controls in an outlets
 * struct that the controller later reads. The build runs in three passes over one root view: the
 * header with its tab buttons, then the slider groups, then the bottom buttons. Small helpers
 * create each control, attach it to its parent and return a plain pointer, which the passes store
 * in the outlets. Coordinates grow upwards, so rows are laid out by subtracting from a group's
 * height.
 */
#include "app/SuperFilterToolbarViewPro.h"

#include "app/FilterToolbarIcons.h"
#include "app/SuperFilterTabIcons.h"

namespace app {

using appkit::Rect;
using Slider = SuperFilterToolbarViewPro::Slider;

namespace {

constexpr double kMargin = 20;
// Must hold a caption and its slider: the caption spans top - 16 to top - 1 and the slider top -
// 42 to top - 22, which leaves 9 points before the next caption.
constexpr double kRowHeight = 50;
constexpr double kSliderWidth = 300;
constexpr double kSliderHeight = 20;
constexpr double kValueFieldWidth = 40;
const appkit::Color kCaptionColor{0.78, 0.78, 0.8, 1};

struct SliderPlace {
  Slider slider;
  const char* caption;
};

appkit::TextField* addLabel(appkit::View& parent, const Rect& frame, const std::string& text,
                            double size) {
  auto* label = appkit::TextField::labelWithString(text, frame);
  label->setFont(appkit::Font::systemFontOfSize(size));
  label->setTextColor(kCaptionColor);
  parent.addSubview(label);
  return label;
}

// Rows from the top of `group`, each a caption over a slider with its value field.
void addSliderRows(appkit::View& group, SuperFilterToolbarViewPro& outlets,
                   std::initializer_list<SliderPlace> places) {
  // A group 235 high starts at 227, so its fourth row has top 77 and a slider at y 35; a fifth
  // would put its slider at -15, below the group. The 490 high group fits nine rows in the same
  // way.
  double top = group.frame().size.height - 8;
  for (const SliderPlace& place : places) {
    auto* caption = addLabel(group, Rect(kMargin, top - 16, kSliderWidth, 15), place.caption, 11);
    auto* slider = new kit::QVSlider(Rect(kMargin, top - 42, kSliderWidth, kSliderHeight));
    slider->setValueTextFieldWidthNumber(kValueFieldWidth);
    group.addSubview(slider);
    slider->validateSlider();
    slider->setDelegate(caption);
    // Stored under the enum value, the index the controller's slider() reads, so rows can be
    // reordered on screen without touching the outlets.
    outlets.sliders[std::size_t(place.slider)] = slider;
    top -= kRowHeight;
  }
}

kit::LXButton* addPictureButton(appkit::View& parent, const Rect& frame,
                                std::shared_ptr<graphics::NSImage> image) {
  auto* button = new kit::LXButton(frame);
  button->setImage(std::move(image));
  parent.addSubview(button);
  // Called by hand because no nib loads this button, and only after the image and the parent are
  // set.
  button->awakeFromNib();
  return button;
}

kit::QVButton* addTextButton(appkit::View& parent, const Rect& frame, const char* title) {
  auto* button = new kit::QVButton(frame);
  button->setTitle(title);
  parent.addSubview(button);
  button->awakeFromNib();
  return button;
}

kit::LXView* addGroup(appkit::View& parent, const Rect& frame) {
  auto* group = new kit::LXView(frame);
  parent.addSubview(group);
  return group;
}

void buildHeader(kit::LXView& root, SuperFilterToolbarViewPro& outlets) {
  outlets.smallSizeButton =
      addPictureButton(root, Rect(kMargin, 626, 18, 18), FilterToolbarIcons::smallSizeArrow(0));
  outlets.smallSizeButton->setIntValue(1);
  outlets.effectNameField = addLabel(root, Rect(kMargin + 26, 626, 240, 18), "", 13);
  QPointer<kit::LXButton>* tabs[] = {&outlets.adjustTabButton, &outlets.levelsTabButton,
                                     &outlets.sharpenTabButton, &outlets.shadowsTabButton};
  // The array must follow the order of the Tab values, since i serves as both index and tab. The
  // step of 260 / 3 spreads four 40-wide buttons from x 20 to 320, the same span as the sliders.
  for (int i = 0; i < 4; ++i) {
    const auto tab = SuperFilterTabIcons::Tab(i);
    *tabs[i] =
        addPictureButton(root, Rect(kMargin + i * 260.0 / 3, 586, 40, 28),
                         SuperFilterTabIcons::image(tab, tab == SuperFilterTabIcons::Adjust));
  }
}

void buildGroups(kit::LXView& root, SuperFilterToolbarViewPro& outlets) {
  outlets.adjustersView = addGroup(root, Rect(0, 80, SuperFilterToolbarViewPro::kWidth, 490));
  addSliderRows(*outlets.adjustersView, outlets,
                {{Slider::Red, "Red"},
                 {Slider::Green, "Green"},
                 {Slider::Blue, "Blue"},
                 {Slider::Contrast, "Contrast"},
                 {Slider::Saturation, "Saturation"},
                 {Slider::Hue, "Hue"},
                 {Slider::Temperature, "Temperature"},
                 {Slider::Brightness, "Brightness"},
                 {Slider::Exposure, "Exposure"}});
  // Before the shift, the top edge is 335 + 235 = 570, level with adjustersView at 80 + 490. The
  // groups overlap, so they are meant to be shown one at a time.
  const double groupY = 335 - SuperFilterToolbarViewPro::kGroupShift;
  outlets.shadowsView = addGroup(root, Rect(0, groupY, SuperFilterToolbarViewPro::kWidth, 235));
  addSliderRows(*outlets.shadowsView, outlets,
                {{Slider::ShadowsAmount, "Shadows"},
                 {Slider::ShadowsWidth, "Shadows Tonal Width"},
                 {Slider::HighlightsAmount, "Highlights"},
                 {Slider::HighlightsWidth, "Highlights Tonal Width"}});
  outlets.sharpenView = addGroup(root, Rect(0, groupY, SuperFilterToolbarViewPro::kWidth, 235));
  addSliderRows(*outlets.sharpenView, outlets,
                {{Slider::SharpenAmount, "Sharpen"},
                 {Slider::SharpenRadius, "Sharpen Radius"},
                 {Slider::Denoise, "Noise Reduction"},
                 {Slider::DenoiseRadius, "Noise Reduction Radius"}});
  // A child of the root, not of a group, although it lies within the groups' area: hiding a group
  // does not hide it or its title.
  outlets.autoAdjustHistogramButton = addTextButton(root, Rect(kMargin, 405, 64, 24), "Auto");
  outlets.autoAdjustHistogramTitle =
      addLabel(root, Rect(kMargin + 74, 409, 220, 16), "Auto levels", 11);
}

void buildButtons(kit::LXView& root, SuperFilterToolbarViewPro& outlets) {
  outlets.drawButton =
      addPictureButton(root, Rect(kMargin, 24, 26, 26), FilterToolbarIcons::drawMask());
  outlets.hideMaskButton =
      addPictureButton(root, Rect(kMargin + 32, 24, 26, 26), FilterToolbarIcons::hideMask(false));
  // Apply ends at 246 + 74 = 320, in line with the right edge of the sliders.
  outlets.cancelButton = addTextButton(root, Rect(166, 24, 74, 26), "Cancel");
  outlets.applyButton = addTextButton(root, Rect(246, 24, 74, 26), "Apply");
}

} // namespace

// The caller owns the returned root, while the outlets only point into its tree.
std::unique_ptr<kit::LXView> SuperFilterToolbarViewPro::build(SuperFilterToolbarViewPro& outlets) {
  auto root = std::make_unique<kit::LXView>(Rect(0, 0, kWidth, kHeight));
  buildHeader(*root, outlets);
  buildGroups(*root, outlets);
  buildButtons(*root, outlets);
  return root;
}

} // namespace app
