#pragma once

namespace app {

// Tells the photo manager's edit plug-in how the session ended: when the application was
// started by it, the end of plug-in mode sends "app_termination_ok" (applied) or
// "app_termination_cancel" on the session bus, with the session's token from the plug-in. Without a
// session bus nothing is sent; the launcher bridge still answers from the file itself.
class PluginModeBusAnnouncer {
public:
  static void install();
  static void announce(bool applied);
};

} // namespace app
