/*
 * Runs an AppKit-style, y-up window on top of a top-level QWidget. Rectangles are flipped against
 * the primary screen's height on the way in and out, and Qt's window events become a notification
 * followed by the matching delegate call. The content view is laid out again at each resize. The
 * first responder is tracked here beside Qt's own focus, while cursor rectangles and the last
 * pointer position are kept by the shared TrackingDispatcher, which is passed the window.
 */
#include "platform/appkit/Window.h"

#include "platform/appkit/DimmingView.h"
#include "platform/appkit/QtBridge.h"
#include "platform/appkit/TrackingDispatcher.h"
#include "platform/appkit/View.h"
#include "platform/appkit/WindowDelegate.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace appkit {
namespace {

// Gives 0 without a screen; the flips below then merely negate y and still undo each other.
double primaryScreenHeight() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry().height();
  return 0;
}

Qt::WindowFlags flagsFor(unsigned styleMask) {
  Qt::WindowFlags flags = Qt::Window;
  if (!(styleMask & Window::Titled)) flags |= Qt::FramelessWindowHint;
  return flags;
}

QRect qtRectFromScreen(const Rect& rect) {
  // On a 1080-high screen, y 100 and height 300 give maxY 400 and a Qt top of 680;
  // screenRectFromQt() undoes it as 1080 - (680 + 300) = 100.
  const double top = primaryScreenHeight() - rect.maxY();
  return QRect(int(std::lround(rect.minX())), int(std::lround(top)), int(std::lround(rect.width())),
               int(std::lround(rect.height())));
}

Rect screenRectFromQt(const QRect& rect) {
  return Rect(rect.x(), primaryScreenHeight() - (rect.y() + rect.height()), rect.width(),
              rect.height());
}

} // namespace

Window::Window(const Rect& contentRect, unsigned styleMask)
    : QWidget(nullptr, flagsFor(styleMask)), styleMask_(styleMask) {
  setMouseTracking(true);
  setGeometry(qtRectFromScreen(contentRect));
  setContentView(new View(Rect(0, 0, contentRect.width(), contentRect.height())));
}

Window::~Window() {
  delegate_ = nullptr;
}

void Window::setContentView(View* view) {
  if (!view || view == contentView_) return;
  View* old = contentView_;
  contentView_ = view;
  view->setParent(this);
  view->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
  // Qt hides a widget when it is given a new parent, so visibility is restored from the view's own
  // hidden flag.
  view->QWidget::setVisible(!view->isHidden());
  view->watchParentResizes();
  layoutContent();
  view->noteMovedToWindow();
  // Deleted only after contentView_ points to the new view, so nothing run by the destructor finds
  // a dying content view.
  delete old;
  TrackingDispatcher::shared().invalidateCursorRects(this);
}

void Window::layoutContent() {
  if (contentView_) contentView_->setFrame(Rect(0, 0, width(), height()));
}

// The shown title ends in Qt's placeholder for the edited mark; a "[*]" of the title
// itself is doubled so that Qt shows it as it stands.
static const QString kEditedMarkPlaceholder = QStringLiteral("[*]");

std::string Window::title() const {
  QString shown = windowTitle();
  if (shown.endsWith(kEditedMarkPlaceholder)) shown.chop(kEditedMarkPlaceholder.size());
  return shown.replace(QStringLiteral("[*][*]"), kEditedMarkPlaceholder).toStdString();
}

// Escaping has to come before the placeholder is appended: "a[*]" becomes "a[*][*]" and then
// "a[*][*][*]". title() chops the last mark and turns the pair back into one.
void Window::setTitle(const std::string& title) {
  QString shown = QString::fromStdString(title);
  shown.replace(kEditedMarkPlaceholder, QStringLiteral("[*][*]"));
  setWindowTitle(shown + kEditedMarkPlaceholder);
}

void Window::center() {
  const QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!target) return;
  QRect placed = frameGeometry();
  placed.moveCenter(target->availableGeometry().center());
  move(placed.topLeft());
}

Rect Window::frame() const {
  return screenRectFromQt(frameGeometry());
}

Rect Window::contentRect() const {
  return screenRectFromQt(geometry());
}

void Window::setFrame(const Rect& frame) {
  const QRect target = qtRectFromScreen(frame);
  // The borders as measured now. With a 30-pixel title bar and no other border, a 300-high target
  // leaves 270 for the client area, which is what setGeometry() expects.
  const QMargins decoration(
      geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
      frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
  setGeometry(target.marginsRemoved(decoration));
}

void Window::setFrameOrigin(Point origin) {
  const Rect current = frame();
  setFrame(Rect(origin, current.size));
}

// Qt keeps the top left corner in place, so the lower edge moves: growing from 300 to 400 high
// lowers the y of contentRect() by 100.
void Window::setContentSize(Size size) {
  resize(int(std::lround(size.width)), int(std::lround(size.height)));
}

void Window::setBackgroundColor(const Color& color) {
  backgroundColor_ = color;
  update();
}

void Window::makeKeyAndOrderFront() {
  show();
  raise();
  activateWindow();
}

void Window::orderFront() {
  show();
  raise();
}

void Window::orderOut() {
  hide();
}

// Hides QWidget::close() and announces the closing itself. The window must outlive the delegate
// call, since hideAfterClose() then uses its members.
void Window::close() {
  post(kWindowWillCloseNotification);
  if (delegate_) delegate_->windowWillClose(*this);
  hideAfterClose();
}

void Window::performClose() {
  if (delegate_ && !delegate_->windowShouldClose(*this)) return;
  close();
}

// closing_ spans the hide so that a closeEvent arriving within it is accepted at once, without a
// second notification or another question to the delegate.
void Window::hideAfterClose() {
  closing_ = true;
  hide();
  closing_ = false;
}

bool Window::isKeyWindow() const {
  return isActiveWindow();
}

bool Window::isMiniaturized() const {
  return isMinimized();
}

void Window::miniaturize() {
  showMinimized();
}

void Window::deminiaturize() {
  showNormal();
}

// The new view must be in this window and willing, then the old one must resign, then the new one
// must accept. A refusal up to the resigning changes nothing here; a later one leaves the window
// with no first responder.
bool Window::makeFirstResponder(View* view) {
  // The window itself may be asked for while a field holds the focus it took on its own.
  if (view && view == firstResponder_) return true;
  if (view && (view->window() != this || !view->acceptsFirstResponder())) return false;
  if (firstResponder_ && !firstResponder_->resignFirstResponder()) return false;
  firstResponder_ = nullptr;
  if (!view) {
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  if (!view->becomeFirstResponder()) return false;
  // Set before setFocus() so that focus handlers already see the new first responder.
  firstResponder_ = view;
  // ClickFocus lets later clicks, but not Tab, bring Qt's focus back; any other policy is left as
  // it is.
  if (view->focusPolicy() == Qt::NoFocus) view->setFocusPolicy(Qt::ClickFocus);
  view->setFocus(Qt::OtherFocusReason);
  return true;
}

void Window::viewWillLeaveWindow(View* view) {
  if (firstResponder_ && firstResponder_->isDescendantOf(view)) firstResponder_ = nullptr;
}

void Window::invalidateCursorRectsForView(View*) {
  TrackingDispatcher::shared().invalidateCursorRects(this);
}

void Window::disableCursorRects() {
  TrackingDispatcher::shared().setCursorRectsEnabled(this, false);
}

void Window::enableCursorRects() {
  TrackingDispatcher::shared().setCursorRectsEnabled(this, true);
}

bool Window::areCursorRectsEnabled() const {
  return TrackingDispatcher::shared().cursorRectsEnabled(const_cast<Window*>(this));
}

void Window::resetCursorRects() {
  TrackingDispatcher::shared().updateCursor(this);
}

void Window::setDimmed(bool dimmed, double alpha) {
  if (!dimmed) {
    // The QPointer clears itself on deletion, which turns isDimmed() false; without a layer this
    // deletes null and does nothing.
    delete dimmingView_.data();
    return;
  }
  if (!contentView_) return;
  if (auto* existing = dynamic_cast<DimmingView*>(dimmingView_.data())) {
    existing->setDarkness(alpha);
  } else {
    auto* dimming = new DimmingView(contentView_->bounds(), alpha);
    dimming->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    dimmingView_ = dimming;
  }
  contentView_->addSubview(dimmingView_);
}

Point Window::mouseLocationOutsideOfEventStream() const {
  // The pointer as the last event over the window saw it; some platforms report no cursor
  // position of their own.
  if (auto seen = TrackingDispatcher::shared().lastPointerLocation(const_cast<Window*>(this)))
    return *seen;
  const QPointF local = mapFromGlobal(QCursor::pos());
  return {local.x(), height() - local.y()};
}

// The event's place on the screen. Not QCursor::pos(): some platforms do not report it,
// and it may already be ahead of the event being handled.
QPoint Window::globalPointOf(const Event& event) const {
  const Point location = event.locationInWindow();
  return mapToGlobal(QPointF(location.x, height() - location.y)).toPoint();
}

void Window::mouseDown(const Event& event) {
  if (!movableByBackground_) return;
  // Where the platform carries out the move itself, draggingWindow_ is not set and mouseDragged()
  // does nothing; the drag below is the fallback.
  if (QWindow* handle = windowHandle(); handle && handle->startSystemMove()) return;
  draggingWindow_ = true;
  dragStartGlobal_ = globalPointOf(event);
  dragStartPosition_ = pos();
}

void Window::mouseDragged(const Event& event) {
  // Measured from the start of the drag in screen coordinates, as window coordinates shift while
  // the window moves. With the pointer going from (500, 300) to (520, 310), a window that began at
  // (100, 100) goes to (120, 110).
  if (draggingWindow_) move(dragStartPosition_ + (globalPointOf(event) - dragStartGlobal_));
}

void Window::mouseUp(const Event&) {
  draggingWindow_ = false;
}

void Window::post(const char* name) {
  foundation::NotificationCenter::defaultCenter().post(name, this);
}

void Window::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // Asked before anything is posted, so observers hear nothing of a refused close.
  if (delegate_ && !delegate_->windowShouldClose(*this)) {
    event->ignore();
    return;
  }
  post(kWindowWillCloseNotification);
  if (delegate_) delegate_->windowWillClose(*this);
  event->accept();
}

void Window::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  post(kWindowDidMoveNotification);
  if (delegate_) delegate_->windowDidMove(*this);
}

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Laid out first, so observers and the delegate find the content view at its new size.
  layoutContent();
  post(kWindowDidResizeNotification);
  if (delegate_) delegate_->windowDidResize(*this);
}

void Window::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    const bool key = isActiveWindow();
    post(key ? kWindowDidBecomeKeyNotification : kWindowDidResignKeyNotification);
    if (delegate_)
      key ? delegate_->windowDidBecomeKey(*this) : delegate_->windowDidResignKey(*this);
  } else if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool was = change->oldState() & Qt::WindowMinimized;
    const bool is = windowState() & Qt::WindowMinimized;
    // The event also comes for maximizing and full screen; only a change of the minimized bit
    // counts.
    if (was == is) return;
    post(is ? kWindowDidMiniaturizeNotification : kWindowDidDeminiaturizeNotification);
    if (delegate_)
      is ? delegate_->windowDidMiniaturize(*this) : delegate_->windowDidDeminiaturize(*this);
  }
}

void Window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The native handle may not exist before the first show, and a window can be shown many times,
  // so the flag keeps this to a single connection.
  if (screenWatched_ || !windowHandle()) return;
  screenWatched_ = true;
  QObject::connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen*) {
    post(kWindowDidChangeScreenNotification);
    if (delegate_) delegate_->windowDidChangeScreen(*this);
  });
}

void Window::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), toQColor(backgroundColor_));
}

} // namespace appkit
