/*
 * Listens on the session bus for the end of a plug-in session and passes it to one of two
 * callbacks. Registration connects both signals, and a signal gets through only while registered
 * and with the matching token.
 */
#include "plugins/aperture/ApertureNotificationListener.h"

#include "platform/hosts/PluginModeBus.h"

#include <QDBusConnection>

namespace aperture {

ApertureNotificationListener::ApertureNotificationListener(std::function<void()> onOK,
                                                           std::function<void()> onCancel)
    : onOK_(std::move(onOK)), onCancel_(std::move(onCancel)) {}

ApertureNotificationListener::~ApertureNotificationListener() {
  removeFromNotifications();
}

void ApertureNotificationListener::registerForNotifications(std::string token) {
  // Set before the early return, so a repeated call changes the token without connecting twice,
  // which would run a callback twice per signal.
  token_ = QString::fromStdString(token);
  if (registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // registered_ stays false without a bus, so a later call can try again.
  if (!bus.isConnected()) return;
  // The empty service name accepts the signal from any sender; the token check in the slots picks
  // out this session.
  bus.connect({}, pluginmodebus::kPath, pluginmodebus::kInterface,
              pluginmodebus::kTerminationCancel, this, SLOT(terminationCancel(QString)));
  bus.connect({}, pluginmodebus::kPath, pluginmodebus::kInterface, pluginmodebus::kTerminationOK,
              this, SLOT(terminationOK(QString)));
  registered_ = true;
}

void ApertureNotificationListener::removeFromNotifications() {
  if (!registered_) return;
  registered_ = false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.disconnect({}, pluginmodebus::kPath, pluginmodebus::kInterface,
                 pluginmodebus::kTerminationCancel, this, SLOT(terminationCancel(QString)));
  bus.disconnect({}, pluginmodebus::kPath, pluginmodebus::kInterface, pluginmodebus::kTerminationOK,
                 this, SLOT(terminationOK(QString)));
}

void ApertureNotificationListener::terminationOK(const QString& token) {
  if (registered_ && !token_.isEmpty() && token == token_) onOK_();
}

void ApertureNotificationListener::terminationCancel(const QString& token) {
  if (registered_ && !token_.isEmpty() && token == token_) onCancel_();
}

} // namespace aperture
