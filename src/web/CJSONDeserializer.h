#pragma once

#include "platform/foundation/Error.h"
#include "web/CJSONScanner.h"
#include "web/JsonValue.h"

#include <memory>
#include <optional>
#include <span>

namespace web {

// Reads the first JSON value of a byte buffer with the lenient scanner.
class CJSONDeserializer {
public:
  static std::unique_ptr<CJSONDeserializer> deserializer();

  // The first value, or nothing: for empty bytes, unreadable text, or a literal that is
  // not spelled out. `error`, when given, learns where reading stopped.
  std::optional<JsonValue> deserialize(std::span<const uint8_t> bytes,
                                       foundation::Error* error = nullptr);

  CJSONScanner& scanner() { return scanner_; }

private:
  CJSONScanner scanner_;
};

} // namespace web
