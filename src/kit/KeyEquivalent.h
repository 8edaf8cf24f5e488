#pragma once

#include "platform/appkit/Event.h"

#include <optional>
#include <string>

namespace kit {

// The character the event's key gives without modifiers on a Latin layout (so that a
// shortcut matches the same key whatever layout is active), or nothing when there is none.
std::optional<std::string> keyEquivalent(const appkit::Event& event);

} // namespace kit
