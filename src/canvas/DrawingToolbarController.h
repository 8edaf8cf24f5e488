#pragma once

#include "canvas/DrawingToolbarControllerDelegate.h"
#include "kit/LXButton.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <array>
#include <memory>

namespace canvas {

// The bottom toolbar of the mask painter: brush size, softness and opacity sliders with a
// live brush preview, twelve brush presets, paint / erase / hand modes, the mask overlay,
// invert, clear and recent-mask commands, and Apply and Cancel. It paints nothing itself:
// every control becomes a call of the delegate (not owned).
class DrawingToolbarController : public appkit::ViewController {
public:
  // Our own art for the toolbar's buttons (pictures "<name>" and "<name>_on").
  static constexpr const char* kPaintButtonImage = "drawing_paint";
  static constexpr const char* kEraseButtonImage = "drawing_erase";
  static constexpr const char* kHandButtonImage = "drawing_hand";
  static constexpr const char* kShowMaskButtonImage = "drawing_show_mask";
  static constexpr const char* kInvertButtonImage = "drawing_invert";
  static constexpr const char* kClearButtonImage = "drawing_clear";
  static constexpr const char* kRecentMaskButtonImage = "drawing_recent_mask";
  static constexpr const char* kPresetButtonImagePrefix = "drawing_preset_";
  static constexpr const char* kPreviewWellImage = "drawing_preview_well";
  static constexpr const char* kOnSuffix = "_on";

  static constexpr int kPresetCount = 12;
  struct BrushPreset {
    double size, softness, opacity;
  };
  static const std::array<BrushPreset, kPresetCount> kPresets;

  static constexpr double kMinBrushSize = 10, kMaxBrushSize = 200, kDefaultBrushSize = 60;
  static constexpr double kMinSoftness = 0, kMaxSoftness = 100, kDefaultSoftness = 100;
  static constexpr double kMinOpacity = 0.01, kMaxOpacity = 1, kDefaultOpacity = 1;
  static constexpr double kToolbarHeight = 64;
  // The narrowest toolbar that shows every control apart: the sliders give way first.
  static double minimumWidth();

  DrawingToolbarController() = default;
  ~DrawingToolbarController() override;

  DrawingToolbarControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(DrawingToolbarControllerDelegate* delegate) { delegate_ = delegate; }

  // ---- called from outside ------------------------------------------------------------
  // Sends the three slider values (opacity as it stands) and redraws the preview.
  void validateAllBrushes();
  // Takes a size within the slider's range, tells the delegate and redraws the preview;
  // presets stay as they are. Sizes out of range are ignored.
  void setBrushSize(double size);
  void selectPresetIndex(int index);
  void validateBrushPreview();
  void validatePresetsPreview();
  void keyDown(const appkit::Event& event);
  void switchPaintErase();
  void showHideMask();

  // ---- actions ------------------------------------------------------------------------
  void applyButtonClick();
  void cancelButtonDidClick();
  void invertMaskButtonClick();
  void clearMaskButtonClick();
  void showMaskButtonClick(kit::LXButton& button);
  void drawMaskButtonClick();
  void eraseMaskButtonClick();
  void movingImageButtonClick();
  void brushSliderValueChanged();
  void softnessSliderValueChanged();
  void opacitySliderValueChanged();
  void recentMaskDidClick();
  void presetButtonClick(kit::LXButton& button);

  // ---- outlets (null until the view is loaded) ----------------------------------------
  kit::QVSlider* brushSizeSlider() const { return brushSizeSlider_; }
  kit::QVSlider* softnessSlider() const { return softnessSlider_; }
  kit::QVSlider* opacitySlider() const { return opacitySlider_; }
  kit::LXButton* eraseMaskButton() const { return eraseMaskButton_; }
  kit::LXButton* drawMaskButton() const { return drawMaskButton_; }
  kit::LXButton* movingImageButton() const { return movingImageButton_; }
  kit::LXButton* showMaskButton() const { return showMaskButton_; }
  kit::LXButton* invertMaskButton() const { return invertMaskButton_; }
  kit::LXButton* clearMaskButton() const { return clearMaskButton_; }
  kit::LXButton* recentMaskButton() const { return recentMaskButton_; }
  kit::LXButton* presetButton(int index) const;
  appkit::ImageView* brushPreviewImageView() const { return brushPreviewImageView_; }
  kit::QVButton* applyButton() const { return applyButton_; }
  kit::QVButton* cancelButton() const { return cancelButton_; }

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  void awakeFromNib();
  void setUpSlider(kit::QVSlider& slider, double min, double max, double value, bool realValue);
  void setMode(kit::LXButton* on);
  void switchPresetsOff();
  void sendSliderValues();
  // Places the sliders and presets for the toolbar's width (Apply and Cancel keep to the
  // right edge).
  void layoutForWidth(double width);

  DrawingToolbarControllerDelegate* delegate_ = nullptr;
  QPointer<kit::QVSlider> brushSizeSlider_, softnessSlider_, opacitySlider_;
  std::array<QPointer<appkit::TextField>, 3> sliderCaptions_;
  foundation::ObserverToken frameObserver_;
  QPointer<kit::LXButton> eraseMaskButton_, drawMaskButton_, movingImageButton_;
  QPointer<kit::LXButton> showMaskButton_, invertMaskButton_, clearMaskButton_;
  QPointer<appkit::ImageView> brushPreviewImageView_;
  std::array<QPointer<kit::LXButton>, kPresetCount> presetButtons_;
  QPointer<kit::LXButton> recentMaskButton_;
  QPointer<kit::QVButton> applyButton_, cancelButton_;
  QPointer<appkit::View> backgroundView_;
};

} // namespace canvas
