#pragma once

#include "app/DSSUISliderDelegate.h"
#include "app/HistogramSlider.h"
#include "app/HistogramTables.h"
#include "app/SuperFilterTabIcons.h"
#include "app/SuperFilterToolbarViewControllerDelegate.h"
#include "app/SuperFilterToolbarViewPro.h"
#include "engine/PostProcess.h"
#include "platform/appkit/ViewController.h"

#include <array>
#include <functional>
#include <string>

class PostProcessesManager;

namespace app {

// The panel of the adjustments tool: seventeen sliders for colour, tone, shadows and
// highlights, detail and exposure, the levels view with the photo's histogram, four tabs
// that switch between the slider groups, and Apply, Cancel, Draw and Hide-mask buttons.
// It edits the twenty parameters of one adjustments effect but never writes them: each
// change sets `activeSlider` to the control's code and tells the delegate, which copies
// the control's value into the parameter and renders a preview.
class SuperFilterToolbarViewController : public appkit::ViewController, public DSSUISliderDelegate {
public:
  using Slider = SuperFilterToolbarViewPro::Slider;
  // Codes of activeSlider (1 to 20).
  enum Code : int {
    kCodeRed = 1,
    kCodeGreen,
    kCodeBlue,
    kCodeContrast,
    kCodeSaturation,
    kCodeHue,
    kCodeTemperature,
    kCodeShadowsAmount,
    kCodeShadowsWidth,
    kCodeHighlightsAmount,
    kCodeHighlightsWidth,
    kCodeLevelsLow,
    kCodeLevelsHigh,
    kCodeBrightness,
    kCodeSharpenAmount,
    kCodeSharpenRadius,
    kCodeExposure,
    kCodeDenoise,
    kCodeDenoiseRadius,
    kCodeGamma,
  };
  static constexpr int kFirstTag = 20;
  static constexpr float kGammaMin = 0.05f, kGammaMax = 0.95f;
  static constexpr double kLevelsLowDefault = 5, kLevelsHighDefault = 294;

  SuperFilterToolbarViewController();
  ~SuperFilterToolbarViewController() override;

  SuperFilterToolbarViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(SuperFilterToolbarViewControllerDelegate* delegate) { delegate_ = delegate; }
  // The main window's compare button (enabled or not); none unless set.
  void setCompareButtonEnabler(std::function<void(bool)> enabler) {
    compareButtonEnabler_ = std::move(enabler);
  }

  // Shows the title in the effect-name field as well.
  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }
  const PostProcess::ParameterList& params() const { return params_; }
  void setParams(PostProcess::ParameterList params) { params_ = std::move(params); }

  // Ranges, values and double-click defaults from the parameters' current values.
  void validateSliders();
  // Compare, Apply, Cancel, Draw and Hide-mask by whether a parameter is off its default.
  void validateButtons();
  // Whether a control stands off its parameter's default (the denoise radius and the
  // gamma are not compared).
  bool filterParamsNotDefault() const;
  // Sliders back to their parameters' defaults without actions; the parameters, the
  // denoise radius and the levels are left alone.
  void restoreDefaults();
  void disableApplyCancel(bool disable);
  // Counts the delegate's image again and redraws the curves.
  void reloadHistogram();

  int activeSlider() const { return activeSlider_; }
  bool smallSize() const { return smallSize_; }
  float m_gammaSliderPositionBetweenBoundsSliders() const { return gammaFraction_; }
  HistogramSlider* histogramSlider() const { return histogramSlider_; }
  const HistogramTables& histogramTables() const { return tables_; }

  // For the delegate: the parameter a code drives (-1 for none) and the control's value.
  static int parameterIndexForCode(int code);
  double controlValueForCode(int code) const;

  // ---- outlets ------------------------------------------------------------------------
  kit::QVSlider* slider(Slider which) const { return outlets_.sliders[std::size_t(which)]; }
  kit::QVSlider* redColorSlider() const { return slider(Slider::Red); }
  kit::QVSlider* greenColorSlider() const { return slider(Slider::Green); }
  kit::QVSlider* blueColorSlider() const { return slider(Slider::Blue); }
  kit::QVSlider* contrastSlider() const { return slider(Slider::Contrast); }
  kit::QVSlider* saturationSlider() const { return slider(Slider::Saturation); }
  kit::QVSlider* hueSlider() const { return slider(Slider::Hue); }
  kit::QVSlider* temperatureSlider() const { return slider(Slider::Temperature); }
  kit::QVSlider* shadowsAmountSlider() const { return slider(Slider::ShadowsAmount); }
  kit::QVSlider* shadowsWidthSlider() const { return slider(Slider::ShadowsWidth); }
  kit::QVSlider* highlightsAmountSlider() const { return slider(Slider::HighlightsAmount); }
  kit::QVSlider* highlightsWidthSlider() const { return slider(Slider::HighlightsWidth); }
  kit::QVSlider* brightnessSlider() const { return slider(Slider::Brightness); }
  kit::QVSlider* sharpenAmountSlider() const { return slider(Slider::SharpenAmount); }
  kit::QVSlider* sharpenRaduisSlider() const { return slider(Slider::SharpenRadius); }
  kit::QVSlider* exposureSlider() const { return slider(Slider::Exposure); }
  kit::QVSlider* denoiseSlider() const { return slider(Slider::Denoise); }
  kit::QVSlider* denoiseRadiusSlider() const { return slider(Slider::DenoiseRadius); }
  const SuperFilterToolbarViewPro& outlets() const { return outlets_; }

  // ---- actions --------------------------------------------------------------------------
  void firstSliderValueChanged();
  void secondSliderValueChanged();
  void slider3ValueChanged();
  void slider4ValueChanged();
  void slider5ValueChanged();
  void slider6ValueChanged();
  void slider7ValueChanged();
  void slider8ValueChanged();
  void slider9ValueChanged();
  void slider10ValueChanged();
  void slider11ValueChanged();
  void slider12ValueChanged();
  // Sharpening first turns noise reduction off, and noise reduction sharpening.
  void slider13ValueChanged();
  void slider14ValueChanged();
  void exposureSliderValueChanged();
  void denoiseSliderValueChanged();
  void slider16ValueChanged();

  void applyButtonClick();
  void cancelButtonDidClick();
  void drawButtonClick();
  void hideMaskButtonClick();
  void adjustTabButtonClick();
  void levelsTabButtonClick();
  void sharpenTabButtonClick();
  void shadowsTabButtonClick();
  void smallSizeClick();
  // Prints the first and last bins where a colour channel counts more than 100 pixels.
  void autoAdjustButtonClick();

  // ---- levels callbacks -----------------------------------------------------------------
  void dssUISlider(DSSUISlider& slider, std::uint64_t index) override;
  void dssuisliderValueDidChangedForButtonWithIndex(DSSUISlider& slider,
                                                    std::uint64_t index) override;
  void updatePositionOfGammaSliderWithHighBoundVal(double high, double low, int mode);

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  struct Row;
  static const std::array<Row, 17>& rows();
  void awakeFromNib();
  void connectActions();
  void build_histogram_table();
  PostProcessParameter* parameter(int index) const;
  // The parameter's default, or the slider's own value when there is no such parameter.
  double parameterDefault(int index, double fallback) const;
  bool sliderOffDefault(Slider which, int parameterIndex) const;
  void setSliderValue(Slider which, double value);
  void sendChange(int code);
  void resetNoiseReduction();
  void resetSharpening();
  void selectTab(SuperFilterTabIcons::Tab tab);
  void showTab(SuperFilterTabIcons::Tab tab, bool on);
  void setSmallSize(bool collapsed);
  PostProcessesManager& postProcessesManager() const;
  std::pair<double, double> boundPositions(double low, double high) const;
  void normalizeGammaValue();

  SuperFilterToolbarViewControllerDelegate* delegate_ = nullptr;
  std::function<void(bool)> compareButtonEnabler_;
  PostProcess::ParameterList params_;
  SuperFilterToolbarViewPro outlets_;
  QPointer<HistogramSlider> histogramSlider_;
  HistogramTables tables_;
  std::string title_;
  int activeSlider_ = 0;
  bool smallSize_ = false;
  float gammaFraction_ = 0.5f;
  float gammaWorkingCopy_ = 0.5f;
  bool noNeedReloadPreview_ = false;
};

} // namespace app
