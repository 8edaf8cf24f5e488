#include "web/OARequestHeader.h"

#include "web/OAuthClock.h"
#include "web/OAuthSignature.h"
#include "web/SHA1.h"

namespace web {

namespace {

// SHA-1 of the timestamp followed by a pseudo-random number, in lower-case hex.
std::string echoNonce(const std::string& timestamp) {
  const std::string text = timestamp + std::to_string(OAuthClock::randomInteger());
  SHA1_CTX context;
  SHA1Init(&context);
  SHA1Update(&context, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
  uint8_t digest[kSHA1DigestLength];
  SHA1Final(digest, &context);
  static constexpr char hex[] = "0123456789abcdef";
  std::string nonce;
  for (uint8_t byte : digest) {
    nonce += hex[byte >> 4];
    nonce += hex[byte & 15];
  }
  return nonce;
}

} // namespace

OARequestHeader::OARequestHeader(std::string provider, std::optional<std::string> method,
                                 OAConsumer consumer, OAToken token, std::string realm)
    : provider_(std::move(provider)), method_(std::move(method)), consumer_(std::move(consumer)),
      token_(std::move(token)), realm_(std::move(realm)) {}

std::string OARequestHeader::generateRequestHeaders() {
  timestamp_ = OAuthClock::timestamp();
  nonce_ = echoNonce(timestamp_);
  const OAuthSignatureInput input{consumer_, token_, signatureProvider_.name(), timestamp_, nonce_};
  // The verification request is always a GET, whatever method was named.
  const std::string base = signatureBaseString("GET", provider_, oauthPairs(input));
  signature_ = signatureProvider_.signClearText(base, signingKey(consumer_, token_));
  // The value carries the token and signature: it is never written to a log.
  return authorizationHeader(realm_, input, signature_);
}

} // namespace web
