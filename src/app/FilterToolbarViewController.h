#pragma once

#include "app/FilterToolbarViewControllerDelegate.h"
#include "kit/LXButton.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <memory>
#include <string>

class PostProcess;
class PostProcessParameter;
class PostProcessesManager;

namespace app {

// The panel shown while an effect, frame or preset is previewed: the selection's name, up to
// two parameter sliders, mask painting and hide-mask buttons, Apply and Cancel (or, for a
// frame, a remove-frame button) and a button that collapses the panel to its title bar.
// Every command goes to the delegate (not owned). The parameters belong to the effect,
// which outlives the panel (effects live as long as the catalogue).
class FilterToolbarViewController : public appkit::ViewController {
public:
  static constexpr double kWidth = 270;
  static constexpr double kHeightTwoParameters = 225;
  static constexpr double kHeightOneParameter = 190;
  static constexpr double kHeightNoParameter = 130;
  static constexpr double kHeightFrame = 125;
  static constexpr int kBackgroundType = 4;
  static constexpr double kSmallSizeAnimationDuration = 0.15;
  static constexpr const char* kEffectsSidebarStateWasChangedNotification =
      "effectsSidebarStateWasChanged";

  FilterToolbarViewController() = default;
  ~FilterToolbarViewController() override;

  // The boolean "numbers" posted as the object of "effectsSidebarStateWasChanged": the
  // address of one of two constants, so observers may read it or compare it.
  static const bool* boolNumber(bool value);

  FilterToolbarViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(FilterToolbarViewControllerDelegate* delegate) { delegate_ = delegate; }
  // The manager whose mask the hide-mask button shows.
  PostProcessesManager& postProcessesManager() const;

  PostProcessParameter* param1() const { return param1_; }
  void setParam1(PostProcessParameter* parameter) { param1_ = parameter; }
  PostProcessParameter* param2() const { return param2_; }
  void setParam2(PostProcessParameter* parameter) { param2_ = parameter; }
  bool frameEffect() const { return frameEffect_; }
  void setFrameEffect(bool frame) { frameEffect_ = frame; }
  bool smallSize() const { return smallSize_; }
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);

  // The whole fill of a new selection as the main window sends it: crosshair, title,
  // parameters, frame flag, slider values and an immediate layout.
  void fillWithPostProcess(PostProcess& effect);
  void fillWithPresetNamed(const std::string& name);

  // Loads the parameters into the sliders (range, value, default, title).
  void updateSlidersParams();
  // Shows the rows and buttons the selection needs and sizes the panel.
  void validateSlidersAnimated(bool animated);
  void validateSliders() { validateSlidersAnimated(true); }
  // Collapses or expands from the small-size button's state (already toggled). A sender
  // (the user's click) also posts "effectsSidebarStateWasChanged"; pass nullptr when the
  // main window drives the collapse itself.
  void smallSizeClick(appkit::Control* sender);
  void setEnabledStateForButtons(bool enabled);
  // Follows the effect manager's hide-mask state and whether a mask exists.
  void hideMaskButtonStateWasChanged();

  // ---- actions --------------------------------------------------------------------------
  void firstSliderValueChanged();
  void secondSliderValueChanged();
  void applyButtonClick();
  void cancelButtonDidClick();
  void drawButtonClick();
  void hideMaskButtonClick();
  void removeFrameButtonDidClick();

  // ---- outlets (null until the view is loaded) -----------------------------------------
  kit::QVSlider* firstSlider() const { return firstSlider_; }
  kit::QVSlider* secondSlider() const { return secondSlider_; }
  appkit::TextField* firstSliderTitle() const { return firstSliderTitle_; }
  appkit::TextField* secondSliderTitle() const { return secondSliderTitle_; }
  kit::QVButton* cancelButton() const { return cancelButton_; }
  kit::LXButton* applyButton() const { return applyButton_; }
  // Two-state: its integer value is the state (on: expanded); the click toggles it.
  kit::LXButton* smallSizeButton() const { return smallSizeButton_; }
  // The angle the small-size button's arrow is turned to: 0 expanded, 180 collapsed.
  double smallSizeButtonRotation() const { return smallSizeRotation_; }
  appkit::TextField* filterNameTextField() const { return filterNameTextField_; }
  appkit::ImageView* crosshairImageView() const { return crosshairImageView_; }
  kit::LXButton* drawButton() const { return drawButton_; }
  // Two-state like the small-size button (on: the mask is hidden).
  kit::LXButton* hideMaskButton() const { return hideMaskButton_; }
  kit::LXButton* removeFrameButton() const { return removeFrameButton_; }

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  void awakeFromNib();
  void buildHeader(appkit::View& root);
  void buildSliderRow(appkit::View& root, double top, QPointer<kit::QVSlider>& slider,
                      QPointer<appkit::TextField>& title, void (FilterToolbarViewController::*)());
  void buildButtons(appkit::View& root);
  void loadParameter(PostProcessParameter* parameter, kit::QVSlider* slider,
                     appkit::TextField* title, bool first);
  double panelHeight() const;
  void layoutFrameButtons();
  void layoutEffectButtons(bool animated);
  void turnSmallSizeButton(double degrees);
  void runSmallSizeAnimation(bool animatedLayout, double nameAlpha);

  FilterToolbarViewControllerDelegate* delegate_ = nullptr;
  PostProcessParameter* param1_ = nullptr;
  PostProcessParameter* param2_ = nullptr;
  bool frameEffect_ = false;
  bool smallSize_ = false;
  double smallSizeRotation_ = 0;
  std::string title_;
  foundation::ObserverToken hideMaskObserver_;

  QPointer<kit::QVSlider> firstSlider_, secondSlider_;
  QPointer<appkit::TextField> firstSliderTitle_, secondSliderTitle_;
  QPointer<kit::QVButton> cancelButton_;
  QPointer<kit::LXButton> applyButton_, smallSizeButton_, drawButton_, hideMaskButton_;
  QPointer<kit::LXButton> removeFrameButton_;
  QPointer<appkit::TextField> filterNameTextField_;
  QPointer<appkit::ImageView> crosshairImageView_;
};

} // namespace app
