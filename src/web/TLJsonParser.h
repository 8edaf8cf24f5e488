#pragma once

#include "web/JsonValue.h"
#include "web/TLJsonBase.h"

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The strict JSON reader: an object or an array at the top, no leading plus or zeros, no
// trailing commas, no raw control characters, well-formed UTF-8, nesting bounded. A
// failed parse returns nothing and leaves its errors in errorTrace(). One parser serves
// one thread; it may be reused for parse after parse.
class TLJsonParser : public TLJsonBase {
public:
  // Error codes of TLJSONErrorDomain.
  enum ErrorCode {
    kBadNumber = 2,
    kUnexpectedToken = 3,
    kFragmentNotJson = 4,
    kControlCharacter = 5,
    kBadUnicode = 6,
    kNestedTooDeep = 7,
    kIllegalEscape = 8,
    kTrailingComma = 9,
    kGarbageAfterJson = 10,
    kEndOfInput = 11,
    kInputNil = 12,
  };

  // The top-level dictionary or array of `text`, which ends at its first NUL byte.
  std::optional<JsonValue> objectWithString(std::string_view text);
  // As above; a null pointer is the "nil" input.
  std::optional<JsonValue> objectWithString(const char* text);

private:
  bool scanValue(JsonValue& value);
  bool scanRestOfArray(JsonValue& value);
  bool scanRestOfDictionary(JsonValue& value);
  bool scanRestOfString(std::string& text);
  bool scanEscape(std::string& text);
  bool scanUnicodeChar(std::string& text);
  bool scanHexQuad(char32_t& value);
  bool scanNumber(JsonValue& value);
  bool scanLiteral(const char* word, JsonValue literal, const char* message, JsonValue& value);
  bool enterContainer();
  void skipWhitespace();
  char peek() const { return c_ < end_ ? *c_ : '\0'; }
  bool atEnd() const { return c_ >= end_; }

  const char* c_ = nullptr;
  const char* end_ = nullptr;
};

} // namespace web
