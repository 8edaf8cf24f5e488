#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/Font.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class QLineEdit;

namespace appkit {
class ImageView;
} // namespace appkit

namespace kit {

class LXTextView;

class LXTextViewTextDelegate {
public:
  virtual ~LXTextViewTextDelegate() = default;
  // After every change of the text.
  virtual void textDidChangeInTextView(LXTextView& textView) = 0;
  // A password typed or pasted past kMaxPasswordLength was cut there; the user should know.
  virtual void textViewDidCutPassword(LXTextView& textView) {}
  // Bounds for the slider-value style ("kMinValue", "kMaxValue", "kShowNegativeValue"),
  // asked each time the view takes focus; nothing when the delegate has none.
  virtual std::optional<foundation::Value> getParamsDictionaryForSlider() { return std::nullopt; }
};

// The single-line text entry of the skinned interface, drawn over a three-part skin: plain
// text, a bounded integer, a search bar, long text or a slider's value. In password mode
// it shows bullets and keeps the typed text aside. Every edit, typed or pasted, is vetted
// before it is made. Drawn in flipped space, as text is.
class LXTextView : public appkit::View {
public:
  enum Style : unsigned { Plain = 0, Integer = 1, SearchBar = 2, LongText = 3, SliderValue = 4 };
  // UTF-16 positions, as the text's characters are counted.
  struct Range {
    int location = 0;
    int length = 0;
  };

  static constexpr const char* kStartIntValueUserDidChangeNotification =
      "LXTextViewStartIntValueUserDidChange";
  static constexpr const char* kResignFirstResponderNotification =
      "resignFirstResponderFromNotification";
  static constexpr const char* kMinValueKey = "kMinValue";
  static constexpr const char* kMaxValueKey = "kMaxValue";
  static constexpr const char* kShowNegativeValueKey = "kShowNegativeValue";
  static constexpr const char* kSkinLeft = "text_left";
  static constexpr const char* kSkinCenter = "text_center";
  static constexpr const char* kSkinRight = "text_right";
  static constexpr const char* kHighlightSuffix = "_hl";
  static constexpr const char* kSearchImage = "search_btn";
  static constexpr const char* kClearImage = "close_btn";
  static constexpr double kSkinHeight = 23;
  // A password field takes far more than any real password: the plain limit would cut it.
  static constexpr int kMaxPasswordLength = 1024;

  explicit LXTextView(const appkit::Rect& frame = {});
  ~LXTextView() override;

  unsigned style() const { return style_; }
  // Rebuilds the interior; call right after creating the view.
  void setStyle(unsigned style);

  int64_t minIntValue() const { return minIntValue_; }
  void setMinIntValue(int64_t value);
  int64_t maxIntValue() const { return maxIntValue_; }
  void setMaxIntValue(int64_t value);
  int64_t startIntValue() const { return startIntValue_; }
  void setStartIntValue(int64_t value);
  // The start value, as decimal text.
  std::string stringValue() const;
  void setStringValue(const std::string& value);

  // The text shown (bullets in password mode); setting it vets nothing.
  std::string string() const { return text_.toStdString(); }
  void setString(const std::string& text);

  const std::optional<appkit::Font>& font() const { return font_; }
  void setFont(std::optional<appkit::Font> font);
  const appkit::Color& textColor() const { return textColor_; }
  void setTextColor(const appkit::Color& color);
  void setSelectable(bool selectable);

  bool sequired() const { return sequired_; }
  void setSequired(bool value) { sequired_ = value; }
  std::string originalPassword() const { return originalPassword_.toStdString(); }
  void setOriginalPassword(const std::string& password);
  // The password's UTF-8 bytes in Base64; empty without a password.
  std::string cryptedPassword() const;
  void setCryptedPassword(const std::string& base64);

  void clearSearchField();

  LXTextViewTextDelegate* textDelegate() const { return textDelegate_; }
  void setTextDelegate(LXTextViewTextDelegate* delegate) { textDelegate_ = delegate; }
  const std::optional<foundation::Value>& paramsForSliderString() const { return params_; }
  void setParamsForSliderString(std::optional<foundation::Value> params);
  // The search bar has focus.
  bool isSelected() const { return isSelected_; }
  appkit::Control* closeButton() const;

  // ---- editing, as the user does it ---------------------------------------------------
  // Whether a proposed replacement may be made (nothing: an attribute change).
  bool shouldChangeTextInRange(Range range, const std::optional<std::string>& replacement);
  // Whether `candidate` is an acceptable text for the style (may correct the text).
  bool isCorrectedString(const std::string& candidate);
  // Vets the edit, makes it and reports the change; false when refused.
  bool replaceCharactersAsUser(Range range, const std::string& replacement);
  // Replaces the selection as typing does.
  bool insertText(const std::string& text);
  Range selectedRange() const;
  void setSelectedRange(Range range);

  // ---- focus ------------------------------------------------------------------------
  bool acceptsFirstResponder() const override { return true; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  // The Tab key never moves into the view.
  bool canBecomeKeyView() const { return false; }

  bool isFlipped() const override { return true; }
  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void didChangeText();
  void buildSearchBar();
  void updateClearButton();
  void layoutEditor();
  void applyTypingAttributes();
  void showText(const QString& text);
  void endEditing();
  bool handleEditorKey(QKeyEvent* event);
  void postStartValueChangeLater();
  void postStartValueChange();
  void selectAllLater();
  int sliderMin() const;
  int sliderMax() const;
  bool sliderShowsNegative() const;
  bool commitIntegerText();
  QString replacementThatFits(Range range, const QString& replacement) const;

  unsigned style_ = Plain;
  int64_t minIntValue_ = 1;
  int64_t maxIntValue_ = 50000;
  int64_t startIntValue_ = 500;
  std::optional<appkit::Font> font_;
  appkit::Color textColor_{0.682, 0.682, 0.682, 1};
  bool selectable_ = true;
  bool sequired_ = false;
  QString originalPassword_;
  std::optional<foundation::Value> params_;
  LXTextViewTextDelegate* textDelegate_ = nullptr;
  bool isSelected_ = false;
  double insetWidth_ = 0;
  double insetHeight_ = 0;
  QString text_;
  QLineEdit* editor_ = nullptr;
  QPointer<appkit::Control> clearButton_;
  QPointer<appkit::ImageView> searchIcon_;
  foundation::ObserverToken outsideClickObserver_;
};

} // namespace kit
