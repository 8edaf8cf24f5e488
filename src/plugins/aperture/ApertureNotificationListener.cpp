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

void ApertureNotificationListener::registerForNotifications() {
  if (registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect({}, pluginmodebus::kPath, pluginmodebus::kInterface,
              pluginmodebus::kTerminationCancel, this, SLOT(terminationCancel()));
  bus.connect({}, pluginmodebus::kPath, pluginmodebus::kInterface, pluginmodebus::kTerminationOK,
              this, SLOT(terminationOK()));
  registered_ = true;
}

void ApertureNotificationListener::removeFromNotifications() {
  if (!registered_) return;
  registered_ = false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.disconnect({}, pluginmodebus::kPath, pluginmodebus::kInterface,
                 pluginmodebus::kTerminationCancel, this, SLOT(terminationCancel()));
  bus.disconnect({}, pluginmodebus::kPath, pluginmodebus::kInterface, pluginmodebus::kTerminationOK,
                 this, SLOT(terminationOK()));
}

void ApertureNotificationListener::terminationOK() {
  onOK_();
}

void ApertureNotificationListener::terminationCancel() {
  onCancel_();
}

} // namespace aperture
