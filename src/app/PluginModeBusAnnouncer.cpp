#include "app/PluginModeBusAnnouncer.h"

#include "platform/hosts/PluginModeBus.h"
#include "platform/services/QVSPluginModeManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <cstdlib>

namespace app {

void PluginModeBusAnnouncer::install() {
  services::QVSPluginModeManager::sharedManager().setSessionEndObserver([](bool applied) {
    if (services::QVSPluginModeManager::sharedManager().isAperturePluginOwner()) announce(applied);
  });
}

void PluginModeBusAnnouncer::announce(bool applied) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(pluginmodebus::kPath, pluginmodebus::kInterface,
                                                   applied ? pluginmodebus::kTerminationOK
                                                           : pluginmodebus::kTerminationCancel);
  // The token the plug-in handed this program: its session, and no other, ends.
  const char* token = std::getenv(pluginmodebus::kSessionTokenVariable);
  signal << QString::fromUtf8(token ? token : "");
  bus.send(signal);
  // The process ends right after: one round trip to the bus makes sure the signal has left.
  if (QDBusConnectionInterface* daemon = bus.interface())
    daemon->isServiceRegistered("org.freedesktop.DBus");
}

} // namespace app
