// What the application says on the session bus when it ends in plug-in mode for the photo
// manager's edit plug-in: a signal named after the outcome, carrying the session's token.
// The plug-in hands a fresh token to the program it starts (through the environment) and
// heeds only signals that carry it: another program's end is not this edit's.
#pragma once

namespace pluginmodebus {

constexpr const char* kPath = "/com/quorvel/lumiscopemacpro";
constexpr const char* kInterface = "com.quorvel.lumiscopemacpro.PluginMode";
constexpr const char* kTerminationOK = "app_termination_ok";
constexpr const char* kTerminationCancel = "app_termination_cancel";
constexpr const char* kSessionTokenVariable = "LUMISCOPE_EDIT_SESSION_TOKEN";

} // namespace pluginmodebus
