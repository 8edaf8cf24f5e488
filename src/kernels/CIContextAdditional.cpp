/*
 * Builds option dictionaries with the working colour space nulled, starting from an empty one for
 * a non-dictionary value.
 */
#include "kernels/CIContextAdditional.h"

foundation::Value
CIContextAdditional::turnOffColorSpaceConversionFromOptions(const foundation::Value& options) {
  foundation::Value copy =
      options.isDictionary() ? options : foundation::Value(foundation::Dictionary{});
  copy["kCIContextWorkingColorSpace"] = foundation::Value();
  return copy;
}
