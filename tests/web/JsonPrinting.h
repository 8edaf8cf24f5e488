#pragma once

// Lets test failures show JSON values as text.

#include "web/JsonValue.h"

#include <ostream>

namespace web {

inline void PrintTo(const JsonValue& value, std::ostream* out) {
  *out << value.debugDescription();
}

} // namespace web
