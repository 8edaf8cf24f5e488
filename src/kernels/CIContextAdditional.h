#pragma once

#include "platform/foundation/Value.h"

// Option dictionaries of Core Image contexts.
class CIContextAdditional {
public:
  // A copy of `options` (a dictionary, or nothing) whose "kCIContextWorkingColorSpace" is
  // null, meaning no colour management. Contexts here never colour-manage, so this matters
  // to code that hands option dictionaries on.
  static foundation::Value turnOffColorSpaceConversionFromOptions(const foundation::Value& options);
};
