/*
 * Turns JSON text into a JsonValue by recursive descent over one pair of pointers, c_ and end_.
 * objectWithString() resets the error trace and the depth, then scanValue() looks at one character
 * and hands over to the scanner for that kind of value; arrays and dictionaries call scanValue()
 * again for their contents. A scanner that succeeds leaves c_ just past what it accepted, which is
 * where its caller goes on. One that fails adds an error and returns false, and containers add
 * their own context on the way out, so a single fault can leave several errors.
 */
#include "web/TLJsonParser.h"
#include "web/JsonEscape.h"

#include "platform/foundation/Utf8.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace web {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The C library's white space in the C locale.
bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The bytes that end a run of plain string characters: quote, backslash and controls.
bool endsPlainRun(char c) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
  // below 0x20 and break multi-byte UTF-8 characters out of their run.
  return c == '"' || c == '\\' || uint8_t(c) < 0x20;
}

// Gives -1 for anything but a hex digit, including the NUL that peek() returns at the end of
// input, so scanHexQuad() needs no end check of its own.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `format` must hold exactly one conversion for an unsigned, such as %x. A message beyond 63
// characters is cut short rather than overrunning the buffer.
std::string hexMessage(const char* format, unsigned value) {
  char message[64];
  std::snprintf(message, sizeof message, format, value);
  return message;
}

// The largest int64_t. A magnitude up to here fits with either sign, so scanNumber() can negate it
// without overflow.
constexpr uint64_t kLargestInteger = 9223372036854775807ULL;

} // namespace

std::optional<JsonValue> TLJsonParser::objectWithString(const char* text) {
  if (text) return objectWithString(std::string_view(text));
  // The trace is cleared here too, so that it holds this error alone and not those of an earlier
  // parse.
  clearErrorTrace();
  depth_ = 0;
  addErrorWithCode(kInputNil, "Input was 'nil'");
  return std::nullopt;
}

std::optional<JsonValue> TLJsonParser::objectWithString(std::string_view text) {
  clearErrorTrace();
  depth_ = 0;
  c_ = text.data();
  // Without a NUL, find() gives npos, the largest size_t, and min() picks the full size.
  end_ = c_ + std::min(text.size(), text.find('\0'));

  JsonValue value;
  if (!scanValue(value)) return std::nullopt;
  skipWhitespace();
  // Tested before the kind of value, so "1 x" is reported as garbage and "1" alone as a fragment.
  if (!atEnd()) {
    addErrorWithCode(kGarbageAfterJson, "Garbage after JSON");
    return std::nullopt;
  }
  if (!value.isArray() && !value.isDictionary()) {
    addErrorWithCode(kFragmentNotJson, "Valid fragment, but not JSON");
    return std::nullopt;
  }
  return value;
}

void TLJsonParser::skipWhitespace() {
  while (!atEnd() && isWhitespace(*c_))
    ++c_;
}

// Sets `value` only on success. An opening quote or bracket is consumed here because the scanRest
// methods start after it; literals and numbers are scanned from their first character.
bool TLJsonParser::scanValue(JsonValue& value) {
  skipWhitespace();
  if (atEnd()) {
    addErrorWithCode(kEndOfInput, "Unexpected end of string");
    return false;
  }
  const char first = *c_;
  switch (first) {
  case '"': {
    ++c_;
    std::string text;
    if (!scanRestOfString(text)) return false;
    value = JsonValue(std::move(text));
    return true;
  }
  case '[':
    ++c_;
    return scanRestOfArray(value);
  case '{':
    ++c_;
    return scanRestOfDictionary(value);
  case 't':
    return scanLiteral("true", true, "Expected 'true'", value);
  case 'f':
    return scanLiteral("false", false, "Expected 'false'", value);
  case 'n':
    return scanLiteral("null", nullptr, "Expected 'null'", value);
  case '+':
    addErrorWithCode(kBadNumber, "Leading + disallowed in number");
    return false;
  default:
    if (first == '-' || isDigit(first)) return scanNumber(value);
    addErrorWithCode(kUnexpectedToken, "Unrecognised leading character");
    return false;
  }
}

bool TLJsonParser::scanLiteral(const char* word, JsonValue literal, const char* message,
                               JsonValue& value) {
  const size_t length = std::strlen(word);
  // The length test comes first so that memcmp cannot read past end_. Only the word itself is
  // matched: "truex" succeeds here and leaves the x to the caller, which at the top level reports
  // it as garbage.
  if (size_t(end_ - c_) < length || std::memcmp(c_, word, length) != 0) {
    addErrorWithCode(kUnexpectedToken, message);
    return false;
  }
  c_ += length;
  value = std::move(literal);
  return true;
}

// The depth comes down only where a container closes, so a failed parse leaves it raised and
// objectWithString() has to zero it. With a limit of 2, the third bracket of "[[[" makes depth_ 3
// and stops the recursion there.
bool TLJsonParser::enterContainer() {
  if (++depth_ > effectiveMaxDepth()) {
    addErrorWithCode(kNestedTooDeep, "Nested too deep");
    return false;
  }
  return true;
}

bool TLJsonParser::scanRestOfArray(JsonValue& value) {
  if (!enterContainer()) return false;
  JsonValue::Array array;
  array.reserve(8);
  while (!atEnd()) {
    skipWhitespace();
    if (peek() == ']') {
      ++c_;
      --depth_;
      value = JsonValue(std::move(array));
      return true;
    }
    JsonValue element;
    if (!scanValue(element)) {
      // Follows the error scanValue() has already added: "[+1]" gives "Leading + disallowed in
      // number" and then this one.
      addErrorWithCode(kUnexpectedToken, "Expected value while parsing array");
      return false;
    }
    array.push_back(std::move(element));
    skipWhitespace();
    if (peek() == ',') {
      ++c_;
      skipWhitespace();
      if (peek() == ']') {
        addErrorWithCode(kTrailingComma, "Trailing comma disallowed in array");
        return false;
      }
    }
  }
  addErrorWithCode(kEndOfInput, "End of input while parsing array");
  return false;
}

bool TLJsonParser::scanRestOfDictionary(JsonValue& value) {
  if (!enterContainer()) return false;
  if (atEnd()) {
    addErrorWithCode(kEndOfInput, "End of input while parsing object");
    return false;
  }
  JsonValue::Dictionary dictionary;
  for (;;) {
    skipWhitespace();
    if (peek() == '}') {
      ++c_;
      --depth_;
      value = JsonValue(std::move(dictionary));
      return true;
    }
    std::string key;
    const bool keyStarts = peek() == '"';
    if (keyStarts) ++c_;
    // One message covers a missing opening quote and a key that failed to scan; in the second case
    // scanRestOfString() has already added the exact cause.
    if (!keyStarts || !scanRestOfString(key)) {
      addErrorWithCode(kUnexpectedToken, "Object key string expected");
      return false;
    }
    skipWhitespace();
    if (peek() != ':') {
      addErrorWithCode(kUnexpectedToken, "Expected ':' separating key and value");
      return false;
    }
    ++c_;
    JsonValue member;
    if (!scanValue(member)) {
      // The key is still whole here, as it is moved from only once its value has been read.
      addErrorWithCode(kUnexpectedToken, "Object value expected for key: " + key);
      return false;
    }
    // A repeated key keeps its last value: {"a":1,"a":2} yields 2 for "a".
    dictionary.insert_or_assign(std::move(key), std::move(member));
    skipWhitespace();
    if (peek() == ',') {
      ++c_;
      skipWhitespace();
      if (peek() == '}') {
        addErrorWithCode(kTrailingComma, "Trailing comma disallowed in object");
        return false;
      }
    }
    // Input that stops after a member, such as {"a":1 with no brace, is caught here; another round
    // would blame a missing key instead.
    if (atEnd()) {
      addErrorWithCode(kEndOfInput, "End of input while parsing object");
      return false;
    }
  }
}

// Starts just past the opening quote and alternates between copying a plain run and decoding one
// escape, until the closing quote. On failure `text` may already hold the part read so far.
bool TLJsonParser::scanRestOfString(std::string& text) {
  for (;;) {
    const char* run = c_;
    while (!atEnd() && !endsPlainRun(*c_))
      ++c_;
    const std::string_view plain(run, size_t(c_ - run));
    // Checking run by run is enough: a run ends at an ASCII byte or at the end of input, and
    // neither falls inside a well-formed multi-byte character.
    if (!foundation::isValidUtf8(plain)) {
      addErrorWithCode(kBadUnicode, "Broken unicode character");
      return false;
    }
    text.append(plain);
    const char next = peek(); // the end of input reads as NUL, a control character
    if (next == '"') {
      ++c_;
      return true;
    }
    if (uint8_t(next) < 0x20) {
      addErrorWithCode(kControlCharacter,
                       hexMessage("Unescaped control character '0x%x'", uint8_t(next)));
      return false;
    }
    ++c_; // the backslash
    if (!scanEscape(text)) return false;
    // Text that stops right after an escape is reported as an early end; the next round would read
    // it as control character 0x0.
    if (atEnd()) {
      addErrorWithCode(kEndOfInput, "Unexpected EOF while parsing string");
      return false;
    }
  }
}

bool TLJsonParser::scanEscape(std::string& text) {
  if (atEnd()) {
    addErrorWithCode(kEndOfInput, "Unexpected EOF while parsing string");
    return false;
  }
  const char escaped = *c_++;
  if (const std::optional<char> simple = simpleJsonEscape(escaped)) {
    text += *simple;
    return true;
  }
  switch (escaped) {
  case 'u':
    if (scanUnicodeChar(text)) return true;
    addErrorWithCode(kBadUnicode, "Broken unicode character");
    return false;
  default:
    addErrorWithCode(kIllegalEscape,
                     hexMessage("Illegal escape sequence '0x%x'", uint8_t(escaped)));
    return false;
  }
}

bool TLJsonParser::scanHexQuad(char32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexValue(peek());
    if (digit < 0) {
      addErrorWithCode(kBadUnicode, "Missing hex digit in quad");
      addErrorWithCode(kBadUnicode, "Missing hex quad");
      return false;
    }
    // Each digit shifts the earlier ones up four bits: "00e9" goes 0, 0, 0xe, 0xe9.
    value = value << 4 | char32_t(digit);
    ++c_;
  }
  return true;
}

bool TLJsonParser::scanUnicodeChar(std::string& text) {
  char32_t high;
  if (!scanHexQuad(high)) return false;
  // Low surrogates must be refused before the next test, which would take them for ordinary
  // characters because they lie above 0xDBFF.
  if (high >= 0xDC00 && high <= 0xDFFF) {
    addErrorWithCode(kBadUnicode, "Invalid high character in surrogate pair");
    return false;
  }
  if (high < 0xD800 || high > 0xDBFF) {
    foundation::appendUtf8(text, high);
    return true;
  }
  if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u') {
    addErrorWithCode(kBadUnicode, "Missing low character in surrogate pair");
    return false;
  }
  c_ += 2;
  char32_t low;
  if (!scanHexQuad(low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) {
    addErrorWithCode(kBadUnicode, "Invalid low surrogate char");
    return false;
  }
  foundation::appendUtf8(text, 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00));
  return true;
}

bool TLJsonParser::scanNumber(JsonValue& value) {
  const char* start = c_;
  const bool negative = peek() == '-';
  if (negative) ++c_;
  // A leading zero must be the whole integer part: "0" and "0.5" pass, "01" fails.
  if (peek() == '0') {
    ++c_;
    if (isDigit(peek())) {
      addErrorWithCode(kBadNumber, "Leading 0 disallowed in number");
      return false;
    }
  } else if (!isDigit(peek())) {
    addErrorWithCode(kBadNumber, "No digits after initial minus");
    return false;
  }
  bool integral = true;
  uint64_t magnitude = 0;
  while (isDigit(peek())) {
    const unsigned digit = unsigned(*c_++ - '0');
    // Tests whether magnitude * 10 + digit would pass the limit without computing it. After
    // 922337203685477580 a 7 still fits, while an 8 lowers the bound to 922337203685477579 and
    // clears `integral`. The loop reads on regardless, so that the full text is there for the
    // decimal below.
    if (magnitude > (kLargestInteger - digit) / 10)
      integral = false;
    else
      magnitude = magnitude * 10 + digit;
  }
  if (peek() == '.') {
    ++c_;
    integral = false;
    if (!isDigit(peek())) {
      addErrorWithCode(kBadNumber, "No digits after decimal point");
      return false;
    }
    while (isDigit(peek()))
      ++c_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++c_;
    integral = false;
    if (peek() == '-' || peek() == '+') ++c_;
    if (!isDigit(peek())) {
      addErrorWithCode(kBadNumber, "No digits after exponent");
      return false;
    }
    while (isDigit(peek()))
      ++c_;
  }
  if (integral) {
    // "-0" becomes plain integer 0 here, whereas "-0.0" has a decimal point and is read from its
    // text.
    value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
  }
  const std::string_view text(start, c_ - start);
  // Beyond the decimal's digits or exponent (1e128, a 39-digit integer) the number is
  // still a number: it is read as a double rather than failing the whole reply.
  if (std::optional<JsonDecimal> decimal = JsonDecimal::fromText(text)) {
    value = JsonValue(std::move(*decimal));
    return true;
  }
  // JSON has no infinity: past a double's range the number is the largest double, so that
  // the rest of the reply is still read and what is read can be written out again.
  const double number = JsonDecimal::doubleFromText(text);
  // copysign keeps the direction: a negative number out of range becomes the lowest finite double,
  // not the highest.
  value = JsonValue(
      std::isfinite(number) ? number : std::copysign(std::numeric_limits<double>::max(), number));
  return true;
}

} // namespace web
