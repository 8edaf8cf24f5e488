#pragma once

#include "platform/appkit/AppKitTypes.h"

namespace appkit {

// A drop shadow: `offset` is in y-up base space (positive height moves it up), whatever
// the current transform; `blurRadius` is the spread of the blur in points.
struct Shadow {
  Color color{0, 0, 0, 1.0 / 3.0};
  Size offset{0, 0};
  double blurRadius = 0;

  bool operator==(const Shadow&) const = default;
};

} // namespace appkit
