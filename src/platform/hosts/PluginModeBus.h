// What the application says on the session bus when it ends in plug-in mode for the photo
// manager's edit plug-in: a signal named after the outcome, from any sender.
#pragma once

namespace pluginmodebus {

constexpr const char* kPath = "/com/quorvel/lumiscopemacpro";
constexpr const char* kInterface = "com.quorvel.lumiscopemacpro.PluginMode";
constexpr const char* kTerminationOK = "app_termination_ok";
constexpr const char* kTerminationCancel = "app_termination_cancel";

} // namespace pluginmodebus
