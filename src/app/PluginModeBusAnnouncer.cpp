#include "app/PluginModeBusAnnouncer.h"

#include "platform/hosts/PluginModeBus.h"
#include "platform/services/QVSPluginModeManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace app {

void PluginModeBusAnnouncer::install() {
  services::QVSPluginModeManager::sharedManager().setSessionEndObserver([](bool applied) {
    if (services::QVSPluginModeManager::sharedManager().isAperturePluginOwner()) announce(applied);
  });
}

void PluginModeBusAnnouncer::announce(bool applied) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.send(QDBusMessage::createSignal(pluginmodebus::kPath, pluginmodebus::kInterface,
                                      applied ? pluginmodebus::kTerminationOK
                                              : pluginmodebus::kTerminationCancel));
  // The process ends right after: one round trip to the bus makes sure the signal has left.
  if (QDBusConnectionInterface* daemon = bus.interface())
    daemon->isServiceRegistered("org.freedesktop.DBus");
}

} // namespace app
