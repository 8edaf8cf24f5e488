/*
 * Lays a panel with optional buttons and a message over a host view and reports clicks and keys to
 * a delegate. Construction loads the view; showInView picks the size, places the controls for the
 * style, centres the panel, blocks the main window and starts a fade-in. Mouse clicks and the
 * Return and Escape keys, caught by an application-wide event filter, end in the same two click
 * methods. Hiding undoes the show, and a process-wide count of shown dialogs decides when the
 * block is set and lifted.
 */
#include "kit/LXDialog.h"

#include <algorithm>

#include "kit/LXDialogView.h"
#include "kit/LXWindow.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/services/QVSLocalization.h"

#include <QApplication>
#include <QKeyEvent>

#include <cmath>

namespace kit {

namespace {

// Raised by a dialog's first show and lowered by its removal, so shows and removals must stay
// paired.
int g_CountOfDialogs = 0;

// A static inside a function is constructed on first use, so the blocker can be set during the
// start-up of other static objects.
std::function<void(bool)>& interactionsBlocker() {
  static std::function<void(bool)> blocker;
  return blocker;
}

void setMainWindowInteractionsDisabled(bool disabled) {
  if (interactionsBlocker()) interactionsBlocker()(disabled);
}

// Seconds between the start of the fade-out and the removal of the view.
constexpr double kFadeOutDelay = 0.3;
constexpr double kRaiseWhenRoomy = 40;
constexpr double kRoomyHeightFraction = 0.7;
const appkit::Rect kButtonFrame(0, 0, 100, 31);
constexpr appkit::Size kCloseButtonSize{27, 27};
constexpr double kCloseButtonX = 43;
constexpr double kCloseButtonDefaultY = 176;
constexpr double kCloseButtonTopInset = 69;

using services::localized;

// The cross in the dialog's corner: an image that clicks like a borderless button.
class CloseButton : public appkit::Control {
public:
  explicit CloseButton(const appkit::Rect& frame) : appkit::Control(frame) {}

  void drawRect(const appkit::Rect&, appkit::GraphicsContext& context) override {
    if (auto image = appkit::imageNamed(LXDialog::kCloseImage))
      context.drawImage(*image, bounds(), {}, appkit::CompositingOperation::SourceOver,
                        !isEnabled()      ? 0.4
                        : isHighlighted() ? 0.6
                                          : 1.0);
  }
  void mouseDown(const appkit::Event& event) override {
    if (!isEnabled()) return;
    // A press is followed until the mouse is released: dragging off the cross drops the highlight,
    // dragging back restores it, and only a release inside it clicks.
    tracking_ = true;
    setHighlighted(inside(event));
    setNeedsDisplay();
  }
  void mouseDragged(const appkit::Event& event) override {
    if (!tracking_) return;
    setHighlighted(inside(event));
    setNeedsDisplay();
  }
  void mouseUp(const appkit::Event& event) override {
    if (!tracking_) return;
    // Tracking and highlight are cleared before the action is sent, because the action can lead to
    // the dialog being taken down.
    tracking_ = false;
    setHighlighted(false);
    setNeedsDisplay();
    if (inside(event) && isEnabled()) sendAction();
  }

private:
  bool inside(const appkit::Event& event) const {
    return bounds().contains(convertPointFromView(event.locationInWindow(), nullptr));
  }
  bool tracking_ = false;
};

// Sees key presses of the dialog's window before the focused view does, as key
// equivalents are.
class KeyWatcher : public QObject {
public:
  KeyWatcher(QWidget* root, std::function<bool(const std::string&)> handle)
      : root_(root), handle_(std::move(handle)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The root is held by a QPointer, which turns null when the widget is destroyed; from then on
    // keys pass through.
    if (event->type() != QEvent::KeyPress || !root_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees events for the whole application, so keys for widgets in other windows are
    // let through.
    if (!widget || widget->window() != root_->window()) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both the main and the keypad Enter count as "\r". A true result from the handler stops the
    // event before the focused widget gets it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return handle_("\r");
    if (key == Qt::Key_Escape) return handle_("\x1b");
    return false;
  }

private:
  QPointer<QWidget> root_;
  std::function<bool(const std::string&)> handle_;
};

} // namespace

LXDialog::LXDialog(unsigned style) : style_(style), dialogDoneButtonTitle_(localized("Done")) {
  // Loading the view now sets dialogCenterView_, which showInView uses without a check.
  // viewDidLoad reads style_, which is already initialised here.
  view();
}

LXDialog::~LXDialog() {
  // A dialog destroyed while shown must still lower the count, or the main window would stay
  // blocked.
  if (shown_) hideDialogWithoutAnimation();
  // Buttons made but never placed belong to the dialog.
  for (QWidget* widget :
       {static_cast<QWidget*>(okButton_.data()), static_cast<QWidget*>(destructiveButton_.data()),
        static_cast<QWidget*>(closeButton_.data()),
        static_cast<QWidget*>(messageTextField_.data())})
    if (widget && !widget->parentWidget()) delete widget;
}

int LXDialog::countOfDialogs() {
  return g_CountOfDialogs;
}

void LXDialog::setInteractionsBlocker(std::function<void(bool disabled)> blocker) {
  interactionsBlocker() = std::move(blocker);
}

std::unique_ptr<appkit::View> LXDialog::loadView() {
  LXDialogViewOutlets outlets = makeLXDialogView();
  dialogCenterView_ = outlets.dialogCenterView;
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return.
  return std::move(outlets.root);
}

void LXDialog::viewDidLoad() {
  // The cast is unchecked: the root that loadView returns must be an LXView.
  auto* root = static_cast<LXView*>(view());
  if (style_ == StyleCloseOnly)
    root->setBackgroundColor(appkit::Color(0, 0, 0, 0.5));
  else
    root->setBackgroundColor(std::nullopt);
  const bool notificationTop = style_ == StylePlain || style_ == StyleMessage;
  dialogCenterView_->setType(notificationTop ? LXView::Notification : LXView::Dialog);
}

LXView* LXDialog::dialogCenterView() {
  view();
  return dialogCenterView_;
}

LXDialogButton* LXDialog::makeButton(void (LXDialog::*click)(), const char* keyEquivalent) {
  auto* button = new LXDialogButton(kButtonFrame);
  // The action holds a bare pointer to the dialog, so the button must not be clicked after the
  // dialog is gone.
  button->setAction([this, click](appkit::Control&) { (this->*click)(); });
  button->setKeyEquivalent(keyEquivalent);
  return button;
}

LXDialogButton* LXDialog::okButton() {
  // The QPointer turns null if the button is destroyed with its parent, and the next call then
  // makes a new one.
  if (!okButton_) okButton_ = makeButton(&LXDialog::okButtonClick, "\r");
  return okButton_;
}

LXDialogButton* LXDialog::destrurctiveButton() {
  if (!destructiveButton_)
    destructiveButton_ = makeButton(&LXDialog::destructiveButtonClick, "\x1b");
  return destructiveButton_;
}

appkit::Control* LXDialog::closeButton() {
  if (!closeButton_) {
    // The position is fixed when the button is first made, so a later size change does not move
    // it. The default of 176 equals what the question panel's height gives: 245 - 69.
    const bool noSize = dialogSize_.width == 0 && dialogSize_.height == 0;
    const double y = noSize ? kCloseButtonDefaultY : dialogSize_.height - kCloseButtonTopInset;
    auto* button = new CloseButton(
        appkit::Rect(kCloseButtonX, y, kCloseButtonSize.width, kCloseButtonSize.height));
    button->setAction([this](appkit::Control&) { destructiveButtonClick(); });
    closeButton_ = button;
  }
  return closeButton_;
}

appkit::TextField* LXDialog::messageTextField() {
  if (!messageTextField_) {
    auto* field = new appkit::TextField(appkit::Rect(10, 10, 10, 10));
    field->setEditable(false);
    field->setSelectable(false);
    field->setBordered(false);
    field->setAlignment(appkit::TextAlignment::Center);
    field->setFont(appkit::Font::fontWithName("Helvetica", 14));
    field->setDrawsBackground(false);
    field->setTextColor(appkit::Color::white());
    messageTextField_ = field;
  }
  return messageTextField_;
}

void LXDialog::dimHostWindow(appkit::View& host) {
  // The cast gives null for a host without a window or in another kind of window, and then nothing
  // is dimmed.
  if (auto* window = dynamic_cast<LXWindow*>(host.window())) window->dim();
}

void LXDialog::layoutForStyle(appkit::View& host, const std::string& message, appkit::Size size) {
  LXView& center = *dialogCenterView_;
  // This is the panel's width before showInView applies the new frame; the message fields below
  // are laid out from `size` instead.
  const double panelWidth = center.frame().size.width;
  switch (style_) {
  case StyleCloseOnly:
    center.addSubview(closeButton());
    break;
  case StyleQuestion: {
    dimHostWindow(host);
    LXDialogButton* cancel = destrurctiveButton();
    cancel->setTitle(localized("Cancel"));
    cancel->setFrameOrigin({panelWidth - 165, 55});
    center.addSubview(cancel);
    center.addSubview(closeButton());
    LXDialogButton* ok = okButton();
    ok->setTitle(dialogDoneButtonTitle_);
    ok->setFrameOrigin({panelWidth - 55, 55});
    center.addSubview(ok);
    appkit::TextField* text = messageTextField();
    text->setFont(appkit::Font::fontWithName("Helvetica", 16));
    // For the default 500 by 245 panel this gives x 65, y 179 and a width of 370.
    text->setFrame(appkit::Rect(65, size.height - 66, size.width - 130, 20));
    text->setStringValue(message);
    center.addSubview(text);
    break;
  }
  case StyleMessage: {
    dimHostWindow(host);
    LXDialogButton* cancel = destrurctiveButton();
    cancel->setTitle(localized("Cancel"));
    cancel->setFrameOrigin({65, 55});
    center.addSubview(cancel);
    LXDialogButton* ok = okButton();
    ok->setTitle(localized("Ok"));
    ok->setFrameOrigin({180, 55});
    center.addSubview(ok);
    appkit::TextField* text = messageTextField();
    // Centred on the spare height above the buttons, then lifted off them.
    const double textHeight = size.height - 151;
    // For the default height of 200 the text is 49 high and y is round(75.5) + 10 = 86, just where
    // the buttons end (55 + 31). A height of 151 or less leaves no room for text.
    const double y = std::round((size.height - textHeight) / 2) + 10;
    text->setFrame(appkit::Rect(65, y, size.width - 130, textHeight));
    text->setStringValue(message);
    center.addSubview(text);
    break;
  }
  default:
    break;
  }
}

void LXDialog::showInView(appkit::View& host, const std::string& message) {
  appkit::View* root = view();
  const appkit::Size hostSize = host.bounds().size;
  root->setFrame(appkit::Rect(0, 0, hostSize.width, hostSize.height));

  appkit::Size size = dialogCenterView_->frame().size;
  // One non-zero dimension is enough to replace the style's default, so both must be set.
  if (dialogSize_.width != 0 || dialogSize_.height != 0)
    size = dialogSize_;
  else if (style_ == StyleQuestion)
    size = kQuestionSize;
  else if (style_ == StyleMessage)
    size = kMessageSize;

  // The controls are placed before the panel gets its final frame below.
  layoutForStyle(host, message, size);

  appkit::Point origin{std::round(hostSize.width / 2 - size.width / 2),
                       std::round(hostSize.height / 2 - size.height / 2)};
  // A question panel in a host of 1000 by 800 is centred at (250, 278); as 560 is more than 245,
  // it is raised to y 318.
  if (kRoomyHeightFraction * hostSize.height > size.height) origin.y += kRaiseWhenRoomy;
  // Never past the host's edges; in a host too small, its top and left stay in sight.
  origin.y = std::min(std::max(origin.y, 0.0), hostSize.height - size.height);
  // Here the lower bound is applied last, so x ends at 0 in a narrow host. For y the upper bound
  // comes last: a panel 245 high in a host 200 high gets y -45.
  origin.x = std::max(std::min(origin.x, hostSize.width - size.width), 0.0);
  dialogCenterView_->setFrame(appkit::Rect(origin, size));

  host.addSubview(root);
  // Showing a dialog that is already shown must not count twice, since it is removed only once.
  // The first dialog in the process sets the block.
  if (!shown_) {
    if (g_CountOfDialogs == 0) setMainWindowInteractionsDisabled(true);
    ++g_CountOfDialogs;
    shown_ = true;
  }
  watchKeyEquivalents();

  root->setAlphaValue(0);
  // The view is added fully transparent and the fade starts from a queued call, which hiding
  // cancels by the name "fadeIn".
  appkit::performAfter(*this, "fadeIn", 0, [this] { view()->animator().setAlphaValue(1); });
}

void LXDialog::watchKeyEquivalents() {
  // A repeated show keeps the existing watcher, so one key press is not handled twice.
  if (keyWatcher_) return;
  keyWatcher_ = std::make_unique<KeyWatcher>(
      view(), [this](const std::string& characters) { return handleKeyEquivalent(characters); });
  qApp->installEventFilter(keyWatcher_.get());
}

bool LXDialog::handleKeyEquivalent(const std::string& characters) {
  // A button takes part only if it has been created and placed in this dialog. Return matches the
  // OK button and Escape the Cancel button.
  for (LXDialogButton* button : {okButton_.data(), destructiveButton_.data()})
    if (button && button->isDescendantOf(view()) && button->performKeyEquivalent(characters))
      return true;
  // Escape gets here only when no Cancel button took it. It then needs closesOnEscape_ and a
  // placed, enabled close button; otherwise the key goes on to the focused view.
  if (characters == "\x1b" && closesOnEscape_ && closeButton_ &&
      closeButton_->isDescendantOf(view()) && closeButton_->isEnabled()) {
    destructiveButtonClick();
    return true;
  }
  return false;
}

void LXDialog::setMessageText(const std::string& text) {
  // This creates the field if needed but does not place it; only the question and message styles
  // do that.
  messageTextField()->setStringValue(text);
}

void LXDialog::addSubview(appkit::View* view) {
  dialogCenterView()->addSubview(view);
}

void LXDialog::hideDialog() {
  // A fade-in still waiting would otherwise turn the view opaque again during the fade-out.
  appkit::cancelPrevious(*this, "fadeIn");
  view()->animator().setAlphaValue(0);
  // Until this call runs the dialog still counts as shown and the main window stays blocked.
  appkit::performAfter(*this, "remove", kFadeOutDelay, [this] { hideDialogWithoutAnimation(); });
}

void LXDialog::hideDialogWithoutAnimation() {
  appkit::cancelPrevious(*this, "fadeIn");
  // An immediate removal replaces one that hideDialog has queued.
  appkit::cancelPrevious(*this, "remove");
  appkit::View* root = view();
  // The window is reached through the root view, so this must come before the view is removed.
  if (auto* window = dynamic_cast<LXWindow*>(root->window())) window->undim();
  // Every show is matched by one removal only: the count decides when the main window
  // takes input again.
  if (shown_) {
    shown_ = false;
    --g_CountOfDialogs;
    if (g_CountOfDialogs == 0) setMainWindowInteractionsDisabled(false);
  }
  keyWatcher_.reset();
  root->removeFromSuperview();
}

void LXDialog::setDisableControls(bool disable) {
  // Only controls that already exist are changed; the call does not create any, and one made later
  // is not affected by it.
  for (appkit::Control* control :
       {static_cast<appkit::Control*>(okButton_.data()),
        static_cast<appkit::Control*>(destructiveButton_.data()), closeButton_.data()})
    if (control) control->setEnabled(!disable);
}

void LXDialog::destructiveButtonClick() {
  if (delegate_) delegate_->destructiveButtonClickInDialog(*this);
}

void LXDialog::okButtonClick() {
  if (delegate_) delegate_->okButtonClickInDialog(*this);
}

} // namespace kit
