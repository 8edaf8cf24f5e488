#pragma once

// Checks OAuth 1.0 signatures the way a service does, from the request as it arrived.
// Header-only: the tests that use it link the web client.

#include "support/LoopbackHttpServer.h"
#include "web/OAHMAC_SHA1SignatureProvider.h"
#include "web/StringURLEncoding.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The name="value" items of an "OAuth ..." header value, values percent-decoded.
inline std::map<std::string, std::string> oauthHeaderItems(const std::string& header) {
  std::map<std::string, std::string> items;
  if (header.rfind("OAuth ", 0) != 0) return items;
  size_t at = 6;
  while (at < header.size()) {
    const size_t equals = header.find("=\"", at);
    if (equals == std::string::npos) break;
    const size_t close = header.find('"', equals + 2);
    if (close == std::string::npos) break;
    items[header.substr(at, equals - at)] =
        web::decodedURLString(header.substr(equals + 2, close - equals - 2));
    at = close + 1;
    while (at < header.size() && (header[at] == ',' || header[at] == ' '))
      ++at;
  }
  return items;
}

// The name and value pairs of an "a=b&c=d" text, decoded ("+" read as a space, as forms are).
inline std::vector<std::pair<std::string, std::string>> formPairs(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    std::replace(item.begin(), item.end(), '+', ' ');
    const size_t equals = item.find('=');
    if (!item.empty())
      pairs.emplace_back(
          web::decodedURLString(item.substr(0, equals)),
          equals == std::string::npos ? "" : web::decodedURLString(item.substr(equals + 1)));
    start = end + 1;
  }
  return pairs;
}

// Whether the request carries a valid HMAC-SHA1 signature for the given secrets.
// `baseURL` is the address the client used, without the query ("https://127.0.0.1:port/x").
inline bool hasValidOAuthSignature(const RecordedRequest& request, const std::string& baseURL,
                                   const std::string& consumerSecret,
                                   const std::string& tokenSecret) {
  const auto header = request.header("Authorization");
  if (!header) return false;
  std::map<std::string, std::string> items = oauthHeaderItems(*header);
  const auto signature = items.find("oauth_signature");
  if (signature == items.end()) return false;
  std::vector<std::string> rendered;
  for (const auto& [name, value] : items)
    if (name != "oauth_signature" && name != "realm")
      rendered.push_back(name + "=" + web::encodedURLParameterString(value));
  const size_t query = request.target.find('?');
  std::vector<std::pair<std::string, std::string>> parameters;
  if (query != std::string::npos) parameters = formPairs(request.target.substr(query + 1));
  const auto type = request.header("Content-Type");
  if (type && type->rfind("application/x-www-form-urlencoded", 0) == 0)
    for (auto& pair : formPairs(request.body))
      parameters.push_back(pair);
  for (const auto& [name, value] : parameters)
    rendered.push_back(web::encodedURLParameterString(name) + "=" +
                       web::encodedURLParameterString(value));
  std::sort(rendered.begin(), rendered.end());
  std::string joined;
  for (const auto& pair : rendered)
    joined += (joined.empty() ? "" : "&") + pair;
  const std::string base = request.method + "&" + web::encodedURLParameterString(baseURL) + "&" +
                           web::encodedURLParameterString(joined);
  const std::string expected =
      web::OAHMAC_SHA1SignatureProvider().signClearText(base, consumerSecret + "&" + tokenSecret);
  return expected == signature->second;
}

} // namespace testsupport
