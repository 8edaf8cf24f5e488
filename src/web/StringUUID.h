#pragma once

#include <string>

namespace web {

// A new random (version 4) UUID in canonical form with upper-case hex digits, 36
// characters. Its bits come from the system's random source, so names and nonces made
// from it are unpredictable.
std::string stringWithNewUUID();

} // namespace web
