#pragma once

#include <QUrl>

#include <map>
#include <string>
#include <string_view>

namespace web {

// Percent-encodes the UTF-8 bytes of `text` ("%" and two upper-case hex digits), leaving
// only letters, digits and "-._~": the parameter encoding of OAuth signatures.
std::string encodedURLParameterString(std::string_view text);

// As above, but also leaves "!$'()*,/:;@" alone: the encoding for whole query values.
std::string encodedURLString(std::string_view text);

// Replaces each "%" escape by its byte ("+" stays "+"); a malformed escape is kept as it
// stands. Bytes that do not read as UTF-8 give "".
std::string decodedURLString(std::string_view text);

// The absolute address text of `url` cut before its first "?".
std::string URLStringWithoutQuery(const QUrl& url);

// Whether the names and values of a query keep their percent escapes or are decoded.
enum class URLQueryEscapes { Kept, Decoded };

// The pieces of a query text ("a=1&b=2"): a later piece of the same name wins, and a piece
// without "=" has an empty value.
std::map<std::string, std::string> ExtractURLQueryParameter(std::string_view query,
                                                            URLQueryEscapes escapes);

} // namespace web
