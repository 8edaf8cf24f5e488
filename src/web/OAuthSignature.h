#pragma once

#include "web/OAConsumer.h"
#include "web/OAToken.h"

#include <string>
#include <vector>

namespace web {

// The pieces of an OAuth 1.0 signature that signed requests and Echo headers share.
struct OAuthSignatureInput {
  const OAConsumer& consumer;
  const OAToken& token;
  std::string signatureMethod;
  std::string timestamp;
  std::string nonce;
};

// "name=encoded value" for the five oauth_ values and the token's parameters.
std::vector<std::string> oauthPairs(const OAuthSignatureInput& input);

// The method, the encoded address and the sorted, joined and encoded pairs, joined by "&".
std::string signatureBaseString(const std::string& method, const std::string& address,
                                std::vector<std::string> pairs);

// The consumer's secret, "&" and the token's secret, unencoded.
std::string signingKey(const OAConsumer& consumer, const OAToken& token);

// "OAuth realm=\"...\", oauth_consumer_key=\"...\", ..." with the signature.
std::string authorizationHeader(const std::string& realm, const OAuthSignatureInput& input,
                                const std::string& signature);

} // namespace web
