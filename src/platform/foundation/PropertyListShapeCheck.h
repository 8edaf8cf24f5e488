#pragma once

#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace foundation {

// Why raw property-list bytes were refused before parsing.
struct PropertyListShapeProblem {
  PropertyList::ErrorCode code;
  std::string message;
};

// The parsing library recurses once per nesting level (also when freeing), and its
// binary reader copies an object each time it is referenced: hostile input could
// overflow the stack or expand a small file into gigabytes. These checks walk the
// raw bytes without recursion and refuse input that nests deeper, holds more
// elements, or (binary) expands beyond `limits.maxBytes` once shared objects are
// counted at each use. They also refuse structural damage they come across; other
// damage is left to the parser.
std::optional<PropertyListShapeProblem> checkXmlPropertyListShape(const uint8_t* bytes, size_t size,
                                                                  const PropertyListLimits& limits);
std::optional<PropertyListShapeProblem>
checkBinaryPropertyListShape(const uint8_t* bytes, size_t size, const PropertyListLimits& limits);

} // namespace foundation
