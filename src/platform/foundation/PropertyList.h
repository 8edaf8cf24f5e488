#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace foundation {

// Bounds for property lists that come from outside (files, FTP, hosts).
struct PropertyListLimits {
  size_t maxBytes = 64 * 1024 * 1024;
  size_t maxDepth = 64;
  size_t maxElements = 1'000'000; // all array elements and dictionary entries together
};

enum class PropertyListFormat { XML, Binary };

// Reading and writing XML and binary property lists. Parsing detects the format.
class PropertyList {
public:
  static std::optional<Value> parse(const Data& bytes, Error* error = nullptr,
                                    const PropertyListLimits& limits = {});
  static std::optional<Value> readFile(const std::string& path, Error* error = nullptr,
                                       const PropertyListLimits& limits = {});
  static Data serialize(const Value& value, PropertyListFormat format);
  // Writes atomically: a temporary file beside `path`, renamed over it when complete.
  static bool writeFile(const Value& value, const std::string& path, PropertyListFormat format,
                        Error* error = nullptr);
};

} // namespace foundation
