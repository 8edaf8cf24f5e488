/*
 * Records only that start was called, in an atomic flag that nothing here resets; notifications,
 * tokens and the launch value are ignored.
 */
#include "platform/services/QVPushNotification.h"

#include <atomic>

namespace services {

namespace {
std::atomic<bool> g_started{false};
} // namespace

void QVPushNotification::start(const foundation::Value&) {
  g_started = true;
}
void QVPushNotification::sendStatsWithToken(const std::string&) {}
void QVPushNotification::handleNotification(const foundation::Value&) {}
void QVPushNotification::deliveredNotification(const foundation::Value&) {}
bool QVPushNotification::isStarted() {
  return g_started;
}

} // namespace services
