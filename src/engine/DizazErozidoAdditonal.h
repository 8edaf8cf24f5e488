#pragma once

#include <string>

// String helpers of the engine.
class DizazErozidoAdditonal {
public:
  // A new random UUID, 36 characters in 8-4-4-4-12 groups; different on every call.
  static std::string stringWithUUID();
};
