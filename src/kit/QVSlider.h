#pragma once

#include "kit/QVSliderValueField.h"
#include "kit/QVSliderValueFieldDelegate.h"
#include "platform/appkit/Control.h"
#include "platform/appkit/Cursor.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

namespace kit {

// The skinned horizontal slider of the parameter panels: from the left a three-piece track
// with its knob, a minus button, an optional value field and a plus button. It keeps its
// own model (range, value, default) and shows the value either as it is or as an integer
// on a display scale (0 to 100 by default, centred on 0 with negative display).
// The action is sent when the user lets go, and while dragging the knob when continuous.
class QVSlider : public appkit::Control, public QVSliderValueFieldDelegate {
public:
  static constexpr const char* kTrackLeft = "adjuster_bar_left";
  static constexpr const char* kTrackCenter = "adjuster_bar_center";
  static constexpr const char* kTrackRight = "adjuster_bar_right";
  static constexpr const char* kTrackLeftHovered = "adjuster_bar_on_left";
  static constexpr const char* kTrackCenterHovered = "adjuster_bar_on_center";
  static constexpr const char* kTrackRightHovered = "adjuster_bar_on_right";
  static constexpr const char* kKnob = "adjuster_tumb";
  static constexpr const char* kKnobHeld = "adjuster_tumb_on";
  static constexpr const char* kMinus = "minus";
  static constexpr const char* kMinusPressed = "minus_on";
  static constexpr const char* kPlus = "plus";
  static constexpr const char* kPlusPressed = "plus_on";
  // 2^63: no value to restore on a double click.
  static constexpr double kNoDefaultValue = 9223372036854775808.0;
  static constexpr double kRepeatInterval = 0.1;
  static constexpr double kTrackPressDelay = 0.3;

  explicit QVSlider(const appkit::Rect& frame = {});

  // Rebuilds every subview and resets the model to 0…1 at 0.5, no default, scale 100.
  void validateSlider();

  // ---- model ----------------------------------------------------------------------------
  double minValue() const override { return minValue_; }
  double maxValue() const override { return maxValue_; }
  double curentValue() const override { return Control::doubleValue(); }
  double defaultValue() const { return defaultValue_; }
  std::uint64_t maxValueRange() const override { return maxValueRange_; }
  // Store only; owners follow with setDoubleValue and validateKnobPositionAnimated.
  void setMinValue(double value) { minValue_ = value; }
  void setMaxValue(double value) { maxValue_ = value; }
  void setDefaultValue(double value) { defaultValue_ = value; }
  void setMaxValueRange(std::uint64_t range) { maxValueRange_ = range; }
  // Clamps, stores and moves the knob (animated); nothing for the stored value. No action.
  void setDoubleValue(double value) override;
  double validateDoubleValue(double value) const;

  // The display number of a model value and the model value of a display number.
  long getValueInPerscentsFromValue(double value) const;
  double getValueFromPerscent(double percent) const;
  // The text the value field shows for the current value.
  std::string displayText() const;
  // The model value under x (in the slider's coordinates).
  double valueForXPosition(double x) const;

  void validateKnobPositionAnimated(bool animated);
  void validateValueLabel();

  // One step of a thirtieth of the range; a held button repeats it every 0.1 s.
  void increase();
  void decrease();
  void increaseButtonClick();
  void decreaseButtonClick();

  // ---- display ---------------------------------------------------------------------------
  bool isShowNegativeValue() const override { return showNegativeValue_; }
  void setShowNegativeValue(bool value) { showNegativeValue_ = value; }
  bool isShowRealValue() const override { return showRealValue_; }
  // Switching real display off rebuilds the slider.
  void setShowRealValue(bool value);
  bool isHiddenBackground() const { return hiddenBackground_; }
  void setHiddenBackground(bool hidden);
  void setSliderBarSelected(bool selected);
  void setKnobSelected();
  bool isKnobSelected() const { return knobSelected_; }
  void validateTumbImage();
  void validateSliderTiles();
  bool isChangingContinue() const;

  // Set before validateSlider (as the window file does).
  void setDecreaseButtonImageName(std::string name) { decreaseImage_ = std::move(name); }
  void setIncreaseButtonImageName(std::string name) { increaseImage_ = std::move(name); }
  void setDecreaseButtonImageNameSelected(std::string name) { decreaseImageOn_ = std::move(name); }
  void setIncreaseButtonImageNameSelected(std::string name) { increaseImageOn_ = std::move(name); }
  const std::string& valueTextFieldFormat() const { return valueTextFieldFormat_; }
  void setValueTextFieldFormat(std::string format) { valueTextFieldFormat_ = std::move(format); }
  const std::optional<double>& valueTextFieldWidthNumber() const { return valueFieldWidth_; }
  void setValueTextFieldWidthNumber(std::optional<double> width) { valueFieldWidth_ = width; }
  void setAdjusterBarAdditionalImageName(std::string name) { overlayImage_ = std::move(name); }
  appkit::Cursor::Ref selectionCursor() const { return selectionCursor_; }
  void setSelectionCursor(appkit::Cursor::Ref cursor) { selectionCursor_ = std::move(cursor); }
  // The caption beside the slider: white while the pointer is over the track.
  appkit::TextField* delegate() const { return caption_; }
  void setDelegate(appkit::TextField* caption) { caption_ = caption; }

  // Subviews, for owners and tests (null until validateSlider).
  QVSliderValueField* valueLabel() const { return valueLabel_; }
  appkit::ImageView* knob() const { return knob_; }
  appkit::View* sliderBar() const { return sliderBar_; }
  appkit::ImageView* increaseButton() const { return increaseButton_; }
  appkit::ImageView* decreaseButton() const { return decreaseButton_; }

  // ---- typed values ----------------------------------------------------------------------
  void textFieldValueWasChangedTo(long long value) override;
  void textFieldValueChangingWasFinished(long long value) override;

  // A slider made narrower or wider lays its parts out again for its new width.
  void resizeSubviewsWithOldSize(appkit::Size oldSize) override;

  // ---- mouse -----------------------------------------------------------------------------
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;

private:
  enum class Stepper { None, Increase, Decrease };

  enum class KeepValueField { No, Yes };
  void buildParts(KeepValueField keep = KeepValueField::No);

  void removeBuiltSubviews(KeepValueField keep = KeepValueField::No);
  void buildValueField(double width);
  appkit::ImageView* buildButton(const appkit::Rect& frame, std::string& name,
                                 std::string& selected, const char* defaultName,
                                 const char* defaultSelected);
  void buildTrack(double width);
  void storeValue(double value);
  void setValueFromPointer(const appkit::Event& event, bool animated);
  void step(Stepper stepper);
  void stepperClick(Stepper stepper);
  appkit::ImageView* buttonFor(Stepper stepper) const;
  const std::string& buttonImage(Stepper stepper, bool pressed) const;
  void showButtonImage(Stepper stepper, bool pressed);
  void armKnobAfterDelay();
  void releaseSelectionCursor();
  void applyValue(long long typed);

  QPointer<appkit::ImageView> increaseButton_, decreaseButton_;
  QPointer<appkit::View> sliderBar_;
  QPointer<appkit::ImageView> leftTile_, centerTile_, rightTile_;
  QPointer<QVSliderValueField> valueLabel_;
  QPointer<appkit::ImageView> knob_;
  double minValue_ = 0;
  double maxValue_ = 1;
  double defaultValue_ = kNoDefaultValue;
  bool knobSelected_ = false;
  bool sliderSelected_ = false;
  Stepper heldStepper_ = Stepper::None;
  bool pausedIncreasing_ = false;
  bool showNegativeValue_ = true;
  bool showRealValue_ = false;
  bool hiddenBackground_ = false;
  std::uint64_t maxValueRange_ = 100;
  std::string decreaseImage_, increaseImage_, decreaseImageOn_, increaseImageOn_;
  std::string valueTextFieldFormat_ = "%.f";
  std::optional<double> valueFieldWidth_;
  std::string overlayImage_;
  appkit::Cursor::Ref selectionCursor_;
  bool isNeedSetDoubleValueWithoutValidation_ = false;
  QPointer<appkit::TextField> caption_;
  int trackingTag_ = -1;
};

} // namespace kit
