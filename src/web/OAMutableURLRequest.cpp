/*
 * Signs a request in two stages: the constructor fixes the credentials, timestamp and nonce, and
 * prepare() computes the signature and writes the header. The base string and the header are built
 * from the same values, so they have to stay in step. A change of method, address or form after
 * prepare() calls for another prepare().
 */
#include "web/OAMutableURLRequest.h"

#include "web/OAHMAC_SHA1SignatureProvider.h"
#include "web/OAuthClock.h"
#include "web/OAuthSignature.h"
#include "web/StringURLEncoding.h"

namespace web {

OAMutableURLRequest::OAMutableURLRequest(QUrl url, OAConsumer consumer,
                                         std::optional<OAToken> token, std::string realm,
                                         std::unique_ptr<OASignatureProviding> signatureProvider)
    : NSMutableURLRequest(std::move(url)), consumer_(std::move(consumer)),
      token_(token.value_or(OAToken())), realm_(std::move(realm)),
      signatureProvider_(signatureProvider ? std::move(signatureProvider)
                                           : std::make_unique<OAHMAC_SHA1SignatureProvider>()),
      timestamp_(OAuthClock::timestamp()), nonce_(OAuthClock::nonce()) {
  setCachePolicy(CachePolicy::ReloadIgnoringLocalCacheData);
  setTimeoutInterval(10.0);
}

std::string OAMutableURLRequest::signatureBaseString() const {
  std::vector<std::string> pairs =
      oauthPairs({consumer_, token_, signatureProvider_->name(), timestamp_, nonce_});
  // parameters() decodes the form and each pair is encoded again here, so the signature rests on
  // one encoding.
  if (!isMultipart())
    if (const auto form = parameters())
      for (const OARequestParameter& parameter : *form)
        pairs.push_back(parameter.URLEncodedNameValuePair());
  // The `web::` is needed: unqualified, the name would find this member, which takes no arguments.
  return web::signatureBaseString(HTTPMethod(), URLStringWithoutQuery(URL()), std::move(pairs));
}

void OAMutableURLRequest::prepare() {
  signature_ =
      signatureProvider_->signClearText(signatureBaseString(), signingKey(consumer_, token_));
  // Signing again replaces the header but keeps the same timestamp and nonce.
  setValue(authorizationHeader(realm_,
                               {consumer_, token_, signatureProvider_->name(), timestamp_, nonce_},
                               signature_),
           "Authorization");
}

} // namespace web
