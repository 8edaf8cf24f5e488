// The strict parser on arbitrary bytes: never a crash or a sanitizer report; a result
// comes with an empty error trace, a failure with a non-empty one; and what it reads,
// written out again, reads back the same.
#include "web/TLJsonParser.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  web::TLJsonParser parser;
  const std::optional<web::JsonValue> value =
      parser.objectWithString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (value.has_value() != parser.errorTrace().empty()) std::abort();
  if (value) {
    const std::optional<web::JsonValue> again = parser.objectWithString(value->debugDescription());
    if (!again || !(*again == *value)) std::abort();
  }
  return 0;
}
