#pragma once

#include <string>

namespace quorvel {

// Reports a failure of the filter: always as a line on the host's log, and in a modal alert
// (title "Error", one button "OK") only when `mayShowDialog` and the host runs a Qt
// interface. Answers whether the alert was shown.
bool ShowPluginAlert(const std::string& message, bool mayShowDialog);

} // namespace quorvel
