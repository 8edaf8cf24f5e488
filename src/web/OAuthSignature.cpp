/*
 * Builds the text parts of an OAuth 1.0 signature. The rendered pairs go into the base string,
 * which is signed with the key from signingKey, and the resulting signature is handed to
 * authorizationHeader. Pairs and header must come from the same input, because the service checks
 * the signature against the timestamp and nonce it receives.
 */
#include "web/OAuthSignature.h"

#include "web/StringURLEncoding.h"

#include <algorithm>

namespace web {

namespace {

// Only the value is encoded; the name goes in as given.
std::string pair(const std::string& name, const std::string& value) {
  return name + "=" + encodedURLParameterString(value);
}

std::string item(const std::string& name, const std::string& value) {
  return name + "=\"" + value + "\"";
}

} // namespace

std::vector<std::string> oauthPairs(const OAuthSignatureInput& input) {
  std::vector<std::string> pairs = {
      pair("oauth_consumer_key", input.consumer.key()),
      pair("oauth_signature_method", input.signatureMethod),
      pair("oauth_timestamp", input.timestamp),
      pair("oauth_nonce", input.nonce),
      pair("oauth_version", "1.0"),
  };
  for (const auto& [name, value] : input.token.parameters())
    pairs.push_back(pair(name, value));
  return pairs;
}

// The pairs are taken by value, so sorting leaves the caller's list in its order. "b=2" and "a=1"
// are joined as "a=1&b=2".
std::string signatureBaseString(const std::string& method, const std::string& address,
                                std::vector<std::string> pairs) {
  // Whole rendered pairs sort by byte: "a-b=..." comes before "a=...".
  std::sort(pairs.begin(), pairs.end());
  std::string joined;
  for (const std::string& p : pairs) {
    if (!joined.empty()) joined += '&';
    joined += p;
  }
  // Values were encoded once inside their pairs and are encoded again here as part of the joined
  // text, as OAuth 1.0 requires.
  return method + "&" + encodedURLParameterString(address) + "&" + encodedURLString(joined);
}

std::string signingKey(const OAConsumer& consumer, const OAToken& token) {
  // The "&" stays even when the token has no secret: a consumer secret "abc" then gives "abc&".
  return consumer.secret() + "&" + token.secret().value_or("");
}

std::string authorizationHeader(const std::string& realm, const OAuthSignatureInput& input,
                                const std::string& signature) {
  std::vector<std::string> items = {
      item("realm", encodedURLParameterString(realm)),
      item("oauth_consumer_key", encodedURLParameterString(input.consumer.key())),
  };
  for (const auto& [name, value] : input.token.parameters())
    items.push_back(item(name, encodedURLParameterString(value)));
  items.push_back(item("oauth_signature_method", encodedURLParameterString(input.signatureMethod)));
  items.push_back(item("oauth_signature", encodedURLParameterString(signature)));
  // Timestamp and nonce are written without encoding, so they must hold nothing that needs it,
  // such as a double quote.
  items.push_back(item("oauth_timestamp", input.timestamp));
  items.push_back(item("oauth_nonce", input.nonce));
  items.push_back(item("oauth_version", "1.0"));
  std::string header = "OAuth ";
  for (size_t i = 0; i < items.size(); ++i)
    header += (i ? ", " : "") + items[i];
  return header;
}

} // namespace web
