#pragma once

#include "kit/LXButton.h"
#include "kit/LXView.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"

#include <QPointer>

#include <array>
#include <memory>

namespace app {

// The layout of the adjustments panel and its outlets. The panel is 340 × 660 points; the
// shadows and sharpen groups lie 235 points below their place, and the panel moves them up.
struct SuperFilterToolbarViewPro {
  enum class Slider {
    Red,
    Green,
    Blue,
    Contrast,
    Saturation,
    Hue,
    Temperature,
    ShadowsAmount,
    ShadowsWidth,
    HighlightsAmount,
    HighlightsWidth,
    Brightness,
    SharpenAmount,
    SharpenRadius,
    Exposure,
    Denoise,
    DenoiseRadius,
  };
  static constexpr std::size_t kSliderCount = 17;
  static constexpr double kWidth = 340, kHeight = 660;
  static constexpr double kGroupShift = 235;

  std::array<QPointer<kit::QVSlider>, kSliderCount> sliders;
  QPointer<kit::QVButton> applyButton, cancelButton;
  QPointer<kit::LXButton> adjustTabButton, levelsTabButton, sharpenTabButton, shadowsTabButton;
  QPointer<kit::LXButton> drawButton, hideMaskButton, smallSizeButton;
  QPointer<kit::QVButton> autoAdjustHistogramButton;
  QPointer<appkit::TextField> autoAdjustHistogramTitle, effectNameField;
  QPointer<appkit::View> adjustersView;
  QPointer<kit::LXView> shadowsView, sharpenView;
  // Optional: the layout has none.
  QPointer<appkit::ImageView> gammaSliderImageView;

  // Builds the panel; the outlets point into the returned view.
  static std::unique_ptr<kit::LXView> build(SuperFilterToolbarViewPro& outlets);
};

} // namespace app
