#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace services {

// The maker's push notifications. No server is contacted on this platform; the calls
// are accepted so that the application's start-up and delegate paths stay as they are.
class QVPushNotification {
public:
  // `launchNotification` is the notification the application was launched from, or null.
  static void start(const foundation::Value& launchNotification);
  static void sendStatsWithToken(const std::string& token);
  static void handleNotification(const foundation::Value& notification);
  static void deliveredNotification(const foundation::Value& notification);
  static bool isStarted();
};

} // namespace services
