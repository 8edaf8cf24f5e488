#pragma once

#include "web/JsonValue.h"

#include <optional>
#include <string_view>

namespace web {

// Parses `text` with a fresh strict parser; a failure writes the parser's error trace
// to standard error and returns nothing.
std::optional<JsonValue> JSONValue(std::string_view text);

} // namespace web
