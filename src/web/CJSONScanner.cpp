/*
 * Reads one JSON value by recursive descent. Loading first turns UTF-16 or UTF-32 input into
 * UTF-8, so the scans deal with a single encoding. The first byte of a value selects its reader;
 * containers pass through a depth count and come back to the same selection for their members.
 * Strings are built from alternating plain runs and escapes, which share a pending high surrogate
 * so that a pair written as two escapes becomes one character.
 */
#include "web/CJSONScanner.h"
#include "web/JsonEscape.h"

#include "platform/foundation/Utf8.h"

#include <cstdint>
#include <vector>

namespace web {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// JSON starts with ASCII characters, whose wide forms have zero bytes in fixed places: "[1" in
// UTF-16LE is 5B 00 31 00, while "[" in UTF-32LE is 5B 00 00 00. Fewer than four bytes are too few
// to judge and count as UTF-8.
TextEncoding detectEncoding(std::span<const uint8_t> b) {
  if (b.size() < 4) return TextEncoding::Utf8;
  if (b[0] && b[1]) return TextEncoding::Utf8;
  if (b[0] && !b[1] && !b[3]) return b[2] ? TextEncoding::Utf16LE : TextEncoding::Utf32LE;
  if (!b[0] && !b[2] && b[3]) return b[1] ? TextEncoding::Utf16BE : TextEncoding::Utf32BE;
  return TextEncoding::Utf8;
}

// Builds the unit from its least significant byte upwards, which lies first in little endian and
// last in big endian: 00 5B read as big endian gives 0x5B.
uint32_t readUnit(const uint8_t* p, int size, bool bigEndian) {
  uint32_t unit = 0;
  for (int i = 0; i < size; ++i)
    unit |= uint32_t(p[bigEndian ? size - 1 - i : i]) << (8 * i);
  return unit;
}

bool isHighSurrogate(uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// UTF-16 or UTF-32 text as UTF-8; nothing when it is malformed.
std::optional<std::vector<uint8_t>> toUtf8(std::span<const uint8_t> bytes, int unitSize,
                                           bool bigEndian) {
  // A partial unit at the end would make readUnit run past the buffer.
  if (bytes.size() % unitSize != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i += unitSize) {
    uint32_t codePoint = readUnit(&bytes[i], unitSize, bigEndian);
    if (unitSize == 2 && isHighSurrogate(codePoint)) {
      // Steps onto the second half of the pair; the loop's own step then moves past it.
      i += unitSize;
      if (i >= bytes.size()) return std::nullopt;
      const uint32_t low = readUnit(&bytes[i], unitSize, bigEndian);
      if (!isLowSurrogate(low)) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
      codePoint = 0x10000 + (codePoint - 0xD800) * 0x400 + (low - 0xDC00);
    } else if (isHighSurrogate(codePoint) || isLowSurrogate(codePoint) || codePoint > 0x10FFFF) {
      // Covers a low surrogate without a high one before it, surrogates in UTF-32 and values above
      // the last Unicode code point.
      return std::nullopt;
    }
    foundation::appendUtf8(text, codePoint);
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Takes an int so that the -1 scanCharacter() returns at the end of the data is rejected like a
// non-hex character.
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A lone surrogate escape has no UTF-8 form: it stands as the replacement character.
void flushSurrogate(std::string& text, char16_t& pendingHigh) {
  // Zero can mean "none pending" because a high surrogate is at least 0xD800.
  if (pendingHigh) foundation::appendUtf8(text, kReplacementCharacter);
  pendingHigh = 0;
}

} // namespace

void CJSONScanner::setData(std::span<const uint8_t> bytes) {
  std::optional<std::vector<uint8_t>> utf8;
  switch (detectEncoding(bytes)) {
  case TextEncoding::Utf8:
    CDataScanner::setData(bytes);
    return;
  case TextEncoding::Utf16LE:
    utf8 = toUtf8(bytes, 2, false);
    break;
  case TextEncoding::Utf16BE:
    utf8 = toUtf8(bytes, 2, true);
    break;
  case TextEncoding::Utf32LE:
    utf8 = toUtf8(bytes, 4, false);
    break;
  case TextEncoding::Utf32BE:
    utf8 = toUtf8(bytes, 4, true);
    break;
  }
  replaceData(utf8 ? std::move(*utf8) : std::vector<uint8_t>());
}

// Rewinds and reports failure in one step, so that scans can end with `return fail(start)`.
bool CJSONScanner::fail(size_t location) {
  setScanLocation(location);
  return false;
}

bool CJSONScanner::scanJSONObject(std::optional<JsonValue>* object) {
  skipWhitespace();
  switch (currentCharacter()) {
  case '{':
    return scanContainer(object, true);
  case '[':
    return scanContainer(object, false);
  case '"':
  case '\'': {
    std::string text;
    if (!scanJSONStringConstant(&text)) return false;
    *object = JsonValue(std::move(text));
    return true;
  }
  case 't':
    return scanLiteral("true", true, object);
  case 'f':
    return scanLiteral("false", false, object);
  case 'n':
    return scanLiteral("null", nullObject_, object);
  default:
    break;
  }
  const int c = currentCharacter();
  if (c == '-' || (c >= '0' && c <= '9')) {
    double number = 0;
    if (!scanJSONNumberConstant(&number)) return false;
    *object = JsonValue(number);
    return true;
  }
  return false;
}

bool CJSONScanner::scanLiteral(std::string_view word, JsonValue value,
                               std::optional<JsonValue>* object) {
  if (scanUTF8String(word))
    *object = std::move(value);
  else
    object->reset();
  return true;
}

bool CJSONScanner::scanContainer(std::optional<JsonValue>* object, bool dictionary) {
  if (depth_ >= kMaxDepth) return false;
  // Counted up only around the nested scan and down again on both outcomes, so a failed document
  // does not use up depth for the next one. The limit bounds the recursion and with it the call
  // stack.
  ++depth_;
  JsonValue container;
  const bool scanned = dictionary ? scanJSONDictionary(&container) : scanJSONArray(&container);
  --depth_;
  if (scanned) *object = std::move(container);
  return scanned;
}

bool CJSONScanner::scanJSONDictionary(JsonValue* dictionary) {
  const size_t start = scanLocation();
  skipWhitespace();
  if (!scanCharacter('{')) return fail(start);
  JsonValue::Dictionary members;
  for (;;) {
    // The loop comes back here after a comma, so a closing brace may follow one: {"a":1,} gives
    // one member.
    if (currentCharacter() == '}') break;
    skipWhitespace();
    if (currentCharacter() == '}') break;
    std::string key;
    if (!scanJSONStringConstant(&key)) return fail(start);
    skipWhitespace();
    if (!scanCharacter(':')) return fail(start);
    std::optional<JsonValue> value;
    if (!scanJSONObject(&value)) return fail(start);
    // The last of several equal keys wins: {"a":1,"a":2} keeps 2.
    if (value) members.insert_or_assign(std::move(key), std::move(*value));
    skipWhitespace();
    if (scanCharacter(',')) {
      skipWhitespace();
      continue;
    }
    // A misspelled literal left its first letter unread, so {"a":tru} fails here although its
    // value scan succeeded.
    if (currentCharacter() != '}') return fail(start);
    break;
  }
  if (!scanCharacter('}')) return fail(start);
  *dictionary = JsonValue(std::move(members));
  return true;
}

bool CJSONScanner::scanJSONArray(JsonValue* array) {
  const size_t start = scanLocation();
  skipWhitespace();
  if (!scanCharacter('[')) return fail(start);
  skipWhitespace();
  JsonValue::Array elements;
  while (currentCharacter() != ']') {
    std::optional<JsonValue> value;
    // Success without a value means a misspelled literal, which cannot become an element.
    if (!scanJSONObject(&value) || !value) return fail(start);
    elements.push_back(std::move(*value));
    skipWhitespace();
    if (scanCharacter(',')) {
      // The loop condition then sees a closing bracket, if there is one, so [1,] gives one
      // element.
      skipWhitespace();
    } else if (currentCharacter() != ']') {
      return fail(start);
    }
  }
  skipWhitespace();
  if (!scanCharacter(']')) return fail(start);
  *array = JsonValue(std::move(elements));
  return true;
}

bool CJSONScanner::scanJSONStringConstant(std::string* text) {
  const size_t start = scanLocation();
  skipWhitespace();
  if (!scanCharacter('"')) return fail(start);
  std::string result;
  char16_t pendingHigh = 0;
  // The empty string is taken here because the loop below demands a run or an escape before it
  // looks for the closing quote.
  if (!scanCharacter('"')) {
    do {
      std::string run;
      if (scanNotQuoteCharactersIntoString(&run)) {
        // Plain text ends the chance of a pair, so the replacement character goes in ahead of the
        // run to keep the order.
        flushSurrogate(result, pendingHigh);
        result += run;
      } else if (!scanCharacter('\\') || !scanEscape(result, pendingHigh)) {
        return fail(start); // unterminated, broken escape or bytes that are not UTF-8
      }
    } while (!scanCharacter('"'));
  }
  // The string may close right after a high surrogate escape, which is still pending then.
  flushSurrogate(result, pendingHigh);
  *text = std::move(result);
  return true;
}

bool CJSONScanner::scanEscape(std::string& text, char16_t& pendingHigh) {
  const int escaped = scanCharacter();
  if (escaped < 0) return false;
  if (escaped == 'u') {
    char16_t unit;
    if (!scanHexQuad(&unit)) return false;
    if (pendingHigh && isLowSurrogate(unit)) {
      foundation::appendUtf8(text, 0x10000 + (pendingHigh - 0xD800) * 0x400 + (unit - 0xDC00));
      pendingHigh = 0;
      return true;
    }
    flushSurrogate(text, pendingHigh);
    // A high surrogate is held back, not written, until the next piece of the string shows whether
    // its partner follows.
    if (isHighSurrogate(unit))
      pendingHigh = unit;
    else
      foundation::appendUtf8(text, isLowSurrogate(unit) ? kReplacementCharacter : char32_t(unit));
    return true;
  }
  flushSurrogate(text, pendingHigh);
  if (escaped >= 0 && escaped < 0x80) {
    if (const std::optional<char> simple = simpleJsonEscape(char(escaped))) {
      text += *simple;
      return true;
    }
  }
  foundation::appendUtf8(text, char32_t(escaped));
  return true;
}

bool CJSONScanner::scanHexQuad(char16_t* unit) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexValue(scanCharacter());
    if (digit < 0) return false;
    // Each digit shifts in four bits, so 00e9 gives 0xE9 and four digits always fit a char16_t.
    value = value << 4 | uint32_t(digit);
  }
  *unit = char16_t(value);
  return true;
}

bool CJSONScanner::scanJSONNumberConstant(double* number) {
  skipWhitespace();
  return scanNumber(number);
}

bool CJSONScanner::scanNotQuoteCharactersIntoString(std::string* text) {
  const size_t start = scanLocation();
  const auto& bytes = data();
  size_t end = start;
  // Stopping at these two bytes cannot split a character, since the bytes of a multi-byte UTF-8
  // sequence are all 0x80 or above.
  while (end < bytes.size() && bytes[end] != '"' && bytes[end] != '\\')
    ++end;
  if (end == start) return false;
  const std::string_view run(reinterpret_cast<const char*>(bytes.data()) + start, end - start);
  // Checked before the cursor moves, so a refused run leaves both `text` and the position
  // untouched.
  if (!foundation::isValidUtf8(run)) return false;
  text->assign(run);
  setScanLocation(end);
  return true;
}

} // namespace web
