/*
 * Percent-encodes and decodes text, and cuts URLs and query strings into parts. Both encoders
 * share percentEncode and differ only in the characters they keep. All the work is done on single
 * bytes, so one non-ASCII character becomes several escapes.
 */
#include "web/StringURLEncoding.h"

#include "platform/foundation/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace web {

namespace {

// Plain ASCII ranges keep the result independent of the locale, and bytes of 0x80 and above always
// get encoded.
bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

template <typename Keeps> std::string percentEncode(std::string_view text, Keeps keeps) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    if (keeps(c)) {
      encoded += c;
    } else {
      encoded += '%';
      // The cast matters where char is signed: byte 0xC3 would be negative and index outside
      // `hex`. With it the result is "%C3".
      encoded += hex[uint8_t(c) >> 4];
      encoded += hex[uint8_t(c) & 15];
    }
  }
  return encoded;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

std::string encodedURLParameterString(std::string_view text) {
  return percentEncode(text, isUnreserved);
}

std::string encodedURLString(std::string_view text) {
  static constexpr std::string_view kAlsoKept = "!$'()*,/:;@";
  return percentEncode(
      text, [](char c) { return isUnreserved(c) || kAlsoKept.find(c) != std::string_view::npos; });
}

std::string decodedURLString(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present, so "100%" and "%4" pass through unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      decoded += char(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
      // The digits are skipped and the output is not scanned again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return foundation::isValidUtf8(decoded) ? decoded : std::string();
}

std::string URLStringWithoutQuery(const QUrl& url) {
  const std::string text = url.toEncoded().toStdString();
  return text.substr(0, text.find('?'));
}

std::map<std::string, std::string> ExtractURLQueryParameter(std::string_view query,
                                                            URLQueryEscapes escapes) {
  // Applied to pieces after splitting, so an escaped "%26" or "%3D" inside a value does not act as
  // a separator.
  const auto text = [escapes](std::string_view part) {
    return escapes == URLQueryEscapes::Decoded ? decodedURLString(part) : std::string(part);
  };
  std::map<std::string, std::string> parameters;
  size_t start = 0;
  while (start <= query.size()) {
    // Without a further "&", find gives npos and min turns it into the end of the query; `start`
    // then passes the size and the loop stops.
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    // Only the first "=" splits: "a=b=c" gives the name "a" and the value "b=c".
    const size_t equals = piece.find('=');
    if (!piece.empty())
      parameters[text(piece.substr(0, equals))] =
          equals == std::string_view::npos ? std::string() : text(piece.substr(equals + 1));
    start = end + 1;
  }
  return parameters;
}

} // namespace web
