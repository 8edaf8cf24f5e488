/*
 * Shows a short message as a child widget at the top of a host window and removes it on a timer.
 * showInActiveWindow picks the host and replaces the notice that g_current points to; the pointer
 * is a QPointer, so it turns null once that widget is gone. installAsServicePresenter hooks this
 * up to the service framework, along with the screen height and pixel ratio it asks for.
 */
#include "kit/QVDropdownAlertView.h"

#include "platform/foundation/MainThread.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace kit {

namespace {

QPointer<QVDropdownAlertView> g_current;

QFont noticeFont() {
  QFont font("Helvetica");
  font.setPixelSize(14);
  return font;
}

QWidget* hostWindow() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  // With no active window, the first visible top-level window serves, leaving out open menus,
  // which would take the notice away with them when they close.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && !widget->inherits("QMenu")) return widget;
  return nullptr;
}

} // namespace

QVDropdownAlertView::QVDropdownAlertView(QWidget* host, const std::string& message)
    : QWidget(host), message_(message) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName("dropdownAlert");
  // Measured in the same font that paintEvent draws with, or the width would not fit the text. In
  // a host 400 wide, text of 200 gives min(380, 248) = 248, placed at x 76.
  const QFontMetrics metrics(noticeFont());
  const int width =
      std::min(host->width() - 20, metrics.horizontalAdvance(QString::fromStdString(message)) + 48);
  const int height = 40;
  setGeometry((host->width() - width) / 2, 0, std::max(width, 120), height);
  // The notice may be gone before the time is up, replaced or deleted with its host; the QPointer
  // is then null and deleting null does nothing.
  foundation::MainThread::performAfter(
      kShowMilliseconds / 1000.0,
      [self = QPointer<QVDropdownAlertView>(this)] { delete self.data(); });
}

QVDropdownAlertView* QVDropdownAlertView::showInActiveWindow(const std::string& message) {
  QWidget* host = hostWindow();
  if (!host) return nullptr;
  if (g_current) g_current->deleteLater();
  auto* notice = new QVDropdownAlertView(host, message);
  notice->show();
  notice->raise();
  g_current = notice;
  return notice;
}

QVDropdownAlertView* QVDropdownAlertView::current() {
  return g_current.data();
}

void QVDropdownAlertView::installAsServicePresenter() {
  services::VAZozuvadAzazi::setDropdownAlertPresenter([](const std::string& message) {
    if (!showInActiveWindow(message)) std::fprintf(stderr, "Lumiscope Pro: %s\n", message.c_str());
  });
  services::VAZozuvadAzazi::setAvailableScreenHeightProvider([]() -> std::optional<double> {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry().height();
  });
  // The screen's pixels per point sharpen what is drawn on it (never a picture's size).
  auto followScreen = [](QScreen* screen) {
    services::VAZozuvadAzazi::setScreenPixelRatio(screen ? screen->devicePixelRatio() : 1.0);
  };
  followScreen(QGuiApplication::primaryScreen());
  static QPointer<QGuiApplication> followed;
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // The connection is made once for each application object, so calling this again does not stack
  // up handlers. The call above covers the present screen, as the signal reports just later
  // changes.
  if (application && followed != application) {
    followed = application;
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, application,
                     followScreen);
  }
}

void QVDropdownAlertView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath band;
  // The band starts 8 above the widget, where its upper rounded corners are cut off; the top edge
  // looks flush with the window and only the lower corners show round.
  band.addRoundedRect(QRectF(rect()).adjusted(0, -8, 0, 0), 8, 8);
  painter.fillPath(band, QColor(24, 24, 26, 235));
  painter.setPen(QColor(236, 236, 238));
  painter.setFont(noticeFont());
  painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(message_));
}

} // namespace kit
