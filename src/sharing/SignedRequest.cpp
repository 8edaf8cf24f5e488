/*
 * Uses OAMutableURLRequest purely as a signer and copies out its results, so another class can do
 * the sending.
 */
#include "sharing/SignedRequest.h"

#include "web/OAMutableURLRequest.h"

namespace sharing {

SignedRequest signRequest(const std::string& method, const QUrl& url,
                          const web::OAConsumer& consumer, const std::optional<web::OAToken>& token,
                          const std::vector<web::OARequestParameter>& parameters,
                          const std::string& realm) {
  web::OAMutableURLRequest signer(url, consumer, token, realm);
  signer.setHTTPMethod(method);
  // No parameters at all: a GET's address keeps no empty query.
  if (!parameters.empty()) signer.setParameters(parameters);
  // Method and parameters must be set before this, since the signature covers both. A missing
  // header comes back as empty text.
  signer.prepare();
  return {signer.valueForHTTPHeaderField("Authorization").value_or(""), signer.URL(),
          signer.HTTPBody()};
}

} // namespace sharing
