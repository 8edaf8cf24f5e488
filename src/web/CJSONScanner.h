#pragma once

#include "web/CDataScanner.h"
#include "web/JsonValue.h"

#include <optional>
#include <string>

namespace web {

// The lenient JSON reader: trailing commas pass, unknown escapes stand for themselves,
// raw control characters are kept, numbers are doubles, and whatever follows the first
// value is not looked at. Text in UTF-16 or UTF-32 is recognised and read as UTF-8.
//
// Each scan returns whether it succeeded; a failed container or string puts the scan
// position back where it began. A literal that is not spelled out ("tru") succeeds with no
// object and consumes nothing. Nesting deeper than kMaxDepth fails.
class CJSONScanner : public CDataScanner {
public:
  static constexpr unsigned kMaxDepth = 512;

  // Detects the encoding by the zero pattern of the first four bytes; text that cannot be
  // converted leaves no data.
  void setData(std::span<const uint8_t> bytes) override;

  const JsonValue& nullObject() const { return nullObject_; }

  bool scanJSONObject(std::optional<JsonValue>* object);
  bool scanJSONDictionary(JsonValue* dictionary);
  bool scanJSONArray(JsonValue* array);
  bool scanJSONStringConstant(std::string* text);
  bool scanJSONNumberConstant(double* number);
  // Consumes the longest run of bytes that are neither a quote nor a backslash; fails on
  // an empty run and on bytes that are not UTF-8.
  bool scanNotQuoteCharactersIntoString(std::string* text);

private:
  bool scanContainer(std::optional<JsonValue>* object, bool dictionary);
  bool scanLiteral(std::string_view word, JsonValue value, std::optional<JsonValue>* object);
  bool scanEscape(std::string& text, char16_t& pendingHigh);
  bool scanHexQuad(char16_t* unit);
  bool fail(size_t location);

  JsonValue nullObject_;
  unsigned depth_ = 0;
};

} // namespace web
