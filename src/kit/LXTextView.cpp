/*
 * Puts a single-line Qt editor on a skinned background and checks edits before they show. An event
 * filter catches the editor's keys and turns typing, deleting and pasting into
 * replaceCharactersAsUser, which trims the text, asks shouldChangeTextInRange, shows the result
 * and reports it. text_ mirrors what the editor shows, and showText sets both. In a secured field
 * that text is bullets, while originalPassword_ holds the real characters at the same positions.
 * The style picks the limits and what happens to a number when focus comes and goes;
 * startIntValue_ is the number last accepted.
 */
#include "kit/LXTextView.h"

#include "platform/appkit/Control.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/PartImages.h"
#include "platform/appkit/QtBridge.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Utf8.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <climits>
#include <vector>

namespace kit {

namespace {

const QChar kBullet(0x25CF);
// This limit and the next two are exclusive: the longest accepted texts have 31 and 75 characters,
// and an integer has at most 5 digits.
constexpr int kPlainLimit = 32;
constexpr int kLongLimit = 76;
constexpr int kIntegerDigitsLimit = 6;
constexpr double kDefaultFontSize = 13;
const appkit::Color kDefaultTextColor{0.682, 0.682, 0.682, 1};
const appkit::Color kSelectionColor{0.31, 0.31, 0.31, 1};
// This key and the next name delayed calls, so that a pending one can be cancelled by its key.
const char* const kSelectAllKey = "selectAll";
const char* const kPostKey = "postStartValue";
constexpr double kPostDelay = 0.1;

// The leading integer of a text as a 64-bit value (optional spaces and sign, then digits;
// 0 when there are none), saturated at the type's limits.
int64_t integerValue(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i].isSpace())
    ++i;
  bool negative = false;
  // The index moves past either sign, but only a minus sets the flag. "-12ab" gives -12 and "ab"
  // gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i].unicode() - '0';
    // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
    // digit 7 still fits and gives INT64_MAX exactly; a digit 8 saturates.
    if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int intValue(const QString& text) {
  // Clamps instead of wrapping: "99999999999" becomes 2147483647.
  return int(std::clamp<int64_t>(integerValue(text), INT_MIN, INT_MAX));
}

bool onlyDigits(const QString& text) {
  // Empty text passes, so a number can be deleted completely before a new one is typed.
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

bool onlyDigitsAndMinus(const QString& text) {
  // Accepts a minus at any position; shouldChangeTextInRange checks where it is typed.
  return std::all_of(text.begin(), text.end(),
                     [](QChar c) { return c == '-' || (c >= '0' && c <= '9'); });
}

// The search bar's clear button: a picture that clicks like a borderless button.
class ClearButton : public appkit::Control {
public:
  explicit ClearButton(const appkit::Rect& frame) : appkit::Control(frame) {}
  void drawRect(const appkit::Rect&, appkit::GraphicsContext& context) override {
    if (auto image = appkit::imageNamed(LXTextView::kClearImage))
      context.drawImage(*image, bounds(), {}, appkit::CompositingOperation::SourceOver,
                        isHighlighted() ? 0.6 : 1.0, true);
  }
  void mouseDown(const appkit::Event&) override {
    setHighlighted(true);
    setNeedsDisplay();
  }
  // The highlight stays on during a drag, even outside the button; only the place of the release
  // decides.
  void mouseDragged(const appkit::Event&) override {}
  void mouseUp(const appkit::Event& event) override {
    setHighlighted(false);
    setNeedsDisplay();
    if (bounds().contains(convertPointFromView(event.locationInWindow(), nullptr))) sendAction();
  }
};

} // namespace

LXTextView::LXTextView(const appkit::Rect& frame) : appkit::View(frame) {
  // The view is the editor's Qt parent, so the editor is deleted with it.
  editor_ = new QLineEdit(this);
  editor_->setFrame(false);
  // The context menu, drag and drop and input methods could change the editor's text without
  // passing the checks, so they are switched off here.
  editor_->setContextMenuPolicy(Qt::NoContextMenu);
  editor_->setDragEnabled(false);
  editor_->setAcceptDrops(false);
  editor_->setAttribute(Qt::WA_InputMethodEnabled, false);
  editor_->installEventFilter(this);
  // Focus given to this view lands in the editor, where the keys are caught.
  setFocusProxy(editor_);
  applyTypingAttributes();
  layoutEditor();
}

LXTextView::~LXTextView() {
  // The editor is a child widget and is destroyed only in the base class, after this class's
  // members are gone. Without the filter it can no longer send events here in the meantime.
  editor_->removeEventFilter(this);
}

appkit::Control* LXTextView::closeButton() const {
  return clearButton_.data();
}

// ---- style and look -------------------------------------------------------------------

void LXTextView::setStyle(unsigned style) {
  style_ = style;
  if (style_ == SearchBar) {
    buildSearchBar();
  } else if (style_ != SliderValue) {
    // The slider style skips this and keeps the insets it already had.
    insetWidth_ = 2;
    insetHeight_ = 4;
  }
  // Setting a style resets the text colour, so a colour of the caller's own must be set
  // afterwards.
  textColor_ = kDefaultTextColor;
  applyTypingAttributes();
  layoutEditor();
  updateClearButton();
  setNeedsDisplay();
}

void LXTextView::buildSearchBar() {
  insetWidth_ = 25;
  insetHeight_ = 3;
  if (!searchIcon_) {
    searchIcon_ = new appkit::ImageView(appkit::Rect(5, 3, 19, 19));
    searchIcon_->setImage(appkit::imageNamed(kSearchImage));
    addSubview(searchIcon_);
  }
  // A repeated call replaces the button, placed by the current width, while the icon is made once.
  // On the first call the pointer is null and the delete does nothing.
  delete clearButton_.data();
  auto* clear = new ClearButton(appkit::Rect(frame().size.width - 25, 3, 18, 18));
  clear->setAction([this](appkit::Control&) {
    // showText informs nobody, so didChangeText must follow; it hides the button again and tells
    // the delegate.
    showText({});
    didChangeText();
  });
  clearButton_ = clear;
  addSubview(clear);
}

void LXTextView::updateClearButton() {
  if (clearButton_) clearButton_->setHidden(text_.isEmpty());
}

void LXTextView::applyTypingAttributes() {
  const appkit::Font font =
      font_.value_or(appkit::Font::fontWithName("Helvetica", kDefaultFontSize));
  editor_->setFont(appkit::toQFont(font));
  QPalette palette = editor_->palette();
  const QColor text = appkit::toQColor(textColor_);
  palette.setColor(QPalette::Text, text);
  // Selected text keeps its normal colour; only the background behind it changes.
  palette.setColor(QPalette::HighlightedText, text);
  palette.setColor(QPalette::Highlight, appkit::toQColor(kSelectionColor));
  // The editor's background is transparent so that the skin painted by drawRect shows through.
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Window, Qt::transparent);
  editor_->setPalette(palette);
  editor_->setAutoFillBackground(false);
}

void LXTextView::layoutEditor() {
  const double width = frame().size.width;
  // Except in the slider style, the editor is no taller than the skin, so text stays centred on
  // the skin in a taller view.
  const double height =
      style_ == SliderValue ? frame().size.height : std::min(frame().size.height, kSkinHeight);
  const double left = insetWidth_;
  const double right = style_ == SearchBar ? 25 : insetWidth_;
  // A search bar 200 wide leaves 25 on each side, for the icon and the clear button, and so 150
  // for the editor. The lower bound of 0 keeps a very narrow view from producing a negative width.
  editor_->setGeometry(int(left), 0, std::max(0, int(width - left - right)), int(height));
}

void LXTextView::resizeEvent(QResizeEvent* event) {
  appkit::View::resizeEvent(event);
  layoutEditor();
  // Keeps the button at the same distance of 25 from the right edge that buildSearchBar uses.
  if (clearButton_)
    clearButton_->setFrameOrigin({frame().size.width - 25, clearButton_->frame().origin.y});
}

void LXTextView::setFont(std::optional<appkit::Font> font) {
  font_ = std::move(font);
  applyTypingAttributes();
}

void LXTextView::setTextColor(const appkit::Color& color) {
  textColor_ = color;
  applyTypingAttributes();
}

void LXTextView::setSelectable(bool selectable) {
  selectable_ = selectable;
  editor_->setReadOnly(!selectable);
  setNeedsDisplay();
}

void LXTextView::drawRect(const appkit::Rect&, appkit::GraphicsContext& context) {
  if (style_ == SliderValue) return;
  // isSelected_ follows the focus and is maintained for the search bar alone.
  const bool highlighted = style_ == SearchBar && isSelected_;
  const std::string suffix = highlighted ? kHighlightSuffix : "";
  const auto operation = highlighted || selectable_ ? appkit::CompositingOperation::SourceOver
                                                    : appkit::CompositingOperation::SourceOut;
  appkit::drawThreePartImage(context, appkit::Rect(0, 0, frame().size.width, kSkinHeight),
                             appkit::imageNamed(kSkinLeft + suffix),
                             appkit::imageNamed(kSkinCenter + suffix),
                             appkit::imageNamed(kSkinRight + suffix), false, operation, 1.0, true);
}

// ---- values ---------------------------------------------------------------------------

void LXTextView::setMinIntValue(int64_t value) {
  // A minimum at or above the maximum is silently ignored, so the order matters when a range
  // moves: to go from 0..10 to 20..30, set the maximum first.
  if (value >= maxIntValue_) return;
  minIntValue_ = value;
  // Only the stored number is pulled into the range; the shown text stays as it is.
  if (startIntValue_ < value) startIntValue_ = value;
}

void LXTextView::setMaxIntValue(int64_t value) {
  if (value <= minIntValue_) return;
  maxIntValue_ = value;
  if (startIntValue_ > value) startIntValue_ = value;
}

void LXTextView::setStartIntValue(int64_t value) {
  // A value outside the limits is ignored, not clamped, so set the limits before the value.
  if (value < minIntValue_ || value > maxIntValue_) return;
  startIntValue_ = value;
  showText(QString::number(value));
}

std::string LXTextView::stringValue() const {
  // Returns the last accepted number, not the text being typed.
  return std::to_string(startIntValue_);
}

void LXTextView::setStringValue(const std::string& value) {
  // Text without a leading number counts as 0, which is still ignored if 0 is out of range.
  setStartIntValue(intValue(QString::fromStdString(value)));
}

void LXTextView::setString(const std::string& text) {
  showText(QString::fromStdString(text));
  updateClearButton();
}

void LXTextView::showText(const QString& text) {
  text_ = text;
  // Equal text is not set again, because QLineEdit::setText moves the cursor to the end and drops
  // the selection. The blocker keeps the editor's signals quiet; callers that want the change
  // reported call didChangeText themselves.
  if (editor_->text() != text) {
    const QSignalBlocker block(editor_);
    editor_->setText(text);
  }
}

void LXTextView::setParamsForSliderString(std::optional<foundation::Value> params) {
  params_ = std::move(params);
}

int LXTextView::sliderMin() const {
  const foundation::Value* v = params_ ? params_->get(kMinValueKey) : nullptr;
  // Without parameters or without the key the limit is 0; larger numbers are clamped to int.
  return v ? int(std::clamp<int64_t>(v->toInteger(), INT_MIN, INT_MAX)) : 0;
}

int LXTextView::sliderMax() const {
  const foundation::Value* v = params_ ? params_->get(kMaxValueKey) : nullptr;
  return v ? int(std::clamp<int64_t>(v->toInteger(), INT_MIN, INT_MAX)) : 0;
}

bool LXTextView::sliderShowsNegative() const {
  const foundation::Value* v = params_ ? params_->get(kShowNegativeValueKey) : nullptr;
  return v && v->toBool();
}

// ---- password -------------------------------------------------------------------------

void LXTextView::setOriginalPassword(const std::string& password) {
  originalPassword_ = QString::fromStdString(password);
  // One bullet for each UTF-16 unit of the password, so that a position in the shown text is the
  // same position in originalPassword_.
  showText(QString(originalPassword_.size(), kBullet));
}

std::string LXTextView::cryptedPassword() const {
  if (originalPassword_.isEmpty()) return {};
  // The line length is the password's length in characters, as the stored form has it.
  return foundation::base64EncodingWithLineLength(originalPassword_.toStdString(),
                                                  uint32_t(originalPassword_.size()));
}

void LXTextView::setCryptedPassword(const std::string& base64) {
  const std::vector<uint8_t> bytes = foundation::dataWithBase64EncodedString(base64);
  const std::string password(bytes.begin(), bytes.end());
  // Bytes that are not UTF-8 are no password at all, not a mangled one.
  setOriginalPassword(foundation::isValidUtf8(password) ? password : std::string());
}

void LXTextView::clearSearchField() {
  if (style_ != SearchBar) return;
  showText({});
  didChangeText();
}

// ---- editing --------------------------------------------------------------------------

bool LXTextView::isCorrectedString(const std::string& candidateText) {
  // Judges the whole text as it would stand after the edit. In the slider style this is more than
  // a test: it can show a limit and schedule a notification.
  const QString candidate = QString::fromStdString(candidateText);
  // A secured text field is checked for length alone, and here the limit itself is allowed.
  if (sequired_ && style_ != Integer && style_ != SliderValue)
    return candidate.size() <= kMaxPasswordLength;
  switch (style_) {
  case Plain:
  case SearchBar:
    return candidate.size() < kPlainLimit;
  case LongText:
    return candidate.size() < kLongLimit;
  case Integer:
    return candidate.size() < kIntegerDigitsLimit && onlyDigits(candidate);
  case SliderValue: {
    const int min = sliderMin();
    const int max = sliderMax();
    const int value = intValue(candidate);
    // Already at the maximum, a further digit is refused without another notification. With a
    // maximum of 100, typing 5 after "10" shows 100 and schedules a post; typing 5 again ends
    // here.
    if (intValue(text_) == max && value > max) return false;
    if (min <= 0 && value < min) {
      // The limit replaces the typed text, and the false result stops the caller from showing the
      // candidate over it. With a minimum of -50, "-60" becomes -50.
      showText(QString::number(min));
      postStartValueChangeLater();
      return false;
    }
    if (value > max) {
      showText(QString::number(max));
      postStartValueChangeLater();
      return false;
    }
    // A positive minimum waits for the focus to leave: "25" passes through "2".
    return onlyDigitsAndMinus(candidate);
  }
  default:
    return true;
  }
}

bool LXTextView::shouldChangeTextInRange(Range range,
                                         const std::optional<std::string>& replacement) {
  if (!replacement) return false;
  // Return and Tab arrive as these strings; they end the editing and are never inserted.
  if (*replacement == "\n" || *replacement == "\t") {
    endEditing();
    return false;
  }
  const QString inserted = QString::fromStdString(*replacement);
  QString candidate = text_;
  // The edit is tried on a copy, since text_ must stay unchanged if it is refused.
  candidate.replace(range.location, range.length, inserted);
  bool ok = isCorrectedString(candidate.toStdString());
  // A minus sign is a sign only in a number, and only in front; text takes it as typed.
  const bool numeric = style_ == Integer || style_ == SliderValue;
  // When negatives are allowed, a minus typed at the front of "5" passes, while one typed behind
  // it is refused.
  if (numeric && inserted.contains('-') && (range.location != 0 || !sliderShowsNegative()))
    ok = false;
  // The hidden password follows the shown bullets edit for edit, so that both keep step.
  if (sequired_ && ok) {
    // Both ends are clamped to the password's length. With "abcd" and the two middle bullets
    // selected, typing x gives "axd". Since the password changes here, a caller that gets true
    // must apply the same edit to the text.
    const int start = std::min(range.location, int(originalPassword_.size()));
    originalPassword_.replace(start, std::min(range.length, int(originalPassword_.size()) - start),
                              inserted);
  }
  return ok;
}

bool LXTextView::replaceCharactersAsUser(Range range, const std::string& replacement) {
  // The location is clamped first because the allowed length depends on it: in a text of 5, {3,
  // 10} becomes {3, 2}.
  range.location = std::clamp(range.location, 0, int(text_.size()));
  range.length = std::clamp(range.length, 0, int(text_.size()) - range.location);
  const QString offered = QString::fromStdString(replacement);
  // Trimming comes before the check, so a password that is too long is cut to fit instead of
  // refused.
  const QString inserted = replacementThatFits(range, offered);
  if (!shouldChangeTextInRange(range, inserted.toStdString())) return false;
  QString text = text_;
  text.replace(range.location, range.length, inserted);
  showText(text);
  editor_->setCursorPosition(range.location + int(inserted.size()));
  didChangeText();
  // The delegate hears of the cut only after the shortened text is in place and reported.
  if (inserted.size() < offered.size() && textDelegate_)
    textDelegate_->textViewDidCutPassword(*this);
  return true;
}

QString LXTextView::replacementThatFits(Range range, const QString& replacement) const {
  if (!sequired_ || style_ == Integer || style_ == SliderValue) return replacement;
  if (replacement == "\n" || replacement == "\t") return replacement; // ends the editing
  // Selected characters are about to be replaced, so they count as room: with 10 shown and 3
  // selected, 7 count against the limit. The room is 0 when the remaining text already exceeds it.
  const int room = std::max(0, kMaxPasswordLength - (int(text_.size()) - range.length));
  if (replacement.size() <= room) return replacement;
  // Never half a character: a cut between the halves of a surrogate pair would mangle it.
  int kept = room;
  if (kept > 0 && replacement[kept - 1].isHighSurrogate()) --kept;
  return replacement.left(kept);
}

bool LXTextView::insertText(const std::string& text) {
  return replaceCharactersAsUser(selectedRange(), text);
}

LXTextView::Range LXTextView::selectedRange() const {
  if (editor_->hasSelectedText())
    return {editor_->selectionStart(), int(editor_->selectedText().size())};
  // Without a selection the range is empty at the cursor, so insertText inserts and replaces
  // nothing.
  return {editor_->cursorPosition(), 0};
}

void LXTextView::setSelectedRange(Range range) {
  if (range.length > 0)
    editor_->setSelection(range.location, range.length);
  else
    editor_->setCursorPosition(range.location);
}

void LXTextView::didChangeText() {
  // Until here the text holds the characters as typed. They become bullets before the delegate is
  // called, so it sees no clear text in text_.
  if (sequired_) showText(QString(text_.size(), kBullet));
  updateClearButton();
  if (textDelegate_) textDelegate_->textDidChangeInTextView(*this);
}

void LXTextView::endEditing() {
  // Editing ends by giving up the focus; the final checks on the value are in
  // resignFirstResponder.
  if (appkit::Window* w = window()) w->makeFirstResponder(nullptr);
}

bool LXTextView::handleEditorKey(QKeyEvent* event) {
  // Returning true consumes the key, so the editor does not apply it a second time. Keys such as
  // the arrows return false and are left to the editor.
  const Range selection = selectedRange();
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    replaceCharactersAsUser(selection, "\n");
    return true;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    replaceCharactersAsUser(selection, "\t");
    return true;
  case Qt::Key_Backspace:
    // A selection is removed as a whole; otherwise the position before the cursor goes. At the
    // start of the text nothing changes, but the key is still consumed.
    if (selection.length > 0)
      replaceCharactersAsUser(selection, "");
    else if (selection.location > 0)
      replaceCharactersAsUser({selection.location - 1, 1}, "");
    return true;
  case Qt::Key_Delete:
    if (selection.length > 0)
      replaceCharactersAsUser(selection, "");
    else if (selection.location < text_.size())
      replaceCharactersAsUser({selection.location, 1}, "");
    return true;
  default:
    break;
  }
  if (event->matches(QKeySequence::Paste)) {
    // Plain text only.
    replaceCharactersAsUser(selection, QApplication::clipboard()->text().toStdString());
    return true;
  }
  if (event->matches(QKeySequence::Cut)) {
    // In a secured field a cut is consumed without touching the text or the clipboard.
    if (selection.length > 0 && !sequired_) {
      QApplication::clipboard()->setText(editor_->selectedText());
      replaceCharactersAsUser(selection, "");
    }
    return true;
  }
  // The editor's own undo would bypass the checks.
  if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) return true;
  const QString text = event->text();
  // With Control or Meta held, the key is a command and stays with the editor, even if it carries
  // text.
  const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  if (!command && !text.isEmpty() && text[0].isPrint()) {
    insertText(text.toStdString());
    return true;
  }
  return false;
}

bool LXTextView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_) {
    switch (event->type()) {
    case QEvent::KeyPress:
      return handleEditorKey(static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod:
    case QEvent::Drop:
      // True stops the event: both kinds would write into the editor directly.
      return true;
    case QEvent::FocusIn:
      // A click can give the editor Qt's focus without the window knowing. The comparison avoids
      // claiming first responder again when this view already has it.
      if (appkit::Window* w = window(); w && w->firstResponder() != this)
        w->makeFirstResponder(this);
      return false;
    default:
      return false;
    }
  }
  return appkit::View::eventFilter(watched, event);
}

// ---- focus ----------------------------------------------------------------------------

void LXTextView::selectAllLater() {
  // Cancelling first means a repeated request replaces the pending one.
  appkit::cancelPrevious(*this, kSelectAllKey);
  appkit::performAfter(*this, kSelectAllKey, 0, [this] { editor_->selectAll(); });
}

void LXTextView::postStartValueChange() {
  foundation::NotificationCenter::defaultCenter().post(kStartIntValueUserDidChangeNotification,
                                                       this);
}

void LXTextView::postStartValueChangeLater() {
  appkit::performAfter(*this, kPostKey, kPostDelay, [this] { postStartValueChange(); });
}

bool LXTextView::becomeFirstResponder() {
  // Watches for clicks elsewhere while the field is being edited. The notification's object must
  // be an appkit::Event, as it is cast unchecked; a click outside the bounds ends the editing.
  outsideClickObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      kResignFirstResponderNotification, nullptr, [this](const foundation::Notification& note) {
        const auto* event = static_cast<const appkit::Event*>(note.object);
        appkit::Window* w = window();
        if (!event || !w || w->firstResponder() != this) return;
        const appkit::Point point = convertPointFromView(event->locationInWindow(), nullptr);
        if (!bounds().contains(point)) endEditing();
      });
  const bool accepted = appkit::View::becomeFirstResponder();
  // The delegate can supply new slider limits each time the field gains focus; if it returns none,
  // the earlier ones stay.
  if (textDelegate_)
    if (auto params = textDelegate_->getParamsDictionaryForSlider()) params_ = std::move(params);
  if (style_ == Integer && accepted) {
    const int64_t value = integerValue(text_);
    // Normalises the number, so "007" becomes "7"; unusable text becomes the minimum.
    // startIntValue_ is left alone, so commitIntegerText can still tell whether the number
    // changed.
    if (isCorrectedString(text_.toStdString()) && value >= minIntValue_ && value <= maxIntValue_)
      showText(QString::number(value));
    else
      showText(QString::number(minIntValue_));
  }
  if (style_ == SearchBar) {
    isSelected_ = accepted;
    setNeedsDisplay();
  }
  selectAllLater();
  return accepted;
}

bool LXTextView::commitIntegerText() {
  const int64_t value = integerValue(text_);
  if (isCorrectedString(text_.toStdString()) && value >= minIntValue_ && value <= maxIntValue_) {
    showText(QString::number(value));
    editor_->deselect();
  } else {
    // Unusable text falls back to the last accepted number, not to the minimum as on gaining
    // focus.
    showText(QString::number(startIntValue_));
  }
  // If the base class refuses to give up focus, nothing is stored or posted, though the text is
  // already tidied.
  if (!appkit::View::resignFirstResponder()) return false;
  // Reads back the shown text, which covers both branches above. With 5 accepted and limits 1..10,
  // "08" stores and posts 8, while "50" shows 5 again and posts nothing.
  const int64_t committed = integerValue(text_);
  if (committed != startIntValue_) {
    startIntValue_ = committed;
    postStartValueChange();
  }
  return true;
}

bool LXTextView::resignFirstResponder() {
  bool resigned = false;
  switch (style_) {
  case Plain:
  case SearchBar:
  case LongText:
    editor_->deselect();
    resigned = appkit::View::resignFirstResponder();
    break;
  case Integer:
    resigned = commitIntegerText();
    break;
  case SliderValue: {
    QString kept;
    for (QChar c : text_)
      if (c == '-' || (c >= '0' && c <= '9')) kept += c;
    showText(kept);
    // A select-all still pending would otherwise select the text again after the deselect.
    appkit::cancelPrevious(*this, kSelectAllKey);
    editor_->deselect();
    const int min = sliderMin();
    const int max = sliderMax();
    if (text_.isEmpty()) {
      // An emptied field shows the minimum as the parameters spell it, or "0" without one.
      const foundation::Value* minValue = params_ ? params_->get(kMinValueKey) : nullptr;
      showText(QString::fromStdString(minValue ? minValue->toString() : std::string("0")));
    }
    // A positive minimum is enforced here, having been let through during typing: with a minimum
    // of 10, "2" becomes "10".
    const int value = intValue(text_);
    if (value > max)
      showText(QString::number(max));
    else if (value < min)
      showText(QString::number(min));
    // Posts without testing for a change and before the base class gives up focus;
    // commitIntegerText does both the other way round.
    if (startIntValue_ >= min && startIntValue_ <= max) postStartValueChange();
    resigned = appkit::View::resignFirstResponder();
    break;
  }
  default:
    resigned = false;
    break;
  }
  if (style_ == SearchBar) {
    // If the focus is not given up, the search bar keeps its highlighted skin.
    if (resigned) isSelected_ = false;
    setNeedsDisplay();
  }
  // Ends the watch for outside clicks that becomeFirstResponder started.
  outsideClickObserver_.reset();
  return resigned;
}

} // namespace kit
