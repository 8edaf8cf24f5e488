#pragma once

#include "kit/QVSliderValueFieldDelegate.h"
#include "platform/appkit/View.h"
#include "platform/foundation/NotificationCenter.h"

#include <string>

namespace appkit {
class TextField;
}

namespace kit {

// The small editable number inside a slider: a skinned well with a centred integer that
// the user types over. Each edit and the end of editing go to the delegate.
class QVSliderValueField : public appkit::View {
public:
  static constexpr const char* kInputLeftImage = "slider_input_left";
  static constexpr const char* kInputCenterImage = "slider_input_center";
  static constexpr const char* kInputRightImage = "slider_input_right";
  static constexpr const char* kEditingEndedNotification = "LXTextViewStartIntValueUserDidChange";

  // What may be typed: the integer is clamped into [minValue, maxValue] when editing ends,
  // and a leading "-" is accepted only with `showNegativeValue`.
  struct TypingBounds {
    double minValue = 0;
    double maxValue = 0;
    bool showNegativeValue = false;
  };

  explicit QVSliderValueField(const appkit::Rect& frame);

  QVSliderValueFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(QVSliderValueFieldDelegate* delegate) { delegate_ = delegate; }
  bool isEditable() const { return editable_; }

  std::string stringValue() const;
  void setStringValue(const std::string& value);

  TypingBounds getParamsDictionaryForSlider() const;

  // From the text field: every edit, and the end of editing with a new value.
  void textDidChangeInTextView();
  void editingDidEnd();

  // The integer at the start of `text` (after blanks, with an optional sign); 0 when
  // there is none. Saturates instead of overflowing.
  static long long integerValueOfText(const std::string& text);

private:
  void sendFinishedValue();

  appkit::TextField* valueTextField_ = nullptr;
  QVSliderValueFieldDelegate* delegate_ = nullptr;
  bool editable_ = true;
  bool editedSinceLastEnd_ = false;
  foundation::ObserverToken editingEndedObserver_;
};

} // namespace kit
