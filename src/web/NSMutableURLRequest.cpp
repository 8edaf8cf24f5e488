/*
 * Keeps a request's header fields and moves form parameters between the request and a list of
 * names and values. Reading and writing choose the place by method, the query for GET and DELETE
 * and the body otherwise, so a change of method in between makes them look in different places.
 * Writing a body also sets its length and type headers through setValue, which replaces a field of
 * the same name.
 */
#include "web/NSMutableURLRequest.h"

#include "web/StringURLEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace web {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
         });
}

bool isSafeHeaderText(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; without it the view would end there and
  // only CR and LF would be found.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// "a=1&b=2" as parameters; an item without "=" has an empty value, and a value keeps any
// further "=".
std::vector<OARequestParameter> readForm(std::string_view text) {
  std::vector<OARequestParameter> parameters;
  size_t start = 0;
  // After the last item `end` is the text size, so `start` passes it and the loop stops. A
  // trailing "&" costs one more pass with an empty item, which is skipped.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('&', start), text.size());
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    // Decoding comes after the split, so a separator escaped inside a name or value isn't taken
    // for a real one.
    parameters.emplace_back(decodedURLString(name), decodedURLString(value));
  }
  return parameters;
}

} // namespace

std::optional<std::string>
NSMutableURLRequest::valueForHTTPHeaderField(const std::string& name) const {
  for (const auto& [field, value] : headers_)
    if (sameName(field, name)) return value;
  return std::nullopt;
}

bool NSMutableURLRequest::setValue(const std::string& value, const std::string& headerField) {
  if (!isSafeHeaderText(value) || !isSafeHeaderText(headerField) || headerField.empty())
    return false;
  for (auto& [field, existing] : headers_)
    if (sameName(field, headerField)) {
      // The field keeps its place and its first spelling; only the value changes.
      existing = value;
      return true;
    }
  headers_.emplace_back(headerField, value);
  return true;
}

bool NSMutableURLRequest::isMultipart() const {
  const std::optional<std::string> type = valueForHTTPHeaderField("Content-Type");
  return type && type->starts_with("multipart/form-data");
}

bool NSMutableURLRequest::carriesFormInQuery() const {
  return HTTPMethod_ == "GET" || HTTPMethod_ == "DELETE";
}

std::optional<std::vector<OARequestParameter>> NSMutableURLRequest::parameters() const {
  if (isMultipart()) return std::nullopt;
  const std::string text =
      carriesFormInQuery() ? URL_.query(QUrl::FullyEncoded).toStdString() : HTTPBody_;
  // An empty query or body gives no list at all rather than an empty one.
  if (text.empty() || !isAscii(text)) return std::nullopt;
  return readForm(text);
}

void NSMutableURLRequest::setParameters(const std::vector<OARequestParameter>& parameters) {
  std::string form;
  for (const OARequestParameter& parameter : parameters) {
    if (!form.empty()) form += '&';
    form += parameter.URLEncodedNameValuePair();
  }
  if (carriesFormInQuery()) {
    // The form is already encoded, so the address is rebuilt from encoded text. Any earlier query
    // is replaced, not extended.
    URL_ = QUrl::fromEncoded(QByteArray::fromStdString(URLStringWithoutQuery(URL_) + "?" + form));
  } else {
    setHTTPBodyWithString(form);
    setValue("application/x-www-form-urlencoded", "Content-Type");
  }
}

void NSMutableURLRequest::setHTTPBodyWithString(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = uint8_t(text[i]);
    // In UTF-8 a lead byte becomes "?" and its continuation bytes (10xxxxxx) vanish: "é" is C3 A9,
    // so C3 gives "?" and A9 nothing, and the length counts 1.
    if (c < 0x80) {
      ascii += char(c);
    } else if ((c & 0xC0) != 0x80) { // one "?" per character, not per byte
      ascii += '?';
    }
  }
  HTTPBody_ = std::move(ascii);
  // Counted after the conversion, since the text may have shrunk. Plain setHTTPBody doesn't touch
  // this header.
  setValue(std::to_string(HTTPBody_.size()), "Content-Length");
}

} // namespace web
