#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace foundation {

// Bounds for property lists that come from outside (files, FTP, hosts). Depths
// beyond 1024 are not honoured (the parsing library recurses per level).
struct PropertyListLimits {
  size_t maxBytes = 64 * 1024 * 1024;
  size_t maxDepth = 64;
  size_t maxElements = 1'000'000; // all array elements and dictionary entries together
};

enum class PropertyListFormat { XML, Binary };

// Reading and writing XML and binary property lists. Parsing detects the format.
//
// Integers are signed 64-bit. Dates keep microseconds (to within one) in binary
// lists and whole seconds in XML, and must lie within about 68 years of 2001 (the
// range of the underlying library). Null values and strings holding NUL characters
// cannot be stored: serializing them fails.
class PropertyList {
public:
  static constexpr const char* ErrorDomain = "PropertyListErrorDomain";
  enum ErrorCode : int {
    ReadFailed = 1,  // the file could not be opened or read
    WriteFailed,     // the file could not be written
    Malformed,       // not a property list, or damaged
    TooLarge,        // more bytes than the limits allow
    TooDeep,         // nested deeper than the limits allow
    TooManyElements, // more elements than the limits allow
    Unrepresentable, // a value that a property list cannot hold
  };

  static std::optional<Value> parse(const Data& bytes, Error* error = nullptr,
                                    const PropertyListLimits& limits = {});
  static std::optional<Value> readFile(const std::string& path, Error* error = nullptr,
                                       const PropertyListLimits& limits = {});
  // Empty data when the value cannot be stored (see above; also when nested deeper
  // or holding more elements than the default limits would read back).
  static Data serialize(const Value& value, PropertyListFormat format, Error* error = nullptr);
  // Writes atomically: a temporary file beside `path`, renamed over it when complete.
  static bool writeFile(const Value& value, const std::string& path, PropertyListFormat format,
                        Error* error = nullptr);
};

} // namespace foundation
