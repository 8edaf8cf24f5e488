/*
 * Loads the bytes into its scanner, asks for one value and turns a failed scan into an error with
 * the byte position reached.
 */
#include "web/CJSONDeserializer.h"

namespace web {

std::unique_ptr<CJSONDeserializer> CJSONDeserializer::deserializer() {
  return std::make_unique<CJSONDeserializer>();
}

std::optional<JsonValue> CJSONDeserializer::deserialize(std::span<const uint8_t> bytes,
                                                        foundation::Error* error) {
  if (bytes.empty()) return std::nullopt;
  scanner_.setData(bytes);
  std::optional<JsonValue> object;
  // A misspelled literal scans as a success without an object, so it returns nothing and leaves
  // `error` unset.
  if (scanner_.scanJSONObject(&object)) return object;
  if (error)
    *error = {"CJSONErrorDomain", -1,
              "Could not read a JSON value at byte " + std::to_string(scanner_.scanLocation())};
  return std::nullopt;
}

} // namespace web
